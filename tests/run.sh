#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain RelWithDebInfo build
# in ./build-tests and an AddressSanitizer/UBSan build in ./build-sanitize.
# Then it cross-builds tavisk.dll for 64- and 32-bit Windows with mingw-w64
# in ./build-win64 and ./build-win32 and runs their tests under wine.
# Every stage always runs; the script fails if any one failed.
# Usage: bash tests/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev libgtest-dev pkg-config binutils

# The Windows stages: the mingw-w64 cross-compilers, and wine to run what
# they build.  The 32-bit wine comes from Debian's i386 architecture.
windows_packages=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 python3)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian's i386 architecture (for wine32); run:" \
         "sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
         "sudo apt-get install -y ${windows_packages[*]}" >&2
    exit 1
  fi
  echo "adding Debian's i386 architecture for wine32" >&2
  dpkg --add-architecture i386
fi
tavisk_require_packages "${windows_packages[@]}"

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

# linux_bitdump FILE: the Linux build's bitdump, which the Windows builds'
# results are compared with.  It comes from build-tests, configured and
# built here if the first stage did not get that far.
linux_bitdump() {
  banner "build-tests: Linux bitdump for the Windows comparison"
  if [ ! -f build-tests/CMakeCache.txt ]; then
    cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 1
  fi
  cmake --build build-tests --target tavisk bitdump -j "$jobs" || return 1
  build-tests/tests/bitdump build-tests/libtavisk.so.1 >"$1" || return 1
  echo "$(wc -l <"$1") results in $1"
}

# windows_stage ARCH DIR: cross-build with the mingw-w64 toolchain file for
# ARCH and run the Windows tests under wine; then show how far the results
# that pass through exp are from the Linux build's.
windows_stage() {
  local status=0
  stage "$2" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-$1.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_LINUX_BITDUMP="$linux_dump" || status=1
  grep -h -e 'results compared' -e 'largest difference' "$2/Testing/Temporary/LastTest.log" \
    2>/dev/null | sed "s|^|$1: |" || true
  return $status
}

linux_dump=$PWD/build-tests/linux-bitdump.txt
linux_bitdump "$linux_dump" || { failed+=(linux-bitdump); linux_dump=; }
windows_stage x86_64 build-win64 || failed+=(build-win64)
windows_stage i686 build-win32 || failed+=(build-win32)

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all stages passed: build-tests build-sanitize build-win64 build-win32"
