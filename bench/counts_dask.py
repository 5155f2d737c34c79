# SPDX-License-Identifier: MIT
"""Counts of many records on a Dask LocalCluster, beside pandas groupby in one process.

usage: counts_dask.py [--records N] [--workers W] [--partition P] [--pandas-records M]

The records are made on the workers, partition by partition, each from its
own seed (numpy's default_rng([seed, partition])), so that the client never
holds one and any process can make the same records again: whole-day
times of an exponential with a mean of 1,000 days, cut at 3,650 (10
years, 30% of them censored there or earlier), two groups as a pandas
Categorical.  tavisk.counts() reduces them on the LocalCluster of W
single-threaded workers on 127.0.0.1.  Printed:

- the time to make the records alone (a pass that only counts them), and
  to make and count them;
- the client's peak memory (its maximum resident set, the scheduler's
  thread included), measured before anything else runs in it;
- records per second per core, of the counts (making and counting);
- the same records, or the first M of them when M < N (a process must hold
  them all), made and reduced by pandas groupby in this process, and then
  by tavisk.counts() in this process; their tables must equal the Dask
  one's (for M < N, Dask's own counts of those first partitions);
- the fit of the Dask counts (weights="n", pmix 0.4 of 200 trials) on the
  client, its time, and the fit of the M records themselves in this
  process, which must have the bits of the fit of their Dask counts.

A benchmark, never a test: run it on a quiet machine.  N = 10^9 needs 8
workers of about 0.6 GB each at the default partition of 10^7 records.
"""

import argparse
import os
import platform
import resource
import sys
import time

import numpy as np
import pandas as pd

import tavisk

SEED = 20270104
GROUPS = pd.CategoricalDtype(["registry", "trial"])


def make_records(partition, size):
    """The records of one partition: time (float64 days), status (int8), arm."""
    rng = np.random.default_rng([SEED, partition])
    days = np.ceil(rng.exponential(1000.0, size))
    censored_at = np.ceil(rng.uniform(0, 3650.0 / 0.7, size))
    time_ = np.minimum(np.minimum(days, censored_at), 3650.0)
    status = (days <= np.minimum(censored_at, 3650.0)).astype(np.int8)
    arm = pd.Categorical.from_codes((rng.random(size) < 0.3).astype(np.int8), dtype=GROUPS)
    return pd.DataFrame({"time": time_, "status": status, "arm": arm})


def sizes(records, partition):
    full, rest = divmod(records, partition)
    return [partition] * full + ([rest] if rest else [])


def dask_frame(dd, records, partition):
    meta = make_records(0, 0)
    return dd.from_map(make_records, range(len(sizes(records, partition))),
                       sizes(records, partition), meta=meta, enforce_metadata=False)


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0  # KiB on Linux


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as stream:
            model = next(line.split(":", 1)[1].strip() for line in stream
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    load = os.getloadavg()[0]
    return (f"{platform.node()}: {os.cpu_count()} cores of {model}, {memory:.0f} GiB; "
            f"load average {load:.1f} at the start")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--records", type=float, default=1e7)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--partition", type=float, default=1e7)
    parser.add_argument("--pandas-records", type=float, default=1e8)
    args = parser.parse_args()
    records, partition = int(args.records), int(args.partition)
    in_pandas = min(int(args.pandas_records), records)
    in_pandas -= in_pandas % partition if in_pandas >= partition else 0

    import dask.dataframe as dd
    from dask.distributed import Client, LocalCluster

    print(machine())
    print(f"{time.strftime('%Y-%m-%d %H:%M')}; Python {platform.python_version()}, "
          f"pandas {pd.__version__}, numpy {np.__version__}, dask {__import__('dask').__version__}")
    print(f"{records:,} records in {len(sizes(records, partition))} partitions of "
          f"{partition:,}, on {args.workers} workers")
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address=None) as cluster, \
            Client(cluster) as client:
        frame = dask_frame(dd, records, partition)
        client.wait_for_workers(args.workers)
        started = time.perf_counter()
        made = len(frame)  # the partitions made and counted on the workers, no more
        making = time.perf_counter() - started
        assert made == records
        started = time.perf_counter()
        counts = tavisk.counts(frame, time="time", event="status", group="arm")
        counting = time.perf_counter() - started
        client_peak = peak_mib()
        if in_pandas < records:
            kept = len(sizes(in_pandas, partition))
            prefix = tavisk.counts(frame.partitions[:kept], time="time", event="status",
                                   group="arm")
        else:
            prefix = counts
    per_core = records / counting / args.workers
    print(f"Dask: making the records {making:.2f} s; making and counting {counting:.2f} s; "
          f"{len(counts):,} cells of {int(counts['n'].sum()):,} subjects")
    print(f"Dask: {per_core / 1e6:.2f} million records per second per core (making and "
          f"counting); the client's peak memory {client_peak:.0f} MiB")
    # A counts table's columns are time, event, group and n, whatever the records' names.
    settings = dict(pmix=0.4, nmix=200)
    of_table = dict(time="time", event="event", group="group", weights="n", **settings)
    started = time.perf_counter()
    fitted = tavisk.fit(counts, **of_table)
    fitting = time.perf_counter() - started
    print(f"the fit of the counts on the client: {fitting:.3f} s, median "
          f"{fitted.median_survival_time_:g}; the client's peak memory then {peak_mib():.0f} MiB")

    started = time.perf_counter()
    local = pd.concat([make_records(p, size) for p, size in
                       enumerate(sizes(in_pandas, partition))], ignore_index=True)
    made_here = time.perf_counter() - started
    started = time.perf_counter()
    grouped = local.groupby(["arm", "time", "status"], observed=True).size()
    by_pandas = time.perf_counter() - started
    started = time.perf_counter()
    here = tavisk.counts(local, time="time", event="status", group="arm")
    by_tavisk = time.perf_counter() - started
    same = (here.equals(prefix) and grouped.to_numpy().tolist() == here["n"].tolist())
    started = time.perf_counter()
    of_records = tavisk.fit(local, time="time", event="status", group="arm", **settings)
    fit_here = time.perf_counter() - started
    of_counts = tavisk.fit(prefix, **of_table)
    same_fit = all(np.array_equal(np.asarray(of_records.table[key], dtype=np.float64).view(np.uint64),
                                  np.asarray(of_counts.table[key], dtype=np.float64).view(np.uint64))
                   for key in tavisk.COLUMNS)
    print(f"one process: the fit of the {in_pandas:,} records {fit_here:.2f} s; the bits of "
          f"the fit of their Dask counts: {same_fit}")
    same = same and same_fit
    print(f"one process, {in_pandas:,} records{' (the first partitions)' if in_pandas < records else ''}: "
          f"making them {made_here:.2f} s; pandas groupby {by_pandas:.2f} s "
          f"({in_pandas / by_pandas / 1e6:.1f} million records per second); tavisk.counts() "
          f"{by_tavisk:.2f} s ({in_pandas / by_tavisk / 1e6:.1f} million per second); "
          f"peak memory {peak_mib():.0f} MiB")
    print(f"the tables agree: {same}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
