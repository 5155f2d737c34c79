#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain RelWithDebInfo build
# in ./build-tests and an AddressSanitizer/UBSan build in ./build-sanitize.
# Both stages always run; the script fails if either one failed.
# Usage: bash tests/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev libgtest-dev pkg-config binutils

jobs=$(tavisk_jobs)

banner() {
  echo
  echo "================================================================"
  echo "== $*"
  echo "================================================================"
}

# stage DIR CMAKE-ARGS...: configure, build and test one build folder.
stage() {
  local dir=$1
  shift
  banner "$dir: configure ($*)"
  cmake -S . -B "$dir" "$@" || return 1
  banner "$dir: build ($jobs jobs)"
  cmake --build "$dir" -j "$jobs" || return 1
  banner "$dir: test"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || return 1
}

failed=()
stage build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo || failed+=(build-tests)
stage build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_SANITIZE=ON || failed+=(build-sanitize)

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all stages passed: build-tests build-sanitize"
