# SPDX-License-Identifier: MIT
"""One subjects file through R's tavisk(), Python's fit() and the command line.

All three must name the same samples 1 and 2, and give the same table: the
same columns, and the same bits in every cell (any NaN matches any NaN),
but for cumhaz, which may differ by the last bits of two logarithms.  The
table carries the columns of a bootstrap with every default (the core's
replicates, seed, level and min_boot), which must be the same bits too:
one default, one result.
The version of the library's header, of the R package and of the Python
package must agree as well.

usage: compare.py HEADER R_TABLE CLI_TABLE CLI_STDOUT SUBJECTS PMIX NMIX
(run with the Python of a venv that has the package installed)
"""

import math
import re
import struct
import sys

import pandas as pd

import tavisk


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or bits(a) == bits(b)


def close(a, b):
    """Within 2 ulps: cumhaz is -log(surv), and numpy's log may be a vectorised
    one whose last bit differs from the C library's log that R calls."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return abs(a - b) <= 2 * math.ulp(max(abs(a), abs(b)))


def header_version(path):
    text = open(path, encoding="utf-8").read()
    return re.search(r'#define TAVISK_VERSION "([^"]+)"', text).group(1)


def read_r_table(path):
    with open(path, encoding="utf-8") as f:
        version = f.readline().split()[1]
        labels = tuple(f.readline().split(" ", 1)[1].strip().split(","))
        names = f.readline().strip().split(",")
        rows = [[math.nan if cell in ("NA", "NaN") else float.fromhex(cell)
                 for cell in line.strip().split(",")] for line in f]
    return version, labels, {name: [row[j] for row in rows] for j, name in enumerate(names)}


def main(header, r_table, cli_table, cli_stdout, subjects, pmix, nmix):
    faults = []
    versions = {"tavisk.h": header_version(header), "Python": tavisk.__version__}
    versions["R"], r_labels, r_columns = read_r_table(r_table)
    if len(set(versions.values())) != 1:
        faults.append(f"versions differ: {versions}")

    fitted = tavisk.fit(pd.read_csv(subjects), time="time", event="event", group="group",
                        pmix=float(pmix), nmix=int(nmix))
    python_columns = {name: fitted.table[name].to_numpy(dtype=float).tolist()
                      for name in fitted.table.columns}
    boot = tavisk.bootstrap(fitted)
    for name, values in zip(("boot.std.err", "boot.lower", "boot.upper", "n.boot"),
                            (boot.boot_std_err, boot.boot_lower, boot.boot_upper, boot.n_boot)):
        python_columns[name] = [float(v) for v in values]
    # The exact converter: the default one may miss the last bit.
    cli = pd.read_csv(cli_table, dtype=float, float_precision="round_trip")
    cli_columns = {name: cli[name].tolist() for name in cli.columns}
    lines = open(cli_stdout, encoding="utf-8").read().splitlines()
    cli_labels = tuple(re.search(r"sample [12]: \S+ = (.*?)\s{2,}", line).group(1)
                       for line in lines if re.match(r"\s*sample [12]:", line))

    if not (r_labels == tuple(fitted.labels) == cli_labels):
        faults.append(f"samples 1 and 2 differ: R {r_labels}, Python {tuple(fitted.labels)}, "
                      f"command line {cli_labels}")
    for who, columns in (("Python", python_columns), ("command line", cli_columns)):
        if list(columns) != list(r_columns):
            faults.append(f"{who} columns {list(columns)} != R columns {list(r_columns)}")
            continue
        for name, expected in r_columns.items():
            got = columns[name]
            if len(got) != len(expected):
                faults.append(f"{who} {name}: {len(got)} rows, R has {len(expected)}")
                continue
            for k, (a, e) in enumerate(zip(got, expected)):
                if not close(a, e) if name == "cumhaz" else not same(a, e):
                    faults.append(f"{who} {name}[{k}] = {a!r}, R gives {e!r}")
    rows = len(r_columns["time"])
    if faults:
        print("\n".join(faults))
        return 1
    print(f"version {versions['R']} everywhere; samples 1 and 2 = {r_labels} in R, Python and "
          f"the command line; {rows} rows x {len(r_columns)} columns with the same bits, a "
          f"bootstrap of every default ({boot.replicates} replicates, seed {boot.seed}) "
          f"included")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
