#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of repeated_sum_fuzz: one small named file per
edge case (ties, binade edges, zero crossings, subnormals, overflow,
infinities, NaN, signed zeros), in the layout that repeated_sum_fuzz.cpp
decodes: s and v as little-endian doubles, m as a little-endian uint32
(low 20 bits used), then one environment byte.  The files with hash names
in the same folder are inputs that libFuzzer found and kept because they
reach behaviour that these seeds do not.

Usage: /usr/bin/python3 tests/fuzz/make_repeated_sum_corpus.py [DIR]
"""
import os
import struct
import sys

NEAREST, UPWARD, DOWNWARD, TOWARD_ZERO = 0, 1, 2, 3
FTZ, DAZ, RELATIVE_EXPONENT = 4, 8, 16
M_MAX = (1 << 20) - 1

U = 2.0 ** -52          # ulp of one
DBL_MAX = float.fromhex("0x1.fffffffffffffp1023")
INF, NAN = float("inf"), float("nan")

# name, s, v, m, environment
CASES = [
    ("tie-half-ulp-even-nearest", 1.0, U / 2, 1000, NEAREST),
    ("tie-1.5-ulps-odd-nearest", 1 + U, 1.5 * U, M_MAX, NEAREST),
    ("tie-2.5-ulps-negative-nearest-ftz", -(1 + 3 * U), -2.5 * U, M_MAX, NEAREST | FTZ),
    ("third-of-an-ulp-upward", 1.0, float.fromhex("0x1.5555555555555p-54"), 100000, UPWARD),
    ("under-two-growing-downward", float.fromhex("0x1.ffffffffffed4p0"), 1.5 * U, 500, DOWNWARD),
    ("above-two-shrinking-toward-zero", float.fromhex("0x1.0000000000040p1"), -1.5 * U, 500,
     TOWARD_ZERO),
    ("above-two-quarter-ulp-downward", float.fromhex("0x1.0000000000010p1"), -U / 4, 300, DOWNWARD),
    ("shrinking-onto-the-lower-edge-nearest", 1 + 2 * U, -0.875 * U, 100, NEAREST),
    ("shrinking-onto-the-lower-edge-toward-zero", -(1 + 2 * U), 0.875 * U, 100, TOWARD_ZERO),
    ("tenths-from-zero-nearest", 0.0, 0.1, M_MAX, NEAREST),
    ("tenths-from-zero-upward-daz", 0.0, 0.1, M_MAX, UPWARD | DAZ),
    ("thirds-from-one-toward-zero-ftz", 1.0, 1 / 3, M_MAX, TOWARD_ZERO | FTZ),
    ("twelfths-through-zero-downward", 1.0, -1 / 12, 1000, DOWNWARD),
    ("back-to-zero-downward", 1.5, -0.5, 5, DOWNWARD),
    ("back-to-zero-nearest", 1.5, -0.5, 5, NEAREST),
    ("min-subnormal-from-zero-nearest", 0.0, 2.0 ** -1074, 1000, NEAREST),
    ("min-subnormal-from-zero-ftz", 0.0, 2.0 ** -1074, 1000, NEAREST | FTZ),
    ("min-subnormal-from-zero-daz", 0.0, 2.0 ** -1074, 1000, UPWARD | DAZ),
    ("min-subnormal-from-zero-ftz-daz", 0.0, 2.0 ** -1074, 1000, DOWNWARD | FTZ | DAZ),
    ("down-from-min-normal-ftz", 2.0 ** -1022, -(2.0 ** -1074), 300, NEAREST | FTZ),
    ("subnormal-into-normal-upward", float.fromhex("0x0.ffffffffffff0p-1022"),
     float.fromhex("0x0.0000000000003p-1022"), 300, UPWARD),
    ("normal-sum-subnormal-step-daz", float.fromhex("0x1.0000000000010p-1022"),
     -(2.0 ** -1074), 300, DOWNWARD | DAZ),
    ("normal-sum-subnormal-step-downward", float.fromhex("0x1.0000000000010p-1022"),
     -(2.0 ** -1074), 300, DOWNWARD),
    ("shrinking-above-subnormals-upward", float.fromhex("0x1.0000000000100p-1021"),
     float.fromhex("-0x1.8p-1073"), M_MAX, UPWARD),
    ("normal-steps-into-subnormals-ftz", 2.0 ** -1020, float.fromhex("-0x1.0000000000001p-1023"),
     20, NEAREST | FTZ),
    ("max-plus-half-ulp-nearest", DBL_MAX, 2.0 ** 970, 3, NEAREST),
    ("top-binade-one-ulp-upward", float.fromhex("0x1.ffffffffffff5p1023"), 2.0 ** 971, 50, UPWARD),
    ("top-binade-0.3-ulp-upward", float.fromhex("0x1.ffffffffffff0p1023"),
     float.fromhex("0x1.3333333333333p969"), 100, UPWARD),
    ("top-binade-negative-downward", float.fromhex("-0x1.fffffffffff00p1023"),
     float.fromhex("-0x1.8p971"), 1000, DOWNWARD),
    ("infinity-minus-infinity", INF, -INF, 5, NEAREST),
    ("nan-plus-one-toward-zero", NAN, 1.0, 7, TOWARD_ZERO),
    ("one-plus-infinity-downward", 1.0, INF, 7, DOWNWARD),
    ("plus-zero-minus-zero-downward", 0.0, -0.0, 9, DOWNWARD),
    ("minus-zero-plus-zero-nearest", -0.0, 0.0, 9, NEAREST),
    ("minus-zero-plus-min-subnormal-daz", -0.0, 2.0 ** -1074, 9, NEAREST | DAZ),
    ("minus-zero-plus-one-toward-zero", -0.0, 1.0, 9, TOWARD_ZERO),
    ("one-on-1e300-upward", 1e300, 1.0, M_MAX, UPWARD),
    ("two-to-minus-60-on-one-upward", 1.0, 2.0 ** -60, M_MAX, UPWARD),
    ("two-to-minus-60-on-minus-one-downward", -1.0, 2.0 ** -60, M_MAX, DOWNWARD),
    ("whole-numbers-upward", 0.0, 1.0, M_MAX, UPWARD),
    # With RELATIVE_EXPONENT, v's exponent field is s's minus its low 6 bits.
    ("relative-v-2-to-minus-12-of-s-nearest", 1.5, float.fromhex("0x1.4000000000000p-1011"),
     M_MAX, NEAREST | RELATIVE_EXPONENT),
    ("relative-v-tie-pattern-downward-ftz", float.fromhex("0x1.0000000000001p-1000"),
     float.fromhex("-0x1.8000000000000p-1019"), M_MAX, DOWNWARD | FTZ | RELATIVE_EXPONENT),
]


def encode(s, v, m, environment):
    return struct.pack("<ddIB", s, v, m, environment)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "repeated_sum")
    os.makedirs(out, exist_ok=True)
    for name, s, v, m, environment in CASES:
        assert 0 <= m <= M_MAX, name
        with open(os.path.join(out, name), "wb") as f:
            f.write(encode(s, v, m, environment))
    # Short inputs: missing bytes read as zero.
    with open(os.path.join(out, "empty"), "wb"):
        pass
    with open(os.path.join(out, "s-only-one"), "wb") as f:
        f.write(struct.pack("<d", 1.0))
    print("wrote %d inputs to %s" % (len(CASES) + 2, out))


if __name__ == "__main__":
    main()
