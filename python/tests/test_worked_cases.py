# SPDX-License-Identifier: MIT
"""estimate() gives the library's bits on the shared worked cases."""

import numpy as np
import pytest

import tavisk
from support import assert_same_bits, load_worked_cases

CASES = load_worked_cases()
# estimate() passes each table with its own row count, so it can express a
# case only when the counts are not negative.
TABLE_CASES = [case for case in CASES if case.n1 >= 0 and case.n2 >= 0]


def test_every_case_is_complete():
    assert len(CASES) >= 20
    for case in CASES:
        assert len(case.grid) == 2 * case.ngrid, case
        assert len(case.cumhaz) == len(case.sehaz) == case.ngrid, case
        assert len(case.infl1) == max(case.n1, 0) and len(case.infl2) == max(case.n2, 0), case


def through_wrapper(case):
    result = tavisk.estimate(case.table(1), case.table(2), case.pmix, case.nmix, case.grid_table())
    return {key: getattr(result, key)
            for key in ("infl1", "infl2", "surv", "sesurv", "upper", "lower")}


@pytest.mark.parametrize("case", TABLE_CASES, ids=repr)
def test_estimate_gives_the_worked_bits(case):
    got = through_wrapper(case)
    expected = dict(case.expected_results(), infl1=case.infl1, infl2=case.infl2)
    for key, values in expected.items():
        assert_same_bits(got[key], values, f"{case.name} {key}")


def test_estimate_reports_the_grid_it_was_given():
    case = TABLE_CASES[0]
    result = tavisk.estimate(case.table(1), case.table(2), case.pmix, case.nmix, case.grid_table())
    assert_same_bits(result.time, case.grid[:case.ngrid], "time")
    assert_same_bits(result.share, case.grid[case.ngrid:], "share")
    assert (result.pmix, result.nmix, len(result)) == (case.pmix, case.nmix, case.ngrid)
