"""Ctrl-C (SIGINT) stops a long call within a block: a child interpreter in
a call that would take hours gets SIGINT, and the call raises
KeyboardInterrupt, with its threads ended and nothing kept: the call made
three times and interrupted each time leaves no more memory in use than the
first time did (the memory the allocator hands out, from glibc's
mallinfo2; the resident size would show what the allocator keeps for
later, too)."""

import signal
import subprocess

import pytest

CHILD = """
import os, sys
import sivotka

import ctypes

class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = MallInfo2

def in_use():
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd

def threads():
    return len(os.listdir("/proc/self/task"))

base = threads()
sizes = []
for round in range(3):
    print("ready", flush=True)
    try:
        {call}
        print("finished", flush=True)
        sys.exit(0)
    except KeyboardInterrupt:
        sizes.append(in_use())
        if threads() != base:
            print("threads", threads() - base, flush=True)
            sys.exit(0)
print("interrupted", sizes[2] - sizes[0], flush=True)
"""

LONG_CALLS = [
    "sivotka.count_primes(0, 10**15)",
    "sivotka.count_primes(0, 10**15, threads=1)",
    # One thread, high up: a list on every processor of a big machine could
    # be complete within the second the test waits.
    "sivotka.primes(10**18, 10**18 + 2 * 10**9, threads=1)",
    "sivotka.nth_prime(10**14)",
    "sivotka.gaps(0, 10**15, records=False)",
    "sivotka.run(1, 10**15, tuplets=(2, 3), gaps=0)",
]


@pytest.mark.parametrize("call", LONG_CALLS)
def test_sigint_stops_a_long_call(child, call):
    p = child(CHILD.format(call=call))
    for _ in range(3):
        assert p.stdout.readline().strip() == "ready", p.stderr.read()
        # The call is under way (it would take hours); SIGINT while it runs.
        try:
            p.wait(timeout=1.0)
        except subprocess.TimeoutExpired:
            pass
        assert p.poll() is None, p.stderr.read()
        p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=60)
    words = out.split()
    assert words[:1] == ["interrupted"], (out, err)
    assert int(words[1]) < 2**20, out
