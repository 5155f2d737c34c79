#!/bin/bash
# SPDX-License-Identifier: MIT
# The library's bits do not depend on the optimisation flags a user adds:
# a build with -O3 -march=native in CMAKE_CXX_FLAGS must give exactly the
# dump of the default build.  A control shows that on this machine the
# compiler does fuse a*b + c by default, so the equality is a real check.
#
# When clang++ is on the PATH, a clang build of the library must give the
# same bits as well.
#
# usage: native_flags.sh SOURCE_DIR SCRATCH_DIR REFERENCE_LIBRARY BITDUMP C_COMPILER CXX_COMPILER
set -euo pipefail
src=$1 scratch=$2 reference=$3 bitdump=$4 cc=$5 cxx=$6

rm -rf "$scratch"
mkdir -p "$scratch"
"$bitdump" "$reference" >"$scratch/reference.dump"
lines=$(wc -l <"$scratch/reference.dump")

# build_and_compare NAME C_COMPILER CXX_COMPILER CXX_FLAGS
build_and_compare() {
  local name=$1 dir="$scratch/$1"
  echo "-- building the library with $3 and CMAKE_CXX_FLAGS='$4'"
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$2" \
    -DCMAKE_CXX_COMPILER="$3" -DCMAKE_CXX_FLAGS="$4" \
    -DTAVISK_BUILD_TESTS=OFF -DTAVISK_BUILD_EXAMPLES=OFF \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" --target tavisk >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
  "$bitdump" "$dir/libtavisk.so" >"$dir.dump"
  if ! cmp -s "$scratch/reference.dump" "$dir.dump"; then
    echo "FAIL: the $name build changes results:"
    diff "$scratch/reference.dump" "$dir.dump" | head -20
    exit 1
  fi
  echo "-- $lines results identical"
}

build_and_compare native "$cc" "$cxx" "-O3 -march=native"
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  build_and_compare clang "$(command -v clang)" "$(command -v clang++)" "-O2 -march=native"
else
  echo "-- clang++ not found: the cross-compiler comparison is skipped"
fi

# Control: does this compiler, on this machine, contract by default?
"$cc" -O2 -march=native "$src/tests/packaging/contraction_probe.c" -o "$scratch/probe_default"
"$cc" -O2 -march=native -ffp-contract=off "$src/tests/packaging/contraction_probe.c" -o "$scratch/probe_off"
if echo | "$cc" -march=native -dM -E - | grep -q '__FMA__'; then
  operands="0x1.00000004p+0 0x1.fffffff8p-1 -1"
  if [ "$("$scratch/probe_default" $operands)" = "$("$scratch/probe_off" $operands)" ]; then
    echo "FAIL: control: the machine has FMA but a default build did not fuse a*b + c"
    exit 1
  fi
  echo "-- control: a default -march=native build fuses a*b + c here; the library's bits did not move"
else
  echo "-- control skipped: this machine has no FMA, so -march=native cannot fuse"
fi
