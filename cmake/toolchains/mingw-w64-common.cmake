# SPDX-License-Identifier: MIT
# Shared part of the mingw-w64 toolchain files: cross-compile for Windows
# with Debian's mingw-w64 compilers for the triplet that the including file
# sets in TAVISK_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TAVISK_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVISK_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${TAVISK_MINGW_TRIPLET}-windres)

# Headers and libraries come from the mingw-w64 sysroot only; build tools
# (objdump, wine, python) come from the Linux host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVISK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
