#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the browser page: one self-contained OUT_DIR/tavisk.html that fits a
# CSV on the user's own machine with the analysis core compiled to
# WebAssembly.
#
# Usage: bash web/build.sh OUT_DIR   (from any directory)
#
# Writes, in OUT_DIR:
#   tavisk.html      the page, with the core's WebAssembly, its loader, the
#                    page's script and styles inlined; open it from disk
#   tavisk-core.js   the same loader with the same WebAssembly inlined, for
#                    Node (tests/browser/conformance.js runs the
#                    conformance cases on it); the page carries this file's
#                    bytes, and the assembly checks that it does
#
# The sources and the floating-point flags come from cmake/build-lists.txt,
# as every other build takes them.  Installs emscripten, nodejs and
# node-acorn from Debian when they are missing (as root).
set -euo pipefail

if [ "$#" -ne 1 ]; then
  echo "usage: bash web/build.sh OUT_DIR" >&2
  exit 2
fi
out=$1
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source-path=SCRIPTDIR/..
source "$top/cmake/debian-packages.sh"
tavisk_require_packages emscripten nodejs node-acorn

mkdir -p "$out"
out=$(cd "$out" && pwd)

# list KEY: the values of one line of the build list.
list() {
  sed -n "s/^$1:[[:space:]]*//p" "$top/cmake/build-lists.txt"
}
read -r -a sources <<<"$(list library-sources) $(list analysis-sources)"
read -r -a fp_flags <<<"$(list floating-point-flags)"
[ "${#sources[@]}" -gt 0 ] && [ "${#fp_flags[@]}" -gt 0 ] || {
  echo "error: no sources or flags in cmake/build-lists.txt" >&2
  exit 1
}

# Every call the header declares is exported, so that no second list of
# them is kept here.
exports=$(grep -o 'tavisk_[a-z0-9_]*(' "$top/analysis/tavisk_analysis.h" | tr -d '(' | sort -u |
  sed 's/^/"_/; s/$/"/' | paste -sd, -)

# emcc's optimizer is a Node program that needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# WebAssembly's own exceptions, so that the core's catch of a failed
# allocation works and it reports NO_MEMORY as its interface says; without
# them emscripten turns every throw into an abort.  WebAssembly rounds to
# nearest only and has no fused multiply-add, so clang's warning that it
# ignores -frounding-math there is silenced: no rewrite can assume another
# rounding mode.
#
# -O3 and WebAssembly's SIMD (-msimd128, in every browser since 2021): the
# CSV reader finds the bytes that matter sixteen at a time with it.  SIMD
# adds lanes of the same IEEE operations and no fused multiply-add, so the
# bits are those of the scalar build (the conformance cases check them in
# Node and in the page).
wasm_flags=(-O3 -msimd128 -fwasm-exceptions -Wno-unsupported-floating-point-opt)

objects=()
mkdir -p "$out/obj"
for source in "${sources[@]}"; do
  object=$out/obj/$(basename "$source" .cpp).o
  em++ -std=c++17 "${fp_flags[@]}" "${wasm_flags[@]}" -DTAVISK_ANALYSIS_NO_THREADS \
    -I"$top" -I"$top/tavisk" -I"$top/analysis" -c "$top/$source" -o "$object"
  objects+=("$object")
done

# A worker and Node only: the page runs the core in a Web Worker.  Memory
# grows as a large file needs it, up to 2 GiB, so that every pointer is a
# positive 32-bit number in JavaScript.  No file system and no dynamic
# execution: the page's Content-Security-Policy allows neither.
em++ "${fp_flags[@]}" "${wasm_flags[@]}" "${objects[@]}" -o "$out/tavisk-core.js" \
  -sSINGLE_FILE=1 -sMODULARIZE=1 -sEXPORT_NAME=createTaviskCore \
  -sENVIRONMENT=worker,node -sWASM_BIGINT=1 -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 -sINITIAL_MEMORY=16777216 \
  -sEXPORTED_FUNCTIONS="[$exports,\"_malloc\",\"_free\"]" \
  -sEXPORTED_RUNTIME_METHODS='["UTF8ToString","stringToUTF8","lengthBytesUTF8"]'

node "$top/web/assemble.js" "$top/web" "$out/tavisk-core.js" "$out/tavisk.html"
echo "wrote $out/tavisk.html ($(wc -c <"$out/tavisk.html") bytes)"
