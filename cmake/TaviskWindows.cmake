# SPDX-License-Identifier: MIT
# Windows form of the tavisk target, included from the top-level
# CMakeLists.txt after the target is defined:
#   - the file is tavisk.dll (no "lib" prefix), as hosts load it by that name;
#   - its export table comes from tavisk/tavisk.def: the four routines with
#     their fixed ordinals, under the table name tavisk.dll;
#   - DllMain is the DLL's entry point itself.  The library keeps no state,
#     so it needs none of the C runtime's DLL start-up code (constructors,
#     atexit tables, TLS callbacks); leaving it out means that loading and
#     unloading run nothing but DllMain, which does nothing;
#   - the compiler's runtime is linked statically, so the DLL imports only
#     the system's KERNEL32 and C runtime (msvcrt), never libgcc_s_*.dll,
#     libstdc++-6.dll or libwinpthread-1.dll.  The code uses no exceptions
#     and no RTTI, so nothing of libstdc++ is needed at all.
set_target_properties(tavisk PROPERTIES PREFIX "")
# The target is linked as C, but CMake still appends the C++ compiler's
# implicit libraries, -lstdc++ and -lgcc_s, to its link line.  mingw-w64's
# libgcc_s is an import library: helpers such as the 64-bit division of
# 32-bit code (__divdi3) would then be imported from libgcc_s_dw2-1.dll
# instead of linked from libgcc.a.  No target of a Windows build here needs
# them.
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
target_sources(tavisk PRIVATE "${PROJECT_SOURCE_DIR}/tavisk/tavisk.def")

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # DllMain is __stdcall: on 32-bit its symbol carries the size of its
  # three arguments.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_tavisk_entry "_DllMain@12")
    # 32-bit Windows callers promise only 4-byte stack alignment, while
    # GCC's SSE2 code may assume 16: realign the stack on entry.
    target_compile_options(tavisk PRIVATE -mstackrealign)
  else()
    set(_tavisk_entry "DllMain")
  endif()
  target_link_options(tavisk PRIVATE
    -nostartfiles "LINKER:--entry,${_tavisk_entry}" -static-libgcc)
  unset(_tavisk_entry)
endif()
