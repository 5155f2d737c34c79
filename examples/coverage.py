# SPDX-License-Identifier: MIT
"""How often the analytic band and the bootstrap band cover the mixture: a coverage study.

    python3 examples/coverage.py [--datasets M] [--per-sample N,N,...] [--replicates B]
                                 [--workers W | --scheduler ADDRESS] [--seed S]

Run it with the Python that has tavisk installed.  Each of M data sets
draws N subjects per sample from S1 = Exp(1) and S2 = Exp(2.5), and pmix
from Binomial(200, 0.3)/200 (a proportion seen in nmix = 200 trials; the
mixture's true weight is 0.3).  The fit gets that estimate of pmix with
nmix = 200, and tavisk.bootstrap() adds B replicates.  Two set-ups:

  equal censoring   both samples censored by U(0, 3)
  sample 2 only     sample 2 censored by U(0, 3), sample 1 not at all

The target at time t is the mixture 0.7·exp(-t) + 0.3·exp(-2.5·t).  At
each of a few times the script prints the bias of the estimate (its mean
less the target), the spread of the estimates (their standard deviation),
the mean analytic and bootstrap standard errors, and the share of data
sets whose analytic band (the library's, about 95%) and whose bootstrap
band (95% percentile limits) hold the target.  With one sample censored
the estimate is not the mixture (see the README, "What it estimates"),
and the coverage shows by how much.

The bootstraps run on a process pool of W workers (default: every core
this process may use; 1: in this process) or on a Dask cluster; each data
set's bootstrap is one call of tavisk.bootstrap() on that engine.  The
smallest run, as in the test command:

    python3 examples/coverage.py --datasets 10 --per-sample 40 --replicates 40 --workers 2
"""

import argparse
import math
import os
import time as clock
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import tavisk

RATES = (1.0, 2.5)
PMIX, NMIX = 0.3, 200
TIMES = (0.25, 0.5, 1.0, 1.5)
SETUPS = (("equal censoring", (True, True)), ("sample 2 only", (False, True)))


def mixture(t):
    return (1 - PMIX) * math.exp(-RATES[0] * t) + PMIX * math.exp(-RATES[1] * t)


def data_set(rng, n, censored):
    times, events = [], []
    for rate, is_censored in zip(RATES, censored):
        latent = rng.exponential(1 / rate, n)
        censor = rng.uniform(0, 3, n) if is_censored else np.full(n, np.inf)
        times.append(np.minimum(latent, censor))
        events.append(latent <= censor)
    pmix = int(rng.binomial(NMIX, PMIX)) / NMIX
    return np.concatenate(times), np.concatenate(events), pmix


def study(n, censored, datasets, replicates, seed, executor):
    """Per time: arrays over the data sets of the estimate, both standard errors and both bands."""
    found = {key: np.full((datasets, len(TIMES)), np.nan)
             for key in ("surv", "std.err", "lower", "upper", "boot.std.err", "boot.lower",
                         "boot.upper")}
    group = np.repeat(["S1", "S2"], n)
    for m, child in enumerate(np.random.SeedSequence(seed).spawn(datasets)):
        rng = np.random.default_rng(child)
        time, event, pmix = data_set(rng, n, censored)
        fit = tavisk.fit(time=time, event=event, group=group, pmix=pmix, nmix=NMIX)
        boot = tavisk.bootstrap(fit, replicates, seed=int(rng.integers(2**63)),
                                executor=executor, progress=False)
        at = fit.at(TIMES)
        for key in ("surv", "std.err", "lower", "upper"):
            found[key][m] = np.asarray(at[key], dtype=np.float64)
        for key, values in boot.at(TIMES).items():
            if key in found:
                found[key][m] = values
    return found


def summarise(name, n, found):
    rows = []
    for j, t in enumerate(TIMES):
        target = mixture(t)
        surv = found["surv"][:, j]
        defined = ~np.isnan(surv)

        def covered(lower, upper):
            low, high = found[lower][defined, j], found[upper][defined, j]
            return 100 * np.mean((low <= target) & (target <= high))

        estimates = surv[defined]
        rows.append(f"| {name} | {n} | {t:g} | {target:.4f} | "
                    f"{np.mean(estimates) - target:+.4f} | {np.std(estimates, ddof=1):.4f} | "
                    f"{np.nanmean(found['std.err'][:, j]):.4f} | "
                    f"{np.nanmean(found['boot.std.err'][:, j]):.4f} | "
                    f"{covered('lower', 'upper'):.1f} | {covered('boot.lower', 'boot.upper'):.1f} |"
                    + ("" if defined.all() else f" ({int((~defined).sum())} undefined)"))
    return rows


def engine(args):
    if args.scheduler:
        from distributed import Client

        client = Client(args.scheduler)
        return client, client.close, f"the Dask scheduler {args.scheduler}"
    workers = args.workers or len(os.sched_getaffinity(0))
    if workers == 1:
        return "serial", lambda: None, "this process"
    pool = ProcessPoolExecutor(max_workers=workers)
    return pool, pool.shutdown, f"a pool of {workers} processes"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000, metavar="M")
    parser.add_argument("--per-sample", default="100,400", metavar="N,N,...")
    parser.add_argument("--replicates", type=int, default=500, metavar="B")
    parser.add_argument("--workers", type=int, metavar="W")
    parser.add_argument("--scheduler", metavar="ADDRESS")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    sizes = [int(text) for text in args.per_sample.split(",")]
    if args.datasets < 2 or args.replicates < 2 or min(sizes) < 2:
        parser.error("--datasets, --replicates and every --per-sample must be at least 2")

    executor, close, where = engine(args)
    started = clock.perf_counter()
    try:
        print(f"S1 = Exp({RATES[0]:g}), S2 = Exp({RATES[1]:g}), pmix = {PMIX} estimated from "
              f"nmix = {NMIX} trials; censoring U(0, 3)")
        print(f"M = {args.datasets} data sets per row group, B = {args.replicates} bootstrap "
              f"replicates each, seed {args.seed}; bootstraps on {where}")
        print()
        print("| censoring | n | t | target | bias | sd of estimates | mean std.err "
              "| mean boot.std.err | analytic band covers % | bootstrap band covers % |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for name, censored in SETUPS:
            for n in sizes:
                found = study(n, censored, args.datasets, args.replicates, args.seed, executor)
                print("\n".join(summarise(name, n, found)), flush=True)
    finally:
        close()
    print(f"\n{clock.perf_counter() - started:.0f} s")


if __name__ == "__main__":
    main()
