#!/bin/bash
# The library's bits do not depend on the optimisation flags a user adds:
# a build with -O3 -march=native in CMAKE_CXX_FLAGS must give exactly the
# dump of the default build.  A control shows that on this machine the
# compiler does fuse a*b + c by default, so the equality is a real check.
#
# usage: native_flags.sh SOURCE_DIR SCRATCH_DIR REFERENCE_LIBRARY BITDUMP C_COMPILER
set -euo pipefail
src=$1 scratch=$2 reference=$3 bitdump=$4 cc=$5

rm -rf "$scratch"
mkdir -p "$scratch"
echo "-- building the library with CMAKE_CXX_FLAGS='-O3 -march=native'"
cmake -S "$src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-O3 -march=native" -DTAVISK_BUILD_TESTS=OFF -DTAVISK_BUILD_EXAMPLES=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/build" --target tavisk >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; exit 1; }

"$bitdump" "$reference" >"$scratch/reference.dump"
"$bitdump" "$scratch/build/libtavisk.so" >"$scratch/native.dump"
lines=$(wc -l <"$scratch/reference.dump")
if ! cmp -s "$scratch/reference.dump" "$scratch/native.dump"; then
  echo "FAIL: -O3 -march=native changes results:"
  diff "$scratch/reference.dump" "$scratch/native.dump" | head -20
  exit 1
fi
echo "-- $lines results identical with -O3 -march=native"

# Control: does this compiler, on this machine, contract by default?
"$cc" -O2 -march=native "$src/tests/contraction_probe.c" -o "$scratch/probe_default"
"$cc" -O2 -march=native -ffp-contract=off "$src/tests/contraction_probe.c" -o "$scratch/probe_off"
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
