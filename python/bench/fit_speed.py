# SPDX-License-Identifier: MIT
"""How long fit() takes, from arrays to the finished table, against the bare library call.

    python3 python/bench/fit_speed.py [--per-sample N] [--runs R]

Run it with the Python that has tavisk installed.  Both samples have N
subjects (default 10^6): sample 1 Exp(1), sample 2 Exp(2.5), each censored
by U(0, 3).  fit() starts from the three arrays (times, 0/1 events, group
labels); the bare call is tavisk.estimate() on tables built beforehand by
tables_from_subjects().  Each is run R times (default 5) after one warm-up
run; the medians and their ratio are printed.
"""

import argparse
import gc
import statistics
import time

import numpy as np

import tavisk


def subjects(per_sample, seed=1):
    rng = np.random.default_rng(seed)
    latent = np.concatenate([rng.exponential(1.0, per_sample),
                             rng.exponential(1 / 2.5, per_sample)])
    censor = rng.uniform(0, 3, 2 * per_sample)
    group = np.repeat(np.array(["S1", "S2"]), per_sample)
    return np.minimum(latent, censor), (latent <= censor).astype(np.int64), group


def timed(function, runs):
    function()  # warm-up: imports, first allocations
    seconds = []
    for _ in range(runs):
        gc.collect()
        start = time.perf_counter()
        result = function()
        seconds.append(time.perf_counter() - start)
        del result
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-sample", type=int, default=10**6)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    time_, event, group = subjects(args.per_sample)
    tables = tavisk.tables_from_subjects(time_, event, group)

    fit = timed(lambda: tavisk.fit(time=time_, event=event, group=group, pmix=0.3, nmix=1000),
                args.runs)
    bare = timed(lambda: tavisk.estimate(tables.tab1, tables.tab2, 0.3, 1000, tables.grid),
                 args.runs)
    print(f"{args.per_sample} subjects per sample, {len(tables.grid)} events; "
          f"{args.runs} runs each, library {tavisk.library().path}")
    for name, seconds in (("fit()", fit), ("estimate() alone", bare)):
        print(f"  {name:<17} median {statistics.median(seconds):.3f} s   "
              f"min {min(seconds):.3f} s   max {max(seconds):.3f} s")
    print(f"  ratio of the medians: {statistics.median(fit) / statistics.median(bare):.2f}")


if __name__ == "__main__":
    main()
