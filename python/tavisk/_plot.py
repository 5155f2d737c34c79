# SPDX-License-Identifier: MIT
"""Drawing an estimate or a fit: the step curve with its shaded band.

matplotlib is imported here, on first use only, so that the rest of the
package works without it.  The curves set no axis limits: several curves
drawn on one axis each widen it as far as they need, and only pin the
left edge of the axis at time 0 (a sticky edge, which autoscaling keeps).
The numbers at risk, written once the curves are drawn, fix the ticks
that they stand under.  Axis labels and titles are the user's: a plot
sets a label only where it is empty.

Every text that tavisk draws is drawn as given: a "$" is a dollar, never
the start of matplotlib's mathtext, and a text longer than LABEL_WIDTH
characters is cut with an ellipsis (a 100 kB label would overflow the
renderer).  A sample is named by its group and label ("sex = 2"), a curve
by its samples of non-zero weight and their weights ("sex = 1 (weight
0.6), sex = 2 (weight 0.4)"), the same rules as the R package's.  A call
refuses a keyword that it does not use, naming it; matplotlib's keywords
go on only to what draws them.
"""

import os

import numpy as np

from ._files import StagedOutputs

FIGURE_INCHES = (8, 5)
FIGURE_DPI = 100
LABEL_WIDTH = 60
TITLE_WIDTH = 120


def shorten(text, width=LABEL_WIDTH):
    """text cut to width characters, its last an ellipsis, where it is longer."""
    text = str(text)
    return text if len(text) <= width else text[:width - 1] + "\u2026"


def as_typed(text, width=LABEL_WIDTH):
    """text as matplotlib draws it literally: cut (shorten) and with each "$" escaped, so
    that "from $5 to $10" and "$$" are never read as mathtext."""
    return shorten(text, width).replace("$", r"\$")


def _number(x):
    return f"{x:g}"


def sample_name(fit, sample):
    """ "sex = 2": the group's name and the label of sample 1 or 2."""
    return f"{fit.names[2]} = {fit.labels[sample - 1]}"


def sample_weights(fit):
    return (1.0 - fit.pmix, fit.pmix)


def weighted_samples(fit):
    """The samples (1, 2) that have weight in the fit's mixture."""
    return [k for k, w in zip((1, 2), sample_weights(fit)) if w > 0]


def _weighted(name, weight_text):
    after = f" (weight {weight_text})"
    return shorten(name, max(8, LABEL_WIDTH - len(after))) + after


def mixture_label(fit, sep=", "):
    """What a curve mixes: its samples of non-zero weight with their weights."""
    return sep.join(_weighted(sample_name(fit, k), _number(sample_weights(fit)[k - 1]))
                    for k in weighted_samples(fit))


def weight_title(fit):
    """The legend's title of a range of pmix: which group pmix weights."""
    return shorten(f"pmix: the weight of {sample_name(fit, 2)}")


# The keywords that lifelines' plot takes, as tavisk reads them.
LIFELINES_NAMES = {"ci_show": "ci", "show_censors": "censor", "at_risk_counts": "at_risk"}
# Those of a plot call that are tavisk's own; the rest must be matplotlib's.
_OWN = ("ax", "ci", "censor", "at_risk", "loc", "iloc", "xlim")


def _line_keywords(who, kwargs, refused=()):
    """Checks that every keyword of kwargs is a property of matplotlib's Line2D (under
    any of its aliases), which the curve's step() takes, and that none is in refused;
    raises TypeError naming the others."""
    from matplotlib.lines import Line2D

    unknown = [key for key in kwargs if key in refused or not (
        hasattr(Line2D, f"set_{key}") or key in _line_aliases())]
    if unknown:
        names = ", ".join(repr(k) for k in unknown)
        hints = [_HINTS[k] for k in unknown if k in _HINTS]
        raise TypeError(f"{who}: unknown argument{'s' if len(unknown) > 1 else ''} {names}"
                        + "".join(f"; {h}" for h in hints)
                        + f"; it takes {', '.join(_OWN)}, lifelines' "
                          f"{', '.join(LIFELINES_NAMES)} and matplotlib's line properties "
                          f"(color, linestyle, linewidth, label, ...)")


_HINTS = {"where": "the curve is a step function: where='post' always",
          "colour": "color= is the line's colour",
          "mark_time": "censor=True marks the censorings",
          "conf_int": "ci=True shades the band"}


def _line_aliases():
    from matplotlib.lines import Line2D

    aliases = getattr(Line2D, "_alias_map", {}) or {}
    return {alias for names in aliases.values() for alias in names}


def _lifelines_keywords(who, kwargs, own):
    """Takes lifelines' names out of kwargs into own ({"ci": None or a value, ...}), refusing
    a name given twice with other values (ci=False with ci_show=True)."""
    for theirs, ours in LIFELINES_NAMES.items():
        if theirs in kwargs:
            value = kwargs.pop(theirs)
            if own[ours] is not None and bool(own[ours]) != bool(value):
                raise TypeError(f"{who}: {ours}={own[ours]!r} and {theirs}={value!r} say "
                                f"different things; give one")
            own[ours] = bool(value)
    return own


def _flag(value, default):
    return default if value is None else bool(value)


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


def plot_fit(fit, ax=None, ci=None, censor=None, at_risk=None, loc=None, iloc=None,
             xlim=None, **kwargs):
    """Draws fit's curve from (0, 1) to the end of follow-up on ax (default: pyplot's axes).

    ci        shade the band between the lower and upper limits, in the
              curve's colour (default True; lifelines' ci_show= too); a
              simultaneous band (fit(band="simultaneous")) over its range
              only, named in the legend ("95% simultaneous band, [6, 14]")
    censor    mark the censoring times on the curve ("|", in its colour;
              default True; lifelines' show_censors= too).
              With more of them than the axis can show apart, the marks
              are thinned: one per bin of MARK_SPACING_POINTS of the
              axis's width (the first censoring in each), so that 10^6
              records do not turn the curve into a solid band.
    at_risk   add the numbers at risk of each sample under the axis
              (add_at_risk_counts; with several curves on one axis call
              that once, after the last; lifelines' at_risk_counts= too)
    loc       as lifelines': draw the curve over a slice of times only,
              loc=slice(0, 365) (the steps from 0 up to and including day
              365), or up to one time, loc=365
    iloc      as lifelines': draw the steps of a slice of the curve's rows
              (of survival_function_, from time 0), iloc=slice(0, 10)
    xlim      the axis's limits, (left, right)
    kwargs    matplotlib's line properties, for the curve's step():
              color, linestyle, linewidth, label (default: the fit's
              label, or what the curve mixes, "sex = 1 (weight 0.6), sex
              = 2 (weight 0.4)"), ...; any other keyword is refused,
              naming it
    Axis labels are set only where they are empty, so that those the user
    has set stay.  Returns the axes.
    """
    who = "plot"
    own = _lifelines_keywords(who, kwargs, {"ci": ci, "censor": censor, "at_risk": at_risk})
    _line_keywords(who, kwargs)
    ax = _axes(ax)
    rows = fit._steps()
    end = fit.drawn_end
    # Hold the last value to the end of follow-up.
    times = np.concatenate([[0.0], rows["time"], [end]])
    curves = [np.concatenate([[1.0], rows[key], rows[key][-1:] if len(rows[key]) else [1.0]])
              for key in ("surv", "lower", "upper")]
    times, curves, end = _sliced(who, times, curves, end, loc, iloc)
    label = kwargs.get("label")
    kwargs["label"] = as_typed(mixture_label(fit) if label is None and fit.label is None
                               else fit.label if label is None else label)
    ci = _flag(own["ci"], True)
    simultaneous = fit.band == "simultaneous"
    line = _steps(ax, times, *curves, band_label=None, band=ci and not simultaneous, **kwargs)
    if ci and simultaneous:
        _simultaneous_band(ax, fit, rows, line.get_color(), times[0], end)
    if _flag(own["censor"], True) and end >= 0:
        width = ax.bbox.width / ax.figure.dpi * 72  # points
        mark_times, mark_surv, _ = fit._core.censor_marks(
            max(0.0, times[0]), end, max(int(width / MARK_SPACING_POINTS), 1))
        ax.plot(mark_times, mark_surv, linestyle="none", marker="|", markersize=7,
                markeredgewidth=1, color=line.get_color(), alpha=line.get_alpha(),
                label="_nolegend_", gid="tavisk-censor")
    _finish(ax)
    if xlim is not None:
        ax.set_xlim(*xlim)
    if _flag(own["at_risk"], False):
        add_at_risk_counts(fit, ax=ax)
    return ax


def band_legend(fit):
    """The legend of a simultaneous band: "95% simultaneous band, [6, 14]"."""
    start, stop = fit.band_times
    return f"{fit.conf_int * 100:.4g}% simultaneous band, [{start:g}, {stop:g}]"


def _simultaneous_band(ax, fit, rows, color, left, right):
    """Shades a simultaneous band over its range only, from band_from (the row in force
    there, or 1 before the first) to band_to or the curve's end, with its legend; within
    [left, right], the times drawn (loc=, iloc=)."""
    start, stop = fit.band_times
    start, stop = max(start, left), min(stop, fit.drawn_end, right)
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


def _sliced(who, times, curves, end, loc, iloc):
    """The step corners (times, [surv, lower, upper]) and the end of the drawn curve, cut to
    lifelines' loc= (a slice of times, or one time: up to it) or iloc= (a slice of rows from
    time 0); the last step held to the slice's end."""
    if loc is None and iloc is None:
        return times, curves, end
    if loc is not None and iloc is not None:
        raise TypeError(f"{who}: loc= and iloc= both cut the curve; give one")
    steps = times[:-1]  # the rows, from time 0; the last corner only holds the last value
    if iloc is not None:
        if not isinstance(iloc, slice):
            raise TypeError(f"{who}: iloc must be a slice of the curve's rows, such as "
                            f"slice(0, 10); got {iloc!r}")
        keep = np.arange(len(steps))[iloc]
        if keep.size == 0:
            raise ValueError(f"{who}: iloc={iloc!r} leaves no row of the curve")
        stop = times[keep[-1] + 1] if keep[-1] + 1 < len(times) else end
    else:
        if isinstance(loc, slice):
            if loc.step is not None:
                raise TypeError(f"{who}: loc takes a slice of times without a step, got {loc!r}")
            start = -np.inf if loc.start is None else float(loc.start)
            stop = np.inf if loc.stop is None else float(loc.stop)
        else:
            start, stop = -np.inf, float(loc)
        keep = np.flatnonzero((steps >= start) & (steps <= stop))
        if keep.size == 0:
            raise ValueError(f"{who}: loc={loc!r} holds no time of the curve")
        stop = min(stop, end)
    kept = [np.concatenate([c[keep], c[keep[-1]:keep[-1] + 1]]) for c in curves]
    return np.concatenate([steps[keep], [stop]]), kept, stop


def plot_bootstrap(boot, ax=None, ci=None, censor=None, at_risk=None, **kwargs):
    """Draws boot's fit (see plot_fit) and its bootstrap limits as dashed steps on ax.

    The limits start at 1 at time 0 and hold their last value to the end
    of follow-up, like the curve.  Returns the axes.
    """
    who = "plot"
    own = _lifelines_keywords(who, kwargs, {"ci": ci, "censor": censor, "at_risk": at_risk})
    for key in ("loc", "iloc"):
        if key in kwargs:
            raise TypeError(f"{who}: {key}= is not taken by a bootstrap's plot, whose limits "
                            f"are drawn over the whole curve; set xlim= instead")
    xlim = kwargs.pop("xlim", None)
    _line_keywords(who, kwargs)
    ax = _axes(ax)
    drawn = len(ax.get_lines())
    plot_fit(boot.fit, ax=ax, ci=own["ci"], censor=own["censor"], **kwargs)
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
    if xlim is not None:
        ax.set_xlim(*xlim)
    if _flag(own["at_risk"], False):
        add_at_risk_counts(boot.fit, ax=ax)
    return ax


def plot_range(fits, ax=None, kind="curves", ci=None, cmap="viridis", at_risk=None,
               xlim=None, **kwargs):
    """Draws a FitRange: each pmix's curve coloured along the sequential cmap
    (kind="curves", the band of each with ci=True; kwargs to each curve's plot_fit), or the
    envelope of the curves shaded, with the band of each end of the range dashed
    (kind="envelope"; ci=False leaves the bands out; it takes no line keywords, having no
    curve of its own).
    at_risk adds the numbers at risk of the samples, once; xlim sets the axis's limits.
    Returns the axes."""
    import matplotlib

    who = "FitRange.plot"
    if kind not in ("curves", "envelope"):
        raise ValueError(f"kind must be 'curves' or 'envelope', got {kind!r}")
    own = _lifelines_keywords(who, kwargs, {"ci": ci, "censor": kwargs.pop("censor", None),
                                            "at_risk": at_risk})
    if "label" in kwargs:
        raise TypeError(f"{who}: label= would name every curve alike; each is named by its "
                        f"pmix, and the legend's title by the group it weights")
    ax = _axes(ax)
    colours = matplotlib.colormaps[cmap]
    span = fits.pmix.max() - fits.pmix.min()
    def colour(f):
        return colours(0.1 + 0.8 * ((f.pmix - fits.pmix.min()) / span if span > 0 else 0.5))
    _line_keywords(who, kwargs)
    if kind == "curves":
        # The curves share their censoring times: marks on each would only clutter.
        censor = _flag(own["censor"], False)
        for f in fits:
            plot_fit(f, ax=ax, ci=_flag(own["ci"], False), censor=censor,
                     label=f"pmix = {f.pmix:g}",
                     color=colour(f), **kwargs)
    else:
        if kwargs or own["censor"]:
            given = list(kwargs) + (["censor"] if own["censor"] else [])
            raise TypeError(f"{who}: kind='envelope' draws no curve of its own, so it takes "
                            f"no {', '.join(repr(k) for k in given)}; kind='curves' draws "
                            f"one per pmix")
        _envelope(fits, ax, _flag(own["ci"], True), colours, colour)
    _finish(ax)
    _name_the_weight(ax, fits)
    if xlim is not None:
        ax.set_xlim(*xlim)
    if _flag(own["at_risk"], False):
        add_at_risk_counts(fits, ax=ax)
    return ax


def _envelope(fits, ax, ci, colours, colour):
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


def _name_the_weight(ax, fits):
    # "pmix = 0.3" says nothing of which group it weights: the legend's title does.
    ax.legend(title=as_typed(weight_title(fits.fits[0])), title_fontsize="small")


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
    labels    one row label per row, in order (default: the group's name and
              label with the sample's weight, "sex = 2 (weight 0.4)", or its
              weights, "(weight 0.2 to 0.6)"; the fit's label first where two
              fits have the same group with other counts)
    times     where to count (default: the axis's ticks within its limits;
              the axis keeps these ticks, so that the counts stay under
              them)
    The rows are one per sample of non-zero weight of each fit (a sample of
    no weight adds nothing to a curve); a row that repeats another's name
    and counts (the same samples at another pmix) is written once.  Each count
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

    rows = risk_rows(fits, times)
    names = [as_typed(name) for name in labels] if labels is not None else \
        [as_typed(row[0]) for row in rows]
    if len(names) != len(rows):
        raise ValueError(f"labels gives {len(names)} names for {len(rows)} rows: "
                         f"{', '.join(row[0] for row in rows)}")

    below = _below_axis_points(ax)
    size = _points(fontsize)
    row_points = max(_ROW_POINTS, 1.45 * size)
    digit = 0.64 * size  # the width of a digit, which is the same for all of them
    widths = [max(len(str(r[1][k])) for r in rows) for k in range(len(times))]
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
        for k, (t, count) in enumerate(zip(times, row[1])):
            ax.text(t, 0, str(count), transform=place(under, 0.5 * widths[k] * digit, line),
                    ha="right", va="top", fontsize=fontsize, gid=AT_RISK_GID)
    _make_room(ax, drawn, below + (len(rows) + 1) * row_points + 4)
    return ax


def risk_rows(fits, times):
    """The rows of a risk table of fits at times, [(name, counts)], by the analysis core's
    rule (tavisk_risk_rows): one per sample of non-zero weight, a sample of the same data
    shown once with its weights ("sex = 2 (weight 0.2 to 0.6)"), rows of other data that
    share a name led by their fit's label.  A count released by min_count is its text
    ("<10"), shown as it is (the first fit's release: a figure's fits share their data)."""
    from ._analysis import risk_rows as core_rows

    rows = core_rows([f._core for f in fits], [(f.names[2], *f.labels) for f in fits],
                     [f.label for f in fits], np.asarray(times, dtype=np.float64))
    first = fits[0]
    shown = []
    for name, counts in rows:
        if getattr(first, "min_count", 1) > 1 or getattr(first, "count_round", 1) > 1:
            from ._analysis import released
            counts = released(counts, first.min_count, first.count_round)
        shown.append((name, [c if isinstance(c, str) else int(c) for c in list(counts)]))
    return shown


def _below_axis_points(ax):
    """How far under the axes their tick labels and x label reach, in points, and a gap."""
    try:
        renderer = ax.figure.canvas.get_renderer()
        reach = ax.bbox.y0 - ax.xaxis.get_tightbbox(renderer).y0
    except (AttributeError, TypeError):  # a canvas that cannot measure text
        return _BELOW_AXIS_POINTS
    return max(reach / ax.figure.dpi * 72 + 6, 12.0)


def _fits_of(each):
    if hasattr(each, "fit_at"):  # a FitRange
        # Its fits share their samples and counts, so each sample's row is one, and only the
        # range of its weights needs the fits at the range's extremes: the smallest and
        # largest pmix, and those next to 0 and 1 (where a sample weighs least); the first
        # keeps the rows' order.
        pmix = np.asarray(each.pmix, dtype=np.float64)
        picked = {0, int(np.argmin(pmix)), int(np.argmax(pmix))}
        inner = np.flatnonzero(pmix > 0)
        if inner.size:
            picked.add(int(inner[np.argmin(pmix[inner])]))
        inner = np.flatnonzero(pmix < 1)
        if inner.size:
            picked.add(int(inner[np.argmax(pmix[inner])]))
        return [each.fit_at(k) for k in sorted(picked)]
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
        outputs.write(path, lambda stream: write_figure(figure, stream, kind))
        outputs.commit()


def write_figure(figure, stream, kind, **options):
    """figure.savefig to stream in the format kind; an SVG keeps its text as text (<text>
    elements a journal's editor can change), not as the glyphs' outlines."""
    import matplotlib

    with matplotlib.rc_context({"svg.fonttype": "none"}):
        figure.savefig(stream, format=kind, **options)
