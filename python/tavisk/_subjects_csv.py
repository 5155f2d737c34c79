# SPDX-License-Identifier: MIT
"""Reading one record per subject from a CSV file, for the command line.

The reading itself is the analysis core's (tavisk_csv in
analysis/tavisk_analysis.h), which the browser page uses too, so both give
the same records and the same messages: UTF-8 text with a header, the
time, event and group columns (and a weights column) found by name, each
record reduced to its cell as it is read, every problem one line that
names the file and the line.  Several files are one data set, each with a
header that names the columns.  What is Python's own here: opening the
inputs (only regular files and pipes, looked at before they are opened,
since opening a device can have effects of its own), feeding their bytes
to the reader, read ahead on a thread while the reader takes the bytes
before, and the progress line.
"""

import ctypes
import os
import queue
import stat
import threading
import time as clock

from . import _analysis

# The bytes the reader takes at a time, per thread it reads on (its pieces
# are worth splitting from a MiB or two each), and at most: two such
# buffers take turns.
READ_BYTES_PER_THREAD = 2 << 20
READ_BYTES_MOST = 32 << 20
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
        declare(lib)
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

    def feed(self, data, length):
        """The first length bytes of data (a bytes-like object)."""
        problem = _analysis.Problem()
        address = (ctypes.c_char * len(data)).from_buffer(data) if isinstance(data, bytearray) \
            else data
        self._check(self._lib.tavisk_csv_feed(self._handle, address, length,
                                              ctypes.byref(problem)), problem, HINTS)

    def next_input(self, name):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_next_input(self._handle, name.encode("utf-8"),
                                                    ctypes.byref(problem)), problem, HINTS)

    def set_weights(self, column):
        """Reads the column of this name as the records' frequency weights."""
        _analysis._call(self._lib.tavisk_csv_set_weights, self._handle, column.encode("utf-8"))

    def set_threads(self, threads):
        problem = _analysis.Problem()
        self._check(self._lib.tavisk_csv_set_threads(self._handle, threads,
                                                     ctypes.byref(problem)), problem)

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


def declare(lib):
    """The argument types of the core's CSV calls, the reader's and the writers'."""
    global _declared
    if _declared:
        return
    handle, problem = _analysis._handle, ctypes.POINTER(_analysis.Problem)
    i64_p = ctypes.POINTER(ctypes.c_int64)
    double_p = ctypes.POINTER(ctypes.c_double)
    double_pp, bytes_p = ctypes.POINTER(double_p), ctypes.POINTER(_analysis.Bytes)
    tail = [i64_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t), problem]
    for name, restype, argtypes in (
            ("tavisk_csv_new", ctypes.c_int, [ctypes.c_char_p] * 4 +
             [ctypes.POINTER(handle), problem]),
            ("tavisk_csv_feed", ctypes.c_int, [handle, ctypes.c_void_p, ctypes.c_size_t,
                                               problem]),
            ("tavisk_csv_next_input", ctypes.c_int, [handle, ctypes.c_char_p, problem]),
            ("tavisk_csv_set_weights", ctypes.c_int, [handle, ctypes.c_char_p, problem]),
            ("tavisk_csv_set_threads", ctypes.c_int, [handle, ctypes.c_int32, problem]),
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
                                                  ctypes.c_int64 * 2, problem]),
            # The CSV files written (python/tavisk/_csv_files.py).
            ("tavisk_fit_csv", ctypes.c_int, [handle, ctypes.c_int32, ctypes.c_int32,
                                              ctypes.POINTER(ctypes.c_char_p), double_pp] + tail),
            ("tavisk_counts_csv", ctypes.c_int, [handle, bytes_p] + tail),
            ("tavisk_counts_csv_released", ctypes.c_int, [handle, bytes_p, handle] + tail),
            ("tavisk_paper_csv", ctypes.c_int, [handle, double_p, ctypes.c_int64, bytes_p,
                                                double_p, ctypes.c_int64, ctypes.c_int32,
                                                ctypes.c_int32] + tail)):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    _declared = True


def read_samples(paths, columns, reference=None, drop_missing=False, weighted=None,
                 progress=None, coding=None, weights=None, threads=1):
    """The two samples of the records of the CSV files at paths ('-': standard input), read
    as one data set.

    columns is (time column, event column, group column); weights the name of a column of
    frequency weights, or None.  Each file's header must name those columns, in any order
    and beside any others (tavisk_csv_next_input).  The records become the samples as the
    analysis core takes a reader's records (tavisk_csv_samples): missing values refused, or
    dropped with drop_missing; exactly two groups, sample 1 the first label in code-point
    order unless reference names it, sample 2 the label that weighted names; coding (None,
    "01" or "12") the events' coding, by default as their values say.  The reader runs on
    threads threads.  Returns (tavisk._analysis.Samples,
    (label of sample 1, label of sample 2), records dropped, records read).  Raises
    InputError with the core's one-line message.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    reader = None
    for k, path in enumerate(paths):
        stream, name, size = open_input(path)
        try:
            if reader is None:
                reader = _Reader(columns, name)
                reader.set_coding(coding)
                if weights is not None:
                    reader.set_weights(weights)
                reader.set_threads(threads)
            else:
                reader.next_input(name)
            which = f" ({k + 1} of {len(paths)})" if len(paths) > 1 else ""
            chunk = min(READ_BYTES_PER_THREAD * threads, READ_BYTES_MOST)
            for data, length in _chunks(stream, name, chunk, size is not None):
                reader.feed(data, length)
                if progress is not None:
                    read = reader.bytes_read()
                    share = f" ({100 * read / size:.0f}%)" if size and len(paths) == 1 else ""
                    progress.update(f"reading {name}{which}: {read / 1e6:.0f} MB{share}")
        finally:
            stream.close()
    reader.finish()
    if progress is not None:
        progress.update(f"fitting {reader.records()} records")
    samples, labels, dropped = reader.samples(data_name(paths), columns, reference, weighted,
                                              drop_missing, _analysis.threads_for_one_call())
    return samples, labels, dropped, reader.records()


def data_name(paths):
    """The data set's name in messages and summaries: its file, or its first and how many
    more."""
    names = ["standard input" if p == "-" else str(p) for p in paths]
    if len(names) == 1:
        return names[0]
    return f"{names[0]} and {len(names) - 1} more file{'s' if len(names) > 2 else ''}"


def _chunks(stream, name, size, regular):
    """(bytearray, bytes in it) of the stream, in chunks of up to size bytes, each read on a
    thread of its own while the reader takes the one before (a call of the core lets go of
    the interpreter's lock).  Two buffers take turns; an error of the read is raised here.

    When the reading stops early (a problem of the input), a regular file's read ends at
    once and is waited for; a pipe's may wait for its writer, so its thread is left to end
    with the process."""
    buffers = [bytearray(size), bytearray(size)]
    filled, free = queue.Queue(), queue.Queue()
    for b in buffers:
        free.put(b)
    stop = threading.Event()

    def read_ahead():
        try:
            while not stop.is_set():
                buffer = free.get()
                if buffer is None:
                    return
                n = 0
                # A pipe gives what it has: a chunk is filled, or the input ends.
                while n < size:
                    got = stream.readinto(memoryview(buffer)[n:])
                    if not got:
                        break
                    n += got
                filled.put((buffer, n, None))
                if n == 0:
                    return
        except (OSError, ValueError) as error:  # ValueError: the stream closed, stopped
            filled.put((None, 0, error))

    thread = threading.Thread(target=read_ahead, name="tavisk read-ahead", daemon=True)
    thread.start()
    try:
        while True:
            buffer, n, error = filled.get()
            if error is not None:
                raise InputError(f"{name}: {error.strerror or error}") from None
            if n == 0:
                return
            yield buffer, n
            free.put(buffer)
    finally:
        stop.set()
        free.put(None)
        if regular:
            thread.join()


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
