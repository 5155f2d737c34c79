# SPDX-License-Identifier: MIT
"""Fits of the same samples over a range of pmix: tavisk.fit(pmix=[...]).

A sensitivity analysis over the mixture's weight: one Fit per pmix, made
from the same samples, with a stacked table, one summary line per pmix and
the envelope of the curves, all from the analysis core.
"""

import numpy as np

from . import _analysis


class FitRange:
    """Fits of the same samples over a range of pmix.  Build it with
    tavisk.fit(..., pmix=[...]).

    fits         the Fit of each pmix, in the order given
    pmix         the weights, an array
    labels, n, events, censored, nmix, method   as the fits have them
    table        the fits' tables stacked, with a first column pmix

    summary() gives one row per pmix (Fit.summary); summary_text(times=None)
    and print() one line per pmix (the median with its limits, and the
    estimate at the times); summary_table(times) the paper
    table with a column per pmix; envelope() the smallest and
    largest estimate over the range at every step time; contrast(a, b) the
    difference between two of them; plot() draws the curves or the
    envelope.  len(), iteration and indexing give the fits.
    """

    def __init__(self, fits):
        self.fits = list(fits)
        first = self.fits[0]
        self.pmix = np.array([f.pmix for f in self.fits], dtype=np.float64)
        self.labels, self.names = first.labels, first.names
        self.n, self.events, self.censored = first.n, first.events, first.censored
        self.nmix, self.method, self.stype = first.nmix, first.method, first.stype
        self.conf_int, self.conf_type, self.dropped = first.conf_int, first.conf_type, first.dropped

    @property
    def table(self):
        return self._stacked(lambda f: f.table)

    def at(self, times):
        """Each fit's curve at the times (Fit.at), stacked with a first column pmix."""
        return self._stacked(lambda f: f.at(times))

    def _stacked(self, frame_of):
        from ._fit import _frame

        frames = [frame_of(f) for f in self.fits]
        keys = frames[0].columns if hasattr(frames[0], "columns") else frames[0].dtype.names
        columns = {"pmix": np.concatenate([np.full(len(t), f.pmix) for t, f in
                                           zip(frames, self.fits)])}
        for key in keys:
            columns[key] = np.concatenate([np.asarray(t[key]) for t in frames])
        return _frame(columns)

    def envelope(self):
        """The envelope of the curves: a DataFrame (a structured array without pandas)
        with the columns time, low and high, at 0 and every step time of any fit; NaN
        where one of the curves is undefined."""
        from ._fit import _frame

        time, low, high = _analysis.envelope([f._core for f in self.fits])
        return _frame({"time": time, "low": low, "high": high})

    def contrast(self, pmix_a, pmix_b):
        """The difference between the mixtures at pmix_a and pmix_b (Fit.contrast)."""
        return self.fits[0].contrast(pmix_a, pmix_b)

    def summary(self, rmean=None):
        """Each fit's one-row summary (Fit.summary), stacked: a DataFrame (a structured
        array without pandas), one row per pmix in the order given."""
        rows = [f.summary(rmean) for f in self.fits]
        if hasattr(rows[0], "index"):
            import pandas

            return pandas.concat(rows)
        return np.concatenate(rows)

    def summary_text(self, times=None, decimals=2, source=None):
        """The samples, then one line per pmix: the median with its limits and the
        estimate at the times with its limits, to the decimals given."""
        times = np.asarray([] if times is None else times, dtype=np.float64).ravel()
        return _analysis.range_summary([f._core for f in self.fits], self.names[2],
                                       self.labels[0], self.labels[1], source, self.dropped,
                                       times, decimals)

    def summary_table(self, times=None, decimals=2):
        """The paper table over the range (Fit.summary_table): the samples' counts at each
        time, then one column of estimates with their limits per fit, headed "S(t) (95% CI)
        at pmix = P"."""
        from ._fit import _level, _paper_table

        return _paper_table(self.fits, self.fits[0]._core.default_times() if times is None
                            else times, decimals,
                            [f"S(t) ({_level(f.conf_int)} CI) at pmix = {f.pmix:g}"
                             for f in self.fits])

    def __str__(self):
        return self.summary_text()

    def __repr__(self):
        return (f"<tavisk.FitRange: {len(self.fits)} values of pmix from {self.pmix.min():g} "
                f"to {self.pmix.max():g}, {sum(self.n)} subjects>")

    def __len__(self):
        return len(self.fits)

    def __iter__(self):
        return iter(self.fits)

    def __getitem__(self, index):
        return self.fits[index]

    def plot(self, ax=None, kind="curves", ci=None, cmap="viridis", **kwargs):
        """Draws the curve of each pmix coloured along cmap (kind="curves"; with ci=True
        each band too), or the envelope over the range with the bands of its two ends
        (kind="envelope"; ci=False leaves the bands out); returns the axes.  With
        kind="curves", kwargs go to Fit.plot: censor=True marks the censorings on each
        curve (off by default, as the curves share them), linestyle=, linewidth=, ...;
        the envelope takes none of them.  at_risk=True adds the numbers at risk of the
        samples (tavisk.add_at_risk_counts(fits, ax=ax)), xlim= the axis's limits."""
        from ._plot import plot_range

        return plot_range(self, ax=ax, kind=kind, ci=ci, cmap=cmap, **kwargs)
