#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The CSV reader's speed and memory on one file, beside wc -l and pandas, in one run.

    /usr/bin/python3 bench/read_speed.py FILE [--records N --shape days|micro]
        [--build build-bench] [--tavisk ENV/bin/tavisk] [--runs R] [--threads 1,8]

FILE is written first if it is not there (bench/write_records.cpp, built in
--build: N records, default 10^8, of the given shape).  The file is read
once to put it in the page cache; then, R times each (default 3), in one
run:
  - wc -l FILE;
  - pandas read_csv of the three columns (time float64, event int8, group
    category), in a process of its own;
  - the core's reader on 1 and on 8 threads (tavisk_csv_read, fed as the
    command line feeds it), through the samples;
  - the command line, tavisk FILE --pmix 0.3 --nmix 1000 --threads N, the
    whole run: the reading, the fit, the summary.
Each is timed from its start to its end (the processes' own start
included), with its peak resident memory (/usr/bin/time's); the line gives
the median and the bytes per second, and for the core's reader also the
median of its own time, from the first read to the samples.  The machine, its load and the date are
printed first, for docs/performance.md.
"""

import argparse
import datetime
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)


def measured(command):
    """(seconds, peak MiB, the seconds the command says its reading took, or None) of a
    command, under /usr/bin/time: a child of this Python would count this process's pages
    from before its exec in its peak."""
    with tempfile.NamedTemporaryFile("r") as report_file:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report_file.name, *command],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            raise SystemExit(f"{' '.join(command)} failed ({done.returncode}): "
                             f"{done.stderr.decode()}")
        # tavisk_csv_read's line: "...: read 0.712 s, samples ..."
        own = done.stdout.decode(errors="replace").split(": read ", 1)
        own = float(own[1].split(" s", 1)[0]) if len(own) == 2 else None
        return seconds, int(report_file.read().split()[-1]) / 1024, own


def report(name, runs, size):
    seconds = statistics.median(s for s, _, _ in runs)
    peak = max(m for _, m, _ in runs)
    own = [o for _, _, o in runs if o is not None]
    inside = (f"; its own reading {statistics.median(own):.3f} s, "
              f"{size / statistics.median(own) / 1e6:.0f} MB/s" if own else "")
    print(f"  {name:<34} {seconds:7.3f} s  {size / seconds / 1e6:7.0f} MB/s  "
          f"peak {peak:6.0f} MiB   (runs: {', '.join(f'{s:.3f}' for s, _, _ in runs)}{inside})")
    sys.stdout.flush()


def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo") as stream:
            model = next(line.split(":", 1)[1].strip() for line in stream
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return (f"{platform.node()}: {model}, {os.cpu_count()} cores, "
            f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / 2**30:.0f} GiB; "
            f"load {', '.join(f'{x:.2f}' for x in os.getloadavg())}; "
            f"{datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")


PANDAS = ("import sys, pandas; pandas.read_csv(sys.argv[1], usecols=['time', 'event', 'group'], "
          "dtype={'time': 'float64', 'event': 'int8', 'group': 'category'})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--records", type=int, default=10**8)
    parser.add_argument("--shape", choices=("days", "micro"), default="days")
    parser.add_argument("--build", default=os.path.join(REPOSITORY, "build-bench"))
    parser.add_argument("--tavisk")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--no-pandas", action="store_true")
    args = parser.parse_args()
    tools = os.path.join(args.build, "bench")
    if not os.path.exists(args.file):
        subprocess.run([os.path.join(tools, "tavisk_write_records"), args.file,
                        str(args.records), args.shape], check=True)
    size = os.path.getsize(args.file)
    with open(args.file, "rb") as stream:  # into the page cache
        while stream.read(1 << 24):
            pass
    threads = [int(t) for t in args.threads.split(",")]
    print(machine())
    sys.stdout.flush()
    print(f"{args.file}: {size / 1e6:.0f} MB; {args.runs} runs of each")
    report("wc -l", [measured(["wc", "-l", args.file]) for _ in range(args.runs)], size)
    if not args.no_pandas:
        report("pandas read_csv", [measured([sys.executable, "-c", PANDAS, args.file])
                                   for _ in range(args.runs)], size)
    for t in threads:
        report(f"the core's reader, {t} thread{'s' * (t > 1)}",
               [measured([os.path.join(tools, "tavisk_csv_read"), args.file, str(t), "1"])
                for _ in range(args.runs)], size)
    if args.tavisk:
        for t in threads:
            report(f"the command line, --threads {t}",
                   [measured([args.tavisk, args.file, "--pmix", "0.3", "--nmix", "1000",
                              "--threads", str(t)]) for _ in range(args.runs)], size)


if __name__ == "__main__":
    main()
