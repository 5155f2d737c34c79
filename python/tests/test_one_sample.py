# SPDX-License-Identifier: MIT
"""With pmix = 0 the estimate is sample 1's own Nelson-Aalen curve."""

import math

import numpy as np
import pytest

import tavisk
from support import Z

RELATIVE = 1e-12


def nelson_aalen(times, events, at):
    """H(at) = sum of d/Y over the event times <= at, and its variance, sum d/Y**2."""
    hazard = variance = 0.0
    for t in sorted(set(times[events == 1])):
        if t > at:
            break
        d = np.sum((times == t) & (events == 1))
        y = np.sum(times >= t)
        hazard += d / y
        variance += d / y**2
    return hazard, variance


def test_pmix_zero_is_the_one_sample_curve_of_sample_one():
    time, event, group = tavisk.leukaemia_subjects()
    tables = tavisk.tables_from_subjects(time, event, group)
    result = tavisk.estimate(tables.tab1, tables.tab2, 0.0, 42, tables.grid)
    in_sample1 = group == tables.labels[0]

    # Tied events are added one grid row at a time, so compare the curve
    # where a time is complete: at the last grid row of each time.
    last_rows = [k for k in range(len(result)) if k + 1 == len(result)
                 or result.time[k + 1] != result.time[k]]
    assert len(last_rows) == 17
    for k in last_rows:
        hazard, variance = nelson_aalen(time[in_sample1], event[in_sample1], result.time[k])
        se_hazard = math.sqrt(variance)
        expected = {"surv": math.exp(-hazard), "sesurv": se_hazard * math.exp(-hazard),
                    "lower": math.exp(-hazard - Z * se_hazard),
                    "upper": math.exp(-hazard + Z * se_hazard)}
        for key, value in expected.items():
            assert getattr(result, key)[k] == pytest.approx(value, rel=RELATIVE, abs=0), \
                f"{key} at time {result.time[k]}"
    # By the last grid time (week 23) all nine relapses of 6-MP have happened.
    assert result.surv[-1] < 0.6
