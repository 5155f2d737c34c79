#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory and time of a fit from counts of 10^6, 10^7, 10^8 and 10^9
# subjects over 3000 whole-day times, with both methods, each fit in a
# process of its own (bench/fit_from_counts.cpp says what the counts are).
# Usage: bash bench/fit_from_counts.sh [BUILD]   (BUILD: build-bench)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVISK_BUILD_BENCHMARKS=ON \
    -DTAVISK_BUILD_TESTS=OFF -DTAVISK_BUILD_EXAMPLES=OFF >/dev/null
fi
cmake --build "$build" --target tavisk_fit_counts -j 6 >/dev/null
for subjects in 1e6 1e7 1e8 1e9; do
  for method in hazard curves; do
    "$build/bench/tavisk_fit_counts" "$subjects" "$method" 3000
  done
done
