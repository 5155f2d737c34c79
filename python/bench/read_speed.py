# SPDX-License-Identifier: MIT
"""How long the command line takes on a large subjects file, and its peak memory.

    python3 python/bench/read_speed.py [--rows N] [--file PATH] [--runs R]
                                       [--python-path DIR --library PATH]

Run it with the Python that has tavisk installed.  It writes a CSV of N
records (default 10^7: time with 6 decimals, a 0/1 event, a group of two
labels; about 190 MB), at --file if given and not yet there, and runs
the command line on it R times (default 3): "tavisk FILE --pmix 0.3 --nmix
1000", printing the summary and the estimate at ten times.  Each run is
timed with its peak resident memory (from wait4).  It also times the file
reading alone, in a process of its own.

With --python-path DIR (and --library PATH, the shared library) it runs
python3 -m tavisk from DIR instead, to measure another version of the
package, say one extracted with

    git archive COMMIT python | tar -x -C DIR --strip-components=1
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np


def write_subjects(path, rows, seed=7):
    rng = np.random.default_rng(seed)
    chunk = 10**6
    with open(path, "w") as stream:
        stream.write("time,event,group\n")
        for start in range(0, rows, chunk):
            n = min(chunk, rows - start)
            group = rng.integers(0, 2, n)
            latent = rng.exponential(np.where(group == 0, 1.0, 0.4))
            censor = rng.uniform(0, 3, n)
            times = np.char.mod("%.6f", np.minimum(latent, censor))
            events = (latent <= censor).astype(int).astype(str)
            labels = np.where(group == 0, "control", "treated")
            stream.write("\n".join(",".join(row) for row in zip(times, events, labels)) + "\n")


def measured(command, env):
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    error = process.stderr.read().decode()
    process.stderr.close()
    if status != 0:
        raise SystemExit(f"{' '.join(command)} failed ({status}): {error}")
    return seconds, usage.ru_maxrss / 1024  # MiB


def report(name, runs):
    seconds = [s for s, _ in runs]
    peak = max(m for _, m in runs)
    print(f"  {name:<22} median {statistics.median(seconds):6.2f} s   "
          f"min {min(seconds):6.2f} s   peak memory {peak:6.0f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10**7)
    parser.add_argument("--file")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--python-path")
    parser.add_argument("--library")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        path = args.file or str(Path(folder) / "subjects.csv")
        if not os.path.exists(path):  # --file names a file to keep for later runs
            write_subjects(path, args.rows)
        size = os.path.getsize(path) / 1e6
        env = dict(os.environ)
        if args.python_path:
            env["PYTHONPATH"] = args.python_path
        if args.library:
            env["TAVISK_LIBRARY"] = args.library
        command = [sys.executable, "-m", "tavisk", path, "--pmix", "0.3", "--nmix", "1000"]
        print(f"{path}: {size:.0f} MB; {args.runs} runs of {' '.join(command[1:])}"
              + (f" from {args.python_path}" if args.python_path else ""))
        report("command line", [measured(command, env) for _ in range(args.runs)])
        if not args.python_path:
            reading = [sys.executable, "-c",
                       "import sys; from tavisk._subjects_csv import read_samples; "
                       "read_samples(sys.argv[1], ('time', 'event', 'group'))", path]
            report("reading the file alone", [measured(reading, env) for _ in range(args.runs)])


if __name__ == "__main__":
    main()
