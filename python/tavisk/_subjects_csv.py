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

    def set_coding(self, coding):
        """Reads the events as 0/1 or 1/2 whatever their values (CODINGS), or as they say."""
        if self._lib.tavisk_csv_set_event_coding(self._handle, CODINGS[coding]) != 0:
            raise ValueError(f"no such event coding: {coding!r}")

    def labels(self):
        return [self._lib.tavisk_csv_label(self._handle, i).decode("utf-8")
                for i in range(self._lib.tavisk_csv_labels(self._handle))]

    def line_of(self, record):
        return self._lib.tavisk_csv_line_of(self._handle, record)

    def samples(self, name, columns, reference, drop_missing, drop_hint):
        """(Samples, labels of samples 1 and 2, records dropped) of the records read."""
        handle, problem = _analysis._handle(), _analysis.Problem()
        dropped, labels = ctypes.c_int64(0), (ctypes.c_int64 * 2)()
        names = (ctypes.c_char_p * 3)(*[c.encode("utf-8") for c in columns])
        encode = (lambda text: None if text is None else str(text).encode("utf-8"))
        self._check(self._lib.tavisk_csv_samples(
            self._handle, name.encode("utf-8"), names, encode(reference), int(drop_missing),
            encode(drop_hint), ctypes.byref(handle), ctypes.byref(dropped), labels,
            ctypes.byref(problem)), problem)
        all_labels = self.labels()
        return (_analysis.Samples(handle), (all_labels[labels[0]], all_labels[labels[1]]),
                dropped.value)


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
            ("tavisk_csv_set_event_coding", ctypes.c_int, [handle, ctypes.c_int32]),
            ("tavisk_csv_labels", ctypes.c_int64, [handle]),
            ("tavisk_csv_label", ctypes.c_char_p, [handle, ctypes.c_int64]),
            ("tavisk_csv_line_of", ctypes.c_int64, [handle, ctypes.c_int64]),
            ("tavisk_csv_bytes_read", ctypes.c_double, [handle]),
            ("tavisk_csv_free", None, [handle]),
            ("tavisk_csv_samples", ctypes.c_int, [handle, ctypes.c_char_p, ctypes.c_char_p * 3,
                                                  ctypes.c_char_p, ctypes.c_int32,
                                                  ctypes.c_char_p, ctypes.POINTER(handle),
                                                  ctypes.POINTER(ctypes.c_int64),
                                                  ctypes.c_int64 * 2, problem])):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    _declared = True


# The event codings a caller may ask for, by the names of --coding: None
# reads 0/1 or 1/2 from the values (1/2 when the largest is 2), as R's Surv.
CODINGS = {None: -1, "01": 2, "12": 3}  # TAVISK_STATUS_ZERO_ONE, TAVISK_STATUS_ONE_TWO


def read_samples(path, columns, reference=None, drop_missing=False, drop_hint=None,
                 progress=None, coding=None):
    """The two samples of the records of the CSV file at path ('-': standard input).

    columns is (time column, event column, group column).  The records
    become the samples as the analysis core takes a reader's records
    (tavisk_csv_samples): missing values refused, or dropped with
    drop_missing; exactly two groups, sample 1 the first label in code-point
    order unless reference names it; coding (a key of CODINGS) the events'
    coding, by default as their values say.  Returns (tavisk._analysis.Samples,
    (label of sample 1, label of sample 2), records dropped).  Raises
    InputError with the core's one-line message.
    """
    stream, name, size = open_input(path)
    try:
        reader = _Reader(columns, name)
        reader.set_coding(coding)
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
    if progress is not None:
        progress.update(f"fitting {reader._lib.tavisk_csv_records(reader._handle)} records")
    return reader.samples(name, columns, reference, drop_missing, drop_hint)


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
