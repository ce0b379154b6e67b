"""The calls against a plain sieve of the tests' own, and against the
library's C interface (its other door) on random ranges; arrays' types,
shapes and contents."""

import random

import numpy as np
import pytest

import sivotka
from conftest import reference_primes

TOP = 2**64 - 1
LAST_PRIME = TOP - 58  # the largest prime below 2**64

RANGES = [(0, 0), (0, 1), (0, 2), (2, 2), (3, 5), (0, 100), (4, 30), (90, 120), (999_983, 1_000_003), (0, 200_000)]
_rng = random.Random(28)
RANGES += [(s, s + _rng.randrange(0, 30_000)) for s in (_rng.randrange(0, 10**6) for _ in range(6))]
RANGES += [(s, s + _rng.randrange(0, 30_000)) for s in (_rng.randrange(0, 10**12) for _ in range(4))]

TUPLET_PATTERNS = {
    2: [(0, 2)],
    3: [(0, 2, 6), (0, 4, 6)],
    4: [(0, 2, 6, 8)],
    5: [(0, 2, 6, 8, 12), (0, 4, 6, 10, 12)],
    6: [(0, 4, 6, 10, 12, 16)],
    7: [(0, 2, 6, 8, 12, 18, 20)],
}


def reference_tuplets(k, start, stop):
    """The k-tuplets by first member: in [start, stop] for k <= 5, in
    [start, stop) for 6 and 7."""
    primes = set(reference_primes(max(0, start), stop + 20))
    last = stop if k <= 5 else stop - 1
    found = []
    for p in sorted(primes):
        if p < start or p > last:
            continue
        for pattern in TUPLET_PATTERNS[k]:
            if all(p + d in primes for d in pattern):
                found.append([p + d for d in pattern])
    return found


@pytest.mark.parametrize("start,stop", RANGES)
def test_counts_and_lists_match_a_plain_sieve(start, stop):
    expected = reference_primes(start, stop)
    got = sivotka.primes(start, stop)
    assert got.dtype == np.uint64 and got.ndim == 1
    assert got.tolist() == expected
    assert sivotka.count_primes(start, stop) == len(expected)
    assert sivotka.count_primes(start, stop, threads=1) == len(expected)
    counts = sivotka.count_all(start, stop)
    assert len(counts) == 7 and counts[0] == len(expected)
    for k in range(2, 8):
        tuplets = reference_tuplets(k, start, stop)
        assert sivotka.count_tuplets(k, start, stop) == len(tuplets) == counts[k - 1], k
        array = sivotka.tuplets(k, start, stop)
        assert array.dtype == np.uint64 and array.shape == (len(tuplets), k)
        assert array.tolist() == tuplets


def test_against_the_c_interface(c_library):
    rng = random.Random(29)
    for height in (10**6, 10**12, 10**18, 2**63, TOP - 3 * 10**6):
        for _ in range(3):
            start = rng.randrange(0, height)
            stop = start + rng.randrange(0, 2_000_000)
            assert sivotka.count_primes(start, stop) == c_library.count_primes(start, stop)
            k = rng.randrange(2, 8)
            assert sivotka.count_tuplets(k, start, stop) == c_library.count_tuplets(k, start, stop)
            n = rng.randrange(1, 50_000) * rng.choice((1, -1))
            expected = c_library.nth_prime(n, start)
            if expected == ("error", 2):  # out of range: fewer primes below start
                with pytest.raises(OverflowError):
                    sivotka.nth_prime(n, start)
            else:
                assert sivotka.nth_prime(n, start) == expected
        short_stop = start + rng.randrange(0, 100_000)
        assert sivotka.primes(start, short_stop).tolist() == c_library.primes(start, short_stop)


def test_known_values():
    assert sivotka.count_primes(0, 10**9) == 50_847_534
    assert sivotka.nth_prime(10**9) == 22_801_763_489
    assert sivotka.nth_prime(1) == 2 and sivotka.nth_prime(-1, 100) == 97
    assert sivotka.nth_prime(1, TOP - 70) == LAST_PRIME
    assert sivotka.nth_prime(-1, TOP) == LAST_PRIME
    assert sivotka.nth_prime(1, 2**63 - 25) == 2**63 + 29
    assert sivotka.count_primes(TOP - 100, TOP) == 3
    assert sivotka.primes(TOP - 100, TOP).tolist() == [TOP - 94, TOP - 82, LAST_PRIME]
    assert sivotka.count_all(0, 10**6) == (78498, 8169, 2837, 166, 65, 5, 2)
    assert sivotka.primes_n(5, 100).tolist() == [101, 103, 107, 109, 113]
    assert sivotka.primes_n(0).shape == (0,)
    assert sivotka.max_stop in (TOP, 10**20) and sivotka.kind_count == 7
    assert sivotka.__version__.count(".") == 2


def test_gaps():
    primes = reference_primes(0, 100_000)
    every = [(p, q - p) for p, q in zip(primes, primes[1:]) if q - p > 20]
    records, best = [], 0
    for p, q in zip(primes, primes[1:]):
        if q - p > best:
            records.append((p, q - p))
            best = q - p
    g = sivotka.gaps(0, 100_000)
    assert g.dtype.names == ("prime", "length")
    assert g["prime"].dtype == np.uint64 and g["length"].dtype == np.uint64
    assert list(zip(g["prime"].tolist(), g["length"].tolist())) == records
    g = sivotka.gaps(0, 100_000, threshold=20, records=False)
    assert list(zip(g["prime"].tolist(), g["length"].tolist())) == every
    assert sivotka.gaps(10, 9).shape == (0,)


def test_arrays_hold_the_librarys_lists():
    # The array's memory is the library's vector, which a capsule keeps:
    # the array does not own a copy of its own.
    a = sivotka.primes(0, 10**6)
    assert not a.flags.owndata and a.flags.c_contiguous and a.base is not None
    t = sivotka.tuplets(4, 0, 10**6)
    assert t.flags.c_contiguous and t.strides == (32, 8)
    assert t[:, 0].tolist() == [row[0] for row in t.tolist()]
    empty = sivotka.tuplets(7, 0, 5)
    assert empty.shape == (0, 7)
    # Still valid once the call's other references are gone.
    view = sivotka.primes(0, 10**5)[1000:1010]
    assert view.tolist() == reference_primes(0, 10**5)[1000:1010]


def test_thread_counts_beyond_the_processors_get_the_processors():
    assert sivotka.count_primes(0, 10**7, threads=2**40) == 664_579


def test_numbers_of_numpy_and_other_integer_types():
    assert sivotka.count_primes(np.uint64(0), np.int32(100)) == 25
    assert sivotka.nth_prime(np.int64(-1), np.uint64(100)) == 97
    assert sivotka.primes(True, 10).tolist() == [2, 3, 5, 7]
