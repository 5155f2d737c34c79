# SPDX-License-Identifier: MIT
"""Is censoring alike in the two samples?  A log-rank test with censoring as the event.

The at-risk weights of the estimate make it the mixture
(1 - pmix)·S1 + pmix·S2 only when both samples are censored alike.  This
compares the two censoring distributions the way R's

    survdiff(Surv(time, 1 - event) ~ group)

compares survival: at each distinct time t with at least one censoring in
the pooled data, with n_j the subjects of sample j whose time is >= t, d_j
the censorings of sample j at t, n = n1 + n2 and d = d1 + d2,

    U = sum(d1 - d·n1/n),   V = sum(d·(n1/n)·(1 - n1/n)·(n - d)/(n - 1)),

a time with n = 1 adding nothing to V; chi-square = U²/V on 1 degree of
freedom, whose upper tail is erfc(sqrt(chi-square/2)).  A subject with an
event at t is still at risk of censoring at t, as in survdiff.
"""

import math

import numpy as np


class CensoringTest:
    """The log-rank comparison of the samples' censoring.

    censorings  censorings in both samples
    observed  censorings in sample 1
    expected  censorings expected in sample 1 if both samples were alike
    variance  V, the variance of observed - expected
    statistic the chi-square, (observed - expected)²/variance, 1 degree of freedom
    p_value   its upper tail; NaN when there is nothing to compare (variance 0)
    """

    def __init__(self, censorings, observed, expected, variance):
        self.censorings = censorings
        self.observed = observed
        self.expected = expected
        self.variance = variance
        with np.errstate(all="ignore"):
            self.statistic = float(np.float64(observed - expected) ** 2 / np.float64(variance))
        self.p_value = (math.erfc(math.sqrt(self.statistic / 2))
                        if variance > 0 else math.nan)

    def __str__(self):
        if not self.variance > 0:
            return ("not tested: no subject is censored" if self.censorings == 0 else
                    "not tested: the censorings leave nothing to compare")
        # erfc underflows to 0 for a chi-square beyond about 1400.
        p = f"p = {self.p_value:.2g}" if self.p_value > 0 else "p < 1e-300"
        return f"log-rank chi-square {self.statistic:.3g} on 1 df, {p}"

    def __repr__(self):
        return (f"CensoringTest(statistic={self.statistic:.6g}, p_value={self.p_value:.6g}, "
                f"observed={self.observed}, expected={self.expected:.6g})")


def censoring_test(subjects):
    """The test on a SortedSubjects; linear in the number of subjects."""
    starts = np.flatnonzero(subjects.starts)
    ends = np.append(starts[1:], len(subjects.time))
    censored = ~subjects.event

    def per_time(flags):
        running = np.concatenate([[0], np.cumsum(flags, dtype=np.int64)])
        return running[ends] - running[starts]

    d = per_time(censored)
    d1 = per_time(censored & ~subjects.sample2)
    with_censoring = d > 0
    at = starts[with_censoring]
    d = d[with_censoring].astype(np.float64)
    d1 = d1[with_censoring].astype(np.float64)
    n = (len(subjects.time) - at).astype(np.float64)
    n1 = subjects.at_risk1[at].astype(np.float64)

    share1 = n1 / n
    expected = float(np.sum(d * share1))
    with np.errstate(invalid="ignore", divide="ignore"):
        terms = d * share1 * (1 - share1) * (n - d) / (n - 1)
    variance = float(np.sum(terms[n > 1]))
    return CensoringTest(int(d.sum()), int(d1.sum()), expected, variance)
