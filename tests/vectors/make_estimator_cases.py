#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes estimator_cases.txt, the estimator's worked cases, next to this file.

The bits of every case come from a model of estimator_'s arithmetic kept
here, written from the routine's definition and independent of the
library: it neither loads nor imports it.  The model uses Python floats,
which are IEEE doubles whose +, -, * and / and math.sqrt round to nearest,
and forms every value in the grouping the definition gives, step by step
in the definition's order.  So the C++, Python and R tests that read the
file check the library against a second statement of the arithmetic, not
against its own output.

usage: make_estimator_cases.py           rewrite estimator_cases.txt
       make_estimator_cases.py --check   regenerate it into a temporary
                                         folder and compare byte for byte

Only cumhaz, sehaz, infl1 and infl2 are written: they never pass through
exp, so the file is the same on every platform.  The tests derive surv,
sesurv, upper and lower from them through the platform's exp.
"""

import difflib
import math
import os
import random
import stat
import struct
import sys
import tempfile
from pathlib import Path

CASES_FILE = Path(__file__).resolve().with_name("estimator_cases.txt")
REGENERATE = "/usr/bin/python3 tests/vectors/make_estimator_cases.py"

NAN = float("nan")
INF = float("inf")

# ---------------------------------------------------------------- the model
# Every function below follows the routine of the same name operation by
# operation.  Python raises on a zero divisor where IEEE arithmetic gives an
# infinity or a NaN, so every division goes through div; the other
# operations already behave as IEEE doubles (overflow gives an infinity,
# NaN propagates, comparisons with NaN are false).


def div(a, b):
    """a / b in IEEE double arithmetic, a zero divisor included."""
    if b == 0.0:
        if math.isnan(a) or a == 0.0:
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def stepout(tab, nrow, t):
    """Column 2 of the first row, in row order, whose time is at least t."""
    if nrow <= 0:
        return 0.0
    for i in range(nrow):
        if tab[i] >= t:  # false when either side is NaN: the scan goes on
            return tab[nrow + i]
    return 0.0


def samplemean(x, n):
    s = 0.0
    for i in range(n):
        s = s + x[i]
    return div(s, float(n))


def samplevar(x, n):
    """The one-pass form, over all n elements."""
    ss = 0.0
    for i in range(n):
        ss = ss + x[i] * x[i]
    q = div(ss, float(n))
    m = samplemean(x, n)
    d = q - m * m
    p = float(n) * d
    return div(p, float(n) - 1.0)


def estimator(tab1, n1, tab2, n2, pmix, nmix, grid):
    """cumhaz and sehaz per grid point, and infl1 and infl2 after the call.

    The arithmetic is that of tavisk.h, estimator_, "The formulas", line for
    line and in the grouping written there.

    The cases pass no output that overlaps an input, so the counts, pmix,
    nmix and the tables read the same at every grid point and are read once
    here.
    """
    ngrid = len(grid) // 2
    cumhaz = dpi = mart1 = mart2 = prev1 = prev2 = lag1 = lag2 = cross1 = cross2 = 0.0
    infl1 = [0.0] * max(n1, 0)
    infl2 = [0.0] * max(n2, 0)
    cumhaz_out, sehaz_out = [], []
    for k in range(ngrid):
        # The point estimate.
        tk = grid[k]
        fk = grid[ngrid + k]
        y1 = stepout(tab1, n1, tk)
        y2 = stepout(tab2, n2, tk)
        r1 = div(y1, float(n1))
        r2 = div(y2, float(n2))
        den = (1.0 - pmix) * r1 + pmix * r2
        wt1 = div((1.0 - pmix) * r1, den)
        wt2 = div(pmix * r2, den)
        dh1 = 0.0 if y1 < 1.0 else div(1.0 - fk, y1)
        dh2 = 0.0 if y2 < 1.0 else div(fk, y2)
        inc2 = wt2 * dh2
        inc1 = wt1 * dh1
        cumhaz = (cumhaz + inc2) + inc1

        # The variance.
        g12 = div(r2 * r1, den * den)
        pq = (1.0 - pmix) * pmix
        dpi = ((-g12) * dh1 + dpi) + g12 * dh2
        c2 = div(r1 * pq, den * den)
        c1 = div(r2 * pq, den * den)
        vpi = div((1.0 - pmix) * (pmix * (dpi * dpi)), float(nmix))
        for i in range(n1 - 1, -1, -1):  # from the last row down
            if tk > tab1[i]:  # false when either side is NaN: the row is updated
                break
            infl1[i] = (c1 * dh1 + infl1[i]) + (-c1) * dh2
        v1 = div(samplevar(infl1, n1), float(n1))
        for i in range(n2 - 1, -1, -1):
            if tk > tab2[i]:
                break
            infl2[i] = (infl2[i] + (-c2) * dh1) + c2 * dh2
        v2 = div(samplevar(infl2, n2), float(n2))
        if y1 >= 0.5:
            mart1 = mart1 + div((wt1 * wt1) * dh1, r1)
        if y2 >= 0.5:
            mart2 = mart2 + div((wt2 * wt2) * dh2, r2)
        lag1 = lag1 + prev1
        prev1 = div(inc1, r1) if y1 >= 0.5 else 0.0
        cross1 = cross1 + (r1 * (c1 * dh1 + (-c1) * dh2)) * lag1
        lag2 = lag2 + prev2
        prev2 = div(inc2, r2) if y2 >= 0.5 else 0.0
        cross2 = cross2 + (((-c2) * dh1 + c2 * dh2) * r2) * lag2
        m1 = div(mart1, float(n1))
        m2 = div(mart2, float(n2))
        x1 = -div(cross1, float(n1))
        x2 = -div(cross2, float(n2))
        varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + m1) + m2))
        sehaz = 0.0 if varhaz < 0.0 else math.sqrt(varhaz)  # a NaN goes to sqrt

        cumhaz_out.append(cumhaz)
        sehaz_out.append(sehaz)
    return cumhaz_out, sehaz_out, infl1, infl2


def check_model():
    """The small routines' documented results, so that a slip in the model
    shows here and not only as a disagreement with the library."""
    def bits_of(x):
        return struct.unpack("<Q", struct.pack("<d", x))[0]

    assert bits_of(samplevar([1.0, 3.0], 2)) == bits_of(2.0)
    assert bits_of(samplevar([2.0, 4, 4, 4, 5, 5, 7, 9], 8)) == bits_of(32 / 7)
    assert -1e-17 < samplevar([0.1] * 3, 3) < 0.0
    assert samplevar([1e9, 1e9 + 1, 1e9 + 2], 3) == 0.0
    assert samplevar([2e154, -2e154], 2) == INF
    assert math.isnan(samplevar([5.0], 1)) and math.isnan(samplemean([], 0))
    assert bits_of(samplevar([], -1)) == bits_of(-0.0) == bits_of(samplemean([], -3))
    assert bits_of(samplemean([-0.0], 1)) == bits_of(0.0)
    assert stepout([5.0, 2, 8, 50, 20, 80], 3, 1.0) == 50.0
    assert stepout([5.0, 2, 8, 50, 20, 80], 3, 9.0) == 0.0
    assert stepout([NAN, 2, 7, 8], 2, -INF) == 8.0 and stepout([1.0, 7], 1, NAN) == 0.0


# ---------------------------------------------------------------- the cases
# Tables are given row by row as (time, at-risk count), the grid as
# (time, share of sample 2); the file stores both column by column.
SAMPLE1 = [(1, 5), (2, 4), (3, 3), (4, 2), (5, 1)]
SAMPLE2 = [(1.5, 4), (2.5, 3), (3.5, 2), (4.5, 1)]


def case(name, shows, grid, tab1=SAMPLE1, tab2=SAMPLE2, n1=None, n2=None, pmix=0.3, nmix=100):
    """One case: unless it says otherwise, the two samples above, their
    row counts, pmix = 0.3 and nmix = 100."""
    return dict(name=name, shows=shows, grid=grid, tab1=tab1, tab2=tab2,
                n1=len(tab1) if n1 is None else n1, n2=len(tab2) if n2 is None else n2,
                pmix=pmix, nmix=nmix)


def from_subjects(seed, n1, n2, weight, spacing):
    """Tables and grid as the front ends build them from subjects: times
    that are multiples of `spacing` (so that they tie), about one in four
    censored, the count at risk of a tied row that of its first row, times
    `weight`, and one grid row per event time, whose share is sample 2's
    part of that time's events.  Only random() is used, whose sequence
    Python keeps for a given seed."""
    rng = random.Random(seed)
    tables, events = [], {}
    for sample, n in ((1, n1), (2, n2)):
        subjects = sorted((round((0.1 + rng.random() * 6.0) / spacing) * spacing,
                           rng.random() < 0.75) for _ in range(n))
        rows = []
        for time, event in subjects:
            first = next(j for j in range(n) if subjects[j][0] == time)
            rows.append((time, (n - first) * weight))
            if event:
                events.setdefault(time, [0, 0])[sample - 1] += 1
        tables.append(rows)
    grid = [(time, events[time][1] / (events[time][0] + events[time][1]))
            for time in sorted(events)]
    return dict(tab1=tables[0], tab2=tables[1], grid=grid)


CASES = [
    case("PointEstimateWalkthrough",
         "the estimate step by step; past both tables den = 0, and NaN stays in cumhaz",
         grid=[(1, 0), (1.5, 1), (5, 0), (6, 1), (1, 0)]),
    case("SampleTwoIncrementIsAddedFirst",
         "cumhaz takes sample 2's increment, then sample 1's: 0.23124999999999998, not 0.23125",
         grid=[(1, 0.25), (1.5, 0.5)], pmix=0.5),
    case("VarianceWalkthrough",
         "the variance step by step: pmix term, both accumulators, hazard and cross terms",
         grid=[(1, 0), (1.5, 1), (2, 0)]),
    case("PmixZeroIsTheOneSampleCurve",
         "pmix = 0 leaves sample 1's hazard alone and its variance the sum of 1/y1^2",
         grid=[(1, 0), (2, 0)], pmix=0),
    case("TiedGridTimesEachAddAnIncrement",
         "two grid rows of the same time each add their own increment",
         grid=[(2, 0), (2, 0)]),
    case("GridIsTakenInRowOrder",
         "the grid is walked in row order, not sorted by time",
         grid=[(3, 0), (1, 0)]),
    case("CountOfOneDividesCountBelowOneDoesNot",
         "a count of 1 takes the division; 0.75 gives a zero increment but passes the 0.5 tests",
         grid=[(2, 0), (3, 0), (3.5, 1)], tab1=[(1, 3), (2, 1), (3, 0.75)]),
    case("ShareOfSampleWithNobodyAtRiskIsDropped",
         "an event share of a sample with nobody at risk leaves cumhaz unchanged",
         grid=[(1, 0), (5, 1)]),
    case("EmptySampleOneMakesEverythingNaN",
         "n1 = 0: 0/0 shares make every result NaN, and infl1 is not written",
         grid=[(1, 0), (1.5, 1)], n1=0),
    case("NegativeCountDropsSampleOne",
         "n1 < 0: the share of sample 1 is -0 and the mixture is sample 2 alone",
         grid=[(1, 0), (1.5, 1), (5, 0)], n1=-1),
    case("SampleOneAloneWithPmixOne",
         "pmix = 1 weights sample 2 alone, the same estimate as n1 < 0",
         grid=[(1, 0), (1.5, 1), (5, 0)], pmix=1),
    case("NaNGridTimePoisonsTheRest",
         "a NaN grid time finds nobody at risk; cumhaz and the walks turn NaN for good",
         grid=[(1, 0), (NAN, 0), (2, 0)]),
    case("MinusInfinityGridTimeUsesFirstRows",
         "a grid time of -inf uses the first row of each table and updates every row",
         grid=[(-INF, 0.5), (2, 0)]),
    case("PlusInfinityGridTimeFindsNobody",
         "a grid time of +inf finds nobody at risk and no row to update",
         grid=[(1, 0), (INF, 0)]),
    case("ShareAboveOne",
         "fk = 2 gives sample 1 a negative increment, and a negative variance clamped to +0",
         grid=[(1, 2)]),
    case("ShareBelowZero",
         "fk = -1 gives sample 2 a negative increment; used as it stands",
         grid=[(1, -1)]),
    case("SingleRowSampleHasNaNVariance",
         "n1 = 1: samplevar divides by n1 - 1 = 0, so sehaz is NaN while cumhaz is not",
         grid=[(1, 0), (1.5, 1)], tab1=[(1, 1)]),
    case("NmixZeroDividesByZero",
         "nmix = 0 makes the pmix term +inf, and so sehaz",
         grid=[(1, 0), (1.5, 1), (2, 0)], nmix=0),
    case("NegativeVarianceClampsToZero",
         "a negative nmix makes the variance negative, which clamps sehaz to +0",
         grid=[(1, 1), (1.5, 1), (2.5, 1)], pmix=0.29, nmix=-2),
    case("NaNTableTimeNeverStopsTheWalk",
         "a NaN table time is passed over by the lookup but never stops the walk",
         grid=[(1, 0), (3.5, 1), (4, 0)], tab1=[(1, 5), (NAN, 4), (3, 3), (4, 2), (5, 1)]),
    case("UnsortedTableWalkStopsAtFirstSmallerTime",
         "an unsorted table: the walk from the last row stops at the first smaller time",
         grid=[(2, 0), (4, 1)], tab1=[(3, 5), (4, 4), (1, 3), (4, 2), (5, 1)]),
    case("GroupingsShowInTheLastBits1",
         "small samples from subjects, weighted; with the other three such cases, any other "
         "grouping of any formula moves some bit",
         **from_subjects(seed=230, n1=8, n2=13, weight=0.5, spacing=1.0),
         pmix=0.37, nmix=3),
    case("GroupingsShowInTheLastBits2",
         "small samples from subjects, weighted; with the other three such cases, any other "
         "grouping of any formula moves some bit",
         **from_subjects(seed=220, n1=9, n2=13, weight=0.5, spacing=1.0),
         pmix=0.5, nmix=3),
    case("GroupingsShowInTheLastBits3",
         "small samples from subjects, weighted; with the other three such cases, any other "
         "grouping of any formula moves some bit",
         **from_subjects(seed=330, n1=6, n2=10, weight=0.5, spacing=1.0),
         pmix=0.37, nmix=1),
    case("GroupingsShowInTheLastBits4",
         "small samples from subjects, weighted; with the other three such cases, any other "
         "grouping of any formula moves some bit",
         **from_subjects(seed=363, n1=5, n2=5, weight=1, spacing=0.5),
         pmix=0.61, nmix=3),
    case("NaNCountInLookedUpRow",
         "a NaN count fails the 1 test, so it is divided by, and fails the 0.5 tests",
         grid=[(1, 0), (2, 0)], tab1=[(1, 5), (2, NAN), (3, 3), (4, 2), (5, 1)]),
]

# ---------------------------------------------------------------- the file
HEADER = f"""\
# Worked cases of estimator_, shared by the C++, Python and R tests.
#
# Written by make_estimator_cases.py, next to this file, from its own model
# of the estimator's arithmetic in IEEE doubles; it does not use the
# library.  Do not edit by hand: change the cases or the model in the
# script, then regenerate from the top of the repository with
#   {REGENERATE}
# The build-tests stage checks that the file is what the script writes.
#
# One block per case, from "case NAME" to "end", after a comment line that
# says what the case shows.  Fields are separated by single spaces; a key
# alone is an empty list.
#   tab1, tab2   the two tables, column by column (times, then counts)
#   n1, n2       their row counts (32-bit; zero or negative is an empty table)
#   pmix, nmix   the mixing proportion and the trials behind it
#   grid         the grid, column by column: times, then shares of sample 2
#   cumhaz       per grid point, the bits of the cumulative hazard
#   sehaz        per grid point, the bits of its standard error
#   infl1, infl2 the bits of the per-row accumulators after the call
# Inputs are decimal doubles (shortest round-trip form), inf, -inf or nan.
# Bits are 16 hexadecimal digits; any NaN matches any NaN, and every NaN is
# written as 7ff8000000000000 (the sign of a NaN differs between processors).
#
# The four result vectors follow from these bits through the platform's
# exp, with z = 1.9600000381469727:
#   surv = exp(-cumhaz)            sesurv = sehaz * exp(-cumhaz)
#   upper = exp(sehaz*z - cumhaz)  lower = exp(-cumhaz - sehaz*z)
"""


def decimal(x):
    """Shortest round-trip decimal, without Python's trailing '.0'."""
    x = float(x)
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = repr(x)
    return text[:-2] if text.endswith(".0") else text


def bits(x):
    if math.isnan(x):
        return "7ff8000000000000"
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


def columns(rows):
    return [float(r[0]) for r in rows] + [float(r[1]) for r in rows]


def render():
    out = [HEADER]
    for c in CASES:
        for count in (c["n1"], c["n2"], c["nmix"]):
            assert -2**31 <= count < 2**31, c["name"]
        tab1, tab2, grid = columns(c["tab1"]), columns(c["tab2"]), columns(c["grid"])
        pmix = float(c["pmix"])
        cumhaz, sehaz, infl1, infl2 = estimator(tab1, c["n1"], tab2, c["n2"], pmix, c["nmix"], grid)
        fields = [
            ("tab1", [decimal(v) for v in tab1]), ("n1", [str(c["n1"])]),
            ("tab2", [decimal(v) for v in tab2]), ("n2", [str(c["n2"])]),
            ("pmix", [decimal(pmix)]), ("nmix", [str(c["nmix"])]),
            ("grid", [decimal(v) for v in grid]),
            ("cumhaz", [bits(v) for v in cumhaz]), ("sehaz", [bits(v) for v in sehaz]),
            ("infl1", [bits(v) for v in infl1]), ("infl2", [bits(v) for v in infl2]),
        ]
        out.append("\n# %s\ncase %s\n" % (c["shows"], c["name"]))
        out.extend(" ".join([key] + values) + "\n" for key, values in fields)
        out.append("end\n")
    return "".join(out).encode("ascii")


def write_file(path, data):
    """Replaces the regular file at path (or at the end of its symlinks),
    keeping its permission bits; leaves it untouched if anything fails."""
    target = Path(os.path.realpath(path))
    if target.exists():
        if not target.is_file():
            raise SystemExit(f"{path}: not a regular file; left as it is")
        mode = stat.S_IMODE(target.stat().st_mode)
    else:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask
    fd, temporary = tempfile.mkstemp(dir=target.parent, prefix=f".{target.name}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def check(data):
    """Regenerates into a temporary folder and compares with the committed
    file; on a difference prints the start of a diff.  Returns the exit
    status."""
    with tempfile.TemporaryDirectory() as folder:
        fresh = Path(folder) / CASES_FILE.name
        write_file(fresh, data)
        regenerated = fresh.read_bytes()
    committed = CASES_FILE.read_bytes() if CASES_FILE.is_file() else b""
    if regenerated == committed:
        print(f"{CASES_FILE.name}: {len(CASES)} cases, byte for byte what the script writes")
        return 0
    diff = list(difflib.unified_diff(
        committed.decode("ascii", "replace").splitlines(),
        regenerated.decode("ascii", "replace").splitlines(),
        "committed " + CASES_FILE.name, "regenerated", n=1, lineterm=""))
    shown = 40
    print("\n".join(diff[:shown]))
    if len(diff) > shown:
        print(f"... {len(diff) - shown} more diff lines")
    print(f"{CASES_FILE} differs from what the script writes; if the change is meant, "
          f"run: {REGENERATE}", file=sys.stderr)
    return 1


def main(argv):
    if argv not in ([], ["--check"]):
        print(next(p for p in __doc__.split("\n\n") if p.startswith("usage:")), file=sys.stderr)
        return 2
    check_model()
    data = render()
    if argv == ["--check"]:
        return check(data)
    write_file(CASES_FILE, data)
    print(f"wrote {CASES_FILE} ({len(CASES)} cases)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
