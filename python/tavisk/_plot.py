# SPDX-License-Identifier: MIT
"""Drawing an estimate or a fit: the step curve with its shaded band.

matplotlib is imported here, on first use only, so that the rest of the
package works without it.  The curves set no axis limits: several curves
drawn on one axis each widen it as far as they need, and only pin the
left edge of the axis at time 0 (a sticky edge, which autoscaling keeps).
The numbers at risk, written once the curves are drawn, fix the ticks
that they stand under.  Axis labels and titles are the user's: a plot
sets a label only where it is empty.
"""

import os

import numpy as np

from ._files import StagedOutputs

FIGURE_INCHES = (8, 5)
FIGURE_DPI = 100


def new_figure():
    """A figure on its own Agg canvas: no pyplot, no change of global backend."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=FIGURE_INCHES, dpi=FIGURE_DPI)
    FigureCanvasAgg(figure)
    return figure


def _axes(ax):
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    return ax


def plot_estimate(result, path=None, ax=None):
    """Draws result's curve and band on ax; with path, also writes a PNG.

    The curve starts at 1 at time 0 and is a post-step: the estimate at
    grid time t_k holds until the next grid time.  The band between lower
    and upper is shaded with the same steps.

    ax None and path given: a new figure on a non-interactive (Agg) canvas,
    leaving matplotlib's global backend as it is.  ax None and no path: the
    current pyplot axes.  ax given: drawn on it; with a path, its figure is
    written in the format that the path's suffix names (PNG without one, or
    for one matplotlib does not write; see figure_format), whole or not at
    all.  Returns the axes.
    """
    if ax is None and path is not None:
        ax = new_figure().add_subplot()
    ax = _axes(ax)
    times = np.concatenate([[0.0], result.time])
    _steps(ax, times, _from_one(result.surv), _from_one(result.lower), _from_one(result.upper),
           label="estimate", band_label="95% band")
    _finish(ax)
    if path is not None:
        save_figure(ax.figure, path)
    return ax


# Censor marks closer than this on the axis could not be told apart, so the
# core keeps the first of each bin this wide (tavisk_fit_censor_marks).
MARK_SPACING_POINTS = 4.0


def plot_fit(fit, ax=None, ci=True, censor=True, at_risk=False, **kwargs):
    """Draws fit's curve from (0, 1) to the end of follow-up on ax (default: pyplot's axes).

    ci        shade the band between the lower and upper limits, in the
              curve's colour; a simultaneous band (fit(band="simultaneous"))
              over its range only, named in the legend ("95% simultaneous
              band, [6, 14]")
    censor    mark the censoring times on the curve ("|", in its colour).
              With more of them than the axis can show apart, the marks
              are thinned: one per bin of MARK_SPACING_POINTS of the
              axis's width (the first censoring in each), so that 10^6
              records do not turn the curve into a solid band.
    at_risk   add the numbers at risk of each sample under the axis
              (add_at_risk_counts; with several curves on one axis call
              that once, after the last)
    kwargs    go to matplotlib's step(): color, linestyle, linewidth,
              label (default: the fit's label, or the mixture and its
              pmix), ...
    Axis labels are set only where they are empty, so that those the user
    has set stay.  Returns the axes.
    """
    ax = _axes(ax)
    censor, at_risk = _renamed(kwargs, censor, at_risk)
    rows = fit._steps()
    end = fit.drawn_end
    # Hold the last value to the end of follow-up.
    times = np.concatenate([[0.0], rows["time"], [end]])
    curves = [np.concatenate([[1.0], rows[key], rows[key][-1:] if len(rows[key]) else [1.0]])
              for key in ("surv", "lower", "upper")]
    if kwargs.get("label") is None:
        kwargs["label"] = fit.label if fit.label is not None else f"mixture, pmix = {fit.pmix:g}"
    simultaneous = fit.band == "simultaneous"
    line = _steps(ax, times, *curves, band_label=None, band=ci and not simultaneous, **kwargs)
    if ci and simultaneous:
        _simultaneous_band(ax, fit, rows, line.get_color())
    if censor:
        width = ax.bbox.width / ax.figure.dpi * 72  # points
        mark_times, mark_surv, _ = fit._core.censor_marks(
            0.0, end, max(int(width / MARK_SPACING_POINTS), 1))
        ax.plot(mark_times, mark_surv, linestyle="none", marker="|", markersize=7,
                markeredgewidth=1, color=line.get_color(), alpha=line.get_alpha(),
                label="_nolegend_", gid="tavisk-censor")
    _finish(ax)
    if at_risk:
        add_at_risk_counts(fit, ax=ax)
    return ax


def band_legend(fit):
    """The legend of a simultaneous band: "95% simultaneous band, [6, 14]"."""
    start, stop = fit.band_times
    return f"{fit.conf_int * 100:.4g}% simultaneous band, [{start:g}, {stop:g}]"


def _simultaneous_band(ax, fit, rows, color):
    """Shades a simultaneous band over its range only, from band_from (the row in force
    there, or 1 before the first) to band_to or the curve's end, with its legend."""
    start, stop = fit.band_times
    stop = min(stop, fit.drawn_end)
    if not start <= stop:
        return
    time = np.asarray(rows["time"], dtype=np.float64)
    inside = (time > start) & (time <= stop)
    first = fit.at([start])
    lower = np.concatenate([np.asarray(first["lower"], dtype=np.float64),
                            np.asarray(rows["lower"])[inside]])
    upper = np.concatenate([np.asarray(first["upper"], dtype=np.float64),
                            np.asarray(rows["upper"])[inside]])
    times = np.concatenate([[start], time[inside], [stop]])
    shade = ax.fill_between(times, np.append(lower, lower[-1]), np.append(upper, upper[-1]),
                            step="post", alpha=0.25, linewidth=0, color=color,
                            label=band_legend(fit))
    shade.sticky_edges.x.append(0.0)


def _renamed(kwargs, censor, at_risk):
    """censor and at_risk, taking their names of tavisk 1.0 (show_censors, at_risk_counts)
    with a warning: passed on, matplotlib would refuse them."""
    import warnings

    for old, new in (("show_censors", "censor"), ("at_risk_counts", "at_risk")):
        if old in kwargs:
            warnings.warn(f"plot({old}=) is now plot({new}=)", DeprecationWarning,
                          stacklevel=4)
            value = bool(kwargs.pop(old))
            censor, at_risk = (value, at_risk) if new == "censor" else (censor, value)
    return censor, at_risk


def plot_bootstrap(boot, ax=None, ci=True, censor=True, at_risk=False, **kwargs):
    """Draws boot's fit (see plot_fit) and its bootstrap limits as dashed steps on ax.

    The limits start at 1 at time 0 and hold their last value to the end
    of follow-up, like the curve.  Returns the axes.
    """
    ax = _axes(ax)
    censor, at_risk = _renamed(kwargs, censor, at_risk)
    drawn = len(ax.get_lines())
    plot_fit(boot.fit, ax=ax, ci=ci, censor=censor, **kwargs)
    color = ax.get_lines()[drawn].get_color()  # the fit's curve, its first line
    end = boot.fit.drawn_end
    times = np.concatenate([[0.0], boot.time, [end]])
    for key, values in (("lower", boot.boot_lower), ("upper", boot.boot_upper)):
        steps = np.concatenate([[1.0], values, values[-1:] if len(values) else [1.0]])
        (line,) = ax.step(times, steps, where="post", linestyle="--", linewidth=1, color=color,
                          label=(f"bootstrap {boot.level * 100:.4g}% limits, "
                                 f"{boot.replicates} replicates" if key == "lower"
                                 else "_nolegend_"))
        line.sticky_edges.x.append(0.0)
    _finish(ax)
    if at_risk:
        add_at_risk_counts(boot.fit, ax=ax)
    return ax


def plot_range(fits, ax=None, kind="curves", ci=True, cmap="viridis", **kwargs):
    """Draws a FitRange: each pmix's curve coloured along the sequential cmap
    (kind="curves", the band of each with ci), or the envelope of the curves
    shaded, with the band of each end of the range dashed (kind="envelope").
    Returns the axes."""
    import matplotlib

    if kind not in ("curves", "envelope"):
        raise ValueError(f"kind must be 'curves' or 'envelope', got {kind!r}")
    ax = _axes(ax)
    colours = matplotlib.colormaps[cmap]
    span = fits.pmix.max() - fits.pmix.min()
    def colour(f):
        return colours(0.1 + 0.8 * ((f.pmix - fits.pmix.min()) / span if span > 0 else 0.5))
    if kind == "curves":
        # The curves share their censoring times: marks on each would only clutter.
        kwargs.setdefault("censor", False)
        for f in fits:
            plot_fit(f, ax=ax, ci=ci, label=f"pmix = {f.pmix:g}", color=colour(f), **kwargs)
        _name_the_weight(ax, fits)
        return ax
    envelope = fits.envelope()
    time = np.asarray(envelope["time"], dtype=np.float64)
    low, high = (np.asarray(envelope[k], dtype=np.float64) for k in ("low", "high"))
    defined = ~np.isnan(low)
    shade = ax.fill_between(time[defined], low[defined], high[defined], step="post",
                            alpha=0.35, linewidth=0, color=colours(0.5),
                            label=f"pmix from {fits.pmix.min():g} to {fits.pmix.max():g}")
    shade.sticky_edges.x.append(0.0)
    for f in (fits.fit_at(int(np.argmin(fits.pmix))), fits.fit_at(int(np.argmax(fits.pmix)))):
        rows = f._steps()
        # Held to the end of follow-up, as the curves are.
        t = np.concatenate([[0.0], rows["time"], [f.drawn_end]])
        for key in ("lower", "upper"):
            values = _from_one(rows[key])
            (line,) = ax.step(t, np.concatenate([values, values[-1:]]), where="post",
                              linestyle="--",
                              linewidth=1, color=colour(f),
                              label=f"band at pmix = {f.pmix:g}" if key == "lower" and ci
                              else "_nolegend_")
            line.set_visible(ci)
            line.sticky_edges.x.append(0.0)
    _finish(ax)
    _name_the_weight(ax, fits)
    return ax


def _name_the_weight(ax, fits):
    # "pmix = 0.3" says nothing of which group it weights: the legend's title does.
    ax.legend(title=f"pmix: the weight of {fits.labels[1]}", title_fontsize="small")


def _finish(ax):
    # Only where empty: labels that the user has set stay.
    if not ax.get_xlabel():
        ax.set_xlabel("time")
    # A panel that shares its y axis and hides its numbers takes no label either.
    ticks = ax.yaxis.get_major_ticks()
    numbered = not ticks or ticks[0].label1.get_visible() or ticks[0].label2.get_visible()
    if not ax.get_ylabel() and numbered:
        ax.set_ylabel("survival")
    ax.legend()


def _from_one(values):
    return np.concatenate([[1.0], values])


def _steps(ax, times, surv, lower, upper, band_label, band=True, **kwargs):
    kwargs.pop("where", None)
    (line,) = ax.step(times, surv, where="post", **kwargs)
    line.sticky_edges.x.append(0.0)
    if band:
        shade = ax.fill_between(times, lower, upper, step="post", alpha=0.25, linewidth=0,
                                color=line.get_color(),
                                label=band_label if band_label else "_nolegend_")
        shade.sticky_edges.x.append(0.0)
    return line


AT_RISK_GID = "tavisk-at-risk"
# Under the axis come its tick labels and its label (measured where the
# canvas can; else this many points), then a header line and the rows.
_BELOW_AXIS_POINTS = 34.0
_ROW_POINTS = 12.0


def add_at_risk_counts(*fits, ax=None, labels=None, times=None, fontsize="small"):
    """Writes the numbers at risk of several fits under one axis, like lifelines' function.

    fits      Fits (or Bootstraps, FitRanges: their fits), drawn on ax or not
    ax        the axes (default: pyplot's current axes)
    labels    one row label per row, in order (default: the group's label;
              the fit's label and the group's where two fits have the same
              group with other counts)
    times     where to count (default: the axis's ticks within its limits;
              the axis keeps these ticks, so that the counts stay under
              them)
    The rows are one per sample of each fit; a row that repeats another's
    counts (the same samples at another pmix) is written once.  Each count
    is the number at risk at that time (subjects whose time is >= t), right
    aligned in a column centred on its tick, so that numbers of any width
    line up; the row labels end left of the widest count at the first time.
    Nothing is redrawn: call it after the last curve.  A second call
    replaces the rows of the first.  Returns the axes.
    """
    import matplotlib.transforms as transforms

    ax = _axes(ax)
    fits = [f for each in fits for f in _fits_of(each)]
    if not fits:
        raise ValueError("add_at_risk_counts needs at least one fit")
    for text in [t for t in ax.texts if t.get_gid() == AT_RISK_GID]:
        text.remove()
    ax.autoscale_view()
    low, high = ax.get_xlim()
    if times is None:
        times = [t for t in ax.get_xticks() if low <= t <= high]
    times = np.asarray(times, dtype=np.float64)
    if times.size == 0:
        raise ValueError("add_at_risk_counts: no times to count at")
    ax.set_xticks(times)
    ax.set_xlim(low, high)

    rows = []  # (group label, fit label, counts)
    for f in fits:
        at = f.at(times)
        for sample in (1, 2):
            counts = [int(c) for c in np.asarray(at[f"n.risk{sample}"])]
            # Fit.at gives each distinct time once, ascending.
            order = np.searchsorted(np.asarray(at["time"]), times)
            row = (f.labels[sample - 1], f.label, [counts[k] for k in order])
            if not any(r[0] == row[0] and r[2] == row[2] for r in rows):
                rows.append(row)
    groups = [r[0] for r in rows]
    names = labels if labels is not None else [
        str(group) if groups.count(group) == 1 or label is None else f"{label}: {group}"
        for group, label, _ in rows]
    if len(names) != len(rows):
        raise ValueError(f"labels gives {len(names)} names for {len(rows)} rows: "
                         f"{', '.join(map(str, groups))}")

    below = _below_axis_points(ax)
    size = _points(fontsize)
    row_points = max(_ROW_POINTS, 1.45 * size)
    digit = 0.64 * size  # the width of a digit, which is the same for all of them
    widths = [max(len(str(r[2][k])) for r in rows) for k in range(len(times))]
    under = transforms.blended_transform_factory(ax.transData, ax.transAxes)
    left = min(range(len(times)), key=lambda k: times[k])
    reach = max(0.0, (low - times[left]) / (high - low) * ax.bbox.width / ax.figure.dpi * 72
                + 0.5 * widths[left] * digit)

    def place(transform, x, line):
        return transforms.offset_copy(transform, fig=ax.figure, x=x,
                                      y=-(below + line * row_points), units="points")
    header = ax.text(0, 0, "Number at risk", transform=place(ax.transAxes, -(reach + 8), 0),
                     ha="right", va="top", fontsize=fontsize, fontweight="bold",
                     gid=AT_RISK_GID)
    drawn = [header]
    for line, (name, row) in enumerate(zip(names, rows), start=1):
        drawn.append(ax.text(0, 0, name, transform=place(ax.transAxes, -(reach + 8), line),
                             ha="right", va="top", fontsize=fontsize, gid=AT_RISK_GID))
        for k, (t, count) in enumerate(zip(times, row[2])):
            ax.text(t, 0, str(count), transform=place(under, 0.5 * widths[k] * digit, line),
                    ha="right", va="top", fontsize=fontsize, gid=AT_RISK_GID)
    _make_room(ax, drawn, below + (len(rows) + 1) * row_points + 4)
    return ax


def _below_axis_points(ax):
    """How far under the axes their tick labels and x label reach, in points, and a gap."""
    try:
        renderer = ax.figure.canvas.get_renderer()
        reach = ax.bbox.y0 - ax.xaxis.get_tightbbox(renderer).y0
    except (AttributeError, TypeError):  # a canvas that cannot measure text
        return _BELOW_AXIS_POINTS
    return max(reach / ax.figure.dpi * 72 + 6, 12.0)


def _fits_of(each):
    if hasattr(each, "fit_at"):  # a FitRange: its fits share their samples and their counts
        return [each.fit_at(0)]
    if hasattr(each, "fit") and hasattr(each, "replicates"):  # a Bootstrap
        return [each.fit]
    return [each]


def _points(fontsize):
    from matplotlib.font_manager import FontProperties

    return FontProperties(size=fontsize).get_size_in_points()


def _make_room(ax, labels, below_points):
    """Widens the figure's margins so that the rows and their labels are inside it, unless a
    layout engine places the axes."""
    figure = ax.figure
    if figure.get_layout_engine() is not None:
        return
    height, width = figure.get_figheight() * 72, figure.get_figwidth() * 72
    params = figure.subplotpars
    # The axes' bottom must leave the rows' height under it.
    bottom = (below_points + 6) / height
    left = params.left
    try:
        renderer = figure.canvas.get_renderer()
    except AttributeError:  # a canvas that cannot measure text: the margin stays
        renderer = None
    if renderer is not None:
        # How far the longest label reaches past the figure's left edge, in points.
        past = max(-t.get_window_extent(renderer).x0 for t in labels) / figure.dpi * 72
        if past > -6:
            left = min(0.45, params.left + (past + 6) / width)
    figure.subplots_adjust(bottom=max(params.bottom, min(bottom, 0.6)), left=left)


def figure_format(path):
    """The format of a figure written to path: the one its suffix names where matplotlib
    writes it (.pdf, .svg, .png, ...), otherwise PNG."""
    suffix = os.path.splitext(os.path.basename(os.fsdecode(os.fspath(path))))[1][1:].lower()
    if not suffix:
        return "png"
    from matplotlib.backend_bases import FigureCanvasBase

    return suffix if suffix in FigureCanvasBase.get_supported_filetypes() else "png"


def save_figure(figure, path):
    """Writes figure to path in the format of its suffix, through StagedOutputs."""
    kind = figure_format(path)
    with StagedOutputs() as outputs:
        outputs.write(path, lambda stream: figure.savefig(stream, format=kind))
        outputs.commit()
