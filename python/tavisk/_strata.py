# SPDX-License-Identifier: MIT
"""Standardised curves over K groups with a weight per group, and delayed entry.

Python's own part: the columns of a data frame as the core's records, the
weights as a dict (a Mapping, or a pandas Series) by label, and the fit's
tables as data frames.  The rules (the risk set entry < t <= exit, the
weights' checks and messages, where the curve is defined, the early mark,
the method's default) are the analysis core's (tavisk_analysis.h, "Strata").
"""

import math
import sys

import numpy as np

from . import _analysis, _subjects


def wants_strata(pmix, entry, id):
    """Whether a fit() call is one of strata: entries, subjects' ids, no pmix, or a weight
    for more than one group.  A dict of one label keeps its meaning (that group's pmix),
    and so does one pmix: with more than two groups the two samples' rule refuses it."""
    return entry is not None or id is not None or pmix is None or (
        _is_mapping(pmix) and len(pmix) != 1)


def _is_mapping(value):
    return hasattr(value, "items") and hasattr(value, "keys") and not isinstance(
        value, (str, bytes))


def _frame(columns):
    pandas = sys.modules.get("pandas")
    if pandas is None:
        try:
            import pandas
        except ImportError:
            return columns
    return pandas.DataFrame(columns)


class StrataFit:
    """A standardised curve over K groups (a fit of tavisk.fit with a weight per group, or
    with entries).

    table         one row per distinct event time: time; n.risk, n.event, n.censor and
                  n.enter summed over the groups of non-zero weight; surv, std.err, lower,
                  upper, cumhaz, std.cumhaz; thin; small.risk (1 before a group's risk set
                  has filled, with entries)
    strata_table  one row per time and group: the group, its weight, its counts and its
                  own curve (surv, std.err)
    weights       {label: weight used}, in the groups' order
    labels, nmix, method, method_defaulted, entries, defined_to, notes, median
    As in lifelines: survival_function_, confidence_interval_, median_survival_time_.
    """

    def __init__(self, core_fit, labels, dropped=0, group_name="group"):
        self._core = core_fit
        self.labels = list(labels)
        self.dropped = dropped
        self.group_name = group_name
        value = core_fit.value
        K = len(self.labels)
        self.weights = {label: core_fit.group_value(g, "weight")
                        for g, label in enumerate(self.labels)}
        self.nmix = value("nmix")
        self.method = _analysis.names(_analysis.ENUM_METHOD)[int(value("method"))]
        self.method_defaulted = value("method_defaulted") == 1
        self.entries = value("entries") == 1
        self.defined_to = value("defined_to")
        self.small_risk_until = value("small_risk_until")
        self.median = (value("median"), value("median_lower"), value("median_upper"))
        self._notes = core_fit.notes()
        self.notes = [text for _, text in self._notes]
        columns = core_fit.table()
        kept = ("time", "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz", "thin",
                "small.risk")
        table = {"time": columns["time"]}
        weighted = [g for g in range(K) if self.weights[self.labels[g]] > 0]
        for name in ("n.risk", "n.event", "n.censor", "n.enter"):
            total = np.zeros(len(columns["time"]))
            for g in weighted:
                total = total + core_fit.group_column(g, name)
            table[name] = total
        for name in kept[1:]:
            table[name] = columns[name]
        self._columns = table
        self.table = _frame(table)
        rows = {"time": [], self.group_name: [], "weight": [], "n.risk": [], "n.event": [],
                "n.censor": [], "n.enter": [], "surv": [], "std.err": []}
        for g, label in enumerate(self.labels):
            n = len(columns["time"])
            rows["time"].extend(columns["time"])
            rows[self.group_name].extend([label] * n)
            rows["weight"].extend([self.weights[label]] * n)
            for name in ("n.risk", "n.event", "n.censor", "n.enter", "surv", "std.err"):
                rows[name].extend(core_fit.group_column(g, name))
        self.strata_table = _frame(rows)

    def __str__(self):
        return self._core.summary(self.group_name, "", "", dropped=self.dropped)

    def __repr__(self):
        return str(self)

    def warn(self, stacklevel=1):
        """Issues the warnings of the fit's notes (tavisk.SmallRiskWarning)."""
        import warnings
        for kind, text in self._notes:
            if kind == "small risk":
                warnings.warn(text.removeprefix("warning: "), SmallRiskWarning,
                              stacklevel=stacklevel + 1)

    def at(self, times):
        """The curve at the times asked for (their distinct values, ascending)."""
        at = self._core.at(times)
        return _frame({k: at[k] for k in ("time", "surv", "std.err", "lower", "upper",
                                          "cumhaz", "std.cumhaz", "small.risk")})

    def quantile(self, p):
        """Quantiles of the standardised curve with their limits, as quantile.survfit."""
        q, low, high = self._core.quantile(np.atleast_1d(np.asarray(p, dtype=np.float64)))
        return _frame({"p": np.atleast_1d(p), "quantile": q, "lower": low, "upper": high})

    def rmean(self, tau):
        """The restricted mean of the standardised curve to each tau, with its standard
        error and limits."""
        taus = np.atleast_1d(np.asarray(tau, dtype=np.float64))
        mean, se, low, high = self._core.rmean(taus)
        return _frame({"tau": taus, "rmean": mean, "se": se, "lower": low, "upper": high})

    def contrast(self, a, b):
        """S_a - S_b of two weight vectors given as {label: weight} (every group once, as for
        pmix), each taken as known: a data frame of time, difference, std.err, lower and
        upper (tavisk_fit_contrast_weights)."""
        samples = self._core.samples
        vectors = []
        for name, given in (("a", a), ("b", b)):
            try:
                vectors.append(samples.weights(dict(given.items())))
            except _analysis.CoreError as error:
                # The weights' rule names pmix; here the vector is a or b.
                raise ValueError(f"{name} {error.problem}") from None
        try:
            return _frame(self._core.contrast_weights(*vectors))
        except _analysis.CoreError as error:
            raise ValueError(str(error)) from None

    # As lifelines names them (and Fit does): the curve indexed by time from (0, 1).
    @property
    def _name(self):
        return getattr(self, "label", None) or "tavisk_estimate"

    def _by_time(self, columns):
        import pandas
        time = np.concatenate([[0.0], self._columns["time"]])
        return pandas.DataFrame(columns, index=pandas.Index(time, name="timeline"))

    @property
    def survival_function_(self):
        """The standardised curve as a DataFrame indexed by time ("timeline"), from (0, 1)."""
        return self._by_time({self._name: np.concatenate([[1.0], self._columns["surv"]])})

    @property
    def confidence_interval_(self):
        """Its band, with the columns LABEL_lower_LEVEL and LABEL_upper_LEVEL."""
        level = f"{self._core.value('conf_int'):.4g}"
        return self._by_time({
            f"{self._name}_lower_{level}": np.concatenate([[1.0], self._columns["lower"]]),
            f"{self._name}_upper_{level}": np.concatenate([[1.0], self._columns["upper"]])})

    @property
    def median_survival_time_(self):
        """The median, by R's rule (quantile(0.5)); NaN if the curve stays above 0.5."""
        return float(self.median[0])

    def legend_label(self):
        """The standardised curve's name: "standardised: young 0.2, middle 0.3, old 0.5"
        (cut with an ellipsis past the figure's width, as the mixture's name is)."""
        from ._plot import shorten
        return shorten("standardised: " + ", ".join(f"{label} {w:g}"
                                                   for label, w in self.weights.items()))

    def plot(self, ax=None, strata=True, at_risk=True, times=None):
        """Draws the standardised curve with its band and, with strata, each group of
        non-zero weight's own curve named by its label and weight; with at_risk, the numbers
        at risk of each such group under the axis (they may rise with delayed entry).
        Returns the axes."""
        from ._plot import _axes, _finish, _steps, as_typed
        ax = _axes(ax)
        table = self._columns
        t = np.concatenate([[0.0], table["time"]])
        first = lambda column, start: np.concatenate([[start], table[column]])
        _steps(ax, t, first("surv", 1.0), first("lower", 1.0), first("upper", 1.0),
               f"{self._core.value('conf_int'):.0%} band",
               label=as_typed(self.legend_label()), color="black", linewidth=1.8)
        weighted = [(g, label) for g, label in enumerate(self.labels)
                    if self.weights[label] > 0]
        if strata:
            for g, label in weighted:
                own = np.concatenate([[1.0], self._core.group_column(g, "surv")])
                ax.step(t, own, where="post", linewidth=0.9, alpha=0.8,
                        label=as_typed(f"{label} (w = {self.weights[label]:g})"))
        ax.set_ylim(0, 1.02)
        _finish(ax)
        if at_risk and len(table["time"]):
            ticks = [x for x in ax.get_xticks() if 0 <= x <= table["time"][-1]] \
                if times is None else list(times)
            rows = []
            for g, label in weighted:
                counts = self._core.group_column(g, "n.risk")
                # The number at risk at each tick: that of the first row at or after it.
                at = np.searchsorted(table["time"], ticks, side="left")
                rows.append((f"{label} (w = {self.weights[label]:g})",
                             [f"{int(counts[k])}" if k < len(counts) else "" for k in at]))
            transform = ax.get_xaxis_transform()
            # Under the tick labels and the axis label: a header, then a row per group,
            # its name left of the axis so that the first column stays clear.
            for r, (name, cells) in enumerate(rows):
                y = -0.25 - 0.055 * r
                ax.text(-0.05, y, name, transform=ax.transAxes, ha="right", va="center",
                        fontsize="x-small")
                for x, cell in zip(ticks, cells):
                    ax.text(x, y, cell, transform=transform, ha="center", va="center",
                            fontsize="x-small")
            ax.text(-0.05, -0.195, "at risk", transform=ax.transAxes, ha="right",
                    va="center", fontsize="x-small", style="italic")
        return ax

    def weights_text(self):
        """"young=0.2,middle=0.3,old=0.5", as glance() shows the weights."""
        return ",".join(f"{label}={float(w)!r}" for label, w in self.weights.items())


class SmallRiskWarning(UserWarning):
    """A group's risk set is small early on (delayed entry): the rows before it fills are
    marked (table's small.risk), and every later value carries their steps."""


def fit_strata(values, names, *, pmix, nmix, entry_name=None, id_name=None, dropna=False,
               conf_int=None, conf_type=None, rows=None, method=None, stype=None,
               small_risk=None, group_name="group", drop_hint=""):
    """A StrataFit of the columns (time, event, group[, entry][, id]); SubjectError positions
    are those of the input."""
    given = {"nmix": None if nmix is None else _analysis.number("nmix", nmix),
             "conf_int": None if conf_int is None else _analysis.number("conf_int", conf_int),
             "stype": None if stype is None else _analysis.number("stype", stype),
             "small_risk": None if small_risk is None else _analysis.number("small_risk",
                                                                             small_risk),
             "conf_type": conf_type, "rows": rows, "method": method}
    by_label = None
    if pmix is not None and _is_mapping(pmix):
        by_label = dict(pmix.items())
    elif pmix is not None:
        given["pmix"] = _analysis.number("pmix", pmix)
    columns = [_subjects.column(value, name) for value, name in zip(values, names)]
    _subjects.check_lengths(columns, names)
    missing = [col.missing for col in columns]
    kept = None
    if any(m is not None for m in missing):
        anywhere = np.logical_or.reduce([m for m in missing if m is not None])
        if not dropna:
            name, where = next((name, np.flatnonzero(m)) for name, m in zip(names, missing)
                               if m is not None)
            raise _subjects.SubjectError(f"{name} is missing"
                                         + (f"; {drop_hint}" if drop_hint else ""),
                                         int(where[0]))
        kept = np.flatnonzero(~anywhere)
        columns = [col.subset(kept) for col in columns]
    dropped = 0 if kept is None else int(anywhere.sum())

    def at_input(position):
        return None if position is None or kept is None else int(kept[position])

    exit = _subjects.times(columns[0], names[0])
    status, coding = _subjects.statuses(columns[1], names[1])
    codes, labels = _subjects.label_codes(columns[2], names[2])
    extra = {n: c for n, c in zip(names[3:], columns[3:])}
    entry = _subjects.times(extra[entry_name], entry_name) if entry_name else None
    ident = _subjects.times(extra[id_name], id_name) if id_name else None
    # Labels that no record has (a Categorical's unused categories) are no group.
    present = np.unique(codes)
    if len(present) < len(labels):
        remap = -np.ones(len(labels), dtype=np.int32)
        remap[present] = np.arange(len(present), dtype=np.int32)
        codes = remap[codes]
        labels = [labels[k] for k in present]
    try:
        samples = _analysis.Strata.from_records(entry, exit, status, codes, labels, coding,
                                                id=ident)
        weights = samples.weights(by_label) if by_label is not None else None
        settings = _analysis.StrataSettings(given, weights)
        core_fit = _analysis.CoreFit(samples, settings)
    except _analysis.CoreError as error:
        where = at_input(error.record) if error.record is not None else None
        name = {"time": names[0], "status": names[1], "event": names[1], "group": names[2],
                "entry": entry_name, "id": id_name}.get(error.argument, error.argument)
        # The core's records messages about entries name themselves.
        text = error.problem if error.argument in ("entry", "id") or (
            error.argument == "time" and error.problem.startswith("exit ")) \
            else f"{name} {error.problem}" if name else error.problem
        if error.problem.startswith("one pmix is the weight"):
            text += ": pmix={" + ", ".join(f"{label!r}: ..." for label in labels) + "}"
        raise _subjects.SubjectError(text, where if where is not None else error.record) \
            from None
    return StrataFit(core_fit, labels, dropped, group_name)
