# SPDX-License-Identifier: MIT
"""From one record per subject to the analysis core's records.

Python's own part of reading records: the columns of a data frame, a
mapping or arrays as numpy values (pandas dtypes, Categorical labels), their
missing values, and which label is sample 1 (the label types are Python's).
Everything else, the codings, the checks of the values and the tables, is
the analysis core's (tavisk._analysis).  In Python, NaN counts as a missing
time and +inf is a valid one.

Problems raise SubjectError, a ValueError that knows the position of the
first offending record, so that each front end can name it in its own
terms (a DataFrame's row label, a file's line).
"""

import math
import sys

import numpy as np

from . import _arrays


class SubjectError(ValueError):
    """Bad subject data.  problem: what is wrong; position: the first record at fault."""

    def __init__(self, problem, position=None):
        super().__init__(problem if position is None else f"{problem} (position {position})")
        self.problem = problem
        self.position = position


# ---------------------------------------------------------------- columns

class Column:
    """One column of subject data as plain numpy values, and its missing entries.

    values   numpy array (for a Categorical: its integer codes)
    missing  boolean array, or None when nothing is missing
    categories  the categories of a pandas Categorical, otherwise None
    factorised  for text labels read with pandas: (each record's index into
                texts; texts, the distinct texts in the order they
                first appear), otherwise None
    """

    def __init__(self, values, missing, categories=None, factorised=None):
        self.values = values
        self.missing = missing
        self.categories = categories
        self.factorised = factorised

    def __len__(self):
        return len(self.values)

    def subset(self, keep):
        values = self.values[keep]
        if self.factorised is not None:
            codes, texts = self.factorised
            return Column(values, None, factorised=(codes[keep], texts))
        return Column(_narrow(values) if values.dtype == object else values, None,
                      self.categories)


def column(value, name):
    """Reads an array-like, a pandas Series or a Categorical as a Column (a Column as itself)."""
    if isinstance(value, Column):
        return value
    pandas = _pandas_if_loaded()
    if pandas is not None and isinstance(value, (pandas.Series, pandas.Index,
                                                 pandas.Categorical)):
        return _pandas_column(pandas, value, name)
    if isinstance(value, np.ma.MaskedArray):
        raise SubjectError(f"{name} must not be a masked array: fill or drop the masked values")
    # A list is kept as Python objects: numpy would turn [1, "1"] into two
    # equal strings, merging two groups.
    array = value if isinstance(value, np.ndarray) else np.array(value, dtype=object)
    if array.ndim != 1:
        raise SubjectError(f"{name} must be one-dimensional, got shape {array.shape}")
    if array.dtype == object:
        return _object_column(array)
    return Column(array, _missing(array))


def _pandas_if_loaded():
    # pandas objects can only come from a loaded pandas; never import it
    # just to find out.
    return sys.modules.get("pandas")


def _pandas_column(pandas, value, name):
    if isinstance(value, pandas.Categorical) or isinstance(value.dtype, pandas.CategoricalDtype):
        categorical = value if isinstance(value, pandas.Categorical) else pandas.Categorical(value)
        codes = np.asarray(categorical.codes)
        missing = codes < 0
        return Column(codes, missing if missing.any() else None,
                      list(categorical.categories))
    dtype = value.dtype
    if isinstance(dtype, np.dtype):
        array = value.to_numpy()
    elif pandas.api.types.is_bool_dtype(dtype):
        array = value.to_numpy(dtype=bool, na_value=False)
    elif pandas.api.types.is_numeric_dtype(dtype):
        array = value.to_numpy(dtype=np.float64, na_value=np.nan)
    else:
        array = value.to_numpy(dtype=object, na_value=None)
    if array.ndim != 1:
        raise SubjectError(f"{name} must be one-dimensional, got shape {array.shape}")
    if array.dtype == object:
        return _object_column(array, lambda: np.asarray(pandas.isna(value), dtype=bool))
    missing = np.asarray(pandas.isna(value), dtype=bool)
    return Column(array, missing if missing.any() else None)


def _factorise(pandas, array):
    """(codes, distinct values in the order they first appear) of an object array, missing
    values coded -1: pandas' hash table of objects, which hashes by Python's own (cached)
    hash, three times faster on text than pandas.factorize's table of UTF-8 strings;
    pandas.factorize where that table is not there as expected."""
    try:
        from pandas._libs.hashtable import PyObjectHashTable

        texts, codes = PyObjectHashTable(16).factorize(array)
        if len(codes) == len(array):
            return codes, list(texts)
    except (ImportError, TypeError, ValueError):
        pass
    codes, texts = pandas.factorize(array)
    return codes, list(texts)


def _object_column(array, missing_of=None):
    """A column of Python objects.  Text labels, the usual case, are factorised once by
    pandas when it is loaded: one pass of hashing, where sorting 10^7 strings compares
    them some 23 times each, and its missing values (None, NaN) are those that pandas.isna
    finds.  Anything else is narrowed (_narrow), its missing values found by missing_of()
    or _missing."""
    pandas = _pandas_if_loaded()
    if pandas is not None and len(array):
        codes, texts = _factorise(pandas, array)
        if all(isinstance(text, str) for text in texts):
            missing = codes < 0
            return Column(array, missing if missing.any() else None,
                          factorised=(codes, texts))
    array = _narrow(array)
    if missing_of is None:
        return Column(array, _missing(array))
    missing = missing_of()
    return Column(array, missing if missing.any() else None)


_NUMBERS = (int, float, np.integer, np.floating)


def _narrow(array):
    """An object array of bools only, or of ints and floats only, as a numpy array of them."""
    if not len(array):
        return array.astype(np.float64)
    kinds = set(map(type, array.tolist()))
    if kinds <= {bool, np.bool_}:
        return array.astype(bool)
    if all(issubclass(k, _NUMBERS) and not issubclass(k, (bool, np.bool_)) for k in kinds):
        real = any(issubclass(k, (float, np.floating)) for k in kinds)
        try:
            return np.array(array.tolist(), dtype=np.float64 if real else np.int64)
        except OverflowError:
            pass
    return array


def _missing(array):
    kind = array.dtype.kind
    if kind in "fc":
        missing = np.isnan(array)
    elif kind in "mM":
        missing = np.isnat(array)
    elif kind == "O":
        pandas = _pandas_if_loaded()
        if pandas is not None:
            missing = np.asarray(pandas.isna(array), dtype=bool)
        else:
            missing = np.fromiter((x is None or (isinstance(x, float) and x != x)
                                   for x in array.tolist()), dtype=bool, count=len(array))
    else:
        return None
    return missing if missing.any() else None


def check_lengths(columns, names):
    n = len(columns[0])
    for col, name in zip(columns[1:], names[1:]):
        if len(col) != n:
            raise SubjectError(f"{name} has {len(col)} values but {names[0]} has {n}")


# ---------------------------------------------------------------- values

def times(col, name="time"):
    """The times as float64 numbers (the core checks that they are >= 0)."""
    if col.categories is not None:
        raise SubjectError(f"{name} must hold numbers, not categories")
    if col.values.dtype == object:
        for position, value in enumerate(col.values.tolist()):
            if isinstance(value, bool) or not isinstance(value, _NUMBERS):
                raise SubjectError(f"{name} must hold numbers, got {value!r}", position)
    kind = col.values.dtype.kind
    if kind in "mM":
        raise SubjectError(f"{name} must hold numbers, got dtype {col.values.dtype}; "
                           f"give durations as numbers (days, say)")
    return _arrays.numbers(col.values, name)


def weights(col, name="weights"):
    """The records' frequency weights as float64 numbers; which numbers are weights (whole,
    >= 0, finite) is the core's rule (tavisk_samples_from_records)."""
    if col.categories is not None:
        raise SubjectError(f"{name} must hold numbers, not categories")
    values = col.values
    if values.dtype.kind not in "iuf":
        _not_numbers(values, f"{name} must hold numbers (the subjects each record stands for)")
    with np.errstate(all="ignore"):
        return values.astype(np.float64)


def _not_numbers(values, requirement):
    """Raises the SubjectError of values that are not all numbers, naming the first one that
    is not (a bool is not a number here) and its position."""
    position = 0
    if values.dtype == object:
        position = next((i for i, v in enumerate(values.tolist())
                         if isinstance(v, bool) or not isinstance(v, _NUMBERS)), 0)
    shown = repr(_plain(values[position])) if len(values) else f"dtype {values.dtype}"
    raise SubjectError(f"{requirement}, got {shown}", position if len(values) else None)


def statuses(col, name="event"):
    """(the status as float64, its coding for the core): booleans (STATUS_LOGICAL), or
    numbers coded 0/1 or 1/2 (STATUS_NUMBERS), which the core checks."""
    from ._analysis import STATUS_LOGICAL, STATUS_NUMBERS

    values = col.values
    if col.categories is not None:
        raise SubjectError(f"{name} must hold 0/1, 1/2 or booleans, not categories")
    kind = values.dtype.kind
    if kind == "b":
        return values.astype(np.float64), STATUS_LOGICAL
    if kind not in "iuf":
        _not_numbers(values, f"{name} must hold 0/1, 1/2 (1 = censored, 2 = event) or booleans")
    with np.errstate(all="ignore"):
        return values.astype(np.float64), STATUS_NUMBERS


def label_codes(col, name="group", reference=None):
    """(codes, labels): each record's label as an index into labels, the labels in Python's
    order: a Categorical's categories, or the distinct values sorted (numbers numerically,
    False before True, strings by code point).  Which two labels are the samples, and the
    checks of them, are the core's (tavisk_samples_from_labels).  Labels that Python cannot
    sort are taken in the order they first appear when reference names sample 1."""
    if col.categories is not None:
        return np.asarray(col.values, dtype=np.int32), [_plain(c) for c in col.categories]
    if col.factorised is not None:
        codes, texts = col.factorised
        # The few distinct texts sorted, not the records: np.unique's order, by code point.
        order = sorted(range(len(texts)), key=texts.__getitem__)
        labels = [_plain(texts[k]) for k in order]
        if order == list(range(len(texts))):
            return codes.astype(np.int32), labels
        rank = np.empty(len(texts), dtype=np.int32)
        rank[order] = np.arange(len(texts), dtype=np.int32)
        return np.take(rank, codes), labels
    values = col.values
    try:
        labels, codes = np.unique(values, return_inverse=True)
        labels = list(labels)
    except TypeError as error:
        if reference is None:
            raise SubjectError(f"{name} labels cannot be sorted: {error}; make {name} a "
                               f"pandas Categorical or pass reference=") from None
        seen = {}
        codes = np.fromiter((seen.setdefault(v, len(seen)) for v in values.tolist()),
                            dtype=np.int32, count=len(values))
        labels = list(seen)
    labels = [_plain(label) for label in labels]
    # A column of whole numbers that pandas holds as floats (as it holds integers with a
    # missing value) keeps its labels whole: "trt = 1", as R and a CSV show them.
    if np.asarray(values).dtype.kind == "f" and all(
            math.isfinite(v) and v == int(v) and abs(v) < 2 ** 53 for v in labels):
        labels = [int(v) for v in labels]
    return np.asarray(codes, dtype=np.int32).ravel(), labels


def _plain(label):
    """A numpy scalar label as the Python value it holds.

    Dates and durations stay numpy's: .item() of one in nanoseconds is a bare
    integer, which would neither compare with the column nor read as a date.
    """
    if isinstance(label, (np.datetime64, np.timedelta64)):
        return label
    return label.item() if isinstance(label, np.generic) else label


# ---------------------------------------------------------------- tables_from_subjects

class SubjectTables(tuple):
    """(tab1, tab2, grid), with the group labels of the two samples.

    Unpacks as three arrays: tab1, tab2, grid = tables_from_subjects(...).
    labels is the pair (label of sample 1, label of sample 2).
    grid_sample is the sample (1 or 2) of each grid row.
    """

    def __new__(cls, tab1, tab2, grid, labels):
        self = super().__new__(cls, (tab1, tab2, grid))
        self.labels = labels
        return self

    tab1 = property(lambda self: self[0])
    tab2 = property(lambda self: self[1])
    grid = property(lambda self: self[2])

    @property
    def grid_sample(self):
        return np.where(self.grid[:, 1] == 0, 1, 2)


def tables_from_subjects(time, event, group, reference=None):
    """Builds tab1, tab2 and grid from one record per subject.

    time   time of each subject, >= 0 (+inf is allowed)
    event  0/1 (1 = event), 1/2 (1 = censored, 2 = event) or booleans
    group  label of each subject's sample: exactly two distinct labels;
           sample 1 is the first category of a pandas Categorical, else
           the first in sorted order (see the rules at the top of this
           module); reference= names sample 1 instead

    tab1, tab2: one row per subject of that sample, sorted by time; column
    1 the time, column 2 the number still at risk at that time, that is
    the number of subjects of that sample whose time is >= that time.

    grid: one row per event, sorted by time; at equal times the events of
    sample 1 come before those of sample 2.  Column 1 the time, column 2
    the share of sample 2: 0 for an event in sample 1, 1 for sample 2.

    Returns a SubjectTables, which unpacks as (tab1, tab2, grid) and has the
    attribute labels = (label of sample 1, label of sample 2).  Raises
    ValueError (a SubjectError), naming the argument and the position, for
    arrays of different lengths, missing values, a number of distinct
    groups other than two, negative times and events of another coding.
    fit() builds the same tables and also drops missing values on request.
    """
    names = ("time", "event", "group")
    columns = [column(value, name) for value, name in zip((time, event, group), names)]
    check_lengths(columns, names)
    for col, name in zip(columns, names):
        if col.missing is not None:
            missing = np.flatnonzero(col.missing)
            raise SubjectError(f"{name} has {len(missing)} missing value"
                               f"{'s' if len(missing) > 1 else ''}", int(missing[0]))
    from ._analysis import CoreError, Samples

    time_values = times(columns[0])
    status, coding = statuses(columns[1])
    codes, labels = label_codes(columns[2], reference=reference)
    try:
        samples, chosen = Samples.from_labels(time_values, status, codes, labels, coding,
                                              reference=reference)
    except CoreError as error:
        raise SubjectError(str(error), error.record) from None
    tab1, tab2, grid = samples.tables()
    return SubjectTables(tab1, tab2, grid, (labels[chosen[0]], labels[chosen[1]]))
