#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test suite, stage by stage.
#
# Usage: bash tests/run.sh [STAGE...]   (from any directory)
#        bash tests/run.sh --list       name the stages
#
# With no stage named, every stage runs, in the order of --list.  Every
# named stage runs even when an earlier one failed; the script fails if any
# one did.  Each stage first makes sure of the Debian packages that it needs
# and of nothing else: as root the missing ones are installed, otherwise the
# script prints the apt-get line to run and stops.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR/..
source cmake/debian-packages.sh

# ---------------------------------------------------------------- stages
# Each stage NAME has a description, a list of Debian packages and a
# function stage_NAME (with - written as _).
stages=(build-tests python build-sanitize build-linux32 build-aarch64 r-package frontends engines docs-commands browser build-win64 build-win32)

declare -A describe packages
base_packages="cmake g++ gcc make libc6-dev pkg-config binutils"
test_packages="$base_packages libgtest-dev libbenchmark-dev python3"
windows_packages="$base_packages g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 python3"
# The versioned multilib packages: Debian's gcc-multilib metapackage
# conflicts with the aarch64 cross compiler, these do not.  googletest is
# GoogleTest's source (/usr/src/googletest), built for each target.
linux32_packages="$test_packages gcc-12-multilib g++-12-multilib googletest"
aarch64_packages="$test_packages g++-aarch64-linux-gnu qemu-user googletest"

describe[build-tests]="plain build in build-tests/: GoogleTest suites, C hosts, build and install checks, corpus replays, the sources' layout"
packages[build-tests]="$test_packages clang-format"
describe[python]="the Python package: pip install into a fresh venv in build-python/, its library's bits, pytest on it and on build-tests/, the coverage study's smallest run"
packages[python]="$test_packages python3-numpy python3-pandas python3-matplotlib python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-dask python3-distributed python3-tqdm"
describe[build-sanitize]="the build-tests suites with AddressSanitizer and UBSan in build-sanitize/, the core's threads and conformance with ThreadSanitizer in build-sanitize/thread/, and the Python suite on each sanitized core"
packages[build-sanitize]="$test_packages python3-numpy python3-pandas python3-matplotlib python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-dask python3-distributed"
describe[build-linux32]="32-bit x86 Linux (gcc -m32 -msse2 -mfpmath=sse): the suites, hosts and bitdump, in build-linux32/"
packages[build-linux32]=$linux32_packages
describe[build-aarch64]="aarch64 Linux, cross-built and run under qemu-user: worked cases, hosts and bitdump, in build-aarch64/"
packages[build-aarch64]=$aarch64_packages
describe[r-package]="the R package: tarball, install, testthat, R CMD check, in build-r/"
packages[r-package]="$test_packages r-base-core r-cran-survival r-cran-testthat r-cran-broom r-cran-ggplot2 r-cran-future r-cran-future.apply r-cran-progressr r-cran-survminer r-cran-svglite r-cran-dbi r-cran-rsqlite"
describe[frontends]="one subjects file through R, Python and the command line: same samples, same bits (a bootstrap of every default included), one version"
packages[frontends]="$base_packages r-base-core r-cran-survival r-cran-future r-cran-future.apply python3 python3-numpy python3-pandas python3-venv python3-pip python3-setuptools python3-wheel"
describe[engines]="counts where the data live: Python's counts() on pandas and on a Dask LocalCluster (127.0.0.1), counts_sql() and R's tavisk_counts() on SQLite and on a PostgreSQL server of the stage's own (a Unix socket, an unprivileged user), each against a groupby of the same CSV"
packages[engines]="$base_packages python3 python3-numpy python3-pandas python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-dask python3-distributed python3-psycopg2 postgresql r-base-core r-cran-survival r-cran-testthat r-cran-dbi r-cran-rsqlite r-cran-rpostgresql"
describe[docs-commands]="every command of README.md and CONTRIBUTING.md (the blocks marked fresh-clone) on a copy of the tracked files in build-docs/clone, the printed outputs compared"
packages[docs-commands]="$test_packages clang libclang-rt-14-dev python3-numpy python3-pandas python3-matplotlib python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-dask python3-distributed r-base-core r-cran-survival r-cran-testthat r-cran-future r-cran-future.apply r-cran-dbi r-cran-rsqlite"
describe[browser]="the browser page: web/build.sh into build-browser/, the conformance cases on its WebAssembly core in Node, tavisk.html in headless Chromium against the command line"
packages[browser]="$base_packages emscripten nodejs node-acorn chromium chromium-driver python3-selenium r-base-core r-cran-survival python3 python3-numpy python3-pandas python3-venv python3-pip python3-setuptools python3-wheel"
describe[build-win64]="tavisk.dll for 64-bit Windows (mingw-w64), tested under wine, in build-win64/"
packages[build-win64]=$windows_packages
describe[build-win32]="tavisk.dll for 32-bit Windows (mingw-w64), tested under wine, in build-win32/"
packages[build-win32]=$windows_packages

usage() {
  echo "usage: bash tests/run.sh [--list] [STAGE...]; stages: ${stages[*]}" >&2
  exit 2
}

selected=()
for arg in "$@"; do
  case "$arg" in
    --list)
      for s in "${stages[@]}"; do printf '%-15s %s\n' "$s" "${describe[$s]}"; done
      exit 0 ;;
    -h|--help) usage ;;
    *)
      [ -n "${describe[$arg]+set}" ] || { echo "unknown stage: $arg" >&2; usage; }
      selected+=("$arg") ;;
  esac
done
[ "${#selected[@]}" -gt 0 ] || selected=("${stages[@]}")

# The packages of the selected stages, each once.  wine32 comes from Debian's
# i386 architecture, which only the Windows stages add.
needed=()
for s in "${selected[@]}"; do
  for p in ${packages[$s]}; do
    case " ${needed[*]} " in *" $p "*) ;; *) needed+=("$p") ;; esac
  done
done
case " ${needed[*]} " in
  *" wine32:i386 "*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      if [ "$(id -u)" -ne 0 ]; then
        echo "the Windows stages need Debian's i386 architecture (for wine32); run:" \
             "sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
             "sudo apt-get install -y ${needed[*]}" >&2
        exit 1
      fi
      echo "adding Debian's i386 architecture for wine32" >&2
      dpkg --add-architecture i386
    fi ;;
esac
tavisk_require_packages "${needed[@]}"

jobs=$(tavisk_jobs)

banner() {
  echo
  echo "================================================================"
  echo "== $*"
  echo "================================================================"
}

# cmake_stage DIR CMAKE-ARGS...: configure, build and test one build folder.
cmake_stage() {
  local dir=$1
  shift
  banner "$dir: configure ($*)"
  cmake -S . -B "$dir" "$@" || return 1
  banner "$dir: build ($jobs jobs)"
  cmake --build "$dir" -j "$jobs" || return 1
  banner "$dir: test"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || return 1
}

# The options of the build-tests folder, shared by every stage that builds
# in it.  The plain build also compiles the benchmarks, so that they keep
# building; they are run by hand, never as tests.
build_tests_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_BUILD_BENCHMARKS=ON)

# linux_bitdump: the bitdumps of the plain Linux build, which other builds'
# results are compared with: build-tests/linux-bitdump.txt in round to
# nearest, and build-tests/linux-bitdump-ENV.txt in each environment of
# bitdump_environments.  Builds what it needs in build-tests/ (a no-op after
# the build-tests stage) and sets linux_dump to the first file.
linux_dump=
bitdump_environments=(nearest upward downward towardzero traps)
linux_bitdump() {
  [ -n "$linux_dump" ] && return 0
  banner "build-tests: the Linux bitdumps for the comparisons with other builds"
  cmake -S . -B build-tests "${build_tests_options[@]}" >/dev/null || return 1
  cmake --build build-tests --target tavisk bitdump tavisk_tests -j "$jobs" || return 1
  local env
  for env in "${bitdump_environments[@]}"; do
    build-tests/tests/bitdump build-tests/libtavisk.so.1 "$env" \
      >"build-tests/linux-bitdump-$env.txt" || return 1
  done
  cp build-tests/linux-bitdump-nearest.txt build-tests/linux-bitdump.txt || return 1
  linux_dump=$PWD/build-tests/linux-bitdump.txt
  echo "$(wc -l <"$linux_dump") results in $linux_dump"
}

# package_library NAME LIBRARY: a package's build of the library against
# the CMake build.  First the bitdump in each rounding mode and with
# unmasked traps, which must give the CMake build's bits.  Then the
# routines' GoogleTest suite, build-tests' tavisk_tests, on LIBRARY in
# place of build-tests/libtavisk.so.1: among its tests, the library against
# the step-by-step model in every rounding mode.  A floating-point flag
# dropped from cmake/build-lists.txt turns this red even when the
# package's bits do not move, since the model is built from the same list
# (docs/testing.md, "A dropped flag").
package_library() {
  local name=$1 library=$2 env dump
  banner "$name: the bits of the CMake build, in every rounding mode and with unmasked traps"
  linux_bitdump || return 1
  for env in "${bitdump_environments[@]}"; do
    dump=$work/bitdump-$env.txt
    build-tests/tests/bitdump "$library" "$env" >"$dump" || return 1
    if ! cmp "build-tests/linux-bitdump-$env.txt" "$dump"; then
      echo "error: $library differs from build-tests/libtavisk.so.1 in $env" >&2
      return 1
    fi
    echo "$env: the same bits as build-tests/libtavisk.so.1 on $(wc -l <"$dump") results"
  done
  banner "$name: tavisk_tests on $library"
  rm -rf "$work/as-libtavisk" && mkdir -p "$work/as-libtavisk" || return 1
  ln -s "$library" "$work/as-libtavisk/libtavisk.so.1" || return 1
  # tavisk_tests finds libtavisk.so.1 by RUNPATH, which LD_LIBRARY_PATH
  # precedes; the loader's list shows that the package's copy is the one
  # loaded.
  LD_LIBRARY_PATH=$work/as-libtavisk LD_DEBUG=libs build-tests/tests/unit/tavisk_tests \
    --gtest_brief=1 >"$work/tavisk_tests.log" 2>"$work/tavisk_tests.loader" ||
    { cat "$work/tavisk_tests.log"; return 1; }
  tail -n 3 "$work/tavisk_tests.log"
  if ! grep -q "calling init: $work/as-libtavisk/libtavisk.so.1" "$work/tavisk_tests.loader"; then
    echo "error: tavisk_tests did not load $library" >&2
    return 1
  fi
}

stage_build_tests() {
  cmake_stage build-tests "${build_tests_options[@]}"
}

# sanitized_pytest KIND DIR RUNTIME...: the Python suite, on the installed
# package in build-sanitize/venv, with the core and library of the
# sanitized build in DIR (TAVISK_LIBRARY, TAVISK_ANALYSIS_LIBRARY) and the
# sanitizer's runtime preloaded, as a Python process needs it.  A report
# stops the process (UBSan: -fno-sanitize-recover; ASan: at once; TSan: its
# exit status), which fails the test or the run.  TAVISK_SANITIZED=KIND lets
# the few tests that a sanitizer's runtime makes meaningless say so.
sanitized_pytest() {
  local kind=$1 dir=$PWD/$2 preload="" runtime
  shift 2
  for runtime in "$@"; do preload="$preload $(gcc -print-file-name="$runtime")"; done
  banner "build-sanitize: pytest on the $kind-sanitized core in $dir"
  (cd build-sanitize && LD_PRELOAD="${preload# }" ASAN_OPTIONS=detect_leaks=0 \
     TSAN_OPTIONS=halt_on_error=1 TAVISK_SANITIZED=$kind TAVISK_LIBRARY="$dir/libtavisk.so.1" \
     TAVISK_ANALYSIS_LIBRARY="$dir/libtavisk_analysis.so.1" \
     venv/bin/python -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests")
}

# The ctest suites with AddressSanitizer and UBSan, the native conformance
# runner and the core's own suites with ThreadSanitizer (which cannot share
# a build with AddressSanitizer), and the Python suite on both cores.
stage_build_sanitize() {
  cmake_stage build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_SANITIZE=ON || return 1
  banner "build-sanitize: ThreadSanitizer, in build-sanitize/thread"
  local thread=build-sanitize/thread test
  cmake -S . -B "$thread" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_SANITIZE=thread \
    -DTAVISK_BUILD_EXAMPLES=OFF >/dev/null || return 1
  cmake --build "$thread" -j "$jobs" --target tavisk tavisk_analysis tavisk_conformance \
    tavisk_contract_tests tavisk_analysis_tests tavisk_csv_tests || return 1
  TSAN_OPTIONS=halt_on_error=1 "$thread/tests/tavisk_conformance" tests/conformance/cases.txt ||
    return 1
  for test in tavisk_contract_tests tavisk_analysis_tests tavisk_csv_tests; do
    TSAN_OPTIONS=halt_on_error=1 "$thread/tests/analysis/$test" --gtest_brief=1 || return 1
  done
  banner "build-sanitize: pip install ./python into build-sanitize/venv"
  rm -rf build-sanitize/venv python/build python/tavisk.egg-info || return 1
  /usr/bin/python3 -m venv --system-site-packages build-sanitize/venv || return 1
  build-sanitize/venv/bin/pip install -q --no-build-isolation --no-index ./python || return 1
  sanitized_pytest address build-sanitize libasan.so libubsan.so || return 1
  sanitized_pytest thread "$thread" libtsan.so
}

# Installs the Python package as a user does, offline, into a fresh venv
# in build-python/ that sees Debian's numpy, pandas and matplotlib: pip
# compiles the library into the package.  The bundled library must give the
# bits of the CMake build (bitdump), and the tests run twice on the
# installed package: on its bundled library, then on the CMake build's
# through TAVISK_LIBRARY.  They run from build-python/, so that nothing of
# the source tree is imported.  Last, the coverage study runs in its
# smallest setting and prints its table.
stage_python() {
  local work=$PWD/build-python tests=$PWD/python/tests cmake_library=$PWD/build-tests/libtavisk.so.1
  local cmake_analysis=$PWD/build-tests/libtavisk_analysis.so.1
  local coverage=$PWD/examples/coverage.py rounding_modes=$PWD/tests/packaging/rounding_modes.py
  banner "python: pip install ./python into a fresh venv"
  rm -rf "$work" python/build python/tavisk.egg-info && mkdir -p "$work" || return 1
  /usr/bin/python3 -m venv --system-site-packages "$work/venv" || return 1
  "$work/venv/bin/pip" install --no-build-isolation --no-index ./python || return 1
  local bundled
  bundled=$(cd "$work" && venv/bin/python -c \
    'import pathlib, tavisk; print(pathlib.Path(tavisk.__file__).parent / "libtavisk.so.1")') || return 1

  package_library python "$bundled" || return 1
  cmake --build build-tests --target tavisk_analysis -j "$jobs" >/dev/null || return 1
  banner "python: fit() gives estimate()'s bits in every rounding mode"
  (cd "$work" && venv/bin/python "$rounding_modes") || return 1

  # A source distribution of python/ alone cannot carry the library beside
  # it: it must refuse with one line, no traceback.
  banner "python: a source distribution stops with one line"
  local refused
  if refused=$(cd python && /usr/bin/python3 setup.py -q sdist --dist-dir "$work/sdist" 2>&1); then
    echo "error: setup.py sdist succeeded" >&2
    return 1
  fi
  rm -rf python/tavisk.egg-info
  if grep -q Traceback <<<"$refused" || ! grep -q '^setup.py: a source distribution' <<<"$refused"; then
    echo "error: setup.py sdist did not stop with its one line:" >&2
    echo "$refused" >&2
    return 1
  fi
  grep '^setup.py:' <<<"$refused"

  banner "python: pytest on the bundled library"
  (cd "$work" && env -u TAVISK_LIBRARY venv/bin/python -m pytest -q -p no:cacheprovider "$tests") || return 1
  banner "python: pytest on build-tests' libtavisk.so.1 and libtavisk_analysis.so.1 (TAVISK_LIBRARY, TAVISK_ANALYSIS_LIBRARY)"
  (cd "$work" && TAVISK_LIBRARY=$cmake_library TAVISK_ANALYSIS_LIBRARY=$cmake_analysis \
     venv/bin/python -m pytest -q -p no:cacheprovider "$tests") || return 1

  banner "python: examples/coverage.py, smallest setting"
  (cd "$work" && venv/bin/python "$coverage" --datasets 10 --per-sample 40 \
    --replicates 40 --workers 2) || return 1
}

# header_version HEADER: TAVISK_VERSION of the header.
header_version() {
  sed -n 's/^#define TAVISK_VERSION "\(.*\)"$/\1/p' "$1"
}

# r_versions LIBRARY VERSION: the package installed in LIBRARY says it is
# VERSION, and the library compiled into it says so too.
r_versions() {
  R_LIBS="$1" Rscript -e '
    want <- commandArgs(TRUE)[1]
    invisible(loadNamespace("tavisk"))
    installed <- format(utils::packageVersion("tavisk"))
    compiled <- .Call("tavisk_version", PACKAGE = "tavisk")
    cat(sprintf("installed version %s, compiled TAVISK_VERSION %s, tavisk.h %s\n",
                installed, compiled, want))
    quit(status = if (identical(installed, want) && identical(compiled, want)) 0 else 1)' \
    "$2" || {
    echo "error: the package in $1 is not version $2 throughout" >&2
    return 1
  }
}

# r_testthat LIBRARY: the package's testthat tests on its install in
# LIBRARY, the worked cases, the conformance cases and the library that
# refuses threads required (a skipped test fails).
r_testthat() {
  TAVISK_VECTORS=$vectors TAVISK_CONFORMANCE=$conformance TAVISK_NO_THREADS=$no_threads \
    TAVISK_REQUIRE_VECTORS=1 R_LIBS="$1" Rscript -e '
    res <- as.data.frame(testthat::test_dir("r/tavisk/tests/testthat", package = "tavisk",
                         load_package = "installed", reporter = "summary", stop_on_failure = FALSE))
    bad <- sum(res$failed) + sum(res$error) + sum(res$skipped)
    cat(sprintf("testthat: %d tests, %d expectations: %d passed, %d failed, %d errors, %d skipped, %d warnings\n",
                nrow(res), sum(res$nb), sum(res$passed), sum(res$failed), sum(res$error),
                sum(res$skipped), sum(res$warning)))
    quit(status = if (bad > 0) 1 else 0)'
}

# Builds the R package r/tavisk into build-r/, installs it into a private
# library there, runs its testthat tests (the worked cases bit for bit
# included: a skipped test fails the stage) and R CMD check.  Also installs
# in place from a copy of the tree and checks that this leaves no copy of
# the library source in the package's src/, checks that an install without
# the library source stops with configure's message, and that the
# package's shared object gives the bits of the plain Linux build.
stage_r_package() {
  local work=$PWD/build-r
  banner "r-package: R package (build, install, testthat, R CMD check)"
  rm -rf "$work" && mkdir -p "$work/lib" "$work/lib-tree" "$work/tree/r" "$work/alone" "$work/repo/src/contrib" || return 1

  bash r/build.sh "$work" || return 1
  local tarball
  tarball=$(ls "$work"/tavisk_*.tar.gz) || return 1
  R CMD INSTALL --library="$work/lib" "$tarball" || return 1

  banner "r-package: install from the tree, and without the library source"
  cp -R r/tavisk "$work/tree/r/" && cp -R tavisk analysis cmake "$work/tree/" || return 1
  (cd "$work/tree/r/tavisk" && sh ./cleanup) || return 1
  R CMD INSTALL --library="$work/lib-tree" "$work/tree/r/tavisk" || return 1
  local f copies=()
  for f in tavisk/* analysis/*; do
    [ ! -e "$work/tree/r/tavisk/src/${f##*/}" ] || copies+=("$f")
    [ ! -e "$work/tree/r/tavisk/src/$f" ] || copies+=("$f")
  done
  if [ "${#copies[@]}" -ne 0 ]; then
    echo "error: the in-place install left library source in r/tavisk/src: ${copies[*]}" >&2
    return 1
  fi
  echo "in-place install: no library source under r/tavisk/src ($(cd "$work/tree/r/tavisk/src" && echo *))"
  r_versions "$work/lib-tree" "$(header_version tavisk/tavisk.h)" || return 1

  # A version bumped in tavisk.h alone reaches an in-place install: R reads
  # DESCRIPTION again after configure has written the header's version
  # into it.
  banner "r-package: in-place install after a version bump in tavisk.h alone"
  local bumped
  bumped=$(header_version tavisk/tavisk.h | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
  mkdir -p "$work/bumped/r" "$work/lib-bumped" && cp -R r/tavisk "$work/bumped/r/" &&
    cp -R tavisk analysis cmake "$work/bumped/" || return 1
  (cd "$work/bumped/r/tavisk" && sh ./cleanup) || return 1
  sed -i -e "s/^#define TAVISK_VERSION \".*\"$/#define TAVISK_VERSION \"$bumped\"/" \
    -e "s/^#define TAVISK_VERSION_PATCH .*/#define TAVISK_VERSION_PATCH ${bumped##*.}/" \
    "$work/bumped/tavisk/tavisk.h" || return 1
  cmake -DHEADER="$work/bumped/tavisk/tavisk.h" -DPROJECT_VERSION="$bumped" \
    -P tests/packaging/version_lines.cmake || return 1
  R CMD INSTALL --library="$work/lib-bumped" "$work/bumped/r/tavisk" >"$work/bumped.log" 2>&1 ||
    { cat "$work/bumped.log"; return 1; }
  r_versions "$work/lib-bumped" "$bumped" || return 1
  cp -R r/tavisk "$work/alone/" || return 1
  rm -rf "$work/alone/tavisk/src/"*.cpp "$work/alone/tavisk/src/"*.hpp "$work/alone/tavisk/src/tavisk" \
    "$work/alone/tavisk/src/analysis" "$work/alone/tavisk/src/build-lists.txt"
  if R CMD INSTALL --library="$work/lib-tree" "$work/alone/tavisk" >"$work/alone.log" 2>&1 ||
     ! grep -q "the tavisk library source is missing" "$work/alone.log"; then
    echo "error: an install without the library source did not stop with configure's message" >&2
    cat "$work/alone.log" >&2
    return 1
  fi
  echo "install without the library source stops: $(grep -m1 'configure: error' "$work/alone.log")"

  package_library r-package "$work/lib/tavisk/libs/tavisk.so" || return 1
  # R cannot set the rounding mode itself: a preloaded constructor sets it
  # for the whole session.
  banner "r-package: tavisk() gives tavisk_estimate()'s bits in every rounding mode"
  cc -shared -fPIC -O2 -o "$work/rounding_preload.so" tests/packaging/rounding_preload.c -lm ||
    return 1
  local mode
  for mode in nearest upward downward towardzero; do
    LD_PRELOAD=$work/rounding_preload.so TAVISK_TEST_ROUNDING=$mode R_LIBS="$work/lib" \
      Rscript tests/packaging/rounding_modes.R "$mode" || return 1
  done

  # The worked cases must be found, in the tests and inside R CMD check.
  local vectors=$PWD/tests/vectors/estimator_cases.txt conformance=$PWD/tests/conformance/cases.txt
  # The library that refuses the core's threads, for test-threads.R.
  local no_threads=$work/no_threads.so
  cc -shared -fPIC -O2 -o "$no_threads" tests/hosts/no_threads.c -ldl || return 1
  banner "r-package: testthat on the tarball's install"
  r_testthat "$work/lib" || return 1
  banner "r-package: testthat on the in-place install"
  r_testthat "$work/lib-tree" || return 1

  banner "r-package: R CMD check --no-manual"
  # Offline: no file time stamps from the network, no CRAN queries, and an
  # empty local repository for the dependency check.
  : >"$work/repo/src/contrib/PACKAGES"
  echo "options(repos = c(local = 'file://$work/repo'))" >"$work/Rprofile"
  (cd "$work" && TAVISK_VECTORS=$vectors TAVISK_CONFORMANCE=$conformance TAVISK_REQUIRE_VECTORS=1 \
     TAVISK_NO_THREADS=$no_threads R_PROFILE_USER="$work/Rprofile" _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false \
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

# compare_with_linux_dump NAME DUMP MAX-ULPS: the bits of another build's
# dump against the plain Linux build's, naming the count of differences.
# MAX-ULPS bounds the results that pass through the platform's exp; the
# others must be the same bits.
compare_with_linux_dump() {
  banner "$1: bits against the x86-64 Linux build"
  /usr/bin/python3 tests/hosts/compare_bitdumps.py --max-ulps "$3" "$linux_dump" -- cat "$2"
}

# googletest_for TOOLCHAIN DIR: GoogleTest built from Debian's source with
# the toolchain file, installed into DIR/googletest; sets gtest_dir to its
# CMake package folder.
gtest_dir=
googletest_for() {
  local prefix=$2/googletest
  gtest_dir=$prefix/install/lib/cmake/GTest
  [ -f "$gtest_dir/GTestConfig.cmake" ] && return 0
  banner "$2: GoogleTest from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$prefix/build" -DCMAKE_TOOLCHAIN_FILE="$1" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$prefix/install" \
    >/dev/null || return 1
  cmake --build "$prefix/build" -j "$jobs" >/dev/null || return 1
  cmake --install "$prefix/build" >/dev/null || return 1
}

# The whole suite on 32-bit x86 Linux, where row indices and counts have
# no more room than 32 bits; then the bitdump.  glibc's 32-bit exp computes
# on the x87 unit and differs from the 64-bit one in the last bit of a few
# results, so those may lie 1 ulp apart; every result that does not pass
# through exp must have the same bits.
stage_build_linux32() {
  local toolchain=$PWD/cmake/toolchains/linux-i686.cmake
  linux_bitdump || return 1
  googletest_for "$toolchain" "$PWD/build-linux32" || return 1
  cmake_stage build-linux32 -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGTest_DIR="$gtest_dir" || return 1
  build-linux32/tests/bitdump build-linux32/libtavisk.so.1 >build-linux32/bitdump.txt || return 1
  compare_with_linux_dump build-linux32 build-linux32/bitdump.txt 1
}

# aarch64 runs under qemu, which is slow: the worked cases, the C hosts, the
# bootstrap's draws against the model and the bitdump only.  Its exp is
# glibc's generic one, as on x86-64, so every result must have the same bits.
stage_build_aarch64() {
  local toolchain=$PWD/cmake/toolchains/linux-aarch64.cmake dir=build-aarch64
  local emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
  linux_bitdump || return 1
  googletest_for "$toolchain" "$PWD/$dir" || return 1
  banner "$dir: configure and build"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGTest_DIR="$gtest_dir" -DTAVISK_BUILD_EXAMPLES=OFF || return 1
  cmake --build "$dir" -j "$jobs" --target tavisk bitdump tavisk_tests dlopen_host edge_counts \
    tavisk_analysis_tests || return 1
  banner "$dir: worked cases, hosts and draws under qemu"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" \
    -R '^(WorkedCases/|dlopen_host$|edge_counts$|Draws\.AreThose|Binomial\.)' || return 1
  "${emulator[@]}" "$dir/tests/bitdump" "$dir/libtavisk.so.1" >"$dir/bitdump.txt" || return 1
  compare_with_linux_dump "$dir" "$dir/bitdump.txt" 0
}

# windows_stage ARCH DIR: cross-build with the mingw-w64 toolchain file for
# ARCH and run the Windows tests under wine; then show how far the results
# that pass through exp are from the Linux build's.
# Installs both front ends afresh in build-frontends/ and fits
# tests/vectors/shared_subjects.csv with each (tests/frontends/).
stage_frontends() {
  local work=$PWD/build-frontends subjects=$PWD/tests/vectors/shared_subjects.csv pmix=0.4 nmix=29
  banner "frontends: install the R and the Python package"
  rm -rf "$work" python/build python/tavisk.egg-info && mkdir -p "$work/rlib" || return 1
  bash r/build.sh "$work" >"$work/r-build.log" 2>&1 || { cat "$work/r-build.log"; return 1; }
  R CMD INSTALL --library="$work/rlib" "$work"/tavisk_*.tar.gz >"$work/r-install.log" 2>&1 ||
    { cat "$work/r-install.log"; return 1; }
  /usr/bin/python3 -m venv --system-site-packages "$work/venv" || return 1
  "$work/venv/bin/pip" install -q --no-build-isolation --no-index ./python || return 1
  banner "frontends: $(basename "$subjects") through R, Python and the command line"
  R_LIBS="$work/rlib" Rscript tests/frontends/r_table.R "$subjects" "$pmix" "$nmix" \
    "$work/r-table.csv" || return 1
  # The bootstrap's replicates are the core's default; the seed is left out.
  local replicates
  replicates=$("$work/venv/bin/python" -c \
    'from tavisk import _analysis; print(int(_analysis.default("replicates")))') || return 1
  (cd "$work" && venv/bin/tavisk "$subjects" --pmix "$pmix" --nmix "$nmix" --out cli-table.csv \
     --bootstrap "$replicates" >cli-stdout.txt) || return 1
  (cd "$work" && env -u TAVISK_LIBRARY venv/bin/python "$PWD/../tests/frontends/compare.py" \
     "$PWD/../tavisk/tavisk.h" r-table.csv cli-table.csv cli-stdout.txt "$subjects" "$pmix" "$nmix")
}

# Counts made where the data live (tests/engines/): installs the Python
# package into a fresh venv and the R package into a private library, in
# build-engines/, starts a PostgreSQL server of the stage's own on a Unix
# socket in a temporary folder (tests/engines/postgres.sh: as root, as the
# postgres user), runs the Python and R tests against it, and stops the
# server and removes its folder however the tests end.  The Dask tests
# start and close their own LocalCluster on 127.0.0.1.
stage_engines() {
  local work=$PWD/build-engines tests=$PWD/tests/engines
  banner "engines: the Python package into a fresh venv, the R package into build-engines/rlib"
  rm -rf "$work" python/build python/tavisk.egg-info && mkdir -p "$work/rlib" || return 1
  /usr/bin/python3 -m venv --system-site-packages "$work/venv" || return 1
  "$work/venv/bin/pip" install -q --no-build-isolation --no-index ./python || return 1
  bash r/build.sh "$work" >"$work/r-build.log" 2>&1 || { cat "$work/r-build.log"; return 1; }
  R CMD INSTALL --library="$work/rlib" "$work"/tavisk_*.tar.gz >"$work/r-install.log" 2>&1 ||
    { cat "$work/r-install.log"; return 1; }
  (
    # shellcheck source=tests/engines/postgres.sh
    source "$tests/postgres.sh"
    # A folder that the postgres user can reach, under /tmp: a socket's
    # path must stay short, and the tree above build-engines/ may be closed
    # to other users.
    server=$(mktemp -d "${TMPDIR:-/tmp}/tavisk-engines.XXXXXX") && chmod 755 "$server" || exit 1
    trap 'postgres_stop; rm -rf "$server"' EXIT
    trap 'exit 130' INT TERM
    banner "engines: a PostgreSQL server on a Unix socket in $server"
    postgres_start "$server/postgres" || exit 1
    status=0
    banner "engines: Python, pytest tests/engines"
    (cd "$work" && TAVISK_REQUIRE_POSTGRES=1 venv/bin/python -m pytest -q -p no:cacheprovider \
       "$tests/test_counts.py") || status=1
    banner "engines: R, testthat tests/engines"
    TAVISK_REQUIRE_POSTGRES=1 TAVISK_ENGINES_TESTS=$tests R_LIBS="$work/rlib" Rscript -e '
      res <- as.data.frame(testthat::test_file(commandArgs(TRUE)[1], reporter = "summary",
                                               stop_on_failure = FALSE))
      bad <- sum(res$failed) + sum(res$error) + sum(res$skipped)
      cat(sprintf("testthat: %d tests, %d expectations: %d passed, %d failed, %d errors, %d skipped\n",
                  nrow(res), sum(res$nb), sum(res$passed), sum(res$failed), sum(res$error),
                  sum(res$skipped)))
      quit(status = if (bad > 0) 1 else 0)' "$tests/test-counts.R" || status=1
    exit $status
  )
}

# Runs the commands of the README and CONTRIBUTING.md as a user runs them
# on a fresh clone: tests/packaging/docs_commands.py copies the tracked
# files into build-docs/clone and runs every block marked fresh-clone
# there, comparing what each prints with the output block below it.
stage_docs_commands() {
  local work=$PWD/build-docs
  banner "docs-commands: the documents' commands on a fresh copy of the tree, in build-docs/clone"
  rm -rf "$work" && mkdir -p "$work" || return 1
  /usr/bin/python3 tests/packaging/docs_commands.py --run "$work"
}

# Builds tavisk.html with web/build.sh into build-browser/ and runs the
# conformance cases on its WebAssembly core in Node: musl's exp and asin
# differ from glibc's in the last bits of a few results, so the values that
# pass through the C library may lie 4 ulps apart, and every other value must
# have the table's bits (docs/browser.md).  Then the page in headless
# Chromium, opened from disk, against the command line installed in a fresh
# venv, on R's lung (tests/browser/test_page.py); its screenshots are left
# in build-browser/data/.
stage_browser() {
  local work=$PWD/build-browser
  banner "browser: bash web/build.sh build-browser"
  rm -rf "$work" python/build python/tavisk.egg-info && mkdir -p "$work/data" || return 1
  bash web/build.sh "$work" || return 1
  banner "browser: the conformance cases on the WebAssembly core, in Node"
  node tests/browser/conformance.js "$work/tavisk-core.js" --max-ulps 4 || return 1
  banner "browser: the command line in a fresh venv, and lung from R's survival"
  /usr/bin/python3 -m venv --system-site-packages "$work/venv" || return 1
  "$work/venv/bin/pip" install -q --no-build-isolation --no-index ./python || return 1
  (cd "$work/data" && Rscript -e 'library(survival); write.csv(lung, "lung.csv", row.names = FALSE)') ||
    return 1
  banner "browser: tavisk.html in headless Chromium"
  /usr/bin/python3 tests/browser/test_page.py "$work" "$work/venv/bin/tavisk" "$work/data"
}

windows_stage() {
  local status=0
  linux_bitdump || return 1
  cmake_stage "$2" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-$1.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVISK_LINUX_BITDUMP="$linux_dump" || status=1
  grep -h -e 'results compared' -e 'largest difference' "$2/Testing/Temporary/LastTest.log" \
    2>/dev/null | sed "s|^|$1: |" || true
  return $status
}
stage_build_win64() { windows_stage x86_64 build-win64; }
stage_build_win32() { windows_stage i686 build-win32; }

failed=()
for s in "${selected[@]}"; do
  "stage_${s//-/_}" || failed+=("$s")
done

echo
if [ "${#failed[@]}" -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all stages passed: ${selected[*]}"
