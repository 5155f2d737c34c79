#!/bin/bash
# SPDX-License-Identifier: MIT
# One wine prefix per test run, shared by all the wine tests of that run.
#
#   wine.sh setup STATE-FILE           create a fresh prefix in a temporary
#                                      folder and record its path
#   wine.sh run STATE-FILE PROGRAM...  run a Windows program in that prefix
#   wine.sh cleanup STATE-FILE         stop the prefix's wineserver and
#                                      remove the prefix
#
# Creating a prefix takes tens of seconds, so ctest runs setup once as a
# fixture.  A fresh prefix is needed because one created before the 32-bit
# wine was installed cannot run 32-bit programs.
set -euo pipefail

export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither .NET nor HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

command=$1
state=$2
shift 2

# Removes the prefix recorded in the state file, if it is one of ours.
remove_prefix() {
  local prefix
  [ -f "$state" ] || return 0
  prefix=$(cat "$state")
  rm -f "$state"
  case "$(basename "$prefix")" in
    tavisk-wine.*) ;;
    *) echo "not removing '$prefix': not a tavisk wine prefix" >&2; return 1 ;;
  esac
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
}

case $command in
  setup)
    remove_prefix
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-wine.XXXXXX")
    echo "$prefix" >"$state"
    export WINEPREFIX=$prefix
    echo "creating wine prefix $prefix"
    # wine's own processes outlive this script: keep them off ctest's pipes.
    log=$prefix/wineboot.log
    if ! wineboot --init >"$log" 2>&1 </dev/null || ! wineserver -w >>"$log" 2>&1; then
      cat "$log" >&2
      echo "FAIL: wineboot could not create the prefix" >&2
      exit 1
    fi
    for dir in system32 syswow64; do
      if [ ! -d "$prefix/drive_c/windows/$dir" ]; then
        echo "FAIL: the prefix has no windows/$dir (is wine32:i386 installed?)" >&2
        exit 1
      fi
    done
    # A persistent wineserver, and wine's own services started here, spare
    # every test the start-up of wine.  Started by a test, those services
    # would hold its output pipe open and ctest would wait for them.
    wineserver -p </dev/null >/dev/null 2>&1
    if ! wine cmd /c exit </dev/null >>"$log" 2>&1; then
      cat "$log" >&2
      echo "FAIL: wine cannot run a program in the new prefix" >&2
      exit 1
    fi
    echo "wine prefix ready: $(wine --version 2>/dev/null)"
    ;;
  run)
    [ -f "$state" ] || { echo "no wine prefix: run the setup step first" >&2; exit 1; }
    WINEPREFIX=$(cat "$state")
    export WINEPREFIX
    exec wine "$@"
    ;;
  cleanup)
    remove_prefix
    ;;
  *)
    echo "usage: $0 setup|run|cleanup STATE-FILE [PROGRAM ARGS...]" >&2
    exit 2
    ;;
esac
