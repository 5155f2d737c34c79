# SPDX-License-Identifier: MIT
# install_and_consume: install this build into a scratch prefix and build
# and run a separate C program against the installed copy, through
# find_package(tavisk) and through pkg-config (tests/packaging/install_consumer.sh).
#
# Included from tests/CMakeLists.txt.  Left out when the result could not
# run or would mean nothing here:
#   - Windows and macOS: the script checks ELF shared objects, their
#     symlinks and sonames, and uses ldd;
#   - cross builds: the consumers must run on the build machine;
#   - sanitizer builds: an instrumented library cannot be loaded by the
#     uninstrumented consumer.
if(NOT WIN32 AND NOT APPLE AND NOT CMAKE_CROSSCOMPILING AND NOT TAVISK_SANITIZE)
  add_test(NAME install_and_consume
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/install_consumer.sh"
      "${PROJECT_BINARY_DIR}"
      "${PROJECT_SOURCE_DIR}"
      "${CMAKE_CURRENT_BINARY_DIR}/install_and_consume"
      "$<CONFIG>")
  set_tests_properties(install_and_consume PROPERTIES
    # Consumers use the same cmake and C compiler as this build.
    ENVIRONMENT "CMAKE=${CMAKE_COMMAND};CC=${CMAKE_C_COMPILER}"
    RESOURCE_LOCK install_tree
    TIMEOUT 300)
endif()
