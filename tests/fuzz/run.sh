#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a fuzz target with Clang and libFuzzer in ./build-fuzz and fuzzes
# it for a while, starting from a scratch copy of its checked-in corpus.  A
# difference stops the run and leaves crash-* files in
# ./build-fuzz/findings/TARGET; the script then fails.  After a clean run,
# the inputs that reach new code are merged into the checked-in corpus
# (tests/fuzz/corpus/TARGET), ready to commit.
# Usage: bash tests/fuzz/run.sh [TARGET] [SECONDS] [WORKERS]
#   TARGET: repeated_sum (the default), estimator, runs or csv; 300 s and 4 workers by default
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# shellcheck source-path=SCRIPTDIR/../..
source cmake/debian-packages.sh
tavisk_require_packages cmake make clang libclang-rt-14-dev libgtest-dev

target=${1:-repeated_sum}
seconds=${2:-300}
workers=${3:-4}
case "$target" in
  repeated_sum) max_len=24 ;;  # the decoder reads no more
  estimator) max_len=4096 ;;
  runs) max_len=1024 ;;
  csv) max_len=4096 ;;
  *) echo "unknown fuzz target: $target (repeated_sum, estimator, runs or csv)" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVISK_BUILD_FUZZERS=ON
cmake --build build-fuzz -j "$workers" --target "${target}_fuzz"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/"$target"/* "$corpus"
fuzzer=$PWD/build-fuzz/tests/fuzz/${target}_fuzz
findings=build-fuzz/findings/$target
mkdir -p "$findings"
root=$PWD
cd "$findings"
rm -f fuzz-*.log
status=0
"$fuzzer" -jobs="$workers" -workers="$workers" -use_value_profile=1 \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 "$corpus" || status=$?
grep -h "stat::number_of_executed_units" fuzz-*.log | awk '{n += $2} END {print "executions:", n}'
if [ "$status" -ne 0 ] || compgen -G "crash-*" >/dev/null; then
  echo "FAILED: $target found a difference; inputs in $PWD:" >&2
  ls crash-* >&2 || true
  exit 1
fi
echo "no difference found"
corpus_dir=$root/tests/fuzz/corpus/$target
before=$(ls "$corpus_dir" | wc -l)
"$fuzzer" -merge=1 -max_len="$max_len" -timeout=10 "$corpus_dir" "$corpus" >merge.log 2>&1 ||
  { cat merge.log >&2; exit 1; }
echo "corpus: $before inputs before, $(ls "$corpus_dir" | wc -l) after merging the run's new coverage"
