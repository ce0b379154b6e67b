"""Ints of any size up to max_stop: below 2**64 the arrays stay uint64;
numbers above it come as Python ints, and their arrays as dtype object
(NumPy has no integer of 128 bits)."""

import numpy as np
import pytest

import sivotka

TOP = 2**64 - 1
LAST_PRIME = TOP - 58
WIDE = sivotka.max_stop > TOP


def is_prime(n):
    """Miller-Rabin with the bases 2 .. 41: exact below 3.3 * 10**24."""
    bases = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41)
    if n < 2:
        return False
    for p in bases:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in bases:
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def test_below_2_64_the_arrays_stay_uint64():
    assert sivotka.primes(TOP - 100, TOP).dtype == np.uint64
    assert sivotka.primes_n(3, TOP - 100).dtype == np.uint64
    assert sivotka.tuplets(2, TOP - 10**5, TOP - 20).dtype == np.uint64
    gaps = sivotka.gaps(TOP - 1000, TOP)
    assert gaps.dtype["prime"] == np.uint64 and gaps["prime"][-1] < LAST_PRIME


def test_the_iterator_at_2_64():
    it = sivotka.Iterator(TOP - 100)
    assert [it.next_prime() for _ in range(3)] == [TOP - 94, TOP - 82, LAST_PRIME]
    assert list(sivotka.iterate(TOP - 100, TOP)) == [TOP - 94, TOP - 82, LAST_PRIME]
    it.jump_to(2**64 + 1 if WIDE else TOP)
    assert it.prev_prime() == LAST_PRIME
    if WIDE:
        assert it.next_prime() == 2**64 + 13
    else:
        with pytest.raises(OverflowError):
            it.next_prime()
        assert it.prev_prime() == TOP - 82


@pytest.mark.skipif(not WIDE, reason="the library's limit is 2**64 - 1")
def test_numbers_above_2_64():
    low, high = 2**64 - 200, 2**64 + 300
    expected = [n for n in range(low, high + 1) if is_prime(n)]
    primes = sivotka.primes(low, high)
    assert primes.dtype == object and primes.tolist() == expected
    assert sivotka.count_primes(low, high) == len(expected)
    assert sivotka.nth_prime(1, 2**64) == 2**64 + 13
    assert sivotka.nth_prime(-1, 2**64 + 13) == LAST_PRIME
    assert sivotka.primes_n(len(expected), low).tolist() == expected
    assert list(sivotka.iterate(low, high)) == expected
    twins = [[p, p + 2] for p in expected if is_prime(p + 2)]
    assert sivotka.tuplets(2, low, high).tolist() == twins
    gaps = sivotka.gaps(low, high, records=False)
    assert gaps["prime"].tolist() == expected[:-1]
    assert gaps["length"].tolist() == [q - p for p, q in zip(expected, expected[1:])]
    top = sivotka.max_stop
    last = max(n for n in range(top - 1000, top + 1) if is_prime(n))
    assert sivotka.primes(top - 1000, top).tolist()[-1] == last
    with pytest.raises(OverflowError, match=str(top)):
        sivotka.nth_prime(1, last)
