# SPDX-License-Identifier: MIT
# debian-packages.sh -- shell helpers for the tavisk build scripts on Debian.
#
# Source this file (bash), then call:
#   tavisk_require_packages PKG...   make sure the Debian packages are
#                                    installed; as root, install the missing
#                                    ones, otherwise say what to run and
#                                    return 1
#   tavisk_jobs                      print a parallel job count (>= 1)

# Returns 0 if the Debian package is installed.
tavisk_package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

tavisk_require_packages() {
  local missing=() pkg
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "dpkg-query not found: this helper only knows Debian packages;" \
         "make sure these are installed: $*" >&2
    return 1
  fi
  for pkg in "$@"; do
    tavisk_package_installed "$pkg" || missing+=("$pkg")
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; run: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing missing Debian packages: ${missing[*]}" >&2
  if ! apt-get update; then
    echo "error: apt-get update failed; cannot install: ${missing[*]}" >&2
    return 1
  fi
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "error: apt-get install failed for: ${missing[*]}" >&2
    return 1
  fi
  for pkg in "${missing[@]}"; do
    if ! tavisk_package_installed "$pkg"; then
      echo "error: package $pkg is still not installed after apt-get install" >&2
      return 1
    fi
  done
}

tavisk_jobs() {
  local n
  n=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
  case "$n" in
    ''|*[!0-9]*) n=1 ;;
  esac
  [ "$n" -ge 1 ] || n=1
  echo "$n"
}
