#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes cases.txt, the analysis core's conformance table, next to this file.

Every expected value comes from model.py, a second statement of the core's
rules written from analysis/tavisk_analysis.h; neither file loads or
imports the core or the library.  The bindings' runners (Python's fit(),
the command line, R's tavisk()) read the table and must give its bits.

usage: make_cases.py             rewrite cases.txt
       make_cases.py --check     regenerate it in memory and compare byte for byte
       make_cases.py --survfit   compare the model's curves method at pmix 0 and 1,
                                 one sample's own curve, with R's survfit (Rscript
                                 and the survival package)
"""

import difflib
import math
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import model  # noqa: E402

CASES_FILE = Path(__file__).resolve().with_name("cases.txt")
REGENERATE = "/usr/bin/python3 tests/conformance/make_cases.py"
NAN = float("nan")
INF = float("inf")

# ---------------------------------------------------------------- the records
# Each sample as times in the survival package's print form: "4" an event at
# 4, "4+" a censoring there.
MAIN = ("1 2 2+ 3 4+ 5 5 6+ 7 8+",  # ends with a censoring at 8
        "1.5 2 2.5+ 3 3 4.5 6+ 9 10 10")  # ends with two events at 10
# Sample 2 ends with events at 6; sample 1 goes on to a censoring at 12.
GOES_ON = ("0.5+ 1 2 3+ 4 5 6+ 7 9 11+ 12+", "1 1.5 2+ 2.5 3 4 5+ 6 6")
# Sample 1's last time has an event and a censoring.
EVENT_AND_CENSORING = ("1 2 3+ 4 6 8 8+", "1.5 2 3 5 7+ 9 9.5+")
# Events and censorings at time 0, one of them recorded as -0.
TIME_ZERO = ("0 0+ 1 2+ 3 4+ 5", "-0+ 0 0.5 1 2 2.5+ 3.5")
# Times of +inf: sample 1 ends with a censoring there, sample 2 with an event.
INFINITE = ("1 2 3+ inf+", "1.5 2.5 inf")
# Sample 2 is one subject; then sample 2 without an event.
ONE_SUBJECT = ("1 2 2+ 3 4+ 5 6", "3")
NO_EVENT_IN_TWO = ("1 2 2+ 3 4+ 5 6", "2+ 4+ 6+")
ALL_CENSORED = ("1+ 2+ 3+", "1.5+ 2+ 4+")
# Sample 1 is censored early and often, sample 2 never: 9 censorings, too few to check.
CENSORED_UNLIKE = ("0.5+ 1+ 1.5+ 2+ 2.5+ 3 3.5+ 4+ 4.5+ 5+ 6", "1 2 3 4 5 6 7 8 9 10 11 12")
# No censoring: both Kaplan-Meier curves fall to 0, and there is no check.
ALL_EVENTS = ("1 2 3 4", "1.5 2 2.5")
# The log upper limit of the hazard method at pmix 0.4 rises at the last row
# (time 10.5): 1 - upper is 0.37 at 5 and 0.28 at 10.5, so quantile.survfit's
# search by value gives 10.5 for p = 0.25, where the first crossing is at 5.
RISING_UPPER = ("1+ 2 2 4 5 5 5", "1.5 1.5 1.5 2.5+ 2.5 10.5")
# Kaplan-Meier of sample 1 lies flat at 0.5 from time 2 to time 6 (1 - p for
# p = 0.5); in the second set it is flat at 0.5 from time 2, through the last
# row (sample 2's event at 3), to its end at 5: the last value is within tol
# of p.
FLAT_HALF = ("1 2 5+ 6", "1.5 3 4+")
FLAT_TO_END = ("1 2 5+ 5+", "1.5 3 4+")
# For the bootstrap: sample 1's last time, 9, is one subject's event after a
# censoring at 7, so a replicate that misses it ends censored and is undefined
# at 9; sample 2's last subjects are events.
BOOT = ("1 2 2 3+ 4 5 7+ 9", "0.5 1 1.5+ 2 3 3 4 6")

def generated(n, rate, censoring, seed, grid=0.0):
    """A sample of n subjects in the print form: times of events at the given rate,
    censored uniformly over (0, censoring) (never, for censoring 0), from a fixed linear
    congruential stream; times rounded up to the grid, or to three decimals."""
    state = seed
    def unit():
        nonlocal state
        state = (6364136223846793005 * state + 1442695040888963407) % 2**64
        return ((state >> 11) + 0.5) / 2.0**53
    items = []
    for _ in range(n):
        event = -math.log(unit()) / rate
        censor = unit() * censoring if censoring > 0 else math.inf
        t = min(event, censor)
        t = math.ceil(t / grid) * grid if grid > 0 else round(t, 3)
        items.append(f"{t:g}" + ("" if event <= censor else "+"))
    return " ".join(items)


# For the check of the weights: both samples censored alike over (0, 3), their
# hazards apart (urn draws); sample 1 censored far more than sample 2 (the check
# warns); times on a grid of 0.25 with events and censorings at the same times
# (the curves' steps over an interval); 150 subjects each (normals in place of the
# urns); the same sample twice (the curves' weights can differ in nothing).
CHECK_ALIKE = (generated(30, 1.0, 3.0, 11), generated(30, 0.4, 3.0, 12))
CHECK_DIFFERS = (generated(30, 1.0, 0.8, 13), generated(30, 0.4, 8.0, 14))
CHECK_GROUPED = (generated(40, 1.0, 3.0, 15, 0.25), generated(40, 0.4, 3.0, 16, 0.25))
CHECK_NORMALS = (generated(150, 1.0, 3.0, 17), generated(150, 0.4, 3.0, 18))
CHECK_SAME = (generated(25, 0.7, 3.0, 19),) * 2

def shared_subjects(grid=0.0):
    """tests/vectors/shared_subjects.csv as the two samples, Treated (sample 1, first in
    code-point order) and control; with grid, each time rounded up to a multiple of it, so
    that events and censorings share times."""
    path = Path(__file__).resolve().parents[1] / "vectors" / "shared_subjects.csv"
    rows = [line.split(",") for line in path.read_text().splitlines()[1:] if line]
    out = []
    for label in ("Treated", "control"):
        items = []
        for time, event, group in rows:
            if group != label:
                continue
            t = float(time)
            t = math.ceil(t / grid) * grid if grid > 0 else t
            items.append(f"{t:g}" + ("" if event == "1" else "+"))
        out.append(" ".join(items))
    return tuple(out)


SHARED = shared_subjects()
SHARED_GROUPED = shared_subjects(5.0)
# Sample 1 has 6 subjects, its third event late beside sample 2's 40: thin rows up to it.
THIN = ("1.5 4 6+ 9 11 12+", generated(40, 0.3, 40.0, 21))
# Sample 1 censored early and often beside sample 2, 40 each: the bias is large beside
# the band, and the warning of the check fires.
CHECK_HARMS = (generated(40, 1.0, 0.4, 33), generated(40, 0.4, 6.0, 34))
# Heavy censoring on a grid of 1 that events share, 60 a sample: the tie statistics
# large enough to warn.
TIED = (generated(60, 0.5, 2.0, 23, 1.0), generated(60, 0.25, 2.0, 24, 1.0))
# For the bootstrap over cells of many subjects: 500 subjects a sample on a grid
# of 0.5, over some 24 cells, so that each sample's counts come from the
# conditional binomials (at least 16 subjects a cell), most cells' by BTRS and
# the last few, of a handful of subjects, by inversion.  The other bootstrap
# cases, of a few subjects a cell, draw subject by subject.
BOOT_GROUPED = (generated(500, 0.5, 6.0, 21, 0.5), generated(500, 0.3, 6.0, 22, 0.5))

TIMES = [0, 0.5, 1, 2, 2.5, 5, 7.5, 8, 8.5, 10, 11]
RMEAN = [0, 1.25, 4, 7.5, 12]
CONTRAST = (0.3, 0.6)
PROBS = [0, 0.1, 0.25, 0.5, 0.75, 1]


# Frequency weights of MAIN's 20 records and BOOT's 16, in records() order: zeros
# (a record standing for no subject, one of them sample 1's tied censoring at 2),
# and weights of several subjects on tied times.
WEIGHTS_MAIN = [1, 3, 2, 0, 0, 1, 1, 2, 3, 1, 2, 1, 1, 0, 4, 1, 1, 2, 2, 1]
WEIGHTS_BOOT = [2, 1, 0, 3, 1, 1, 5, 2, 1, 0, 2, 1, 1, 3, 1, 2]


def case(name, shows, records, coding="01", pmix=0.3, nmix=20, method="hazard", stype=1,
         rows="time", conf_type="log", conf_int=NAN, times=TIMES, probs=PROBS, rmean=RMEAN,
         contrast=CONTRAST, boot=None, labels=("a", "b"), decimals=2, bins=3, pmix_range=None,
         weights=None, band=None):
    """One case: unless it says otherwise, pmix 0.3 of 20 trials, the hazard method, a row
    per event time and the library's own band.  boot is (seed, replicates, [(level,
    min_boot), ...]); labels the groups' labels (sample 1's first); decimals those of the
    paper table's cells and the range's lines; bins those of the censor marks; pmix_range
    the values of a range of pmix, or None for none; weights each record's frequency
    weight (records() order), whose expected outputs are those of the records repeated;
    band (from, to, draws, seed) for a simultaneous band, or None for the pointwise one."""
    return dict(name=name, shows=shows, records=records, coding=coding, pmix=pmix, nmix=nmix,
                method=method, stype=stype, rows=rows, conf_type=conf_type, conf_int=conf_int,
                times=times, probs=probs, rmean=rmean, contrast=contrast, boot=boot,
                labels=labels, decimals=decimals, bins=bins, pmix_range=pmix_range,
                weights=weights, band=band)


def band_settings(c):
    """The fit's keywords of a case's band."""
    if c["band"] is None:
        return {}
    start, stop, draws, seed = c["band"]
    return dict(band="simultaneous", band_from=start, band_to=stop, band_draws=draws,
                seed=seed)


CASES = [
    case("main", "tied times across the samples; weighted sample 1 ends censored at 8, so the "
         "rows at 9 and 10 are left out and the curve is NA from 8.5 on; a range of pmix from 0 to 1",
         MAIN, pmix_range=[0, 0.25, 0.5, 0.75, 1]),
    case("main_1_2_coding_event_rows", "status coded 1/2, a row per event: tied events each "
         "have their own row", MAIN, coding="12", rows="event"),
    case("main_logical", "status as booleans, pmix 0.6; times asked out of order, repeated "
         "and before 0; labels of other widths, one not ASCII; cells of 0 decimals", MAIN,
         coding="logical", pmix=0.6, times=[5, 1, 5, 0, -1, 11, 2, 0],
         labels=("arm a", "\u00e4rm b2"), decimals=0),
    case("main_known_pmix", "pmix known (nmix inf): the variance has no term of pmix", MAIN,
         nmix=INF),
    case("main_numbers_as_text", "labels that are numbers read as text, 10 before 9 by their "
         "characters: the unlabelled pmix warns which group it weighs", MAIN,
         labels=("10", "9")),
    case("main_pmix_0", "pmix 0 of 20 trials: sample 1 alone, which ends censored at 8", MAIN,
         pmix=0),
    case("main_pmix_1", "pmix 1 of 20 trials: sample 2 alone, whose last subjects are events",
         MAIN, pmix=1, times=TIMES + [10.5]),
] + [
    case(f"band_{conf_type}_{'library' if math.isnan(level) else 'level_0.9'}",
         f"the {conf_type} band at {'the library multiplier' if math.isnan(level) else '0.9'}",
         MAIN, pmix=0.5, nmix=40, conf_type=conf_type, conf_int=level)
    for conf_type in model.CONF_TYPES for level in (NAN, 0.9)
    if not (conf_type == "log" and math.isnan(level))
] + [
    case("band_log-log_far_tail", "a level of 1 - 1e-11: qnorm's branch for p within exp(-25) "
         "of 1", MAIN, pmix=0.5, nmix=40, conf_type="log-log", conf_int=0.99999999999),
    case("band_logit_level_0.5", "a level of 0.5: qnorm's central branch", MAIN, pmix=0.5,
         nmix=40, conf_type="logit", conf_int=0.5),
] + [
    case(f"curves_km_pmix_1_{conf_type}", f"Kaplan-Meier of sample 2 alone falls to 0: the "
         f"{conf_type} band where surv is 0", MAIN, pmix=1, nmix=INF, method="curves",
         stype=1, conf_type=conf_type, conf_int=0.95)
    for conf_type in model.CONF_TYPES
] + [
    case("curves_km", "the curves method, Kaplan-Meier mixture with Greenwood variances; a "
         "range of 9 values", MAIN, method="curves", stype=1,
         pmix_range=[k / 8 for k in range(9)]),
    case("curves_na_event_rows", "the curves method, exp(-Nelson-Aalen), a row per event "
         "holding the values after all events of its time", MAIN, method="curves", stype=2,
         rows="event", conf_int=0.9),
    case("goes_on", "sample 2's last subjects are events at 6: the mixture goes on with "
         "sample 1 alone to its censoring at 12", GOES_ON, pmix=0.4,
         times=[0, 1, 6, 6.5, 9, 12, 12.5], pmix_range=[0.2, 0.4, 1]),
    case("goes_on_curves", "the same with Kaplan-Meier curves: S2 is 0 after 6", GOES_ON,
         pmix=0.4, method="curves", stype=1, times=[0, 1, 6, 6.5, 9, 12, 12.5]),
    case("goes_on_curves_na_pmix_0", "exp(-Nelson-Aalen) of sample 1 alone, the plain band "
         "at 0.9", GOES_ON, pmix=0, method="curves", stype=2, conf_type="plain", conf_int=0.9,
         times=[0, 1, 6, 6.5, 9, 12, 12.5]),
    case("goes_on_pmix_1", "sample 2 alone ends at 6: sample 1's later events are past the "
         "follow-up", GOES_ON, pmix=1, nmix=INF, times=[5, 6, 6.5, 9]),
    case("event_and_censoring_at_end", "sample 1's last time 8 has an event and a censoring: "
         "the row at 8 is kept, the curve is NA after it", EVENT_AND_CENSORING, pmix=0.5,
         times=[7.5, 8, 8.25, 9, 9.5, 10]),
    case("time_zero", "events and censorings at time 0 (one written -0): a row at 0",
         TIME_ZERO, coding="12", times=[-0.0, 0.25, 1, 5, 6]),
    case("infinite_times", "records at time +inf: an event row at inf, the curve defined "
         "up to inf, drawn to the last finite time; cells of 17 decimals", INFINITE, pmix=0.5,
         times=[0, 2, 3, 1e300, INF], probs=[0.25, 0.5, 0.75, 1], decimals=17,
         pmix_range=[0, 0.5, 1]),
    case("one_subject", "sample 2 is one subject: NaN standard errors, a thin-sample note",
         ONE_SUBJECT, pmix=0.5, times=[0, 3, 6, 7]),
    case("no_event_in_sample_2", "sample 2 has no event: a thin-sample note", NO_EVENT_IN_TWO,
         pmix=0.5, times=[0, 3, 6, 7]),
    case("no_events", "no events at all: an empty table, and the curve 1 up to the end",
         ALL_CENSORED, times=[0, 1, 4, 5]),
    case("no_events_of_weight", "pmix 1 and sample 2 has no event: rows of surv 1 at sample "
         "1's events", NO_EVENT_IN_TWO, pmix=1, nmix=INF, times=[0, 3, 6, 7]),
    case("check_too_few", "9 censorings in all: too few for the check of the weights, "
         "which says so", CENSORED_UNLIKE, nmix=50, times=[0, 3, 6, 12, 13]),
    case("no_censoring", "no subject censored: no check; both Kaplan-Meier curves fall to 0, "
         "the log-log band where surv is 0", ALL_EVENTS, pmix=0.5, method="curves", stype=1,
         conf_type="log-log", conf_int=0.9, times=[0, 2, 2.5, 4, 5]),
    case("check_alike", "censoring alike, hazards apart: the check by draws of the urns "
         "finds nothing", CHECK_ALIKE, pmix=0.5, nmix=60, times=[0, 0.5, 1, 2, 3]),
    case("censoring_differs", "sample 1 censored far more than sample 2: the check's "
         "p-value is below 0.01, but the bias is small beside the band, which its line says",
         CHECK_DIFFERS, pmix=0.5, nmix=60, times=[0, 0.5, 1, 2, 3]),
    case("censoring_harms", "sample 1 censored earlier still: the bias is at least half the "
         "band's half-width, and the check warns", CHECK_HARMS, pmix=0.5, nmix=60,
         times=[0, 0.25, 0.5, 1, 2]),
    case("check_grouped", "times on a grid of 0.25, events and censorings of a sample at "
         "one time: the curves' steps and the censoring hazards over an interval",
         CHECK_GROUPED, pmix=0.4, nmix=80, times=[0, 0.5, 1, 2, 3]),
    case("check_normals", "150 subjects a sample: the check's p-value from normals with "
         "its correlations", CHECK_NORMALS, pmix=0.5, nmix=300, method="curves", stype=1,
         times=[0, 0.5, 1, 2, 3]),
    case("check_same_samples", "the same sample twice: the weights cannot differ, and the "
         "check says there is nothing to compare", CHECK_SAME, pmix=0.5, times=[0, 1, 2]),
    case("rising_upper", "the log upper limit rises at the last row: quantile.survfit finds "
         "p = 0.25 there by value, not at the first crossing", RISING_UPPER, pmix=0.4, nmix=30,
         probs=[0.05, 0.1, 0.25, 0.3, 0.5, 0.6], times=[0, 2.5, 5, 10.5, 11]),
    case("flat_at_one_minus_p", "Kaplan-Meier of sample 1 alone lies flat at 0.5 from 2 to 6: "
         "the median is the middle of that stretch", FLAT_HALF, pmix=0, nmix=INF,
         method="curves", stype=1, probs=[0.25, 0.5, 0.75, 1], times=[0, 2, 4, 6, 7]),
    case("flat_to_the_end", "flat at 0.5 from 2 to the end of the curve at 5, past the last row: "
         "the stretch runs to the end", FLAT_TO_END, pmix=0, nmix=INF, method="curves",
         stype=1, probs=[0.25, 0.5, 0.75], times=[0, 2, 5, 6]),
    case("shared_band_hazard", "the shared subjects, pmix 0.4 of 30 trials, a 95% "
         "simultaneous band over [6, 14] from 1000 draws of seed 1: its critical value",
         SHARED, pmix=0.4, nmix=30, conf_int=0.95, labels=("Treated", "control"),
         times=[0, 5, 6, 10, 14, 15], rmean=[10, 20], contrast=(0.2, 0.6),
         band=(6, 14, 1000, 1)),
    case("shared_band_curves", "the same with the curves method", SHARED, pmix=0.4, nmix=30,
         method="curves", conf_int=0.95, labels=("Treated", "control"),
         times=[0, 5, 6, 10, 14, 15], rmean=[10, 20], contrast=(0.2, 0.6),
         band=(6, 14, 1000, 1)),
    case("shared_rmean", "the shared subjects with the library's band: the hazard method's "
         "restricted means with their delta-method standard errors", SHARED, pmix=0.4,
         nmix=30, labels=("Treated", "control"), rmean=[0, 3, 10, 20, 22]),
    case("shared_grouped", "the shared subjects with times rounded up to multiples of 5: "
         "the samples' life tables, censorings at risk for half of their interval",
         SHARED_GROUPED, pmix=0.4, nmix=30, method="grouped", labels=("Treated", "control"),
         times=[0, 5, 7, 10, 15, 20, 25], rmean=[10, 20]),
    case("shared_grouped_hazard", "the same times, the hazard method: the tie statistics",
         SHARED_GROUPED, pmix=0.4, nmix=30, labels=("Treated", "control"),
         times=[0, 5, 7, 10, 15, 20, 25], rmean=[10, 20]),
    case("shared_grouped_band", "the grouped method with a simultaneous band over [5, 20] "
         "of 200 draws of seed 7, pmix known, and its contrast's", SHARED_GROUPED, pmix=0.4,
         nmix=INF, method="grouped", labels=("Treated", "control"),
         times=[0, 5, 7, 10, 15, 20, 25], rmean=[10, 20], band=(5, 20, 200, 7)),
    case("nmix_fraction", "an effective nmix of 20.5: the hazard method adds its term to the "
         "library's variance with pmix known; Wilson's limits", MAIN, nmix=20.5),
    case("nmix_fraction_curves", "an effective nmix of 2.5, the curves method", MAIN,
         nmix=2.5, method="curves", conf_type="log-log", conf_int=0.9),
    case("thin_sample", "6 subjects beside 40: the rows before sample 1's third event are "
         "thin, and the note says from when", THIN, pmix=0.5, nmix=INF,
         times=[0, 1.5, 5, 9, 10, 11, 12]),
    case("ties_warn", "heavy censoring on a grid of 1: the tie statistics warn", TIED,
         pmix=0.5, nmix=INF, times=[0, 1, 2, 3]),
    case("ties_warn_curves", "the same with the curves method: the at-risk statistic", TIED,
         pmix=0.5, nmix=INF, method="curves", times=[0, 1, 2, 3]),
    case("bootstrap", "a bootstrap of 25 replicates with nmix 3: replicates of pmix 0 and 1, "
         "and replicates undefined at 9", BOOT, pmix=0.5, nmix=3, times=[0, 4, 9, 10],
         boot=(20240612, 25, [(0.95, 0.9), (0.8, 0.0)])),
    case("bootstrap_pmix_above_half", "the binomial draw for pmix > 0.5 (nmix - Binomial(nmix, "
         "1 - pmix)), a seed above 2^32, Kaplan-Meier curves, a row per event", BOOT,
         pmix=0.7, nmix=30, method="curves", stype=1, rows="event", times=[0, 4, 9, 10],
         boot=(2**40 + 5, 25, [(0.95, 0.9), (0.5, 0.0)])),
    case("bootstrap_largest_nmix", "nmix 2^31 - 1: the binomial draw of pmix by BTRS, its "
         "log-probabilities in Loader's form at large n", BOOT, pmix=0.3, nmix=2**31 - 1,
         times=[0, 4, 9], boot=(77, 10, [(0.95, 0.9)])),
    case("bootstrap_grouped_cells", "times on a grid of 0.5, 500 subjects a sample: the "
         "cells' counts by conditional binomials, of tens of subjects by BTRS and of a few by "
         "inversion", BOOT_GROUPED, pmix=0.4, nmix=200, times=[0, 1, 2, 4, 8],
         rmean=[0, 2, 5], boot=(31337, 20, [(0.95, 0.9)])),
    case("bootstrap_known_pmix", "pmix known: every replicate keeps it", MAIN, nmix=INF,
         times=[1, 8, 9], boot=(0, 25, [(0.95, 0.9), (0.9, 0.0)])),
    case("bootstrap_curves_na_pmix_0", "pmix 0 of 10 trials: every replicate's pmix is 0; "
         "exp(-Nelson-Aalen) curves", BOOT, pmix=0, nmix=10, method="curves", stype=2,
         times=[0, 2, 9, 10], boot=(5, 20, [(0.9, 0.5)])),
    case("bootstrap_pmix_1_largest_seed", "pmix 1 of 10 trials: every replicate's pmix is 1; "
         "the largest seed, 2^64 - 1; a log-log band, which the replicates do not change",
         BOOT, pmix=1, nmix=10, conf_type="log-log", conf_int=0.9, times=[0, 3, 6, 7],
         boot=(2**64 - 1, 20, [(0.95, 0.9)])),
    case("weights", "frequency weights, zeros among them, on tied events and censorings: "
         "the bits of the records repeated", MAIN, pmix=0.4, nmix=30,
         times=[0, 2, 3, 8, 10], pmix_range=[0.2, 0.6], weights=WEIGHTS_MAIN),
    case("bootstrap_weights", "the bootstrap of weighted records: the replicates of the records "
         "repeated, drawn over their cells", BOOT, pmix=0.4, nmix=25, times=[0, 2, 3, 9],
         boot=(4242, 20, [(0.95, 0.9)]), weights=WEIGHTS_BOOT),
    case("bootstrap_event_rows", "the hazard method with a row per event: the replicates at "
         "every row, tied rows alike", BOOT, pmix=0.4, nmix=25, rows="event",
         times=[0, 2, 3, 9], boot=(123456789, 20, [(0.95, 0.9), (0.6, 0.2)])),
]

# ---------------------------------------------------------------- the file
HEADER = f"""\
# Conformance cases of the analysis core (analysis/tavisk_analysis.h), for
# every binding: records, options and queries, and the expected outputs.
#
# Written by make_cases.py, next to this file, from model.py, a second
# statement of the core's rules that does not use the core or the library.
# Do not edit by hand: change the cases or the model, then regenerate from
# the top of the repository with
#   {REGENERATE}
# The test conformance_cases_regenerate checks that the file is what the
# script writes.
#
# One block per case, from "case NAME" to "end", after a comment line that
# says what the case shows.  One field per line: a key, then its values,
# separated by single spaces; a key alone is an empty list.  Inputs are
# decimal (shortest round-trip form) or nan and inf; outputs are the bits of
# doubles as 16 hexadecimal digits.  Compare bit for bit: signed zeros count,
# any NaN matches any NaN, and every NaN is written 7ff8000000000000.
#
# Inputs
#   time        each record's time (-0 is a time of 0)
#   status      each record's status: 0/1 (1 = event), 1/2 (2 = event) or
#               TRUE/FALSE (TRUE = event), as coding says
#   coding      01, 12 or logical
#   weights     each record's frequency weight, where a case has them: the
#               outputs are those of the records repeated that many times
#   group       each record's sample: a (sample 1) or b (sample 2), the
#               first label being sample 1 in code-point order
#   pmix, nmix  the weight of sample 2 and its trials (inf: pmix known)
#   method      hazard, curves or grouped;  stype  1 or 2 (curves only)
#   rows        time or event
#   conf_type   log, log-log, plain, logit or arcsin
#   conf_int    the band's level, or nan for none given (the library's own
#               multiplier)
#   times       the at-times query
#   probs       the quantile query
#   rmean       the restricted means' query: the times tau
#   contrast    the contrast's two values of pmix, a and b
#   labels      the two labels, a's (sample 1) and b's, as the hexadecimal
#               digits of their UTF-8 bytes; the group's name is "group"
#   decimals    those of the paper table's cells and of the range's lines
#   censor_from, censor_to, censor_bins   the censor marks' query
#   range_pmix  the values of a range of pmix, where a case has one
#   band, band_from, band_to, band_draws, band_seed
#               a simultaneous band, where a case has one: its range, its
#               draws and its seed (the setting seed); without them the band
#               is pointwise
#   boot_seed, boot_replicates   the bootstrap, where a case has one
#   boot_level, boot_min_boot    the settings of its statistics, one pair each
# Outputs
#   table.COLUMN   the fit's table, per row; COLUMN is each of time, n.risk1,
#                  n.event1, n.censor1, n.risk2, n.event2, n.censor2, surv,
#                  std.err, lower, upper, cumhaz, std.cumhaz, upper.uncapped,
#                  thin, small.risk (TAVISK_ENUM_COLUMN's names)
#   value.NAME     a number of the fit (TAVISK_VALUE_NAME in lower case)
#   notes          the kinds present among the fit's notes, each once, in the
#                  order of their codes (TAVISK_NOTE_*)
#   note.K         the K-th note: its kind and its text
#   text.summary   the fit's summary, with the names of labels, the columns
#                  time and status, and no source
#                  (a binding that shows the data's name has its line
#                  "  data: NAME" after the first)
#   default_times  the times a summary shows when none are asked for
#   censor.time, censor.surv, censor.all   the censor marks, and how many
#                  there were before thinning
#   paper.headings, paper.headings_at_pmix   the paper table's headings,
#                  one a line
#   paper.cells    its cells of the estimate at each distinct time asked
#   risk.rows      the names of a figure's rows of numbers at risk under the
#                  fit alone, one a line; risk.counts their counts at each
#                  time asked, in that order, row after row
#   range.summary  the range's summary at the times asked, with decimals
#   range.envelope.time, range.envelope.low, range.envelope.high
#                  the envelope of the range's curves
#   at.COLUMN      the at-times query, per distinct time asked, ascending
#   quantile, quantile.lower, quantile.upper   per probability
#   boot.pmix      per replicate
#   boot.curves    replicate by replicate, each at every row of the table
#   boot.std_err, boot.lower, boot.upper, boot.n_boot
#                  per pair of boot_level and boot_min_boot, every row of the
#                  table
#   rmean.rmean, rmean.std_err, rmean.lower, rmean.upper
#                  the restricted mean up to each tau of rmean
#   boot.defined_to  per replicate, where its curve is defined to
#   rmean.text.K   the summary's line for the K-th tau, as words
#   contrast.time, contrast.difference, contrast.std_err, contrast.lower,
#   contrast.upper the mixture at a less the mixture at b, per row
#   contrast.critical  the contrast's limits' multiplier
#   contrast_at.time, contrast_at.difference, ...   the same at the distinct
#                  times asked, the rows in force there
#   boot.rmean.std_err, boot.rmean.lower, boot.rmean.upper, boot.rmean.n_boot
#                  the replicates' restricted means' statistics, per pair of
#                  boot_level and boot_min_boot, each tau of rmean
#   boot.rmean.text.K  the bootstrap's line for the K-th tau, at the first
#                  pair of boot_level and boot_min_boot
#   boot.text.K    the bootstrap's summary lines at the K-th pair
#   boot.at.time, boot.at.std_err, boot.at.lower, boot.at.upper, boot.at.n_boot
#                  the statistics at each distinct time asked, per pair
#   boot.quantile.std_err, boot.quantile.lower, boot.quantile.upper,
#   boot.quantile.n_boot   the replicates' quantiles' statistics, per pair,
#                  each probability of probs
# Texts are the hexadecimal digits of their UTF-8 bytes, lines separated by
# LF; an empty text is a key alone.
#
# After the cases, one block per setting ("setting NAME": its default,
# bounds, flags and, for a choice, its choices by name), one per
# enumeration ("enum NAME": a line "CODE NAME" per code), and one per
# problem ("problem NAME"): a call (fit, at, quantile, rmean, contrast,
# bootstrap, seed_text, pmix_range, estimate_text or count_text), its inputs (records
# as time, status and group, the fit's settings as set.NAME in the order
# given, a choice by its name, pmix and nmix left out where not given;
# the query's inputs; reference and weighted for the label-to-sample
# rule; text, range, estimate, decimals, count, min_count and count_round
# for the calls without a fit; weights for the records' frequency weights),
# then code ("ok" or the problem's name) and, for a problem, argument,
# record (-1: none), hint and message (as a text); for "ok" the outputs:
# seed, values or text.
"""


def decimal(x):
    x = float(x)
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = repr(x)
    return text[:-2] if text.endswith(".0") else text


def text_hex(text):
    """A text as the hexadecimal digits of its UTF-8 bytes."""
    return text.encode("utf-8").hex()


def bits(x):
    if math.isnan(x):
        return "7ff8000000000000"
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def records(samples):
    """(time, event, sample 2) of the records, the two samples interleaved (the second
    backwards) so that the core has to order them."""
    parsed = [[(float(item.rstrip("+")), not item.endswith("+")) for item in text.split()]
              for text in samples]
    first, second = parsed[0], parsed[1][::-1]
    out = []
    for k in range(max(len(first), len(second))):
        out += [(t, e, False) for t, e in first[k:k + 1]]
        out += [(t, e, True) for t, e in second[k:k + 1]]
    return out


STATUS_TEXT = {"01": ("0", "1"), "12": ("1", "2"), "logical": ("FALSE", "TRUE")}
# The names of the time's and the status's columns that every runner gives.
COLUMNS = (b"time", b"status")


def render_case(c):
    recs = records(c["records"])
    time = [t for t, _, _ in recs]
    event = [e for _, e, _ in recs]
    sample2 = [s for _, _, s in recs]
    coding = "logical" if c["coding"] == "logical" else "numbers"
    status = [(1 if e else 0) + (c["coding"] == "12") for e in event]
    if c["weights"] is None:
        samples = model.samples_from_records(time, status, sample2, coding)
    else:
        assert len(c["weights"]) == len(recs), c["name"]
        samples = model.samples_from_records(*model.repeated(c["weights"], time, status,
                                                             sample2), coding)
    model.order_doubt(samples, *(label.encode("utf-8") for label in c["labels"]))
    fit = model.fit(samples, c["pmix"], c["nmix"], c["method"], c["stype"], c["rows"],
                    c["conf_type"], c["conf_int"], **band_settings(c))
    if c["name"] in ("shared_band_hazard", "shared_band_curves"):
        study = model.STUDY_CRITICAL[c["method"]]
        assert abs(fit.values["band_critical"] - study) < 1e-12, (c["name"], study)

    fields = [
        ("time", [decimal(t) for t in time]),
        ("status", [STATUS_TEXT[c["coding"]][e] for e in event]),
        ("coding", [c["coding"]]),
        ("group", ["b" if s else "a" for s in sample2]),
    ] + ([("weights", [decimal(w) for w in c["weights"]])] if c["weights"] is not None
         else []) + [
        ("pmix", [decimal(c["pmix"])]), ("nmix", [decimal(c["nmix"])]),
        ("method", [c["method"]]), ("stype", [str(c["stype"])]), ("rows", [c["rows"]]),
        ("conf_type", [c["conf_type"]]), ("conf_int", [decimal(c["conf_int"])]),
        ("times", [decimal(t) for t in c["times"]]),
        ("probs", [decimal(p) for p in c["probs"]]),
        ("rmean", [decimal(t) for t in c["rmean"]]),
        ("contrast", [decimal(p) for p in c["contrast"]]),
    ]
    if c["band"] is not None:
        start, stop, draws, seed = c["band"]
        fields += [("band", ["simultaneous"]), ("band_from", [decimal(start)]),
                   ("band_to", [decimal(stop)]), ("band_draws", [str(draws)]),
                   ("band_seed", [str(seed)])]
    labels = [label.encode("utf-8") for label in c["labels"]]
    names = [b"group"] + labels
    censor = (0.0, fit.values["drawn_end"], c["bins"])
    fields += [("labels", [label.hex() for label in labels]),
               ("decimals", [str(c["decimals"])]),
               ("censor_from", [decimal(censor[0])]), ("censor_to", [decimal(censor[1])]),
               ("censor_bins", [str(censor[2])])]
    if c["pmix_range"] is not None:
        fields.append(("range_pmix", [decimal(p) for p in c["pmix_range"]]))
    boot = c["boot"]
    if boot:
        seed, replicates, settings = boot
        fields += [("boot_seed", [str(seed)]), ("boot_replicates", [str(replicates)]),
                   ("boot_level", [decimal(level) for level, _ in settings]),
                   ("boot_min_boot", [decimal(share) for _, share in settings])]

    fields += [(f"table.{k}", [bits(v) for v in fit.table[k]])
               for k in model.COLUMNS]
    fields += [(f"value.{k}", [bits(v)]) for k, v in fit.values.items()]
    fields.append(("notes", fit.notes))
    fields += [(f"note.{k + 1}", [kind, text_hex(text)])
               for k, (kind, text) in enumerate(fit.note_texts)]
    fields.append(("text.summary", [text_hex(model.summary_text(fit, names, columns=COLUMNS))]))
    fields.append(("default_times", [bits(t) for t in model.default_times(fit)]))
    marks, values, everyone = model.censor_marks(fit, *censor)
    fields += [("censor.time", [bits(t) for t in marks]),
               ("censor.surv", [bits(v) for v in values]), ("censor.all", [str(everyone)])]
    fields += [("paper.headings", [text_hex(model.paper_headings(fit, names))]),
               ("paper.headings_at_pmix", [text_hex(model.paper_headings(fit, names, True))]),
               ("paper.cells", [text_hex(cell) for cell in
                                model.paper_cells(fit, c["times"], c["decimals"])])]
    risk = model.risk_rows([fit], c["times"], [names])
    fields += [("risk.rows", [text_hex("\n".join(name for name, _ in risk))]),
               ("risk.counts", [bits(v) for _, counts in risk for v in counts])]
    if c["pmix_range"] is not None:
        fields.append(("range.summary", [text_hex(model.range_summary(
            fit, c["pmix_range"], names, times=c["times"], decimals=c["decimals"],
            columns=COLUMNS))]))
        envelope = model.range_envelope(fit, c["pmix_range"])
        fields += [(f"range.envelope.{key}", [bits(v) for v in column])
                   for key, column in zip(("time", "low", "high"), envelope)]
    at = model.at(fit, c["times"])
    fields += [(f"at.{k}", [bits(v) for v in at[k]]) for k in model.COLUMNS]
    quantile, lower, upper = model.quantiles(fit, c["probs"])
    fields += [("quantile", [bits(v) for v in quantile]),
               ("quantile.lower", [bits(v) for v in lower]),
               ("quantile.upper", [bits(v) for v in upper])]
    means = model.rmean(fit, c["rmean"])
    fields += [(f"rmean.{key}", [bits(v) for v in column])
               for key, column in zip(("rmean", "std_err", "lower", "upper"), means)]
    fields += [(f"rmean.text.{k + 1}", model.rmean_text(fit, tau, *row, fit.values["conf_int"],
                                                        False).split(" "))
               for k, (tau, row) in enumerate(zip(c["rmean"], zip(*means)))]
    difference, critical = model.contrast_with_critical(fit, *c["contrast"])
    fields += [(f"contrast.{key}", [bits(v) for v in column]) for key, column in
               zip(("time", "difference", "std_err", "lower", "upper"), difference)]
    fields.append(("contrast.critical", [bits(critical)]))
    difference = model.contrast_at(fit, *c["contrast"], c["times"])
    fields += [(f"contrast_at.{key}", [bits(v) for v in column]) for key, column in
               zip(("time", "difference", "std_err", "lower", "upper"), difference)]
    if boot:
        # Which way each sample's cells are drawn, as the case says.
        by_cells = [samples.total(k, 0) >= model.SUBJECTS_PER_CELL * sum(
            (e > 0) + (c > 0) for e, c in zip(samples.events[k], samples.censored[k]))
            for k in (0, 1)]
        assert all(by_cells) == ("binomials" in c["shows"]) and any(by_cells) == all(by_cells)
        curves, pmix, ends = model.bootstrap_draw(fit, seed, 0, replicates)
        fields += [("boot.pmix", [bits(v) for v in pmix]),
                   ("boot.defined_to", [bits(v) for v in ends]),
                   ("boot.curves", [bits(v) for curve in curves for v in curve])]
        stats = curve_stats = [model.bootstrap_summary(curves, level, share)
                               for level, share in settings]
        for k, key in enumerate(("boot.std_err", "boot.lower", "boot.upper", "boot.n_boot")):
            fields.append((key, [bits(v) for s in stats for v in s[k]]))
        areas = model.bootstrap_rmean(fit, curves, ends, c["rmean"])
        stats = [model.bootstrap_summary(areas, level, share) for level, share in settings]
        for k, key in enumerate(("boot.rmean.std_err", "boot.rmean.lower", "boot.rmean.upper",
                                 "boot.rmean.n_boot")):
            fields.append((key, [bits(v) for s in stats for v in s[k]]))
        for k, (level, share) in enumerate(settings):
            std_err, lower, _, n_boot = curve_stats[k]
            fields.append((f"boot.text.{k + 1}", [text_hex(model.bootstrap_text(
                fit, seed, replicates, level, share, std_err, lower, n_boot))]))
        at_stats = [model.bootstrap_at(fit, st, replicates, c["times"]) for st in curve_stats]
        for k, key in enumerate(("time", "std_err", "lower", "upper", "n_boot")):
            fields.append((f"boot.at.{key}", [bits(v) for st in at_stats for v in st[k]]))
        quantiles = model.bootstrap_quantile(fit, curves, ends, c["probs"])
        quantile_stats = [model.bootstrap_summary(quantiles, level, share)
                          for level, share in settings]
        for k, key in enumerate(("std_err", "lower", "upper", "n_boot")):
            fields.append((f"boot.quantile.{key}", [bits(v) for st in quantile_stats
                                                    for v in st[k]]))
        first_level = settings[0][0]
        fields += [(f"boot.rmean.text.{k + 1}",
                    model.rmean_text(fit, tau, means[0][k], stats[0][0][k], stats[0][1][k],
                                     stats[0][2][k], first_level, True).split(" "))
                   for k, tau in enumerate(c["rmean"])]
    lines = [f"\n# {c['shows']}\ncase {c['name']}\n"]
    lines += [" ".join([key] + values) + "\n" for key, values in fields]
    lines.append("end\n")
    return "".join(lines)


# ---------------------------------------------------------------- the settings and names

def render_settings():
    out = []
    for name, default, lowest, highest, flags, enumeration, _, _ in model.SETTINGS:
        fields = [("default", [decimal(default)]), ("lowest", [decimal(lowest)]),
                  ("highest", [decimal(highest)]), ("flags", list(flags))]
        if enumeration:
            fields.append(("choices", list(model.ENUM[enumeration])))
        out.append(f"\n# the setting {name}\nsetting {name}\n"
                   + "".join(" ".join([k] + v) + "\n" for k, v in fields) + "end\n")
    return "".join(out)


def render_enums():
    out = []
    for name, names in model.ENUMERATIONS:
        out.append(f"\n# the names of TAVISK_ENUM_{name.upper()}\nenum {name}\n"
                   + "".join(f"{k} {n}\n" for k, n in enumerate(names)) + "end\n")
    return "".join(out)


# ---------------------------------------------------------------- the problems

# Records for the problems' fits: time, status and group, each a list.
SMALL = ([1, 2, 2, 3, 4, 5, 1.5, 2, 3, 4.5], [1, 1, 0, 1, 0, 1, 1, 1, 0, 1],
         ["a"] * 6 + ["b"] * 4)


def records_with(k, time=None, status=None, group=None):
    """SMALL with record k's time, status or group replaced."""
    t, st, g = (list(x) for x in SMALL)
    if time is not None:
        t[k] = time
    if status is not None:
        st[k] = status
    if group is not None:
        g[k] = group
    return t, st, g


def trouble(name, shows, call, records=SMALL, settings=None, **inputs):
    """A call that the core refuses, or one of the calls whose outputs a table of
    numbers in and out states (estimate_text, pmix_range, seed_text).  settings: the fit's
    settings as given, by name, in the order given (a choice by its name); pmix 0.3 and
    nmix 20 unless set (None leaves one out)."""
    given = {"pmix": 0.3, "nmix": 20}
    given.update(settings or {})
    given = {k: v for k, v in given.items() if v is not None}
    return dict(name=name, shows=shows, call=call, records=records, settings=given,
                inputs=inputs)


PROBLEMS = [
    trouble("weights_negative", "a negative weight", "fit",
            weights=[1, 1, 1, -1, 1, 1, 1, 1, 1, 1]),
    trouble("weights_fractional", "a fractional weight", "fit",
            weights=[1, 1, 1, 1, 1, 2.5, 1, 1, 1, 1]),
    trouble("weights_nan", "a missing weight", "fit", weights=[1, 1, NAN, 1, 1, 1, 1, 1, 1, 1]),
    trouble("weights_infinite", "an infinite weight", "fit",
            weights=[1, 1, 1, 1, 1, 1, 1, INF, 1, 1]),
    trouble("weights_2_31", "a weight of 2^31, one past the most a sample holds", "fit",
            weights=[1, 1, 1, 1, 1, 1, 1, 2**31, 1, 1]),
    trouble("weights_sum_past_limit", "weights that add up past 2^31 - 1 in sample 1", "fit",
            weights=[2**30, 0, 1, 2**30, 1, 1, 1, 1, 1, 1]),
    trouble("fit_pmix_above_1", "pmix beyond its bounds", "fit", settings={"pmix": 2}),
    trouble("fit_pmix_nan", "a NaN pmix", "fit", settings={"pmix": NAN}),
    trouble("fit_pmix_missing", "no pmix given: it has no default", "fit",
            settings={"pmix": None}),
    trouble("fit_nmix_missing", "no nmix given", "fit", settings={"nmix": None}),
    trouble("bootstrap_nmix_fraction", "an nmix that is not whole: the bootstrap cannot redraw "
            "pmix from it", "bootstrap", settings={"nmix": 2.5}),
    trouble("fit_nmix_zero", "nmix of 0", "fit", settings={"nmix": 0}),
    trouble("fit_band_without_times", "a simultaneous band without its range", "fit",
            settings={"band": "simultaneous", "band_to": 3}),
    trouble("fit_band_to_below_from", "a simultaneous band that ends before it begins", "fit",
            settings={"band": "simultaneous", "band_from": 3, "band_to": 2}),
    trouble("fit_band_draws_10", "too few draws for a critical value", "fit",
            settings={"band_draws": 10}),
    trouble("fit_band_unknown", "a band that is not one", "fit", settings={"band": "wide"}),
    trouble("fit_nmix_minus_inf", "nmix of -inf: only +inf means pmix known", "fit",
            settings={"nmix": -INF}),
    trouble("fit_stype_3", "stype neither 1 nor 2", "fit",
            settings={"method": "curves", "stype": 3}),
    trouble("fit_conf_int_1", "a band's level of 1", "fit", settings={"conf_int": 1}),
    trouble("fit_conf_int_0", "a band's level of 0", "fit", settings={"conf_int": 0}),
    trouble("fit_method_unknown", "a method that is not one", "fit", settings={"method": "cox"}),
    trouble("fit_conf_type_unknown", "a band's scale that is not one", "fit",
            settings={"conf_type": "loglog"}),
    trouble("fit_rows_unknown", "rows that is not a choice", "fit", settings={"rows": "row"}),
    trouble("records_time_missing", "a missing time, named by its record", "fit",
            records=records_with(3, time=NAN)),
    trouble("records_time_negative", "a negative time", "fit", records=records_with(4, time=-1)),
    trouble("records_status_3", "a status outside 0/1", "fit",
            records=records_with(1, status=3)),
    trouble("records_status_0_among_1_2", "a 0 among statuses read as 1/2", "fit",
            records=([1, 2, 3, 4, 5, 6], [1, 2, 0, 2, 1, 2], ["a", "a", "a", "b", "b", "b"])),
    trouble("labels_three", "three labels", "fit", records=records_with(7, group="c")),
    trouble("labels_one", "one label", "fit", records=(SMALL[0], SMALL[1], ["a"] * 10)),
    trouble("labels_reference_unknown", "a reference that names neither group", "fit",
            reference="z"),
    trouble("labels_weighted_unknown", "pmix given for a label that is not a group", "fit",
            weighted="z"),
    trouble("labels_weighted_is_reference", "pmix given for the reference group", "fit",
            reference="a", weighted="a"),
    trouble("at_nan", "a NaN among the times asked", "at", times=[1, NAN]),
    trouble("quantile_above_1", "a probability above 1", "quantile", probs=[0.5, 1.5]),
    trouble("rmean_negative_tau", "a negative tau", "rmean", tau=[2, -1]),
    trouble("contrast_pmix_2", "a contrast's pmix beyond 1", "contrast", contrast=[0.3, 2]),
    trouble("bootstrap_replicates_1", "one replicate", "bootstrap", replicates=1),
    trouble("bootstrap_level_1", "a level of 1", "bootstrap", level=1),
    trouble("bootstrap_min_boot_above_1", "min_boot above 1", "bootstrap", min_boot=1.5),
    trouble("seed_2_to_64", "a seed of 2^64, one past the largest", "seed_text",
            text="18446744073709551616"),
    trouble("seed_negative", "a negative seed", "seed_text", text="-1"),
    trouble("seed_not_digits", "a seed that is not digits", "seed_text", text="12e3"),
    trouble("seed_largest", "the largest seed", "seed_text", text="18446744073709551615"),
    trouble("pmix_range_too_many", "a step that would make 10^12 values", "pmix_range",
            range=[0, 1, 1e-12]),
    trouble("pmix_range_infinite_step", "an infinite step", "pmix_range", range=[0, 1, INF]),
    trouble("pmix_range_down", "a range that goes down", "pmix_range", range=[0.5, 0.1, 0.1]),
    trouble("pmix_range_outside", "a bound beyond 1", "pmix_range", range=[0, 1.5, 0.5]),
    trouble("pmix_range_tenths", "0:1:0.1, each value rounded to 12 digits", "pmix_range",
            range=[0, 1, 0.1]),
    trouble("pmix_range_steps_of_0.05", "0.3:0.4:0.05: the last value is 0.4", "pmix_range",
            range=[0.3, 0.4, 0.05]),
    trouble("pmix_range_one_value", "a step past the end: one value", "pmix_range",
            range=[0.25, 0.25, 0.1]),
    trouble("estimate_decimals_18", "18 decimals", "estimate_text",
            estimate=[0.5, 0.4, 0.6], decimals=18),
    trouble("estimate_cell", "a cell at 2 decimals", "estimate_text",
            estimate=[0.725, 0.6712, 0.78449], decimals=2),
    trouble("estimate_negative_zero", "a limit that rounds to -0.00 is written 0.00",
            "estimate_text", estimate=[0.001, -0.002, 0.5], decimals=2),
    trouble("estimate_1e308", "every digit of 1e308", "estimate_text",
            estimate=[1e308, 1, INF], decimals=0),
    trouble("estimate_nan", "a NaN estimate", "estimate_text", estimate=[NAN, 1, 1],
            decimals=2),
] + [
    trouble(f"count_text_{name}", shows, "count_text", count=count, min_count=k, count_round=m)
    for name, shows, count, k, m in [
        ("below", "a count below min_count is shown as <K", 7, 10, 5),
        ("at", "a count of min_count is shown, rounded", 10, 10, 5),
        ("half_up", "12.5 of 5: a half rounds up", 13, 10, 5),
        ("down", "12 rounds down to 10", 12, 10, 5),
        ("zero", "a count of 0 is shown as 0", 0, 10, 5),
        ("one", "a count of 1 is below a min_count of 2", 1, 2, 1),
        ("min_count_1", "min_count 1 suppresses nothing", 1, 1, 1),
        ("large", "a count near 2^31, to a multiple of 1000", 2147483647, 10, 1000),
        ("nan", "NaN stays NaN", NAN, 10, 5),
        ("fraction", "a count that is not whole", 2.5, 10, 5),
        ("min_count_negative", "a negative min_count", 5, -1, 5),
        ("round_0", "a count_round of 0", 5, 10, 0),
        ("round_above_1000", "a count_round above 1000", 5, 10, 1001),
    ]
]


def expected_problem(t):
    """The core's answer to a trouble: (problem or None, outputs as fields)."""
    call, inputs = t["call"], t["inputs"]
    if call == "seed_text":
        seed, found = model.seed_from_text(inputs["text"])
        return found, [("seed", [str(seed)])] if found is None else []
    if call == "pmix_range":
        values, found = model.pmix_range(*inputs["range"])
        return found, [("values", [bits(v) for v in values])] if found is None else []
    if call == "count_text":
        text, found = model.count_text(inputs["count"], inputs["min_count"],
                                       inputs["count_round"])
        return found, [("text", [text_hex(text)])] if found is None else []
    if call == "estimate_text":
        found = model.check_setting("decimals", inputs["decimals"])
        if found:
            return found, []
        return None, [("text", [text_hex(model.estimate_text(*inputs["estimate"],
                                                             inputs["decimals"]))])]
    time, status, group = t["records"]
    first, _, found = model.labels_problem([g.encode() for g in group],
                                           sorted({g.encode() for g in group}),
                                           inputs.get("reference", "").encode() or None,
                                           inputs.get("weighted", "").encode() or None)
    if "weights" in inputs:
        found = found or model.weights_problem(inputs["weights"])
    found = found or model.records_problem(time, status, "numbers")
    if "weights" in inputs:
        found = found or model.weights_size_problem(inputs["weights"],
                                                    [g.encode() != first for g in group])
    for name, value in t["settings"].items():
        if found:
            break
        found = (model.setting_code(name, value)[1] if isinstance(value, str)
                 else model.check_setting(name, float(value)))
    for name in ("pmix", "nmix"):
        if not found and name not in t["settings"]:
            found = model.required(name)
    if not found and t["settings"].get("band") == "simultaneous":
        start = t["settings"].get("band_from", NAN)
        stop = t["settings"].get("band_to", NAN)
        for name, value in (("band_from", start), ("band_to", stop)):
            if not found and math.isnan(value):
                found = model.problem("bad value", name, "is required with band = "
                                      "\"simultaneous\": the times from and to that the band "
                                      "holds over")
        if not found and not start <= stop:
            found = model.problem("bad value", "band_to", "must not end before it begins: from "
                                  + model.shortest(start) + " to " + model.shortest(stop))
    if found or call == "fit":
        assert found, t["name"]
        return found, []
    if call == "at":
        if any(math.isnan(x) for x in inputs["times"]):
            return model.problem("bad value", "times", "must not hold NaN"), []
    if call == "quantile":
        bad = next(p for p in inputs["probs"] if not 0 <= p <= 1)
        return model.problem("bad value", "probs", "must be probabilities in [0, 1], got "
                             + model.shortest(bad)), []
    if call == "rmean":
        bad = next(x for x in inputs["tau"] if not x >= 0)
        return model.problem("bad value", "tau", "must be a time of 0 or more, not "
                             + model.shortest(bad)), []
    if call == "contrast":
        bad = next(x for x in inputs["contrast"] if not 0 <= x <= 1)
        return model.problem("bad value", "pmix", "of a contrast must be from 0 to 1, not "
                             + model.shortest(bad)), []
    if call == "bootstrap":
        for name in ("replicates", "level", "min_boot"):
            if name in inputs:
                return model.check_setting(name, float(inputs[name])), []
        nmix = float(t["settings"]["nmix"])
        if not model.whole_trials(nmix):
            return model.problem("bad value", "nmix", "must be a whole number from 1 to "
                                 "2147483647 for the bootstrap, which redraws pmix from nmix "
                                 "trials, got " + model.shortest(nmix)
                                 + ": declare a whole nmix to bootstrap"), []
    raise AssertionError(t["name"])


def render_problem(t):
    found, outputs = expected_problem(t)
    fields = [("call", [t["call"]])]
    if t["call"] not in ("seed_text", "pmix_range", "estimate_text", "count_text"):
        time, status, group = t["records"]
        fields += [("time", [decimal(x) for x in time]), ("status", [decimal(x) for x in status]),
                   ("group", group)]
        fields += [(f"set.{k}", [v if isinstance(v, str) else decimal(v)])
                   for k, v in t["settings"].items()]
    for key, value in t["inputs"].items():
        if key == "text":
            fields.append((key, [text_hex(value)]))
        elif isinstance(value, str):
            fields.append((key, [value]))
        elif isinstance(value, list):
            fields.append((key, [decimal(x) for x in value]))
        else:
            fields.append((key, [decimal(value)]))
    if found is None:
        fields.append(("code", ["ok"]))
    else:
        fields += [("code", found["code"].split(" ")), ("argument", [found["argument"]]),
                   ("record", [str(found["record"])]), ("hint", found["hint"].split(" ")),
                   ("message", [text_hex(found["message"])])]
    fields += outputs
    return (f"\n# {t['shows']}\nproblem {t['name']}\n"
            + "".join(" ".join([k] + v) + "\n" for k, v in fields) + "end\n")


def render():
    names = [c["name"] for c in CASES] + [t["name"] for t in PROBLEMS]
    assert len(set(names)) == len(names), "case names repeat"
    return (HEADER + "".join(render_case(c) for c in CASES) + render_settings() + render_enums()
            + "".join(render_problem(t) for t in PROBLEMS)).encode("ascii")


def check(data):
    committed = CASES_FILE.read_bytes() if CASES_FILE.is_file() else b""
    if data == committed:
        print(f"{CASES_FILE.name}: {len(CASES)} cases, byte for byte what the script writes")
        return 0
    diff = list(difflib.unified_diff(
        committed.decode("ascii", "replace").splitlines(),
        data.decode("ascii", "replace").splitlines(),
        "committed " + CASES_FILE.name, "regenerated", n=1, lineterm=""))
    print("\n".join(diff[:40]))
    if len(diff) > 40:
        print(f"... {len(diff) - 40} more diff lines")
    print(f"{CASES_FILE} differs from what the script writes; if the change is meant, run: "
          f"{REGENERATE}", file=sys.stderr)
    return 1


SURVFIT_TOLERANCE = 1e-12


def survfit_check():
    """The curves method at pmix 0 or 1 is one sample's Kaplan-Meier or exp(-Nelson-Aalen)
    curve, which R's survfit gives too: surv, its std.err (that of the cumulative hazard,
    the table's std.cumhaz) and, with pmix known, the band, within a relative
    SURVFIT_TOLERANCE, at every row where surv > 0.  Returns the exit status."""
    cases = [c for c in CASES if c["method"] == "curves" and c["pmix"] in (0, 1)]
    script = ["suppressPackageStartupMessages(library(survival))"]
    fits, means = [], []
    for c in cases:
        recs = [(t, e) for t, e, s in records(c["records"]) if s == (c["pmix"] == 1)]
        samples = model.samples_from_records(*zip(*[(t, int(e), s) for t, e, s in
                                                    records(c["records"])]))
        fit = model.fit(samples, c["pmix"], c["nmix"], c["method"], c["stype"], c["rows"],
                        c["conf_type"], c["conf_int"])
        level = fit.values["conf_int"]
        fits.append(fit)
        script += [
            f"d <- data.frame(t = c({', '.join(map(repr, (t for t, _ in recs)))}), "
            f"s = c({', '.join(str(int(e)) for _, e in recs)}))",
            f"f <- survfit(Surv(t, s) ~ 1, data = d, stype = {c['stype']}, ctype = 1, "
            f"conf.type = '{c['conf_type']}', conf.int = {level!r})",
            # NA before survfit's first time: survfit has no row there to compare.
            f"i <- findInterval(c({', '.join(map(repr, fit.table['time']))}), f$time) + 1",
            "cat(sprintf('%a %a %a %a', c(NA, f$surv)[i], c(NA, f$std.err)[i], "
            "c(NA, f$lower)[i], c(NA, f$upper)[i]), sep = '\\n')",
            "cat('end\\n')"]
        # The restricted means up to each tau where the curve is defined, as print.survfit
        # gives them (it takes no tau before the sample's first time).
        first = min(t for t, _ in recs)
        taus = [tau for tau in c["rmean"] if first <= tau <= fit.defined_to]
        means.append(taus)
        for tau in taus:
            script.append(f"m <- summary(f, rmean = {tau!r})$table; "
                          "cat(sprintf('%a %a', m[['rmean']], m[['se(rmean)']]), '\\n')")
        script.append("cat('end\\n')")
    done = subprocess.run(["Rscript", "-"], input="\n".join(script), capture_output=True,
                          text=True, check=True)
    blocks = done.stdout.split("end\n")
    worst, failures, compared, compared_means = 0.0, 0, 0, 0
    for c, fit, taus, mean_block in zip(cases, fits, means, blocks[1::2]):
        expected = [[float.fromhex(v) for v in line.split()] for line in mean_block.splitlines()]
        got = model.rmean(fit, taus)
        for k, tau in enumerate(taus):
            compared_means += 1
            for key, a, e in (("rmean", got[0][k], expected[k][0]),
                              ("its se", got[1][k], expected[k][1])):
                error = abs(a - e) / max(abs(e), 1e-300) if e else abs(a)
                worst = max(worst, error)
                if not error <= SURVFIT_TOLERANCE:
                    failures += 1
                    print(f"{c['name']} rmean to {tau}, {key}: model {a!r}, survfit {e!r}")
    blocks = blocks[0::2]
    for c, fit, block in zip(cases, fits, blocks):
        for k, line in enumerate(block.splitlines()):
            expected = [float.fromhex(v) if v not in ("NA", "NaN", "Inf") else NAN
                        for v in line.split()]
            got = [fit.table[key][k] for key in ("surv", "std.cumhaz", "lower", "upper")]
            if math.isnan(expected[0]) or not got[0] > 0:
                continue
            compared += 1
            # With pmix from trials the limits take pmix's Wilson interval, which has width
            # at pmix 0 and 1 (tavisk_fit_new): survfit's sample alone has no such term.
            keys = ("surv", "std.cumhaz", "lower", "upper") if math.isinf(c["nmix"]) else (
                "surv", "std.cumhaz")
            for key, a, e in zip(keys, got, expected):
                if math.isnan(a) and math.isnan(e):
                    continue
                error = abs(a - e) / max(abs(e), 1e-300)
                worst = max(worst, error)
                if not error <= SURVFIT_TOLERANCE:
                    failures += 1
                    print(f"{c['name']} row {k} {key}: model {a!r}, survfit {e!r}")
    print(f"{len(cases)} cases, {compared} rows and {compared_means} restricted means against "
          f"survfit: largest relative difference {worst:.3g}, {failures} beyond "
          f"{SURVFIT_TOLERANCE:g}")
    return 1 if failures or not compared or not compared_means else 0


def main(argv):
    if argv == ["--survfit"]:
        return survfit_check()
    if argv not in ([], ["--check"]):
        print(next(p for p in __doc__.split("\n\n") if p.startswith("usage:")), file=sys.stderr)
        return 2
    model.check_model()
    data = render()
    if argv == ["--check"]:
        return check(data)
    CASES_FILE.write_bytes(data)
    print(f"wrote {CASES_FILE} ({len(CASES)} cases, {len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
