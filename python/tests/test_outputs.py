# SPDX-License-Identifier: MIT
"""--out and --plot never damage what is on disk: each case in a private folder."""

import os
import signal
import stat
import time

import pytest

import tavisk
from support import read_table_csv, run_cli, start_cli

OLD = "old content\n"


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.endswith(".tmp"))


def assert_new_table(path):
    columns = read_table_csv(path)
    assert tuple(columns) == tavisk.COLUMNS and len(columns["time"]) == 17


@pytest.mark.skipif(os.geteuid() != 0, reason="mknod needs root")
def test_a_device_node_is_refused_and_stays_a_device(tmp_path):
    device = tmp_path / "null"
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # as /dev/null
    done = run_cli("--out", "null", cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr == ("tavisk: null is not a regular file (a device, FIFO or socket); "
                           "refusing to replace it\n")
    assert stat.S_ISCHR(os.lstat(device).st_mode)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["null"]


def test_a_fifo_is_refused_without_being_opened(tmp_path):
    os.mkfifo(tmp_path / "fifo")
    done = run_cli("--plot", "fifo", cwd=tmp_path, timeout=60)  # opening it would block
    assert done.returncode == 2
    assert "fifo is not a regular file" in done.stderr
    assert stat.S_ISFIFO(os.lstat(tmp_path / "fifo").st_mode)


def test_a_directory_as_plot_stops_before_the_table_is_written(tmp_path):
    (tmp_path / "ok.csv").write_text(OLD)
    (tmp_path / "plots").mkdir()
    done = run_cli("--out", "ok.csv", "--plot", "plots", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (2, "tavisk: plots is a directory; give a file "
                                                 "name\n")
    assert (tmp_path / "ok.csv").read_text() == OLD
    assert list((tmp_path / "plots").iterdir()) == [] and leftovers(tmp_path) == []


def test_a_symlink_is_followed_and_kept(tmp_path):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / "table.csv"
    target.write_text(OLD)
    os.symlink("data/table.csv", tmp_path / "link.csv")
    os.symlink("data/new.csv", tmp_path / "dangling.csv")
    done = run_cli("--out", "link.csv", "--plot", "dangling.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert os.readlink(tmp_path / "link.csv") == "data/table.csv"
    assert_new_table(target)
    assert os.readlink(tmp_path / "dangling.csv") == "data/new.csv"
    assert (tmp_path / "data" / "new.csv").read_bytes()[:4] == b"\x89PNG"
    assert leftovers(tmp_path) == leftovers(tmp_path / "data") == []


def test_an_existing_file_keeps_its_permission_bits(tmp_path):
    private = tmp_path / "private.csv"
    private.write_text(OLD)
    os.chmod(private, 0o600)
    fresh = tmp_path / "fresh.csv"
    done = run_cli("--out", "private.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert stat.S_IMODE(os.stat(private).st_mode) == 0o600
    assert_new_table(private)
    done = run_cli("--out", "fresh.csv", cwd=tmp_path)
    umask = os.umask(0)
    os.umask(umask)
    assert stat.S_IMODE(os.stat(fresh).st_mode) == 0o666 & ~umask


def test_a_file_with_hard_links_is_refused(tmp_path):
    (tmp_path / "a.csv").write_text(OLD)
    os.link(tmp_path / "a.csv", tmp_path / "b.csv")
    done = run_cli("--out", "b.csv", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (
        2, "tavisk: b.csv has 2 hard links; replacing it would split them, so it is left alone\n")
    assert (tmp_path / "a.csv").read_text() == OLD and os.stat(tmp_path / "a.csv").st_nlink == 2


def test_the_same_file_twice_is_refused(tmp_path):
    os.symlink("table.csv", tmp_path / "alias.png")
    done = run_cli("--out", "table.csv", "--plot", "alias.png", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (2, "tavisk: --out and --plot name the same file\n")


def test_an_output_that_cannot_be_written_leaves_the_other_untouched(tmp_path):
    (tmp_path / "table.csv").write_text(OLD)
    done = run_cli("--out", "table.csv", "--plot", "no-such-folder/curve.png", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == ("tavisk: cannot write no-such-folder/curve.png: No such file or "
                           "directory\n")
    assert (tmp_path / "table.csv").read_text() == OLD and leftovers(tmp_path) == []


def test_sigterm_while_the_outputs_are_staged_removes_them_and_keeps_the_old_file(tmp_path):
    (tmp_path / "table.csv").write_text(OLD)
    # The table is staged first; drawing the plot then takes a good part of
    # a second, during which the staged table waits beside table.csv.
    process = start_cli("--out", "table.csv", "--plot", "curve.png", cwd=tmp_path)
    deadline = time.monotonic() + 60
    while not any(name.startswith(".table.csv.") for name in leftovers(tmp_path)):
        assert process.poll() is None, "the command ended before its table was staged"
        assert time.monotonic() < deadline
        time.sleep(0.002)
    process.send_signal(signal.SIGTERM)
    output, error = process.communicate(timeout=60)
    assert (process.returncode, output, error) == (143, b"", b"")
    assert leftovers(tmp_path) == []
    assert (tmp_path / "table.csv").read_text() == OLD
    assert sorted(p.name for p in tmp_path.iterdir()) == ["table.csv"]
