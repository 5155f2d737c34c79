# SPDX-License-Identifier: MIT
"""The wrappers of samplemean_, samplevar_ and stepout_."""

import numpy as np
import pytest

import tavisk
from support import assert_same_bits

NAN = float("nan")
TAB = [[1, 10], [2, 20], [np.nan, 30], [4, 40]]

CASES = [
    # (routine, arguments, expected result)
    (tavisk.samplemean, ([1.0, 2.0, 4.0],), 7.0 / 3.0),
    (tavisk.samplemean, ([-0.0],), 0.0),  # the running sum starts at +0
    (tavisk.samplemean, (np.empty(0),), NAN),
    (tavisk.samplevar, ([1, 2, 4],), 3 * ((1 + 4 + 16) / 3 - (7 / 3) * (7 / 3)) / 2.0),
    # The one-pass form leaves a small negative variance for equal values.
    (tavisk.samplevar, ([0.1, 0.1, 0.1],),
     3 * ((0.1 * 0.1 + 0.1 * 0.1 + 0.1 * 0.1) / 3 - ((0.1 + 0.1 + 0.1) / 3) * ((0.1 + 0.1 + 0.1) / 3)) / 2.0),
    (tavisk.samplevar, ([5.0],), NAN),
    (tavisk.stepout, (TAB, 1.5), 20.0),
    (tavisk.stepout, (TAB, 2), 20.0),
    (tavisk.stepout, (TAB, 3), 40.0),  # the NaN time never qualifies
    (tavisk.stepout, (TAB, 5), 0.0),
    (tavisk.stepout, (TAB, NAN), 0.0),
    (tavisk.stepout, (np.empty((0, 2)), 1), 0.0),
]


@pytest.mark.parametrize("routine, arguments, expected", CASES)
def test_small_routines(routine, arguments, expected):
    assert_same_bits([routine(*arguments)], [expected], routine.__name__)


@pytest.mark.parametrize("call, message", [
    (lambda: tavisk.samplemean([[1.0]]), r"x must be one-dimensional"),
    (lambda: tavisk.samplevar([True, False]), r"x must hold numbers, not booleans"),
    (lambda: tavisk.stepout([1, 2], 1.0), r"tab must have shape \(n, 2\)"),
    (lambda: tavisk.stepout(TAB, "1"), r"t must be a real number"),
])
def test_small_routines_refuse_misuse(call, message):
    with pytest.raises(ValueError, match=message):
        call()
