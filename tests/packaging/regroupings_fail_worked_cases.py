#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Every regrouping in the per-point algebra must fail the worked cases.

Both ways of computing the estimator form their values with the functions
of tavisk.cpp's "per-point algebra", and estimator_ takes the fast path on
the worked cases.  So a change of grouping in any of those functions must
make the worked cases fail, whichever path it was meant for.  This script
builds the library once per mutation below, each a regrouping (or a
reordering) that changes the bits of some results, and runs the worked
cases of tavisk_tests on it through LD_LIBRARY_PATH: every mutant must
fail them.  A control build of the unchanged source, made the same way,
must pass them, and every mutation must apply to exactly one place, so
that a mutation that no longer matches the source stops the check instead
of passing it.

usage: regroupings_fail_worked_cases.py CXX SOURCE_DIR TAVISK_TESTS SCRATCH_DIR
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
from pathlib import Path

# (what, the text in tavisk.cpp, the text it becomes).  One or more per
# function of the per-point algebra.
MUTATIONS = [
    ("point_estimate: wt1", "e.wt1 = part1 / e.den;", "e.wt1 = (1.0 - p) * (e.r1 / e.den);"),
    ("point_estimate: wt2", "e.wt2 = part2 / e.den;", "e.wt2 = p * (e.r2 / e.den);"),
    ("point_estimate: dh1", "(1.0 - fk) / y1;", "1.0 / y1 - fk / y1;"),
    ("add_increments", "return (cumhaz + inc2) + inc1;", "return cumhaz + (inc2 + inc1);"),
    ("add_increments: order", "return (cumhaz + inc2) + inc1;", "return (cumhaz + inc1) + inc2;"),
    ("point_terms: g12", "const double g12 = (e.r2 * e.r1) / den2;",
     "const double g12 = e.r2 * (e.r1 / den2);"),
    ("point_terms: c1", "const double c1 = (e.r2 * pq) / den2;",
     "const double c1 = e.r2 * (pq / den2);"),
    ("point_terms: c2", "const double c2 = (e.r1 * pq) / den2;",
     "const double c2 = e.r1 * (pq / den2);"),
    ("point_terms: mart1_step", "((e.wt1 * e.wt1) * e.dh1) / e.r1",
     "(e.wt1 * (e.wt1 * e.dh1)) / e.r1"),
    ("point_terms: mart2_step", "((e.wt2 * e.wt2) * e.dh2) / e.r2",
     "(e.wt2 * e.wt2) * (e.dh2 / e.r2)"),
    ("point_terms: cross1_factor", "t.cross1_factor = e.r1 * (t.row1_from1 + t.row1_from2);",
     "t.cross1_factor = e.r1 * t.row1_from1 + e.r1 * t.row1_from2;"),
    ("point_terms: cross2_factor", "t.cross2_factor = (t.row2_from1 + t.row2_from2) * e.r2;",
     "t.cross2_factor = t.row2_from1 * e.r2 + t.row2_from2 * e.r2;"),
    ("updated_row1", "return (t.row1_from1 + x) + t.row1_from2;",
     "return t.row1_from1 + (x + t.row1_from2);"),
    ("updated_row2", "return (x + t.row2_from1) + t.row2_from2;",
     "return x + (t.row2_from1 + t.row2_from2);"),
    ("hazard_step: dpi", "s.dpi = (t.dpi_from1 + s.dpi) + t.dpi_from2;",
     "s.dpi = t.dpi_from1 + (s.dpi + t.dpi_from2);"),
    ("hazard_step: lag1", "s.lag1 = s.lag1 + s.prev1;\n  s.prev1 = t.prev1;",
     "s.prev1 = t.prev1;\n  s.lag1 = s.lag1 + s.prev1;"),
    ("hazard_step: lag2", "s.lag2 = s.lag2 + s.prev2;\n  s.prev2 = t.prev2;",
     "s.prev2 = t.prev2;\n  s.lag2 = s.lag2 + s.prev2;"),
    ("pmix_variance", "((1.0 - p) * (p * (dpi * dpi))) / trials",
     "(((1.0 - p) * p) * (dpi * dpi)) / trials"),
    ("variance_of_sums", "variance = p / (dn - 1.0);", "variance = dn * (d / (dn - 1.0));"),
    ("accumulator_variance", "variance = of_rows / rows;", "variance = of_rows * (1.0 / rows);"),
    ("cumhaz_variance: the sum", "(((v2 + (vpi + v1)) + m1) + m2)",
     "(((vpi + (v1 + v2)) + m1) + m2)"),
    ("cumhaz_variance: the cross terms", "varhaz = (x2 + x2) + ((x1 + x1) +",
     "varhaz = (x1 + x1) + ((x2 + x2) +"),
    ("per_member", "share = x / rows;", "share = x * (1.0 / rows);"),
]

FLAGS = ["-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-fno-exceptions", "-fno-rtti",
         "-fno-fast-math", "-ffp-contract=off", "-frounding-math"]


def build(cxx, source_dir, folder, text):
    """The library from `text` in place of tavisk.cpp, as folder/libtavisk.so.1."""
    folder.mkdir(parents=True)
    for name in ("tavisk.h", "estimator_paths.hpp", "repeated_sum.hpp", "tavisk.map"):
        shutil.copy(source_dir / "tavisk" / name, folder / name)
    (folder / "tavisk.cpp").write_text(text)
    subprocess.run([cxx, *FLAGS, "-o", str(folder / "libtavisk.so.1"), str(folder / "tavisk.cpp"),
                    "-Wl,--version-script=" + str(folder / "tavisk.map"),
                    "-Wl,-soname,libtavisk.so.1", "-lm"], check=True, capture_output=True)


def worked_cases_pass(tests, folder):
    env = dict(os.environ, LD_LIBRARY_PATH=str(folder))
    run = subprocess.run([tests, "--gtest_filter=WorkedCases/*", "--gtest_brief=1"], env=env,
                         capture_output=True, text=True)
    failed = sum(1 for line in run.stdout.splitlines() if line.startswith("[  FAILED  ] WorkedCases"))
    return run.returncode == 0, failed


def main():
    cxx, source_dir, tests, scratch = sys.argv[1], Path(sys.argv[2]), sys.argv[3], Path(sys.argv[4])
    source = (source_dir / "tavisk" / "tavisk.cpp").read_text()
    shutil.rmtree(scratch, ignore_errors=True)
    bad = 0
    jobs = [("control", source)]
    for what, before, after in MUTATIONS:
        places = source.count(before)
        if places != 1:
            print(f"FAIL: mutation '{what}' matches {places} places of tavisk.cpp, not 1: "
                  "update it to the source")
            bad += 1
            continue
        jobs.append((what, source.replace(before, after)))

    def check(index_job):
        index, (what, text) = index_job
        folder = scratch / f"build-{index}"
        build(cxx, source_dir, folder, text)
        return what, worked_cases_pass(tests, folder)

    workers = max(1, min(4, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for what, (passed, failed) in pool.map(check, enumerate(jobs)):
            if what == "control":
                if not passed:
                    print("FAIL: control: the unchanged source, built this way, fails the worked cases")
                    bad += 1
                else:
                    print("-- control: the unchanged source passes the worked cases")
            elif passed:
                print(f"FAIL: mutation '{what}' passes every worked case")
                bad += 1
            else:
                print(f"-- mutation '{what}' fails {failed} worked cases")
    print(f"{len(jobs) - 1} mutations, {bad} problems")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
