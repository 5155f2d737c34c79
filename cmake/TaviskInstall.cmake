# SPDX-License-Identifier: MIT
# Install rules and package files for tavisk.
#
# `cmake --install <build> [--prefix P]` lays out:
#   <includedir>/tavisk/tavisk.h
#   <libdir>/libtavisk.so -> libtavisk.so.1 -> libtavisk.so.1.0.0
#       (DLL in <bindir> and import library in <libdir> on Windows)
#   <libdir>/cmake/tavisk/      CMake package: find_package(tavisk) gives
#                               the imported target tavisk::tavisk
#   <libdir>/pkgconfig/tavisk.pc
#
# Both package descriptions locate the prefix from their own position, so
# the tree may be installed to, or moved to, a prefix other than the
# configured CMAKE_INSTALL_PREFIX.  This file is included from the top-level
# CMakeLists.txt after the tavisk target is defined; GNUInstallDirs is
# already loaded there.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVISK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/tavisk")
set(TAVISK_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# The generated package files go to their own directory, so that the build
# tree never looks like an installed package to find_package().
set(_tavisk_package_dir "${PROJECT_BINARY_DIR}/tavisk-package")

# ---------------------------------------------------------------- library
# The runtime part (the versioned shared object, or the DLL) and the
# development part (namelink, import library, header, package files) carry
# separate components so that distribution packaging can split them; a plain
# `cmake --install` installs both.
install(TARGETS tavisk
  EXPORT tavisk-targets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    COMPONENT tavisk_runtime
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT tavisk_runtime
    NAMELINK_COMPONENT tavisk_development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT tavisk_development)

install(FILES "${PROJECT_SOURCE_DIR}/tavisk/tavisk.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/tavisk"
  COMPONENT tavisk_development)

# ---------------------------------------------------------------- CMake package
# The exported target carries the install include directory through its
# INSTALL_INTERFACE, so consumers write #include <tavisk/tavisk.h>.
install(EXPORT tavisk-targets
  NAMESPACE tavisk::
  FILE tavisk-targets.cmake
  DESTINATION "${TAVISK_INSTALL_CMAKEDIR}"
  COMPONENT tavisk_development)

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/tavisk-config.cmake.in"
  "${_tavisk_package_dir}/tavisk-config.cmake"
  INSTALL_DESTINATION "${TAVISK_INSTALL_CMAKEDIR}")

# A new major version changes the interface; within one major version every
# release serves callers of the older ones.  The check also refuses a
# library built for another pointer size.
write_basic_package_version_file(
  "${_tavisk_package_dir}/tavisk-config-version.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)

install(FILES
  "${_tavisk_package_dir}/tavisk-config.cmake"
  "${_tavisk_package_dir}/tavisk-config-version.cmake"
  DESTINATION "${TAVISK_INSTALL_CMAKEDIR}"
  COMPONENT tavisk_development)

# ---------------------------------------------------------------- pkg-config
# prefix is written relative to ${pcfiledir}, the directory that holds the
# .pc file, so the file stays valid wherever the tree is installed.  That
# takes one ".." per component of <libdir>/pkgconfig.  A libdir that is
# absolute, or that climbs out of the prefix, has no such relation to the
# prefix; those fall back to the absolute paths known at configure time.
cmake_path(SET _tavisk_pc_reldir NORMALIZE "${TAVISK_INSTALL_PKGCONFIGDIR}")
set(_tavisk_pc_relocatable TRUE)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_tavisk_pc_relocatable FALSE)
else()
  string(REGEX REPLACE "/+$" "" _tavisk_pc_reldir "${_tavisk_pc_reldir}")
  string(REPLACE "/" ";" _tavisk_pc_components "${_tavisk_pc_reldir}")
  set(_tavisk_pc_up "")
  foreach(_tavisk_component IN LISTS _tavisk_pc_components)
    if(_tavisk_component STREQUAL "..")
      set(_tavisk_pc_relocatable FALSE)
    elseif(NOT _tavisk_component STREQUAL "" AND NOT _tavisk_component STREQUAL ".")
      string(APPEND _tavisk_pc_up "/..")
    endif()
  endforeach()
endif()

if(_tavisk_pc_relocatable)
  set(TAVISK_PC_PREFIX "\${pcfiledir}${_tavisk_pc_up}")
  cmake_path(GET _tavisk_pc_reldir PARENT_PATH _tavisk_pc_libdir)
  set(TAVISK_PC_LIBDIR "\${exec_prefix}/${_tavisk_pc_libdir}")
else()
  set(TAVISK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TAVISK_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TAVISK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TAVISK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()

configure_file(
  "${PROJECT_SOURCE_DIR}/cmake/tavisk.pc.in"
  "${_tavisk_package_dir}/tavisk.pc"
  @ONLY)

install(FILES "${_tavisk_package_dir}/tavisk.pc"
  DESTINATION "${TAVISK_INSTALL_PKGCONFIGDIR}"
  COMPONENT tavisk_development)

unset(_tavisk_package_dir)
unset(_tavisk_pc_reldir)
unset(_tavisk_pc_libdir)
unset(_tavisk_pc_relocatable)
unset(_tavisk_pc_components)
unset(_tavisk_pc_up)
unset(_tavisk_component)
