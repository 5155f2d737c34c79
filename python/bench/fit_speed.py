# SPDX-License-Identifier: MIT
"""How long fit() takes, from arrays to the finished table, against the bare library call.

    python3 python/bench/fit_speed.py [--per-sample N] [--runs R] [--days] [--data-frame]
                                      [--categorical]

Run it with the Python that has tavisk installed.  Both samples have N
subjects (default 10^6): sample 1 Exp(1), sample 2 Exp(2.5), each censored
by U(0, 3).  fit() starts from the three arrays (times, 0/1 events, group
labels); the bare call is tavisk.estimate() on tables built beforehand by
tables_from_subjects().  Each is run R times (default 5) after one warm-up
run; the medians and their ratio are printed.  --days records the times
in whole days (years * 365.25, rounded up), as follow-up usually is, which
gives one table row per day; --data-frame passes a pandas DataFrame and the
column names, its group column plain Python strings, or with --categorical a
pandas Categorical of them (to compare the two, run it once with each).  To time another version of the package, put its python/
folder first on PYTHONPATH and its library in TAVISK_LIBRARY.
"""

import argparse
import gc
import os
import statistics
import time

import numpy as np

import tavisk


def subjects(per_sample, days, seed=1):
    rng = np.random.default_rng(seed)
    latent = np.concatenate([rng.exponential(1.0, per_sample),
                             rng.exponential(1 / 2.5, per_sample)])
    censor = rng.uniform(0, 3, 2 * per_sample)
    group = np.repeat(np.array(["S1", "S2"]), per_sample)
    time_ = np.minimum(latent, censor)
    if days:
        time_ = np.ceil(time_ * 365.25)
    return time_, (latent <= censor).astype(np.int64), group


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
    parser.add_argument("--days", action="store_true")
    parser.add_argument("--data-frame", action="store_true")
    parser.add_argument("--categorical", action="store_true")
    args = parser.parse_args()
    time_, event, group = subjects(args.per_sample, args.days)
    tables = tavisk.tables_from_subjects(time_, event, group)

    if args.data_frame:
        import pandas as pd

        labels = group.astype(object)
        frame = pd.DataFrame({"time": time_, "status": event,
                              "arm": pd.Categorical(labels) if args.categorical else labels})
        fit = timed(lambda: tavisk.fit(frame, time="time", event="status", group="arm",
                                       pmix=0.3, nmix=1000), args.runs)
    else:
        fit = timed(lambda: tavisk.fit(time=time_, event=event, group=group, pmix=0.3,
                                       nmix=1000), args.runs)
    bare = timed(lambda: tavisk.estimate(tables.tab1, tables.tab2, 0.3, 1000, tables.grid),
                 args.runs)
    print(f"{args.per_sample} subjects per sample, {len(tables.grid)} events"
          f"{' (whole days)' if args.days else ''}; {args.runs} runs each, "
          f"{'a DataFrame, ' if args.data_frame else ''}"
          f"{'Categorical labels, ' if args.data_frame and args.categorical else ''}tavisk {tavisk.__version__} from "
          f"{os.path.dirname(tavisk.__file__)}, library {tavisk.library().path}")
    for name, seconds in (("fit()", fit), ("estimate() alone", bare)):
        print(f"  {name:<17} median {statistics.median(seconds):.3f} s   "
              f"min {min(seconds):.3f} s   max {max(seconds):.3f} s")
    print(f"  ratio of the medians: {statistics.median(fit) / statistics.median(bare):.2f}")


if __name__ == "__main__":
    main()
