#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# install_consumer.sh -- install a tavisk build into a scratch prefix and
# build and run a separate C program against the installed copy, once
# through find_package(tavisk) and once through pkg-config.
#
# usage: install_consumer.sh <build-dir> <source-dir> <scratch-dir> [config]
#
#   build-dir    a configured and built tavisk build tree
#   source-dir   the tavisk source tree (for tests/packaging/consumer and the header)
#   scratch-dir  removed and recreated; receives prefix/, cmake-consumer/
#                and pkgconfig-consumer/
#   config       optional build configuration, passed to cmake --install
#                (needed with multi-configuration generators)
#
# Environment: CMAKE names the cmake program (default: cmake), CC the C
# compiler for both consumers (default: cc).
#
# The script prints one line per step and exits non-zero on the first
# failure.  The installed library must be the one the consumers load: each
# run is preceded by an ldd check that libtavisk resolves inside the prefix.

set -euo pipefail

if [[ $# -lt 3 || $# -gt 4 ]]; then
  echo "usage: $0 <build-dir> <source-dir> <scratch-dir> [config]" >&2
  exit 2
fi

cmake_bin=${CMAKE:-cmake}
read -r -a cc_cmd <<< "${CC:-cc}"
if [[ ${#cc_cmd[@]} -eq 0 ]]; then
  cc_cmd=(cc)
fi

current_step="checking arguments"
on_exit() {
  local rc=$?
  if [[ $rc -ne 0 ]]; then
    echo "FAILED ($rc) while ${current_step}" >&2
  fi
}
trap on_exit EXIT

step() {
  current_step=$1
  echo "-- ${current_step}"
}

fail() {
  echo "error: $*" >&2
  exit 1
}

build_dir=$(realpath -e -- "$1")
source_dir=$(realpath -e -- "$2")
scratch_dir=$(realpath -m -- "$3")
config=${4:-}

[[ -f "${build_dir}/CMakeCache.txt" ]] || fail "${build_dir} is not a CMake build tree"
[[ -f "${source_dir}/tavisk/tavisk.h" ]] || fail "${source_dir} is not the tavisk source tree"
[[ -f "${source_dir}/tests/packaging/consumer/CMakeLists.txt" ]] || fail "no consumer in ${source_dir}/tests/packaging/consumer"

# The scratch directory is deleted, so it must not be /, nor the build or
# source tree, nor a directory that contains either of them.
is_within() {  # is_within <path> <dir>: path equals dir or lies below it
  [[ "$1" == "$2" || "$1" == "$2"/* ]]
}
[[ "${scratch_dir}" != "/" ]] || fail "refusing to use / as scratch directory"
for tree in "${build_dir}" "${source_dir}"; do
  if is_within "${tree}" "${scratch_dir}"; then
    fail "scratch directory ${scratch_dir} would remove ${tree}"
  fi
done

# Version and soname expected in the install tree, from the header.
version=$(sed -n 's/^#define TAVISK_VERSION "\([0-9.]*\)"$/\1/p' "${source_dir}/tavisk/tavisk.h")
[[ "${version}" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "cannot read TAVISK_VERSION from the header"
major=${version%%.*}
real_name="libtavisk.so.${version}"
soname="libtavisk.so.${major}"

prefix="${scratch_dir}/prefix"

# ------------------------------------------------------------------ install
step "removing and recreating ${scratch_dir}"
rm -rf -- "${scratch_dir}"
mkdir -p -- "${scratch_dir}"

step "installing ${build_dir} into ${prefix}"
install_args=(--install "${build_dir}" --prefix "${prefix}")
if [[ -n "${config}" ]]; then
  install_args+=(--config "${config}")
fi
"${cmake_bin}" "${install_args[@]}" > "${scratch_dir}/install.log" 2>&1 ||
  { cat "${scratch_dir}/install.log" >&2; fail "cmake --install failed"; }

# The .pc file tells where the libdir is; it is not assumed to be "lib".
step "locating tavisk.pc in the prefix"
mapfile -t pc_files < <(find "${prefix}" -name tavisk.pc)
[[ ${#pc_files[@]} -eq 1 ]] || fail "expected one tavisk.pc under ${prefix}, found ${#pc_files[@]}: ${pc_files[*]:-}"
pc_dir=$(dirname -- "${pc_files[0]}")
[[ "$(basename -- "${pc_dir}")" == pkgconfig ]] || fail "tavisk.pc is not in a pkgconfig directory: ${pc_files[0]}"
libdir=$(dirname -- "${pc_dir}")
echo "   libdir ${libdir#"${prefix}"/}"

# ------------------------------------------------------------------ files
step "checking the installed library and its symlinks"
[[ -f "${libdir}/${real_name}" && ! -L "${libdir}/${real_name}" ]] ||
  fail "${libdir}/${real_name} is missing or not a regular file"
[[ -L "${libdir}/${soname}" ]] || fail "${libdir}/${soname} is missing or not a symlink"
[[ "$(readlink -- "${libdir}/${soname}")" == "${real_name}" ]] ||
  fail "${soname} points to '$(readlink -- "${libdir}/${soname}")', expected ${real_name}"
[[ -L "${libdir}/libtavisk.so" ]] || fail "${libdir}/libtavisk.so is missing or not a symlink"
[[ "$(readlink -- "${libdir}/libtavisk.so")" == "${soname}" ]] ||
  fail "libtavisk.so points to '$(readlink -- "${libdir}/libtavisk.so")', expected ${soname}"
installed_soname=$(readelf -d "${libdir}/${real_name}" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[[ "${installed_soname}" == "${soname}" ]] ||
  fail "installed library has soname '${installed_soname}', expected ${soname}"
if readelf -d "${libdir}/${real_name}" | grep -Eq '\((RPATH|RUNPATH)\)'; then
  fail "installed library still carries an RPATH/RUNPATH"
fi

step "checking the CMake package files"
cmake_pkg_dir="${libdir}/cmake/tavisk"
for f in tavisk-config.cmake tavisk-config-version.cmake tavisk-targets.cmake; do
  [[ -f "${cmake_pkg_dir}/${f}" ]] || fail "missing ${cmake_pkg_dir}/${f}"
done

# The package files must locate everything from their own position: none
# may name the build tree, the source tree or the prefix they were installed
# to (the prefix was not known when they were generated).
step "checking that the package files hold no absolute tree paths"
for f in "${cmake_pkg_dir}"/*.cmake "${pc_files[0]}"; do
  for p in "${build_dir}" "${source_dir}" "${prefix}"; do
    if grep -qF -- "${p}" "${f}"; then
      fail "${f} contains the path ${p}"
    fi
  done
done

step "checking tavisk.pc through pkg-config"
export PKG_CONFIG_PATH="${pc_dir}"
pc_found=$(pkg-config --variable=pcfiledir tavisk)
[[ "$(realpath -e -- "${pc_found}")" == "$(realpath -e -- "${pc_dir}")" ]] ||
  fail "pkg-config reads tavisk.pc from ${pc_found}, not from ${pc_dir}"
pc_version=$(pkg-config --modversion tavisk)
[[ "${pc_version}" == "${version}" ]] || fail "tavisk.pc has version ${pc_version}, header says ${version}"
pc_libdir=$(pkg-config --variable=libdir tavisk)
[[ "$(realpath -e -- "${pc_libdir}")" == "$(realpath -e -- "${libdir}")" ]] ||
  fail "tavisk.pc libdir ${pc_libdir} does not resolve to ${libdir}"
pc_includedir=$(pkg-config --variable=includedir tavisk)
includedir=$(realpath -e -- "${pc_includedir}") ||
  fail "tavisk.pc includedir ${pc_includedir} does not exist"
is_within "${includedir}" "$(realpath -e -- "${prefix}")" ||
  fail "tavisk.pc includedir ${includedir} lies outside the prefix"

step "checking the installed header"
[[ -f "${includedir}/tavisk/tavisk.h" ]] || fail "missing ${includedir}/tavisk/tavisk.h"
cmp -s -- "${source_dir}/tavisk/tavisk.h" "${includedir}/tavisk/tavisk.h" ||
  fail "installed header differs from ${source_dir}/tavisk/tavisk.h"

# ------------------------------------------------------------------ consumers
run_env=(env "LD_LIBRARY_PATH=${libdir}${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}")

# check_resolution <exe>: libtavisk must resolve to the installed copy.
check_resolution() {
  local exe=$1 resolved
  resolved=$("${run_env[@]}" ldd "${exe}" | awk -v so="${soname}" '$1 == so { print $3 }')
  [[ -n "${resolved}" && "${resolved}" != "not" ]] || fail "${exe}: ldd does not resolve ${soname}"
  [[ "$(realpath -e -- "${resolved}")" == "$(realpath -e -- "${libdir}/${soname}")" ]] ||
    fail "${exe} loads ${resolved}, not the installed ${libdir}/${soname}"
  echo "   ${soname} => ${resolved}"
}

run_consumer() {
  local exe=$1 log=$2
  if ! "${run_env[@]}" "${exe}" > "${log}" 2>&1; then
    cat "${log}" >&2
    fail "${exe} reported mismatches"
  fi
  grep -q '^all checks passed$' "${log}" || { cat "${log}" >&2; fail "${exe} did not finish its checks"; }
  echo "   $(grep -c '^ok ' "${log}") checks passed"
}

cmake_consumer="${scratch_dir}/cmake-consumer"
step "configuring tests/packaging/consumer with find_package (CMAKE_PREFIX_PATH=${prefix})"
# CMake takes the compiler from CC itself when it is set.  The package
# registries are switched off so that only the prefix can supply tavisk.
"${cmake_bin}" -S "${source_dir}/tests/packaging/consumer" -B "${cmake_consumer}" \
  -DCMAKE_PREFIX_PATH="${prefix}" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  > "${scratch_dir}/cmake-consumer-configure.log" 2>&1 ||
  { cat "${scratch_dir}/cmake-consumer-configure.log" >&2; fail "configuring the consumer failed"; }
found_dir=$(sed -n 's/^tavisk_DIR:PATH=//p' "${cmake_consumer}/CMakeCache.txt")
[[ "$(realpath -e -- "${found_dir}")" == "$(realpath -e -- "${cmake_pkg_dir}")" ]] ||
  fail "find_package(tavisk) used ${found_dir}, not ${cmake_pkg_dir}"

step "building the find_package consumer"
build_args=(--build "${cmake_consumer}")
if [[ -n "${config}" ]]; then
  build_args+=(--config "${config}")
fi
"${cmake_bin}" "${build_args[@]}" \
  > "${scratch_dir}/cmake-consumer-build.log" 2>&1 ||
  { cat "${scratch_dir}/cmake-consumer-build.log" >&2; fail "building the consumer failed"; }
cmake_exe=$(find "${cmake_consumer}" -type f -name tavisk_consumer -perm -u+x | head -n 1)
[[ -n "${cmake_exe}" ]] || fail "no tavisk_consumer executable in ${cmake_consumer}"

step "running the find_package consumer"
check_resolution "${cmake_exe}"
run_consumer "${cmake_exe}" "${scratch_dir}/cmake-consumer-run.log"

pkg_consumer="${scratch_dir}/pkgconfig-consumer"
step "building tests/packaging/consumer/main.c with pkg-config (PKG_CONFIG_PATH=${pc_dir})"
mkdir -p -- "${pkg_consumer}"
read -r -a pc_cflags <<< "$(pkg-config --cflags tavisk)"
read -r -a pc_libs <<< "$(pkg-config --libs tavisk)"
"${cc_cmd[@]}" -std=c99 -Wall -Wextra -pedantic "${pc_cflags[@]}" \
  "${source_dir}/tests/packaging/consumer/main.c" "${pc_libs[@]}" -lm \
  -o "${pkg_consumer}/tavisk_consumer" > "${scratch_dir}/pkgconfig-consumer-build.log" 2>&1 ||
  { cat "${scratch_dir}/pkgconfig-consumer-build.log" >&2; fail "compiling with pkg-config flags failed"; }

step "running the pkg-config consumer"
check_resolution "${pkg_consumer}/tavisk_consumer"
run_consumer "${pkg_consumer}/tavisk_consumer" "${scratch_dir}/pkgconfig-consumer-run.log"

current_step="finishing"
echo "-- install and both consumers OK"
