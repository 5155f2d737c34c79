# SPDX-License-Identifier: MIT
"""A smoke run of examples/study.py: its tables' form and the invariants their numbers must
keep whatever the Monte Carlo noise, and the pieces of truth it is built on."""

import contextlib
import importlib
import io
import math
import re
import sys
from pathlib import Path

import numpy as np
import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "study.py"
# The columns that name a cell; every other column is a measured rate or mean.
KEYS = {"n", "pmix", "censoring", "times", "method", "scenario", "percentile", "pmix estimate",
        "se from", "t", "true difference", "design", "band", "n1/n2", "nmix", "pmix term",
        "standard error", "records", "truth"}
# Columns computed from the model itself, with no Monte Carlo error (Table 9's large-sample
# limit): signed numbers.
EXACT = {"hazard off (se)", "curves off (se)", "grouped off (se)"}
# A rate or a mean with its Monte Carlo error, or "-" where the cell has no data.
WITH_ERROR = re.compile(r"^(?:[+-]?\d+\.\d+ \(\d+\.\d+\)|-)$")


@pytest.fixture(scope="module")
def study():
    # Imported by its name from examples/, so that the pool's workers find its functions.
    sys.path.insert(0, str(SCRIPT.parent))
    try:
        yield importlib.import_module("study")
    finally:
        sys.path.remove(str(SCRIPT.parent))
        sys.modules.pop("study", None)


def run(study, *arguments):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        assert study.main(list(arguments)) == 0
    return out.getvalue()


def tables(text):
    """{table number: [(header, rows)]}, each row a list of cells."""
    found, number = {}, None
    lines = text.splitlines()
    for i, line in enumerate(lines):
        heading = re.match(r"## Table (\d+):", line)
        if heading:
            number = int(heading.group(1))
            found[number] = []
        elif line.startswith("|") and i + 1 < len(lines) and lines[i + 1].startswith("|---"):
            header = [cell.strip() for cell in line.strip("|").split("|")]
            rows = []
            for row in lines[i + 2:]:
                if not row.startswith("|"):
                    break
                rows.append([cell.strip() for cell in row.strip("|").split("|")])
            found[number].append((header, rows))
    return found


def value(cell):
    return math.nan if cell == "-" else float(cell.split(" ")[0])


@pytest.fixture(scope="module")
def quick(study):
    return run(study, "--quick", "--workers", "1", "--replicates", "4", "--seed", "7")


def test_every_table_is_printed_with_every_rate_and_mean_carrying_its_error(quick):
    found = tables(quick)
    assert sorted(found) == list(range(1, 17))
    for number, blocks in found.items():
        assert blocks, f"table {number} has no Markdown table"
        for header, rows in blocks:
            assert rows
            for row in rows:
                assert len(row) == len(header), (number, row)
                for name, cell in zip(header, row):
                    if name in KEYS:
                        continue
                    if name in EXACT:
                        assert re.match(r"^[+-]\d+\.\d$", cell), (number, name, cell)
                        continue
                    assert WITH_ERROR.match(cell), (number, name, cell)
                    if "bias" not in name and "SE/SD" not in name and cell != "-":
                        assert 0 <= value(cell) <= 100, (number, name, cell)
            assert set(header) - KEYS, (number, header)


def test_pmix_warning_fires_exactly_where_pmix_is_estimated_as_0(quick):
    header, rows = tables(quick)[2][1]
    column = {name: i for i, name in enumerate(header)}
    by_cell = {}
    for row in rows:
        by_cell.setdefault((row[column["n"]], row[column["method"]]), {})[
            row[column["pmix estimate"]]] = row
    assert by_cell
    for split in by_cell.values():
        assert sorted(split) == ["0", "> 0", "all"]
        warned = {name: split[name][column["PmixWarning %"]] for name in split}
        # seed 7 gives both kinds of estimate in each cell
        assert warned["0"] == "100.0 (0.0)" and warned["> 0"] == "0.0 (0.0)"
        # over all data sets, the warnings are as many as the estimates of 0
        assert value(warned["all"]) == value(split["0"][column["share %"]])


def test_the_output_depends_on_the_seed_alone_not_on_the_workers(study):
    def numbers(text):
        return [line for line in text.splitlines() if line.startswith("|")]

    arguments = ("--quick", "--replicates", "3", "--only", "size", "--only", "7")
    serial = numbers(run(study, *arguments, "--workers", "1", "--seed", "3"))
    pooled = numbers(run(study, *arguments, "--workers", "2", "--seed", "3"))
    other = numbers(run(study, *arguments, "--workers", "1", "--seed", "4"))
    assert serial == pooled
    assert serial != other


def test_the_truth_the_tables_compare_with(study):
    for pmix in (0.1, 0.5, 0.9):
        times = study.quartile_times(pmix)
        assert np.all(np.diff(times) > 0)
        assert np.allclose(study.mixture(times, pmix), [0.75, 0.5, 0.25], atol=1e-12)
    # A time rounded to the nearest 0.25 exceeds 0.6 when the time is at least 0.625.
    assert study.target([0.6], 0.5, 0.25)[0] == study.mixture(0.625, 0.5)
    assert study.target([0.5], 0.5, 0.25)[0] == study.mixture(0.625, 0.5)
    # pmix = 1: sample 2's Exp(0.4), whose restricted mean is (1 - exp(-0.4 tau))/0.4.
    assert study.restricted_mean(2.0, 1.0) == pytest.approx((1 - math.exp(-0.8)) / 0.4,
                                                            rel=1e-12)


def test_the_early_loss_rate_leaves_the_log_rank_test_of_censoring_no_drift(study):
    # One large data set: at the tuned rate the test sees nothing; 0.05 off it sees it.
    rate = study.early_loss_rate()
    p_values = []
    for shift in (0.0, 0.05):
        rng = np.random.default_rng(11)
        data = study.data_set(rng, 200000, (("early", 0.3, 0.3), ("exp", rate + shift)),
                              cut=(3.0, 3.0))
        p_values.append(study.logrank_censoring(*data))
    assert p_values[0] > 0.01 and p_values[1] < 1e-6, p_values


def test_the_log_rank_test_of_censoring_is_survdiffs(study):
    # survdiff(Surv(t, 1 - s) ~ g) in R 4.2 with survival 3.4; the second has ties
    # of events with censorings, which survdiff keeps at risk.
    t = np.array([1, 3, 2, 4], dtype=float)
    assert study.logrank_censoring(t, np.array([0, 1, 0, 0]), np.array([1, 1, 2, 2])) == \
        pytest.approx(math.erfc(math.sqrt(1 / 34)), rel=1e-14)
    t = np.array([1, 1, 1, 2, 2, 3, 3, 3, 4, 5, 1, 1, 2, 2, 2, 3, 4, 4, 5, 5], dtype=float)
    s = np.array([0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0])
    assert study.logrank_censoring(t, s, np.repeat([1, 2], 10)) == \
        pytest.approx(0.85678050279295248, rel=1e-13)


def test_the_numpy_estimate_is_the_librarys(study):
    # The candidate designs build on hazard_terms and hazard_variance: they must be the
    # library's estimate and variance, with ties and with pmix estimated.
    rng = np.random.default_rng(3)
    for grid, nmix in ((0.0, math.inf), (0.25, 30)):
        time, event, group = study.data_set(rng, 60, (("exp", 0.5), ("exp", 0.3)), grid=grid)
        fit = study.quiet_fit(time, event, group, pmix=0.3, nmix=nmix, rows="event")
        terms = study.hazard_terms(time, event, group, 0.3)
        kept = len(fit.table)
        assert np.array_equal(terms["H"][:kept], np.asarray(fit.table["cumhaz"]))
        assert np.allclose(np.sqrt(study.hazard_variance(terms, nmix)[:kept]),
                           fit.table["std.cumhaz"], rtol=1e-12, atol=1e-15)


def test_the_life_table_without_censoring_is_the_kaplan_meier_mixture(study):
    rng = np.random.default_rng(5)
    time, event, group = study.data_set(rng, 80, grid=0.25)
    fit = study.quiet_fit(time, event, group, pmix=0.4, nmix=math.inf, method="curves")
    times = np.asarray(fit.table["time"])
    surv, std_err, _, _ = study.grouped_mixture(time, event, group, 0.4, math.inf, times)
    assert np.allclose(surv, fit.table["surv"], rtol=1e-13)
    assert np.allclose(std_err, fit.table["std.err"], rtol=1e-10)


def test_the_bands_philox_is_philox4x32_10(study):
    # Random123's known answers for Philox4x32-10.
    cases = (((0, 0, 0, 0), (0, 0), (0x6627E8D5, 0xE169C58D, 0xBC57AC4C, 0x9B00DBD8)),
             ((0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344), (0xA4093822, 0x299F31D0),
              (0xD16CFE09, 0x94FDCCEB, 0x5001E420, 0x24126EA1)))
    for counter, key, expected in cases:
        words = study.philox4x32_10([np.array([c], dtype=np.uint64) for c in counter], key)
        assert tuple(int(w[0]) for w in words) == expected


def test_the_delta_method_restricted_mean_is_the_packages_area(study):
    rng = np.random.default_rng(8)
    time, event, group = study.data_set(rng, 50, (("exp", 0.1), ("exp", 0.1)))
    fit = study.quiet_fit(time, event, group, pmix=0.5, nmix=math.inf)
    rmean, se = study.rmean_hazard_se(time, event, group, 0.5, math.inf, 2.0)
    assert rmean == pytest.approx(float(fit.rmst(2.0)["rmean"][0]), rel=1e-13)
    assert 0 < se < 0.2
