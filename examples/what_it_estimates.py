# SPDX-License-Identifier: MIT
"""What the estimate estimates when censoring differs between the samples.

    python3 examples/what_it_estimates.py [--per-sample N] [--seed S]

Run it with the Python that has tavisk installed.  Sample 1 has survival
S1 = Exp(1), sample 2 S2 = Exp(2.5) (rate 2.5), pmix = 0.3, N = 2·10^5
subjects per sample.  The target is the mixture at t = 1,
(1 - pmix)·S1(1) + pmix·S2(1).  Each sample is censored by U(0, 3) or not
at all, in four set-ups; for each the script prints the estimate at t = 1,
its standard error, its distance from the target in standard errors, and
the check of the weights.
"""

import argparse
import math

import numpy as np

import tavisk

PMIX, T = 0.3, 1.0
RATES = (1.0, 2.5)
SETUPS = (("no censoring", (False, False)), ("both samples", (True, True)),
          ("sample 2 only", (False, True)), ("sample 1 only", (True, False)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-sample", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=2)
    args = parser.parse_args()
    n = args.per_sample
    target = (1 - PMIX) * math.exp(-RATES[0] * T) + PMIX * math.exp(-RATES[1] * T)
    print(f"S1 = Exp({RATES[0]:g}), S2 = Exp({RATES[1]:g}), pmix = {PMIX}, {n} per sample, "
          f"censoring U(0, 3)")
    print(f"target at t = {T:g}: (1 - pmix)·S1 + pmix·S2 = {target:.4f}")
    print(f"{'censored':<15} {'estimate':>9} {'std.err':>8} {'off by':>8}  check of the weights")
    rng = np.random.default_rng(args.seed)
    for name, censored in SETUPS:
        times, events = [], []
        for rate, is_censored in zip(RATES, censored):
            latent = rng.exponential(1 / rate, n)
            censor = rng.uniform(0, 3, n) if is_censored else np.full(n, np.inf)
            times.append(np.minimum(latent, censor))
            events.append(latent <= censor)
        fit = tavisk.fit(time=np.concatenate(times), event=np.concatenate(events),
                         group=np.repeat([1, 2], n), pmix=PMIX, nmix=2 * n)
        at = fit.at([T])
        estimate, std_err = float(at["surv"].iloc[0]), float(at["std.err"].iloc[0])
        print(f"{name:<15} {estimate:9.4f} {std_err:8.4f} {(estimate - target) / std_err:+7.1f}σ"
              f"  {fit.check}")


if __name__ == "__main__":
    main()
