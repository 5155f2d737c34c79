# SPDX-License-Identifier: MIT
"""The installed Python package gives the library's bits in every rounding mode.

usage: python3 rounding_modes.py   (with the Python that has tavisk installed;
                                    x86-64 and 32-bit x86 Linux)

In each of the four rounding modes, fit() (the analysis core, which forms
the estimate only at the rows its table keeps) must give, at every row of
its table, the bits that estimate() (the library's estimator_ over every
grid row) gives at that time's last grid row: surv and std.err.  (With pmix
from trials the limits take pmix's Wilson interval, not the library's
binomial variance: they are the core's to derive, and the conformance table
checks them.)  The two are compiled from the same source by
the package build, but reach the bits by different paths, and without
-frounding-math the compiler may rewrite one of them in a way that holds
only in round to nearest; the bitdump of the library alone then still
matches the CMake build's.  A mode that changes no bit of the estimate
fails the script too, so it cannot pass by never leaving round to
nearest.

Only the calls into the package run in the directed mode: the data are
made, and the results compared, in round to nearest.
"""

import ctypes
import ctypes.util
import platform
import sys

import numpy as np

import tavisk

# <fenv.h> of glibc on x86: the rounding-control bits of the x87 and SSE
# control words.
MODES = {"nearest": 0x000, "downward": 0x400, "upward": 0x800, "towardzero": 0xC00}


def samples(seed, n):
    """Two samples with ties and censoring, as a registry gives them."""
    rng = np.random.default_rng(seed)
    group = np.repeat(["a", "b"], n)
    latent = np.round(rng.exponential(np.repeat([1.0, 0.6], n)), 2)
    censor = np.round(rng.uniform(0, 2.5, 2 * n), 2)
    return np.minimum(latent, censor), (latent <= censor).astype(np.int64), group


def in_mode(libm, mode, run):
    if libm.fesetround(MODES[mode]) != 0:
        sys.exit(f"rounding_modes.py: cannot set the rounding mode {mode}")
    try:
        return run()
    finally:
        libm.fesetround(MODES["nearest"])


def bits(x):
    x = np.asarray(x, dtype=np.float64)
    return np.where(np.isnan(x), np.uint64(0x7FF8000000000000), x.view(np.uint64))


def main():
    if platform.machine() not in ("x86_64", "i386", "i686") or sys.platform != "linux":
        sys.exit("rounding_modes.py: the mode values are glibc's on x86 Linux")
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    libm.fesetround.argtypes = [ctypes.c_int]
    failures, compared = [], 0
    for seed, n, pmix, nmix in ((1, 300, 0.3, 50), (2, 2000, 0.65, 1000), (3, 40, 0.5, 7)):
        time, event, group = samples(seed, n)
        tab1, tab2, grid = tavisk.tables_from_subjects(time, event, group)
        surv_by_mode = {}
        for mode in MODES:
            fit = in_mode(libm, mode, lambda: tavisk.fit(time=time, event=event, group=group,
                                                         pmix=pmix, nmix=nmix))
            est = in_mode(libm, mode, lambda: tavisk.estimate(tab1, tab2, pmix, nmix, grid))
            table = fit.table
            times = np.asarray(table["time"], dtype=np.float64)
            # The last grid row of each table time.
            last = np.searchsorted(grid[:, 0], times, side="right") - 1
            surv_by_mode[mode] = bits(table["surv"])
            for name, ours, library in (("surv", table["surv"], est.surv),
                                        ("std.err", table["std.err"], est.sesurv)):
                got, want = bits(ours), bits(np.asarray(library)[last])
                compared += len(got)
                wrong = np.flatnonzero(got != want)
                if len(wrong):
                    k = wrong[0]
                    failures.append(
                        f"seed {seed}, {mode}: {name} differs at {len(wrong)} of {len(got)} rows; "
                        f"first at time {times[k]!r}: fit() {int(got[k]):016x}, "
                        f"estimate() {int(want[k]):016x}")
        for mode in ("downward", "upward", "towardzero"):
            if np.array_equal(surv_by_mode[mode], surv_by_mode["nearest"]):
                failures.append(f"seed {seed}: {mode} gives the bits of round to nearest; "
                                "the mode did not reach the package")
    for line in failures:
        print(f"FAIL: {line}")
    if failures:
        return 1
    print(f"fit() gives estimate()'s bits in all four rounding modes: {compared} values")
    return 0


if __name__ == "__main__":
    sys.exit(main())
