# SPDX-License-Identifier: MIT
"""Finding and loading the tavisk shared library through ctypes.

The library is looked for in this order:

1. the environment variable TAVISK_LIBRARY, a path to the shared library;
   when it is set (and not empty) it is the only place tried, so that a
   wrong path is reported instead of silently loading another copy;
2. the library bundled in this package (libtavisk.so.1 beside this file),
   which pip install compiles into it;
3. the system loader, by the name libtavisk.so.1 (tavisk.dll on Windows):
   LD_LIBRARY_PATH, the loader's cache and its default folders.

Nothing is looked up relative to the current folder or to a folder that
holds the package: a library planted beside a copy of the package is never
loaded (loading a library runs its code).  The first library that loads
and has the four routines is kept for the rest of the process.
"""

import ctypes
import os
import sys
import threading
from pathlib import Path

_FILE_NAME = "tavisk.dll" if sys.platform == "win32" else "libtavisk.so.1"
_BUNDLED = Path(__file__).resolve().parent / _FILE_NAME

_double_p = ctypes.POINTER(ctypes.c_double)
_int32_p = ctypes.POINTER(ctypes.c_int32)


class LibraryNotFoundError(OSError):
    """No tavisk shared library could be loaded; the message says where it looked."""


class Library:
    """A loaded tavisk library: its path and its four routines, declared.

    Every argument is a pointer: counts to int32, reals and arrays to
    double.  estimator_ returns nothing; the other three return a double.
    """

    def __init__(self, cdll, path):
        self.path = path
        self.samplemean_ = _declare(cdll.samplemean_, [_double_p, _int32_p], ctypes.c_double)
        self.samplevar_ = _declare(cdll.samplevar_, [_double_p, _int32_p], ctypes.c_double)
        self.stepout_ = _declare(cdll.stepout_, [_double_p, _int32_p, _double_p], ctypes.c_double)
        self.estimator_ = _declare(
            cdll.estimator_,
            [_double_p, _int32_p,  # tab1, n1
             _double_p, _int32_p,  # tab2, n2
             _double_p, _int32_p,  # pmix, nmix
             _double_p, _int32_p,  # grid, ngrid
             _double_p, _double_p,  # infl1, infl2
             _double_p, _double_p, _double_p, _double_p],  # surv, sesurv, upper, lower
            None)

    def __repr__(self):
        return f"<tavisk library {self.path}>"


def _declare(function, argtypes, restype):
    function.argtypes = argtypes
    function.restype = restype
    return function


def _candidates():
    """Yields (name to load, where it came from) in search order."""
    explicit = os.environ.get("TAVISK_LIBRARY", "")
    if explicit:
        yield explicit, "TAVISK_LIBRARY"
        return
    if _BUNDLED.is_file():
        yield str(_BUNDLED), "bundled in the package"
    # A bare name: the loader's own search, never the current folder.
    yield _FILE_NAME, "the system loader"


def _one_line(error):
    return " ".join(str(error).split())


def _open_first():
    tried = []
    for name, origin in _candidates():
        try:
            cdll = ctypes.CDLL(name)
        except OSError as error:
            tried.append(f"{name} ({origin}): {_one_line(error)}")
            continue
        try:
            return Library(cdll, name)
        except AttributeError as error:
            tried.append(f"{name} ({origin}): not a tavisk library: {error}")
    if not os.environ.get("TAVISK_LIBRARY", "") and not _BUNDLED.is_file():
        tried.insert(0, f"no {_BUNDLED} (reinstall the package, or set TAVISK_LIBRARY)")
    raise LibraryNotFoundError("cannot load the tavisk library; tried: " + "; ".join(tried))


_lock = threading.Lock()
_loaded = None


def library():
    """Returns the loaded tavisk library, loading it on first use.

    Raises LibraryNotFoundError, whose one-line message lists every place
    tried and why each failed.
    """
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _open_first()
        return _loaded
