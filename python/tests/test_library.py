"""Where the package looks for the shared library, and in what order."""

import os

import numpy
import pytest

import tavisk
from tavisk import _library


@pytest.fixture
def fake_repository(tmp_path, monkeypatch):
    """A repository with no build folders, whose system loader finds nothing."""
    monkeypatch.delenv("TAVISK_LIBRARY", raising=False)
    monkeypatch.setattr(_library, "_REPOSITORY", tmp_path)
    monkeypatch.setattr(_library, "_FILE_NAMES", ("libtavisk-absent.so.1", "libtavisk.so"))
    monkeypatch.setattr(_library.ctypes.util, "find_library", lambda name: None)
    return tmp_path


def place_library(folder, name="libtavisk-absent.so.1"):
    folder.mkdir(exist_ok=True)
    os.symlink(tavisk.library().path, folder / name)
    return str(folder / name)


def test_explicit_path_is_the_only_place_tried(monkeypatch, tmp_path):
    missing = str(tmp_path / "nowhere" / "libtavisk.so.1")
    monkeypatch.setenv("TAVISK_LIBRARY", missing)
    with pytest.raises(tavisk.LibraryNotFoundError) as error:
        _library._open_first()
    message = str(error.value)
    assert f"{missing} (TAVISK_LIBRARY)" in message and "system loader" not in message
    assert "\n" not in message


def test_build_folder_comes_before_the_test_build(fake_repository):
    place_library(fake_repository / "build-tests")
    assert _library._open_first().path.endswith("build-tests/libtavisk-absent.so.1")
    in_build = place_library(fake_repository / "build")
    assert _library._open_first().path == in_build


def test_the_unversioned_name_is_also_looked_for(fake_repository):
    in_build = place_library(fake_repository / "build", "libtavisk.so")
    assert _library._open_first().path == in_build


def test_failure_says_where_it_looked(fake_repository):
    with pytest.raises(tavisk.LibraryNotFoundError) as error:
        _library._open_first()
    message = str(error.value)
    for place in (str(fake_repository / "build"), str(fake_repository / "build-tests"),
                  "libtavisk-absent.so.1 (the system loader)"):
        assert place in message


def test_a_file_without_the_routines_is_not_taken(fake_repository):
    # numpy's core module is a shared object without estimator_: the search
    # goes on past it, then fails.
    (fake_repository / "build").mkdir()
    os.symlink(numpy.core._multiarray_umath.__file__, fake_repository / "build" / "libtavisk.so")
    with pytest.raises(tavisk.LibraryNotFoundError, match="not a tavisk library"):
        _library._open_first()
