"""Runs the Python module's tests with pytest, for this interpreter, against
the package in a build folder:

    python3 python/tests/run.py BUILD/python [pytest's arguments]

When this interpreter has no NumPy or pytest of its own, those of the
system's Python serve (on Debian python3-numpy and python3-pytest in
/usr/lib/python3/dist-packages) if they were built for the same version of
Python (NumPy's extension has this interpreter's suffix): that folder goes
to the end of the module path, after everything of this interpreter's own.
The tests' child processes get the same path (SIVOTKA_TEST_PATH). Without
any, the run is skipped (exit status 77)."""

import importlib.util
import os
import sys
import sysconfig

SYSTEM_FOLDERS = ["/usr/lib/python3/dist-packages"]


def system_folder():
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    for folder in SYSTEM_FOLDERS:
        numpy_core = os.path.join(folder, "numpy", "core", "_multiarray_umath" + suffix)
        if os.path.exists(numpy_core) and os.path.isdir(os.path.join(folder, "pytest")):
            return folder
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    package = os.path.abspath(sys.argv[1])
    front, back = [package], []
    if any(importlib.util.find_spec(m) is None for m in ("numpy", "pytest")):
        folder = system_folder()
        if folder is None:
            # CTest counts exit status 77 as a skip.
            print("run.py: this Python has no NumPy or pytest, and no system Python's fit it: skipped")
            sys.exit(77)
        back.append(folder)
    sys.path[:0] = front
    sys.path.extend(back)
    os.environ["SIVOTKA_TEST_PATH"] = os.pathsep.join(front) + ";" + os.pathsep.join(back)
    import pytest

    here = os.path.dirname(os.path.abspath(__file__))
    # matplotlib of some versions warns of what its own dependencies deprecate.
    quiet = ["-W", "ignore::DeprecationWarning"]
    sys.exit(pytest.main([here, "-q", "-p", "no:cacheprovider", *quiet, *sys.argv[2:]]))


if __name__ == "__main__":
    main()
