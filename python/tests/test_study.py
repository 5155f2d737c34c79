# SPDX-License-Identifier: MIT
"""A smoke run of examples/study.py: its tables' form and the invariants their numbers must
keep whatever the Monte Carlo noise, and the pieces of truth it is built on."""

import contextlib
import importlib
import io
import math
import os
import re
import sys
from pathlib import Path

import numpy as np
import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "study.py"
# The columns that name a cell; every other column is a measured rate or mean.
KEYS = {"n", "pmix", "censoring", "times", "method", "scenario", "percentile", "pmix estimate",
        "se from", "t", "true difference", "design", "band", "n1/n2", "nmix", "pmix term",
        "standard error", "records", "truth", "weights", "latent", "K (weights)", "m"}
# Columns that describe a cell's data sets without a Monte Carlo error of their own (Table
# 18's median time at which m are at risk, and the truth there): plain decimals.
PLAIN = {"median t_m", "1 - S(t_m)"}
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
    assert sorted(found) == list(range(1, 19))
    for number, blocks in found.items():
        assert blocks, f"table {number} has no Markdown table"
        for header, rows in blocks:
            assert rows
            for row in rows:
                assert len(row) == len(header), (number, row)
                for name, cell in zip(header, row):
                    if name in KEYS:
                        continue
                    if name in PLAIN:
                        assert re.match(r"^(?:\d+\.\d{3}|-)$", cell), (number, name, cell)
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


# The study's pool forks workers from a process that already runs threads (the pool's
# own), and its workers then start the core's: ThreadSanitizer stops such a child, so
# this runs on the plain and the address-sanitized cores only.
@pytest.mark.skipif(os.environ.get("TAVISK_SANITIZED") == "thread",
                    reason="ThreadSanitizer stops a forked child that starts threads")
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


# ------------------------------------------- the prototype of K strata and delayed entry

SURVFIT = Path(__file__).resolve().parents[2] / "tests" / "survfit"


def read_csv(name):
    """A fixture of tests/survfit as {column: list}, numbers as floats where they parse."""
    import csv
    with open(SURVFIT / name, newline="", encoding="utf-8") as handle:
        rows = list(csv.DictReader(handle))
    out = {}
    for column in rows[0]:
        values = [row[column] for row in rows]
        try:
            out[column] = np.array([math.nan if v == "NA" else float(v) for v in values])
        except ValueError:
            out[column] = np.array(values)
    return out


def fixture_strata(case):
    """{group: (exit, event, entry or None)} of a case's records, in file order."""
    records = read_csv(f"records_{case}.csv")
    groups = list(dict.fromkeys(records["group"]))
    out = {}
    for g in groups:
        mine = records["group"] == g
        entry = records["entry"][mine] if "entry" in records else None
        out[g] = (records["exit"][mine], records["status"][mine] == 1, entry)
    return out


def close(found, expected, tol=1e-12):
    """Equal to tol (absolute, relative past 1), NaN where survfit has none; returns the count
    of values compared, so that a test can say it compared something."""
    found, expected = np.asarray(found, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    both = np.isfinite(found) & np.isfinite(expected)
    assert np.all(np.abs(found[both] - expected[both]) <= tol * np.maximum(1, np.abs(expected[both])))
    return int(both.sum())


@pytest.mark.parametrize("case, stratum", [("mgus2", "all"), ("mgus2", "F"), ("mgus2", "M"),
                                           ("hand", "a"), ("hand", "b")])
def test_the_prototype_is_survfits_curve_with_delayed_entry(study, case, stratum):
    # At K = 1, and for one stratum at weight 1 beside another at weight 0 (pmix 0 or 1), the
    # candidate design is survfit(Surv(entry, exit, status) ~ 1): curve, standard error and
    # the log, log-log and plain bands, on the rows where it is defined.
    curves = read_csv("curves.csv")
    rows = (curves["case"] == case) & (curves["stratum"] == stratum)
    times = curves["time"][rows]
    strata = fixture_strata(case)
    if stratum == "all":
        parts = [tuple(np.concatenate([strata[g][i] for g in strata]) for i in range(3))]
        weights = (1.0,)
    else:
        parts = list(strata.values())
        weights = tuple(1.0 if g == stratum else 0.0 for g in strata)
    surv, std_err, _, _, defined, _ = study.strata_curve(parts, weights, math.inf, times,
                                                         z=study.Z_95)
    assert np.array_equal(defined, curves["defined"][rows] == 1)
    keep = defined & (curves["surv"][rows] > 0)  # survfit's se is NaN where surv is 0
    assert keep.sum() >= 3
    assert close(surv[defined], curves["surv"][rows][defined]) == defined.sum()
    assert close(std_err[keep], curves["std.err"][rows][keep]) == keep.sum()
    for band, (lower, upper) in study.strata_bands(surv, std_err, study.Z_95).items():
        assert close(lower[keep], curves[f"{band}.lower"][rows][keep]) == keep.sum()
        assert close(upper[keep], curves[f"{band}.upper"][rows][keep]) == keep.sum()


def test_the_prototype_leaves_out_the_rows_past_a_gap_in_the_risk_set(study):
    # Stratum a of the hand case: nobody is at risk after 6 while subjects enter at 8 and 9.
    # survfit goes on across the gap (its rows at 10, 11, 12); the design stops at 6.
    strata = fixture_strata("hand")
    surv, _, _, _, defined, _ = study.strata_curve([strata["a"]], (1.0,), math.inf,
                                                   [5.0, 6.0, 6.5, 10.0])
    assert defined.tolist() == [True, True, False, False]
    assert surv[1] == pytest.approx((2 / 3) ** 3 / 2, rel=1e-15)
    assert np.isnan(surv[2:]).all()


def test_the_prototypes_restricted_mean_is_survfits(study):
    rmean = read_csv("rmean.csv")
    compared = 0
    for i in range(len(rmean["case"])):
        case, stratum, tau = rmean["case"][i], rmean["stratum"][i], rmean["tau"][i]
        if case == "colon":
            continue  # the standardised test below uses them
        strata = fixture_strata(case)
        if stratum == "all":
            parts, weights = [tuple(np.concatenate([strata[g][j] for g in strata])
                                    for j in range(3))], (1.0,)
        else:
            parts, weights = [strata[stratum]], (1.0,)
        area, se, _, _ = study.strata_rmean(parts, weights, math.inf, tau, z=study.Z_95)
        assert area == pytest.approx(rmean["rmean"][i], rel=1e-12)
        assert se == pytest.approx(rmean["se"][i], rel=1e-12)
        compared += 1
    assert compared == 8


def test_the_prototypes_standardised_curve_is_the_survfit_curves_weighted(study):
    # colon's deaths over the ICSS age groups with the ICSS 1 weights, known: S = sum w_k S_k
    # and sqrt(sum w_k^2 V_k) of survfit's curves of the groups (tests/survfit).
    import tavisk
    reference = read_csv("colon_icss1.csv")
    strata = fixture_strata("colon")
    weights = tavisk.icss_weights(1)
    parts = [strata[g] for g in weights]
    surv, std_err, _, _, defined, _ = study.strata_curve(parts, list(weights.values()),
                                                         math.inf, reference["time"])
    assert np.array_equal(defined, reference["defined"] == 1)
    assert close(surv[defined], reference["surv"][defined]) > 300
    assert close(std_err[defined], reference["std.err"][defined]) > 300
    rmean = read_csv("rmean.csv")
    mine = rmean["case"] == "colon"
    order = [list(rmean["stratum"][mine]).index(g) for g in weights]
    w = np.array(list(weights.values()))
    area, se, _, _ = study.strata_rmean(parts, w, math.inf, 1825.0)
    assert area == pytest.approx(float(np.sum(w * rmean["rmean"][mine][order])), rel=1e-12)
    assert se == pytest.approx(math.sqrt(np.sum(w ** 2 * rmean["se"][mine][order] ** 2)),
                               rel=1e-12)


@pytest.mark.parametrize("nmix", [math.inf, 40])
def test_the_prototype_at_two_strata_is_the_curves_method_to_the_bit(study, nmix):
    # The design's groupings (the first weight 1 less the others, the pairwise multinomial
    # term) make K = 2 today's curves method: every value of the fit's table, and the
    # restricted mean with its standard error, bit for bit.
    rng = np.random.default_rng(12)
    time, event, group = study.data_set(rng, 70, (("exp", 0.3), ("exp", 0.6)))
    fit = study.quiet_fit(time, event, group, pmix=0.3, nmix=nmix, method="curves",
                          conf_int=0.95)
    times = np.asarray(fit.table["time"], dtype=np.float64)
    parts = [(time[group == k], event[group == k], None) for k in (1, 2)]
    surv, std_err, _, _, defined, _ = study.strata_curve(parts, (0.7, 0.3), nmix, times)
    assert defined.all() and times.size > 20
    assert np.array_equal(surv, np.asarray(fit.table["surv"]))
    assert np.array_equal(std_err, np.asarray(fit.table["std.err"]))
    tau = float(times[times.size // 2])
    area, se, _, _ = study.strata_rmean(parts, (0.7, 0.3), nmix, tau)
    found = fit.rmst(tau)
    assert area == float(found["rmean"][0]) and se == float(found["se"][0])


def test_the_pairwise_multinomial_term_is_the_double_sum(study):
    # sum_j sum_k S_j S_k (w_j delta_jk - w_j w_k) / nmix, as written in the issue, against
    # the pairwise form the design evaluates (never negative, no cancellation).
    rng = np.random.default_rng(4)
    parts, weights = [], np.array([0.07, 0.12, 0.23, 0.29, 0.29])
    for rate in (0.2, 0.3, 0.5, 0.8, 1.3):
        t = rng.exponential(1 / rate, 60)
        c = rng.exponential(3.0, 60)
        parts.append((np.minimum(t, c), t <= c, None))
    times = np.array([0.3, 0.8, 1.5])
    _, se_known, *_ = study.strata_curve(parts, weights, math.inf, times)
    _, se_drawn, *_ = study.strata_curve(parts, weights, 25, times)
    curves = np.array([study.strata_curve([p], (1.0,), math.inf, times)[0] for p in parts])
    w = weights.copy()
    w[0] = 1 - w[1:].sum()
    double = sum(curves[j] * curves[k] * (w[j] * (j == k) - w[j] * w[k])
                 for j in range(5) for k in range(5)) / 25
    assert np.allclose(se_drawn ** 2 - se_known ** 2, double, rtol=1e-10, atol=1e-16)
    assert np.all(double > 0)
