# SPDX-License-Identifier: MIT
# tavisk_build_list(<key> <variable>)
#   Sets <variable> to the values of <key> in cmake/build-lists.txt, the one
#   list of sources and floating-point flags that every build reads.
#
# tavisk_exact_floating_point(<target>)
#   Compiler options that make double arithmetic exactly what the source
#   says, whatever CMAKE_CXX_FLAGS the user brings: the list's
#   floating-point-flags, and on 32-bit x86 its floating-point-flags-x86-32.
#   They are the target's own options, so they come after the user's flags
#   and win.
set(TAVISK_BUILD_LISTS "${CMAKE_CURRENT_LIST_DIR}/build-lists.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVISK_BUILD_LISTS}")

function(tavisk_build_list key variable)
  file(STRINGS "${TAVISK_BUILD_LISTS}" lines REGEX "^${key}:")
  list(LENGTH lines found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "cmake/build-lists.txt: expected one line '${key}: ...', found ${found}")
  endif()
  string(REGEX REPLACE "^${key}:[ \t]*" "" values "${lines}")
  separate_arguments(values UNIX_COMMAND "${values}")
  set(${variable} ${values} PARENT_SCOPE)
endfunction()

function(tavisk_exact_floating_point target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    tavisk_build_list(floating-point-flags flags)
    target_compile_options(${target} PRIVATE ${flags})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
      tavisk_build_list(floating-point-flags-x86-32 flags)
      target_compile_options(${target} PRIVATE ${flags})
    endif()
  endif()
endfunction()
