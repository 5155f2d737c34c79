# SPDX-License-Identifier: MIT
"""Figures for papers: the numbers at risk under an axis, and the command line's plot options.

What is checked is what is drawn (the axes' lines, collections and texts,
their places once rendered), not pixels.
"""

import math
import warnings

import matplotlib
import numpy as np
import pandas as pd
import pytest

import tavisk
from tavisk import _cli, _plot
from support import FIXTURES, assert_same_bits, png_size, run_cli

LUNG = pd.read_csv(FIXTURES / "lung_subjects.csv")
LUNG["sex"] = LUNG["group"].map({1: "male", 2: "female"})


def lung_fit(pmix, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(LUNG, time="time", event="status", group="sex",
                          pmix={"female": pmix}, nmix=math.inf, **options)


def new_axes():
    return _plot.new_figure().add_subplot()


def at_risk_texts(ax):
    return [t for t in ax.texts if t.get_gid() == _plot.AT_RISK_GID]


def rows_of(ax):
    """{row label: [(x of the tick, count)]} of the counts written under ax."""
    texts = at_risk_texts(ax)
    heights = {}
    for text in texts:
        heights.setdefault(round(text.get_transform().transform((0, 0))[1], 3), []).append(text)
    rows = {}
    for line in heights.values():
        label = next(t for t in line if not t.get_text().isdigit())
        rows[label.get_text()] = [(t.get_position()[0], int(t.get_text())) for t in line
                                  if t.get_text().isdigit()]
    return rows


def test_the_counts_of_several_fits_go_under_one_axis_without_redrawing_a_curve():
    ax = new_axes()
    men, women, mixture = lung_fit(0, label="men"), lung_fit(1, label="women"), \
        lung_fit(0.5, label="mixture")
    for fit, colour in ((men, "C0"), (women, "C1"), (mixture, "black")):
        fit.plot(ax=ax, color=colour)
    lines, bands = list(ax.get_lines()), list(ax.collections)
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert tavisk.add_at_risk_counts(men, women, mixture, ax=ax) is ax
    assert ax.get_lines() == lines and list(ax.collections) == bands
    assert [t.get_text() for t in ax.get_legend().get_texts()] == legend == \
        ["men", "women", "mixture"]
    ticks = list(ax.get_xticks())
    assert ticks == [0, 200, 400, 600, 800, 1000]
    rows = rows_of(ax)
    # The three fits share their samples: one row per group, named by it and the weights
    # it has in the curves.
    assert sorted(rows) == ["Number at risk", "sex = female (weight 0.5 to 1)",
                            "sex = male (weight 0.5 to 1)"]
    for sex in ("male", "female"):
        assert rows[f"sex = {sex} (weight 0.5 to 1)"] == \
            [(t, int((LUNG[LUNG.sex == sex].time >= t).sum())) for t in ticks]
    # A second call replaces the rows, at the ticks it was given.
    tavisk.add_at_risk_counts(mixture, ax=ax, times=[0, 500], labels=["men", "women"])
    rows = rows_of(ax)
    assert sorted(rows) == ["Number at risk", "men", "women"]
    assert rows["men"] == [(0, 138), (500, int((LUNG[LUNG.sex == "male"].time >= 500).sum()))]
    assert list(ax.get_xticks()) == [0, 500]
    with pytest.raises(ValueError, match=r"1 names for 2 rows: sex = male \(weight 0.5\), "
                                         r"sex = female \(weight 0.5\)"):
        tavisk.add_at_risk_counts(mixture, ax=ax, labels=["one"])


def test_fits_of_other_samples_with_the_same_groups_are_told_apart_by_their_labels():
    ax = new_axes()
    everyone = lung_fit(0.5, label="all")
    later = tavisk.fit(LUNG[LUNG.time > 100], time="time", event="status", group="sex",
                       pmix={"female": 0.5}, nmix=math.inf, label="past day 100")
    tavisk.add_at_risk_counts(everyone, later, ax=ax, times=[0, 200])
    rows = rows_of(ax)
    assert sorted(rows) == ["Number at risk", "all: sex = female (weight 0.5)",
                            "all: sex = male (weight 0.5)",
                            "past day 100: sex = female (weight 0.5)",
                            "past day 100: sex = male (weight 0.5)"]
    assert rows["past day 100: sex = male (weight 0.5)"][0] == \
        (0, int((LUNG[LUNG.sex == "male"].time > 100).sum()))


def test_labels_never_run_into_six_digit_counts_and_counts_line_up_on_the_right():
    rng = np.random.default_rng(11)
    n = 240_000
    time = np.ceil(rng.exponential(1000, n))
    region = np.where(rng.uniform(size=n) < 0.5, "north", "a region of a long name")
    fit = tavisk.fit(time=time, event=rng.uniform(size=n) < 0.6, group=region, pmix=0.5,
                     nmix=math.inf)
    ax = new_axes()
    ax.set_xlabel("days since entry\n(calendar days)", fontsize=14)
    ax = fit.plot(ax=ax, at_risk=True)
    figure = ax.figure
    figure.canvas.draw()  # places the axis label
    renderer = figure.canvas.get_renderer()
    texts = at_risk_texts(ax)
    boxes = {id(t): t.get_window_extent(renderer) for t in texts}
    counts = [t for t in texts if t.get_text().isdigit()]
    labels = [t for t in texts if not t.get_text().isdigit()]
    assert max(int(t.get_text()) for t in counts) >= 100_000
    assert min(boxes[id(t)].x0 for t in labels) >= 0  # inside the figure
    for label in labels[1:]:
        same_row = [c for c in counts if abs(boxes[id(c)].y0 - boxes[id(label)].y0) < 1]
        assert same_row and boxes[id(label)].x1 < min(boxes[id(c)].x0 for c in same_row) - 2
    ticks = sorted({t.get_position()[0] for t in counts})
    for tick in ticks:
        column = [boxes[id(c)] for c in counts if c.get_position()[0] == tick]
        assert len(column) == 2 and abs(column[0].x1 - column[1].x1) < 0.5  # right-aligned
        widest = max(column, key=lambda box: box.width)
        centre = ax.transData.transform((tick, 0))[0]
        assert abs((widest.x0 + widest.x1) / 2 - centre) < 1.5  # the column under its tick
    # The rows sit under the axis and its two-line label, in the figure.
    label_bottom = ax.xaxis.label.get_window_extent(renderer).y0
    assert all(0 <= boxes[id(t)].y0 and boxes[id(t)].y1 < label_bottom for t in texts)


def test_a_range_draws_a_curve_per_pmix_along_the_scale_and_its_envelope_to_the_end():
    fits = lung_fit([0.2, 0.5, 0.8])
    ax = fits.plot(ax=new_axes(), linestyle=":")
    curves = ax.get_lines()
    assert [line.get_label() for line in curves] == ["pmix = 0.2", "pmix = 0.5", "pmix = 0.8"]
    assert {line.get_linestyle() for line in curves} == {":"}  # kwargs reach each curve
    colours = [matplotlib.colors.to_rgb(line.get_color()) for line in curves]
    viridis = matplotlib.colormaps["viridis"]
    # Along the sequential scale, within one of its 256 steps.
    assert np.allclose(colours, [viridis(v)[:3] for v in (0.1, 0.5, 0.9)], atol=0.01)
    assert not ax.collections  # no bands by default, nor marks
    assert ax.get_legend().get_title().get_text() == "pmix: the weight of sex = female"
    marked = fits.plot(ax=new_axes(), censor=True)
    assert len([line for line in marked.get_lines() if line.get_gid() == "tavisk-censor"]) == 3
    envelope = fits.plot(ax=new_axes(), kind="envelope")
    (shade,) = envelope.collections
    assert envelope.get_legend().get_title().get_text() == "pmix: the weight of sex = female"
    dashed = [line for line in envelope.get_lines() if line.get_linestyle() == "--"]
    assert len(dashed) == 4  # the lower and upper limits at each end of the range
    ends = {f.drawn_end for f in fits}
    assert {line.get_xdata()[-1] for line in dashed} <= ends  # held as the curves are
    assert shade.get_paths()[0].vertices[:, 0].max() == max(ends)


# ------------------------------------------------------------ the command line


@pytest.fixture()
def lung_csv(tmp_path):
    path = tmp_path / "lung.csv"
    LUNG[["time", "status", "sex"]].to_csv(path, index=False)
    return path


LUNG_ARGS = ("--event", "status", "--group", "sex", "--pmix", "female=0.5", "--nmix", "inf")


def drawn_by_cli(monkeypatch, *args):
    """Runs the command line in this process and returns the figure that it saved."""
    figures = []
    made = _plot.new_figure

    def recorded():
        figures.append(made())
        return figures[-1]

    monkeypatch.setattr(_plot, "new_figure", recorded)
    assert _cli.main(list(map(str, args))) == 0
    (figure,) = figures
    return figure


def test_the_command_lines_plot_takes_title_labels_size_dpi_and_a_risk_table(
        tmp_path, lung_csv, monkeypatch, capsys):
    figure = drawn_by_cli(monkeypatch, lung_csv, *LUNG_ARGS, "--plot", tmp_path / "lung.png",
                          "--title", "Lung", "--xlabel", "days", "--ylabel", "S(t)",
                          "--size", "6,4", "--dpi", "120", "--risk-table")
    capsys.readouterr()
    (ax,) = figure.axes
    assert (ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) == ("Lung", "days", "S(t)")
    assert ax.get_ylim() == (0, 1.02)
    curve = ax.get_lines()[0]
    assert curve.get_label() == "sex = male (weight 0.5), sex = female (weight 0.5)"
    assert len([line for line in ax.get_lines() if line.get_gid() == "tavisk-censor"]) == 1
    assert {"Number at risk", "sex = male (weight 0.5)", "sex = female (weight 0.5)"} <= \
        {t.get_text() for t in ax.texts}
    assert png_size((tmp_path / "lung.png").read_bytes()) == (720, 480)

    figure = drawn_by_cli(monkeypatch, lung_csv, *LUNG_ARGS, "--plot", tmp_path / "bare.png",
                          "--no-censor")
    (ax,) = figure.axes
    assert [line.get_gid() for line in ax.get_lines()] == [None]
    assert ax.get_title() == "" and not at_risk_texts(ax)
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("time", "survival probability")
    assert png_size((tmp_path / "bare.png").read_bytes()) == (800, 500)


@pytest.mark.parametrize("name, signature", [
    ("curve.svg", b"<?xml"), ("curve.pdf", b"%PDF-"), ("curve.PNG", b"\x89PNG")])
def test_the_command_lines_plot_format_follows_the_suffix(tmp_path, name, signature):
    done = run_cli("--plot", name, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / name).read_bytes()[:len(signature)] == signature


@pytest.mark.parametrize("arguments, message", [
    (["--plot", "curve.jpg"], "--plot curve.jpg: the format follows the name's suffix, which "
                              "must be .png, .svg or .pdf, not .jpg"),
    (["--plot", "curve"], "--plot curve: the format follows the name's suffix, which must be "
                          ".png, .svg or .pdf"),
    (["--title", "x"], "--title needs --plot FILE"),
    (["--dpi", "100", "--risk-table"], "--dpi and --risk-table need --plot FILE"),
    (["--plot", "c.png", "--size", "8"], "--size must be a width and height in inches, each "
                                         "from 1 to 50, such as 8,5; got '8'"),
    (["--plot", "c.png", "--size", "0,5"], "--size must be a width and height in inches, each "
                                           "from 1 to 50, such as 8,5; got '0,5'"),
    (["--plot", "c.png", "--dpi", "5000"], "--dpi must be from 20 to 1200, got 5000"),
    (["--plot", "c.png", "--size", "50,50", "--dpi", "1200"],
     "--size 50,50 at --dpi 1200 makes more than 10^8 pixels; give a smaller size or dpi"),
], ids=["other suffix", "no suffix", "title alone", "two alone", "one number", "zero width",
        "dpi", "pixels"])
def test_bad_plot_options_are_one_line_and_write_nothing(tmp_path, arguments, message):
    (tmp_path / "c.png").write_bytes(b"old")
    done = run_cli(*arguments, "--out", "table.csv", cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"tavisk: {message}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["c.png"]
    assert (tmp_path / "c.png").read_bytes() == b"old"


@pytest.mark.parametrize("pmix", ["female=0.5", "female=0.3,0.5"])
def test_times_with_out_write_the_paper_table(tmp_path, lung_csv, pmix):
    arguments = [a if a != "female=0.5" else pmix for a in LUNG_ARGS]
    done = run_cli(lung_csv, *arguments, "--times", "180,365,730", "--out", "table.csv",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "wrote the paper table to table.csv" in done.stdout
    written = pd.read_csv(tmp_path / "table.csv", dtype=str, keep_default_na=False)
    weights = [float(w) for w in pmix.split("=")[1].split(",")]
    fitted = lung_fit(weights if len(weights) > 1 else weights[0])
    expected = fitted.summary_table([180, 365, 730])
    assert list(written.columns) == list(expected.columns)
    assert written.iloc[:, -1].tolist() == expected.iloc[:, -1].tolist()
    assert written["sex = male: at risk"].astype(int).tolist() == \
        expected["sex = male: at risk"].tolist()
    done = run_cli(lung_csv, *arguments, "--times", "365", "--out", "-", cwd=tmp_path)
    assert done.stdout.splitlines()[0] == ",".join(expected.columns)
