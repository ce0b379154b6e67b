"""sivotka: primes, prime k-tuplets and prime gaps, past 2**64.

A segmented sieve of Eratosthenes on a modulo-30 wheel, on every processor,
from Python. Lists come as NumPy arrays that hold the library's own lists,
long calls let other Python threads run, and Ctrl-C stops them within a
block of the sieve.

    >>> import sivotka
    >>> sivotka.count_primes(0, 10**9)
    50847534
    >>> sivotka.primes(0, 30)
    array([ 2,  3,  5,  7, 11, 13, 17, 19, 23, 29], dtype=uint64)
    >>> sivotka.nth_prime(10**9)
    22801763489
    >>> [p for p in sivotka.iterate(100, 130)]
    [101, 103, 107, 109, 113, 127]

The counting rules are the program's: a prime counts when it lies in
[start, stop]; a k-tuplet (k = 2 .. 7, the admissible constellations of
minimal width) counts by its first member, in [start, stop] for k = 2 .. 5
and in [start, stop) for k = 6 and 7. Bounds are Python ints of any size up
to max_stop.

Numbers above 2**64: every call takes and gives them as Python ints. NumPy
has no integer of 128 bits, so an array whose numbers may pass 2**64 holds
Python ints (dtype object): primes() and gaps() for a stop of 2**64 or more,
tuplets() for a stop above 2**64 - 21 (whose members may pass it),
primes_n() when its primes pass 2**64. Below, the arrays are uint64 as
ever, and hold the library's own lists.

Errors: ValueError for a bad argument (k outside 2 .. 7, n = 0, a negative
thread count), OverflowError for a number below 0 or beyond the library's
bound (and for a prime asked for beyond it or below 2), MemoryError when a
list cannot be had, TypeError for a number that is not an int.
"""

from ._sivotka import (
    Iterator,
    PrimeRange,
    RunResult,
    __version__,
    count_all,
    count_primes,
    count_tuplets,
    gaps,
    kind_count,
    max_stop,
    nth_prime,
    primes,
    primes_n,
    run,
    tuplets,
)

__all__ = [
    "Iterator",
    "PrimeRange",
    "RunResult",
    "__version__",
    "count_all",
    "count_primes",
    "count_tuplets",
    "gaps",
    "iterate",
    "kind_count",
    "max_stop",
    "nth_prime",
    "plot_gaps",
    "primes",
    "primes_n",
    "run",
    "tuplets",
]


def iterate(start=0, stop=max_stop):
    """The primes of [start, stop], ascending, one a step.

    >>> list(sivotka.iterate(10, 30))
    [11, 13, 17, 19, 23, 29]

    The sieve runs ahead a block at a time: the memory stays small however
    far the iteration goes, and stopping early costs nothing.
    """
    return PrimeRange(start, stop)


def plot_gaps(gaps, path, *, title=None):
    """Draws record gaps to a PNG file at path and returns path.

    gaps: what sivotka.gaps() gives (a structured array with the fields
    'prime' and 'length'), a pair (primes, lengths), or pairs (p, g). The
    picture has the gaps' lengths g against the prime p below them, on a
    logarithmic axis of p, with the line ln^2 p beside them, and under
    them their merits g / ln p.

    Needs matplotlib, which is imported here and nowhere else.
    """
    from ._plot import plot_gaps as draw

    return draw(gaps, path, title=title)
