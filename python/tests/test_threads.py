"""Long calls let other Python threads run: calls made on several threads at
once are inside the library at the same time. (Their times are not compared:
a loaded machine would break any threshold; that the calls overlap cannot
happen while one of them holds the interpreter's lock.)"""

import threading
import time

import sivotka

THREADS = 4


def overlapping(call):
    barrier = threading.Barrier(THREADS)
    spans = [None] * THREADS
    results = [None] * THREADS

    def work(i):
        barrier.wait()
        began = time.monotonic()
        results[i] = call()
        spans[i] = (began, time.monotonic())

    workers = [threading.Thread(target=work, args=(i,)) for i in range(THREADS)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return spans, results


def test_counts_on_several_python_threads_overlap():
    # Each call sieves 2·10^9 numbers on one thread: a few tenths of a second.
    spans, results = overlapping(lambda: sivotka.count_primes(0, 2 * 10**9, threads=1))
    assert results == [98_222_287] * THREADS
    latest_start = max(s for s, _ in spans)
    earliest_end = min(e for _, e in spans)
    assert latest_start < earliest_end, spans


def test_lists_and_nth_prime_on_several_python_threads_overlap():
    spans, results = overlapping(lambda: (len(sivotka.primes(0, 5 * 10**8, threads=1)), sivotka.nth_prime(30_000_000, 0, 1)))
    assert results == [(26_355_867, 573_259_391)] * THREADS
    assert max(s for s, _ in spans) < min(e for _, e in spans), spans
