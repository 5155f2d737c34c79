# SPDX-License-Identifier: MIT
# tavisk.h states the version in one place, as four lines: CMake reads the
# three numbers, setup.py, r/build.sh and R's configure read the string.
# They must say the same, or a bump of one line would reach only some of
# the artefacts.
#
# usage: cmake -DHEADER=tavisk/tavisk.h -DPROJECT_VERSION=X.Y.Z -P version_lines.cmake
file(STRINGS "${HEADER}" lines REGEX "^#define TAVISK_VERSION(_MAJOR|_MINOR|_PATCH)? ")
set(parts)
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define TAVISK_VERSION_${part} ([0-9]+)" found "${lines}")
  if(NOT found)
    message(FATAL_ERROR "${HEADER}: no TAVISK_VERSION_${part} line")
  endif()
  list(APPEND parts "${CMAKE_MATCH_1}")
endforeach()
list(JOIN parts "." numbers)
string(REGEX MATCH "#define TAVISK_VERSION \"([^\"]*)\"" found "${lines}")
if(NOT found)
  message(FATAL_ERROR "${HEADER}: no TAVISK_VERSION line")
endif()
set(text "${CMAKE_MATCH_1}")
if(NOT text STREQUAL numbers OR NOT PROJECT_VERSION STREQUAL numbers)
  message(FATAL_ERROR "${HEADER}: TAVISK_VERSION is \"${text}\", the three numbers say "
                      "${numbers}, and the CMake project is ${PROJECT_VERSION}: bump all four lines")
endif()
message(STATUS "TAVISK_VERSION ${text}, its three numbers and the CMake project agree")
