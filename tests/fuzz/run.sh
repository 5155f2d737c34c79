#!/usr/bin/env bash
# Builds repeated_sum_fuzz with Clang and libFuzzer in ./build-fuzz and
# fuzzes for a while, starting from a scratch copy of the checked-in
# corpus.  A difference from the loop stops the run and leaves crash-* files
# in ./build-fuzz/findings; the script then fails.
# Usage: bash tests/fuzz/run.sh [SECONDS] [WORKERS]   (default 300 s, 4 workers)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# shellcheck source-path=SCRIPTDIR/../..
source cmake/debian-packages.sh
tavisk_require_packages cmake make clang libclang-rt-14-dev libgtest-dev

seconds=${1:-300}
workers=${2:-4}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVISK_BUILD_FUZZERS=ON
cmake --build build-fuzz -j "$workers" --target repeated_sum_fuzz

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/repeated_sum/* "$corpus"
findings=build-fuzz/findings
mkdir -p "$findings"
cd "$findings"
status=0
../tests/fuzz/repeated_sum_fuzz -jobs="$workers" -workers="$workers" -use_value_profile=1 \
  -max_total_time="$seconds" -max_len=24 -timeout=10 -print_final_stats=1 "$corpus" || status=$?
grep -h "stat::number_of_executed_units" fuzz-*.log | awk '{n += $2} END {print "executions:", n}'
if [ "$status" -ne 0 ] || compgen -G "crash-*" >/dev/null; then
  echo "FAILED: a difference from the loop; inputs in $PWD:" >&2
  ls crash-* >&2 || true
  exit 1
fi
echo "no difference found"
