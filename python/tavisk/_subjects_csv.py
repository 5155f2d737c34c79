# SPDX-License-Identifier: MIT
"""Reading one record per subject from a CSV file, for the command line.

The reading itself is the analysis core's (tavisk_csv in
analysis/tavisk_analysis.h), which the browser page uses too, so both give
the same records and the same messages: UTF-8 text with a header, the
time, event and group columns found by name, only those three kept, every
problem one line that names the file and the line.  What is Python's own
here: opening the input (only regular files and pipes, looked at before
they are opened, since opening a device can have effects of its own),
feeding its bytes to the reader, and the progress line.
"""

import ctypes
import os
import stat
import time as clock

import numpy as np

from . import _analysis

READ_BYTES = 1 << 20
# The reader refuses a line longer than this, as the bytes arrive.
MAX_LINE_BYTES = 1 << 20


class InputError(Exception):
    """Bad input; the message is one line naming the file and, if known, the line."""


def open_input(path):
    """Opens path ('-' for standard input) as a binary stream; refuses what is not a file or pipe.

    Returns (stream, name for messages, size or None).
    """
    name = "standard input" if path == "-" else path
    try:
        if path != "-":
            _check_kind(os.stat(path).st_mode, name)
        stream = open(0 if path == "-" else path, "rb", buffering=0, closefd=path != "-")
    except OSError as error:
        raise InputError(f"{name}: {error.strerror or error}") from None
    mode = os.fstat(stream.fileno()).st_mode
    try:
        _check_kind(mode, name)
    except InputError:
        stream.close()
        raise
    size = os.fstat(stream.fileno()).st_size if stat.S_ISREG(mode) else None
    return stream, name, size


def _check_kind(mode, name):
    if stat.S_ISREG(mode) or stat.S_ISFIFO(mode):
        return
    kind = ("a directory" if stat.S_ISDIR(mode) else
            "a terminal or device" if stat.S_ISCHR(mode) or stat.S_ISBLK(mode) else
            "not a regular file or a pipe")
    raise InputError(f"{name}: {kind}; give a CSV file or a pipe")


class _Reader:
    """The core's CSV reader, freed when it goes."""

    def __init__(self, columns, name):
        lib = _analysis.core()
        _declare(lib)
        self._lib = lib
        self._handle = _analysis._handle()
        problem = _analysis.Problem()
        if lib.tavisk_csv_new(*[c.encode("utf-8") for c in columns], name.encode("utf-8"),
                              ctypes.byref(self._handle), ctypes.byref(problem)) != 0:
            raise InputError(problem.message.decode("utf-8", "replace"))

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.tavisk_csv_free(handle)

    def _check(self, code, problem):
        if code == 0:
            return
        message = problem.message.decode("utf-8", "replace")
        if code == 3:
            raise MemoryError(message)
        if "no column '" in message:
            message += " (map the columns with --time, --event and --group)"
        raise InputError(message)

    def feed(self, data):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_feed(self._handle, data, len(data),
                                              ctypes.byref(problem)), problem)

    def finish(self):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_finish(self._handle, ctypes.byref(problem)), problem)

    def bytes_read(self):
        return self._lib.tavisk_csv_bytes_read(self._handle)

    def column(self, which):
        n = self._lib.tavisk_csv_records(self._handle)
        out = np.empty(n)
        self._lib.tavisk_csv_column(self._handle, which, out.ctypes.data_as(_analysis._double_p),
                                    n)
        return out

    def coding(self):
        return self._lib.tavisk_csv_event_coding(self._handle)

    def labels(self):
        return [self._lib.tavisk_csv_label(self._handle, i).decode("utf-8")
                for i in range(self._lib.tavisk_csv_labels(self._handle))]

    def line_of(self, record):
        return self._lib.tavisk_csv_line_of(self._handle, record)


_declared = False


def _declare(lib):
    global _declared
    if _declared:
        return
    handle, problem = _analysis._handle, ctypes.POINTER(_analysis.Problem)
    for name, restype, argtypes in (
            ("tavisk_csv_new", ctypes.c_int, [ctypes.c_char_p] * 4 +
             [ctypes.POINTER(handle), problem]),
            ("tavisk_csv_feed", ctypes.c_int, [handle, ctypes.c_char_p, ctypes.c_size_t,
                                               problem]),
            ("tavisk_csv_finish", ctypes.c_int, [handle, problem]),
            ("tavisk_csv_records", ctypes.c_int64, [handle]),
            ("tavisk_csv_column", ctypes.c_int, [handle, ctypes.c_int32, _analysis._double_p,
                                                 ctypes.c_int64]),
            ("tavisk_csv_event_coding", ctypes.c_int32, [handle]),
            ("tavisk_csv_labels", ctypes.c_int64, [handle]),
            ("tavisk_csv_label", ctypes.c_char_p, [handle, ctypes.c_int64]),
            ("tavisk_csv_line_of", ctypes.c_int64, [handle, ctypes.c_int64]),
            ("tavisk_csv_bytes_read", ctypes.c_double, [handle]),
            ("tavisk_csv_free", None, [handle])):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    _declared = True


def read_subjects(path, columns, progress=None):
    """Reads the named columns of the CSV file at path.

    columns is (time column, event column, group column).  Returns (time,
    event, group, line_of): three tavisk._subjects.Column of the records
    (the time and the event as float64, NaN where missing, the event as
    booleans when the file holds TRUE/FALSE; the group as codes into its
    labels, sorted by code point), and a function from a record's position
    to its line.
    """
    from ._analysis import STATUS_LOGICAL
    from ._subjects import Column

    stream, name, size = open_input(path)
    try:
        reader = _Reader(columns, name)
        while True:
            try:
                data = stream.read(READ_BYTES)
            except OSError as error:
                raise InputError(f"{name}: {error.strerror or error}") from None
            if not data:
                break
            reader.feed(data)
            if progress is not None:
                read = reader.bytes_read()
                share = f" ({100 * read / size:.0f}%)" if size else ""
                progress.update(f"reading {name}: {read / 1e6:.0f} MB{share}")
        reader.finish()
    finally:
        stream.close()

    def missing_of(values):
        missing = np.isnan(values)
        return missing if missing.any() else None

    time = reader.column(0)
    event = reader.column(1)
    event_missing = missing_of(event)
    if reader.coding() == STATUS_LOGICAL:
        event = np.nan_to_num(event, nan=0.0) == 1
    group = reader.column(2)
    group_missing = missing_of(group)
    codes = np.nan_to_num(group, nan=-1).astype(np.int64)
    del group
    labels = reader.labels()
    columns_read = (Column(time, missing_of(time)), Column(event, event_missing),
                    Column(codes, group_missing, labels))
    return (*columns_read, reader.line_of)


class Progress:
    """A progress line on a terminal, for inputs that take more than a few seconds."""

    DELAY = 3.0
    INTERVAL = 0.5

    def __init__(self, stream, clock_function=clock.monotonic):
        self._stream = stream
        self._clock = clock_function
        self._start = clock_function()
        self._last = None
        self._shown = False
        self._active = hasattr(stream, "isatty") and stream.isatty()

    def update(self, text):
        if not self._active:
            return
        now = self._clock()
        if now - self._start < self.DELAY or (self._last is not None
                                              and now - self._last < self.INTERVAL):
            return
        self._last = now
        self._stream.write(f"\r\033[Ktavisk: {text}")
        self._stream.flush()
        self._shown = True

    def done(self):
        if self._shown:
            self._stream.write("\r\033[K")
            self._stream.flush()
            self._shown = False
