# SPDX-License-Identifier: MIT
"""Writing output files so that nothing of the user's is damaged.

What is guaranteed, for every output written through StagedOutputs:

- Only regular files are written.  A path that names an existing device,
  FIFO, socket or directory is refused (OutputRefused) before anything is
  written; so is a file with more than one hard link, since replacing it
  would split the links.
- A symbolic link is followed: the file it names is replaced, and the link
  stays a link.  An existing file keeps its permission bits (and, where the
  process may set them, its owner and group).
- Both or neither: each output is rendered into a temporary file beside
  the file it replaces, synced to disk, and only when every output is
  complete are they renamed into place, one after the other (rename is
  atomic on one file system).  Any failure before that point, or leaving
  the block without commit(), removes the temporary files and leaves every
  existing file as it was.  SIGINT and SIGTERM are held back during the
  renames, so they cannot stop the command between two of them.
- The one gap: a process killed outright (SIGKILL, power loss) between two
  renames has replaced the first output and not the second, and a kill
  before the renames leaves a hidden temporary file (.NAME.XXXXXXXX.tmp)
  beside the output.
"""

import os
import secrets
import signal
import stat


class OutputRefused(Exception):
    """An output path that must not be written; the message is one line."""


def target_of(path):
    """The file that writing path replaces (symlinks followed), checked.

    Returns the resolved path and the existing file's status (None for a new
    file).  Raises OutputRefused for a non-regular file or a file with
    several hard links.
    """
    target = os.path.realpath(path)
    try:
        status = os.stat(target)
    except FileNotFoundError:
        return target, None
    if stat.S_ISDIR(status.st_mode):
        raise OutputRefused(f"{path} is a directory; give a file name")
    if not stat.S_ISREG(status.st_mode):
        raise OutputRefused(f"{path} is not a regular file (a device, FIFO or socket); "
                            f"refusing to replace it")
    if status.st_nlink > 1:
        raise OutputRefused(f"{path} has {status.st_nlink} hard links; replacing it would "
                            f"split them, so it is left alone")
    return target, status


class StagedOutputs:
    """Temporary files that become their final names together on commit().

    Use as a context manager: leaving the block with an exception removes
    every temporary file; leaving it normally without commit() does too.
    """

    def __init__(self):
        self._staged = []  # (temporary path, target path, name asked for)

    def stage(self, path):
        """Creates an empty temporary file for path; returns its path.

        Raises OutputRefused (see target_of) or OSError naming path.
        """
        target, _ = target_of(path)
        if any(target == staged for _, staged, _ in self._staged):
            raise OutputRefused(f"{path} is given twice as an output")
        folder, base = os.path.split(target)
        while True:
            temporary = os.path.join(folder, f".{base}.{secrets.token_hex(4)}.tmp")
            try:
                # Mode 0666 less the umask, as a new file would get.
                os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            except FileExistsError:
                continue
            except OSError as error:
                # Report the name the caller asked for, not the temporary one.
                raise OSError(error.errno, error.strerror, path) from None
            self._staged.append((temporary, target, path))
            return temporary

    def commit(self):
        """Renames every staged file onto its target.

        Each target is checked again first: one that has become a directory,
        a device or a FIFO in the meantime stops the commit with nothing
        renamed.
        """
        moves = []
        for temporary, target, path in self._staged:
            _, status = target_of(path)
            with open(temporary, "rb+") as stream:
                os.fsync(stream.fileno())
            if status is not None:
                _keep_owner_and_mode(temporary, status)
            moves.append((temporary, target))
        held = {signal.SIGINT, signal.SIGTERM}
        previous = signal.pthread_sigmask(signal.SIG_BLOCK, held)
        try:
            for temporary, target in moves:
                os.replace(temporary, target)
            self._staged = []
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, previous)

    def discard(self):
        for temporary, _, _ in self._staged:
            try:
                os.remove(temporary)
            except FileNotFoundError:
                pass
        self._staged = []

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.discard()
        return False


def _keep_owner_and_mode(temporary, status):
    try:
        os.chown(temporary, status.st_uid, status.st_gid)
    except PermissionError:
        pass  # only root may give a file away; the mode is still kept
    os.chmod(temporary, stat.S_IMODE(status.st_mode))
