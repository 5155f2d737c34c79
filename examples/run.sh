#!/usr/bin/env bash
# Builds the library and the example host in ./build and runs the example.
# Usage: bash examples/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev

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
build/examples/tavisk-example
