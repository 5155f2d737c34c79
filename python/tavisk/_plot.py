"""Drawing an estimate: the step curve with its shaded 95% band.

matplotlib is imported here, on first use only, so that the rest of the
package works without it.
"""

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


def plot_estimate(result, path=None, ax=None):
    """Draws result's curve and band on ax; with path, also writes a PNG.

    The curve starts at 1 at time 0 and is a post-step: the estimate at
    grid time t_k holds until the next grid time.  The band between lower
    and upper is shaded with the same steps.

    ax None and path given: a new figure on a non-interactive (Agg) canvas,
    leaving matplotlib's global backend as it is.  ax None and no path: a
    new pyplot figure, shown the way the caller's backend shows figures.
    ax given: drawn on it; with a path, its figure is written as PNG.
    The PNG is written whole or not at all.  Returns the axes.
    """
    if ax is None:
        if path is not None:
            ax = new_figure().add_subplot()
        else:
            import matplotlib.pyplot as plt

            ax = plt.figure(figsize=FIGURE_INCHES).add_subplot()
    _draw(result, ax)
    if path is not None:
        save_png(ax.figure, path)
    return ax


def save_png(figure, path):
    with StagedOutputs() as outputs:
        figure.savefig(outputs.stage(path), format="png")
        outputs.commit()


def _draw(result, ax):
    def from_one(values):
        return np.concatenate([[1.0], values])

    times = np.concatenate([[0.0], result.time])
    ax.fill_between(times, from_one(result.lower), from_one(result.upper), step="post",
                    alpha=0.25, linewidth=0, label="95% band")
    ax.step(times, from_one(result.surv), where="post", label="estimate")
    ax.set_xlabel("time")
    ax.set_ylabel("survival")
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    ax.legend()
