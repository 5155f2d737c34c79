# SPDX-License-Identifier: MIT
"""Builds the tavisk package with the library compiled into it.

Run through pip from a tavisk checkout (pip install ./python).  Besides the
Python modules, the package gets:

- tavisk/libtavisk.so.1, compiled from the library's own source
  (../tavisk/tavisk.cpp) with the flags that make its double arithmetic
  exactly what the source says (FLOATING_POINT_FLAGS, the same as
  cmake/TaviskFloatingPoint.cmake) and linked with the library's export
  list (../tavisk/tavisk.map), so that it gives the bits of the CMake build;
- tavisk/_version.py, holding TAVISK_VERSION of ../tavisk/tavisk.h, the
  one statement of the version;
- tavisk/LICENSE, the repository's licence.

CC, CXX, CFLAGS, CXXFLAGS and LDFLAGS are honoured; the library's own flags
come after the user's, so they win.  The build needs a C++ compiler and a
GNU-compatible linker (Linux).
"""

import os
import platform
import re
import shlex
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
LIBRARY_SOURCE = HERE.parent / "tavisk"
LICENSE = HERE.parent / "LICENSE"
LIBRARY_FILE = "libtavisk.so.1"

# -ffp-contract=off: no fused multiply-add; -frounding-math: no rewrite that
# holds only in round-to-nearest; -fno-fast-math: cancels -ffast-math.
FLOATING_POINT_FLAGS = ["-fno-fast-math", "-ffp-contract=off", "-frounding-math"]
# 32-bit x86: SSE2 doubles, not x87 extended precision.
X86_32_FLAGS = ["-msse2", "-mfpmath=sse"]


def library_version():
    header = (LIBRARY_SOURCE / "tavisk.h").read_text(encoding="utf-8")
    match = re.search(r'^#define TAVISK_VERSION "([^"]+)"$', header, re.MULTILINE)
    if not match:
        sys.exit("setup.py: no TAVISK_VERSION line in " + str(LIBRARY_SOURCE / "tavisk.h"))
    return match.group(1)


def floating_point_flags():
    is_x86_32 = (struct.calcsize("P") == 4
                 and re.fullmatch(r"i[3-6]86|x86", platform.machine()) is not None)
    return FLOATING_POINT_FLAGS + (X86_32_FLAGS if is_x86_32 else [])


def _tool(variable, default):
    return shlex.split(os.environ.get(variable) or default)


def _run(command):
    print(" ".join(shlex.quote(str(part)) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True)


def compile_library(folder):
    """Compiles the library into folder/libtavisk.so.1 and returns its path."""
    if sys.platform in ("win32", "darwin"):
        sys.exit("setup.py: the package build links with a GNU ld version script; "
                 "on this platform build the library with CMake and set TAVISK_LIBRARY")
    source = LIBRARY_SOURCE / "tavisk.cpp"
    export_list = LIBRARY_SOURCE / "tavisk.map"
    if not (source.is_file() and export_list.is_file()):
        sys.exit(f"setup.py: the library source ({source}, {export_list}) is missing; "
                 "build the package from a tavisk checkout")
    folder.mkdir(parents=True, exist_ok=True)
    objects = folder / "tavisk.o"
    output = folder / LIBRARY_FILE
    _run(_tool("CXX", "c++") + _tool("CXXFLAGS", "")
         + ["-std=c++11", "-O2", "-DNDEBUG", "-fPIC",
            "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-fno-exceptions", "-fno-rtti"]
         + floating_point_flags()
         + ["-c", source, "-o", objects])
    # Linked as C, as the CMake build links it: the library needs no C++
    # runtime, so libstdc++ never enters its NEEDED list.
    _run(_tool("CC", "cc") + _tool("LDFLAGS", "")
         + ["-shared", f"-Wl,-soname,{LIBRARY_FILE}", f"-Wl,--version-script={export_list}",
            "-Wl,--as-needed", "-Wl,-z,relro,-z,now", "-Wl,--no-undefined",
            objects, "-lm", "-o", output])
    objects.unlink()
    return output


class BuildWithLibrary(build_py):
    """build_py that also puts the compiled library, _version.py and LICENSE in the package."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "tavisk"
        if not self.dry_run:
            compile_library(package)
            (package / "_version.py").write_text(
                "# Written by setup.py from TAVISK_VERSION in tavisk/tavisk.h.\n"
                f"__version__ = {library_version()!r}\n", encoding="utf-8")
            shutil.copyfile(LICENSE, package / "LICENSE")


class BinaryDistribution(Distribution):
    """The package holds a compiled library: wheels are platform wheels."""

    def has_ext_modules(self):
        return True


setup(version=library_version(), cmdclass={"build_py": BuildWithLibrary},
      distclass=BinaryDistribution)
