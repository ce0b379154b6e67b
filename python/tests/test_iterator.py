"""The iterator: both ways, jumps, the iterator protocol, and iterate()."""

import pytest

import sivotka
from conftest import reference_primes

TOP = 2**64 - 1
LAST_PRIME = TOP - 58  # the largest prime below 2**64


def test_next_prev_and_jump():
    it = sivotka.Iterator()
    assert [it.next_prime() for _ in range(5)] == [2, 3, 5, 7, 11]
    assert [it.prev_prime() for _ in range(5)] == [7, 5, 3, 2, 0]
    assert it.next_prime() == 2
    it.jump_to(1000)
    assert it.next_prime() == 1009
    it.jump_to(1000)
    assert it.prev_prime() == 997
    high = sivotka.Iterator(10**18)
    assert high.next_prime() == 10**18 + 3
    assert high.prev_prime() == 10**18 - 11
    top = sivotka.Iterator(TOP - 70)
    assert top.next_prime() == LAST_PRIME
    assert top.next_prime() == 2**64 + 13
    assert top.prev_prime() == LAST_PRIME
    assert top.prev_prime() == TOP - 82
    # Past the library's bound there is none; the iterator stays where it was.
    last = sivotka.primes(sivotka.max_stop - 1000, sivotka.max_stop).tolist()[-1]
    top.jump_to(last)
    assert top.next_prime() == last
    with pytest.raises(OverflowError):
        top.next_prime()
    assert top.prev_prime() < last


def test_the_iterator_protocol():
    it = sivotka.Iterator(100)
    assert iter(it) is it
    assert next(it) == 101
    taken = []
    for p in it:
        if p > 200:
            break
        taken.append(p)
    assert taken == reference_primes(102, 200)
    r = sivotka.iterate(10, 30)
    assert iter(r) is r
    assert list(r) == [11, 13, 17, 19, 23, 29]
    with pytest.raises(StopIteration):
        next(r)
    assert list(sivotka.iterate(24, 28)) == []
    assert list(sivotka.iterate(30, 10)) == []
    assert list(sivotka.iterate(0, 100_000)) == sivotka.primes(0, 100_000).tolist()
    # Up to the library's bound the range ends with its last prime.
    near_top = sivotka.primes(sivotka.max_stop - 300, sivotka.max_stop).tolist()
    assert list(sivotka.iterate(sivotka.max_stop - 300)) == near_top
    assert list(sivotka.Iterator(sivotka.max_stop - 300)) == near_top
    assert list(sivotka.iterate(TOP - 100, TOP)) == [TOP - 94, TOP - 82, LAST_PRIME]
    # In a comprehension, as a user would.
    assert sum(p for p in sivotka.iterate(0, 10**6)) == 37_550_402_023


def test_iterators_made_apart_do_not_meet():
    a, b = sivotka.Iterator(0), sivotka.Iterator(0)
    assert [a.next_prime() for _ in range(3)] == [2, 3, 5]
    assert b.next_prime() == 2
