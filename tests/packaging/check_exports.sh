#!/bin/bash
# SPDX-License-Identifier: MIT
# The built shared library exports exactly the four routines and depends on
# the C library and the maths library only.
#
# usage: check_exports.sh PATH-TO-LIBRARY
set -euo pipefail
lib=$1
fail=0

defined=$(nm -D --defined-only "$lib" | awk '{print $2, $3}' | sort)
want=$'T estimator_\nT samplemean_\nT samplevar_\nT stepout_'
if [ "$defined" != "$want" ]; then
  echo "FAIL: exported symbols are not exactly the four routines:"
  echo "$defined"
  fail=1
else
  echo "-- exports: the four routines, all functions, nothing else"
fi

# Every undefined symbol comes from glibc (versioned GLIBC_*), or is one of
# the weak hooks that the C start-up files reference.
foreign=$(nm -D --undefined-only "$lib" | awk '$1 == "U" && $2 !~ /@GLIBC_/ {print $2}')
if [ -n "$foreign" ]; then
  echo "FAIL: undefined symbols from outside the C library: $foreign"
  fail=1
else
  echo "-- imports: $(nm -D --undefined-only "$lib" | awk '$1 == "U" {print $2}' | tr '\n' ' ')"
fi

needed=$(objdump -p "$lib" | awk '$1 == "NEEDED" {print $2}' | sort | tr '\n' ' ')
if [ "$needed" != "libc.so.6 libm.so.6 " ]; then
  echo "FAIL: NEEDED is '$needed', expected libc.so.6 and libm.so.6 only"
  fail=1
else
  echo "-- NEEDED: $needed"
fi

soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != "libtavisk.so.1" ]; then
  echo "FAIL: SONAME is '$soname', expected libtavisk.so.1"
  fail=1
else
  echo "-- SONAME: $soname"
fi

exit $fail
