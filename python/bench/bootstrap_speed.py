# SPDX-License-Identifier: MIT
"""How fast tavisk.bootstrap() runs serially, on its process pool and on a Dask LocalCluster.

    [taskset -c CPUS] python3 python/bench/bootstrap_speed.py [--per-sample N] [--replicates B]
                                                              [--runs R] [--continuous]

Run it with the Python that has tavisk installed (and python3-distributed
for the Dask part).  Both samples have N subjects (default 10^5): sample 1
Exp(1), sample 2 Exp(2.5), in years, each censored by U(0, 3), recorded in
whole days as follow-up usually is (--continuous: the times as drawn, which
makes one table row per event and B times more doubles to carry back).
pmix = 0.3 with nmix = 200.  B replicates (default 1000) run

  serially      executor="serial", in this process;
  on the pool   executor=None: a process pool over every core this
                process may use, which gets the data through its initializer;
  on Dask       a LocalCluster on 127.0.0.1 with as many worker processes,
                one thread each, that gets the data through Client.scatter.

The cores are those of the affinity mask, so taskset sets the count for
all three.  Each engine runs R times (default 3) and the medians are
printed with the speed-ups; the pool's time includes starting its workers,
Dask's does not include starting the cluster (printed on its own).  The
three must give the same bits.  The load average before and after is
printed: on a shared machine it tells what else was running.
"""

import argparse
import logging
import os
import statistics
import time

import numpy as np

import tavisk
from tavisk._bootstrap import available_cores


def subjects(per_sample, continuous, seed=1):
    rng = np.random.default_rng(seed)
    latent = np.concatenate([rng.exponential(1.0, per_sample),
                             rng.exponential(1 / 2.5, per_sample)])
    censor = rng.uniform(0, 3, 2 * per_sample)
    time_ = np.minimum(latent, censor)
    if not continuous:
        time_ = np.ceil(time_ * 365)
    return time_, latent <= censor, np.repeat(np.array(["S1", "S2"]), per_sample)


def timed(function, runs):
    seconds, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = function()
        seconds.append(time.perf_counter() - start)
    return seconds, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-sample", type=int, default=10**5)
    parser.add_argument("--replicates", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--continuous", action="store_true")
    args = parser.parse_args()
    cores = available_cores()
    time_, event, group = subjects(args.per_sample, args.continuous)
    fit = tavisk.fit(time=time_, event=event, group=group, pmix=0.3, nmix=200)
    print(f"{args.per_sample} subjects per sample, {int(event.sum())} events, "
          f"{len(fit.table)} table times; B = {args.replicates}; {cores} cores "
          f"(affinity {sorted(os.sched_getaffinity(0))}); {args.runs} runs each")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}", flush=True)

    def run(executor):
        return tavisk.bootstrap(fit, args.replicates, seed=0, executor=executor, progress=False)

    results = {}
    results["serial"] = timed(lambda: run("serial"), args.runs)
    print(f"  serial  median {statistics.median(results['serial'][0]):7.2f} s", flush=True)
    results["pool"] = timed(lambda: run(None), args.runs)
    print(f"  pool    median {statistics.median(results['pool'][0]):7.2f} s", flush=True)

    try:
        import distributed
    except ImportError:
        distributed = None
        print("  Dask: not installed (Debian: python3-distributed)")
    if distributed is not None:
        start = time.perf_counter()
        with distributed.LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None,
                                      silence_logs=logging.ERROR) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(cores)
            print(f"  Dask cluster of {cores} workers up in {time.perf_counter() - start:.1f} s")
            results["dask"] = timed(lambda: run(client), args.runs)
        print(f"  Dask    median {statistics.median(results['dask'][0]):7.2f} s")

    reference = results["serial"][1].curves
    for name, (_, boot) in results.items():
        if not np.array_equal(boot.curves, reference, equal_nan=True):
            raise SystemExit(f"{name} did not give the serial run's bits")
    serial = statistics.median(results["serial"][0])
    pool = statistics.median(results["pool"][0])
    print(f"same bits on every engine; pool {serial / pool:.2f} times faster than serial "
          f"(target {0.7 * cores:.1f}, 0.7 x {cores} cores)")
    if "dask" in results:
        dask = statistics.median(results["dask"][0])
        print(f"Dask / pool time: {dask / pool:.2f} (target at most 1.3)")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    for name, (seconds, _) in results.items():
        print(f"  {name:<7} runs: {' '.join(f'{s:.2f}' for s in seconds)} s")


if __name__ == "__main__":
    main()
