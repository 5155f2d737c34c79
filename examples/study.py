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
  8 beyond     Table 1's bands on other curves, sizes 50/500 and 500/50, pmix 0.02, 0.98
  9 ties       grouped times with and without censoring, method="grouped" and the tie
               statistics (fit.ties), and whole days at 10^8 records
 10 thin       a thin sample beside a large one, and the thin column
 11 harm       where censoring differs: the check's p-value alone against its harm
               (fit.check.harm, the warning), and which band covers where they fire
 12 size-wide  the check's size with staggered entry, unequal sizes, grouped times
 13 nmix       pmix from 20 (or 20.5) trials: the package's Wilson term beside the Wald
               and logit terms
 14 rmean-se   the hazard method's delta-method standard error of the restricted mean
               (fit.rmst), and the contrast, at n = 50, 100 and 1000
 15 simultaneous  band="simultaneous", of the curve and of the contrast
 16 bootint    the candidate BCa and studentised bootstrap intervals at n <= 100
 17 standardised  age-standardised curves over the five ICSS age groups (K = 5), weights
               known or estimated: the candidate design of K strata, in numpy
 18 delayed    delayed entry (left truncation) at K = 1 and 3, and the bands' coverage by
               the fewest at risk early: the candidate design, in numpy

Tables 8 to 15 run the package: its grouped method, thin column, tie statistics, check's
harm, Wilson limits, restricted mean's standard error and simultaneous band.  Each of these
was first written below in numpy from its formulas (docstrings "PROTOTYPE"), and the
study's tests (python/tests/test_study.py) check the package against those prototypes.
Tables 16 to 18 run candidate designs that the package does not have (docstrings
"CANDIDATE DESIGN"), in numpy.

Every rate and mean carries its Monte Carlo standard error in
parentheses.  Replicate r of cell c of table k draws from its own stream,
SeedSequence(seed, spawn_key=(k, c, r)), so the output depends on the seed
alone, whatever the workers or the chunks.  --replicates M sets the
number of data sets of every cell (default: each table's own, in TABLES
below; tables 1 to 7 took about 19 minutes on 8 workers and tables 8 to 16 about 35,
see docs/study.md); --quick is the smoke size (a few data sets per cell, small bootstraps
and few draws).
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


def falls_to(curve, level):
    """The time in (0, 100) at which a decreasing curve falls to level (bisection)."""
    low, high = 0.0, 100.0
    for _ in range(200):
        middle = 0.5 * (low + high)
        if curve(middle) > level:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def quantile_time(prob, pmix):
    """The time at which the mixture falls to 1 - prob."""
    return falls_to(lambda t: mixture(t, pmix), 1 - prob)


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
                continue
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
        f"limits (rmean -/+ z se) are fit.rmst's; for the hazard method they are the "
        f"bootstrap's (standard deviation and percentile limits of the replicates' "
        f"restricted means; Table 14 gives fit.rmst's delta-method standard error beside "
        f"them).",
        markdown(("n", "pmix", "method", "se from", "bias", "SE/SD", "cover %"), rows)])


# ------------------------------------------------- table 7: the contrast

def contrast_cells(quick):
    return [{"n": n} for n in ((100,) if quick else (100, 1000))]


def contrast_measures(time, event, group, times, prefix=""):
    """Each method's contrast at pmix CONTRAST at the times: its error, std.err, coverage."""
    a, b = CONTRAST
    truth = mixture(times, a) - mixture(times, b)
    out = {}
    for method in METHODS:
        table = quiet_fit(time, event, group, pmix=0.5, nmix=math.inf,
                          method=method).contrast(a, b)
        difference = values_at(table, "difference", times)
        out[f"{prefix}error {method}"] = difference - truth
        out[f"{prefix}se {method}"] = values_at(table, "std.err", times)
        out[f"{prefix}cover {method}"] = covered(values_at(table, "lower", times),
                                                 values_at(table, "upper", times), truth,
                                                 ~np.isnan(difference))
    return out


def contrast_rows(n, found, times, prefix=""):
    a, b = CONTRAST
    truth = mixture(times, a) - mixture(times, b)
    return [(n, method, f"{t:g}", f"{truth[j]:+.4f}",
             mean_with_se(found[f"{prefix}error {method}"][:, j]),
             se_sd_ratio(found[f"{prefix}se {method}"][:, j],
                         found[f"{prefix}error {method}"][:, j]),
             percent(found[f"{prefix}cover {method}"][:, j]))
            for method in METHODS for j, t in enumerate(times)]


def contrast_replicate(rng, cell):
    censor = CENSORING["light"]
    time, event, group = data_set(rng, cell["n"], (censor, censor))
    return contrast_measures(time, event, group, CONTRAST_TIMES)


def contrast_table(cells, results, replicates):
    a, b = CONTRAST
    rows = [row for cell, found in zip(cells, results)
            for row in contrast_rows(cell["n"], found, CONTRAST_TIMES)]
    return "\n\n".join([
        f"The contrast S_a - S_b of the mixtures at pmix a = {a:g} and b = {b:g} "
        f"(fit.contrast(a, b), both taken as known) at a few times; light censoring alike; "
        f"{replicates} data sets per n.  Bias of the difference, SE/SD, and coverage (%) of "
        f"its 95% band difference -/+ z std.err.",
        markdown(("n", "method", "t", "true difference", "bias", "SE/SD", "cover %"), rows)])


# ================================================= beyond the first design (tables 8 to 16)
#
# Tables 8 to 16 leave the first design: other curve shapes, unequal sizes, pmix near 0
# and 1, staggered entry, late loss, grouped times with and without censoring.  They run
# the package, whose remedies were first written here in numpy from their formulas (each
# one function marked "prototype"), measured, and then built into the analysis core; the
# prototypes stay as the references that test_study.py holds the package to.  Table 16's
# bootstrap intervals are candidates that the package does not offer.

# A distribution of a sample's times: ("weibull", shape, scale), ("exp", rate) or
# ("lognormal", meanlog, sdlog).
# The library's multiplier of its own band.
Z_LIBRARY = 1.9600000381469727

FIRST_PAIR = (("weibull", SHAPE1, SCALE1), ("exp", RATE2))
CROSSING_PAIR = (("weibull", 0.5, 2.0), ("weibull", 3.0, 1.5))
LOGNORMAL_PAIR = (("lognormal", 0.0, 1.0), ("exp", 0.5))
PAIRS = {"first": FIRST_PAIR, "crossing": CROSSING_PAIR, "lognormal": LOGNORMAL_PAIR}
PAIR_NAMES = {"first": "Weibull(1.5, 1) / Exp(0.4)",
              "crossing": "Weibull(0.5, 2) / Weibull(3, 1.5)",
              "lognormal": "LogNormal(0, 1) / Exp(0.5)"}
LIGHT, HEAVY = ("exp", 0.1), ("exp", 0.5)


def latent_times(rng, dist, n):
    kind = dist[0]
    if kind == "weibull":
        return dist[2] * rng.weibull(dist[1], n)
    if kind == "exp":
        return rng.exponential(1 / dist[1], n)
    if kind == "lognormal":
        return np.exp(rng.normal(dist[1], dist[2], n))
    raise ValueError(f"unknown distribution {dist!r}")


def dist_surv(dist, t):
    t = np.asarray(t, dtype=np.float64)
    kind = dist[0]
    if kind == "weibull":
        return np.exp(-(t / dist[2]) ** dist[1])
    if kind == "exp":
        return np.exp(-dist[1] * t)
    if kind == "lognormal":
        with np.errstate(divide="ignore"):
            z = (np.log(t) - dist[1]) / dist[2]
        return 0.5 * np.vectorize(math.erfc)(z / math.sqrt(2))
    raise ValueError(f"unknown distribution {dist!r}")


def design(pair="first", n=(100, 100), pmix=0.5, censor=(LIGHT, LIGHT), cut=(np.inf, np.inf),
           grid=0.0, nmix=math.inf):
    """One scenario of tables 8 to 16: the two distributions, sizes, pmix, censoring."""
    return {"pair": pair, "n": tuple(n), "pmix": pmix, "censor": tuple(censor),
            "cut": tuple(cut), "grid": grid, "nmix": nmix}


def design_mixture(d, t, pmix=None):
    p = d["pmix"] if pmix is None else pmix
    s1, s2 = PAIRS[d["pair"]]
    return (1 - p) * dist_surv(s1, t) + p * dist_surv(s2, t)


@functools.lru_cache(maxsize=None)
def _design_quantile(pair, pmix, prob):
    return falls_to(lambda t: design_mixture({"pair": pair, "pmix": pmix}, t), 1 - prob)


def design_times(d, probs=QUARTILES):
    """The times at which the true mixture falls to 1 - prob."""
    return np.array([_design_quantile(d["pair"], d["pmix"], p) for p in probs])


def design_target(d, times, pmix=None):
    """The truth at the times: of the grouped time when the design groups them."""
    times = np.asarray(times, dtype=np.float64)
    h = d["grid"]
    if h:
        times = h * (np.floor(times / h + 1e-9) + 0.5)
    return design_mixture(d, times, pmix)


def design_censoring(rng, how, n):
    """Censoring times: the kinds of censoring_times, and
    ("window", lo, hi)  administrative censoring after staggered entry: entry uniform over
                        the accrual, the study closing at a fixed date, so that the time from
                        entry to the close is uniform on [lo, hi];
    ("late", share, lo, hi)  a share lost uniformly over [lo, hi], the rest not censored;
    ("min", a, b)       the earlier of two censorings."""
    kind = how[0]
    if kind == "window":
        return rng.uniform(how[1], how[2], n)
    if kind == "late":
        lost = rng.random(n) < how[1]
        return np.where(lost, rng.uniform(how[2], how[3], n), np.inf)
    if kind == "min":
        return np.minimum(design_censoring(rng, how[1], n), design_censoring(rng, how[2], n))
    return censoring_times(rng, how, n)


def design_data(rng, d):
    """(time, event, group) of one data set of the design, group 1 or 2."""
    times, events = [], []
    for sample in (0, 1):
        n = d["n"][sample]
        latent = latent_times(rng, PAIRS[d["pair"]][sample], n)
        stop = np.minimum(design_censoring(rng, d["censor"][sample], n), d["cut"][sample])
        observed = np.minimum(latent, stop)
        if d["grid"]:
            observed = np.round(observed / d["grid"]) * d["grid"]
        times.append(observed)
        events.append(latent <= stop)
    return (np.concatenate(times), np.concatenate(events),
            np.repeat([1, 2], [d["n"][0], d["n"][1]]))


def at_times(fit, times, columns=("surv", "std.err", "lower", "upper")):
    at = fit.at(times)
    return [np.asarray(at[c], dtype=np.float64) for c in columns]


# --------------------------------------------------------- the library's estimate in numpy
#
# The library's estimate and its variance (tavisk/tavisk.h, "The formulas"), vectorised:
# one grid row per event in ascending time, at a time sample 1's events first.  The study
# checks it against the package (test_study.py); the prototypes below build on its per-row
# terms.

def hazard_terms(time, event, group, pmix):
    """The per-grid-row terms of the library's estimate at pmix."""
    time = np.asarray(time, dtype=np.float64)
    event = np.asarray(event, dtype=bool)
    in2 = np.asarray(group) == 2
    T1, T2 = np.sort(time[~in2]), np.sort(time[in2])
    n1, n2 = T1.size, T2.size
    e1, e2 = np.sort(time[~in2 & event]), np.sort(time[in2 & event])
    t = np.concatenate([e1, e2])
    f = np.concatenate([np.zeros(e1.size), np.ones(e2.size)])
    order = np.lexsort((f, t))
    t, f = t[order], f[order]
    y1 = (n1 - np.searchsorted(T1, t, "left")).astype(np.float64)
    y2 = (n2 - np.searchsorted(T2, t, "left")).astype(np.float64)
    r1, r2 = y1 / n1, y2 / n2
    q = 1 - pmix
    den = q * r1 + pmix * r2
    with np.errstate(divide="ignore", invalid="ignore"):
        wt1, wt2 = q * r1 / den, pmix * r2 / den
        dh1 = np.where(y1 >= 1, (1 - f) / np.maximum(y1, 1), 0.0)
        dh2 = np.where(y2 >= 1, f / np.maximum(y2, 1), 0.0)
        inc1, inc2 = wt1 * dh1, wt2 * dh2
        pq, d2 = q * pmix, den * den
        c1, c2 = r2 * pq / d2, r1 * pq / d2
        m1 = np.where(y1 >= 0.5, wt1 * wt1 * dh1 / r1, 0.0)
        m2 = np.where(y2 >= 0.5, wt2 * wt2 * dh2 / r2, 0.0)
        p1 = np.where(y1 >= 0.5, inc1 / r1, 0.0)
        p2 = np.where(y2 >= 0.5, inc2 / r2, 0.0)
    return {"t": t, "f": f, "n1": n1, "n2": n2, "T1": T1, "T2": T2, "y1": y1, "y2": y2,
            "r1": r1, "r2": r2, "wt1": wt1, "wt2": wt2, "dh1": dh1, "dh2": dh2,
            "inc1": inc1, "inc2": inc2, "H": np.cumsum(inc1 + inc2),
            "g12": r1 * r2 / d2, "u1": c1 * (dh1 - dh2), "u2": c2 * (dh2 - dh1),
            "m1": m1, "m2": m2, "p1": p1, "p2": p2, "pmix": pmix}


def accumulators_at(T, t, u, rows):
    """Each subject's accumulator (the sum of u over the grid rows j <= k with t_j <= T_i) at
    grid rows k: returns (its sum over the subjects, the sum of squares) per row."""
    n = T.size
    U = np.cumsum(u)
    last = np.searchsorted(t, T, "right") - 1
    Ui = np.where(last >= 0, U[np.maximum(last, 0)], 0.0)
    P1 = np.concatenate([[0.0], np.cumsum(Ui)])
    P2 = np.concatenate([[0.0], np.cumsum(Ui * Ui)])
    before = np.searchsorted(T, t[rows], "left")
    Uk = U[rows]
    return P1[before] + (n - before) * Uk, P2[before] + (n - before) * Uk * Uk


def hazard_variance(h, nmix, rows=None, a=None):
    """The library's variance of H at grid rows (default: all).  With weights a (one per grid
    row) it is the variance of sum_j a_j (inc1_j + inc2_j) by the same formula, every
    per-row contribution taken times a_j: the delta method of the restricted mean."""
    K = h["t"].size
    rows = np.arange(K) if rows is None else np.asarray(rows)
    a = np.ones(K) if a is None else np.asarray(a, dtype=np.float64)
    pq = (1 - h["pmix"]) * h["pmix"]
    dpi = np.cumsum(a * h["g12"] * (h["dh2"] - h["dh1"]))[rows]
    vpi = pq * dpi * dpi / nmix if math.isfinite(nmix) else 0.0
    parts = []
    for k in (1, 2):
        n = h[f"n{k}"]
        s1, s2 = accumulators_at(h[f"T{k}"], h["t"], a * h[f"u{k}"], rows)
        v = (s2 - s1 * s1 / n) / (n - 1) / n
        M = np.cumsum(a * a * h[f"m{k}"])[rows] / n
        lag = np.concatenate([[0.0], np.cumsum(a * h[f"p{k}"])[:-1]])
        X = -np.cumsum(a * h[f"r{k}"] * h[f"u{k}"] * lag)[rows] / n
        parts.append((v, M, X))
    (v1, M1, X1), (v2, M2, X2) = parts
    return 2 * X2 + 2 * X1 + v2 + vpi + v1 + M1 + M2


def last_rows(h, times):
    """The grid row in force at each time (the last at or before it), -1 before the first."""
    return np.searchsorted(h["t"], times, "right") - 1


def defined_to(time, event, group, pmix):
    """Where the mixture is defined to, by the analysis core's rule (tavisk_fit_new)."""
    ends, caps = [], []
    for k, weight in ((1, 1 - pmix), (2, pmix)):
        if weight <= 0:
            continue
        mine = np.asarray(group) == k
        last = time[mine].max()
        ends.append(last)
        if np.any(mine & (time == last) & ~np.asarray(event, dtype=bool)):
            caps.append(last)
    return min(caps + [max(ends)])


# --------------------------------------------------------- each sample's own curves in numpy

def sample_counts(time, event, group):
    """Per sample: distinct times, at risk, events, censorings."""
    out = []
    for k in (1, 2):
        mine = np.asarray(group) == k
        t, e = time[mine], np.asarray(event, dtype=bool)[mine]
        u, where = np.unique(t, return_inverse=True)
        d = np.bincount(where, weights=e, minlength=u.size)
        c = np.bincount(where, weights=~e, minlength=u.size)
        at_risk = t.size - np.concatenate([[0], np.cumsum(d + c)[:-1]])
        out.append((u, at_risk, d, c))
    return out


def own_curve(counts, half_censored=False):
    """A sample's curve and its variance at its distinct times: Kaplan-Meier's with
    Greenwood's variance, or with half_censored the actuarial life table (the prototype of
    method="grouped", below)."""
    u, y, d, c = counts
    at = y - 0.5 * c if half_censored else y
    with np.errstate(divide="ignore", invalid="ignore"):
        step = np.where(d > 0, 1 - d / at, 1.0)
        surv = np.cumprod(step)
        green = np.cumsum(np.where((d > 0) & (at > d), d / (at * (at - d)), 0.0))
    return u, surv, np.where(surv > 0, surv * surv * green, 0.0)


def step_at(u, values, times, before=1.0):
    row = np.searchsorted(u, times, "right") - 1
    return np.where(row >= 0, values[np.maximum(row, 0)], before)


def grouped_mixture(time, event, group, pmix, nmix, times, half_censored=True):
    """PROTOTYPE of method="grouped": the mixture of the samples' actuarial life tables.

    Times that are grouped (whole days, weeks, rounded) are intervals: the events at a time
    fell somewhere in its interval, and so did the censorings, on average half-way.  Each
    sample's curve is the life table,
        S_k = prod over its distinct times of (1 - d / (Y - c/2)),
    Y the subjects at risk at the start of the time (time >= it), d its events and c its
    censorings, with Greenwood's variance on the same effective numbers at risk,
        V_k = S_k^2 * sum of d / ((Y - c/2)(Y - c/2 - d))   (0 where S_k = 0),
    and the mixture is that of method="curves":
        S = (1 - pmix) S1 + pmix S2,
        var = (1 - pmix)^2 V1 + pmix^2 V2 + (S1 - S2)^2 pmix (1 - pmix) / nmix.
    Without censoring it is the Kaplan-Meier mixture.  Returns surv, std.err, S1, S2 at times."""
    parts = []
    for counts in sample_counts(time, event, group):
        u, s, v = own_curve(counts, half_censored)
        parts.append((step_at(u, s, times), step_at(u, v, times, 0.0)))
    (s1, v1), (s2, v2) = parts
    q = 1 - pmix
    var = q * q * v1 + pmix * pmix * v2
    if math.isfinite(nmix):
        var = var + (s1 - s2) ** 2 * (pmix * q / nmix)
    return q * s1 + pmix * s2, np.sqrt(var), s1, s2


def log_band(surv, std_err, z=Z_LIBRARY):
    """exp(log S -/+ z se/S), the upper limit capped at 1 (NaN where S is 0)."""
    with np.errstate(divide="ignore", invalid="ignore"):
        width = z * std_err / surv
        return surv * np.exp(-width), np.minimum(1.0, surv * np.exp(width))


def log_log_band(surv, std_err, z=Z_LIBRARY):
    """survfit's log-log band from the same standard error."""
    with np.errstate(divide="ignore", invalid="ignore"):
        cumhaz = -np.log(surv)
        width = z * (std_err / surv) / cumhaz
        return np.exp(-cumhaz * np.exp(width)), np.exp(-cumhaz * np.exp(-width))


def tie_statistics(fit_hazard, fit_curves, time, event, group):
    """PROTOTYPE of fit.ties: the criterion of the tie warning, in standard errors of the fit.

    form     for the hazard method: max over the kept rows of |P_events - P_times| /
             std.err, where P_events is the product over the grid rows (one per event) of
             (1 - inc_j) and P_times the product over the distinct times of (1 - dH), dH
             the increments of a time added up.  The two differ only where events share a
             time, by about the sum of d(d - 1)/(2 Y^2) over tied times: the share of the
             exp(-H) form's bias that ties make and that does not shrink with n (its other
             share, exp(-H) against P_events, is O(1/n) and largest in the thin tail).
    at_risk  for either method: max over the kept rows of |KM mixture - life-table mixture|
             / std.err of the curves: what counting a time's censorings at risk for all of
             it does, which is zero unless censorings share a time with events.
    The warning fires where either exceeds TIE_THRESHOLD."""
    pmix = fit_hazard.pmix
    table = fit_hazard.table
    times = np.asarray(table["time"], dtype=np.float64)
    out = {}
    h = hazard_terms(time, event, group, pmix)
    inc = h["inc1"] + h["inc2"]
    last = np.searchsorted(h["t"], times, "right") - 1
    start = np.searchsorted(h["t"], times, "left")
    H = np.concatenate([[0.0], np.cumsum(inc)])
    by_events = np.cumprod(1 - inc)[last]
    by_times = np.cumprod(1 - (H[last + 1] - H[start]))
    se = np.asarray(table["std.err"], dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = np.where(se > 0, np.abs(by_events - by_times) / se, 0.0)
    out["form"] = float(np.max(ratio)) if times.size else 0.0
    ctable = fit_curves.table
    ctimes = np.asarray(ctable["time"], dtype=np.float64)
    grouped, _, _, _ = grouped_mixture(time, event, group, pmix, math.inf, ctimes)
    cse = np.asarray(ctable["std.err"], dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = np.where(cse > 0, np.abs(np.asarray(ctable["surv"]) - grouped) / cse, 0.0)
    out["at_risk"] = float(np.max(ratio)) if ctimes.size else 0.0
    return out


TIE_THRESHOLD = 0.3



def thin_marks(time, event, group, pmix, times, fewest=3):
    """PROTOTYPE of the thin column (fewest = 3), and the mark at other counts (Table 10's
    fewest = 1).  A time is marked where a sample of non-zero weight has fewer than `fewest`
    events at or before it: its share of the variance then rests on so few events (none: its
    curve is 1 and its variance 0) that the band cannot be trusted.  Returns 1 where marked,
    0 elsewhere."""
    marked = np.zeros(np.size(times), dtype=bool)
    for k, weight in ((1, 1 - pmix), (2, pmix)):
        if weight <= 0:
            continue
        mine = (np.asarray(group) == k) & np.asarray(event, dtype=bool)
        events = np.sort(time[mine])
        marked |= np.searchsorted(events, times, "right") < fewest
    return marked.astype(np.float64)


def pmix_sides(pmix, nmix, kind, z=Z_LIBRARY):
    """The standard errors of pmix below and above it, from an interval for a proportion
    observed in nmix trials (nmix > 0, not necessarily whole):
      "wald"    sqrt(p q / nmix) on both sides (the plug-in binomial variance, the package's
                std.err, and its limits up to version 1.1);
      "wilson"  (the PROTOTYPE of the package's limits) the score interval, centre (p + z^2/(2 nmix)) / (1 + z^2/nmix), half-width
                z / (1 + z^2/nmix) * sqrt(p q / nmix + z^2 / (4 nmix^2)); each side's
                distance from p over z;
      "logit"   expit(logit p -/+ z / sqrt(nmix p q)), each side's distance over z (at p = 0
                or 1 no interval: both sides 0, as "wald").
    The band of the curve then takes, for its lower and its upper limit, the side of pmix
    in which the curve moves that way."""
    q = 1 - pmix
    if kind == "wald":
        s = math.sqrt(pmix * q / nmix)
        return s, s
    if kind == "wilson":
        z2n = z * z / nmix
        centre = (pmix + z2n / 2) / (1 + z2n)
        half = z / (1 + z2n) * math.sqrt(pmix * q / nmix + z2n / (4 * nmix))
        return (pmix - (centre - half)) / z, ((centre + half) - pmix) / z
    if kind == "logit":
        if pmix <= 0 or pmix >= 1:
            return 0.0, 0.0
        middle, width = math.log(pmix / q), z / math.sqrt(nmix * pmix * q)
        low, high = 1 / (1 + math.exp(-(middle - width))), 1 / (1 + math.exp(-(middle + width)))
        return (pmix - low) / z, (high - pmix) / z
    raise ValueError(kind)


def pmix_band(surv, var0, slope, sides, z=Z_LIBRARY):
    """The log band exp(log S -/+ z se/S) with pmix's term taken from the side in which S
    moves: var0 the variance with pmix known, slope dS/dpmix, sides (below, above)."""
    below, above = sides
    up_side = np.where(slope > 0, above, below)   # pmix moving so that S rises
    down_side = np.where(slope > 0, below, above)
    with np.errstate(divide="ignore", invalid="ignore"):
        se_up = np.sqrt(var0 + slope * slope * up_side * up_side) / surv
        se_down = np.sqrt(var0 + slope * slope * down_side * down_side) / surv
    return surv * np.exp(-z * se_down), np.minimum(1.0, surv * np.exp(z * se_up))


def rmean_hazard_se(time, event, group, pmix, nmix, tau):
    """PROTOTYPE of fit.rmst's standard error for the hazard method: the analytic standard
    error of its restricted mean up to tau, by the delta method on its cumulative hazard.

    The restricted mean is the area under exp(-H) from 0 to tau; a change dH_j of the
    increment of grid row j moves it by -A_j dH_j, A_j the area under the fit's step curve
    from t_j to tau.  Its variance is therefore the library's variance of H (tavisk.h) with
    every per-row contribution of row j taken times A_j (its squares times A_j^2, the pmix
    derivative dpi and the influence accumulators summed with A_j, each cross term's two
    factors with their own rows' A): hazard_variance(terms, nmix, a=A) at the last row at or
    before tau.  Returns (rmean, se)."""
    h = hazard_terms(time, event, group, pmix)
    keep = h["t"] <= tau
    if not keep.any():
        return tau, 0.0
    t = h["t"][keep]
    surv = np.exp(-h["H"][keep])
    # the step curve's distinct steps up to tau, the value after each time's last event
    last = np.concatenate([t[1:] != t[:-1], [True]])
    steps, values = t[last], surv[last]
    edges = np.concatenate([steps, [tau]])
    pieces = values * np.diff(edges)
    after = np.concatenate([np.cumsum(pieces[::-1])[::-1], [0.0]])  # area from steps[i] on
    rmean = steps[0] + after[0]
    area = after[np.searchsorted(steps, t, "left")]
    a = np.zeros(h["t"].size)
    a[keep] = area
    var = hazard_variance(h, nmix, rows=[np.flatnonzero(keep)[-1]], a=a)[0]
    return rmean, math.sqrt(max(var, 0.0))


# --------------------------------------------------------- the simultaneous band

def philox4x32_10(counter, key):
    """Philox4x32-10 (Salmon et al., SC 2011) on arrays of counters: counter is four uint32
    arrays, key two uint32 numbers; returns the four output words, as the analysis core's
    philox4x32_10 computes them one block at a time."""
    c0, c1, c2, c3 = (np.asarray(c, dtype=np.uint64) for c in counter)
    k0, k1 = np.uint64(key[0]), np.uint64(key[1])
    mask = np.uint64(0xFFFFFFFF)
    for round_ in range(10):
        if round_:
            k0, k1 = (k0 + np.uint64(0x9E3779B9)) & mask, (k1 + np.uint64(0xBB67AE85)) & mask
        p0 = np.uint64(0xD2511F53) * c0
        p1 = np.uint64(0xCD9E8D57) * c2
        c0, c1, c2, c3 = ((p1 >> np.uint64(32)) ^ c1 ^ k0, p1 & mask,
                          (p0 >> np.uint64(32)) ^ c3 ^ k1, p0 & mask)
    return c0, c1, c2, c3


def band_normals(seed, purpose, draws, count):
    """The normals of the simultaneous band's draws, from counter-based streams: normal i of
    stream `purpose` of draw m is the block at the counter (i, purpose, m mod 2^32, m div
    2^32) under the key (seed mod 2^32, seed div 2^32), its words w0..w3 giving
    u1 = unit(w0, w1), u2 = unit(w2, w3) (the bootstrap's unit()) and
    z = sqrt(-2 log u1) cos(2 pi u2), numpy's log and cosine where the core writes out its
    own (the same to a few units in the last place).  Returns a (draws, count) array."""
    m = np.repeat(np.arange(draws, dtype=np.uint64), count)
    i = np.tile(np.arange(count, dtype=np.uint64), draws)
    key = (seed & 0xFFFFFFFF, seed >> 32)
    w = philox4x32_10((i, np.full(i.size, purpose, dtype=np.uint64), m & np.uint64(0xFFFFFFFF),
                       m >> np.uint64(32)), key)

    def unit(high, low):
        bits = ((high << np.uint64(32)) | low) >> np.uint64(12)
        return (bits.astype(np.float64) + 0.5) * 2.220446049250313e-16

    u1, u2 = unit(w[0], w[1]), unit(w[2], w[3])
    return (np.sqrt(-2 * np.log(u1)) * np.cos(2 * math.pi * u2)).reshape(draws, count)


# The streams' purposes (0, 1, 2 are the bootstrap's).
BAND_EVENTS1, BAND_EVENTS2, BAND_PMIX, BAND_SUBJECTS1, BAND_SUBJECTS2 = 3, 4, 5, 6, 7
BAND_DRAWS = 1000


class Normals:
    """Where the prototype band's normals come from: the counter-based streams (seed given),
    as the package draws them, or numpy's generator (rng given): the same distribution."""

    def __init__(self, rng=None, seed=None):
        self.rng, self.seed = rng, seed

    def __call__(self, purpose, draws, count):
        if self.seed is not None:
            return band_normals(self.seed, purpose, draws, count)
        return self.rng.standard_normal((draws, count))


def critical_value(sup, level):
    """The level-quantile of the draws' largest standardised deviations: the
    ceil(level * M)-th smallest of the M."""
    ordered = np.sort(sup)
    return float(ordered[max(0, math.ceil(level * sup.size) - 1)])


def curves_process(counts, pmix, nmix, times, normals, draws, weights=(None, None)):
    """The curves method's process at times: (draws, times) deviations of
    (1 - pmix) K1 + pmix K2 and their standard deviation.  Each sample's increments get a
    multiplier, W_k(t) = sum over its event times u <= t of G_u sqrt(d / (Y (Y - d))), which
    has Greenwood's variance, and dK_k = -K_k W_k; pmix moves the whole curve at once,
    (K2 - K1) sqrt(pmix (1 - pmix) / nmix) G_0.  weights: the factors of K1 and K2 (for the
    contrast, (a - b) and (b - a)), default (1 - pmix, pmix)."""
    w1 = (1 - pmix) if weights[0] is None else weights[0]
    w2 = pmix if weights[1] is None else weights[1]
    total = np.zeros((draws, np.size(times)))
    var = np.zeros(np.size(times))
    curves = []
    for k, (u, y, d, c) in enumerate(counts):
        weight = w1 if k == 0 else w2
        u_e, y_e, d_e = u[d > 0], y[d > 0], d[d > 0]
        with np.errstate(divide="ignore", invalid="ignore"):
            scale = np.where(y_e > d_e, np.sqrt(d_e / (y_e * (y_e - d_e))), 0.0)
        surv = np.cumprod(1 - d_e / y_e)
        K = step_at(u_e, surv, times)
        curves.append(K)
        if weight == 0 or u_e.size == 0:
            continue
        G = normals(BAND_EVENTS1 + k, draws, u_e.size)
        W = np.cumsum(G * scale, axis=1)
        row = np.searchsorted(u_e, times, "right") - 1
        Wt = np.where(row >= 0, W[:, np.maximum(row, 0)], 0.0)
        green = np.cumsum(scale * scale)
        var += (weight * K) ** 2 * np.where(row >= 0, green[np.maximum(row, 0)], 0.0)
        total -= weight * K * Wt
    if math.isfinite(nmix) and weights == (None, None):
        spread = (curves[1] - curves[0]) * math.sqrt(pmix * (1 - pmix) / nmix)
        total += spread * normals(BAND_PMIX, draws, 1)
        var += spread * spread
    return total, np.sqrt(var), curves


def hazard_process(h, nmix, rows, normals, draws):
    """The hazard method's process of H at grid rows: (draws, rows) deviations and their
    standard deviation.  Each event's increment gets a multiplier, G_j inc_j (the variance of
    the sum is the library's M1 + M2); each subject's accumulator gets one, its deviation from
    the sample's mean over n_k (the library's v1, v2); and pmix one draw times dpi, the
    derivative of H in pmix.  The library's cross terms are left out of the process, so its
    own standard deviation standardises it; the band then uses the library's std.cumhaz."""
    G = normals(BAND_EVENTS1, draws, h["t"].size)  # one per event, sample 1's and 2's in turn
    inc = h["inc1"] + h["inc2"]
    Z = np.cumsum(G * inc, axis=1)[:, rows]
    var = np.cumsum(inc * inc)[rows]
    for k, purpose in ((1, BAND_SUBJECTS1), (2, BAND_SUBJECTS2)):
        T, n = h[f"T{k}"], h[f"n{k}"]
        U = np.cumsum(h[f"u{k}"])
        last = np.searchsorted(h["t"], T, "right") - 1
        Ui = np.where(last >= 0, U[np.maximum(last, 0)], 0.0)
        Gs = normals(purpose, draws, n)
        CG = np.concatenate([np.zeros((draws, 1)), np.cumsum(Gs, axis=1)], axis=1)
        CGU = np.concatenate([np.zeros((draws, 1)), np.cumsum(Gs * Ui, axis=1)], axis=1)
        before = np.searchsorted(T, h["t"][rows], "left")
        s1, s2 = accumulators_at(T, h["t"], h[f"u{k}"], rows)
        mean = s1 / n
        Uk = U[rows]
        total = CG[:, -1:]
        Z += (CGU[:, before] + Uk * (total - CG[:, before]) - mean * total) / n
        var += (s2 - s1 * s1 / n) / (n * n)
    if math.isfinite(nmix):
        dpi = np.cumsum(h["g12"] * (h["dh2"] - h["dh1"]))[rows]
        scale = dpi * math.sqrt(h["pmix"] * (1 - h["pmix"]) / nmix)
        Z += scale * normals(BAND_PMIX, draws, 1)
        var += scale * scale
    return Z, np.sqrt(var)


def simultaneous_band(fit, time, event, group, span, normals, draws=BAND_DRAWS, level=0.95):
    """PROTOTYPE of band="simultaneous" over the times span = (from, to).

    The curve's standardised deviation sup over the fit's rows in the span of |Z(t)| / sd(t)
    is drawn `draws` times from multipliers of each sample's increments and a draw for pmix
    (curves_process, hazard_process); the critical value c is its level-quantile, and the
    band is the log band with c in place of z, exp(log S -/+ c std.err / S), for the hazard
    method exp(-H -/+ c std.cumhaz).  Returns (row times in force over the span, lower,
    upper, c): the first row is the one in force at `from`."""
    table = fit.table
    times = np.asarray(table["time"], dtype=np.float64)
    first = max(0, np.searchsorted(times, span[0], "right") - 1)
    last = np.searchsorted(times, span[1], "right")
    chosen = times[first:last]
    surv = np.asarray(table["surv"], dtype=np.float64)[first:last]
    if fit.method == "curves":
        Z, sd, _ = curves_process(sample_counts(time, event, group), fit.pmix, fit.nmix,
                                  chosen, normals, draws)
    else:
        h = hazard_terms(time, event, group, fit.pmix)
        rows = np.searchsorted(h["t"], chosen, "right") - 1
        Z, sd = hazard_process(h, fit.nmix, rows, normals, draws)
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = np.where(sd > 0, np.abs(Z) / sd, 0.0)
    c = critical_value(ratio.max(axis=1), level)
    cumhaz = np.asarray(table["cumhaz"], dtype=np.float64)[first:last]
    se = np.asarray(table["std.cumhaz"], dtype=np.float64)[first:last]
    lower, upper = np.exp(-cumhaz - c * se), np.minimum(1.0, np.exp(c * se - cumhaz))
    if times[first] > span[0]:  # before the first row the curve is 1, exactly
        chosen, lower, upper = (np.concatenate([[span[0]], chosen]), np.concatenate([[1.0], lower]),
                                np.concatenate([[1.0], upper]))
    return chosen, lower, upper, c


def contrast_band(fit, time, event, group, a, b, span, normals, draws=BAND_DRAWS, level=0.95):
    """PROTOTYPE of the contrast's simultaneous band, S_a - S_b over span: the same
    multipliers driving both mixtures, standardised by the process's own deviation, and the
    band difference -/+ c std.err with the contrast's std.err.  Returns (times, lower,
    upper, c)."""
    table = fit.contrast(a, b)
    times = np.asarray(table["time"], dtype=np.float64)
    first = max(0, np.searchsorted(times, span[0], "right") - 1)
    last = np.searchsorted(times, span[1], "right")
    chosen = times[first:last]
    if fit.method == "curves":
        Z, sd, _ = curves_process(sample_counts(time, event, group), 0.5, math.inf, chosen,
                                  normals, draws, weights=(b - a, a - b))
    else:
        parts = []
        for pmix in (a, b):
            h = hazard_terms(time, event, group, pmix)
            parts.append(h)
        rows = np.searchsorted(parts[0]["t"], chosen, "right") - 1
        S = [np.exp(-h["H"][rows]) for h in parts]
        draws_events = normals(BAND_EVENTS1, draws, parts[0]["t"].size)
        inc = [h["inc1"] + h["inc2"] for h in parts]
        Z = -S[0] * np.cumsum(draws_events * inc[0], axis=1)[:, rows] \
            + S[1] * np.cumsum(draws_events * inc[1], axis=1)[:, rows]
        var = (S[0] ** 2 * np.cumsum(inc[0] ** 2)[rows] + S[1] ** 2 * np.cumsum(inc[1] ** 2)[rows]
               - 2 * S[0] * S[1] * np.cumsum(inc[0] * inc[1])[rows])
        for k, purpose in ((1, BAND_SUBJECTS1), (2, BAND_SUBJECTS2)):
            h0 = parts[0]
            T, n = h0[f"T{k}"], h0[f"n{k}"]
            Gs = normals(purpose, draws, n)
            CG = np.concatenate([np.zeros((draws, 1)), np.cumsum(Gs, axis=1)], axis=1)
            before = np.searchsorted(T, h0["t"][rows], "left")
            centred, Uis, Uks = [], [], []
            for sign, h, s in ((-1, parts[0], S[0]), (1, parts[1], S[1])):
                U = np.cumsum(h[f"u{k}"])
                last_row = np.searchsorted(h["t"], T, "right") - 1
                Ui = np.where(last_row >= 0, U[np.maximum(last_row, 0)], 0.0)
                CGU = np.concatenate([np.zeros((draws, 1)), np.cumsum(Gs * Ui, axis=1)], axis=1)
                s1, _ = accumulators_at(T, h["t"], h[f"u{k}"], rows)
                total = CG[:, -1:]
                Z += sign * s * (CGU[:, before] + U[rows] * (total - CG[:, before])
                                 - s1 / n * total) / n
                Uis.append(Ui)
                Uks.append(U[rows])
                centred.append((sign * s, s1))
            # the exact variance of the two accumulators' combination
            P = [np.concatenate([[0.0], np.cumsum(x)]) for x in
                 (Uis[0] * Uis[0], Uis[1] * Uis[1], Uis[0] * Uis[1])]
            rest = n - before
            s00 = P[0][before] + rest * Uks[0] ** 2
            s11 = P[1][before] + rest * Uks[1] ** 2
            s01 = P[2][before] + rest * Uks[0] * Uks[1]
            (f0, m0), (f1, m1) = centred
            var += (f0 * f0 * (s00 - m0 * m0 / n) + f1 * f1 * (s11 - m1 * m1 / n)
                    + 2 * f0 * f1 * (s01 - m0 * m1 / n)) / (n * n)
        sd = np.sqrt(np.maximum(var, 0.0))
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = np.where(sd > 0, np.abs(Z) / sd, 0.0)
    c = critical_value(ratio.max(axis=1), level)
    difference = np.asarray(table["difference"], dtype=np.float64)[first:last]
    se = np.asarray(table["std.err"], dtype=np.float64)[first:last]
    lower, upper = difference - c * se, difference + c * se
    if times.size and times[first] > span[0]:
        chosen, lower, upper = (np.concatenate([[span[0]], chosen]), np.concatenate([[0.0], lower]),
                                np.concatenate([[0.0], upper]))
    return chosen, lower, upper, c


def covers_whole(steps, lower, upper, truth, span, dense=False):
    """1 where a step band holds a continuous truth over all of span: on each step's stretch
    [s_i, s_i+1) within the span the truth lies within the step's limits.  A monotone truth
    (a mixture) has its extremes at the stretch's two ends; with dense, for a truth that need
    not be monotone (a contrast), it is also read at 7 points inside each stretch.  NaN
    without rows."""
    if steps.size == 0:
        return math.nan
    ends = np.concatenate([steps[1:], [span[1]]])
    left = np.maximum(steps, span[0])
    right = np.minimum(ends, span[1])
    points = np.linspace(0.0, 1.0, 9 if dense else 2)
    values = truth(left[:, None] + (right - left)[:, None] * points[None, :])
    low, high = values.min(axis=1), values.max(axis=1)
    return float(np.all((lower <= low) & (high <= upper)))


# --------------------------------------------------------- bootstrap intervals

def _normal_quantile(p):
    """The standard normal quantile (bisection on erfc: slow, exact enough for the study)."""
    low, high = -40.0, 40.0
    for _ in range(100):
        middle = 0.5 * (low + high)
        if 0.5 * math.erfc(-middle / math.sqrt(2)) < p:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def _type7(values, p):
    values = np.sort(values)
    index = (values.size - 1) * p
    lo = int(math.floor(index))
    hi = min(lo + 1, values.size - 1)
    return values[lo] + (index - lo) * (values[hi] - values[lo])


def _hazard_at(time, event, group, pmix, times, variance=False):
    """H and (with variance) its library variance at times, NaN past defined_to."""
    h = hazard_terms(time, event, group, pmix)
    rows = last_rows(h, times)
    H = np.where(rows >= 0, h["H"][np.maximum(rows, 0)], 0.0)
    end = defined_to(time, event, group, pmix)
    H = np.where(np.asarray(times) <= end, H, np.nan)
    if not variance:
        return H
    v = np.where(rows >= 0, hazard_variance(h, math.inf, rows=np.maximum(rows, 0)), 0.0)
    return H, np.where(np.isnan(H), np.nan, v)


def bootstrap_intervals(rng, time, event, group, pmix, times, replicates, level=0.95):
    """CANDIDATE DESIGNS: bootstrap intervals for the hazard method's curve at times, pmix
    known, each sample resampled with its size:
      percentile    the (1 - level)/2 and (1 + level)/2 quantiles of the replicates' S*;
      BCa           Efron's bias-corrected and accelerated percentiles: z0 = Phi^-1 of the
                    share of replicates below the estimate, the acceleration a from the
                    jackknife over the subjects, a = sum d^3 / (6 (sum d^2)^1.5) with d the
                    mean of the leave-one-out estimates less each; the quantiles at
                    Phi(z0 + (z0 + z_p) / (1 - a (z0 + z_p))) for z_p at each end;
      studentised   on H: t* = (H* - H) / se*(H*) with each replicate's own library standard
                    error; H's limits H - t*_hi se, H - t*_lo se, and S = exp(-H) of them.
    Returns {name: (lower, upper)} of S at the times."""
    in2 = np.asarray(group) == 2
    index = [np.flatnonzero(~in2), np.flatnonzero(in2)]
    H, v = _hazard_at(time, event, group, pmix, times, variance=True)
    se = np.sqrt(v)
    stars, studs = [], []
    for _ in range(replicates):
        pick = np.concatenate([ix[rng.integers(0, ix.size, ix.size)] for ix in index])
        Hs, vs = _hazard_at(time[pick], event[pick], group[pick], pmix, times, variance=True)
        stars.append(Hs)
        with np.errstate(divide="ignore", invalid="ignore"):
            studs.append(np.where(vs > 0, (Hs - H) / np.sqrt(vs), np.nan))
    stars, studs = np.array(stars), np.array(studs)
    jack = np.array([_hazard_at(np.delete(time, i), np.delete(event, i), np.delete(group, i),
                                pmix, times) for i in range(time.size)])
    lo_p, hi_p = (1 - level) / 2, (1 + level) / 2
    out = {name: (np.full(len(times), np.nan), np.full(len(times), np.nan))
           for name in ("percentile", "BCa", "studentised")}
    for j in range(len(times)):
        if np.isnan(H[j]):
            continue
        s = np.exp(-stars[:, j])
        s = s[~np.isnan(s)]
        if s.size < 10:
            continue
        estimate = math.exp(-H[j])
        out["percentile"][0][j], out["percentile"][1][j] = _type7(s, lo_p), _type7(s, hi_p)
        share = (np.sum(s < estimate) + 0.5 * np.sum(s == estimate)) / s.size
        share = min(max(share, 0.5 / s.size), 1 - 0.5 / s.size)
        z0 = _normal_quantile(share)
        theta = np.exp(-jack[:, j])
        theta = theta[~np.isnan(theta)]
        d = theta.mean() - theta
        acc = np.sum(d ** 3) / (6 * np.sum(d * d) ** 1.5) if np.sum(d * d) > 0 else 0.0
        ends = []
        for p in (lo_p, hi_p):
            zp = _normal_quantile(p)
            ends.append(0.5 * math.erfc(-(z0 + (z0 + zp) / (1 - acc * (z0 + zp))) / math.sqrt(2)))
        out["BCa"][0][j], out["BCa"][1][j] = _type7(s, ends[0]), _type7(s, ends[1])
        t = studs[:, j]
        t = t[~np.isnan(t)]
        if t.size >= 10 and se[j] > 0:
            out["studentised"][0][j] = math.exp(-(H[j] - _type7(t, lo_p) * se[j]))
            out["studentised"][1][j] = min(1.0, math.exp(-(H[j] - _type7(t, hi_p) * se[j])))
    return out


def fit_design(data, d, pmix=None, nmix=None, **settings):
    time, event, group = data
    return quiet_fit(time, event, group, pmix=d["pmix"] if pmix is None else pmix,
                     nmix=d["nmix"] if nmix is None else nmix, **settings)


def design_label(d):
    n1, n2 = d["n"]
    size = f"{n1}" if n1 == n2 else f"{n1}/{n2}"
    return f"{PAIR_NAMES[d['pair']]}, n = {size}, pmix {d['pmix']:g}"


CENSOR_LABELS = {"none": lambda how: "none", "exp": lambda how: f"Exp({how[1]:g})",
                 "unif": lambda how: f"U(0, {how[1]:g})",
                 "window": lambda how: f"U({how[1]:g}, {how[2]:g})",
                 "late": lambda how: f"{100 * how[1]:g}% lost over [{how[2]:g}, {how[3]:g}]",
                 "early": lambda how: f"{100 * how[1]:g}% lost over [0, {how[2]:g}]",
                 "min": lambda how: f"{censor_label(how[1])} and {censor_label(how[2])}"}


def censor_label(how):
    return CENSOR_LABELS[how[0]](how)


# ------------------------------------------------- table 8: beyond the first design

def beyond_cells(quick):
    cells = [design("first", (50, 50)), design("crossing", (50, 50), pmix=0.3),
             design("crossing", (500, 500), pmix=0.3), design("lognormal", (50, 50)),
             design("lognormal", (500, 500)), design("first", (50, 500)),
             design("first", (500, 50)), design("first", (500, 500), pmix=0.02),
             design("first", (500, 500), pmix=0.98), design("first", (2000, 2000))]
    return cells[:3] if quick else cells


BEYOND_BANDS = (("hazard", "log"), ("hazard", "log-log"), ("curves", "log"),
                ("curves", "log-log"))


def beyond_replicate(rng, d):
    data = design_data(rng, d)
    times = design_times(d)
    truth = design_target(d, times)
    out = {}
    for method, band in BEYOND_BANDS:
        surv, std_err, lower, upper, thin = at_times(
            fit_design(data, d, method=method, conf_type=band), times,
            ("surv", "std.err", "lower", "upper", "thin"))
        out[f"cover {method} {band}"] = covered(lower, upper, truth, ~np.isnan(surv))
        if band == "log":
            out[f"error {method}"] = surv - truth
            out[f"se {method}"] = std_err
    out["thin"] = thin
    return out


def beyond_table(cells, results, replicates):
    rows = []
    for d, found in zip(cells, results):
        for method in METHODS:
            rows.append((design_label(d), method)
                        + tuple(percent(found[f"cover {method} {band}"][:, j])
                                for band in ("log", "log-log") for j in range(3))
                        + tuple(mean_with_se(found[f"error {method}"][:, j]) for j in (1, 2))
                        + (se_sd_ratio(found[f"se {method}"][:, 1],
                                       found[f"error {method}"][:, 1]),
                           percent(found["thin"][:, 0])))
    return "\n\n".join([
        f"Coverage (%) of the 95% log and log-log bands at the 25th/50th/75th percentile "
        f"times of the true mixture, pmix known, censoring Exp(0.1) in both samples, "
        f"continuous times; {replicates} data sets per design, the same for both methods.  "
        f"Bias at the 50th and 75th percentile times, SE/SD at the 50th, and the share of "
        f"data sets in which a sample of non-zero weight has fewer than 3 events up to the "
        f"25th percentile time (the fit's thin column there: thin at 25 %).",
        markdown(("design", "method", "log 25", "log 50", "log 75", "log-log 25",
                  "log-log 50", "log-log 75", "bias 50", "bias 75", "SE/SD 50",
                  "thin at 25 %"), rows)])


# ------------------------------------------------- table 9: tied times

def ties_cells(quick):
    sizes = (100,) if quick else (100, 500, 2000)
    grids = (0.25,) if quick else (0.0, 0.1, 0.25)
    return [design("first", (n, n), censor=(c, c), grid=g) for g in grids
            for c in (("none",), LIGHT, HEAVY) for n in sizes]


def ties_replicate(rng, d):
    data = design_data(rng, d)
    times = design_times(d)
    truth = design_target(d, times)
    defined = None
    out = {}
    fits = {}
    for method in METHODS:
        fit = fit_design(data, d, method=method)
        fits[method] = fit
        surv, std_err, lower, upper = at_times(fit, times)
        defined = ~np.isnan(surv)
        out[f"error {method}"] = surv - truth
        out[f"cover {method}"] = covered(lower, upper, truth, defined)
    surv, _, lower, upper = at_times(fit_design(data, d, method="grouped"), times)
    out["error grouped"] = np.where(defined, surv - truth, np.nan)
    out["cover grouped"] = covered(lower, upper, truth, defined)
    ties = fits["hazard"].ties
    out["form"] = np.array([ties.form])
    out["at risk"] = np.array([ties.at_risk])
    return out


def ties_table(cells, results, replicates):
    rows = []
    for d, found in zip(cells, results):
        name = ("cont." if not d["grid"] else f"{d['grid']:g}", censor_label(d["censor"][0]),
                d["n"][0])
        form, at_risk = found["form"][:, 0], found["at risk"][:, 0]
        warn = (form > TIE_THRESHOLD) | (at_risk > TIE_THRESHOLD)
        rows.append(name + tuple(percent(found[f"cover {m}"][:, j]) for m in
                                 ("hazard", "curves", "grouped") for j in range(3))
                    + tuple(mean_with_se(found[f"error {m}"][:, 1]) for m in
                            ("hazard", "curves", "grouped"))
                    + tuple(percent(x > limit) for x in (form, at_risk)
                            for limit in (TIE_THRESHOLD, 1))
                    + (percent(warn),))
    return "\n\n".join([
        f"Times rounded to the nearest multiple of the grid (cont.: not rounded), events and "
        f"censorings alike, S1 = Weibull(1.5, 1), S2 = Exp(0.4), pmix 0.5 known; censoring "
        f"in both samples; {replicates} data sets per row.  Coverage (%) of the 95% log band "
        f"at the 25th/50th/75th percentile times of the grouped truth for the hazard method, "
        f"the curves method and method=\"grouped\" (the samples' actuarial life tables), "
        f"the bias of each at the median, and the shares of data sets in which the hazard "
        f"fit's tie statistics (fit.ties) pass {TIE_THRESHOLD:g} and 1, in the fit's "
        f"standard errors: the tied events' share of the exp(-H) form's bias (form), and "
        f"the Kaplan-Meier mixture off the life-table mixture (at risk); warns %: either "
        f"passes {TIE_THRESHOLD:g}, where the hazard fit warns (TiesWarning).",
        markdown(("times", "censoring", "n", "hazard 25", "hazard 50", "hazard 75",
                  "curves 25", "curves 50", "curves 75", "grouped 25", "grouped 50",
                  "grouped 75", "hazard bias 50", "curves bias 50", "grouped bias 50",
                  f"form > {TIE_THRESHOLD:g} %", "form > 1 %", f"at risk > {TIE_THRESHOLD:g} %",
                  "at risk > 1 %",
                  "warns %"), rows),
        large_sample_ties()])


def large_sample_ties():
    """The large-sample limit with whole days: the estimators' values when every count is
    its expectation (no Monte Carlo error; the standard error at N per sample from
    Greenwood's asymptotic variance of the Kaplan-Meier mixture, over sqrt(N))."""
    day = 1 / 365.25
    d = design("first", (1, 1), censor=(LIGHT, LIGHT), grid=day)
    lines = []
    for label, rate in (("none", 0.0), ("Exp(0.1)", 0.1), ("Exp(0.5)", 0.5)):
        days = np.arange(0, 366)
        # densities on a fine grid within each day: events and censorings at each rounded day
        fine = 40
        parts = []
        for dist in FIRST_PAIR:
            e, c, y = [], [], []
            for g in days:
                lo, hi = max(0.0, (g - 0.5) * day), (g + 0.5) * day
                t = np.linspace(lo, hi, fine + 1)
                s = dist_surv(dist, t)
                cens = np.exp(-rate * t)
                # P(event in [lo, hi)) = int f_T S_C, P(censored there) = int f_C S_T
                dens_t = -np.gradient(s, t)
                dens_c = rate * cens
                w = np.full(t.size, (t[1] - t[0]))
                w[0] = w[-1] = w[0] / 2
                e.append(np.sum(w * dens_t * cens))
                c.append(np.sum(w * dens_c * s))
                y.append(float(dist_surv(dist, lo) * math.exp(-rate * lo)))
            parts.append((np.array(e), np.array(c), np.array(y)))
        q = 1 - d["pmix"]
        (e1, c1, y1), (e2, c2, y2) = parts
        den = q * y1 + d["pmix"] * y2
        hazard = np.exp(-np.cumsum(q * y1 / den * e1 / y1 + d["pmix"] * y2 / den * e2 / y2))
        km = q * np.cumprod(1 - e1 / y1) + d["pmix"] * np.cumprod(1 - e2 / y2)
        life = (q * np.cumprod(1 - e1 / (y1 - c1 / 2))
                + d["pmix"] * np.cumprod(1 - e2 / (y2 - c2 / 2)))
        var = sum(w * w * np.cumprod(1 - e / y) ** 2 * np.cumsum(e / (y * (y - e)))
                  for w, (e, c, y) in ((q, parts[0]), (d["pmix"], parts[1])))
        truth = design_mixture(d, 365.5 * day)
        for records in (10 ** 6, 10 ** 8):
            se = math.sqrt(var[-1] / (records / 2))
            lines.append((label, f"{records:.0e}".replace("+0", ""), f"{truth:.5f}",
                          f"{(hazard[-1] - truth) / se:+.1f}", f"{(km[-1] - truth) / se:+.1f}",
                          f"{(life[-1] - truth) / se:+.1f}"))
    return ("Whole days at scale: S1, S2 as above with times in years, rounded to whole days "
            "(1/365.25), pmix 0.5, at day 365: each method's limit (the counts at their "
            "expectations) less the truth, in standard errors at N records (N/2 per sample); "
            "no Monte Carlo error, the figures are the model's.\n\n"
            + markdown(("censoring", "records", "truth", "hazard off (se)", "curves off (se)",
                        "grouped off (se)"), lines))


# ------------------------------------------------- table 10: thin samples

THIN_PROBS = (0.05, 0.1, 0.25)


def thin_cells(quick):
    cells = [design("first", (50, 500)), design("first", (500, 50)),
             design("first", (50, 500), pmix=0.2), design("first", (50, 50))]
    return cells[:2] if quick else cells


def thin_replicate(rng, d):
    data = design_data(rng, d)
    times = design_times(d, THIN_PROBS)
    truth = design_target(d, times)
    out = {"thin 1": thin_marks(*data, d["pmix"], times, 1)}
    for method, band in BEYOND_BANDS:
        surv, _, lower, upper, thin = at_times(
            fit_design(data, d, method=method, conf_type=band), times,
            ("surv", "std.err", "lower", "upper", "thin"))
        out[f"cover {method} {band}"] = covered(lower, upper, truth, ~np.isnan(surv))
    out["thin 3"] = thin
    return out


def thin_table(cells, results, replicates):
    rows = []
    for d, found in zip(cells, results):
        for j, prob in enumerate(THIN_PROBS):
            for method, band in BEYOND_BANDS:
                cover = found[f"cover {method} {band}"][:, j]
                row = (design_label(d), f"{100 * prob:g}", f"{method} {band}", percent(cover))
                for k in (1, 3):
                    marked = found[f"thin {k}"][:, j] == 1
                    row += (percent(marked), percent(cover[marked]), percent(cover[~marked]))
                rows.append(row)
    return "\n\n".join([
        f"A thin sample beside a large one: coverage (%) of the 95% bands at early times (the "
        f"5th, 10th and 25th percentile times of the true mixture), pmix known, censoring "
        f"Exp(0.1) in both samples; {replicates} data sets per design.  Split by whether a "
        f"sample of non-zero weight has no event (fewer than 1) up to the time, and by the "
        f"fit's thin column: fewer than 3 events.",
        markdown(("design", "percentile", "band", "cover all", "no event %",
                  "cover, no event", "cover, >= 1 event", "< 3 events %", "cover, < 3",
                  "cover, >= 3"), rows)])


# ------------------------------------------------- table 11: harm, not p alone

HARM_SCENARIOS = (
    ("equal: U(0, 3) in both", {"censor": (("unif", 3.0), ("unif", 3.0))}),
    ("proportional: Exp(0.5) in 1, Exp(1) in 2", {"censor": (("exp", 0.5), ("exp", 1.0))}),
    ("late loss: 50% of sample 2 lost over [1, 2.5]; both cut at 3",
     {"censor": (("none",), ("late", 0.5, 1.0, 2.5)), "cut": (3.0, 3.0)}),
    ("U(0, 3) in sample 2 only", {"censor": (("none",), ("unif", 3.0))}),
)
HARM_SHARES = (0.25, 0.5, 1.0)
HARM_SHARE = 0.5


def harm_cells(quick):
    sizes = (50, 100) if quick else (50, 100, 1000)
    return [{"scenario": i, "n": n} for i in range(len(HARM_SCENARIOS)) for n in sizes]


def harm_design(cell):
    return design("first", (cell["n"], cell["n"]), **HARM_SCENARIOS[cell["scenario"]][1])


def harm_replicate(rng, cell):
    d = harm_design(cell)
    data = design_data(rng, d)
    times = design_times(d)
    truth = design_target(d, times)
    out = {}
    for method, band in BEYOND_BANDS:
        fit = fit_design(data, d, method=method, conf_type=band)
        surv, _, lower, upper = at_times(fit, times)
        out[f"cover {method} {band}"] = covered(lower, upper, truth, ~np.isnan(surv))
        if method == "hazard" and band == "log":
            out["p"] = np.array([fit.check.p_value])
            out["ratio"] = np.array([fit.check.harm])
            out["warns"] = np.array([float(fit.check.warns)])
    return out


def harm_table(cells, results, replicates):
    fire_rows, cover_rows = [], []
    for cell, found in zip(cells, results):
        name = (HARM_SCENARIOS[cell["scenario"]][0], cell["n"])
        p, ratio = found["p"][:, 0], found["ratio"][:, 0]
        tested = ~np.isnan(p)
        by_p = np.where(tested, (p < 0.01).astype(float), 0.0)
        # at HARM_SHARE, the package's own warning (fit.check.warns)
        fires = {s: found["warns"][:, 0] == 1 if s == HARM_SHARE else
                 tested & (p < 0.01) & (ratio >= s) for s in HARM_SHARES}
        fire_rows.append(name + (percent(tested), percent(by_p)) + tuple(
            percent(fires[s].astype(float)) for s in HARM_SHARES))
        chosen = [np.ones(p.size, bool), by_p == 1] + [fires[s] for s in HARM_SHARES[1:]]
        for method, band in BEYOND_BANDS:
            cover = found[f"cover {method} {band}"]
            cover_rows.append(name + (f"{method} {band}",) + tuple(
                percent(cover[each, j]) for each in chosen for j in (1, 2)))
    return "\n\n".join([
        f"Where censoring differs, and where it does not: pmix 0.5 known, S1 = Weibull(1.5, "
        f"1), S2 = Exp(0.4); {replicates} data sets per row.  The share of data sets where the "
        f"check is made (tested %), where its p-value alone is below 0.01 (the warning of "
        f"versions up to 1.1), and where the harm rule fires: p < 0.01 and the check's "
        f"estimated bias at its worst time at least the given share of the log band's "
        f"half-width there (fit.check.harm; at {HARM_SHARE:g}, the package's warning, "
        f"fit.check.warns).",
        markdown(("scenario", "n", "tested %", "p < 0.01 %") + tuple(
            f"harm >= {s:g} %" for s in HARM_SHARES), fire_rows),
        f"Coverage (%) of each band at the 50th and 75th percentile times, in all data sets, "
        f"in those where p < 0.01, and in those where the harm rule fires at "
        f"{' and at '.join(f'{s:g}' for s in HARM_SHARES[1:])} of the half-width.",
        markdown(("scenario", "n", "band", "all 50", "all 75", "p fires 50", "p fires 75")
                 + tuple(f"harm {s:g} {q}" for s in HARM_SHARES[1:] for q in ("50", "75")),
                 cover_rows)])


# ------------------------------------------------- table 12: the check's size, wider

SIZE_WIDE = (
    ("staggered entry: U(1, 3) both", {"censor": (("window", 1.0, 3.0),) * 2}, (500, 1000, 2000, 5000)),
    ("staggered entry and Exp(0.2), both", {"censor": (("min", ("window", 1.0, 3.0), ("exp", 0.2)),) * 2},
     (2000,)),
    ("U(0, 3) both, n1/n2 = 500/50", {"censor": (("unif", 3.0),) * 2, "sizes": (500, 50)}, (0,)),
    ("U(0, 3) both, n1/n2 = 50/500", {"censor": (("unif", 3.0),) * 2, "sizes": (50, 500)}, (0,)),
    ("grouped to 0.25, Exp(0.3) both", {"censor": ((("exp", 0.3),) * 2), "grid": 0.25}, (1000,)),
    ("grouped to 0.25, staggered entry U(1, 3) both",
     {"censor": (("window", 1.0, 3.0),) * 2, "grid": 0.25}, (1000,)),
)


def size_wide_cells(quick):
    cells = [{"scenario": i, "n": n} for i, (_, _, sizes) in enumerate(SIZE_WIDE)
             for n in sizes]
    return cells[:2] if quick else cells


def size_wide_design(cell):
    _, settings, _ = SIZE_WIDE[cell["scenario"]]
    settings = dict(settings)
    sizes = settings.pop("sizes", (cell["n"], cell["n"]))
    return design("first", sizes, **settings)


def size_wide_replicate(rng, cell):
    d = size_wide_design(cell)
    data = design_data(rng, d)
    fit = fit_design(data, d)
    return {"check": np.array([fit.check.p_value]),
            "harm": np.array([math.nan if math.isnan(fit.check.p_value)
                              else float(fit.check.warns)])}


def size_wide_table(cells, results, replicates):
    rows = []
    for cell, found in zip(cells, results):
        d = size_wide_design(cell)
        p = found["check"][:, 0]
        rows.append((SIZE_WIDE[cell["scenario"]][0], f"{d['n'][0]}/{d['n'][1]}",
                     percent(~np.isnan(p)), percent(rejections(p, 0.01), 2),
                     percent(rejections(p, 0.05), 2), percent(found["harm"][:, 0], 2)))
    return "\n\n".join([
        f"The check's size where censoring is alike, beyond Table 3: pmix 0.5 known; "
        f"{replicates} data sets per row.  Rejection rates (%) among the data sets where a "
        f"test is made, and the rate at which the package warns (fit.check.warns: p < 0.01 "
        f"and the estimated bias at least {HARM_SHARE:g} of the band's half-width).",
        markdown(("scenario", "n1/n2", "tested %", "check at 1%", "check at 5%",
                  "harm rule %"), rows)])


# ------------------------------------------------- table 13: pmix from few trials

NMIX_SMALL = 20


def nmix_cells(quick):
    cells = [{"n": n, "pmix": p, "nmix": NMIX_SMALL} for p in (0.2, 0.5)
             for n in ((1000,) if quick else (100, 1000))]
    return cells + ([] if quick else [{"n": 1000, "pmix": 0.2, "nmix": 20.5}])


PMIX_KINDS = ("wald", "wilson", "logit")


def nmix_replicate(rng, cell):
    d = design("first", (cell["n"], cell["n"]), pmix=cell["pmix"])
    data = design_data(rng, d)
    nmix = cell["nmix"]
    if float(nmix).is_integer():
        estimate = rng.binomial(int(nmix), cell["pmix"]) / nmix
    else:
        # a proportion whose effective number of trials is not whole: Beta with the
        # binomial's mean and variance p q / nmix
        total = nmix - 1
        estimate = rng.beta(cell["pmix"] * total, (1 - cell["pmix"]) * total)
    times = design_times(d)
    truth = design_target(d, times)
    out = {}
    for kind in PMIX_KINDS:
        below, above = pmix_sides(estimate, nmix, kind)
        z = Z_LIBRARY
        out[f"pmix {kind}"] = np.array(
            [float(estimate - z * below <= cell["pmix"] <= estimate + z * above)])
    for method in METHODS:
        known = fit_design(data, d, pmix=estimate, nmix=math.inf, method=method)
        surv, std_err = at_times(known, times, ("surv", "std.err"))
        defined = ~np.isnan(surv)
        if method == "curves":
            _, _, s1, s2 = grouped_mixture(*data, estimate, math.inf, times,
                                           half_censored=False)
            slope = s2 - s1
        else:
            h = hazard_terms(*data, estimate)
            rows = last_rows(h, times)
            dpi = np.cumsum(h["g12"] * (h["dh2"] - h["dh1"]))
            slope = -surv * np.where(rows >= 0, dpi[np.maximum(rows, 0)], 0.0)
        for kind in PMIX_KINDS:
            lower, upper = pmix_band(surv, std_err ** 2, slope, pmix_sides(estimate, nmix, kind))
            out[f"cover {method} {kind}"] = covered(lower, upper, truth, defined)
        lower, upper = at_times(fit_design(data, d, pmix=estimate, nmix=nmix, method=method),
                                times, ("lower", "upper"))
        out[f"cover {method} package"] = covered(lower, upper, truth, defined)
    return out


def nmix_table(cells, results, replicates):
    rows = []
    for cell, found in zip(cells, results):
        for method in METHODS:
            for kind in ("package",) + PMIX_KINDS:
                rows.append((cell["n"], f"{cell['pmix']:g}", f"{cell['nmix']:g}", method, kind)
                            + tuple(percent(found[f"cover {method} {kind}"][:, j])
                                    for j in range(3))
                            + (percent(found[f"pmix {kind}"][:, 0]) if kind != "package"
                               else "-",))
    return "\n\n".join([
        f"pmix estimated from nmix trials and declared so (an nmix of 20.5: a Beta draw with "
        f"the binomial's mean and variance), censoring Exp(0.1) in both samples; "
        f"{replicates} data sets per row.  Coverage (%) of the 95% log band at the "
        f"25th/50th/75th percentile times of the true mixture: the package's (package, whose "
        f"limits take Wilson's term), and the band rebuilt from the fit with pmix known "
        f"whose pmix term takes each side from the plug-in binomial variance (wald, the "
        f"package's limits up to version 1.1), the Wilson or the logit interval of pmix; "
        f"and the coverage of those intervals of pmix itself.",
        markdown(("n", "pmix", "nmix", "method", "pmix term", "cover 25", "cover 50",
                  "cover 75", "pmix interval covers"), rows)])


# ------------------------------------------------- table 14: restricted mean, small n

RMEAN_SIZES = (50, 100, 1000)
CONTRAST_TIMES_SMALL = (0.5, 1.0, 2.0, 3.0)


def rmean_se_cells(quick):
    return [{"n": n} for n in ((50,) if quick else RMEAN_SIZES)]


def rmean_se_replicate(rng, cell, boot_replicates):
    d = design("first", (cell["n"], cell["n"]))
    data = design_data(rng, d)
    drawn = rng.binomial(50, 0.5) / 50
    seed = int(rng.integers(2**63))
    out = {}
    for label, trials, nmix in RMEAN_PMIX:
        pmix = 0.5 if trials is None else drawn
        fit = fit_design(data, d, pmix=pmix, nmix=nmix)
        table = fit.rmst(TAU)
        out[f"rmean {label} delta"] = np.asarray(table["rmean"], dtype=np.float64)
        out[f"se {label} delta"] = np.asarray(table["se"], dtype=np.float64)
        out[f"package {label}"] = out[f"rmean {label} delta"]
        curves = fit_design(data, d, pmix=pmix, nmix=nmix, method="curves").rmst(TAU)
        out[f"rmean {label} curves"] = np.asarray(curves["rmean"], dtype=np.float64)
        out[f"se {label} curves"] = np.asarray(curves["se"], dtype=np.float64)
        if cell["n"] <= 100 and label == "known":
            boot = tavisk.bootstrap(fit, boot_replicates, seed=seed, executor="serial",
                                    progress=False).rmst(TAU)
            out["boot se"] = np.asarray(boot["se"], dtype=np.float64)
            out["boot lower"] = np.asarray(boot["lower"], dtype=np.float64)
            out["boot upper"] = np.asarray(boot["upper"], dtype=np.float64)
    if cell["n"] <= 100:
        out.update(contrast_measures(*data, CONTRAST_TIMES_SMALL, "contrast "))
    return out


def rmean_se_table(cells, results, replicates, boot_replicates):
    truth = restricted_mean(TAU, 0.5)
    rows, small_rows = [], []
    z = Z_LIBRARY
    for cell, found in zip(cells, results):
        for label, _, _ in RMEAN_PMIX:
            for how in ("delta", "curves"):
                estimate = found[f"rmean {label} {how}"][:, 0]
                se = found[f"se {label} {how}"][:, 0]
                rows.append((cell["n"], label, "hazard, fit.rmst (delta method)" if how ==
                             "delta" else "curves, fit.rmst", mean_with_se(estimate, truth),
                             se_sd_ratio(se, estimate),
                             percent(covered(estimate - z * se, estimate + z * se, truth,
                                             ~np.isnan(estimate)))))
            if "boot se" in found and label == "known":
                estimate = found[f"package {label}"][:, 0]
                rows.append((cell["n"], label, f"hazard, bootstrap B = {boot_replicates}",
                             mean_with_se(estimate, truth),
                             se_sd_ratio(found["boot se"][:, 0], estimate),
                             percent(covered(found["boot lower"][:, 0], found["boot upper"][:, 0],
                                             truth, ~np.isnan(estimate)))))
        if "contrast error hazard" in found:
            small_rows += contrast_rows(cell["n"], found, CONTRAST_TIMES_SMALL, "contrast ")
    return "\n\n".join([
        f"The restricted mean up to tau = {TAU:g} (true value {truth:.4f}) at small n, pmix 0.5 "
        f"known or estimated from 50 trials, censoring Exp(0.1) in both samples; "
        f"{replicates} data sets per n.  The hazard method's fit.rmst: its analytic standard "
        f"error (the delta method on its cumulative hazard) and the limits rmean -/+ z se, "
        f"beside the curves method's fit.rmst and, at n <= 100, the bootstrap's standard "
        f"error and percentile limits.",
        markdown(("n", "pmix", "standard error", "bias", "SE/SD", "cover %"), rows),
        f"The contrast S_a - S_b at pmix {CONTRAST[0]:g} and {CONTRAST[1]:g} at n <= 100, "
        f"as Table 7 (t = 3 is near the 90th percentile of the mixtures).",
        markdown(("n", "method", "t", "true difference", "bias", "SE/SD", "cover %"),
                 small_rows)])


# ------------------------------------------------- table 15: simultaneous bands

def simultaneous_cells(quick):
    cells = [design("first", (100, 100), pmix=0.3), design("first", (300, 300), pmix=0.3),
             design("first", (300, 300), pmix=0.3, nmix=50), design("first", (50, 500)),
             design("crossing", (300, 300), pmix=0.3),
             design("first", (300, 300), pmix=0.3, censor=(HEAVY, HEAVY))]
    return cells[:1] if quick else cells


SPAN_PROBS = (0.1, 0.75)


def band_steps(table, span, before):
    """The rows of a step table (a fit's or a contrast's) in force over span: the one in
    force at span[0] and those in (span[0], span[1]], with their limits; before the first
    row the curve is exactly `before` (1, or 0 for a contrast).  Returns (times, lower,
    upper)."""
    times = np.asarray(table["time"], dtype=np.float64)
    first = max(0, np.searchsorted(times, span[0], "right") - 1)
    last = np.searchsorted(times, span[1], "right")
    chosen = times[first:last]
    lower = np.asarray(table["lower"], dtype=np.float64)[first:last]
    upper = np.asarray(table["upper"], dtype=np.float64)[first:last]
    if times.size == 0 or times[first] > span[0]:
        chosen, lower, upper = (np.concatenate([[span[0]], chosen]),
                                np.concatenate([[before], lower]),
                                np.concatenate([[before], upper]))
    return chosen, lower, upper


def simultaneous_replicate(rng, d, draws):
    data = design_data(rng, d)
    pmix = d["pmix"]
    if math.isfinite(d["nmix"]):
        pmix = rng.binomial(int(d["nmix"]), d["pmix"]) / d["nmix"]
    span = tuple(design_times(d, SPAN_PROBS))
    seed = int(rng.integers(2**63))
    out = {}
    a, b = CONTRAST

    def truth(t):
        return design_mixture(d, t)

    def difference(t):
        return design_mixture(d, t, a) - design_mixture(d, t, b)

    for method in METHODS:
        pointwise = fit_design(data, d, pmix=pmix, method=method)
        if pointwise.defined_to < span[1]:
            for name in ("pointwise", "simultaneous", "c", "contrast pointwise",
                         "contrast simultaneous", "contrast c"):
                out[f"{method} {name}"] = np.array([np.nan])
            continue
        fit = fit_design(data, d, pmix=pmix, method=method, band="simultaneous",
                         band_times=span, seed=seed, band_draws=draws)
        out[f"{method} simultaneous"] = np.array(
            [covers_whole(*band_steps(fit.table, span, 1.0), truth, span)])
        out[f"{method} c"] = np.array([fit.band_critical])
        out[f"{method} pointwise"] = np.array(
            [covers_whole(*band_steps(pointwise.table, span, 1.0), truth, span)])
        # the contrast of the mixtures at pmix 0.3 and 0.6, both known
        contrast = fit.contrast(a, b)
        out[f"{method} contrast simultaneous"] = np.array(
            [covers_whole(*band_steps(contrast, span, 0.0), difference, span,
                          dense=True)])
        out[f"{method} contrast c"] = np.array([contrast.attrs["critical"]])
        out[f"{method} contrast pointwise"] = np.array(
            [covers_whole(*band_steps(pointwise.contrast(a, b), span, 0.0),
                          difference, span, dense=True)])
    return out


def simultaneous_table(cells, results, replicates, draws):
    rows = []
    for d, found in zip(cells, results):
        label = design_label(d) + ("" if d["censor"][0] == LIGHT else
                                   f", censoring {censor_label(d['censor'][0])}") + (
            "" if not math.isfinite(d["nmix"]) else f", pmix from {d['nmix']:g} trials")
        for method in METHODS:
            rows.append((label, method, percent(found[f"{method} pointwise"][:, 0]),
                         percent(found[f"{method} simultaneous"][:, 0]),
                         mean_with_se(found[f"{method} c"][:, 0], digits=2, sign=False),
                         percent(found[f"{method} contrast pointwise"][:, 0]),
                         percent(found[f"{method} contrast simultaneous"][:, 0]),
                         mean_with_se(found[f"{method} contrast c"][:, 0], digits=2,
                                      sign=False)))
    return "\n\n".join([
        f"Coverage (%) of the whole curve between the 10th and the 75th percentile times of "
        f"the true mixture: the share of data sets in which the band holds the truth at every "
        f"time of that span, for the pointwise 95% log band and band=\"simultaneous\" "
        f"over that span (critical value c from band_draws={draws} draws of multipliers of "
        f"each sample's increments and of pmix), and the same for the contrast of the mixtures at "
        f"pmix {CONTRAST[0]:g} and {CONTRAST[1]:g}; censoring Exp(0.1) in both samples unless "
        f"said; {replicates} data sets per design, left out where the curve is undefined "
        f"before the span ends.",
        markdown(("design", "method", "pointwise", "simultaneous", "mean c",
                  "contrast pointwise", "contrast simultaneous", "contrast mean c"), rows)])


# ------------------------------------------------- table 16: bootstrap intervals

def bootint_cells(quick):
    sizes = (20,) if quick else (20, 50, 100)
    return [{"n": n, "censoring": c} for n in sizes for c in ("light", "heavy")]


def bootint_replicate(rng, cell, boot_replicates):
    censor = CENSORING[cell["censoring"]]
    d = design("first", (cell["n"], cell["n"]), censor=(censor, censor))
    data = design_data(rng, d)
    times = design_times(d)
    truth = design_target(d, times)
    out = {}
    for band in ("log", "log-log"):
        surv, _, lower, upper = at_times(fit_design(data, d, conf_type=band), times)
        out[f"cover {band}"] = covered(lower, upper, truth, ~np.isnan(surv))
    defined = ~np.isnan(surv)
    for name, (lower, upper) in bootstrap_intervals(rng, *data, 0.5, times,
                                                    boot_replicates).items():
        out[f"cover {name}"] = np.where(np.isnan(lower) & defined, np.nan,
                                        covered(lower, upper, truth, defined))
    return out


def bootint_table(cells, results, replicates, boot_replicates):
    rows = []
    for cell, found in zip(cells, results):
        rows.append((cell["n"], cell["censoring"]) + tuple(
            percent(found[f"cover {name}"][:, j]) for name in
            ("log", "log-log", "percentile", "BCa", "studentised") for j in range(3)))
    return "\n\n".join([
        f"Bootstrap intervals of the hazard method's curve at n <= 100, pmix 0.5 known, "
        f"continuous times; {replicates} data sets per row, B = {boot_replicates} "
        f"resamples each (each sample with its size).  Coverage (%) at the 25th/50th/75th "
        f"percentile times of the analytic log and log-log bands, and of the candidate "
        f"percentile, BCa and studentised (on H, with each resample's library standard "
        f"error) intervals.",
        markdown(("n", "censoring") + tuple(f"{name} {q}" for name in
                                            ("log", "log-log", "percentile", "BCa", "stud.")
                                            for q in ("25", "50", "75")), rows)])


# --------------------------------------------- K strata and delayed entry in numpy
#
# The candidate design of issue 30 (standardised curves over K strata with a weight vector,
# and delayed entry), for the curves method only; the analysis core does not have it yet.
# python/tests/test_study.py checks it against survfit's Surv(entry, exit, status) curves
# (tests/survfit/, made by tests/survfit/make_fixtures.R) at K = 1 and per stratum.

Z_95 = 1.959963984540054  # qnorm(0.975), survfit's z at conf.int = 0.95


def stratum_counts(exit, event, entry=None):
    """One stratum's counts at its distinct exit times u: at risk Y (entry < u <= exit, or
    exit >= u without entries), events d, censorings c; and where its curve stops being
    known, by the rule of strata_curve.  Returns (u, Y, d, c, cap, peak)."""
    exit = np.asarray(exit, dtype=np.float64)
    event = np.asarray(event, dtype=bool)
    u, where = np.unique(exit, return_inverse=True)
    d = np.bincount(where, weights=event, minlength=u.size)
    c = np.bincount(where, weights=~event, minlength=u.size)
    exits = np.sort(exit)
    if entry is None:
        at_risk = exit.size - np.searchsorted(exits, u, "left")
        gap = np.inf
    else:
        entries = np.sort(np.asarray(entry, dtype=np.float64))
        # entry < u <= exit: those with exit >= u less those with entry >= u (exit > entry)
        at_risk = np.searchsorted(entries, u, "left") - np.searchsorted(exits, u, "left")
        # Just after u: entry <= u < exit.  Nobody there while someone enters later is a
        # gap in the risk set: the curve across it cannot be estimated.
        after = np.searchsorted(entries, u, "right") - np.searchsorted(exits, u, "right")
        later = np.searchsorted(entries, u, "right") < entries.size
        gaps = np.flatnonzero((after == 0) & later)
        gap = u[gaps[0]] if gaps.size else np.inf
    cap = min(gap, u[-1] if c[-1] > 0 else np.inf)
    # The risk set's peak: before it the stratum is still filling up by its entries.
    peak = u[int(np.argmax(at_risk))]
    return u, at_risk.astype(np.float64), d, c, cap, peak


def strata_curve(strata, weights, nmix, times, z=Z_LIBRARY, small=None):
    """CANDIDATE DESIGN: method="curves" over K strata with a weight vector, with or without
    delayed entry.

    strata  per stratum, in the groups' order, (exit, event, entry or None); weights the
            weight of each, summing to one.  The first stratum's weight is taken as 1 less
            the sum of the others (added in order), so that at K = 2 the weights are
            today's (1 - pmix, pmix) to the bit.
    Each stratum's own curve is Kaplan-Meier's over its risk sets (entry < t <= exit),
        S_k = prod over its event times of (1 - d/Y),  V_k = S_k^2 sum d/(Y (Y - d)),
    (V_k 0 where S_k is 0), and
        S   = sum_k w_k S_k,
        var = sum_k w_k^2 V_k + sum_{j<k} (S_j - S_k)^2 w_j w_k / nmix,
    the last sum (the multinomial variance of weights estimated from nmix trials,
    sum_j sum_k S_j S_k (w_j delta_jk - w_j w_k) / nmix, in its pairwise form, which is never
    negative and at K = 2 is today's (S1 - S2)^2 pmix (1 - pmix) / nmix) left out when the
    weights are known (nmix = inf).
    Where it is defined: a stratum of non-zero weight is unknown past a gap in its risk
    set (nobody at risk while others enter later) and past a last exit with a censoring;
    the standardised curve is defined up to the earliest of those and to the last exit
    of the strata of non-zero weight.
    small   None, or a count m: also return, per time, 1 where a stratum of non-zero weight
            had an event among fewer than m at risk, at or before the time, while its
            risk set was still filling (before its peak): the candidate mark of a tiny
            early risk set.
    Returns surv, std_err, the log band (lower, upper), defined (bool) and the fewest at
    risk at such an early event up to each time (inf where none), plus the mark with
    small."""
    times = np.asarray(times, dtype=np.float64)
    w = [float(x) for x in weights]
    w[0] = 1 - sum(w[1:]) if len(w) > 1 else 1.0
    surv = np.zeros(times.size)
    var = np.zeros(times.size)
    curves = []
    defined_to, follow_up = np.inf, -np.inf
    early = np.full(times.size, np.inf)
    for (exit, event, entry), weight in zip(strata, w):
        u, y, d, c, cap, peak = stratum_counts(exit, event, entry)
        with np.errstate(divide="ignore", invalid="ignore"):
            s = np.cumprod(np.where(d > 0, 1 - d / y, 1.0))
            green = np.cumsum(np.where((d > 0) & (y > d), d / (y * (y - d)), 0.0))
        v = np.where(s > 0, s * s * green, 0.0)
        sk, vk = step_at(u, s, times), step_at(u, v, times, 0.0)
        curves.append(sk)
        if weight > 0:
            defined_to = min(defined_to, cap)
            follow_up = max(follow_up, u[-1])
            thin = (d > 0) & (u <= peak)
            if np.any(thin):
                fewest = np.minimum.accumulate(np.where(thin, y, np.inf))
                early = np.minimum(early, step_at(u, fewest, times, np.inf))
        surv = surv + weight * sk
        var = var + (weight * weight) * vk
    if math.isfinite(nmix):
        pairs = np.zeros(times.size)
        for j in range(len(w)):
            for k in range(j + 1, len(w)):
                gap = curves[j] - curves[k]
                pairs = pairs + (gap * gap) * ((w[k] * w[j]) / nmix)
        var = var + pairs
    std_err = np.sqrt(var)
    defined = times <= min(defined_to, follow_up)
    lower, upper = log_band(surv, std_err, z)
    out = [np.where(defined, surv, np.nan), np.where(defined, std_err, np.nan),
           np.where(defined, lower, np.nan), np.where(defined, upper, np.nan), defined, early]
    if small is not None:
        out.append((early < small).astype(np.float64))
    return tuple(out)


def strata_rmean(strata, weights, nmix, tau, z=Z_LIBRARY):
    """CANDIDATE DESIGN: the restricted mean of the standardised curve up to tau,
        rmean = sum_k w_k mu_k,
        var   = sum_k w_k^2 V_k + sum_{j<k} (mu_j - mu_k)^2 w_j w_k / nmix,
    mu_k the area under stratum k's own curve and V_k survfit's variance of it (the sum
    over its event times t_j <= tau of A_j^2 d_j / (Y_j (Y_j - d_j)), A_j the area from t_j
    to tau), with the risk sets of delayed entry.  As the analysis core does, each area is
    the sum of rectangles from the left over every distinct exit time of all the strata,
    and the variance's sum runs from the right, so that at K = 2 this is the curves
    method's restricted mean to the bit.  Returns (rmean, std_err, lower, upper), NaN past
    where the standardised curve is defined."""
    w = [float(x) for x in weights]
    w[0] = 1 - sum(w[1:]) if len(w) > 1 else 1.0
    axis = np.unique(np.concatenate([np.asarray(exit, dtype=np.float64)
                                     for exit, _, _ in strata]))
    axis = axis[axis <= tau]
    mus, vs, defined_to, follow_up = [], [], np.inf, -np.inf
    for (exit, event, entry), weight in zip(strata, w):
        u, y, d, c, cap, _ = stratum_counts(exit, event, entry)
        if weight > 0:
            defined_to, follow_up = min(defined_to, cap), max(follow_up, u[-1])
        # the stratum's counts on the common axis (0 events where it has none)
        row = np.searchsorted(u, axis)
        mine = (row < u.size) & (u[np.minimum(row, u.size - 1)] == axis)
        d_axis = np.where(mine, d[np.minimum(row, u.size - 1)], 0.0)
        y_axis = np.where(mine, y[np.minimum(row, u.size - 1)], 1.0)
        with np.errstate(divide="ignore", invalid="ignore"):
            s = np.cumprod(np.where(d_axis > 0, 1 - d_axis / y_axis, 1.0))
            hh = np.where((d_axis > 0) & (y_axis > d_axis),
                          d_axis / (y_axis * (y_axis - d_axis)), 0.0)
        rectangles = np.diff(np.concatenate([[0.0], axis, [tau]])) * np.concatenate([[1.0], s])
        mus.append(float(np.cumsum(rectangles)[-1]))
        after = np.cumsum(rectangles[::-1])[::-1][1:]  # the area from each axis time to tau
        terms = (after * after) * hh
        vs.append(float(np.cumsum(terms[::-1])[-1]) if terms.size else 0.0)
    if not tau <= min(defined_to, follow_up):
        return (math.nan,) * 4
    rmean = sum(weight * mu for weight, mu in zip(w, mus))
    var = sum((weight * weight) * v for weight, v in zip(w, vs))
    if math.isfinite(nmix):
        var = var + sum(((mus[j] - mus[k]) * (mus[j] - mus[k])) * ((w[k] * w[j]) / nmix)
                        for j in range(len(w)) for k in range(j + 1, len(w)))
    se = math.sqrt(var)
    return rmean, se, rmean - z * se, rmean + z * se


def strata_bands(surv, std_err, z=Z_LIBRARY):
    """The log, log-log and plain bands of a curve and its standard error, survfit's rules
    (the plain band cut to [0, 1])."""
    log = log_band(surv, std_err, z)
    log_log = log_log_band(surv, std_err, z)
    plain = (np.maximum(0.0, surv - z * std_err), np.minimum(1.0, surv + z * std_err))
    return {"log": log, "log-log": log_log, "plain": plain}


def area_of(curve, tau, points=20001):
    """The area under a curve of t from 0 to tau (Simpson's rule)."""
    t = np.linspace(0.0, tau, points)
    weights = np.ones(t.size)
    weights[1:-1:2], weights[2:-1:2] = 4, 2
    return float(np.sum(weights * curve(t)) * (t[1] - t[0]) / 3)


def filling_time(exit, event, entry, m):
    """CANDIDATE DESIGN: where the mark of a tiny early risk set ends, the first exit time
    at which the stratum's number at risk (entry < t <= exit) is m or more; inf if never.
    Rows before it are marked: their values rest on fewer than m subjects, and every later
    value carries the steps taken there."""
    u, y, _, _, _, _ = stratum_counts(exit, event, entry)
    reached = np.flatnonzero(y >= m)
    return u[reached[0]] if reached.size else np.inf


def conditional_curve(exit, event, entry, start, times, z=Z_LIBRARY):
    """The remedy the mark points to: the curve conditional on survival to `start`,
    S(t)/S(start-), the Kaplan-Meier product over the event times from start on, with
    Greenwood's variance over the same times.  Returns surv, lower, upper (log band)."""
    u, y, d, _, _, _ = stratum_counts(exit, event, entry)
    keep = u >= start
    u, y, d = u[keep], y[keep], d[keep]
    with np.errstate(divide="ignore", invalid="ignore"):
        s = np.cumprod(np.where(d > 0, 1 - d / y, 1.0))
        green = np.cumsum(np.where((d > 0) & (y > d), d / (y * (y - d)), 0.0))
    if u.size == 0:
        return (np.full(np.size(times), np.nan),) * 3
    surv = step_at(u, s, times)
    std_err = np.sqrt(np.where(surv > 0, surv * surv * step_at(u, green, times, 0.0), 0.0))
    lower, upper = log_band(surv, std_err, z)
    return surv, lower, upper


# ---------------------------------------- table 17: age-standardised over five strata

# Five age groups with the ICSS 1 weights, years since diagnosis: Weibull(shape 1.2) with
# these scales, so that 5-year survival runs from about 0.84 (15-44) to 0.11 (75+).
STANDARDISED_SCALES = (17.0, 10.0, 7.0, 4.5, 2.5)
STANDARDISED_SHAPE = 1.2
STANDARDISED_TIMES = (1.0, 3.0, 5.0)
STANDARDISED_TAU = 5.0
STANDARDISED_NMIX = 500
# Administrative censoring after staggered diagnosis (time from diagnosis to the close
# uniform on [3, 8]), and losses at rate 0.05 a year.
STANDARDISED_CENSOR = (("window", 3.0, 8.0), ("exp", 0.05))


def standardised_truth(t, weights=None):
    w = tavisk.icss_weights(1).values() if weights is None else weights
    t = np.asarray(t, dtype=np.float64)
    return sum(weight * np.exp(-(t / scale) ** STANDARDISED_SHAPE)
               for weight, scale in zip(w, STANDARDISED_SCALES))


def standardised_cells(quick):
    sizes = (100,) if quick else (100, 1000)
    return [{"n": n, "weights": kind} for n in sizes for kind in ("known", "estimated")]


def standardised_replicate(rng, cell):
    n = cell["n"]
    truth_weights = np.array(list(tavisk.icss_weights(1).values()))
    strata = []
    for scale in STANDARDISED_SCALES:
        latent = scale * rng.weibull(STANDARDISED_SHAPE, n)
        stop = np.minimum(design_censoring(rng, STANDARDISED_CENSOR[0], n),
                          design_censoring(rng, STANDARDISED_CENSOR[1], n))
        strata.append((np.minimum(latent, stop), latent <= stop, None))
    if cell["weights"] == "known":
        fits = {"known": (truth_weights, math.inf)}
    else:
        drawn = rng.multinomial(STANDARDISED_NMIX, truth_weights) / STANDARDISED_NMIX
        fits = {"estimated": (drawn, STANDARDISED_NMIX), "declared known": (drawn, math.inf)}
    times = np.array(STANDARDISED_TIMES)
    truth = standardised_truth(times)
    true_area = area_of(standardised_truth, STANDARDISED_TAU)
    out = {}
    for name, (weights, nmix) in fits.items():
        surv, se, _, _, defined, _ = strata_curve(strata, weights, nmix, times)
        out[f"{name} error"] = surv - truth
        out[f"{name} se"] = se
        for band, (lower, upper) in strata_bands(surv, se).items():
            out[f"{name} cover {band}"] = covered(lower, upper, truth, defined)
        rmean, rse, rlower, rupper = strata_rmean(strata, weights, nmix, STANDARDISED_TAU)
        out[f"{name} rmean error"] = np.array([rmean - true_area])
        out[f"{name} rmean se"] = np.array([rse])
        out[f"{name} rmean cover"] = covered([rlower], [rupper], true_area,
                                             [not math.isnan(rmean)])
    return out


def standardised_table(cells, results, replicates):
    rows, rmean_rows = [], []
    for cell, found in zip(cells, results):
        names = ("known",) if cell["weights"] == "known" else ("estimated", "declared known")
        for name in names:
            weights = ("ICSS 1, known" if name == "known" else
                       f"from {STANDARDISED_NMIX} trials, " +
                       ("nmix given" if name == "estimated" else "taken as known"))
            key = (cell["n"], weights)
            rows.append(key + tuple(percent(found[f"{name} cover {band}"][:, j])
                                    for band in BANDS for j in range(3)) + tuple(
                mean_with_se(found[f"{name} error"][:, j]) for j in range(3)) + tuple(
                se_sd_ratio(found[f"{name} se"][:, j], found[f"{name} error"][:, j])
                for j in range(3)))
            rmean_rows.append(key + (
                percent(found[f"{name} rmean cover"][:, 0]),
                mean_with_se(found[f"{name} rmean error"][:, 0], digits=3),
                se_sd_ratio(found[f"{name} rmean se"][:, 0], found[f"{name} rmean error"][:, 0]),
                percent(np.isnan(found[f"{name} rmean error"][:, 0]))))
    t = "/".join(f"{x:g}" for x in STANDARDISED_TIMES)
    scales = ", ".join(f"{s:g}" for s in STANDARDISED_SCALES)
    return "\n\n".join([
        f"The prototype's age-standardised curve (CANDIDATE DESIGN strata_curve, "
        f"method = \"curves\", Kaplan-Meier per stratum) over the five ICSS age groups with "
        f"the ICSS 1 weights; each group Weibull(shape {STANDARDISED_SHAPE:g}, scales "
        f"{scales}), censored at the close (U(3, 8) after diagnosis) and lost at rate 0.05; "
        f"n per stratum.  Weights known, or estimated as the case mix of {STANDARDISED_NMIX} "
        f"subjects drawn with the ICSS 1 shares, with the multinomial term (nmix given) or "
        f"without it (taken as known).  The target is the standardised curve with the "
        f"ICSS 1 weights at t = {t}; {replicates} data sets per row.  Coverage (%) of "
        f"the 95% bands (the library's z), bias and SE/SD.",
        markdown(("n", "weights") + tuple(f"{band} {x:g}" for band in BANDS
                                          for x in STANDARDISED_TIMES) +
                 tuple(f"bias {x:g}" for x in STANDARDISED_TIMES) +
                 tuple(f"SE/SD {x:g}" for x in STANDARDISED_TIMES), rows),
        f"The restricted mean to tau = {STANDARDISED_TAU:g} (CANDIDATE DESIGN strata_rmean): "
        f"coverage (%) of rmean -/+ z se, bias, SE/SD and the share of data sets where the "
        f"curve is undefined at tau.",
        markdown(("n", "weights", "rmean cover", "rmean bias", "SE/SD", "undefined %"),
                 rmean_rows)])


# ----------------------------------------------------- table 18: delayed entry

# A prevalent cohort per stratum: entry uniform on [0, 1], kept when the latent time is
# past its entry (left truncation), then lost at rate 0.2 after entry.
DELAYED_LATENT = {"Weibull(1.5)": ("weibull", 1.5), "Exp": ("exp",),
                  "Weibull(0.5)": ("weibull", 0.5)}
DELAYED_SCALES = {1: (1.0,), 3: (1.5, 1.0, 0.7)}
DELAYED_WEIGHTS = {1: (1.0,), 3: (0.2, 0.3, 0.5)}
DELAYED_LOSS = 0.2
# The counts m tried for the mark of a tiny early risk set: rows before the time at which
# the stratum's number at risk first reaches m.
EARLY_COUNTS = (5, 10, 20, 50)


def delayed_surv(latent, scale, t):
    t = np.asarray(t, dtype=np.float64)
    if latent[0] == "weibull":
        return np.exp(-(t / scale) ** latent[1])
    return np.exp(-t / scale)


def delayed_truth(cell, t):
    latent = DELAYED_LATENT[cell["latent"]]
    return sum(w * delayed_surv(latent, s, t)
               for w, s in zip(DELAYED_WEIGHTS[cell["k"]], DELAYED_SCALES[cell["k"]]))


@functools.lru_cache(maxsize=None)
def delayed_times(latent, k):
    cell = {"latent": latent, "k": k}
    return tuple(falls_to(lambda t: delayed_truth(cell, t), 1 - q) for q in QUARTILES)


def delayed_cells(quick):
    sizes = (100,) if quick else (100, 1000)
    return [{"latent": latent, "k": k, "n": n} for latent in DELAYED_LATENT for k in (1, 3)
            for n in sizes]


def prevalent(rng, latent, scale, n):
    """n subjects of a prevalent cohort: (entry, exit, event)."""
    entries, times = [], []
    kept = 0
    while kept < n:
        entry = rng.uniform(0.0, 1.0, 2 * n)
        if latent[0] == "weibull":
            t = scale * rng.weibull(latent[1], 2 * n)
        else:
            t = rng.exponential(scale, 2 * n)
        keep = t > entry
        entries.append(entry[keep])
        times.append(t[keep])
        kept += int(keep.sum())
    entry, t = np.concatenate(entries)[:n], np.concatenate(times)[:n]
    stop = entry + rng.exponential(1 / DELAYED_LOSS, n)
    return entry, np.minimum(t, stop), t <= stop


def delayed_replicate(rng, cell):
    latent = DELAYED_LATENT[cell["latent"]]
    strata = []
    for scale in DELAYED_SCALES[cell["k"]]:
        entry, exit, event = prevalent(rng, latent, scale, cell["n"])
        strata.append((exit, event, entry))
    times = np.array(delayed_times(cell["latent"], cell["k"]))
    truth = delayed_truth(cell, times)
    tau = times[-1]
    true_area = area_of(lambda t: delayed_truth(cell, t), tau)
    surv, se, _, _, defined, _ = strata_curve(strata, DELAYED_WEIGHTS[cell["k"]], math.inf,
                                              times)
    out = {"error": surv - truth, "se": se, "undefined": (~defined).astype(np.float64)}
    for band, (lower, upper) in strata_bands(surv, se).items():
        out[f"cover {band}"] = covered(lower, upper, truth, defined)
    if cell["k"] == 1:
        exit, event, entry = strata[0]
        log_lower, log_upper = strata_bands(surv, se)["log"]
        for m in EARLY_COUNTS:
            start = filling_time(exit, event, entry, m)
            marked = times < start
            out[f"marked {m}"] = marked.astype(np.float64)
            hit = covered(log_lower, log_upper, truth, defined)
            out[f"cover unmarked {m}"] = np.where(marked, np.nan, hit)
            out[f"cover marked {m}"] = np.where(marked, hit, np.nan)
            c_surv, c_lower, c_upper = conditional_curve(exit, event, entry, start, times)
            c_truth = truth / delayed_truth(cell, start) if math.isfinite(start) else truth
            out[f"conditional {m}"] = np.where(marked, np.nan, covered(
                c_lower, c_upper, c_truth, defined & ~np.isnan(c_surv)))
            out[f"start {m}"] = np.array([start])
    rmean, rse, rlower, rupper = strata_rmean(strata, DELAYED_WEIGHTS[cell["k"]], math.inf,
                                              tau)
    out["rmean error"] = np.array([rmean - true_area])
    out["rmean se"] = np.array([rse])
    out["rmean cover"] = covered([rlower], [rupper], true_area, [not math.isnan(rmean)])
    return out


def delayed_table(cells, results, replicates):
    rows, rmean_rows, early_rows = [], [], []
    for cell, found in zip(cells, results):
        weights = "1" if cell["k"] == 1 else "0.2/0.3/0.5"
        key = (cell["latent"], f"{cell['k']} ({weights})", cell["n"])
        rows.append(key + tuple(percent(found[f"cover {band}"][:, j])
                                for band in BANDS for j in range(3)) + tuple(
            mean_with_se(found["error"][:, j]) for j in range(3)) + tuple(
            se_sd_ratio(found["se"][:, j], found["error"][:, j]) for j in range(3)) + (
            percent(found["undefined"][:, 2]),))
        rmean_rows.append(key + (percent(found["rmean cover"][:, 0]),
                                 mean_with_se(found["rmean error"][:, 0], digits=3),
                                 se_sd_ratio(found["rmean se"][:, 0],
                                             found["rmean error"][:, 0])))
        if cell["k"] == 1:
            truth_at = lambda t: delayed_truth(cell, t)  # noqa: E731
            for m in EARLY_COUNTS:
                starts = found[f"start {m}"][:, 0]
                finite = starts[np.isfinite(starts)]
                early_rows.append((cell["latent"], cell["n"], m,
                                   f"{np.median(finite):.3f}" if finite.size else "-",
                                   f"{1 - truth_at(np.median(finite)):.3f}"
                                   if finite.size else "-") + tuple(
                    percent(found[f"marked {m}"][:, j]) for j in range(3)) + tuple(
                    percent(found[f"{name} {m}"].ravel())
                    for name in ("cover marked", "cover unmarked", "conditional")))
    return "\n\n".join([
        "The prototype's curve with delayed entry (CANDIDATE DESIGN strata_curve: Kaplan-"
        "Meier per stratum over the risk sets entry < t <= exit).  Each stratum a prevalent "
        "cohort: entry uniform on [0, 1], kept when its latent time is past the entry, lost "
        f"at rate {DELAYED_LOSS:g} after entry; latent Weibull(1.5), exponential or Weibull(0.5) "
        "(a hazard high early), with "
        "scale 1 (K = 1) or 1.5, 1, 0.7 (K = 3, weights known); n per stratum.  Coverage (%) "
        "of the 95% bands at the 25th/50th/75th percentile times of the true curve, bias, "
        f"SE/SD, and the share undefined at the 75th; {replicates} data sets per row.",
        markdown(("latent", "K (weights)", "n") + tuple(f"{band} {q}" for band in BANDS
                                                        for q in ("25", "50", "75")) +
                 ("bias 25", "bias 50", "bias 75", "SE/SD 25", "SE/SD 50", "SE/SD 75",
                  "undefined at 75 %"), rows),
        "The restricted mean to the 75th percentile time: coverage (%), bias, SE/SD.",
        markdown(("latent", "K (weights)", "n", "rmean cover", "rmean bias", "SE/SD"),
                 rmean_rows),
        "The candidate mark of a tiny early risk set (K = 1 rows above): the rows before "
        "t_m, the first time at which m or more are at risk, are marked (CANDIDATE DESIGN "
        "filling_time).  Per m: the median t_m over the data sets and the true share of "
        "the cohort that has had its event by then (1 - S(t_m)), the share of data sets "
        "whose 25th/50th/75th percentile time is marked, the log band's coverage (%) at the "
        "marked and at the unmarked times (pooled over the three), and at the unmarked times "
        "the coverage of the "
        "curve conditional on survival to t_m (the Kaplan-Meier product from t_m on) of "
        "the true S(t)/S(t_m).",
        markdown(("latent", "n", "m", "median t_m", "1 - S(t_m)", "marked 25 %",
                  "marked 50 %", "marked 75 %", "log cover marked", "log cover unmarked",
                  "conditional cover"),
                 early_rows)])


# ---------------------------------------------------------------- running

class Table:
    """boots: the table's replicate and summary take a count of bootstrap replicates (True:
    BOOT_REPLICATES, or QUICK_BOOT_REPLICATES with --quick), or a pair (full, quick) of
    its own: resamples, or draws of the simultaneous band."""

    def __init__(self, number, name, title, cells, replicate, summarise, replicates,
                 quick_replicates, boots=False):
        self.number, self.name, self.title = number, name, title
        self.cells, self.replicate, self.summarise = cells, replicate, summarise
        self.replicates, self.quick_replicates, self.boots = (replicates, quick_replicates,
                                                               boots)

    def extra(self, quick):
        """The count passed to replicate and summarise, or None."""
        if not self.boots:
            return None
        if self.boots is True:
            return QUICK_BOOT_REPLICATES if quick else BOOT_REPLICATES
        return self.boots[1] if quick else self.boots[0]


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
    Table(8, "beyond", "Beyond the first design: other curves, sizes and pmix", beyond_cells,
          beyond_replicate, beyond_table, 5000, 4),
    Table(9, "ties", "Tied times, and the grouped method", ties_cells,
          ties_replicate, ties_table, 5000, 4),
    Table(10, "thin", "A thin sample beside a large one", thin_cells, thin_replicate,
          thin_table, 5000, 4),
    Table(11, "harm", "The check's warning on harm, not on p alone", harm_cells,
          harm_replicate, harm_table, 5000, 4),
    Table(12, "size-wide", "The check's size beyond the first design", size_wide_cells,
          size_wide_replicate, size_wide_table, 10000, 4),
    Table(13, "nmix", "pmix from few trials", nmix_cells, nmix_replicate, nmix_table, 5000, 4),
    Table(14, "rmean-se", "The restricted mean's standard error and the contrast at small n",
          rmean_se_cells, rmean_se_replicate, rmean_se_table, 5000, 3, boots=True),
    Table(15, "simultaneous", "Bands for the whole curve", simultaneous_cells,
          simultaneous_replicate, simultaneous_table, 3000, 3, boots=(BAND_DRAWS, 50)),
    Table(16, "bootint", "Bootstrap intervals at small n", bootint_cells, bootint_replicate,
          bootint_table, 2000, 3, boots=(500, 20)),
    Table(17, "standardised", "Age-standardised over five strata (ICSS 1), the prototype",
          standardised_cells, standardised_replicate, standardised_table, 4000, 4),
    Table(18, "delayed", "Delayed entry, the prototype", delayed_cells, delayed_replicate,
          delayed_table, 4000, 4),
)
BOOT_REPLICATES, QUICK_BOOT_REPLICATES = 200, 20


def run_chunk(number, cell_index, cell, seed, start, stop, boot_replicates):
    """Replicates start to stop - 1 of one cell: each output stacked over the replicates."""
    table = TABLES[number - 1]
    found = []
    for r in range(start, stop):
        rng = np.random.default_rng(np.random.SeedSequence(seed,
                                                           spawn_key=(number, cell_index, r)))
        if boot_replicates is not None:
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
            count = table.extra(args.quick)
            results = run_table(table, cells, replicates, args.seed, pool, args.workers, count)
            extra = () if count is None else (count,)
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
