# SPDX-License-Identifier: MIT
"""Fit.contrast: the difference between two mixtures of the same samples.

The hazard method's covariance is checked against an obvious restatement of
the library's variance formulas (tavisk/tavisk.h), one subject at a time,
with each product of two factors of one fit taken across the two fits; at
a = b the restatement must give the library's own variance, which checks
the restatement too.
"""

import math
import warnings

import numpy as np
import pytest

import tavisk


def records(seed, n=40):
    rng = np.random.default_rng(seed)
    t1, t2 = rng.weibull(1.5, n), rng.exponential(2.5, n)
    c1, c2 = rng.uniform(0, 3, n), rng.uniform(0, 3, n)
    time = np.round(np.concatenate([np.minimum(t1, c1), np.minimum(t2, c2)]), 1)  # ties too
    event = np.concatenate([t1 <= c1, t2 <= c2])
    return time, event, np.repeat(["a", "b"], n)


def reference_covariances(time, event, group, a, b):
    """{event time: (C_aa, C_bb, C_ab)}, the library's variance terms per subject."""
    samples = [(time[group == label], event[group == label]) for label in ("a", "b")]
    n = [len(t) for t, _ in samples]
    infl = {(p, k): np.zeros(n[k]) for p in (a, b) for k in (0, 1)}
    mart = {(x, y, k): 0.0 for x in (a, b) for y in (a, b) for k in (0, 1)}
    lag = {(p, k): 0.0 for p in (a, b) for k in (0, 1)}
    prev = dict(lag)
    cross = dict(mart)
    out = {}
    for t in np.unique(time[event]):
        for s in (0, 1):  # sample 1's events first, one grid row per event
            for _ in range(int(np.sum((samples[s][0] == t) & samples[s][1]))):
                y = [float(np.sum(samples[k][0] >= t)) for k in (0, 1)]
                r = [y[k] / n[k] for k in (0, 1)]
                dh = [1 / y[k] if (s == k and y[k] >= 1) else 0.0 for k in (0, 1)]
                terms = {}
                for p in (a, b):
                    den = (1 - p) * r[0] + p * r[1]
                    wt = [(1 - p) * r[0] / den, p * r[1] / den]
                    c1, c2 = r[1] * (1 - p) * p / den ** 2, r[0] * (1 - p) * p / den ** 2
                    terms[p] = (wt, [c1 * (dh[0] - dh[1]), c2 * (dh[1] - dh[0])])
                for k in (0, 1):
                    at_risk = samples[k][0] >= t
                    for p in (a, b):
                        infl[p, k][at_risk] += terms[p][1][k]
                        lag[p, k] += prev[p, k]
                        prev[p, k] = terms[p][0][k] * dh[k] / r[k] if y[k] >= 0.5 else 0.0
                    for x in (a, b):
                        for z in (a, b):
                            if y[k] >= 0.5:
                                mart[x, z, k] += terms[x][0][k] * terms[z][0][k] * dh[k] / r[k]
                            cross[x, z, k] += r[k] * terms[x][1][k] * lag[z, k]

        def cov(x, z):
            return sum(np.cov(infl[x, k], infl[z, k])[0, 1] / n[k] + mart[x, z, k] / n[k]
                       - (cross[x, z, k] + cross[z, x, k]) / n[k] for k in (0, 1))

        out[t] = (cov(a, a), cov(b, b), cov(a, b))
    return out


def fit(time, event, group, pmix, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(time=time, event=event, group=group, pmix=pmix, **options)


@pytest.mark.parametrize("seed, a, b", [(1, 0.3, 0.6), (2, 0.1, 0.9), (3, 0.5, 0.0)])
def test_the_hazard_contrast_is_the_delta_method_on_the_librarys_terms(seed, a, b):
    time, event, group = records(seed)
    reference = reference_covariances(time, event, group, a, b)
    fits = {p: fit(time, event, group, p, nmix=math.inf) for p in (a, b)}
    got = fit(time, event, group, 0.5, nmix=77).contrast(a, b)  # nmix plays no part
    assert len(got) > 10
    for row in range(len(got)):
        t = got["time"][row]
        c_aa, c_bb, c_ab = reference[t]
        s = {p: fits[p].table["surv"][row] for p in (a, b)}
        # At a = b the restatement is the library's variance with pmix known.
        for p, c in ((a, c_aa), (b, c_bb)):
            assert fits[p].table["time"][row] == t
            assert c == pytest.approx(fits[p].table["std.cumhaz"][row] ** 2, rel=1e-9)
        variance = s[a] ** 2 * c_aa + s[b] ** 2 * c_bb - 2 * s[a] * s[b] * c_ab
        assert got["difference"][row] == s[a] - s[b]
        assert got["std.err"][row] == pytest.approx(math.sqrt(max(variance, 0)), rel=1e-9,
                                                    abs=1e-15)
    z = 1.9600000381469727
    np.testing.assert_allclose(got["upper"] - got["difference"], z * got["std.err"], rtol=1e-12)


def test_the_curves_contrast_is_the_difference_of_the_samples_curves():
    time, event, group = records(4)
    a, b = 0.2, 0.7
    got = fit(time, event, group, 0.5, nmix=50, method="curves", conf_int=0.9).contrast(a, b)
    alone = [fit(time, event, group, p, nmix=math.inf, method="curves").table for p in (0, 1)]
    # Both samples are defined to the end here, so the rows are the same.
    assert np.array_equal(got["time"], alone[0]["time"][:len(got)])
    k1, k2 = (np.asarray(t["surv"])[:len(got)] for t in alone)
    v1, v2 = (np.asarray(t["std.err"])[:len(got)] ** 2 for t in alone)
    np.testing.assert_allclose(got["difference"], (b - a) * (k1 - k2), rtol=1e-12, atol=1e-15)
    np.testing.assert_allclose(got["std.err"], abs(b - a) * np.sqrt(v1 + v2), rtol=1e-12)


def test_a_contrast_asks_for_weights_from_0_to_1():
    time, event, group = records(5)
    fitted = fit(time, event, group, 0.5, nmix=10)
    for bad in (-0.1, 1.5, math.nan):
        with pytest.raises(ValueError, match="pmix"):
            fitted.contrast(bad, 0.5)
    same = fitted.contrast(0.4, 0.4)
    assert (same["difference"] == 0).all() and (np.abs(same["std.err"]) < 1e-7).all()
