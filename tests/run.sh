#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain RelWithDebInfo build
# in ./build-tests and an AddressSanitizer/UBSan build in ./build-sanitize.
# Between the two, the Python tests run on the build-tests library.
# Every stage always runs; the script fails if any one failed.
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

# python_stage: the Python package's tests (pytest) on the library that the
# build-tests stage built; the sanitized build cannot be loaded into an
# uninstrumented Python.
python_stage() {
  banner "python: pytest on build-tests/libtavisk.so.1"
  tavisk_require_packages python3 python3-numpy python3-matplotlib python3-pytest || return 1
  TAVISK_LIBRARY="$PWD/build-tests/libtavisk.so.1" PYTHONPATH=python \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || return 1
}

failed=()
stage build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo || failed+=(build-tests)
python_stage || failed+=(python)
stage build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_SANITIZE=ON || failed+=(build-sanitize)

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all stages passed: build-tests python build-sanitize"
