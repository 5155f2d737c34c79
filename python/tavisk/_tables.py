# SPDX-License-Identifier: MIT
"""The forms of tavisk's results in Python: DataFrames (numpy structured arrays without
pandas) and the paper table.

Shared by the fit, its range of pmix and the bootstrap, which import it and not one
another.  The table's cells, headings and counts are the analysis core's; what is here is
Python's: pandas, integer count columns and the frame's index.
"""

import numpy as np

from . import _analysis

def _count_columns():
    """The columns that are counts, integers in the tables: the core's count columns but
    the time, and the bootstrap's n.boot (its last column)."""
    return (_analysis.names(_analysis.ENUM_COUNT_COLUMN)[1:]
            + _analysis.names(_analysis.ENUM_BOOT_COLUMN)[-1:])


def pandas_module(what):
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{what} needs pandas (Debian: python3-pandas)") from None
    return pandas


def frame(columns, index=None, owned=False):
    """A DataFrame of the columns when pandas is installed, else a structured array.

    Count columns are integers, or the texts of counts as released (min_count).  With
    owned, the caller gives up the count columns' float64 arrays, which then become the
    integer ones in place (see counts_in_place)."""
    counts = _count_columns()
    columns = {key: ((counts_in_place(value) if owned else
                      np.asarray(value).astype(np.int64, copy=False))
                     if key in counts and not _texts(value) else value)
               for key, value in columns.items()}
    try:
        import pandas
    except ImportError:
        pandas = None
    if pandas is not None:
        table = pandas.DataFrame(columns, copy=False)
        return table.set_index(index) if index else table
    return _structured(columns)


def counts_in_place(values, block=1 << 16):
    """A float64 array of whole numbers as int64 in its own memory, a block at a time, so
    that a large table's counts do not take a second array each: the float64 array is
    overwritten and must not be read again.  Any other array is converted as astype does."""
    values = np.asarray(values)
    if values.dtype != np.float64 or not values.flags.c_contiguous or not values.flags.writeable:
        return values.astype(np.int64)
    as_int = values.view(np.int64)
    for start in range(0, len(values), block):
        # numpy sees the overlap and converts through a block-sized buffer.
        as_int[start:start + block] = values[start:start + block]
    return as_int


def _texts(value):
    return isinstance(value, np.ndarray) and value.dtype == object


def _structured(columns):
    counts = _count_columns()
    dtype = [(key, object if _texts(value) else np.int64 if key in counts else np.float64)
             for key, value in columns.items()]
    array = np.zeros(len(next(iter(columns.values()))), dtype=dtype)
    for key, values in columns.items():
        array[key] = values
    return array


def keys_of(table):
    """The column names of a frame or a structured array."""
    return list(table.columns) if hasattr(table, "columns") else list(table.dtype.names)


def taus(tau):
    """tau as a 1-D float64 array of at least one time (the core checks the values)."""
    values = np.atleast_1d(np.asarray(tau, dtype=np.float64)).ravel()
    if values.size == 0:
        raise ValueError("tau must hold at least one time")
    return values


def paper_table(fits, times, decimals, at_pmix):
    """The paper table of fits of the same samples: at each time the first fit's counts
    per sample, then one column of estimates per fit, under the core's headings
    (tavisk_paper_headings) and with its cells (tavisk_estimate_text); with at_pmix each
    estimate's heading names its pmix.  fits may be any iterable: each is read once."""
    pandas = pandas_module("summary_table()")
    decimals = int(_analysis.default("decimals") if decimals is None else
                   _analysis.number("decimals", decimals))
    asked = np.asarray(times, dtype=np.float64).ravel()
    columns = None
    for f in fits:
        headings = f._core.paper_headings(f.names[2], f.labels[0], f.labels[1], at_pmix)
        values = f.at(asked)
        if columns is None:
            time = np.asarray(values["time"])
            # Times as given: whole numbers print as 180, as in R and on the command line.
            if np.all(np.isfinite(time) & (time == np.round(time)) & (np.abs(time) < 2 ** 53)):
                time = time.astype(np.int64)
            columns = {headings[0]: time}
            counts = _analysis.names(_analysis.ENUM_COUNT_COLUMN)[1:]
            for heading, key in zip(headings[1:7], counts):
                count = np.asarray(values[key])
                # Counts released by min_count are texts ("<10"), kept as they are.
                columns[heading] = count if _texts(count) else count.astype(np.int64)
        columns[headings[7]] = [_analysis.estimate_text(s, lo, hi, decimals) for s, lo, hi in
                                zip(*(np.asarray(values[key]) for key in
                                      ("surv", "lower", "upper")))]
    return pandas.DataFrame(columns)
