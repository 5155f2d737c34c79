# SPDX-License-Identifier: MIT
"""The installed package: its version, its bundled library, its loader and its command."""

import importlib.metadata
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import tavisk
from tavisk import _library
from support import REPOSITORY, header_version

PACKAGE = Path(tavisk.__file__).resolve().parent
BUNDLED = PACKAGE / "libtavisk.so.1"


def test_the_version_is_the_one_of_the_header():
    assert tavisk.__version__ == header_version()
    assert importlib.metadata.version("tavisk") == header_version()


def test_the_package_under_test_is_installed_with_its_library():
    source = REPOSITORY / "python"
    assert source not in PACKAGE.parents and PACKAGE != source / "tavisk"
    assert BUNDLED.is_file()
    expected = os.environ.get("TAVISK_LIBRARY") or str(BUNDLED)
    assert tavisk.library().path == expected


def test_the_bundled_library_exports_the_four_routines_and_needs_no_cxx_runtime():
    symbols = subprocess.run(["nm", "-D", "--defined-only", BUNDLED], capture_output=True,
                             text=True, check=True).stdout.split()
    assert sorted(s for s in symbols if s.endswith("_")) == \
        ["estimator_", "samplemean_", "samplevar_", "stepout_"]
    assert len(symbols) == 4 * 3, symbols  # address, type, name: nothing else is exported
    headers = subprocess.run(["objdump", "-p", BUNDLED], capture_output=True, text=True,
                             check=True).stdout
    needed = [line.split()[1] for line in headers.splitlines() if "NEEDED" in line]
    assert sorted(needed) == ["libc.so.6", "libm.so.6"]
    assert "SONAME               libtavisk.so.1" in headers


def test_the_console_script_runs_the_command_line(tmp_path):
    script = Path(sys.executable).parent / "tavisk"
    done = subprocess.run([script, "--times", "10"], cwd=tmp_path, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == "tavisk: mixture of two samples"


# ---------------------------------------------------------------- the loader

@pytest.fixture
def nothing_to_load(monkeypatch, tmp_path):
    """No TAVISK_LIBRARY, no bundled library, and a system name that finds nothing."""
    monkeypatch.delenv("TAVISK_LIBRARY", raising=False)
    monkeypatch.setattr(_library, "_BUNDLED", tmp_path / "package" / "libtavisk.so.1")
    monkeypatch.setattr(_library, "_FILE_NAME", "libtavisk-absent.so.1")
    return tmp_path


def test_an_explicit_path_is_the_only_place_tried(monkeypatch, tmp_path):
    missing = str(tmp_path / "nowhere" / "libtavisk.so.1")
    monkeypatch.setenv("TAVISK_LIBRARY", missing)
    with pytest.raises(tavisk.LibraryNotFoundError) as error:
        _library._open_first()
    message = str(error.value)
    assert f"{missing} (TAVISK_LIBRARY)" in message
    assert "bundled" not in message and "system loader" not in message and "\n" not in message


def test_the_bundled_library_comes_before_the_system_loader(nothing_to_load):
    bundled = nothing_to_load / "package" / "libtavisk.so.1"
    bundled.parent.mkdir()
    os.symlink(BUNDLED, bundled)
    assert _library._open_first().path == str(bundled)


def test_failure_says_where_it_looked(nothing_to_load):
    with pytest.raises(tavisk.LibraryNotFoundError) as error:
        _library._open_first()
    message = str(error.value)
    assert str(nothing_to_load / "package" / "libtavisk.so.1") in message
    assert "libtavisk-absent.so.1 (the system loader)" in message


def test_a_file_without_the_routines_is_not_taken(nothing_to_load):
    # numpy's core module is a shared object without estimator_: the search
    # goes on past it, then fails.
    bundled = nothing_to_load / "package" / "libtavisk.so.1"
    bundled.parent.mkdir()
    os.symlink(numpy.core._multiarray_umath.__file__, bundled)
    with pytest.raises(tavisk.LibraryNotFoundError, match="not a tavisk library"):
        _library._open_first()


PLANT = r"""
#include <stdio.h>
/* A library that announces being loaded: its constructor runs at dlopen. */
__attribute__((constructor)) static void planted(void) {
  FILE *marker = fopen(MARKER, "w");
  if (marker) { fputs("the planted library was loaded\n", marker); fclose(marker); }
}
double samplemean_(const double *x, const int *n) { (void)x; (void)n; return 0; }
double samplevar_(const double *x, const int *n) { (void)x; (void)n; return 0; }
double stepout_(const double *t, const int *n, const double *x) {
  (void)t; (void)n; (void)x; return 0;
}
void estimator_(void) {}
"""


def load_in(folder, env):
    code = ("import tavisk\nprint(tavisk.__file__)\n"
            "try:\n    print(tavisk.library().path)\nexcept OSError as e:\n    print(e)\n")
    return subprocess.run([sys.executable, "-c", code], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("keep_bundled", [False, True], ids=["without", "with"])
def test_a_library_planted_beside_a_copied_package_is_never_loaded(tmp_path, keep_bundled):
    marker = tmp_path / "marker"
    source = tmp_path / "plant.c"
    source.write_text(PLANT)
    plant = tmp_path / "plant.so"
    subprocess.run(["cc", "-shared", "-fPIC", f'-DMARKER="{marker}"', source, "-o", plant],
                   check=True)
    copy = tmp_path / "X" / "tavisk"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns(
        "__pycache__", *([] if keep_bundled else ["libtavisk.so.1"])))
    # Every folder a repository-relative or current-folder search could look in.
    for folder in (tmp_path / "build", tmp_path / "build-tests", tmp_path / "X" / "build",
                   tmp_path / "X" / "build-tests", tmp_path / "X", tmp_path):
        folder.mkdir(exist_ok=True)
        for name in ("libtavisk.so.1", "libtavisk.so"):
            shutil.copy(plant, folder / name)
    env = {key: value for key, value in os.environ.items()
           if key not in ("TAVISK_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path / "X")

    done = load_in(tmp_path / "X", env)
    assert done.returncode == 0, done.stderr
    imported, loaded = done.stdout.splitlines()
    assert imported == str(copy / "__init__.py")
    assert not marker.exists(), loaded
    if keep_bundled:
        assert loaded == str(copy / "libtavisk.so.1")
    else:
        # Nothing left but the system loader (which may know an installed copy).
        assert loaded.startswith("cannot load the tavisk library") or \
            str(tmp_path) not in loaded, loaded

    # The plant does run its constructor when it is asked for by name.
    done = load_in(tmp_path / "X", dict(env, TAVISK_LIBRARY=str(plant)))
    assert marker.read_text() == "the planted library was loaded\n", done.stdout + done.stderr
