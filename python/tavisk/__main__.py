# SPDX-License-Identifier: MIT
"""python3 -m tavisk: the command line (see tavisk._cli)."""

import sys

from ._cli import main

sys.exit(main())
