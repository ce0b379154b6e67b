"""What the tests share: a reference of their own, the library's C interface
through ctypes, and child interpreters that import the module as the tests
do."""

import ctypes
import os
import subprocess
import sys

import pytest


def reference_primes(lo, hi):
    """The primes of [lo, hi] by a plain sieve of odd numbers, from base
    primes up to the square root of hi: shares nothing with the library."""
    if hi < 2 or lo > hi:
        return []
    root = int(hi**0.5) + 1
    small = bytearray([1]) * (root + 1)
    small[0:2] = b"\x00\x00"
    for i in range(2, int(root**0.5) + 1):
        if small[i]:
            small[i * i :: i] = bytearray(len(small[i * i :: i]))
    base = [i for i in range(3, root + 1) if small[i]]
    lo = max(lo, 2)
    window = bytearray([1]) * (hi - lo + 1)
    for p in base:
        first = max(p * p, (lo + p - 1) // p * p)
        window[first - lo :: p] = bytearray(len(window[first - lo :: p]))
    return [lo + i for i, v in enumerate(window) if v and (lo + i == 2 or (lo + i) % 2 == 1)]


class CLibrary:
    """The shared library's C interface: the library reached through its
    other door."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        u64, i64 = ctypes.c_uint64, ctypes.c_int64
        self.lib.sivotka_count_primes.argtypes = [u64, u64, ctypes.c_int, ctypes.POINTER(u64)]
        self.lib.sivotka_count_tuplets.argtypes = [ctypes.c_int, u64, u64, ctypes.c_int, ctypes.POINTER(u64)]
        self.lib.sivotka_nth_prime.argtypes = [i64, u64, ctypes.POINTER(u64)]
        self.lib.sivotka_primes.argtypes = [u64, u64, ctypes.POINTER(ctypes.POINTER(u64)), ctypes.POINTER(ctypes.c_size_t)]
        self.lib.sivotka_free.argtypes = [ctypes.c_void_p]
        self.lib.sivotka_last_error.restype = ctypes.c_char_p

    def _value(self, call, *args):
        out = ctypes.c_uint64()
        code = call(*args, ctypes.byref(out))
        if code != 0:
            return ("error", code)
        return out.value

    def count_primes(self, start, stop):
        return self._value(self.lib.sivotka_count_primes, start, stop, 0)

    def count_tuplets(self, k, start, stop):
        return self._value(self.lib.sivotka_count_tuplets, k, start, stop, 0)

    def nth_prime(self, n, start):
        return self._value(self.lib.sivotka_nth_prime, n, start)

    def primes(self, start, stop):
        out = ctypes.POINTER(ctypes.c_uint64)()
        size = ctypes.c_size_t()
        assert self.lib.sivotka_primes(start, stop, ctypes.byref(out), ctypes.byref(size)) == 0
        try:
            return [out[i] for i in range(size.value)]
        finally:
            self.lib.sivotka_free(out)


@pytest.fixture(scope="session")
def c_library():
    path = os.environ.get("SIVOTKA_SHARED_LIBRARY")
    if not path:
        pytest.skip("SIVOTKA_SHARED_LIBRARY names no shared library")
    return CLibrary(path)


def child_command(code):
    """A child interpreter that imports sivotka as this process does and
    runs code."""
    front, _, back = os.environ.get("SIVOTKA_TEST_PATH", ";").partition(";")
    prelude = (
        "import sys\n"
        f"sys.path[:0] = {[p for p in front.split(os.pathsep) if p]!r}\n"
        f"sys.path.extend({[p for p in back.split(os.pathsep) if p]!r})\n"
    )
    return [sys.executable, "-c", prelude + code]


@pytest.fixture
def child(tmp_path):
    """Starts child interpreters, in a scratch folder (where a run's files go)."""
    started = []

    def start(code):
        p = subprocess.Popen(
            child_command(code), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp_path
        )
        started.append(p)
        return p

    yield start
    for p in started:
        if p.poll() is None:
            p.kill()
        p.wait()
