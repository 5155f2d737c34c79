# SPDX-License-Identifier: MIT
"""Reading one record per subject from a CSV file, for the command line.

The file is UTF-8 text (a leading byte-order mark is allowed) with a
header line; the columns of the time, the event and the group are found by
name, in any order, and other columns are ignored.  Fields may be quoted
with double quotes.  An empty field and NA are missing values, and so is
NaN in the time column.  Blank lines are skipped.

The parsing itself is pandas' C parser, fed through CheckedInput, which
refuses a line longer than MAX_LINE_BYTES as the bytes go by, so that an
endless line (say, from a stream of zeros) stops at once instead of
filling the memory.  Only regular files and pipes are read.

Every problem raises InputError with one line.  Problems of a record name
its line: the records are counted again from the start of the file to find
it (for a pipe, which cannot be read twice, the line is counted as if no
record spanned lines).
"""

import codecs
import csv
import io
import os
import re
import stat
import time as clock

import numpy as np

MAX_LINE_BYTES = 1 << 20
_READ_BYTES = 1 << 18
MISSING = ["", "NA"]


class InputError(Exception):
    """Bad input; the message is one line naming the file and, if known, the line."""


class CheckedInput(io.RawIOBase):
    """A binary input that refuses lines longer than MAX_LINE_BYTES and reports progress."""

    def __init__(self, stream, name, size=None, progress=None):
        super().__init__()
        self._stream = stream
        self._name = name
        self._size = size
        self._progress = progress
        self._pending = b""
        self.lines = 0  # newlines passed so far
        self.bytes = 0
        self._run = 0  # length of the line being read, so far
        self.stopped = None  # the exception that ended the reading

    def readable(self):
        return True

    def read(self, size=-1):
        # The parser asks for bytes: hand them over without the copies of
        # RawIOBase.read.
        if self.stopped is not None:
            return b""
        size = _READ_BYTES if size is None or size < 0 else size
        if self._pending:
            data, self._pending = self._pending[:size], self._pending[size:]
            return data
        try:
            data = self._stream.read(min(size, _READ_BYTES))
            self._check(data)
        except BaseException as stop:  # noqa: B902 -- handed on by raise_stop()
            # The parser turns some exceptions of its source into its own
            # error (a KeyboardInterrupt into "read(nbytes) failed"): end the
            # input here and raise the exception once the parser returns.
            self.stopped = stop
            return b""
        return data

    def readinto(self, buffer):
        data = self.read(len(buffer))
        buffer[:len(data)] = data
        return len(data)

    def raise_stop(self):
        """Raises what stopped the reading, if anything did."""
        if self.stopped is not None:
            raise self.stopped

    def header(self):
        """Reads and returns the first line (without its end); None for an empty input.

        What was read past the line is kept for the next reads.
        """
        data = b""
        while b"\n" not in data:
            chunk = self._stream.read(_READ_BYTES)
            if not chunk:
                break
            self._check(chunk)
            data += chunk
        if not data:
            return None
        line, _, self._pending = data.partition(b"\n")
        return line.rstrip(b"\r")

    def _check(self, data):
        # Only the line that runs into data from before can be too long: a
        # line within data is shorter than a read.
        newline = data.find(b"\n")
        self._run += len(data) if newline < 0 else newline
        if self._run > MAX_LINE_BYTES:
            raise InputError(f"{self._name}:{self.lines + 1}: line {self.lines + 1} is longer "
                             f"than {MAX_LINE_BYTES >> 20} MiB; is this a CSV file?")
        if newline >= 0:
            self._run = len(data) - data.rfind(b"\n") - 1
            # numpy counts bytes ten times faster than bytes.count here.
            self.lines += int(np.count_nonzero(np.frombuffer(data, np.uint8) == 10))
        self.bytes += len(data)
        if self._progress is not None:
            share = f" ({100 * self.bytes / self._size:.0f}%)" if self._size else ""
            self._progress.update(f"reading {self._name}: {self.bytes / 1e6:.0f} MB{share}")


def open_input(path):
    """Opens path ('-' for standard input) as a binary stream; refuses what is not a file or pipe.

    A path is looked at before it is opened: opening a device can have
    effects of its own.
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


def read_subjects(path, columns, progress=None):
    """Reads the named columns of the CSV file at path.

    columns is (time column, event column, group column).  Returns
    (time, event, group, line_of): numpy arrays of the time (float64, or
    object where a field is not a number) and the event, a pandas
    Categorical of the group labels (surrounding spaces stripped, sorted
    by code point), and a function from a record's position to its line.
    Every record must have at most as many fields as the header; a short
    record gets missing values.
    """
    import warnings

    import pandas

    stream, name, size = open_input(path)
    try:
        source = CheckedInput(stream, name, size, progress)
        header_bytes = source.header()
        if header_bytes is None:
            raise InputError(f"{name}: the input is empty; it needs a header naming the columns "
                             f"{', '.join(columns)}")
        header = _header_fields(header_bytes, name)
        where = _find_columns(header, columns, name)
        try:
            with warnings.catch_warnings():
                # A column of mixed types is read as text: no warning for it.
                warnings.simplefilter("ignore", pandas.errors.DtypeWarning)
                # The header is read already: pandas numbers lines from the next.
                frame = pandas.read_csv(
                    source, engine="c", header=None, names=list(range(len(header))),
                    index_col=False, encoding="utf-8", skip_blank_lines=True,
                    keep_default_na=False,
                    na_values={where[0]: MISSING + ["NaN", "nan"], where[1]: MISSING,
                               where[2]: MISSING},
                    dtype={where[2]: "category"},
                    # Python's own conversion: each number to the nearest double.
                    float_precision="round_trip")
        except pandas.errors.ParserError as error:
            source.raise_stop()
            raise InputError(_parser_problem(error, name, path, size)) from None
        except UnicodeDecodeError:
            source.raise_stop()
            raise InputError(f"{name}: not UTF-8 text") from None
        source.raise_stop()
    finally:
        stream.close()

    time = frame[where[0]].to_numpy()
    if time.dtype == object:
        time = _numbers_or_text(time)
    event = frame[where[1]].to_numpy()
    if event.dtype == object:
        event = _numbers_or_text(event)
    return time, event, _sorted_labels(frame[where[2]].array), \
        _line_finder(path, size is not None)


def _header_fields(header_bytes, name):
    try:
        text = codecs.decode(header_bytes, "utf-8-sig")
    except UnicodeDecodeError:
        raise InputError(f"{name}: not UTF-8 text") from None
    try:
        fields = next(csv.reader([text], strict=True), [])
    except csv.Error as error:
        raise InputError(f"{name}:1: the header is not one CSV line: {error}") from None
    return [field.strip() for field in fields]


def _find_columns(header, columns, name):
    where = []
    for role, column in zip(("time", "event", "group"), columns):
        found = [i for i, field in enumerate(header) if field == column]
        if not found:
            raise InputError(f"{name}:1: no column '{column}' for the {role}; the header names "
                             f"{', '.join(header[:20])} (map the columns with "
                             f"--time, --event and --group)")
        if len(found) > 1:
            raise InputError(f"{name}:1: column '{column}' appears twice in the header")
        where.append(found[0])
    return where


def _parser_problem(error, name, path, size):
    text = str(error)
    if "EOF inside string" in text:
        record = text.rsplit(" ", 1)[-1]
        where = ""
        if record.isdigit():
            where = f":{_line_finder(path, size is not None)(int(record))}"
        return (f"{name}{where}: unterminated quote: a quoted field opened here runs to the end "
                f"of the input")
    fields = re.search(r"Expected (\d+) fields in line (\d+), saw (\d+)", text)
    if fields:
        expected, line, seen = (int(g) for g in fields.groups())
        return f"{name}:{line + 1}: {seen} fields, more than the header's {expected}"
    return f"{name}: cannot parse the CSV: {text.split('C error: ')[-1]}"


def _numbers_or_text(values):
    """A column read as text: float64 if every field is a number, else the numbers
    converted and the rest left as text, for the check to name the first of those."""
    import pandas

    numbers = pandas.to_numeric(values, errors="coerce")
    text = np.isnan(numbers) & ~pandas.isna(values)
    if not text.any():
        return numbers.astype(np.float64)
    mixed = values.copy()
    mixed[~text] = numbers[~text]
    return mixed


def _sorted_labels(categorical):
    """The group as a Categorical of stripped labels in code-point order."""
    import pandas

    labels = [str(label).strip() for label in categorical.categories]
    ordered = sorted(set(labels) - {""})
    position = {label: i for i, label in enumerate(ordered)}
    position[""] = -1  # a label of spaces only is missing
    recode = np.array([position[label] for label in labels] + [-1], dtype=np.int64)
    # Code -1 (missing) picks the -1 at the end of recode.
    codes = recode[np.asarray(categorical.codes)]
    return pandas.Categorical.from_codes(codes, categories=ordered)


def _line_finder(path, can_reread):
    """A function from a record's position (0 = the first after the header) to its line."""
    if not can_reread:
        return lambda record: record + 2

    def line_of(record):
        with open(path, newline="", encoding="utf-8-sig", errors="replace") as stream:
            reader = csv.reader(stream)
            start, index = 1, -1  # index -1 is the header
            try:
                for fields in reader:
                    if fields:  # a blank line is no record
                        if index == record:
                            return start
                        index += 1
                    start = reader.line_num + 1
            except csv.Error:
                pass
            return start
    return line_of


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
