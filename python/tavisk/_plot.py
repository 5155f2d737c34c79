# SPDX-License-Identifier: MIT
"""Drawing an estimate or a fit: the step curve with its shaded band.

matplotlib is imported here, on first use only, so that the rest of the
package works without it.  No axis limits are set: several curves drawn
on one axis each widen it as far as they need.  The curves only pin the
left edge of the axis at time 0 (a sticky edge, which autoscaling keeps).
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


def plot_fit(fit, ax=None, label=None, ci=True, show_censors=False, at_risk_counts=False,
             **kwargs):
    """Draws fit's curve from (0, 1) to the end of follow-up on ax (default: pyplot's axes).

    label         the legend entry (default: the mixture and its pmix)
    ci            shade the band between the lower and upper limits
    show_censors  mark the censoring times on the curve
    at_risk_counts  write each sample's numbers at risk under the axis, at
                  its tick positions; call it on the last curve drawn, once
                  the axis spans every curve
    Returns the axes.
    """
    ax = _axes(ax)
    rows = fit._steps()
    end = _follow_up_end(fit)
    # Hold the last value to the end of follow-up.
    times = np.concatenate([[0.0], rows["time"], [end]])
    curves = [np.concatenate([[1.0], rows[key], rows[key][-1:] if len(rows[key]) else [1.0]])
              for key in ("surv", "lower", "upper")]
    if label is None:
        label = f"mixture, pmix = {fit.pmix:g}"
    line = _steps(ax, times, *curves, label=label, band_label=None, band=ci, **kwargs)
    if show_censors:
        censored = censoring_times(fit)
        censored = censored[censored <= end]
        at = fit.at(censored)
        values = at["surv"].to_numpy() if hasattr(at, "to_numpy") else at["surv"]
        ax.plot(at["time"], values, linestyle="none", marker="|", markersize=8,
                color=line.get_color(), label="_nolegend_")
    _finish(ax)
    if at_risk_counts:
        _at_risk_counts(ax, fit)
    return ax


def plot_bootstrap(boot, ax=None, label=None, ci=True, show_censors=False,
                   at_risk_counts=False):
    """Draws boot's fit (see plot_fit) and its bootstrap limits as dashed steps on ax.

    The limits start at 1 at time 0 and hold their last value to the end
    of follow-up, like the curve.  Returns the axes.
    """
    ax = _axes(ax)
    drawn = len(ax.get_lines())
    plot_fit(boot.fit, ax=ax, label=label, ci=ci, show_censors=show_censors)
    color = ax.get_lines()[drawn].get_color()  # the fit's curve, its first line
    end = _follow_up_end(boot.fit)
    times = np.concatenate([[0.0], boot.time, [end]])
    for key, values in (("lower", boot.boot_lower), ("upper", boot.boot_upper)):
        steps = np.concatenate([[1.0], values, values[-1:] if len(values) else [1.0]])
        (line,) = ax.step(times, steps, where="post", linestyle="--", linewidth=1, color=color,
                          label=(f"bootstrap {boot.level * 100:.4g}% limits, "
                                 f"{boot.replicates} replicates" if key == "lower"
                                 else "_nolegend_"))
        line.sticky_edges.x.append(0.0)
    _finish(ax)
    if at_risk_counts:
        _at_risk_counts(ax, boot.fit)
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
        for f in fits:
            plot_fit(f, ax=ax, ci=ci, label=f"pmix = {f.pmix:g}", color=colour(f), **kwargs)
        return ax
    envelope = fits.envelope()
    time = np.asarray(envelope["time"], dtype=np.float64)
    low, high = (np.asarray(envelope[k], dtype=np.float64) for k in ("low", "high"))
    defined = ~np.isnan(low)
    shade = ax.fill_between(time[defined], low[defined], high[defined], step="post",
                            alpha=0.35, linewidth=0, color=colours(0.5),
                            label=f"pmix from {fits.pmix.min():g} to {fits.pmix.max():g}")
    shade.sticky_edges.x.append(0.0)
    for f in (fits.fits[int(np.argmin(fits.pmix))], fits.fits[int(np.argmax(fits.pmix))]):
        rows = f._steps()
        t = np.concatenate([[0.0], rows["time"]])
        for key in ("lower", "upper"):
            (line,) = ax.step(t, _from_one(rows[key]), where="post", linestyle="--",
                              linewidth=1, color=colour(f),
                              label=f"band at pmix = {f.pmix:g}" if key == "lower" and ci
                              else "_nolegend_")
            line.set_visible(ci)
            line.sticky_edges.x.append(0.0)
    _finish(ax)
    return ax


def censoring_times(fit):
    """The distinct times at which a sample of non-zero weight has a censoring."""
    counts = fit._core.samples.counts()
    weighed = np.zeros(len(counts["time"]), dtype=bool)
    if fit.pmix < 1:
        weighed |= counts["n.censor1"] > 0
    if fit.pmix > 0:
        weighed |= counts["n.censor2"] > 0
    return counts["time"][weighed]


def _follow_up_end(fit):
    """Where the drawn curve ends: where it is defined, or its last finite time."""
    end = fit.defined_to
    if np.isfinite(end):
        return end
    times = np.asarray(fit.table["time"], dtype=np.float64)
    return max([t for t in (times[-1:].tolist() + [0.0]) if np.isfinite(t)])


def _finish(ax):
    ax.set_xlabel("time")
    ax.set_ylabel("survival")
    ax.legend()


def _from_one(values):
    return np.concatenate([[1.0], values])


def _steps(ax, times, surv, lower, upper, label, band_label, band=True, **kwargs):
    (line,) = ax.step(times, surv, where="post", label=label, **kwargs)
    line.sticky_edges.x.append(0.0)
    if band:
        shade = ax.fill_between(times, lower, upper, step="post", alpha=0.25, linewidth=0,
                                color=line.get_color(),
                                label=band_label if band_label else "_nolegend_")
        shade.sticky_edges.x.append(0.0)
    return line


def _at_risk_counts(ax, fit):
    import matplotlib.transforms as transforms

    ax.autoscale_view()
    low, high = ax.get_xlim()
    ticks = [t for t in ax.get_xticks() if low <= t <= high]
    below_axis = transforms.blended_transform_factory(ax.transData, ax.transAxes)
    # The row labels end well left of the axis, so that a count centred on a
    # tick at the axis's left edge cannot run into them.
    axis_left = transforms.offset_copy(ax.transAxes, fig=ax.figure, x=-30, units="points")
    ax.text(0, -0.16, "at risk", transform=axis_left, ha="right", va="top", fontsize="small")
    for sample in (1, 2):
        y = -0.16 - 0.07 * sample
        ax.text(0, y, f"{fit.labels[sample - 1]}", transform=axis_left, ha="right",
                va="top", fontsize="small")
        counts = np.asarray(fit.at(np.asarray(ticks, dtype=np.float64))[f"n.risk{sample}"])
        for tick, count in zip(ticks, counts):
            ax.text(tick, y, f"{count}", transform=below_axis, ha="center", va="top",
                    fontsize="small")
    figure = ax.figure
    if figure.subplotpars.bottom < 0.3:
        figure.subplots_adjust(bottom=0.3)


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
