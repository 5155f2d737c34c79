# SPDX-License-Identifier: MIT
"""The CSV files that the command line writes, by the analysis core's writers.

The core forms every line (see "CSV files" in analysis/tavisk_analysis.h),
so that the command line and the browser page write the same bytes: each
number the shortest text that reads back to the same double, and a text
that begins with =, +, - or @ (and is not a number) after a quote mark, so
that no spreadsheet runs it as a formula.  What is Python's here: the
buffer, and the stream the lines go to.
"""

import ctypes
import io

import numpy as np

from . import _analysis
from ._subjects_csv import declare

BUFFER_BYTES = 1 << 20
WRITE_NO_HEADER, WRITE_PMIX = 1, 2  # TAVISK_WRITE_*

def _sink(stream):
    """A function that writes bytes to stream: a binary stream, or a text one (its buffer
    where it has one, after what it holds)."""
    if isinstance(stream, io.TextIOBase):
        if hasattr(stream, "buffer"):
            stream.flush()
            return stream.buffer.write
        return lambda data: stream.write(bytes(data).decode("utf-8"))
    return stream.write


def _write(stream, call):
    """Every line of a writer, call(row, buffer, size, length, problem), to stream."""
    lib = _analysis.core()
    declare(lib)
    write = _sink(stream)
    size = BUFFER_BYTES
    buffer = ctypes.create_string_buffer(size)
    row, length = ctypes.c_int64(0), ctypes.c_size_t(0)
    while True:
        problem = _analysis.Problem()
        code = call(lib, ctypes.byref(row), buffer, size, ctypes.byref(length),
                    ctypes.byref(problem))
        if code == _analysis.code_of(_analysis.ENUM_PROBLEM, "too small"):
            size = 2 * length.value  # a line longer than the buffer: a longer buffer
            buffer = ctypes.create_string_buffer(size)
            continue
        _analysis.check(code, problem)
        if length.value == 0:
            return
        write(memoryview(buffer)[:length.value].cast("B"))


def _texts(labels):
    data = [_analysis._bytes_of(label) for label in labels]
    return data, (_analysis.Bytes * len(data))(*(_analysis.Bytes(d, len(d)) for d in data))


def write_table(stream, fit, extra=None, pmix=False, header=True):
    """The table of fit (a tavisk._analysis.CoreFit), with the extra columns
    ({name: a value per row}) after its own; pmix: a first column of the fit's pmix;
    header False leaves the header out (a stacked table, after its first fit)."""
    extra = extra or {}
    names = (ctypes.c_char_p * max(len(extra), 1))(*[n.encode("utf-8") for n in extra])
    arrays = [np.ascontiguousarray(v, dtype=np.float64) for v in extra.values()]
    columns = (ctypes.POINTER(ctypes.c_double) * max(len(arrays), 1))(
        *[a.ctypes.data_as(ctypes.POINTER(ctypes.c_double)) for a in arrays])
    flags = (WRITE_PMIX if pmix else 0) | (0 if header else WRITE_NO_HEADER)
    _write(stream, lambda lib, *rest: lib.tavisk_fit_csv(fit._handle, flags, len(arrays), names,
                                                         columns, *rest))


def write_counts(stream, samples, labels, options=None):
    """The counts table of samples (tavisk._analysis.Samples), labels those of sample 1
    and sample 2: time, event, group, n; with options (tavisk._analysis.Options), n as
    released by their min_count and count_round."""
    keep, texts = _texts(labels)
    _write(stream, lambda lib, *rest: lib.tavisk_counts_csv_released(
        samples._handle, texts, None if options is None else options._handle, *rest))


def write_paper(stream, fit, names, times, decimals, pmix=None, at_pmix=False):
    """The paper table of fit (a CoreFit) at the times: names are the group's name and the
    labels of samples 1 and 2; pmix None for the fit's own estimate, or the values of a
    range, one column each."""
    keep, texts = _texts(names)
    asked = np.ascontiguousarray(times, dtype=np.float64).ravel()
    values = None if pmix is None else np.ascontiguousarray(pmix, dtype=np.float64).ravel()
    double_p = ctypes.POINTER(ctypes.c_double)
    _write(stream, lambda lib, *rest: lib.tavisk_paper_csv(
        fit._handle, None if values is None else values.ctypes.data_as(double_p),
        0 if values is None else len(values), texts, asked.ctypes.data_as(double_p), len(asked),
        int(decimals), int(at_pmix), *rest))
