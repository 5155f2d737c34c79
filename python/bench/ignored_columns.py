# SPDX-License-Identifier: MIT
"""The command line's peak memory on a file with ignored columns, against one without.

    python3 python/bench/ignored_columns.py [--rows N] [--columns K1,K2,...] [--runs R]

Run it with the Python that has tavisk installed.  For each K it writes a
CSV of N records (default 10^6): time, event and group, then K ignored
columns of numbers (default K = 0, 10, 50), and runs "tavisk FILE --pmix
0.5 --nmix 10" on it R times (default 3).  It prints each file's size and
the median peak resident memory (VmHWM, read by the command itself as it
exits, so that nothing of this process counts) and wall time.
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

PEAK = """
import atexit, runpy, sys
def peak():
    status = open("/proc/self/status").read()
    sys.stderr.write(status.split("VmHWM:")[1].split()[0] + "\\n")
atexit.register(peak)
sys.argv[0] = "tavisk"
runpy.run_module("tavisk", run_name="__main__")
"""


def write_subjects(path, rows, ignored, seed=5):
    rng = np.random.default_rng(seed)
    times = rng.exponential(300, rows).round()
    extra = "".join(f",{k}.25" for k in range(ignored))
    with open(path, "w") as stream:
        stream.write("time,event,group" + "".join(f",x{k}" for k in range(ignored)) + "\n")
        stream.writelines(f"{t:.0f},{k % 2},{'ab'[k % 3 == 0]}{extra}\n"
                          for k, t in enumerate(times))


def run(path):
    start = time.monotonic()
    done = subprocess.run([sys.executable, "-c", PEAK, str(path), "--pmix", "0.5", "--nmix",
                           "10"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          check=True)
    return int(done.stderr.split()[-1]) * 1024, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--columns", default="0,10,50")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        for ignored in (int(k) for k in args.columns.split(",")):
            path = Path(folder) / f"subjects-{ignored}.csv"
            write_subjects(path, args.rows, ignored)
            peaks, seconds = zip(*(run(path) for _ in range(args.runs)))
            print(f"{args.rows} records, {ignored:3d} ignored columns "
                  f"({path.stat().st_size / 1e6:6.0f} MB): peak "
                  f"{statistics.median(peaks) / 2**20:6.0f} MiB, "
                  f"{statistics.median(seconds):5.2f} s")
            path.unlink()


if __name__ == "__main__":
    main()
