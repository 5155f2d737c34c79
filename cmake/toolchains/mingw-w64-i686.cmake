# SPDX-License-Identifier: MIT
# 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
# CMAKE_SYSTEM_PROCESSOR i686 makes tavisk_exact_floating_point() add
# -msse2 -mfpmath=sse.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAVISK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
