#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain RelWithDebInfo build
# in ./build-tests and an AddressSanitizer/UBSan build in ./build-sanitize.
# Between the two, the Python tests run on the build-tests library; after
# them, the R package's stage runs in ./build-r.  Then it cross-builds
# tavisk.dll for 64- and 32-bit Windows with mingw-w64 in ./build-win64 and
# ./build-win32 and runs their tests under wine.
# Every stage always runs; the script fails if any one failed.
# Usage: bash tests/run.sh   (from any directory)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh
tavisk_require_packages cmake g++ gcc make libc6-dev libgtest-dev libbenchmark-dev pkg-config binutils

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

# python_stage: the Python package's tests (pytest) on the library that the
# build-tests stage built; the sanitized build cannot be loaded into an
# uninstrumented Python.
python_stage() {
  banner "python: pytest on build-tests/libtavisk.so.1"
  tavisk_require_packages python3 python3-numpy python3-matplotlib python3-pytest || return 1
  TAVISK_LIBRARY="$PWD/build-tests/libtavisk.so.1" PYTHONPATH=python \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || return 1
}

# ---------------------------------------------------------------- R package
# r_package_stage: builds the R package r/tavisk into build-r/, installs it
# into a private library there, runs its testthat tests (the worked cases
# bit for bit included: a skipped test fails the stage) and R CMD check.
# Also installs in place from a copy of the tree, checks that an install
# without the library source stops with configure's message, and that the
# package's shared object gives the bits of the build-tests library.
r_package_stage() {
  local work=$PWD/build-r
  banner "r-package: R package (build, install, testthat, R CMD check)"
  tavisk_require_packages r-base-core r-cran-survival r-cran-testthat || return 1
  rm -rf "$work" && mkdir -p "$work/lib" "$work/lib-tree" "$work/tree/r" "$work/alone" "$work/repo/src/contrib" || return 1

  bash r/build.sh "$work" || return 1
  local tarball
  tarball=$(ls "$work"/tavisk_*.tar.gz) || return 1
  R CMD INSTALL --library="$work/lib" "$tarball" || return 1

  banner "r-package: install from the tree, and without the library source"
  cp -R r/tavisk "$work/tree/r/" && cp -R tavisk "$work/tree/" || return 1
  (cd "$work/tree/r/tavisk" && sh ./cleanup) || return 1
  R CMD INSTALL --library="$work/lib-tree" "$work/tree/r/tavisk" || return 1
  cp -R r/tavisk "$work/alone/" || return 1
  rm -f "$work/alone/tavisk/src/"*.cpp "$work/alone/tavisk/src/"*.h "$work/alone/tavisk/src/"*.hpp
  if R CMD INSTALL --library="$work/lib-tree" "$work/alone/tavisk" >"$work/alone.log" 2>&1 ||
     ! grep -q "the tavisk library source is missing" "$work/alone.log"; then
    echo "error: an install without the library source did not stop with configure's message" >&2
    cat "$work/alone.log" >&2
    return 1
  fi
  echo "install without the library source stops: $(grep -m1 'configure: error' "$work/alone.log")"

  banner "r-package: the same bits as the CMake build"
  # bitdump (built by the build-tests stage) runs about 68,000 inputs
  # through a library loaded by path; linux_dump is its output on the
  # build-tests library.
  if [ -z "$linux_dump" ]; then
    echo "error: no bitdump of build-tests/libtavisk.so.1 (the build-tests stage failed)" >&2
    return 1
  fi
  build-tests/tests/bitdump "$work/lib/tavisk/libs/tavisk.so" >"$work/r-package.dump" || return 1
  cmp "$linux_dump" "$work/r-package.dump" || return 1
  echo "the R package's tavisk.so gives the bits of build-tests/libtavisk.so.1 on $(wc -l <"$work/r-package.dump") results"

  # The worked cases must be found, in the tests and inside R CMD check.
  local vectors=$PWD/tests/vectors/estimator_cases.txt
  banner "r-package: testthat"
  TAVISK_VECTORS=$vectors TAVISK_REQUIRE_VECTORS=1 R_LIBS="$work/lib" Rscript -e '
    res <- as.data.frame(testthat::test_dir("r/tavisk/tests/testthat", package = "tavisk",
                         load_package = "installed", reporter = "summary", stop_on_failure = FALSE))
    bad <- sum(res$failed) + sum(res$error) + sum(res$skipped)
    cat(sprintf("testthat: %d tests, %d expectations: %d passed, %d failed, %d errors, %d skipped, %d warnings\n",
                nrow(res), sum(res$nb), sum(res$passed), sum(res$failed), sum(res$error),
                sum(res$skipped), sum(res$warning)))
    quit(status = if (bad > 0) 1 else 0)' || return 1

  banner "r-package: R CMD check --no-manual"
  # Offline: no file time stamps from the network, no CRAN queries, and an
  # empty local repository for the dependency check.
  : >"$work/repo/src/contrib/PACKAGES"
  echo "options(repos = c(local = 'file://$work/repo'))" >"$work/Rprofile"
  (cd "$work" && TAVISK_VECTORS=$vectors TAVISK_REQUIRE_VECTORS=1 \
     R_PROFILE_USER="$work/Rprofile" _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
     _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
     R CMD check --no-manual "$tarball") || return 1
  local status
  status=$(grep '^Status:' "$work/tavisk.Rcheck/00check.log") || return 1
  grep -E '\.\.\. (NOTE|WARNING|ERROR)$' "$work/tavisk.Rcheck/00check.log" || true
  echo "R CMD check: $status"
  case "$status" in
    *ERROR*|*WARNING*) return 1 ;;
  esac
}

# linux_bitdump FILE: the Linux build's bitdump, which the Windows builds'
# results, and the R package's, are compared with.  It comes from the
# build-tests stage (the build here is a no-op when that stage succeeded).
linux_bitdump() {
  banner "build-tests: Linux bitdump for the comparisons with other builds"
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

failed=()
# The plain build also compiles the benchmarks, so that they keep building;
# they are run by hand (see the README), never as tests.
stage build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_BUILD_BENCHMARKS=ON || failed+=(build-tests)
python_stage || failed+=(python)
stage build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_SANITIZE=ON || failed+=(build-sanitize)
linux_dump=$PWD/build-tests/linux-bitdump.txt
linux_bitdump "$linux_dump" || { failed+=(linux-bitdump); linux_dump=; }
r_package_stage || failed+=(r-package)

windows_stage x86_64 build-win64 || failed+=(build-win64)
windows_stage i686 build-win32 || failed+=(build-win32)

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all stages passed: build-tests python build-sanitize r-package build-win64 build-win32"
