# SPDX-License-Identifier: MIT
"""The simulation study of tavisk's statistics, with Monte Carlo errors on every figure.

Coverage and bias of the band, known against estimated pmix, the check's
size and power, the bootstrap band, the restricted mean and the contrast.

    python3 examples/study.py [--replicates M] [--workers W] [--seed S] [--only TABLE]
                              [--quick]

Run it with the Python that has tavisk installed.  Unless a table says
otherwise, S1 = Weibull(shape 1.5, scale 1) and S2 = Exp(rate 0.4), and
the target is the true mixture (1 - pmix) S1 + pmix S2, read at the times
where it is 0.75, 0.5 and 0.25 (its 25th, 50th and 75th percentile times,
found by bisection).  With grouped times the target is the survival of
the grouped time: a time rounded to the nearest multiple of h exceeds t
when the time itself is at least h (floor(t/h) + 0.5).

The tables (--only takes the number or the name):

  1 coverage   coverage of the 95% band (log, log-log, plain), bias and SE/SD
  2 pmix       pmix known against pmix estimated, and pmix estimated as 0
  3 size       the check's size at 1% and 5%, beside the log-rank test of censoring
  4 power      the check's power where the estimate is biased, beside the
               log-rank test, with the estimate's bias and coverage
  5 bootstrap  the bootstrap percentile band with and without min_boot
  6 rmean      the restricted mean up to tau = 2
  7 contrast   the contrast of the mixtures at pmix 0.3 and 0.6

Every rate and mean carries its Monte Carlo standard error in
parentheses.  Replicate r of cell c of table k draws from its own stream,
SeedSequence(seed, spawn_key=(k, c, r)), so the output depends on the seed
alone, whatever the workers or the chunks.  --replicates M sets the
number of data sets of every cell (default: each table's own, in TABLES
below; the full run took about 19 minutes on 8 workers, see
docs/study.md); --quick is the smoke size (a few data sets per cell,
small bootstraps).
The log-rank test of equal censoring is written out here (censoring as
the event, survdiff's statistic): it is the check that tavisk used to make,
kept as the comparator.
"""

import argparse
import functools
import math
import os
import sys
import time as clock
import warnings
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import tavisk

SHAPE1, SCALE1, RATE2 = 1.5, 1.0, 0.4
QUARTILES = (0.25, 0.5, 0.75)
BANDS = ("log", "log-log", "plain")
METHODS = ("hazard", "curves")
# Censoring alike in both samples: exponential censoring times at these rates.
CENSORING = {"none": ("none",), "light": ("exp", 0.1), "heavy": ("exp", 0.5)}
TAU = 2.0
CONTRAST = (0.3, 0.6)
CONTRAST_TIMES = (0.5, 1.0, 2.0)


# ---------------------------------------------------------------- the truth

def surv1(t):
    return np.exp(-(np.asarray(t, dtype=np.float64) / SCALE1) ** SHAPE1)


def surv2(t):
    return np.exp(-RATE2 * np.asarray(t, dtype=np.float64))


def mixture(t, pmix):
    return (1 - pmix) * surv1(t) + pmix * surv2(t)


def quantile_time(prob, pmix):
    """The time at which the mixture falls to 1 - prob (bisection; the mixture decreases)."""
    low, high = 0.0, 100.0
    for _ in range(200):
        middle = 0.5 * (low + high)
        if mixture(middle, pmix) > 1 - prob:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def quartile_times(pmix):
    return np.array([quantile_time(q, pmix) for q in QUARTILES])


def target(times, pmix, grid):
    """The mixture's survival at the times, of the time rounded to the grid (0: not grouped)."""
    times = np.asarray(times, dtype=np.float64)
    if not grid:
        return mixture(times, pmix)
    return mixture(grid * (np.floor(times / grid + 1e-9) + 0.5), pmix)


def restricted_mean(tau, pmix):
    """The area under the mixture from 0 to tau (Simpson's rule on 20,000 intervals)."""
    t = np.linspace(0.0, tau, 20001)
    weights = np.ones(t.size)
    weights[1:-1:2], weights[2:-1:2] = 4, 2
    return float(np.sum(weights * mixture(t, pmix)) * (t[1] - t[0]) / 3)


# ---------------------------------------------------------------- the data

def censoring_times(rng, how, n):
    kind = how[0]
    if kind == "none":
        return np.full(n, np.inf)
    if kind == "exp":
        return rng.exponential(1 / how[1], n)
    if kind == "unif":
        return rng.uniform(0, how[1], n)
    if kind == "early":
        # a share of the sample lost uniformly over [0, until], the rest not censored
        lost = rng.random(n) < how[1]
        return np.where(lost, rng.uniform(0, how[2], n), np.inf)
    raise ValueError(f"unknown censoring {how!r}")


def data_set(rng, n, censor=(("none",), ("none",)), cut=(np.inf, np.inf), grid=0.0):
    """n subjects per sample: (time, event, group), group 1 or 2."""
    times, events = [], []
    for sample in (0, 1):
        latent = (SCALE1 * rng.weibull(SHAPE1, n) if sample == 0
                  else rng.exponential(1 / RATE2, n))
        stop = np.minimum(censoring_times(rng, censor[sample], n), cut[sample])
        observed = np.minimum(latent, stop)
        if grid:
            observed = np.round(observed / grid) * grid
        times.append(observed)
        events.append(latent <= stop)
    return np.concatenate(times), np.concatenate(events), np.repeat([1, 2], n)


def quiet_fit(time, event, group, **settings):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(time=time, event=event, group=group, **settings)


def logrank_censoring(time, event, group):
    """p-value of the log-rank test of equal censoring: censoring is the event, an event
    censors; at each time everyone whose time is at least it is at risk (survdiff)."""
    censored = ~np.asarray(event, dtype=bool)
    in1 = np.asarray(group) == 1
    order = np.argsort(time, kind="stable")
    time, censored, in1 = time[order], censored[order], in1[order]
    distinct, first = np.unique(time, return_index=True)
    at_risk = time.size - first
    at_risk1 = np.cumsum(in1[::-1])[::-1][first]
    where = np.searchsorted(distinct, time)
    d = np.bincount(where, weights=censored, minlength=distinct.size)
    d1 = np.bincount(where, weights=censored & in1, minlength=distinct.size)
    share = at_risk1 / at_risk
    observed_less_expected = np.sum(d1 - d * share)
    many = at_risk > 1
    # a last subject alone at risk adds nothing (its share is 0 or 1): skip its 0/0
    ratio = np.ones_like(share)
    np.divide(at_risk - d, at_risk - 1, out=ratio, where=many)
    variance = np.sum((d * share * (1 - share))[many] * ratio[many])
    if not variance > 0:
        return math.nan
    return math.erfc(math.sqrt(observed_less_expected ** 2 / variance / 2))


def values_at(table, column, times):
    """A step function's value at each time: the last row at or before it (NaN before)."""
    row = np.searchsorted(np.asarray(table["time"]), times, side="right") - 1
    values = np.asarray(table[column], dtype=np.float64)
    return np.where(row >= 0, values[np.maximum(row, 0)], np.nan)


# ---------------------------------------------------------------- summaries

def rate(hits):
    """(rate, its Monte Carlo standard error, count) of the defined entries of a 0/1 array."""
    hits = np.asarray(hits, dtype=np.float64)
    hits = hits[~np.isnan(hits)]
    if hits.size == 0:
        return math.nan, math.nan, 0
    p = hits.mean()
    return p, math.sqrt(p * (1 - p) / hits.size), hits.size


def percent(hits, digits=1):
    p, se, m = rate(hits)
    if m == 0:
        return "-"
    return f"{100 * p:.{digits}f} ({100 * se:.{digits}f})"


def mean_with_se(values, shift=0.0, digits=4, sign=True):
    values = np.asarray(values, dtype=np.float64)
    values = values[~np.isnan(values)]
    if values.size < 2:
        return "-"
    mean = values.mean() - shift
    se = values.std(ddof=1) / math.sqrt(values.size)
    return f"{mean:{'+' if sign else ''}.{digits}f} ({se:.{digits}f})"


def se_sd_ratio(std_errs, estimates):
    """mean(std.err)/sd(estimate) with its Monte Carlo standard error (delta method on
    log mean - log sd, with the sample covariance of the two), over data sets with both."""
    a = np.asarray(std_errs, dtype=np.float64)
    x = np.asarray(estimates, dtype=np.float64)
    keep = ~(np.isnan(a) | np.isnan(x))
    a, x = a[keep], x[keep]
    m = a.size
    if m < 3:
        return "-"
    squares = (x - x.mean()) ** 2
    mean_a, var_x = a.mean(), squares.sum() / (m - 1)
    if not (mean_a > 0 and var_x > 0):
        return "-"
    ratio = mean_a / math.sqrt(var_x)
    covariance = np.cov(a, squares)
    log_var = (covariance[0, 0] / mean_a ** 2 + covariance[1, 1] / (4 * var_x ** 2)
               - covariance[0, 1] / (mean_a * var_x)) / m
    return f"{ratio:.2f} ({ratio * math.sqrt(max(log_var, 0.0)):.2f})"


def covered(lower, upper, truth, defined):
    """1 where the band holds the truth, 0 where it misses (NaN limits miss), NaN where
    the estimate is undefined."""
    lower, upper = np.asarray(lower, dtype=np.float64), np.asarray(upper, dtype=np.float64)
    hit = ((lower <= truth) & (truth <= upper)).astype(np.float64)
    return np.where(defined, hit, np.nan)


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


# ------------------------------------------------- table 1: coverage and bias

COVERAGE_PMIX = (0.1, 0.5, 0.9)


def coverage_cells(quick):
    sizes = (20, 100) if quick else (20, 100, 1000)
    return [{"n": n, "censoring": c, "grid": g} for n in sizes for c in CENSORING
            for g in (0.0, 0.1)]


def coverage_replicate(rng, cell):
    n, grid = cell["n"], cell["grid"]
    censor = CENSORING[cell["censoring"]]
    time, event, group = data_set(rng, n, (censor, censor), grid=grid)
    out = {}
    for pmix in COVERAGE_PMIX:
        times = quartile_times(pmix)
        truth = target(times, pmix, grid)
        for method in METHODS:
            for band in BANDS:
                fit = quiet_fit(time, event, group, pmix=pmix, nmix=math.inf, method=method,
                                conf_type=band)
                at = fit.at(times)
                surv = np.asarray(at["surv"], dtype=np.float64)
                if band == "log":
                    out[f"surv {pmix} {method}"] = surv - truth
                    out[f"se {pmix} {method}"] = np.asarray(at["std.err"], dtype=np.float64)
                    # where the log band misses: 1 when the truth lies below its lower limit
                    lower = np.asarray(at["lower"], dtype=np.float64)
                    out[f"below {pmix} {method}"] = np.where(~np.isnan(surv),
                                                             (truth < lower).astype(float),
                                                             np.nan)
                out[f"cover {pmix} {method} {band}"] = covered(at["lower"], at["upper"], truth,
                                                               ~np.isnan(surv))
    return out


def coverage_table(cells, results, replicates):
    cover_rows, bias_rows = [], []
    for cell, found in zip(cells, results):
        for pmix in COVERAGE_PMIX:
            for method in METHODS:
                name = (cell["n"], pmix, cell["censoring"],
                        "0.1" if cell["grid"] else "cont.", method)
                cover_rows.append(name + tuple(
                    percent(found[f"cover {pmix} {method} {band}"][:, j])
                    for band in BANDS for j in range(3)))
                errors, std_errs = found[f"surv {pmix} {method}"], found[f"se {pmix} {method}"]
                missed = found[f"cover {pmix} {method} log"] == 0
                bias_rows.append(name + tuple(
                    mean_with_se(errors[:, j]) for j in range(3)) + tuple(
                    se_sd_ratio(std_errs[:, j], errors[:, j]) for j in range(3)) + (
                    percent(np.isnan(errors[:, 2])),
                    percent(found[f"below {pmix} {method}"][missed])))
    key = ("n", "pmix", "censoring", "times", "method")
    return "\n\n".join([
        f"Coverage (%) of the 95% band at the 25th/50th/75th percentile times, pmix known "
        f"(nmix = inf); {replicates} data sets per row, the same data sets for every pmix, "
        f"method and band of a row group (undefined estimates left out; a NaN limit is a miss).",
        markdown(key + tuple(f"{band} {q}" for band in BANDS for q in ("25", "50", "75")),
                 cover_rows),
        "Bias of the estimate (mean less the target) and SE/SD (mean std.err over the "
        "standard deviation of the estimates) at the same times, the share of data "
        "sets whose estimate is undefined at the 75th percentile time, and the share of "
        "the log band's misses (at the three times together) where the target lies below "
        "its lower limit.",
        markdown(key + ("bias 25", "bias 50", "bias 75", "SE/SD 25", "SE/SD 50", "SE/SD 75",
                        "undefined at 75 %", "log misses below %"), bias_rows)])


# ------------------------------------------------- table 2: known against estimated pmix

# (label, how pmix is drawn: None = fixed at 0.5 or the trials behind it, nmix declared)
DECLARATIONS = (("known, declared known", None, math.inf),
                ("known, declared nmix = 50", None, 50),
                ("known, declared nmix = 200", None, 200),
                ("estimated from 50, declared nmix = 50", 50, 50),
                ("estimated from 50, declared known", 50, math.inf),
                ("estimated from 200, declared nmix = 200", 200, 200),
                ("estimated from 200, declared known", 200, math.inf))
EDGE_PMIX, EDGE_NMIX = 0.05, 20


def pmix_cells(quick):
    sizes = (100,) if quick else (100, 1000)
    return ([{"kind": "declared", "n": n} for n in sizes]
            + [{"kind": "edge", "n": n} for n in sizes])


def pmix_replicate(rng, cell):
    n = cell["n"]
    censor = CENSORING["light"]
    time, event, group = data_set(rng, n, (censor, censor))
    out = {}
    if cell["kind"] == "declared":
        drawn = {trials: rng.binomial(trials, 0.5) / trials for trials in (50, 200)}
        times = quartile_times(0.5)
        truth = target(times, 0.5, 0)
        for label, trials, nmix in DECLARATIONS:
            pmix = 0.5 if trials is None else drawn[trials]
            for method in METHODS:
                at = quiet_fit(time, event, group, pmix=pmix, nmix=nmix, method=method).at(times)
                surv = np.asarray(at["surv"], dtype=np.float64)
                out[f"surv {label} {method}"] = surv - truth
                out[f"se {label} {method}"] = np.asarray(at["std.err"], dtype=np.float64)
                out[f"cover {label} {method}"] = covered(at["lower"], at["upper"], truth,
                                                         ~np.isnan(surv))
        return out
    pmix = rng.binomial(EDGE_NMIX, EDGE_PMIX) / EDGE_NMIX
    times = quartile_times(EDGE_PMIX)
    truth = target(times, EDGE_PMIX, 0)
    out["at edge"] = np.array([float(pmix == 0)])
    for method in METHODS:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            fit = tavisk.fit(time=time, event=event, group=group, pmix=pmix, nmix=EDGE_NMIX,
                             method=method)
        at = fit.at(times)
        out[f"warned {method}"] = np.array(
            [float(any(issubclass(w.category, tavisk.PmixWarning) for w in caught))])
        out[f"cover {method}"] = covered(at["lower"], at["upper"], truth,
                                         ~np.isnan(np.asarray(at["surv"], dtype=np.float64)))
    return out


def pmix_table(cells, results, replicates):
    declared_rows, edge_rows = [], []
    for cell, found in zip(cells, results):
        if cell["kind"] == "declared":
            for label, _, _ in DECLARATIONS:
                for method in METHODS:
                    errors = found[f"surv {label} {method}"]
                    std_errs = found[f"se {label} {method}"]
                    cover = found[f"cover {label} {method}"]
                    declared_rows.append((cell["n"], label, method)
                                         + tuple(percent(cover[:, j]) for j in range(3))
                                         + tuple(se_sd_ratio(std_errs[:, j], errors[:, j])
                                                 for j in range(3)))
            continue
        edge = found["at edge"][:, 0] == 1
        for method in METHODS:
            cover, warned = found[f"cover {method}"], found[f"warned {method}"][:, 0]
            for name, chosen in (("0", edge), ("> 0", ~edge), ("all", np.ones_like(edge))):
                edge_rows.append((cell["n"], method, name, percent(chosen))
                                 + tuple(percent(cover[chosen, j]) for j in range(3))
                                 + (percent(warned[chosen]),))
    return "\n\n".join([
        f"pmix known (fixed at 0.5) against pmix estimated as Binomial(nmix, 0.5)/nmix, each "
        f"declared rightly or wrongly; light censoring alike (Exp(0.1)), continuous times; "
        f"{replicates} data sets per n, each fitted under every declaration.  Coverage (%) "
        f"of the 95% log band at the 25th/50th/75th percentile times of the true mixture "
        f"(pmix 0.5), and SE/SD.",
        markdown(("n", "pmix", "method", "cover 25", "cover 50", "cover 75", "SE/SD 25",
                  "SE/SD 50", "SE/SD 75"), declared_rows),
        f"pmix estimated from nmix = {EDGE_NMIX} trials with true pmix {EDGE_PMIX}, so that "
        f"it is often estimated as 0; {replicates} data sets per n.  Coverage (%) of the 95% "
        f"log band of the true mixture, split by whether the estimated pmix is 0, and the "
        f"share of fits that raised tavisk.PmixWarning.",
        markdown(("n", "method", "pmix estimate", "share %", "cover 25", "cover 50",
                  "cover 75", "PmixWarning %"), edge_rows)])


# ------------------------------------------------- table 3: the check's size

SIZE_SCENARIOS = (
    ("continuous, U(0, 3) both", {"censor": (("unif", 3.0),) * 2}),
    ("grouped to 0.1, U(0, 3) both", {"censor": (("unif", 3.0),) * 2, "grid": 0.1}),
    ("grouped to 0.25, U(0, 3) both", {"censor": (("unif", 3.0),) * 2, "grid": 0.25}),
    ("U(0, 6) both, cut at 2 and at 4", {"censor": (("unif", 6.0),) * 2, "cut": (2.0, 4.0)}),
)


def size_cells(quick):
    sizes = (20, 100) if quick else (20, 100, 1000)
    return [{"scenario": i, "n": n} for i in range(len(SIZE_SCENARIOS)) for n in sizes]


def size_replicate(rng, cell):
    scenario = SIZE_SCENARIOS[cell["scenario"]][1]
    time, event, group = data_set(rng, cell["n"], **scenario)
    fit = quiet_fit(time, event, group, pmix=0.5, nmix=math.inf)
    # the harm the check is about: the hazard method's estimate at the median
    median = quartile_times(0.5)[1:2]
    truth = target(median, 0.5, scenario.get("grid", 0.0))
    at = fit.at(median)
    surv = np.asarray(at["surv"], dtype=np.float64)
    return {"check": np.array([fit.check.p_value]),
            "logrank": np.array([logrank_censoring(time, event, group)]),
            "error hazard": surv - truth,
            "cover hazard": covered(at["lower"], at["upper"], truth, ~np.isnan(surv))}


def rejections(p_values, level):
    p = np.asarray(p_values, dtype=np.float64)
    return np.where(np.isnan(p), np.nan, (p < level).astype(np.float64))


def check_columns(found):
    check, logrank = found["check"][:, 0], found["logrank"][:, 0]
    return (percent(~np.isnan(check)),
            percent(rejections(check, 0.01), 2), percent(rejections(check, 0.05), 2),
            percent(rejections(logrank, 0.01), 2), percent(rejections(logrank, 0.05), 2))


CHECK_HEADER = ("tested %", "check at 1%", "check at 5%", "log-rank at 1%", "log-rank at 5%")


def size_table(cells, results, replicates):
    rows = [(SIZE_SCENARIOS[cell["scenario"]][0], cell["n"]) + check_columns(found)
            + (mean_with_se(found["error hazard"][:, 0]), percent(found["cover hazard"][:, 0]))
            for cell, found in zip(cells, results)]
    return "\n\n".join([
        f"Rejection rates (%) with censoring alike, pmix 0.5 known: the check of the weights "
        f"(fit.check.p_value) and the log-rank test of equal censoring; {replicates} data "
        f"sets per row.  Rates among the data sets where a test is made (tested %).  "
        f"Beside them the hazard method's bias at the true mixture's median and the "
        f"coverage (%) of its 95% log band there.",
        markdown(("scenario", "n") + CHECK_HEADER + ("hazard bias", "hazard cover"), rows)])


# ------------------------------------------------- table 4: the check's power

@functools.lru_cache(maxsize=None)
def early_loss_rate():
    """The rate of sample 2's exponential censoring that gives the log-rank test of equal
    censoring zero drift against sample 1's early loss (30% lost uniformly over [0, 0.3]),
    both cut at 3: the root of the integral over [0, 3) of
    y1 y2 / (y1 + y2) (c1 - c2), y the expected shares at risk and c the censoring hazards."""
    t = np.linspace(0.0, 3.0, 300001)[:-1] + 1.5e-5
    g1 = np.where(t < 0.3, 1 - t, 0.7)
    c1 = np.where(t < 0.3, 1 / (1 - t), 0.0)
    y1 = surv1(t) * g1

    def drift(rate2):
        y2 = surv2(t) * np.exp(-rate2 * t)
        return np.sum(y1 * y2 / (y1 + y2) * (c1 - rate2))

    low, high = 1e-6, 5.0
    for _ in range(100):
        middle = 0.5 * (low + high)
        if drift(middle) > 0:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def power_scenarios():
    return (("U(0, 3) in sample 2 only", {"censor": (("none",), ("unif", 3.0))}),
            ("Exp(0.5) in sample 1, Exp(1) in sample 2",
             {"censor": (("exp", 0.5), ("exp", 1.0))}),
            (f"early loss; Exp({early_loss_rate():.4f}) in sample 2; cut at 3",
             {"censor": (("early", 0.3, 0.3), ("exp", early_loss_rate())), "cut": (3.0, 3.0)}))


POWER_SCENARIOS = None


def power_cells(quick):
    sizes = (100, 1000) if quick else (100, 1000, 10000)
    return [{"scenario": i, "n": n} for i in range(3) for n in sizes]


def power_replicate(rng, cell):
    global POWER_SCENARIOS
    if POWER_SCENARIOS is None:
        POWER_SCENARIOS = power_scenarios()
    time, event, group = data_set(rng, cell["n"], **POWER_SCENARIOS[cell["scenario"]][1])
    median = quartile_times(0.5)[1:2]
    truth = target(median, 0.5, 0)
    out = {"logrank": np.array([logrank_censoring(time, event, group)])}
    for method in METHODS:
        fit = quiet_fit(time, event, group, pmix=0.5, nmix=math.inf, method=method)
        at = fit.at(median)
        surv = np.asarray(at["surv"], dtype=np.float64)
        out[f"error {method}"] = surv - truth
        out[f"cover {method}"] = covered(at["lower"], at["upper"], truth, ~np.isnan(surv))
        if method == "hazard":
            out["check"] = np.array([fit.check.p_value])
    return out


def power_table(cells, results, replicates):
    names = [name for name, _ in power_scenarios()]
    rows = [(names[cell["scenario"]], cell["n"]) + check_columns(found)
            + (mean_with_se(found["error hazard"][:, 0]), percent(found["cover hazard"][:, 0]),
               mean_with_se(found["error curves"][:, 0]), percent(found["cover curves"][:, 0]))
            for cell, found in zip(cells, results)]
    return "\n\n".join([
        f"Rejection rates (%) where censoring differs, pmix 0.5 known, beside the harm: the "
        f"bias of each method's estimate at the true mixture's median and the coverage (%) "
        f"of its 95% log band there; {replicates} data sets per row.",
        markdown(("scenario", "n") + CHECK_HEADER
                 + ("hazard bias", "hazard cover", "curves bias", "curves cover"), rows)])


# ------------------------------------------------- table 5: the bootstrap band

def bootstrap_cells(quick):
    return [{"n": n, "censoring": c, "method": m} for n in (20, 100)
            for c in ("light", "heavy") for m in METHODS]


def bootstrap_replicate(rng, cell, boot_replicates):
    censor = CENSORING[cell["censoring"]]
    time, event, group = data_set(rng, cell["n"], (censor, censor))
    times = quartile_times(0.5)
    truth = target(times, 0.5, 0)
    out = {}
    seed = int(rng.integers(2**63))
    fit = None
    for band in ("log", "log-log"):
        fit = quiet_fit(time, event, group, pmix=0.5, nmix=math.inf, method=cell["method"],
                        conf_type=band)
        at = fit.at(times)
        defined = ~np.isnan(np.asarray(at["surv"], dtype=np.float64))
        out[f"cover {band}"] = covered(at["lower"], at["upper"], truth, defined)
    for name, min_boot in (("rule", 0.9), ("no rule", 0.0)):
        boot = tavisk.bootstrap(fit, boot_replicates, seed=seed, executor="serial",
                                progress=False, min_boot=min_boot)
        at = boot.at(times)
        lower = np.asarray(at["boot.lower"], dtype=np.float64)
        out[f"cover {name}"] = np.where(np.isnan(lower) & defined, np.nan,
                                        covered(lower, at["boot.upper"], truth, defined))
        out[f"na {name}"] = np.where(defined, np.isnan(lower).astype(np.float64), np.nan)
        out["thin"] = np.where(defined, np.asarray(at["n.boot"]) / boot_replicates, np.nan)
    return out


def bootstrap_table(cells, results, replicates, boot_replicates):
    rows = []
    for cell, found in zip(cells, results):
        for j, q in enumerate(("25", "50", "75")):
            rows.append((cell["n"], cell["censoring"], cell["method"], q)
                        + tuple(percent(found[f"cover {band}"][:, j]) for band in
                                ("log", "log-log"))
                        + (percent(found["cover rule"][:, j]), percent(found["na rule"][:, j]),
                           percent(found["cover no rule"][:, j]),
                           percent(found["thin"][:, j] < 1),
                           mean_with_se(100 * found["thin"][:, j], digits=1, sign=False)))
    return "\n\n".join([
        f"The bootstrap percentile band (B = {boot_replicates}, pmix 0.5 known) at the "
        f"25th/50th/75th percentile times, with the min_boot rule (0.9: limits left NA where "
        f"fewer than 90% of the replicates are defined) and without it (min_boot = 0), "
        f"beside the analytic log and log-log bands of the same fits; censoring alike, "
        f"continuous times; {replicates} data sets per row group.  Coverage (%) among the "
        f"data sets whose estimate is defined there; with the rule, among those whose limits "
        f"are given.  NA %: share of those data sets whose limits the rule leaves NA; "
        f"thinned %: share with some replicate undefined there; n.boot %: mean share of "
        f"replicates defined.",
        markdown(("n", "censoring", "method", "percentile", "log band", "log-log band",
                  "boot, rule", "NA %", "boot, no rule", "thinned %", "n.boot %"), rows)])


# ------------------------------------------------- table 6: the restricted mean

RMEAN_PMIX = (("known", None, math.inf), ("estimated from 50", 50, 50))


def rmean_cells(quick):
    return [{"n": n} for n in ((100,) if quick else (100, 1000))]


def rmean_replicate(rng, cell, boot_replicates):
    censor = CENSORING["light"]
    time, event, group = data_set(rng, cell["n"], (censor, censor))
    drawn = rng.binomial(50, 0.5) / 50
    seed = int(rng.integers(2**63))
    out = {}
    for label, trials, nmix in RMEAN_PMIX:
        pmix = 0.5 if trials is None else drawn
        for method in METHODS:
            fit = quiet_fit(time, event, group, pmix=pmix, nmix=nmix, method=method)
            table = fit.rmst(TAU)
            out[f"rmean {label} {method}"] = np.asarray(table["rmean"], dtype=np.float64)
            if method == "curves":
                out[f"se {label} {method}"] = np.asarray(table["se"], dtype=np.float64)
                out[f"lower {label} {method}"] = np.asarray(table["lower"], dtype=np.float64)
                out[f"upper {label} {method}"] = np.asarray(table["upper"], dtype=np.float64)
                out[f"na se {label} hazard"] = np.zeros(1)
                continue
            out[f"na se {label} hazard"] = np.isnan(np.asarray(table["se"])).astype(float)
            boot = tavisk.bootstrap(fit, boot_replicates, seed=seed, executor="serial",
                                    progress=False).rmst(TAU)
            out[f"se {label} {method}"] = np.asarray(boot["se"], dtype=np.float64)
            out[f"lower {label} {method}"] = np.asarray(boot["lower"], dtype=np.float64)
            out[f"upper {label} {method}"] = np.asarray(boot["upper"], dtype=np.float64)
    return out


def rmean_table(cells, results, replicates, boot_replicates):
    truth = restricted_mean(TAU, 0.5)
    rows = []
    for cell, found in zip(cells, results):
        for label, _, _ in RMEAN_PMIX:
            for method in METHODS:
                estimate = found[f"rmean {label} {method}"][:, 0]
                rows.append((cell["n"], label, method,
                             "fit.rmst" if method == "curves" else f"bootstrap, B = "
                             f"{boot_replicates}",
                             mean_with_se(estimate, truth),
                             se_sd_ratio(found[f"se {label} {method}"][:, 0], estimate),
                             percent(covered(found[f"lower {label} {method}"][:, 0],
                                             found[f"upper {label} {method}"][:, 0], truth,
                                             ~np.isnan(estimate)))))
    return "\n\n".join([
        f"The restricted mean survival time up to tau = {TAU:g} (true value {truth:.4f}), "
        f"pmix 0.5 known or estimated from nmix = 50 trials; light censoring alike; "
        f"{replicates} data sets per n.  For the curves method the standard error and the "
        f"limits (rmean -/+ z se) are fit.rmst's; for the hazard method, whose fit.rmst "
        f"gives no standard error, they are the bootstrap's (standard deviation and "
        f"percentile limits of the replicates' restricted means).",
        markdown(("n", "pmix", "method", "se from", "bias", "SE/SD", "cover %"), rows)])


# ------------------------------------------------- table 7: the contrast

def contrast_cells(quick):
    return [{"n": n} for n in ((100,) if quick else (100, 1000))]


def contrast_replicate(rng, cell):
    censor = CENSORING["light"]
    time, event, group = data_set(rng, cell["n"], (censor, censor))
    a, b = CONTRAST
    truth = mixture(CONTRAST_TIMES, a) - mixture(CONTRAST_TIMES, b)
    out = {}
    for method in METHODS:
        table = quiet_fit(time, event, group, pmix=0.5, nmix=math.inf,
                          method=method).contrast(a, b)
        difference = values_at(table, "difference", CONTRAST_TIMES)
        out[f"error {method}"] = difference - truth
        out[f"se {method}"] = values_at(table, "std.err", CONTRAST_TIMES)
        out[f"cover {method}"] = covered(values_at(table, "lower", CONTRAST_TIMES),
                                         values_at(table, "upper", CONTRAST_TIMES), truth,
                                         ~np.isnan(difference))
    return out


def contrast_table(cells, results, replicates):
    a, b = CONTRAST
    truth = mixture(CONTRAST_TIMES, a) - mixture(CONTRAST_TIMES, b)
    rows = []
    for cell, found in zip(cells, results):
        for method in METHODS:
            for j, t in enumerate(CONTRAST_TIMES):
                rows.append((cell["n"], method, f"{t:g}", f"{truth[j]:+.4f}",
                             mean_with_se(found[f"error {method}"][:, j]),
                             se_sd_ratio(found[f"se {method}"][:, j],
                                         found[f"error {method}"][:, j]),
                             percent(found[f"cover {method}"][:, j])))
    return "\n\n".join([
        f"The contrast S_a - S_b of the mixtures at pmix a = {a:g} and b = {b:g} "
        f"(fit.contrast(a, b), both taken as known) at a few times; light censoring alike; "
        f"{replicates} data sets per n.  Bias of the difference, SE/SD, and coverage (%) of "
        f"its 95% band difference -/+ z std.err.",
        markdown(("n", "method", "t", "true difference", "bias", "SE/SD", "cover %"), rows)])


# ---------------------------------------------------------------- running

class Table:
    def __init__(self, number, name, title, cells, replicate, summarise, replicates,
                 quick_replicates, boots=False):
        self.number, self.name, self.title = number, name, title
        self.cells, self.replicate, self.summarise = cells, replicate, summarise
        self.replicates, self.quick_replicates, self.boots = (replicates, quick_replicates,
                                                               boots)


TABLES = (
    Table(1, "coverage", "Coverage and bias", coverage_cells, coverage_replicate,
          coverage_table, 2000, 6),
    Table(2, "pmix", "Known against estimated pmix", pmix_cells, pmix_replicate, pmix_table,
          4000, 6),
    Table(3, "size", "The check's size", size_cells, size_replicate, size_table, 10000, 6),
    Table(4, "power", "The check's power, beside the harm", power_cells, power_replicate,
          power_table, 4000, 6),
    Table(5, "bootstrap", "The bootstrap band where replicates thin out", bootstrap_cells,
          bootstrap_replicate, bootstrap_table, 2000, 4, boots=True),
    Table(6, "rmean", "The restricted mean", rmean_cells, rmean_replicate, rmean_table, 4000,
          4, boots=True),
    Table(7, "contrast", "The contrast of two mixtures", contrast_cells, contrast_replicate,
          contrast_table, 4000, 6),
)
BOOT_REPLICATES, QUICK_BOOT_REPLICATES = 200, 20


def run_chunk(number, cell_index, cell, seed, start, stop, boot_replicates):
    """Replicates start to stop - 1 of one cell: each output stacked over the replicates."""
    table = TABLES[number - 1]
    found = []
    for r in range(start, stop):
        rng = np.random.default_rng(np.random.SeedSequence(seed,
                                                           spawn_key=(number, cell_index, r)))
        if table.boots:
            found.append(table.replicate(rng, cell, boot_replicates))
        else:
            found.append(table.replicate(rng, cell))
    return {key: np.stack([np.atleast_1d(each[key]) for each in found]) for key in found[0]}


def run_table(table, cells, replicates, seed, pool, workers, boot_replicates):
    """Per cell, its outputs stacked over its replicates, in replicate order."""
    chunk = max(1, min(50, replicates * len(cells) // (8 * workers) or 1))
    jobs = []
    for index, cell in enumerate(cells):
        for start in range(0, replicates, chunk):
            arguments = (table.number, index, cell, seed, start, min(start + chunk, replicates),
                         boot_replicates)
            jobs.append((index, pool.submit(run_chunk, *arguments) if pool else
                         run_chunk(*arguments)))
    pieces = [[] for _ in cells]
    for index, job in jobs:
        pieces[index].append(job.result() if pool else job)
    return [{key: np.concatenate([chunk[key] for chunk in each]) for key in each[0]}
            for each in pieces]


def _quiet_worker():
    warnings.simplefilter("ignore")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--replicates", type=int, metavar="M",
                        help="data sets per cell, for every table (default: each table's own)")
    parser.add_argument("--workers", type=int, default=min(os.cpu_count() or 1, 8),
                        metavar="W", help="processes (1: in this process)")
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--only", action="append", metavar="TABLE",
                        help="a table's number or name (may repeat)")
    parser.add_argument("--quick", action="store_true", help="the smoke size")
    args = parser.parse_args(argv)
    if args.replicates is not None and args.replicates < 3:
        parser.error("--replicates must be at least 3")
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    chosen = TABLES
    if args.only:
        names = {str(t.number): t for t in TABLES} | {t.name: t for t in TABLES}
        unknown = [name for name in args.only if name not in names]
        if unknown:
            parser.error(f"--only: unknown table {unknown[0]!r}; the tables are "
                         + ", ".join(f"{t.number} {t.name}" for t in TABLES))
        chosen = [t for t in TABLES if t in {names[name] for name in args.only}]
    boot_replicates = QUICK_BOOT_REPLICATES if args.quick else BOOT_REPLICATES

    print(f"tavisk {tavisk.__version__}; S1 = Weibull({SHAPE1:g}, {SCALE1:g}), "
          f"S2 = Exp({RATE2:g}); seed {args.seed}; {args.workers} worker"
          f"{'s' if args.workers > 1 else ''}" + ("; quick" if args.quick else ""))
    pool = (ProcessPoolExecutor(max_workers=args.workers, initializer=_quiet_worker)
            if args.workers > 1 else None)
    started = clock.perf_counter()
    try:
        for table in chosen:
            began = clock.perf_counter()
            replicates = args.replicates or (table.quick_replicates if args.quick
                                             else table.replicates)
            cells = table.cells(args.quick)
            results = run_table(table, cells, replicates, args.seed, pool, args.workers,
                                boot_replicates)
            extra = (boot_replicates,) if table.boots else ()
            print(f"\n## Table {table.number}: {table.title}\n")
            print(table.summarise(cells, results, replicates, *extra))
            print(f"\n({len(cells)} cells x {replicates} data sets, "
                  f"{clock.perf_counter() - began:.0f} s)", flush=True)
    finally:
        if pool:
            pool.shutdown(cancel_futures=True)
    print(f"\nTotal: {clock.perf_counter() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
