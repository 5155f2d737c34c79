# SPDX-License-Identifier: MIT
"""Fits of the same samples over a range of pmix: tavisk.fit(pmix=[...]).

A sensitivity analysis over the mixture's weight: one Fit per pmix, made
from the same samples, with a stacked table, one summary line per pmix and
the envelope of the curves, all from the analysis core.  The summary and
the envelope are the core's, which makes the fits one at a time; a range
that the command line makes keeps no fit but the first, and makes each of
the others when it is wanted (FitRange.each()), so that its memory is that
of one fit, whatever the number of values.
"""

import numpy as np

from . import _analysis
from ._tables import frame as _frame
from ._tables import keys_of, paper_table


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
        self._fits = list(fits)
        self._setup(self._fits[0], [f.pmix for f in self._fits], None)

    @classmethod
    def one_at_a_time(cls, first, pmix, make):
        """A range that keeps only its first fit: make(p) makes the fit at each other value
        when it is wanted, and it is not kept."""
        self = cls.__new__(cls)
        self._fits = None
        self._setup(first, pmix, make)
        return self

    def _setup(self, first, pmix, make):
        self._first, self._make = first, make
        self.pmix = np.array(pmix, dtype=np.float64)
        self.labels, self.names = first.labels, first.names
        self.n, self.events, self.censored = first.n, first.events, first.censored
        self.nmix, self.method, self.stype = first.nmix, first.method, first.stype
        self.conf_int, self.conf_type, self.dropped = first.conf_int, first.conf_type, first.dropped

    @property
    def fits(self):
        """Every fit, in the order given (made now, and kept, for a range of one at a time)."""
        if self._fits is None:
            self._fits = list(self.each())
        return self._fits

    def each(self):
        """The fits one after another; for a range of one at a time, each made as it is
        reached and let go after."""
        if self._fits is not None:
            yield from self._fits
            return
        for k, p in enumerate(self.pmix.tolist()):
            yield self._first if k == 0 else self._make(p)

    def fit_at(self, k):
        """The fit of the k-th value."""
        if self._fits is not None:
            return self._fits[k]
        return self._first if k == 0 else self._make(float(self.pmix[k]))

    @property
    def table(self):
        return self._stacked(lambda f: f.table)

    def at(self, times):
        """Each fit's curve at the times (Fit.at), stacked with a first column pmix."""
        return self._stacked(lambda f: f.at(times))

    def _stacked(self, frame_of):
        parts, keys = [], None
        for f in self.each():
            table = frame_of(f)
            keys = keys or keys_of(table)
            parts.append((f.pmix, {key: np.asarray(table[key]) for key in keys}))
        columns = {"pmix": np.concatenate([np.full(len(t[keys[0]]), p) for p, t in parts])}
        for key in keys:
            columns[key] = np.concatenate([t[key] for _, t in parts])
        return _frame(columns)

    def envelope(self):
        """The envelope of the curves: a DataFrame (a structured array without pandas)
        with the columns time, low and high, at 0 and every step time of any fit; NaN
        where one of the curves is undefined.  The analysis core's, which makes the fits
        one at a time."""
        columns = self._first._core.range_envelope(self.pmix)
        return _frame(dict(zip(_analysis.names(_analysis.ENUM_ENVELOPE_COLUMN), columns)))

    def contrast(self, pmix_a, pmix_b):
        """The difference between the mixtures at pmix_a and pmix_b (Fit.contrast)."""
        return self._first.contrast(pmix_a, pmix_b)

    def summary(self, rmean=None):
        """Each fit's one-row summary (Fit.summary), stacked: a DataFrame (a structured
        array without pandas), one row per pmix in the order given."""
        rows = [f.summary(rmean) for f in self.each()]
        if hasattr(rows[0], "index"):
            import pandas

            return pandas.concat(rows)
        return np.concatenate(rows)

    def summary_text(self, times=None, decimals=None, source=None):
        """The samples, then one line per pmix: the median with its limits and the
        estimate at the times with its limits, to the decimals given (None: the core's
        default).  The analysis core's, which makes the fits one at a time."""
        times = np.asarray([] if times is None else times, dtype=np.float64).ravel()
        decimals = int(_analysis.default("decimals") if decimals is None else
                       _analysis.number("decimals", decimals))
        return self._first._core.range_summary(self.pmix, self.names[2], self.labels[0],
                                               self.labels[1], source, self.dropped, times,
                                               decimals, columns=self.names[:2])

    def summary_table(self, times=None, decimals=None):
        """The paper table over the range (Fit.summary_table): the samples' counts at each
        time, then one column of estimates with their limits per fit, headed "S(t) (95% CI)
        at pmix = P"."""
        return paper_table(self.each(), self._first._core.default_times() if times is None
                           else times, decimals, at_pmix=True)

    def __str__(self):
        return self.summary_text()

    def __repr__(self):
        return (f"<tavisk.FitRange: {len(self.pmix)} values of pmix from {self.pmix.min():g} "
                f"to {self.pmix.max():g}, {sum(self.n)} subjects>")

    def __len__(self):
        return len(self.pmix)

    def __iter__(self):
        return self.each()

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
