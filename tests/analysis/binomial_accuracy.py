#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How far BTRS's log-ratio W(k) - W(m) (analysis/tavisk_analysis.h, "The binomial
draw") lies from the true log f(k)/f(m), for n up to 2^53.

W is taken from tests/conformance/draws_model.py, whose bits are the core's
(tests/conformance/draws.txt holds the two to the same bits); the truth from
mpmath's log-gamma at 60 digits, p being the double itself.  For each n it
prints the largest error over p in P and k within 6 standard deviations of
the mode m.  docs/draws.md quotes a run.

usage: /usr/bin/python3 tests/analysis/binomial_accuracy.py   (needs python3-mpmath)
"""

import math
import sys
from pathlib import Path

import mpmath

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "conformance"))
import draws_model as d  # noqa: E402

mpmath.mp.dps = 60
N = [20, 1000, 10 ** 6, 10 ** 9, 2 ** 31 - 1, 10 ** 12, 2 ** 53]
P = [0.5, 0.4999, 0.3, 0.2, 0.1, 0.0123, 1e-3, 1e-6, 1e-13]
Z = [-6, -3, -1, 0.5, 2, 5, 6]


def true_log_ratio(n, p, k, m):
    n, k, m, p = (mpmath.mpf(v) for v in (n, k, m, p))

    def log_f(x):
        return (mpmath.loggamma(n + 1) - mpmath.loggamma(x + 1) - mpmath.loggamma(n - x + 1)
                + x * mpmath.log(p) + (n - x) * mpmath.log(1 - p))

    return log_f(k) - log_f(m)


def weight(dn, m1, m2, k):
    """W(k) as the header states it."""
    if k == 0:
        return (-(m1 + d.bd0(dn, m2)) - d.stirling_error(dn)) + d.L
    if k == dn:
        return (-(m2 + d.bd0(dn, m1)) - d.stirling_error(dn)) + d.L
    j = dn - k
    return (((-(d.stirling_error(k) + d.stirling_error(j))) - (d.bd0(k, m1) + d.bd0(j, m2)))
            - 0.5 * d.log_of((k * j) / dn))


def main():
    print(f"{'n':>18} {'largest |error|':>16} {'at p':>8} {'cases':>6}")
    for n in N:
        worst, at, cases = 0.0, None, 0
        for p in P:
            dn = float(n)
            m1 = dn * p
            if m1 < 10:  # BTRS only draws from a mean of 10
                continue
            m2 = dn - m1
            mode = float(math.floor((dn + 1.0) * p))
            sd = math.sqrt(m1 * (1.0 - p))
            for z in Z + ([None] if n <= 1000 else []):
                k = 0.0 if z is None else float(math.floor(mode + z * sd))
                if k < 0 or k > dn:
                    continue
                error = abs((weight(dn, m1, m2, k) - weight(dn, m1, m2, mode))
                            - float(true_log_ratio(n, p, k, mode)))
                cases += 1
                if error > worst:
                    worst, at = error, p
        print(f"{n:>18} {worst:>16.2e} {at!s:>8} {cases:>6}")


if __name__ == "__main__":
    main()
