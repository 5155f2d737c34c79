#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes draws.txt, the bootstrap's binomial and multinomial draws as the
model gives them, next to this file, for the core's tests
(tests/analysis/core_test.cpp, "Draws").

Every value comes from draws_model.py and model.py's streams, which restate
analysis/tavisk_analysis.h without the core's code.

usage: make_draws.py             rewrite draws.txt
       make_draws.py --check     regenerate it in memory and compare byte for byte
"""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import draws_model  # noqa: E402
import model  # noqa: E402

DRAWS_FILE = Path(__file__).resolve().with_name("draws.txt")
REGENERATE = "/usr/bin/python3 tests/conformance/make_draws.py"


def bits(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", x))[0]


# The logarithm over its reductions (f just above and below sqrt(1/2), powers
# of 2, subnormals, the largest double) and where the draws take it; the
# exponential over its range.
LOG_ARGUMENTS = [5e-324, 1e-310, 2.2250738585072014e-308, 1e-300, 1e-20, 0.1, 0.5,
                 0.7071067811865475, 0.7071067811865476, 0.75, 1 - 2 ** -53, 1.0, 1 + 2 ** -52,
                 1.5, 2.0, 3.0, 10.0, 1e8, 2.0 ** 53, 1e300, 1.7976931348623157e308]
EXP_ARGUMENTS = [-708.0, -700.5, -100.0, -13.9, -10.0, -1.0, -0.6, -0.34657359027997264,
                 -0.3465735902799727, -1e-5, -1e-300, -0.0, 0.0]

# (n, p, draws): every branch and its edges.  The uniform stream of each line
# goes on from draw to draw, so a draw that took one word too many or too few
# shows in the draws after it.
BINOMIAL = [
    (0, 0.5, 4), (1, 0.0, 4), (1, 1.0, 4), (7, 0.0, 3), (7, 1.0, 3),
    (1, 0.3, 40), (1, 0.5, 40), (1, 0.9999999, 20), (2, 0.5, 40), (3, 0.25, 40),
    (20, 0.49, 30), (19, 0.5, 30),            # n p just under 10: inversion
    (20, 0.5, 30), (21, 0.4761904761904762, 30),  # n p at 10: BTRS at its smallest
    (1000, 1e-6, 30), (1000, 1 - 1e-6, 30),   # n p far below 1, and its mirror
    (1000, 0.0099, 30), (1000, 0.0101, 30),
    (2 ** 31 - 1, 1e-9, 30), (2 ** 31 - 1, 4.6e-9, 30),  # n p near 2 and near 10
    (2 ** 31 - 1, 0.3, 30), (2 ** 31 - 1, 0.5, 30), (2 ** 31 - 1, 0.7, 30),
    (10 ** 9, 0.3, 30), (3 * 10 ** 8, 0.999, 30),  # n p in the 10^8s
    (2 ** 53, 0.5, 30), (2 ** 53, 1e-13, 30), (2 ** 53, 1e-15, 30), (2 ** 53, 5e-324, 10),
    (2 ** 53, 1 - 2 ** -53, 10),
]

# Weights of cells: one cell, empty cells between full ones are not in a
# sample's cells but the draw allows them, cells of one subject each, and a
# registry's cells (a few thousand per sample, 10^4 subjects in a cell).
MULTINOMIAL = [
    (5, [5]), (1, [1]), (10, [3, 0, 7]), (12, [1] * 12), (40, [10, 20, 5, 5]),
    (100, [60, 1, 1, 1, 37]), (2 ** 31 - 1, [2 ** 30, 2 ** 30 - 1]),
    (10 ** 8, [10 ** 8 // 400 - 7] * 200 + [10 ** 8 // 400 + 7] * 200),
]


def render():
    lines = ["# The bootstrap's draws as tests/conformance/draws_model.py gives them,\n",
             "# for tests/analysis/core_test.cpp.  Written by make_draws.py; do not edit by\n",
             f"# hand, regenerate from the top of the repository with\n#   {REGENERATE}\n",
             "#\n",
             "# log X Y          log_of(x) = y, both as the bits of doubles\n",
             "# exp X Y          exp_of(x) = y\n",
             "# binomial SEED REPLICATE PURPOSE N P : K...\n",
             "#                  Binomial(n, p) drawn again and again from the stream\n",
             "#                  (seed, replicate, purpose), p as bits\n",
             "# multinomial SEED REPLICATE PURPOSE N W... : X...\n",
             "#                  the cells' counts of n trials over the weights w\n"]
    for x in LOG_ARGUMENTS:
        lines.append(f"log {bits(x)} {bits(draws_model.log_of(x))}\n")
    for x in EXP_ARGUMENTS:
        lines.append(f"exp {bits(x)} {bits(draws_model.exp_of(x))}\n")
    for k, (n, p, count) in enumerate(BINOMIAL):
        seed, replicate, purpose = 20240612 + 977 * k, k * 2 ** 31 + 3, k % 3
        stream = model.Stream(seed, purpose, replicate)
        draws = [draws_model.binomial(n, p, stream) for _ in range(count)]
        lines.append(f"binomial {seed} {replicate} {purpose} {n} {bits(p)} : "
                     + " ".join(map(str, draws)) + "\n")
    for k, (n, weights) in enumerate(MULTINOMIAL):
        seed, replicate, purpose = 2 ** 40 + k, k, 1 + k % 2
        stream = model.Stream(seed, purpose, replicate)
        counts = draws_model.multinomial(n, weights, stream)
        assert sum(counts) == n
        lines.append(f"multinomial {seed} {replicate} {purpose} {n} "
                     + " ".join(map(str, weights)) + " : " + " ".join(map(str, counts)) + "\n")
    return "".join(lines).encode("ascii")


def main(argv):
    if argv not in ([], ["--check"]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    draws_model.check_draws_model()
    data = render()
    if argv == ["--check"]:
        committed = DRAWS_FILE.read_bytes() if DRAWS_FILE.is_file() else b""
        if data == committed:
            print(f"{DRAWS_FILE.name}: byte for byte what the script writes")
            return 0
        print(f"{DRAWS_FILE} differs from what the script writes; if the change is meant, "
              f"run: {REGENERATE}", file=sys.stderr)
        return 1
    DRAWS_FILE.write_bytes(data)
    print(f"wrote {DRAWS_FILE} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
