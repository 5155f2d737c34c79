# SPDX-License-Identifier: MIT
"""fit() against R's survival package, on lung, veteran and colon.

With pmix = 0 the mixture is sample 1 alone, with pmix = 1 sample 2 alone:
the table must then be survfit's one-sample curve with ctype = 1
(Nelson-Aalen hazard) and stype = 2 (survival exp(-H)), and the restricted
mean survfit's print(rmean =) of that curve.  The reference values
come from fixtures/make_fixtures.R (which says how to regenerate them).
"""

import math

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import FIXTURES, Z, assert_same_bits, conformance_model

RELATIVE = 1e-12
DATA_SETS = ("lung", "veteran", "colon")


def subjects(name, as_in_r=True):
    frame = pd.read_csv(FIXTURES / f"{name}_subjects.csv")
    if name == "colon" and as_in_r:
        # R's factor has Obs as its first level.
        frame["group"] = pd.Categorical(frame.group, categories=["Obs", "Lev+5FU"])
    return frame


def reference(name, kind):
    return pd.read_csv(FIXTURES / f"{name}_{kind}.csv", float_precision="round_trip",
                       dtype={"group": str})


def fitted(name, pmix, nmix=100, **options):
    return tavisk.fit(subjects(name), time="time", event="status", group="group", pmix=pmix,
                      nmix=nmix, **options)


def assert_close(actual, expected, what):
    actual, expected = np.asarray(actual, float), np.asarray(expected, float)
    assert actual.shape == expected.shape, what
    assert np.array_equal(np.isnan(actual), np.isnan(expected)), what
    known = ~np.isnan(expected)
    scale = np.where(expected[known] == 0, 1, np.abs(expected[known]))
    worst = np.max(np.abs(actual[known] - expected[known]) / scale, initial=0)
    assert worst <= RELATIVE, f"{what}: relative error {worst:.3g}"


def one_sample_rows(fit, sample):
    """The table's rows at the events of the sample, where survfit has its rows."""
    table = fit.table
    return table[table[f"n.event{sample}"] > 0]


@pytest.mark.parametrize("name", DATA_SETS)
@pytest.mark.parametrize("pmix", [0, 1])
def test_the_one_sample_curves_are_survfits(name, pmix):
    fit = fitted(name, pmix, nmix=math.inf)
    sample = pmix + 1
    expected = reference(name, "survfit")
    expected = expected[expected.group == str(fit.labels[pmix])]
    rows = one_sample_rows(fit, sample)
    assert len(rows) == len(expected) > 20
    pairs = [("time", "time"), (f"n.risk{sample}", "n.risk"), (f"n.event{sample}", "n.event"),
             ("surv", "surv"), ("std.err", "std.err"), ("lower", "lower"), ("upper", "upper"),
             ("cumhaz", "cumhaz"), ("std.cumhaz", "std.chaz")]
    for ours, theirs in pairs:
        assert_close(rows[ours], expected[theirs], f"{name} sample {sample} {ours}")
    # Tied events were part of the comparison.
    assert (expected["n.event"] > 1).any()
    # From 100 trials, pmix 0 or 1 has no binomial variance, so std.err is the same; its
    # Wilson interval has width on one side, so one limit or the other is wider: the one
    # towards which the curve moves as pmix leaves the edge.
    trials = one_sample_rows(fitted(name, pmix, nmix=100), sample)
    assert_same_bits(np.asarray(trials["std.err"]), np.asarray(rows["std.err"]), "std.err")
    lower, upper = np.asarray(trials["lower"]), np.asarray(trials.upper)
    assert (lower <= np.asarray(rows["lower"]) * (1 + 1e-15)).all()
    assert (upper >= np.asarray(rows["upper"]) * (1 - 1e-15)).all()
    wider = ((lower < np.asarray(rows["lower"]) * (1 - 1e-9))
             | (np.asarray(fitted(name, pmix, nmix=100).upper_uncapped)[rows.index]
                > np.asarray(fitted(name, pmix, nmix=math.inf).upper_uncapped)[rows.index]
                * (1 + 1e-9)))
    assert wider.mean() > 0.5, wider.mean()


@pytest.mark.parametrize("name", DATA_SETS)
@pytest.mark.parametrize("conf_type", ["log-log", "plain"])
def test_derived_bands_are_survfits(name, conf_type):
    for pmix in (0, 1):
        fit = fitted(name, pmix, nmix=math.inf, conf_int=0.9, conf_type=conf_type)
        expected = reference(name, "survfit")
        expected = expected[expected.group == str(fit.labels[pmix])]
        rows = one_sample_rows(fit, pmix + 1)
        prefix = conf_type.replace("-", "")
        for limit in ("lower", "upper"):
            assert_close(rows[limit], expected[f"{prefix}.{limit}"],
                         f"{name} pmix {pmix} {conf_type} {limit}")


@pytest.mark.parametrize("name", DATA_SETS)
def test_quantiles_are_quantile_survfits(name):
    for pmix in (0, 1):
        fit = fitted(name, pmix)
        expected = reference(name, "quantiles")
        expected = expected[expected.group == str(fit.labels[pmix])]
        got = fit.quantile(expected.p.to_numpy())
        for key in ("quantile", "lower", "upper"):
            assert_close(got[key], expected[key], f"{name} pmix {pmix} {key}")
        if pmix == 0:
            assert fit.median_survival_time_ == got.loc[0.5, "quantile"]


@pytest.mark.parametrize("name", DATA_SETS)
@pytest.mark.parametrize("pmix", [0, 1])
def test_the_restricted_mean_at_pmix_0_and_1_is_survfits(name, pmix):
    # The curves method gives the sample's survfit curve of stype, so its
    # rmean and se(rmean); the hazard method's curve is survfit's
    # exp(-Nelson-Aalen), whose rmean it gives, and whose standard error is
    # the delta method's on Nelson and Aalen's variance: the sum of A^2 d/y^2
    # over the sample's event times, A the area after each (survfit's
    # se(rmean) sums A^2 d/(y(y - d)) instead).
    expected = pd.read_csv(FIXTURES / f"{name}_rmean.csv", float_precision="round_trip",
                           dtype={"group": str})
    group = expected.group.unique()[pmix]
    for stype in (1, 2):
        rows = expected[(expected.group == group) & (expected.stype == stype)]
        fit = fitted(name, pmix, nmix=math.inf, method="curves", stype=stype)
        got = fit.rmst(rows.tau.to_numpy())
        assert_close(got["rmean"], rows.rmean, f"{name} pmix {pmix} stype {stype} rmean")
        assert_close(got["se"], rows.se, f"{name} pmix {pmix} stype {stype} se")
        # The limits at the library's level: rmean -/+ z se.
        assert_close(got["lower"], got["rmean"] - Z * got["se"], f"{name} lower")
        assert_close(got["upper"], got["rmean"] + Z * got["se"], f"{name} upper")
    fit = fitted(name, pmix, nmix=math.inf)
    hazard = fit.rmst(rows.tau.to_numpy())
    assert_close(hazard["rmean"], rows.rmean, f"{name} pmix {pmix} hazard rmean")
    table = fit.table
    t, surv = np.asarray(table.time), np.asarray(table.surv)
    y, d = (np.asarray(table[f"{key}{pmix + 1}"]) for key in ("n.risk", "n.event"))
    for tau, se in zip(rows.tau, hazard["se"]):
        kept = t <= tau
        ends = np.append(t[kept][1:], tau)
        after = np.cumsum(((ends - t[kept]) * surv[kept])[::-1])[::-1]
        variance = np.sum(after ** 2 * d[kept] / y[kept] ** 2)
        assert abs(se ** 2 - variance) <= 1e-12 * variance, f"{name} pmix {pmix} tau {tau}"


@pytest.mark.parametrize("name", DATA_SETS)
def test_the_check_of_the_weights_on_r_data_sets_is_the_models_bit_for_bit(name):
    # lung is tested by draws of the urns, colon by normals, and veteran has
    # too few censorings for a test.
    model = conformance_model()
    fit = fitted(name, 0.5)
    counts = fit._core.samples.counts()
    samples = model.Samples(counts["time"], *(counts[key].astype(int).tolist() for key in
                                              ("n.event1", "n.censor1", "n.event2", "n.censor2")))
    expected = model.check(samples, 0.5, fit.defined_to)
    got = fit.check
    for key, value in zip(("statistic", "p_value", "times", "time", "difference",
                           "surv_difference"), expected):
        assert_same_bits(float(getattr(got, key)), value, f"{name} check {key}")
    assert (expected[-1] == "tested") == (name != "veteran")


def test_plain_labels_sort_by_code_point_where_r_keeps_its_factor_levels():
    plain = tavisk.fit(subjects("colon", as_in_r=False), time="time", event="status",
                       group="group", pmix=0, nmix=100)
    assert plain.labels == ("Lev+5FU", "Obs")
    assert fitted("colon", 0).labels == ("Obs", "Lev+5FU")
