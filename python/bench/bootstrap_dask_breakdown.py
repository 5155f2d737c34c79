# SPDX-License-Identifier: MIT
"""Where the time of a bootstrap on Dask goes, beside the process pool.

    [taskset -c CPUS] python3 python/bench/bootstrap_dask_breakdown.py [--per-sample N]
                                                                      [--replicates B]

Run it with the Python that has tavisk and python3-distributed installed.
The data are python/bench/bootstrap_speed.py's with --continuous (one table
row per event, so every replicate's curve is long).  On a LocalCluster of as
many single-threaded worker processes as the affinity mask has cores, on
127.0.0.1, it times, one after the other:

  pool         tavisk.bootstrap(executor=None), the process pool;
  dask         tavisk.bootstrap(executor=client);
  then the Dask path by hand, with the chunks tavisk makes:
  scatter      the data to every worker;
  compute      the chunks run, their results left on the workers;
  gather       the results (every replicate's curve) brought to the client;
  compute only the same chunks returning their first number, so nothing
               large comes back.

The two bootstraps must give the same bits.  A benchmark, never a test.
"""

import argparse
import logging
import os
import time

import numpy as np

import tavisk
from tavisk import _bootstrap
from tavisk._bootstrap import available_cores


def first_number(data, seed, start, stop):
    return _bootstrap.run_chunk(data, seed, start, stop)[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-sample", type=int, default=10**5)
    parser.add_argument("--replicates", type=int, default=1000)
    args = parser.parse_args()
    import distributed

    n, replicates, workers = args.per_sample, args.replicates, available_cores()
    rng = np.random.default_rng(1)
    latent = np.concatenate([rng.exponential(1.0, n), rng.exponential(1 / 2.5, n)])
    censor = rng.uniform(0, 3, 2 * n)
    fit = tavisk.fit(time=np.minimum(latent, censor), event=(latent <= censor).astype(int),
                     group=np.repeat(np.array(["S1", "S2"]), n), pmix=0.3, nmix=200)
    print(f"{n} per sample, continuous times: {len(fit.table)} table times; B = {replicates}, "
          f"{workers} cores; load average {os.getloadavg()[0]:.1f} before")

    def timed(what, function):
        start = time.perf_counter()
        value = function()
        print(f"  {what:<13}{time.perf_counter() - start:7.2f} s")
        return value

    pool = timed("pool", lambda: tavisk.bootstrap(fit, replicates, seed=1))
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        dask = timed("dask", lambda: tavisk.bootstrap(fit, replicates, seed=1, executor=client))
        data = _bootstrap._Resampling.of_fit(fit)
        size = max(1, -(-replicates // (_bootstrap.CHUNKS_PER_WORKER * workers)))
        chunks = [(a, min(a + size, replicates)) for a in range(0, replicates, size)]
        scattered = timed("scatter", lambda: client.scatter(data, broadcast=True, hash=False))
        futures = [client.submit(_bootstrap.run_chunk, scattered, 1, a, b, pure=False)
                   for a, b in chunks]
        timed("compute", lambda: distributed.wait(futures))
        results = timed("gather", lambda: client.gather(futures))
        shipped = sum(r[1].nbytes for r in results)
        del results, futures
        timed("compute only", lambda: client.gather(
            [client.submit(first_number, scattered, 1, a, b, pure=False) for a, b in chunks]))
    print(f"  {len(chunks)} chunks, {shipped / 1e9:.2f} GB of curves gathered; the same bits: "
          f"{np.array_equal(pool.curves.view(np.int64), dask.curves.view(np.int64))}; "
          f"load average {os.getloadavg()[0]:.1f} after")


if __name__ == "__main__":
    main()
