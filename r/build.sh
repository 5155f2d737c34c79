#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the R package tarball tavisk_<version>.tar.gz.
#
# The package compiles the library's own source (tavisk/) and the analysis
# core (analysis/), which are not kept under r/tavisk.  This script copies r/tavisk
# and those files into a staging folder and runs R CMD build there, so that
# the tarball carries them in src/ and installs anywhere.  The package's
# version is the library's, TAVISK_VERSION of tavisk/tavisk.h, the one
# statement of it: it is written into the staged DESCRIPTION.  The working
# tree is left as it is.
#
# Usage: bash r/build.sh [OUTPUT-DIRECTORY]   (default: the current directory)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)

# shellcheck source-path=SCRIPTDIR/..
source "$repo/cmake/debian-packages.sh"
tavisk_require_packages r-base-core

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The package folder, and the current sources of the library and the
# analysis core with the one list that names them (cmake/build-lists.txt),
# in their folders under src/.  R CMD build runs the package's cleanup
# script, which drops what an in-place install left.
cp -R "$repo/r/tavisk" "$stage/tavisk"
lists=$repo/cmake/build-lists.txt
cp "$lists" "$stage/tavisk/src/build-lists.txt"
for key in library-sources library-headers analysis-sources analysis-headers; do
  for f in $(sed -n "s/^$key:[ 	]*//p" "$lists"); do
    mkdir -p "$stage/tavisk/src/$(dirname "$f")"
    cp "$repo/$f" "$stage/tavisk/src/$f"
  done
done

version=$(sed -n 's/^#define TAVISK_VERSION "\(.*\)"$/\1/p' "$repo/tavisk/tavisk.h")
if [ -z "$version" ]; then
  echo "error: no TAVISK_VERSION in $repo/tavisk/tavisk.h" >&2
  exit 1
fi
sed "s/^Version: .*/Version: $version/" "$repo/r/tavisk/DESCRIPTION" >"$stage/tavisk/DESCRIPTION"

(cd "$out" && R CMD build --no-manual "$stage/tavisk")
echo "built $out/tavisk_${version}.tar.gz"
