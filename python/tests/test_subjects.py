# SPDX-License-Identifier: MIT
"""tables_from_subjects() on hand-checked data, and what it refuses."""

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import assert_same_bits

# Nine subjects, with ties within each sample and across the two.
#            index: 0    1    2    3    4    5    6    7    8
TIME = np.array([3.0, 1.0, 3.0, 2.0, 3.0, 1.0, 5.0, 2.0, 2.0])
EVENT = np.array([1, 1, 0, 1, 1, 0, 1, 1, 0])
GROUP = np.array(["b", "a", "a", "b", "a", "b", "a", "a", "b"])

# Sample "a" (sample 1): subjects 1, 2, 4, 6, 7 with times 1, 3, 3, 5, 2.
# Sorted: 1, 2, 3, 3, 5; at risk: all 5 at time 1, 4 at time 2, the two
# tied rows at time 3 both count 3, 1 at time 5.
EXPECTED_TAB1 = [[1, 5], [2, 4], [3, 3], [3, 3], [5, 1]]
# Sample "b" (sample 2): subjects 0, 3, 5, 8 with times 3, 2, 1, 2.
EXPECTED_TAB2 = [[1, 4], [2, 3], [2, 3], [3, 1]]
# Events: subjects 0 (3, b), 1 (1, a), 3 (2, b), 4 (3, a), 6 (5, a), 7 (2, a).
# At times 2 and 3 the event of sample 1 comes first.
EXPECTED_GRID = [[1, 0], [2, 0], [2, 1], [3, 0], [3, 1], [5, 0]]


def test_hand_checked_tables():
    tables = tavisk.tables_from_subjects(TIME, EVENT, GROUP)
    tab1, tab2, grid = tables
    assert_same_bits(tab1, EXPECTED_TAB1, "tab1")
    assert_same_bits(tab2, EXPECTED_TAB2, "tab2")
    assert_same_bits(grid, EXPECTED_GRID, "grid")
    assert tab1.shape == (5, 2) and tab2.shape == (4, 2) and grid.shape == (6, 2)
    assert tables.labels == ("a", "b")
    assert tables.grid_sample.tolist() == [1, 1, 2, 1, 2, 1]


def test_labels_sort_and_swap_the_samples():
    # Swapping the labels swaps the two samples and the shares of the grid.
    tab1, tab2, grid = tavisk.tables_from_subjects(TIME, EVENT, np.where(GROUP == "a", 9, 4))
    assert_same_bits(tab1, EXPECTED_TAB2, "tab1")
    assert_same_bits(tab2, EXPECTED_TAB1, "tab2")
    assert_same_bits(grid, [[1, 1], [2, 0], [2, 1], [3, 0], [3, 1], [5, 1]], "grid")
    assert tavisk.tables_from_subjects(TIME, EVENT, np.where(GROUP == "a", 9, 4)).labels == (4, 9)


def test_input_order_does_not_change_the_tables():
    order = np.array([8, 6, 4, 2, 0, 1, 3, 5, 7])
    tables = tavisk.tables_from_subjects(TIME[order].tolist(), EVENT[order].astype(bool),
                                         GROUP[order].tolist())
    for got, expected, name in zip(tables, (EXPECTED_TAB1, EXPECTED_TAB2, EXPECTED_GRID),
                                   ("tab1", "tab2", "grid")):
        assert_same_bits(got, expected, name)


def test_the_built_in_example_has_the_published_counts():
    tables = tavisk.tables_from_subjects(*tavisk.leukaemia_subjects())
    assert tables.labels == ("6-MP", "placebo")
    assert len(tables.tab1) == len(tables.tab2) == 21
    assert (tables.grid_sample == 1).sum() == 9 and (tables.grid_sample == 2).sum() == 21
    # 6-MP: three relapses and one censored at week 6, so 21 at risk there.
    assert_same_bits(tables.tab1[:4], [[6, 21]] * 4, "tab1")
    assert_same_bits(tables.tab1[-1], [35, 1], "tab1 last row")


WITH_0_1_2 = np.where(np.arange(9) == 2, 2, EVENT)  # 1, 1, 2, 1, 1, 0, 1, 1, 0

REFUSED = [
    ({"event": EVENT[:-1]}, r"event has 8 values but time has 9"),
    ({"group": GROUP[:-2]}, r"group has 7 values but time has 9"),
    ({"group": np.where(GROUP == "a", "a", "c")[:3].tolist() + ["b"] * 6},
     r"group must have exactly two distinct labels, got 3: 'a', 'b', 'c'"),
    ({"group": ["a"] * 9}, r"group must have exactly two distinct labels, got 1: 'a'"),
    ({"time": [], "event": [], "group": []},
     r"group must have exactly two distinct labels, got 0$"),
    ({"time": np.where(TIME == 5, np.nan, TIME)}, r"^time has 1 missing value \(position 6\)$"),
    ({"time": np.where(TIME == 5, -1.0, TIME)}, r"time must be >= 0, got -1 \(position 6\)"),
    ({"time": TIME > 1}, r"time must hold numbers, not booleans"),
    ({"time": TIME.reshape(3, 3)}, r"time must be one-dimensional"),
    ({"event": np.where(EVENT == 0, 3, EVENT)},
     r"read as 0/1 \(1 = event\), it holds 3 \(position 2\)"),
    ({"event": WITH_0_1_2},
     r"read as 1/2 \(1 = censored, 2 = event\), as its largest value is 2, it holds 0 "
     r"\(position 5\)"),
    ({"event": np.where(EVENT == 0, 0.5, EVENT)}, r"it holds 0.5 \(position 2\)"),
    ({"event": np.where(EVENT == 0, np.nan, EVENT)},
     r"^event has 3 missing values \(position 2\)$"),
    ({"event": EVENT.astype(str)},
     r"event must hold 0/1, 1/2 .* or booleans, got '1' \(position 0\)"),
    ({"group": np.where(GROUP == "a", 1.0, np.nan)},
     r"^group has 4 missing values \(position 0\)$"),
    ({"group": [None if g == "a" else g for g in GROUP]},
     r"^group has 5 missing values \(position 1\)$"),
    ({"group": [1, "a"] * 4 + ["a"]}, r"group labels cannot be sorted"),
    ({"group": [1, "1"] * 4 + [1]}, r"group labels cannot be sorted"),
]


@pytest.mark.parametrize("change, message", REFUSED, ids=[m[:40] for _, m in REFUSED])
def test_bad_subjects_are_refused_naming_the_argument(change, message):
    arguments = dict({"time": TIME, "event": EVENT, "group": GROUP}, **change)
    with pytest.raises(ValueError, match=message):
        tavisk.tables_from_subjects(**arguments)


def test_times_and_events_of_other_number_types():
    tables = tavisk.tables_from_subjects(TIME.astype(np.int32), EVENT.astype(float), GROUP)
    assert_same_bits(tables.tab1, EXPECTED_TAB1, "tab1")
    assert_same_bits(tables.grid, EXPECTED_GRID, "grid")


def test_status_coded_1_2_and_booleans_read_as_0_1():
    reference = tavisk.tables_from_subjects(TIME, EVENT, GROUP)
    for event in (EVENT + 1, EVENT.astype(bool), EVENT.astype(float), (EVENT + 1).tolist()):
        tables = tavisk.tables_from_subjects(TIME, event, GROUP)
        for got, expected, name in zip(tables, reference, ("tab1", "tab2", "grid")):
            assert_same_bits(got, expected, name)


GROUP_ORDER = [
    # (group labels, reference, expected (sample 1, sample 2))
    (["b", "a"], None, ("a", "b")),
    (["9", "10"], None, ("10", "9")),  # text, by code point
    (["a", "B"], None, ("B", "a")),  # upper case first, as in R's C locale
    (["é", "z"], None, ("z", "é")),
    ([9, 10], None, (9, 10)),  # numbers, numerically
    ([2.5, -1], None, (-1.0, 2.5)),
    ([True, False], None, (False, True)),
    (pd.Categorical(["a", "z"], categories=["z", "a"]), None, ("z", "a")),  # level order
    (pd.Categorical(["a", "z"], categories=["x", "z", "a"]), None, ("z", "a")),  # unused dropped
    (pd.Series(["b", "a"], dtype="category"), None, ("a", "b")),
    (["b", "a"], "b", ("b", "a")),
    ([9, 10], 10, (10, 9)),
    ([9, 10], "10", (10, 9)),  # as the command line gives it
]


@pytest.mark.parametrize("labels, reference, expected", GROUP_ORDER,
                         ids=[repr(case[2]) + (f" ref {case[1]}" if case[1] is not None else "")
                              for case in GROUP_ORDER])
def test_group_order_follows_R(labels, reference, expected):
    # Two subjects per label, the first label's subjects listed first.
    values = labels if not hasattr(labels, "categories") else labels
    first, second = list(values)[0], list(values)[1]
    group = [first, second, first, second]
    if isinstance(labels, pd.Categorical):
        group = pd.Categorical(group, categories=labels.categories)
    elif isinstance(labels, pd.Series):
        group = pd.Series(group, dtype=labels.dtype)
    tables = tavisk.tables_from_subjects([1.0, 2, 3, 4], [1, 1, 0, 1], group, reference=reference)
    assert tables.labels == expected
    assert all(type(got) is type(want) for got, want in zip(tables.labels, expected))
    in_sample1 = [g == expected[0] for g in group]
    assert_same_bits(tables.tab1[:, 0], [t for t, one in zip([1.0, 2, 3, 4], in_sample1) if one],
                     "tab1 times")


def test_a_reference_orders_labels_that_do_not_sort():
    tables = tavisk.tables_from_subjects([1.0, 2, 3, 4], [1, 1, 0, 1], [1, "a", 1, "a"],
                                         reference="a")
    assert tables.labels == ("a", 1)


def test_a_reference_that_is_no_group_is_refused():
    with pytest.raises(ValueError,
                       match=r"reference must name one of the two groups, 'a' or 'b'; it is "
                             r"'c'"):
        tavisk.tables_from_subjects(TIME, EVENT, GROUP, reference="c")


TEXT_LABELS = [
    # (group column, dropna): text labels that pandas factorises, each beside the sort of
    # every record (np.unique) that gives the order they must keep
    (["b", "a", "b", "a"], False),
    (["9", "10", "10", "9"], False),  # code point, not numeric
    (["a", "B", "a", "B"], False),  # upper case first
    (["\U0001f600", "é", "é", "\U0001f600"], False),  # beyond the first plane too
    ([np.str_("y"), "x", "y", np.str_("x")], False),
    (pd.Series(["b", None, "a", np.nan, "b", "a"], dtype=object), True),  # None and NaN
    (pd.Series(["b", "a", pd.NA, "a"], dtype="string"), True),
]


@pytest.mark.parametrize("group, dropna", TEXT_LABELS, ids=range(len(TEXT_LABELS)))
def test_text_labels_factorised_keep_the_order_of_sorting_every_record(group, dropna):
    n = len(group)
    time = np.arange(1.0, n + 1)
    event = np.ones(n)
    fit = tavisk.fit(time=time, event=event, group=group, pmix=0.5, nmix=10, dropna=dropna)
    column = tavisk._subjects.column(group, "group")
    assert column.factorised is not None
    kept = ~column.missing if column.missing is not None else np.ones(n, bool)
    present = np.asarray(group, dtype=object)[kept]
    # The reference: every record's label sorted, as before the factorisation.
    labels, codes = np.unique(present, return_inverse=True)
    assert fit.labels == (labels[0], labels[1])
    assert all(type(label) is str for label in fit.labels)
    assert fit.dropped == n - kept.sum()
    in_sample1 = codes == 0
    assert list(fit.table["n.event1"]) == [int(x) for x in in_sample1[event[kept] > 0]]


def test_labels_with_missing_values_of_other_kinds_are_read_as_before():
    # Integers with a missing value are numbers (their labels floats); text mixed with
    # numbers is not factorised, and still needs a reference.
    fit = tavisk.fit(time=[1.0, 2, 3, 4, 5], event=[1, 1, 1, 1, 1],
                     group=pd.Series([2, 1, None, 1, 2], dtype="Int64"), pmix=0.5, nmix=10,
                     dropna=True)
    assert fit.labels == (1.0, 2.0) and fit.dropped == 1
    mixed = pd.Series(["a", 1, "a", 1], dtype=object)
    assert tavisk._subjects.column(mixed, "group").factorised is None
    with pytest.raises(ValueError, match="cannot be sorted"):
        tavisk.fit(time=[1.0, 2, 3, 4], event=[1, 1, 1, 1], group=mixed, pmix=0.5, nmix=10)
    assert tavisk.fit(time=[1.0, 2, 3, 4], event=[1, 1, 1, 1], group=mixed, pmix=0.5, nmix=10,
                      reference="a").labels == ("a", 1)
