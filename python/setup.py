# SPDX-License-Identifier: MIT
"""Builds the tavisk package with the library and the analysis core compiled into it.

Run through pip from a tavisk checkout (pip install ./python).  Besides the
Python modules, the package gets:

- tavisk/libtavisk.so.1, the library, compiled from its own source with the
  flags that make its double arithmetic exactly what the source says and
  linked with its export list, so that it gives the bits of the CMake
  build;
- tavisk/libtavisk_analysis.so.1, the analysis core (which carries the
  library's source), compiled and linked the same way;
- tavisk/_version.py, holding TAVISK_VERSION of ../tavisk/tavisk.h, the
  one statement of the version;
- tavisk/LICENSE, the repository's licence.

The sources and the floating-point flags come from ../cmake/build-lists.txt,
the one list that the CMake and R builds read too.  CC, CXX, CFLAGS,
CXXFLAGS and LDFLAGS are honoured; the list's flags come after the user's,
so they win.  The build needs a C++ compiler and a GNU-compatible linker
(Linux).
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
from setuptools.command.sdist import sdist
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent
BUILD_LISTS = REPOSITORY / "cmake" / "build-lists.txt"
LICENSE = REPOSITORY / "LICENSE"
LIBRARY_FILE = "libtavisk.so.1"
ANALYSIS_FILE = "libtavisk_analysis.so.1"


def _stop(message):
    """Ends the build with one line, never a traceback."""
    sys.exit(f"setup.py: {message}")


def build_list(key):
    """The values of key in cmake/build-lists.txt."""
    if not BUILD_LISTS.is_file():
        _stop(f"{BUILD_LISTS} is missing: build the package from a tavisk checkout "
              "(pip install ./python), not from a copy of the python folder alone")
    found = [line.split(":", 1)[1].split() for line in
             BUILD_LISTS.read_text(encoding="utf-8").splitlines()
             if line.startswith(key + ":")]
    if len(found) != 1:
        _stop(f"{BUILD_LISTS}: expected one line '{key}: ...', found {len(found)}")
    return found[0]


def library_version():
    header = REPOSITORY / "tavisk" / "tavisk.h"
    if not header.is_file():
        _stop(f"{header} is missing: build the package from a tavisk checkout")
    match = re.search(r'^#define TAVISK_VERSION "([^"]+)"$', header.read_text(encoding="utf-8"),
                      re.MULTILINE)
    if not match:
        _stop(f"no TAVISK_VERSION line in {header}")
    return match.group(1)


def floating_point_flags():
    is_x86_32 = (struct.calcsize("P") == 4
                 and re.fullmatch(r"i[3-6]86|x86", platform.machine()) is not None)
    return build_list("floating-point-flags") + (
        build_list("floating-point-flags-x86-32") if is_x86_32 else [])


def _tool(variable, default):
    return shlex.split(os.environ.get(variable) or default)


def _run(command):
    print(" ".join(shlex.quote(str(part)) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True)


def _sources(*keys):
    paths = [REPOSITORY / path for key in keys for path in build_list(key)]
    missing = [str(path) for path in paths if not path.is_file()]
    if missing:
        _stop(f"the source {', '.join(missing)} is missing: build the package from a tavisk "
              "checkout")
    return paths


def _compile(sources, folder, standard, extra=()):
    objects = []
    for source in sources:
        target = folder / (source.stem + ".o")
        _run(_tool("CXX", "c++") + _tool("CXXFLAGS", "")
             + [f"-std={standard}", "-O2", "-DNDEBUG", "-fPIC", f"-I{REPOSITORY}",
                "-fvisibility=hidden", "-fvisibility-inlines-hidden", *extra]
             + floating_point_flags()
             + ["-c", source, "-o", target])
        objects.append(target)
    return objects


def compile_library(folder):
    """Compiles the library into folder/libtavisk.so.1 and returns its path."""
    if sys.platform in ("win32", "darwin"):
        _stop("the package build links with a GNU ld version script; on this platform "
              "build the library with CMake and set TAVISK_LIBRARY")
    folder.mkdir(parents=True, exist_ok=True)
    objects = _compile(_sources("library-sources"), folder, "c++11",
                       ["-fno-exceptions", "-fno-rtti"])
    exports = _sources("library-exports")[0]
    output = folder / LIBRARY_FILE
    # Linked as C, as the CMake build links it: the library needs no C++
    # runtime, so libstdc++ never enters its NEEDED list.
    _run(_tool("CC", "cc") + _tool("LDFLAGS", "")
         + ["-shared", f"-Wl,-soname,{LIBRARY_FILE}", f"-Wl,--version-script={exports}",
            "-Wl,--as-needed", "-Wl,-z,relro,-z,now", "-Wl,--no-undefined",
            *objects, "-lm", "-o", output])
    for path in objects:
        path.unlink()
    return output


def compile_analysis(folder):
    """Compiles the analysis core, with the library's source, into folder."""
    folder.mkdir(parents=True, exist_ok=True)
    work = folder / "analysis-objects"
    work.mkdir(exist_ok=True)
    objects = _compile(_sources("analysis-sources", "library-sources"), work, "c++17",
                       [f"-I{REPOSITORY / 'analysis'}", "-pthread"])
    exports = _sources("analysis-exports")[0]
    output = folder / ANALYSIS_FILE
    _run(_tool("CXX", "c++") + _tool("LDFLAGS", "")
         + ["-shared", f"-Wl,-soname,{ANALYSIS_FILE}", f"-Wl,--version-script={exports}",
            "-Wl,--as-needed", "-Wl,-z,relro,-z,now", "-Wl,--no-undefined", "-pthread",
            *objects, "-lm", "-o", output])
    shutil.rmtree(work)
    return output


class BuildWithLibrary(build_py):
    """build_py that also puts the compiled library, _version.py and LICENSE in the package."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "tavisk"
        if not self.dry_run:
            compile_library(package)
            compile_analysis(package)
            (package / "_version.py").write_text(
                "# Written by setup.py from TAVISK_VERSION in tavisk/tavisk.h.\n"
                f"__version__ = {library_version()!r}\n", encoding="utf-8")
            shutil.copyfile(LICENSE, package / "LICENSE")


class SourceDistribution(sdist):
    """A source distribution cannot hold the library: it lives beside python/."""

    def run(self):
        _stop("a source distribution of python/ alone cannot build: the library and the "
              "analysis core are compiled from the repository around it; install from a "
              "checkout with pip install ./python, or build a wheel there with pip wheel ./python")


class BinaryDistribution(Distribution):
    """The package holds a compiled library: wheels are platform wheels."""

    def has_ext_modules(self):
        return True


setup(version=library_version(), cmdclass={"build_py": BuildWithLibrary, "sdist": SourceDistribution},
      distclass=BinaryDistribution)
