# SPDX-License-Identifier: MIT
"""The bootstrap of a fit from counts: B replicates serially and on a pool of worker
processes, at a registry's size and at a trial's.

usage: bootstrap_workers.py [--subjects N ...] [--replicates B] [--workers W]
                            [--method hazard|curves]

For each N: the counts of N subjects (bench/registry_counts.py), fitted with weights="n"
(pmix 0.4 of 200 trials), then tavisk.bootstrap(B, seed 7) with executor="serial" and with
a concurrent.futures.ProcessPoolExecutor of W workers.  Printed: the time of each, and
whether both give the same bits (they must: the replicates are keyed by the seed and their
number, wherever they run).  A benchmark, never a test."""

import argparse
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import tavisk

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from registry_counts import counts_table  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--subjects", type=float, nargs="+", default=[1e4, 1e8])
    parser.add_argument("--replicates", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--method", default="curves")
    args = parser.parse_args()
    print(f"{time.strftime('%Y-%m-%d %H:%M')}; load average {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} cores; B = {args.replicates}, method {args.method}")
    for subjects in map(int, args.subjects):
        counts = counts_table(subjects)
        fit = tavisk.fit(counts, time="time", event="event", group="group", weights="n",
                         pmix=0.4, nmix=200, method=args.method)
        started = time.perf_counter()
        serial = tavisk.bootstrap(fit, args.replicates, seed=7, executor="serial",
                                  progress=False)
        serial_s = time.perf_counter() - started
        with ProcessPoolExecutor(args.workers) as pool:
            started = time.perf_counter()
            pooled = tavisk.bootstrap(fit, args.replicates, seed=7, executor=pool,
                                      progress=False)
            pooled_s = time.perf_counter() - started
        same = all(np.array_equal(np.asarray(a).view(np.uint64), np.asarray(b).view(np.uint64))
                   for a, b in ((serial.curves, pooled.curves),
                                (serial.boot_std_err, pooled.boot_std_err)))
        print(f"{subjects:,} subjects in {len(counts):,} cells: serial {serial_s:.2f} s; "
              f"{args.workers} workers {pooled_s:.2f} s; the same bits: {same}")


if __name__ == "__main__":
    main()
