"""The errors: bad arguments, numbers beyond the bound, memory, and the
library's messages with them."""

import pytest

import sivotka

TOP = 2**64 - 1


@pytest.mark.parametrize(
    "call,error,words",
    [
        (lambda: sivotka.count_tuplets(8, 0, 100), ValueError, "2 .. 7"),
        (lambda: sivotka.tuplets(1, 0, 100), ValueError, "2 .. 7"),
        (lambda: sivotka.count_primes(0, 100, threads=-1), ValueError, "threads"),
        (lambda: sivotka.count_primes(0, 100, threads=-(2**40)), ValueError, "threads"),
        (lambda: sivotka.count_tuplets(2**40, 0, 100), ValueError, "2 .. 7"),
        (lambda: sivotka.nth_prime(0), ValueError, "not 0"),
        (lambda: sivotka.run(1, 100, tuplets=[9]), ValueError, "2 .. 7"),
        (lambda: sivotka.run(1, 100, segment_bytes=3000), ValueError, "powers of two"),
        (lambda: sivotka.count_primes(0, sivotka.max_stop + 1), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.primes(sivotka.max_stop + 1, sivotka.max_stop + 2), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.gaps(0, 2**200), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.run(1, sivotka.max_stop + 1), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.primes_n(2**70), OverflowError, "18446744073709551615"),
        (lambda: sivotka.Iterator(sivotka.max_stop + 1), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.nth_prime(1, sivotka.max_stop - 1), OverflowError, str(sivotka.max_stop)),
        (lambda: sivotka.nth_prime(-1, 2), OverflowError, "below 2"),
        (lambda: sivotka.count_primes(-1, 100), OverflowError, "negative"),
        (lambda: sivotka.Iterator(-5), OverflowError, "negative"),
        (lambda: sivotka.primes_n(10**17), MemoryError, "memory"),
        (lambda: sivotka.count_primes(0, 1e9), TypeError, "integer"),
        (lambda: sivotka.primes("0", 10), TypeError, "integer"),
        (lambda: sivotka.run(1, 100, progress=5), TypeError, "callable"),
    ],
)
def test_errors_and_their_messages(call, error, words):
    with pytest.raises(error, match=words):
        call()
