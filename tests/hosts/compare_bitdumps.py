#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Compares the bitdump of another build (a Windows DLL, a 32-bit or an
aarch64 Linux library) with the x86-64 Linux build's bitdump.

usage: compare_bitdumps.py [--max-ulps N] LINUX-DUMP -- COMMAND...

An empty LINUX-DUMP argument skips the comparison (exit code 77).

COMMAND runs bitdump against the other build (under wine or qemu), or
`cat`s a saved dump, and prints it, one result per line:
<case> <output> <index> <16 hex digits | nan>.
Both dumps must list the same results in the same order.

  - infl1, infl2 and the small routines involve no exponential: their bits
    must be identical.
  - surv, sesurv, upper and lower pass through the platform's exp, whose
    last bits may differ: they must agree within N units in the last place
    (default 4; 0 asks for the same bits everywhere).  A NaN must meet a
    NaN.

The largest difference in ulps is printed for every output, and overall.
"""
import argparse
import subprocess
import sys

EXACT = ("infl1", "infl2", "small")
THROUGH_EXP = ("surv", "sesurv", "upper", "lower")
SIGN = 1 << 63


def parse(text, origin):
    results = []
    for number, line in enumerate(text.splitlines(), 1):
        fields = line.split()
        if len(fields) != 4 or fields[1] not in EXACT + THROUGH_EXP:
            raise SystemExit(f"FAIL: {origin} line {number} is not a result: {line!r}")
        results.append(((int(fields[0]), fields[1], int(fields[2])), fields[3]))
    return results


def ordered(bits):
    """Maps a double's bit pattern to an integer that counts ulps: adjacent
    doubles differ by one, and -0 lies one step below +0."""
    return -(bits & (SIGN - 1)) - 1 if bits & SIGN else bits


def ulps(a, b):
    return abs(ordered(int(a, 16)) - ordered(int(b, 16)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-ulps", type=int, default=4)
    parser.add_argument("reference")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")

    if not args.reference:
        print("no Linux dump given (configure with -DTAVISK_LINUX_BITDUMP=FILE): skipped")
        return 77
    with open(args.reference, encoding="ascii") as f:
        reference = parse(f.read(), args.reference)
    run = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=False)
    if run.returncode != 0:
        raise SystemExit(f"FAIL: {' '.join(command)} exited with {run.returncode}")
    other = parse(run.stdout, "the other build's dump")
    if not reference:
        raise SystemExit("FAIL: the Linux dump is empty")
    if [key for key, _ in reference] != [key for key, _ in other]:
        raise SystemExit(f"FAIL: the dumps list different results "
                         f"({len(reference)} Linux, {len(other)} other)")

    faults = []
    largest = {name: 0 for name in THROUGH_EXP}
    worst = {}
    differing = 0
    for (key, want), (_, got) in zip(reference, other):
        name = key[1]
        if want == got:
            continue
        differing += 1
        if name in EXACT or "nan" in (want, got):
            faults.append(f"{key}: Linux {want}, other {got}")
            continue
        distance = ulps(want, got)
        if distance > largest[name]:
            largest[name], worst[name] = distance, key
        if distance > args.max_ulps:
            faults.append(f"{key}: Linux {want}, other {got}: {distance} ulps")

    exact_count = sum(1 for key, _ in reference if key[1] in EXACT)
    print(f"{len(reference)} results compared: {exact_count} without exp, "
          f"{len(reference) - exact_count} through exp; {differing} differ")
    for name in THROUGH_EXP:
        where = f" (case {worst[name][0]}, index {worst[name][2]})" if name in worst else ""
        print(f"  {name:6s} largest difference {largest[name]} ulps{where}")
    print(f"largest difference through exp: {max(largest.values())} ulps "
          f"(bound {args.max_ulps})")
    for fault in faults[:20]:
        print("FAIL:", fault)
    if faults:
        print(f"FAIL: {len(faults)} results out of bounds")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
