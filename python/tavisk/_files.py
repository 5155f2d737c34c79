# SPDX-License-Identifier: MIT
"""Writing output files so that nothing of the user's is damaged.

What is guaranteed, for every output written through StagedOutputs:

- Only regular files are written.  A name that is empty, ends with a
  slash, or names an existing directory, device, FIFO or socket is refused
  (OutputRefused) before anything is written; so is a file with more than
  one hard link, since replacing it would split the links, and a name that
  reaches a file only through an open descriptor (/dev/stdout, /dev/fd/N),
  whose name on disk is not the name given.
- Only files the user may write are replaced.  An existing file that the
  process could not open for writing, or whose owner or group it could not
  give back to the new file, is refused.  A replaced file keeps its owner,
  group and permission bits.  A symbolic link is followed: the file it names
  is replaced and the link stays.
- Temporary files are private.  Each output is first written to a file
  named .tavisk-XXXXXXXXXXXX.tmp in the target's folder, created with mode
  0600 (less, if the target's own mode is stricter), whatever the length of
  the target's name.  It gets the target's mode only just before the rename.
- Both or neither: every output is written and synced before any is renamed
  into place.  Leaving the block without commit(), or any failure before
  or during the commit, removes the temporary files; a rename that fails
  puts back the outputs already renamed (each replaced file returns from a
  hard link made just before, where the file system has hard links).  An
  error names the output as the caller gave it, never a temporary file.
  The signals of CATCHABLE are held back during the renames.
- The gap: a process killed outright (SIGKILL, power loss) can leave a
  .tavisk-*.tmp file, private as above, or, killed during the renames, one
  that is a hard link to the first output's old file (its mode is that
  file's); and when killed between two renames the first output is new and
  the second old.
"""

import errno
import os
import secrets
import signal
import stat

TEMPORARY_PREFIX = ".tavisk-"
TEMPORARY_SUFFIX = ".tmp"
# Signals that end a process by default and that it can catch: the command
# line removes its temporary files on any of them, and they wait while the
# outputs are renamed.
CATCHABLE = tuple(getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM",
    "SIGPROF", "SIGXCPU", "SIGPWR") if hasattr(signal, name))


class OutputRefused(Exception):
    """An output path that must not be written; the message is one line."""


class Target:
    """The file that writing a path replaces: its resolved path and status (None: new)."""

    def __init__(self, path, real, status):
        self.path, self.real, self.status = path, real, status

    def same_file(self, status):
        return self.status is not None and (self.status.st_dev, self.status.st_ino) == \
            (status.st_dev, status.st_ino)


def named(error, path):
    """error as an OSError that names path, the name the caller gave."""
    return OSError(error.errno, error.strerror or str(error), os.fsdecode(os.fspath(path)))


def target_of(path):
    """The file that writing path replaces (symlinks followed), checked; a Target.

    Raises OutputRefused for a name that must not be written (see the
    module's text), or OSError when the name cannot be looked up.
    """
    text = os.fsdecode(os.fspath(path))
    if not text:
        raise OutputRefused("an empty output name; give a file name")
    if text.endswith(os.sep) or (os.altsep and text.endswith(os.altsep)):
        raise OutputRefused(f"{text} ends with {os.sep}, which names a folder; give a file name")
    real = os.path.realpath(text)
    named_status = _status(text)
    status = _status(real)
    if named_status is not None and (status is None or (named_status.st_dev, named_status.st_ino)
                                     != (status.st_dev, status.st_ino)):
        # The kernel reached a file that the path's text does not name: a
        # /proc descriptor link (as /dev/stdout is), whose target may even
        # be deleted.  Writing beside "its" name would write somewhere else.
        raise OutputRefused(f"{text} reaches an open descriptor, not a file by its name; use - "
                            f"for standard output, or give the file's own name")
    if status is None:
        return Target(text, real, None)
    if stat.S_ISDIR(status.st_mode):
        raise OutputRefused(f"{text} is a directory; give a file name")
    if not stat.S_ISREG(status.st_mode):
        raise OutputRefused(f"{text} is not a regular file (a device, FIFO or socket); "
                            f"refusing to replace it")
    if status.st_nlink > 1:
        raise OutputRefused(f"{text} has {status.st_nlink} hard links; replacing it would "
                            f"split them, so it is left alone")
    if not _writable(real):
        raise OutputRefused(f"{text} is not writable by you (mode "
                            f"{stat.S_IMODE(status.st_mode):04o}); it is left alone")
    if not _may_give_away():
        if status.st_uid != os.geteuid():
            raise OutputRefused(f"{text} belongs to another user (uid {status.st_uid}); "
                                f"replacing it would make it yours, so it is left alone")
        if status.st_gid != os.getegid() and status.st_gid not in os.getgroups():
            raise OutputRefused(f"{text} belongs to a group you are not in (gid "
                                f"{status.st_gid}); replacing it would change its group, so it "
                                f"is left alone")
    return Target(text, real, status)


def _status(path):
    try:
        return os.stat(path)
    except FileNotFoundError:
        return None


def _writable(path):
    # The question the kernel answers for open(path, O_WRONLY), without
    # opening it (an open for writing is itself an event that others see).
    if os.access in os.supports_effective_ids:
        return os.access(path, os.W_OK, effective_ids=True)
    return os.access(path, os.W_OK)


def _may_give_away():
    """Whether this process may set a file's owner to another user (CAP_CHOWN)."""
    try:
        with open("/proc/self/status", encoding="ascii", errors="replace") as stream:
            for line in stream:
                if line.startswith("CapEff:"):
                    return bool(int(line.split()[1], 16) & 1)  # bit 0: CAP_CHOWN
    except (OSError, ValueError, IndexError):
        pass
    return os.geteuid() == 0


def _umask():
    try:
        with open("/proc/self/status", encoding="ascii", errors="replace") as stream:
            for line in stream:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o077)  # read it back at once; /proc is the race-free way
    os.umask(mask)
    return mask


def _create_beside(real, mode):
    """A new file (fd, path) in real's folder, by a name of fixed length."""
    folder = os.path.dirname(real)
    while True:
        temporary = os.path.join(folder, f"{TEMPORARY_PREFIX}{secrets.token_hex(6)}"
                                         f"{TEMPORARY_SUFFIX}")
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
                         | getattr(os, "O_NOFOLLOW", 0), mode)
        except FileExistsError:
            continue
        return fd, temporary


def _link_beside(real):
    """A hard link to real in its folder, to put it back from; None where links fail."""
    folder = os.path.dirname(real)
    for _ in range(100):
        backup = os.path.join(folder, f"{TEMPORARY_PREFIX}{secrets.token_hex(6)}"
                                      f"{TEMPORARY_SUFFIX}")
        try:
            os.link(real, backup, follow_symlinks=False)
            return backup
        except FileExistsError:
            continue
        except OSError:
            return None  # no hard links here (EPERM, EMLINK, ...): no way back
    return None


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class _Staged:
    def __init__(self, target, temporary, stream):
        self.path, self.real, self.status = target.path, target.real, target.status
        self.temporary, self.stream = temporary, stream


class StagedOutputs:
    """Temporary files that become their final names together on commit().

    Use as a context manager: leaving the block with an exception removes
    every temporary file; leaving it normally without commit() does too.
    """

    def __init__(self):
        self._staged = []

    def stage(self, path):
        """A new private temporary file for path, open for binary writing.

        Raises OutputRefused (see target_of) or OSError naming path.
        """
        try:
            target = target_of(path)
            if any(target.real == staged.real for staged in self._staged):
                raise OutputRefused(f"{os.fsdecode(os.fspath(path))} is given twice as an "
                                    f"output")
            mode = 0o600 if target.status is None else \
                0o600 & stat.S_IMODE(target.status.st_mode)
            fd, temporary = _create_beside(target.real, mode)
        except OSError as error:
            raise named(error, path) from None
        stream = os.fdopen(fd, "wb")
        self._staged.append(_Staged(target, temporary, stream))
        return stream

    def write(self, path, write):
        """Stages path and calls write(binary stream); OSError names path."""
        stream = self.stage(path)
        try:
            write(stream)
            stream.flush()
        except OSError as error:
            raise named(error, path) from None

    def commit(self):
        """Gives every staged file its target's owner and mode and renames it into place.

        Each target is checked again first: one that has become a
        directory, a device, a FIFO or a file that may not be replaced stops
        the commit with nothing renamed.  A failed rename puts back what was
        renamed before it.  Raises OutputRefused or OSError naming the
        output.
        """
        staged = self._staged
        mask = _umask()
        for entry in staged:
            try:
                target = target_of(entry.path)
                if target.real != entry.real:
                    raise OutputRefused(f"{entry.path} now names another file; it is left "
                                        f"alone")
                entry.status = target.status
                entry.stream.flush()
                fd = entry.stream.fileno()
                os.fsync(fd)
                if target.status is None:
                    os.fchmod(fd, 0o666 & ~mask)
                else:
                    _keep_owner_and_mode(fd, target.status)
                entry.stream.close()
            except OSError as error:
                raise named(error, entry.path) from None
        previous = signal.pthread_sigmask(signal.SIG_BLOCK, CATCHABLE)
        try:
            done = []
            for k, entry in enumerate(staged):
                # The last rename has nothing after it to fail: no way back needed.
                backup = _link_beside(entry.real) if entry.status is not None and \
                    k < len(staged) - 1 else None
                try:
                    os.replace(entry.temporary, entry.real)
                except OSError as error:
                    if backup is not None:
                        _remove(backup)
                    _put_back(done)
                    raise named(error, entry.path) from None
                done.append((entry, backup))
            self._staged = []
            for entry, backup in done:
                if backup is not None:
                    _remove(backup)
            _sync_folders({os.path.dirname(entry.real) for entry in staged})
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)

    def discard(self):
        for entry in self._staged:
            try:
                entry.stream.close()
            except OSError:
                pass
            _remove(entry.temporary)
        self._staged = []

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.discard()
        return False


def _put_back(done):
    """Undoes the renames of done, last first: old files back, new ones removed."""
    for entry, backup in reversed(done):
        try:
            if backup is not None:
                os.replace(backup, entry.real)
            elif entry.status is None:
                os.remove(entry.real)
            # else: replaced where no hard link could be made, so it stays new
        except OSError:
            pass


def _sync_folders(folders):
    # The renames reach the disk with their folders; a failure here changes
    # nothing that is already in place.
    for folder in folders:
        try:
            fd = os.open(folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        except OSError:
            continue
        try:
            os.fsync(fd)
        except OSError:
            pass
        finally:
            os.close(fd)


def _keep_owner_and_mode(fd, status):
    now = os.fstat(fd)
    if (now.st_uid, now.st_gid) != (status.st_uid, status.st_gid):
        try:
            os.fchown(fd, status.st_uid, status.st_gid)
        except PermissionError as error:
            # target_of checks this before anything is written; it fails here
            # only if the file changed hands meanwhile.
            raise OSError(errno.EPERM, f"cannot give the new file its owner and group "
                                       f"({error.strerror})") from None
    os.fchmod(fd, stat.S_IMODE(status.st_mode))
