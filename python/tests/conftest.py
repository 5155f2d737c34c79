# SPDX-License-Identifier: MIT
"""The tests exercise the installed package (pip install ./python), never the source folder.

Run them with the Python of the environment that has it installed; the
repository's test stage makes a fresh venv for them.  TAVISK_LIBRARY, when
set, makes them run on that library instead of the bundled one.
"""
