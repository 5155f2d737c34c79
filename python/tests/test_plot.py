"""Estimate.plot(): the curve and band that it draws, and the PNG it writes."""

import subprocess
import sys

import matplotlib
import numpy as np

import tavisk
from support import PYTHON_DIR, assert_same_bits, png_size

TAB1 = [[1, 5], [2, 4], [3, 3], [4, 2], [5, 1]]
TAB2 = [[1.5, 4], [2.5, 3], [3.5, 2], [4.5, 1]]
GRID = [[1, 0], [1.5, 1], [2, 0], [3, 0]]


def test_curve_starts_at_one_at_time_zero_and_steps_after_each_time():
    result = tavisk.estimate(TAB1, TAB2, 0.3, 100, GRID)
    ax = result.plot(ax=tavisk._plot.new_figure().add_subplot())
    (curve,) = ax.get_lines()
    assert curve.get_label() == "estimate" and curve.get_drawstyle() == "steps-post"
    assert_same_bits(curve.get_xdata(), [0, 1, 1.5, 2, 3], "curve times")
    assert_same_bits(curve.get_ydata(), np.concatenate([[1], result.surv]), "curve values")

    (band,) = ax.collections
    assert band.get_label() == "95% band"
    # The shaded outline holds both limits as post-steps from (0, 1).
    outline = band.get_paths()[0].vertices
    for limit in (result.lower, result.upper):
        for k, t in enumerate(result.time):
            assert np.any((outline[:, 0] == t) & (outline[:, 1] == limit[k])), (t, limit[k])
    assert np.any((outline[:, 0] == 0) & (outline[:, 1] == 1))

    assert (ax.get_xlabel(), ax.get_ylabel()) == ("time", "survival")
    assert [text.get_text() for text in ax.get_legend().get_texts()] == ["95% band", "estimate"]


def test_plot_to_a_path_writes_a_png_and_keeps_the_backend(tmp_path):
    backend = matplotlib.get_backend()
    result = tavisk.estimate(TAB1, TAB2, 0.3, 100, GRID)
    path = tmp_path / "curve.png"
    result.plot(path=str(path))
    assert png_size(path.read_bytes()) == (800, 500)
    assert matplotlib.get_backend() == backend
    assert [p.name for p in tmp_path.iterdir()] == ["curve.png"]


def test_importing_the_package_does_not_import_matplotlib():
    code = "import sys, tavisk; print('matplotlib' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], env={"PYTHONPATH": str(PYTHON_DIR)},
                          capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == "False", done.stderr
