# SPDX-License-Identifier: MIT
"""The memory and time a fit adds over its data, beside a vectorised numpy Kaplan-Meier.

usage: fit_memory.py [--per-sample N] [--days] [--strings] [--what fit|numpy|both]

Each measurement runs in a process of its own, so that one cannot reuse
the pages another freed: the process makes the records (sample 1 Exp(1),
sample 2 Exp(2.5), each censored by U(0, 3), as python/bench/fit_speed.py
makes them; --days rounds the times up to whole days), puts them in a
pandas DataFrame (the group a Categorical, or plain strings with
--strings), then resets its peak resident set (Linux's clear_refs) and
times one call:

- fit: tavisk.fit(frame, ..., pmix=0.3, nmix=1000), its table included;
- numpy: the same mixture's table by numpy alone, as a user who wrote it
  with whole-array operations would: each sample's times sorted, the
  distinct times with their events and censorings (np.unique), the
  numbers at risk by a reversed cumulative sum, Kaplan and Meier's curve
  and Greenwood's sum by cumulative products and sums, both samples read
  at every distinct event time (np.searchsorted), and the columns of the
  fit's table from them (time, n.risk, n.event, n.censor per sample as
  integers, surv, std.err, a log band, cumhaz, std.cumhaz).  It is the
  reference of the memory a fit should add, not a second estimator: it
  forms (1 - pmix) S1 + pmix S2 of Kaplan-Meier curves, the curves
  method's estimate.

Printed: the call's time and the peak resident memory it added over the
data (MiB), and their ratio fit/numpy with --what both.  A benchmark,
never a test.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def reset_peak():
    # Writing 5 resets the peak resident set (VmHWM) to the current one.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def records(per_sample, days, strings, seed=1):
    import pandas as pd

    rng = np.random.default_rng(seed)
    latent = np.concatenate([rng.exponential(1.0, per_sample),
                             rng.exponential(1 / 2.5, per_sample)])
    censor = rng.uniform(0, 3, 2 * per_sample)
    time_ = np.minimum(latent, censor)
    if days:
        time_ = np.ceil(time_ * 365.25)
    event = (latent <= censor).astype(np.int64)
    del latent, censor
    group = np.repeat(np.array(["S1", "S2"], dtype=object), per_sample)
    return pd.DataFrame({"time": time_, "status": event,
                         "arm": group if strings else pd.Categorical(group)})


def numpy_table(time_, event, second, pmix):
    """The mixture of the samples' Kaplan-Meier curves at each distinct event time."""
    per = []
    for s in (False, True):
        mine = second == s
        t, d = time_[mine], event[mine]
        order = np.argsort(t, kind="stable")
        t, d = t[order], d[order]
        del order
        times, first, counts = np.unique(t, return_index=True, return_counts=True)
        events = np.add.reduceat(d, first) if len(t) else np.zeros(0, np.int64)
        del t, d, first
        at_risk = np.cumsum(counts[::-1])[::-1]
        surv = np.cumprod(1.0 - events / at_risk)
        with np.errstate(divide="ignore", invalid="ignore"):
            greenwood = np.cumsum(events / (at_risk * (at_risk - events)))
        per.append((times, at_risk, events, counts - events, surv, greenwood))
    rows = np.unique(np.concatenate([p[0][p[2] > 0] for p in per]))
    columns = {"time": rows}
    surv_at, var_at = [], []
    for k, (times, at_risk, events, censored, surv, greenwood) in enumerate(per, 1):
        where = np.searchsorted(times, rows, side="right") - 1
        exact = (where >= 0) & (times[np.maximum(where, 0)] == rows)
        later = np.searchsorted(times, rows, side="left")
        columns[f"n.risk{k}"] = np.where(later < len(times),
                                         at_risk[np.minimum(later, len(times) - 1)], 0)
        columns[f"n.event{k}"] = np.where(exact, events[np.maximum(where, 0)], 0)
        columns[f"n.censor{k}"] = np.where(exact, censored[np.maximum(where, 0)], 0)
        s = np.where(where >= 0, surv[np.maximum(where, 0)], 1.0)
        g = np.where(where >= 0, greenwood[np.maximum(where, 0)], 0.0)
        surv_at.append(s)
        var_at.append(s * s * g)
        del where, exact, later
    surv = (1 - pmix) * surv_at[0] + pmix * surv_at[1]
    std_err = np.sqrt((1 - pmix) ** 2 * var_at[0] + pmix ** 2 * var_at[1])
    del surv_at, var_at
    with np.errstate(divide="ignore", invalid="ignore"):
        std_cumhaz = std_err / surv
        columns.update(surv=surv, **{"std.err": std_err},
                       lower=surv * np.exp(-1.96 * std_cumhaz),
                       upper=np.minimum(surv * np.exp(1.96 * std_cumhaz), 1.0),
                       cumhaz=-np.log(surv), **{"std.cumhaz": std_cumhaz})
    import pandas as pd

    return pd.DataFrame(columns, copy=False)


def measure(what, per_sample, days, strings):
    frame = records(per_sample, days, strings)
    if what == "fit":
        import tavisk

        tavisk.fit(frame.iloc[::per_sample // 500], time="time", event="status", group="arm", pmix=0.3,
                   nmix=1000)  # loads the core first

        def call():
            return tavisk.fit(frame, time="time", event="status", group="arm", pmix=0.3,
                              nmix=1000).table
    else:
        def call():
            second = (frame["arm"] == "S2").to_numpy()
            return numpy_table(frame["time"].to_numpy(), frame["status"].to_numpy(), second,
                               0.3)
    reset_peak()
    before = status_kib("VmRSS")
    start = time.perf_counter()
    table = call()
    seconds = time.perf_counter() - start
    added = (status_kib("VmHWM") - before) / 1024
    return {"seconds": seconds, "added_mib": added, "rows": len(table)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-sample", type=float, default=1e7)
    parser.add_argument("--days", action="store_true")
    parser.add_argument("--strings", action="store_true")
    parser.add_argument("--what", choices=("fit", "numpy", "both"), default="both")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    per_sample = int(args.per_sample)
    if args.child:
        print(json.dumps(measure(args.what, per_sample, args.days, args.strings)))
        return
    kinds = ("fit", "numpy") if args.what == "both" else (args.what,)
    results = {}
    for what in kinds:
        command = [sys.executable, os.path.abspath(__file__), "--child", "--what", what,
                   "--per-sample", str(per_sample)] + (["--days"] if args.days else []) + \
                  (["--strings"] if args.strings else [])
        out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
        results[what] = json.loads(out.strip().splitlines()[-1])
        r = results[what]
        print(f"{what:>5}: {r['seconds']:.3f} s, added {r['added_mib']:.0f} MiB, "
              f"{r['rows']} rows")
    if len(results) == 2:
        print(f"fit/numpy: time {results['fit']['seconds'] / results['numpy']['seconds']:.2f}, "
              f"memory {results['fit']['added_mib'] / results['numpy']['added_mib']:.2f}")
    print(f"{per_sample} per sample{', whole days' if args.days else ''}"
          f"{', string labels' if args.strings else ''}; load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
