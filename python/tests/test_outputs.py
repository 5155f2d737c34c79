# SPDX-License-Identifier: MIT
"""--out and --plot never damage what is on disk: each case in a private folder."""

import errno
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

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
    os.symlink("data/new.png", tmp_path / "dangling.png")
    done = run_cli("--out", "link.csv", "--plot", "dangling.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert os.readlink(tmp_path / "link.csv") == "data/table.csv"
    assert_new_table(target)
    assert os.readlink(tmp_path / "dangling.png") == "data/new.png"
    assert (tmp_path / "data" / "new.png").read_bytes()[:4] == b"\x89PNG"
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


def wait_until_staged(process, folder, count):
    """Waits until the command has count temporary files in folder; returns their modes."""
    deadline = time.monotonic() + 60
    while True:
        staged = [p for p in folder.iterdir() if TEMPORARY.fullmatch(p.name)]
        if len(staged) >= count:
            try:
                return [stat.S_IMODE(p.stat().st_mode) for p in staged]
            except FileNotFoundError:
                pass  # renamed meanwhile; the command ends soon and the caller sees it
        assert process.poll() is None, "the command ended before its outputs were staged"
        assert time.monotonic() < deadline, "the outputs were never staged"
        time.sleep(0.002)


# The name that the README gives for a temporary output.
TEMPORARY = re.compile(r"\.tavisk-[0-9a-f]{12}\.tmp")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1],
                         ids=lambda sig: sig.name)
def test_a_signal_while_the_outputs_are_staged_leaves_no_temporary_file(tmp_path, sig):
    (tmp_path / "table.csv").write_text(OLD)
    os.chmod(tmp_path / "table.csv", 0o640)
    # The table is staged first; drawing the plot then takes a good part of
    # a second, during which the staged table waits beside table.csv.  The
    # child takes the signal's default disposition, whatever this process
    # has: under nohup SIGHUP is ignored, and an ignored signal stays ignored
    # across exec, so the command line would rightly go on and finish.
    process = start_cli("--out", "table.csv", "--plot", "curve.png", cwd=tmp_path,
                        preexec_fn=lambda: signal.signal(sig, signal.SIG_DFL))
    try:
        modes = wait_until_staged(process, tmp_path, 2)
        process.send_signal(sig)
        output, error = process.communicate(timeout=60)
    finally:
        process.kill()
    # Private while they are written, whatever the target's mode.
    assert all(mode & 0o077 == 0 for mode in modes), [oct(mode) for mode in modes]
    assert (process.returncode, output, error) == (128 + sig, b"", b"")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["table.csv"]
    assert (tmp_path / "table.csv").read_text() == OLD
    assert stat.S_IMODE(os.stat(tmp_path / "table.csv").st_mode) == 0o640


def test_after_kill_9_the_leftover_is_private_and_named_as_the_readme_says(tmp_path):
    (tmp_path / "table.csv").write_text(OLD)
    process = start_cli("--out", "table.csv", "--plot", "curve.png", cwd=tmp_path)
    try:
        wait_until_staged(process, tmp_path, 2)
        process.kill()
        process.communicate(timeout=60)
    finally:
        process.kill()
    left = [p for p in tmp_path.iterdir() if p.name != "table.csv"]
    assert left and all(TEMPORARY.fullmatch(p.name) for p in left), left
    assert all(stat.S_IMODE(p.stat().st_mode) == 0o600 for p in left)
    assert (tmp_path / "table.csv").read_text() == OLD


def test_an_output_that_is_the_input_is_refused_before_anything_is_read(tmp_path):
    subjects = "time,event,group\n1,1,a\n2,0,b\n3,1,a\n4,1,b\n"
    (tmp_path / "in.csv").write_text(subjects)
    os.symlink("in.csv", tmp_path / "link.csv")
    (tmp_path / "sub").mkdir()
    data = ["--pmix", "0.5", "--nmix", "4"]
    cases = [
        (["in.csv", "--out", "in.csv"], None, "--out in.csv is the input file in.csv"),
        (["in.csv", "--plot", "link.csv"], None, "--plot link.csv is the input file in.csv"),
        (["link.csv", "--out", "sub/../in.csv"], None,
         "--out sub/../in.csv is the input file link.csv"),
        (["-", "--out", "in.csv"], "in.csv", "--out in.csv is standard input"),
    ]
    for arguments, stdin_file, message in cases:
        with open(tmp_path / (stdin_file or "in.csv"), "rb") as stdin:
            done = run_cli(*arguments, *data, cwd=tmp_path, stdin=stdin)
        assert (done.returncode, done.stdout, done.stderr) == (
            2, "", f"tavisk: {message}; refusing to write over it\n"), arguments
        assert (tmp_path / "in.csv").read_text() == subjects
        assert sorted(p.name for p in tmp_path.iterdir()) == ["in.csv", "link.csv", "sub"]


def test_an_output_that_is_the_command_s_own_standard_output_is_refused(tmp_path):
    # As "--out /dev/stdout > f" and "--out f > f" are typed: f is left alone.
    (tmp_path / "f").write_text(OLD)
    before = os.stat(tmp_path / "f")
    for name in ("/dev/stdout", "f"):
        with open(tmp_path / "f", "a") as stdout:
            done = subprocess.run([sys.executable, "-m", "tavisk", "--out", name], cwd=tmp_path,
                                  stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)
        assert (done.returncode, done.stderr) == (
            2, f"tavisk: --out {name} is this command's standard output; refusing to write "
               f"over it\n")
        after = os.stat(tmp_path / "f")
        assert (after.st_ino, (tmp_path / "f").read_text()) == (before.st_ino, OLD)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f"]


@pytest.mark.parametrize("arguments, message", [
    (["--out", ""], "--out needs a file name (or - for standard output)"),
    (["--plot", ""], "--plot needs a file name"),
    (["--plot", "-"], "--plot cannot go to standard output; give a file name"),
    (["--out", "newdir/"], "newdir/ ends with /, which names a folder; give a file name"),
    (["--plot", "newdir/"], "newdir/ ends with /, which names a folder; give a file name"),
    (["--out", "/proc/self/fd/0"],
     "/proc/self/fd/0 reaches an open descriptor, not a file by its name; use - for standard "
     "output, or give the file's own name"),
], ids=["empty --out", "empty --plot", "--plot -", "--out newdir/", "--plot newdir/",
        "a descriptor of a deleted file"])
def test_names_that_are_not_files_to_write_are_refused(tmp_path, arguments, message):
    # Standard input is a file that is deleted before the command starts:
    # /proc/self/fd/0 resolves to "NAME (deleted)", which must not be created.
    doomed = tmp_path / "doomed"
    doomed.write_text(OLD)
    with open(doomed, "rb") as stdin:
        doomed.unlink()
        done = run_cli(*arguments, cwd=tmp_path, stdin=stdin)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"tavisk: {message}\n")
    assert list(tmp_path.iterdir()) == []


def test_a_name_of_any_valid_length_can_be_written(tmp_path):
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    for length in (limit - 14, limit):
        name = "t" * (length - 4) + ".csv"
        done = run_cli("--out", name, cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        assert_new_table(tmp_path / name)
    assert len(list(tmp_path.iterdir())) == 2


def test_a_failed_rename_puts_the_first_output_back_and_names_the_target(tmp_path, monkeypatch,
                                                                        capsys):
    from tavisk import _cli

    (tmp_path / "table.csv").write_text(OLD)
    before = os.stat(tmp_path / "table.csv")
    monkeypatch.chdir(tmp_path)
    replace = os.replace

    def failing_for_the_plot(source, target, **kwargs):
        if os.path.basename(target) == "curve.png":
            raise OSError(errno.EIO, os.strerror(errno.EIO), source, None, target)
        return replace(source, target, **kwargs)

    monkeypatch.setattr(os, "replace", failing_for_the_plot)
    for table in ("table.csv", "new.csv"):
        assert _cli.main(["--out", table, "--plot", "curve.png"]) == 1
        captured = capsys.readouterr()
        assert captured.err == "tavisk: cannot write curve.png: Input/output error\n"
        assert captured.out == ""
        # The table is the old one again, the same file; a new one is gone.
        assert sorted(p.name for p in tmp_path.iterdir()) == ["table.csv"]
        after = os.stat(tmp_path / "table.csv")
        assert (after.st_ino, after.st_nlink) == (before.st_ino, 1)
        assert (tmp_path / "table.csv").read_text() == OLD


# ------------------------------------------------ as a user without privileges

class User:
    """Runs the command line as a user without privileges, in a folder of that user's.

    As root: as nobody (uid 65534) where it can load the package, otherwise
    as root with every capability dropped (setpriv), which the kernel then
    treats as any other user.  Otherwise: as the user running the tests,
    who then has no other owner to give files to (other_uid None).
    """

    NOBODY = 65534

    def __init__(self, folder):
        self.folder = folder
        self.env = dict(os.environ, HOME=str(folder), MPLCONFIGDIR=str(folder / ".mpl"))
        self.popen, self.prefix = {}, []
        if os.geteuid() != 0:
            self.uid, self.gid, self.other_uid = os.geteuid(), os.getegid(), None
            return
        as_nobody = dict(user=self.NOBODY, group=self.NOBODY, extra_groups=[])
        os.chown(folder, self.NOBODY, self.NOBODY)
        if self._can_run([], as_nobody):
            self.popen, self.uid, self.gid, self.other_uid = as_nobody, self.NOBODY, \
                self.NOBODY, 0
            return
        os.chown(folder, 0, 0)
        self.prefix = ["setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"]
        if not self._can_run(self.prefix, {}):
            pytest.skip("neither nobody nor root without capabilities can run the package")
        self.uid, self.gid, self.other_uid = 0, 0, self.NOBODY

    def _can_run(self, prefix, popen):
        try:
            return subprocess.run(prefix + [sys.executable, "-c", "import tavisk"],
                                  cwd=self.folder, env=self.env, capture_output=True,
                                  timeout=60, **popen).returncode == 0
        except OSError:  # the interpreter itself is out of this user's reach
            return False

    def own(self, path, uid=None):
        if os.geteuid() == 0:
            os.chown(path, self.uid if uid is None else uid, self.gid if uid is None else uid)

    def run(self, *args):
        return subprocess.run(self.prefix + [sys.executable, "-m", "tavisk", *args],
                              cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=120, **self.popen)


@pytest.fixture
def user():
    # Not pytest's tmp_path: its parents are private to the user running the tests.
    folder = Path(tempfile.mkdtemp(prefix="tavisk-user-"))
    os.chmod(folder, 0o755)
    try:
        yield User(folder)
    finally:
        shutil.rmtree(folder)


TARGETS = [
    # (case, mode, owned by another user, expected message or None if replaced)
    ("the user's own, read-only", 0o444, False, "table.csv is not writable by you (mode 0444); "
                                                "it is left alone"),
    ("the user's own, 0640", 0o640, False, None),
    ("another user's, 0644", 0o644, True, "table.csv is not writable by you (mode 0644); it is "
                                          "left alone"),
    ("another user's, writable by all", 0o666, True,
     "table.csv belongs to another user (uid {other}); replacing it would make it yours, so it "
     "is left alone"),
]


@pytest.mark.parametrize("mode, foreign, message", [case[1:] for case in TARGETS],
                         ids=[case[0] for case in TARGETS])
def test_only_a_target_the_user_may_write_and_keep_is_replaced(user, mode, foreign, message):
    if foreign and user.other_uid is None:
        pytest.skip("a file of another owner can only be made by root")
    target = user.folder / "table.csv"
    target.write_text(OLD)
    user.own(target, user.other_uid if foreign else None)
    os.chmod(target, mode)
    before = os.stat(target)
    done = user.run("--out", "table.csv", "--plot", "curve.png")
    after = os.stat(target)
    assert (stat.S_IMODE(after.st_mode), after.st_uid, after.st_gid) == (
        mode, before.st_uid, before.st_gid)
    if message is None:
        assert done.returncode == 0, done.stderr
        assert_new_table(target)
        assert sorted(p.name for p in user.folder.iterdir() if p.name != ".mpl") == [
            "curve.png", "table.csv"]
        return
    assert (done.returncode, done.stdout) == (2, ""), done.stderr
    assert done.stderr == f"tavisk: {message.format(other=user.other_uid)}\n"
    assert after.st_ino == before.st_ino and target.read_text() == OLD
    assert sorted(p.name for p in user.folder.iterdir() if p.name != ".mpl") == ["table.csv"]
