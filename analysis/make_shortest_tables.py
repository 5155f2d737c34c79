#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes analysis/shortest_tables.hpp, the powers of five that write.cpp's
shortest digits of a double need (Adams, "Ryu: fast float-to-string conversion",
PLDI 2018, section 3): for each q, the 125 high bits of 5^q, and
floor(2^(bits(5^q) - 1 + 125) / 5^q) + 1, each as two 64-bit words (low,
high).  Python's integers are exact, so the tables are too.

Usage: /usr/bin/python3 analysis/make_shortest_tables.py          rewrite the header
       /usr/bin/python3 analysis/make_shortest_tables.py --check  compare, byte for byte
"""
import os
import sys

POW5_BITCOUNT = 125
POW5_INV_BITCOUNT = 125
POW5_ENTRIES = 326      # 5^0 .. 5^325: the exponents of doubles below 1
POW5_INV_ENTRIES = 342  # 5^0 .. 5^341: those above

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "shortest_tables.hpp")


def words(value):
    return value & ((1 << 64) - 1), value >> 64


def table(name, values):
    lines = [f"const uint64_t {name}[{len(values)}][2] = {{"]
    for low, high in (words(v) for v in values):
        lines.append(f"    {{{low}u, {high}u}},")
    lines.append("};")
    return "\n".join(lines)


def text():
    pow5 = []
    for q in range(POW5_ENTRIES):
        p = 5 ** q
        shift = p.bit_length() - POW5_BITCOUNT
        pow5.append(p >> shift if shift >= 0 else p << -shift)
    inverse = []
    for q in range(POW5_INV_ENTRIES):
        p = 5 ** q
        inverse.append((1 << (p.bit_length() - 1 + POW5_INV_BITCOUNT)) // p + 1)
    return "\n".join([
        "// SPDX-License-Identifier: MIT",
        "// shortest_tables.hpp -- written by analysis/make_shortest_tables.py; do not edit.",
        "// The powers of five of write.cpp's shortest digits, as two 64-bit words",
        f"// (low, high): kPow5[q] the {POW5_BITCOUNT} high bits of 5^q, and",
        f"// kPow5Inverse[q] = floor(2^(bits(5^q) - 1 + {POW5_INV_BITCOUNT}) / 5^q) + 1.",
        "#ifndef TAVISK_ANALYSIS_SHORTEST_TABLES_HPP",
        "#define TAVISK_ANALYSIS_SHORTEST_TABLES_HPP",
        "",
        "#include <stdint.h>",
        "",
        "namespace tavisk {",
        "namespace analysis {",
        "",
        "// clang-format off",
        table("kPow5", pow5),
        "",
        table("kPow5Inverse", inverse),
        "// clang-format on",
        "",
        "}  // namespace analysis",
        "}  // namespace tavisk",
        "",
        "#endif",
        "",
    ])


def main():
    wanted = text()
    if sys.argv[1:] == ["--check"]:
        with open(HEADER) as stream:
            if stream.read() != wanted:
                sys.exit(f"{HEADER} differs from what {sys.argv[0]} writes")
        return
    with open(HEADER, "w") as stream:
        stream.write(wanted)


if __name__ == "__main__":
    main()
