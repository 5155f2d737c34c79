"""Building the library's tables from one record per subject."""

import numpy as np

from . import _arrays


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


def tables_from_subjects(time, event, group):
    """Builds tab1, tab2 and grid from one record per subject.

    time   time of each subject, >= 0 and not NaN (+inf is allowed)
    event  1 if the subject's event was observed, 0 if censored (integers,
           floats equal to 0 or 1, or booleans)
    group  label of each subject's sample: exactly two distinct labels;
           the first in sorted order is sample 1, the other sample 2

    tab1, tab2: one row per subject of that sample, sorted by time (stable);
    column 1 the time, column 2 the number still at risk at that time, that
    is the number of subjects of that sample whose time is >= that time.
    Tied times therefore all get the count of their first row.

    grid: one row per event (event = 1), sorted by time; at equal times the
    events of sample 1 come before those of sample 2, and within one sample
    they keep their input order.  Column 1 the time, column 2 the share of
    sample 2: 0 for an event in sample 1, 1 for one in sample 2.

    Returns a SubjectTables, which unpacks as (tab1, tab2, grid) and has the
    attribute labels = (label of sample 1, label of sample 2).  Raises
    ValueError, naming the argument, for arrays of different lengths, a
    number of distinct groups other than two, NaN or negative times, and
    events other than 0 and 1.
    """
    times = _arrays.numbers(time, "time")
    events = _events(event, len(times))
    groups = _groups(group, len(times))
    _check_times(times)

    labels = _two_labels(groups)
    in_sample2 = groups == labels[1]
    tab1 = _at_risk_table(times[~in_sample2])
    tab2 = _at_risk_table(times[in_sample2])
    grid = _event_grid(times, events, in_sample2)
    return SubjectTables(tab1, tab2, grid, labels)


def _events(event, n):
    array = np.asarray(event)
    if array.ndim != 1:
        raise ValueError(f"event must be one-dimensional, got shape {array.shape}")
    if len(array) != n:
        raise ValueError(f"event has {len(array)} values but time has {n}")
    if array.dtype.kind == "b":
        return array
    if array.dtype.kind not in "iuf":
        raise ValueError(f"event must hold 0 or 1, got dtype {array.dtype}")
    bad = np.flatnonzero((array != 0) & (array != 1))
    if bad.size:
        raise ValueError(f"event must be 0 or 1, got {array[bad[0]]!r} at position {bad[0]}")
    return array == 1


def _groups(group, n):
    # A list is kept as Python objects: numpy would turn [1, "1"] into two
    # equal strings, merging two groups.  Labels of kinds that do not sort
    # together are refused when the labels are sorted.
    array = group if isinstance(group, np.ndarray) else np.array(group, dtype=object)
    if array.ndim != 1:
        raise ValueError(f"group must be one-dimensional, got shape {array.shape}")
    if len(array) != n:
        raise ValueError(f"group has {len(array)} values but time has {n}")
    if array.dtype.kind in "fc" and np.isnan(array).any():
        raise ValueError("group must not hold NaN labels")
    return array


def _check_times(times):
    bad = np.flatnonzero(np.isnan(times))
    if bad.size:
        raise ValueError(f"time must not be NaN, got NaN at position {bad[0]}")
    bad = np.flatnonzero(times < 0)
    if bad.size:
        raise ValueError(f"time must be >= 0, got {times[bad[0]]!r} at position {bad[0]}")


def _two_labels(groups):
    try:
        labels = np.unique(groups)
    except TypeError as error:
        raise ValueError(f"group labels cannot be sorted: {error}") from None
    if len(labels) != 2:
        shown = ", ".join(repr(label) for label in labels[:5].tolist())
        raise ValueError(f"group must have exactly two distinct labels, got {len(labels)}"
                         + (f": {shown}" if shown else ""))
    return _plain(labels[0]), _plain(labels[1])


def _plain(label):
    """A numpy scalar label as the Python value it holds."""
    return label.item() if isinstance(label, np.generic) else label


def _at_risk_table(times):
    order = np.argsort(times, kind="stable")
    sorted_times = times[order]
    # The first row of each run of tied times; every row from there on is
    # still at risk.
    first_of_tie = np.searchsorted(sorted_times, sorted_times, side="left")
    at_risk = len(sorted_times) - first_of_tie
    return np.column_stack([sorted_times, at_risk.astype(np.float64)])


def _event_grid(times, events, in_sample2):
    rows = np.flatnonzero(events)
    # By time; at equal times sample 1 first; each sample keeps its input
    # order (lexsort is stable, and its last key is the primary one).
    ordered = rows[np.lexsort((in_sample2[rows], times[rows]))]
    return np.column_stack([times[ordered], in_sample2[ordered].astype(np.float64)])
