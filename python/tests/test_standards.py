# SPDX-License-Identifier: MIT
"""The ICSS weights and their helpers: the published sets, the same as R's copy, each summing
to one, and the mapping of a user's ages and groups onto them."""

import csv
import math
import re
from decimal import Decimal
from pathlib import Path

import pytest

import tavisk

R_COPY = Path(__file__).resolve().parents[2] / "r" / "tavisk" / "data" / "icss.csv"


def test_the_weights_are_the_published_sets_and_rs_copy():
    # Corazziari, Quinn and Capocaccia (2004), Table 2: the three standards.
    assert tavisk.ICSS == {1: (0.07, 0.12, 0.23, 0.29, 0.29),
                           2: (0.28, 0.17, 0.21, 0.20, 0.14),
                           3: (0.60, 0.10, 0.10, 0.10, 0.10)}
    lines = [line for line in R_COPY.read_text(encoding="utf-8").splitlines()
             if not line.startswith("#")]
    rows = list(csv.DictReader(lines, delimiter=";"))
    assert tuple(row["age"] for row in rows) == tavisk.ICSS_GROUPS
    for k in (1, 2, 3):
        text = [row[f"icss{k}"] for row in rows]
        assert tuple(float(x) for x in text) == tavisk.ICSS[k]
        # each set sums to one exactly in decimal, and within 1e-15 in doubles
        assert sum(Decimal(x) for x in text) == 1
        assert math.fsum(tavisk.ICSS[k]) == 1.0
        assert abs(sum(tavisk.icss_weights(k).values()) - 1) <= 1e-15


def test_a_users_wider_groups_take_the_sum_of_the_icss_groups_they_hold():
    weights = tavisk.icss_weights(1, {"15-44": "<55", "45-54": "<55", "55-64": "55-64",
                                      "65-74": "65+", "75+": "65+"})
    assert list(weights) == ["<55", "55-64", "65+"]
    assert weights == {"<55": 0.07 + 0.12, "55-64": 0.23, "65+": 0.29 + 0.29}
    assert list(tavisk.icss_weights(3)) == list(tavisk.ICSS_GROUPS)


@pytest.mark.parametrize("arguments, message", [
    ((4,), "standard must be 1, 2 or 3"),
    ((True,), "standard must be 1, 2 or 3"),
    ((1, {"15-44": "a", "45-54": "a", "55-64": "a", "65-74": "a"}),
     "maps no group of yours to the ICSS group '75+'"),
    ((1, {"15-44": "a", "45-54": "a", "55-64": "a", "65-74": "a", "75+": "b", "75-84": "b"}),
     "names '75-84', which is not an ICSS group"),
])
def test_a_bad_standard_or_mapping_is_one_line_naming_it(arguments, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        tavisk.icss_weights(*arguments)


def test_ages_fall_in_the_icss_groups_at_their_bounds():
    assert tavisk.icss_group([15, 44.99, 45, 54, 55, 64.5, 65, 74, 75, 102, None]) == [
        "15-44", "15-44", "45-54", "45-54", "55-64", "55-64", "65-74", "65-74", "75+", "75+",
        None]
    assert tavisk.icss_group(60) == "55-64"
    with pytest.raises(ValueError, match=r"age 14.5 at position 1 is under 15"):
        tavisk.icss_group([30, 14.5])
    with pytest.raises(TypeError, match="must hold numbers"):
        tavisk.icss_group(["old"])


def test_a_series_of_ages_gives_the_five_groups_in_age_order():
    pd = pytest.importorskip("pandas")
    ages = pd.Series([80.0, 20.0, float("nan")], index=[7, 8, 9], name="age")
    groups = tavisk.icss_group(ages)
    assert list(groups.cat.categories) == list(tavisk.ICSS_GROUPS)
    assert groups.cat.ordered and list(groups.index) == [7, 8, 9] and groups.name == "age"
    assert groups.tolist()[:2] == ["75+", "15-44"] and pd.isna(groups.iloc[2])
