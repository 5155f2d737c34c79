#!/usr/bin/env bash
# Builds the library (and the C example host) in ./build, then runs the
# Python command line on the built-in leukaemia example: it prints the
# table and writes it as CSV, with a PNG of the curve, into build/example/.
# Usage: bash examples/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev python3 python3-numpy python3-matplotlib

# Run a build step quietly; on failure show its whole output.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    echo "error: command failed: $*" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

jobs=$(tavisk_jobs)
quiet cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
  -DTAVISK_BUILD_TESTS=OFF -DTAVISK_BUILD_EXAMPLES=ON
quiet cmake --build build --target tavisk-example -j "$jobs"

# Debian's Python, which has Debian's numpy and matplotlib, on this build's
# library.
out=build/example
mkdir -p "$out"
TAVISK_LIBRARY="$PWD/build/libtavisk.so.1" PYTHONPATH=python \
  /usr/bin/python3 -m tavisk --out "$out/survival.csv" --plot "$out/survival.png"
echo "results in $PWD/$out: survival.csv (the table), survival.png (the curve and its band)"
