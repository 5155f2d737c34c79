#!/bin/bash
# SPDX-License-Identifier: MIT
# Every C and C++ source of the tree is laid out as .clang-format says:
# clang-format --dry-run --Werror on each, which reads the files and writes
# none.  Fails naming the files that differ, and shows what clang-format
# would change in the first few.  Skips, and passes, when clang-format is not
# installed.
#
# usage: check_format.sh [SOURCE-DIR]   (default: the tree holding this script)
#   CLANG_FORMAT=PROGRAM picks the program; otherwise clang-format-14, the
#   version the tree is formatted with (Debian 12's), then clang-format.
set -euo pipefail

root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd -P)
formatted_with=14

clang_format=${CLANG_FORMAT:-}
if [ -n "$clang_format" ]; then
  if ! command -v "$clang_format" >/dev/null 2>&1; then
    echo "FAIL: CLANG_FORMAT=$clang_format is not a program"
    exit 1
  fi
else
  for candidate in "clang-format-$formatted_with" clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
      clang_format=$candidate
      break
    fi
  done
  if [ -z "$clang_format" ]; then
    echo "skipped: clang-format is not installed (Debian: apt-get install clang-format)"
    exit 0
  fi
fi
version=$("$clang_format" --version)

# The sources: what git tracks when ROOT is a checkout's top level, so that
# build folders and copies made by a package build never count; otherwise
# every source below ROOT but the build folders.
sources=()
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  while IFS= read -r -d '' f; do
    sources+=("$f")
  done < <(git -C "$root" ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
  listed_by="git ls-files"
else
  while IFS= read -r -d '' f; do
    sources+=("${f#./}")
  done < <(cd "$root" && find . \( -path './build*' -o -path ./python/build -o -name .git \) -prune \
             -o -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \) \
             -print0 | sort -z)
  listed_by="find (not a git checkout)"
fi

differ=() checked=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for f in "${sources[@]}"; do
  [ -f "$root/$f" ] || continue  # deleted in the working tree
  checked=$((checked + 1))
  if (cd "$root" && "$clang_format" --dry-run --Werror -- "$f") >/dev/null 2>"$log"; then
    continue
  fi
  if grep -q -- '-Wclang-format-violations' "$log"; then
    differ+=("$f")
  else
    # Not a difference of layout: a configuration clang-format cannot read,
    # or a file it cannot open.  Such a fault would repeat on every file.
    echo "FAIL: $clang_format could not check $f:"
    cat "$log"
    exit 1
  fi
done

echo "-- $version"
echo "-- $checked sources from $listed_by"
if [ "$checked" -eq 0 ]; then
  echo "FAIL: no C or C++ source found below $root"
  exit 1
fi
if [ "${#differ[@]}" -ne 0 ]; then
  echo "FAIL: ${#differ[@]} sources differ from .clang-format's layout:"
  printf '  %s\n' "${differ[@]}"
  echo "Format each with: clang-format -i FILE"
  case "$version" in
    *"version $formatted_with."*) ;;
    *) echo "(the tree is formatted with clang-format $formatted_with; other versions may lay" \
            "out some code differently)" ;;
  esac
  # What would change, in the first few files: enough to see why in a log.
  for f in "${differ[@]:0:5}"; do
    echo
    echo "== $f: what clang-format would change (first 30 lines)"
    (cd "$root" && "$clang_format" -- "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - |
      head -n 30) || true
  done
  exit 1
fi
echo "-- every source is formatted"
