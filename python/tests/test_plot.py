# SPDX-License-Identifier: MIT
"""Estimate.plot(): the curve and band that it draws, and the PNG it writes."""

import math
import subprocess
import sys

import matplotlib
import numpy as np
import pytest

import tavisk
from support import assert_same_bits, png_size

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
    assert [text.get_text() for text in ax.get_legend().get_texts()] == ["estimate", "95% band"]


def test_plot_to_a_path_writes_a_png_and_keeps_the_backend(tmp_path):
    backend = matplotlib.get_backend()
    result = tavisk.estimate(TAB1, TAB2, 0.3, 100, GRID)
    path = tmp_path / "curve.png"
    result.plot(path=str(path))
    assert png_size(path.read_bytes()) == (800, 500)
    assert matplotlib.get_backend() == backend
    assert [p.name for p in tmp_path.iterdir()] == ["curve.png"]


@pytest.mark.parametrize("name, signature", [
    ("curve.pdf", b"%PDF-"), ("curve.svg", b"<?xml"), ("curve.PNG", b"\x89PNG"),
    ("curve", b"\x89PNG"), ("curve.csv", b"\x89PNG")])
def test_plot_to_a_path_writes_the_format_of_its_suffix_png_otherwise(tmp_path, name, signature):
    tavisk.estimate(TAB1, TAB2, 0.3, 100, GRID).plot(path=tmp_path / name)
    assert (tmp_path / name).read_bytes()[:len(signature)] == signature
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_importing_the_package_does_not_import_matplotlib():
    code = ("import sys, tavisk; t, e, g = tavisk.leukaemia_subjects(); "
            "tavisk.fit(time=t, event=e, group=g, pmix=0.5, nmix=42).summary_text(); "
            "print('matplotlib' in sys.modules)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60)
    assert done.stdout.strip() == "False", done.stderr


TIME6, EVENT6, GROUP6 = tavisk.leukaemia_subjects()


def leukaemia_fit(pmix):
    time, event, group = tavisk.leukaemia_subjects()
    return tavisk.fit(time=time, event=event, group=group, pmix=pmix, nmix=42)


def new_axes(**figure):
    return tavisk._plot.new_figure().add_subplot(**figure)


def marks_of(ax):
    return [line for line in ax.get_lines() if line.get_gid() == "tavisk-censor"]


def test_a_fit_is_drawn_from_time_zero_to_the_end_of_follow_up_with_its_band():
    fitted = leukaemia_fit(0.5)
    ax = fitted.plot(ax=new_axes(), censor=False)
    (curve,) = ax.get_lines()
    table = fitted.table
    assert curve.get_label() == "group = 6-MP (weight 0.5), group = placebo (weight 0.5)"
    assert_same_bits(curve.get_xdata(), np.concatenate([[0], table["time"], [35]]), "times")
    assert_same_bits(curve.get_ydata(), np.concatenate([[1], table["surv"], table["surv"][-1:]]),
                     "values")
    (band,) = ax.collections
    outline = band.get_paths()[0].vertices
    assert np.isclose(outline[:, 1].max(), 1) and outline[:, 1].min() == table["lower"].min()
    assert band.get_facecolor()[0][:3].tolist() == list(matplotlib.colors.to_rgb(
        curve.get_color()))


def test_several_fits_share_an_axis_that_widens_for_each():
    ax = new_axes()
    placebo = leukaemia_fit(1)  # follow-up to week 23
    placebo.plot(ax=ax, label="placebo", ci=False)
    assert ax.get_xlim()[1] < 30
    leukaemia_fit(0).plot(ax=ax, label="6-MP")  # to week 35
    assert ax.get_xlim()[0] == 0 and ax.get_xlim()[1] >= 35
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["placebo", "6-MP"]
    assert len(ax.collections) == 1  # one band: ci=False drew none


def test_keywords_go_to_matplotlib_and_the_band_and_marks_follow_the_line():
    ax = new_axes()
    ax.set_xlabel("weeks since remission")
    ax.set_title("trial 1")
    fitted = tavisk.fit(time=TIME6, event=EVENT6, group=GROUP6, pmix=0.5, nmix=42,
                        label="pooled")
    returned = fitted.plot(ax=ax, color="darkred", linestyle="--", linewidth=2)
    assert returned is ax
    curve, = [line for line in ax.get_lines() if line.get_gid() != "tavisk-censor"]
    (marks,) = marks_of(ax)
    assert (curve.get_color(), curve.get_linestyle(), curve.get_linewidth()) == \
        ("darkred", "--", 2)
    assert curve.get_label() == "pooled" and marks.get_color() == "darkred"
    assert ax.collections[0].get_facecolor()[0][:3].tolist() == \
        list(matplotlib.colors.to_rgb("darkred"))
    # Labels the user set stay; the empty one gets the default.
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_title()) == \
        ("weeks since remission", "survival", "trial 1")
    fitted.plot(ax=ax, label="again")
    assert ax.get_xlabel() == "weeks since remission"
    with pytest.raises(TypeError, match="plot: unknown argument 'colour'; color= is the line's"):
        fitted.plot(ax=ax, colour="red")  # refused by tavisk, before anything is drawn
    # lifelines' names are read as lifelines reads them.
    axes = new_axes()
    fitted.plot(ax=axes, show_censors=False, ci_show=False)
    assert not marks_of(axes) and not axes.collections


def test_censor_marks_sit_on_the_curve_at_each_censoring_time():
    fitted = leukaemia_fit(0.5)
    (marks,) = marks_of(fitted.plot(ax=new_axes()))
    assert marks.get_xdata().tolist() == [6, 9, 10, 11, 17, 19, 20, 25, 32, 34, 35]
    at = fitted.at(marks.get_xdata())
    assert_same_bits(marks.get_ydata(), np.asarray(at["surv"]), "marks on the curve")
    # A sample of no weight adds nothing to the curve, nor do its censorings.
    (placebo_marks,) = marks_of(leukaemia_fit(1).plot(ax=new_axes()))
    assert len(placebo_marks.get_xdata()) == 0  # the placebo arm has no censoring


def test_more_censorings_than_the_axis_shows_apart_are_thinned_to_one_per_bin():
    rng = np.random.default_rng(7)
    n = 20000
    event = rng.uniform(size=n) < 0.3
    time = np.round(rng.exponential(100, n), 3)
    fitted = tavisk.fit(time=time, event=event, group=np.arange(n) % 2, pmix=0.4,
                        nmix=math.inf)
    ax = fitted.plot(ax=new_axes(), ci=False)
    (marks,) = marks_of(ax)
    shown = np.asarray(marks.get_xdata())
    end = fitted.drawn_end
    bins = int(ax.bbox.width / ax.figure.dpi * 72 / tavisk._plot.MARK_SPACING_POINTS)
    censored = np.unique(time[~event & (time <= end)])
    assert 50 < bins < len(shown) * 2 and len(shown) <= bins < len(censored)
    # Each bin that holds a censoring has exactly one mark, its first censoring.
    width = end / bins
    first = {}
    for t in censored:
        first.setdefault(int(np.floor(t / width)), t)
    assert sorted(first.values()) == shown.tolist()
    assert_same_bits(marks.get_ydata(), np.asarray(fitted.at(shown)["surv"]), "marks")


def test_numbers_at_risk_under_the_ticks():
    fitted = leukaemia_fit(0.5)
    ax = fitted.plot(ax=new_axes(), at_risk=True)
    texts = {(round(t.get_position()[0], 6), t.get_text()) for t in ax.texts}
    ticks = [t for t in ax.get_xticks() if ax.get_xlim()[0] <= t <= ax.get_xlim()[1]]
    for tick in ticks:
        for sample in (1, 2):
            count = fitted.at([tick])[f"n.risk{sample}"].iloc[0]
            assert (round(tick, 6), str(count)) in texts
    assert {"Number at risk", "group = 6-MP (weight 0.5)", "group = placebo (weight 0.5)"} <= \
        {t.get_text() for t in ax.texts}
