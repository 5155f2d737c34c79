#!/bin/bash
# SPDX-License-Identifier: MIT
# The source refuses to compile where the compiler would not do IEEE double
# arithmetic as written: under fast-math, and on 32-bit x86 without SSE2
# arithmetic (x87 extended precision).  A plain compile must succeed, so the
# refusals are the guards' doing.
#
# usage: refuses_unsafe_builds.sh CXX_COMPILER SOURCE_FILE
set -uo pipefail
cxx=$1 source=$2
fail=0

# expect_refusal WHAT MESSAGE FLAGS...
expect_refusal() {
  local what=$1 message=$2 out
  shift 2
  if out=$("$cxx" "$@" "$source" 2>&1); then
    echo "FAIL: $what compiled"
    fail=1
  elif ! grep -qF "$message" <<<"$out"; then
    echo "FAIL: $what was refused, but not by the library's guard:"
    echo "$out" | head -5
    fail=1
  else
    echo "-- $what is refused: $message"
  fi
}

if ! out=$("$cxx" -fsyntax-only "$source" 2>&1); then
  echo "FAIL: a plain compile fails:"
  echo "$out" | head -5
  exit 1
fi
expect_refusal "-ffast-math" "must not be built with -ffast-math" -fsyntax-only -ffast-math
expect_refusal "-Ofast" "must not be built with -ffast-math" -fsyntax-only -Ofast
# Preprocess as a 32-bit x86 target without SSE2 arithmetic would; the
# guard is a preprocessor check, so -E reaches it without 32-bit headers.
expect_refusal "32-bit x86 without SSE2 arithmetic" "needs SSE2 arithmetic" \
  -E -D__i386__ -U__SSE2_MATH__
exit $fail
