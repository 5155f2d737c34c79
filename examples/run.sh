#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library (and the C example host) in ./build, installs the
# Python package into a fresh venv in build/venv (pip compiles the library
# into it), then runs its command line on the built-in leukaemia example:
# it prints the summary and the estimate, and writes the whole table as
# CSV, with a PNG of the curve, into build/example/.
# Usage: bash examples/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev python3 python3-numpy python3-pandas \
  python3-matplotlib python3-venv python3-pip python3-setuptools python3-wheel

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

# The package as a user installs it, offline, into a venv that sees
# Debian's numpy, pandas and matplotlib.
rm -rf build/venv python/build python/tavisk.egg-info
quiet /usr/bin/python3 -m venv --system-site-packages build/venv
quiet build/venv/bin/pip install --no-build-isolation --no-index ./python

out=build/example
mkdir -p "$out"
build/venv/bin/tavisk --out "$out/survival.csv" --plot "$out/survival.png"
echo "results in $PWD/$out: survival.csv (the table), survival.png (the curve and its band)"
