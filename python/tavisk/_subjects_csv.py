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
        self._check(lib.tavisk_csv_new(*[c.encode("utf-8") for c in columns],
                                       name.encode("utf-8"), ctypes.byref(self._handle),
                                       ctypes.byref(problem)), problem)

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._lib.tavisk_csv_free(handle)

    def _check(self, code, problem, hints=None):
        """A problem of the input as InputError, its message the core's line and, for a
        hint, the command line's own words for it."""
        if code == 0:
            return
        try:
            _analysis.check(code, problem)
        except _analysis.CoreError as error:
            message = error.problem
            if hints and error.hint in hints:
                message += hints[error.hint]
            raise InputError(message) from None

    def _get(self, name, kind, *args):
        value = kind()
        _analysis._call(getattr(self._lib, name), self._handle, *args, ctypes.byref(value))
        return value.value

    def feed(self, data):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_feed(self._handle, data, len(data),
                                              ctypes.byref(problem)), problem, HINTS)

    def finish(self):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_finish(self._handle, ctypes.byref(problem)), problem,
                    HINTS)

    def bytes_read(self):
        return self._get("tavisk_csv_bytes_read", ctypes.c_double)

    def records(self):
        return self._get("tavisk_csv_records", ctypes.c_int64)

    def coding(self):
        return self._get("tavisk_csv_event_coding", ctypes.c_int32)

    def set_coding(self, coding):
        """Reads the events as 0/1 or 1/2 whatever their values ("01", "12": the core's
        names), or as they say (None)."""
        code = -1 if coding is None else _analysis.code_of(_analysis.ENUM_STATUS, coding)
        _analysis._call(self._lib.tavisk_csv_set_event_coding, self._handle, code)

    def labels(self):
        out = []
        for i in range(self._get("tavisk_csv_labels", ctypes.c_int64)):
            text, length = ctypes.c_char_p(), ctypes.c_size_t()
            _analysis._call(self._lib.tavisk_csv_label, self._handle, i, ctypes.byref(text),
                            ctypes.byref(length))
            out.append(ctypes.string_at(text, length.value).decode("utf-8"))
        return out

    def samples(self, name, columns, reference, weighted, drop_missing, threads):
        """(Samples, labels of samples 1 and 2, records dropped) of the records read."""
        handle, problem = _analysis._handle(), _analysis.Problem()
        dropped, labels = ctypes.c_int64(0), (ctypes.c_int64 * 2)()
        names = (ctypes.c_char_p * 3)(*[c.encode("utf-8") for c in columns])

        def encode(text):
            return None if text is None else str(text).encode("utf-8", "surrogatepass")

        self._check(self._lib.tavisk_csv_samples(
            self._handle, name.encode("utf-8"), names, encode(reference), encode(weighted),
            int(drop_missing), threads, ctypes.byref(handle), ctypes.byref(dropped), labels,
            ctypes.byref(problem)), problem, HINTS)
        all_labels = self.labels()
        return (_analysis.Samples(handle), (all_labels[labels[0]], all_labels[labels[1]]),
                dropped.value)


# The command line's words for the core's hints (TAVISK_HINT_*, by name).
HINTS = {"name columns": " (map the columns with --time, --event and --group)",
         "drop missing": "; --drop-missing drops such records"}

_declared = False


def _declare(lib):
    global _declared
    if _declared:
        return
    handle, problem = _analysis._handle, ctypes.POINTER(_analysis.Problem)
    i64_p = ctypes.POINTER(ctypes.c_int64)
    for name, restype, argtypes in (
            ("tavisk_csv_new", ctypes.c_int, [ctypes.c_char_p] * 4 +
             [ctypes.POINTER(handle), problem]),
            ("tavisk_csv_feed", ctypes.c_int, [handle, ctypes.c_char_p, ctypes.c_size_t,
                                               problem]),
            ("tavisk_csv_finish", ctypes.c_int, [handle, problem]),
            ("tavisk_csv_records", ctypes.c_int, [handle, i64_p, problem]),
            ("tavisk_csv_event_coding", ctypes.c_int,
             [handle, ctypes.POINTER(ctypes.c_int32), problem]),
            ("tavisk_csv_set_event_coding", ctypes.c_int, [handle, ctypes.c_int32, problem]),
            ("tavisk_csv_labels", ctypes.c_int, [handle, i64_p, problem]),
            ("tavisk_csv_label", ctypes.c_int, [handle, ctypes.c_int64,
                                                ctypes.POINTER(ctypes.c_char_p),
                                                ctypes.POINTER(ctypes.c_size_t), problem]),
            ("tavisk_csv_bytes_read", ctypes.c_int,
             [handle, ctypes.POINTER(ctypes.c_double), problem]),
            ("tavisk_csv_free", None, [handle]),
            ("tavisk_csv_samples", ctypes.c_int, [handle, ctypes.c_char_p, ctypes.c_char_p * 3,
                                                  ctypes.c_char_p, ctypes.c_char_p,
                                                  ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.POINTER(handle),
                                                  ctypes.POINTER(ctypes.c_int64),
                                                  ctypes.c_int64 * 2, problem])):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    _declared = True


def read_samples(path, columns, reference=None, drop_missing=False, weighted=None,
                 progress=None, coding=None):
    """The two samples of the records of the CSV file at path ('-': standard input).

    columns is (time column, event column, group column).  The records
    become the samples as the analysis core takes a reader's records
    (tavisk_csv_samples): missing values refused, or dropped with
    drop_missing; exactly two groups, sample 1 the first label in code-point
    order unless reference names it, sample 2 the label that weighted names;
    coding (None, "01" or "12") the events' coding, by default as their
    values say.  Returns (tavisk._analysis.Samples,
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
        progress.update(f"fitting {reader.records()} records")
    return reader.samples(name, columns, reference, weighted, drop_missing,
                          _analysis.threads_for_one_call())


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
