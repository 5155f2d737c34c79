"""Writing output files whole or not at all.

Each output is first written to a temporary file in the folder of its
final name, and renamed onto that name (os.replace, atomic on one file
system) only once every output is complete.  On failure the temporary
files are removed, and any existing file of the final name is untouched.
"""

import os
import secrets


class StagedOutputs:
    """Temporary files that become their final names together on commit().

    Use as a context manager: leaving the block with an exception removes
    every temporary file; leaving it normally without commit() does too.
    """

    def __init__(self):
        self._staged = []  # (temporary path, final path)

    def stage(self, final_path):
        """Creates an empty temporary file beside final_path; returns its path."""
        folder = os.path.dirname(os.path.abspath(final_path))
        base = os.path.basename(final_path)
        while True:
            temporary = os.path.join(folder, f".{base}.{secrets.token_hex(4)}.tmp")
            try:
                # Mode 0666 less the umask, as the final file would get.
                os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            except FileExistsError:
                continue
            except OSError as error:
                # Report the name the caller asked for, not the temporary one.
                raise OSError(error.errno, error.strerror, final_path) from None
            self._staged.append((temporary, final_path))
            return temporary

    def commit(self):
        for temporary, final_path in self._staged:
            os.replace(temporary, final_path)
        self._staged = []

    def discard(self):
        for temporary, _ in self._staged:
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
