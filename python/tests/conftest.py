"""Test set-up: import the package of this tree, whatever PYTHONPATH says."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
