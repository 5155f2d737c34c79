# SPDX-License-Identifier: MIT
# tavisk_exact_floating_point(<target>)
#
# Compiler options that make double arithmetic exactly what the source
# says, whatever CMAKE_CXX_FLAGS the user brings.  They are the target's
# own options, so they come after the user's flags and win:
#   -ffp-contract=off  no fused multiply-add: a*b + c rounds twice, as written
#   -frounding-math    no rewrite that holds only in round-to-nearest, such
#                      as (-a)*b into -(a*b); the bits are those of the
#                      expressions in whatever rounding mode the host runs
#   -fno-fast-math     cancels -ffast-math/-Ofast (the source refuses them too)
#   -msse2 -mfpmath=sse  on 32-bit x86: SSE2 doubles, not x87 extended precision
function(tavisk_exact_floating_point target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -fno-fast-math -ffp-contract=off -frounding-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()
