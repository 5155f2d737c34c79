# SPDX-License-Identifier: MIT
# 32-bit x86 Linux with the host's GCC in -m32 mode (Debian: gcc-12-multilib
# and g++-12-multilib; the unversioned gcc-multilib metapackage conflicts
# with the aarch64 cross compiler, the versioned ones do not).
#   cmake -S . -B build-linux32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i686.cmake
# SSE2 arithmetic for every file, not only the ones that
# tavisk_exact_floating_point() covers: x87 extended precision would give
# other bits in the tests' own reference values.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
# The kernel's asm/ headers: Debian keeps them under the 64-bit triplet, and
# only the gcc-multilib metapackage adds the /usr/include/asm link that -m32
# looks for.  Without it, a folder of the build holds that one link.
if(NOT EXISTS /usr/include/asm AND EXISTS /usr/include/x86_64-linux-gnu/asm)
  set(tavisk_i386_asm "${CMAKE_BINARY_DIR}/i386-linux-gnu-asm")
  if(NOT EXISTS "${tavisk_i386_asm}/asm")
    file(MAKE_DIRECTORY "${tavisk_i386_asm}")
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm "${tavisk_i386_asm}/asm" SYMBOLIC)
  endif()
  string(APPEND CMAKE_C_FLAGS_INIT " -isystem ${tavisk_i386_asm}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${tavisk_i386_asm}")
endif()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()
