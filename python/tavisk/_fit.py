# SPDX-License-Identifier: MIT
"""tavisk.fit(): the mixture estimate of one record per subject, as a Fit."""

import math
import sys
from statistics import NormalDist

import numpy as np

from . import _arrays, _subjects
from ._censoring import censoring_test
from ._estimate import estimate

# The library's band multiplier: the single-precision value of 1.96.
LIBRARY_Z = 1.9600000381469727
LIBRARY_LEVEL = 2 * NormalDist().cdf(LIBRARY_Z) - 1

COLUMNS = ("time", "n.risk1", "n.event1", "n.risk2", "n.event2",
           "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz")
_COUNT_COLUMNS = ("n.risk1", "n.event1", "n.risk2", "n.event2")
# The bootstrap's n.boot (replicates defined at a time) is a count too.
_INTEGER_COLUMNS = _COUNT_COLUMNS + ("n.boot",)
CONF_TYPES = ("log", "log-log", "plain")
ROWS = ("time", "event")
# R's quantile.survfit treats a curve within this distance of a probability
# as lying on it.
QUANTILE_TOLERANCE = math.sqrt(np.finfo(np.float64).eps)
CENSORING_WARNING_LEVEL = 0.01


def fit(data=None, *, time, event, group, pmix, nmix, reference=None, dropna=False,
        conf_int=None, conf_type="log", rows="time"):
    """Fits the mixture estimate to one record per subject.

    data       a pandas DataFrame or any mapping of columns; then time, event
               and group name its columns.  Without data they are arrays.
    time       follow-up times, numbers >= 0
    event      0/1 (1 = event), 1/2 (1 = censored, 2 = event, as R's Surv) or
               booleans (True = event)
    group      the sample of each subject: exactly two distinct labels.
               Sample 1 is the first category of a pandas Categorical,
               otherwise the first in sorted order (numbers numerically,
               False before True, strings by code point), as in R.
    pmix       the weight of sample 2 in the mixture, in [0, 1]
    nmix       the number of trials behind pmix, an integer >= 1
    reference  the label of sample 1, overriding the rule above
    dropna     drop records with a missing time, event or group (the count
               is kept as fit.dropped); otherwise they stop the fit
    conf_int   None: the library's own band (z = 1.9600000381469727, about
               95%, upper limit capped at 1).  A level such as 0.9: limits
               derived from std.cumhaz as R's survfit derives them.
    conf_type  "log" (the default), "log-log" or "plain", as in R
    rows       "time": fit.table has one row per distinct event time, with
               the values after the last tied event there.  "event": one
               row per event (the library's grid), its output bit for bit.

    Returns a Fit.  Raises ValueError, naming the column and the row, for
    bad data or options.
    """
    names, values, row_label = _named_columns(data, time, event, group)
    try:
        return fit_columns(values, names, pmix=pmix, nmix=nmix, reference=reference,
                           dropna=dropna, conf_int=conf_int, conf_type=conf_type, rows=rows,
                           drop_hint="dropna=True drops such rows")
    except _subjects.SubjectError as error:
        if error.position is None:
            raise ValueError(error.problem) from None
        raise ValueError(f"{error.problem} (row {row_label(error.position)!r})") from None


def _named_columns(data, time, event, group):
    """(names, column values, row label of a position)."""
    if data is None:
        names = ("time", "event", "group")
        values = (time, event, group)
        index = getattr(time, "index", None)
    else:
        names, values = [], []
        for role, key in (("time", time), ("event", event), ("group", group)):
            try:
                values.append(data[key])
            except (KeyError, IndexError, TypeError):
                columns = list(data.columns if hasattr(data, "columns") else
                               data.keys() if hasattr(data, "keys") else [])
                raise ValueError(f"{role} = {key!r} is not a column of data; its columns are "
                                 f"{', '.join(map(repr, columns[:20]))}") from None
            names.append(str(key))
        index = getattr(data, "index", None)
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(index, pandas.Index) and len(index) == len(values[0]):
        return tuple(names), tuple(values), lambda position: _plain(index[position])
    return tuple(names), tuple(values), lambda position: position


def _plain(value):
    return value.item() if isinstance(value, np.generic) else value


def check_options(pmix, nmix, conf_int, conf_type, rows):
    """pmix, nmix and the band options, checked; returns (pmix, nmix)."""
    pmix = _arrays.real(pmix, "pmix")
    if not 0 <= pmix <= 1:
        raise ValueError(f"pmix must lie in [0, 1], got {pmix!r}")
    nmix = _arrays.count(nmix, "nmix")
    if nmix < 1:
        raise ValueError(f"nmix must be an integer >= 1, got {nmix}")
    if conf_int is not None:
        level = _arrays.real(conf_int, "conf_int")
        if not 0 < level < 1:
            raise ValueError(f"conf_int must lie strictly between 0 and 1, got {conf_int!r}")
    if conf_type not in CONF_TYPES:
        raise ValueError(f"conf_type must be one of {', '.join(map(repr, CONF_TYPES))}, "
                         f"got {conf_type!r}")
    if rows not in ROWS:
        raise ValueError(f"rows must be 'time' or 'event', got {rows!r}")
    return pmix, nmix


def fit_columns(values, names, *, pmix, nmix, reference=None, dropna=False, conf_int=None,
                conf_type="log", rows="time", drop_hint=""):
    """fit() on three column values; SubjectError positions are those of the input."""
    pmix, nmix = check_options(pmix, nmix, conf_int, conf_type, rows)
    columns = [_subjects.column(value, name) for value, name in zip(values, names)]
    _subjects.check_lengths(columns, names)

    kept = None
    missing = [col.missing for col in columns]
    if any(m is not None for m in missing):
        anywhere = np.logical_or.reduce([m for m in missing if m is not None])
        if not dropna:
            name, where = next((name, np.flatnonzero(m)) for name, m in zip(names, missing)
                               if m is not None)
            others = int(anywhere.sum()) - 1
            raise _subjects.SubjectError(
                f"{name} is missing" + (f"; {others} more record{'s' * (others > 1)} have "
                                        f"missing values" if others else "")
                + (f"; {drop_hint}" if drop_hint else ""), int(where[0]))
        kept = np.flatnonzero(~anywhere)
        columns = [col.subset(kept) for col in columns]
    dropped = 0 if kept is None else int(anywhere.sum())

    try:
        time = _subjects.times(columns[0], names[0])
        event = _subjects.events(columns[1], names[1])
        in_sample2, labels = _subjects.groups(columns[2], names[2], reference)
    except _subjects.SubjectError as error:
        if error.position is not None and kept is not None:
            raise _subjects.SubjectError(error.problem, int(kept[error.position])) from None
        raise
    subjects = _subjects.SortedSubjects(time, event, in_sample2)
    tab1, tab2, grid = subjects.tables()
    result = estimate(tab1, tab2, pmix, nmix, grid)
    return Fit(subjects, result, labels, names, dropped, conf_int, conf_type, rows)


class Fit:
    """A fitted mixture estimate.  Build it with tavisk.fit().

    table        the estimate: a pandas DataFrame (a numpy structured array
                 without pandas) with the columns time, n.risk1, n.event1,
                 n.risk2, n.event2, surv, std.err, lower, upper, cumhaz,
                 std.cumhaz (see COLUMNS); one row per event time, or per
                 event with rows="event"
    labels       (label of sample 1, label of sample 2)
    n, events, censored   pairs, one value per sample
    pmix, nmix   the mixture weight of sample 2 and the trials behind it
    conf_int, conf_type   the band's level and scale
    censoring    the log-rank comparison of the samples' censoring
                 (CensoringTest; censoring.p_value)
    dropped      records dropped for missing values (dropna=True)
    undefined_rows, undefined_from   rows left out of the table because the
                 estimate is NaN there (nobody at risk in a sample that has
                 weight), and the first such time (None if there are none)
    upper_uncapped  the upper limits of the table's rows before the cap at 1
    follow_up_end   the last follow-up time of the samples that have weight
    estimate     the library's results on every grid row (tavisk.Estimate)

    survival_function_, confidence_interval_, median_survival_time_,
    quantile(p), at(times), summary() and plot() give the usual quantities.
    """

    def __init__(self, subjects, result, labels, names, dropped, conf_int, conf_type, rows):
        self.estimate = result
        self.labels = labels
        self.names = names
        self.pmix, self.nmix = result.pmix, result.nmix
        self.conf_type = conf_type
        self.conf_int = LIBRARY_LEVEL if conf_int is None else float(conf_int)
        self._z = LIBRARY_Z if conf_int is None else NormalDist().inv_cdf(1 - (1 - conf_int) / 2)
        self._library_band = conf_int is None and conf_type == "log"
        self.rows = rows
        self.dropped = dropped
        self._subjects = subjects
        self.n = (subjects.n1, subjects.n2)
        events2 = int(np.count_nonzero(subjects.event & subjects.sample2))
        events1 = int(np.count_nonzero(subjects.event)) - events2
        self.events = (events1, events2)
        self.censored = (self.n[0] - events1, self.n[1] - events2)
        self.censoring = censoring_test(subjects)

        weighted = (~subjects.sample2 if self.pmix == 0 else subjects.sample2
                    if self.pmix == 1 else np.ones(len(subjects.time), dtype=bool))
        self.follow_up_end = float(subjects.time[np.flatnonzero(weighted)[-1]])
        self._grid_at_risk = (subjects.at_risk1[subjects.event].astype(np.int64),
                              subjects.at_risk2[subjects.event].astype(np.int64))

        self._by_time, self.undefined_rows, self.undefined_from = \
            _defined(self._rows(last_of_each_time=True))
        if rows == "event":
            chosen, self.undefined_rows, self.undefined_from = \
                _defined(self._rows(last_of_each_time=False))
        else:
            chosen = self._by_time
        self.upper_uncapped = chosen["upper uncapped"]
        self.table = _table(chosen)

    # ------------------------------------------------------------ the rows

    def _rows(self, last_of_each_time):
        result = self.estimate
        time = result.time
        if last_of_each_time:
            last = np.ones(len(time), dtype=bool)
            np.not_equal(time[1:], time[:-1], out=last[:-1])
            rows = np.flatnonzero(last)
            events = np.diff(rows + 1, prepend=0)
            events2 = np.diff(np.cumsum(result.share)[rows], prepend=0).astype(np.int64)
            events1 = events - events2
        else:
            rows = np.arange(len(time))
            events2 = result.share.astype(np.int64)
            events1 = 1 - events2
        at = time[rows]
        surv, std_err = result.surv[rows], result.sesurv[rows]
        with np.errstate(divide="ignore", invalid="ignore"):
            cumhaz = -np.log(surv)
            std_cumhaz = std_err / surv
        if self._library_band:
            lower = result.lower[rows]
            upper_uncapped = result.upper[rows]
            # One row per event is the library's output as it stands.
            upper = np.minimum(upper_uncapped, 1.0) if last_of_each_time else upper_uncapped
        else:
            lower, upper, upper_uncapped = _band(surv, std_cumhaz, self._z, self.conf_type)
        return {"time": at,
                "n.risk1": self._grid_at_risk[0][rows], "n.event1": events1,
                "n.risk2": self._grid_at_risk[1][rows], "n.event2": events2,
                "surv": surv, "std.err": std_err, "lower": lower, "upper": upper,
                "cumhaz": cumhaz, "std.cumhaz": std_cumhaz, "upper uncapped": upper_uncapped}

    def _at_risk(self, sample, times):
        """The number of the sample's subjects whose time is >= each of times."""
        sample_times = self._subjects.sample_times(sample)
        return len(sample_times) - np.searchsorted(sample_times, times, side="left")

    def _events_up_to(self, sample, times):
        subjects = self._subjects
        in_sample = subjects.sample2 if sample == 2 else ~subjects.sample2
        event_times = subjects.time[subjects.event & in_sample]
        return np.searchsorted(event_times, times, side="right")

    # ------------------------------------------------------------ quantities

    @property
    def survival_function_(self):
        """The estimate as a DataFrame indexed by time ("timeline"), from (0, 1)."""
        pandas = _pandas("survival_function_")
        time, values = self._from_time_zero(("surv",))
        return pandas.DataFrame({"tavisk_estimate": values[0]},
                                index=pandas.Index(time, name="timeline"))

    @property
    def confidence_interval_(self):
        """The band as a DataFrame indexed by time, with lower and upper columns."""
        pandas = _pandas("confidence_interval_")
        time, (lower, upper) = self._from_time_zero(("lower", "upper"))
        level = f"{self.conf_int:.4g}"
        return pandas.DataFrame({f"tavisk_estimate_lower_{level}": lower,
                                 f"tavisk_estimate_upper_{level}": upper},
                                index=pandas.Index(time, name="timeline"))

    def _from_time_zero(self, keys):
        time = self._by_time["time"]
        values = [self._by_time[key] for key in keys]
        if len(time) and time[0] == 0:
            return time, values
        return np.concatenate([[0.0], time]), [np.concatenate([[1.0], v]) for v in values]

    @property
    def median_survival_time_(self):
        """The median, by R's rule (quantile(0.5)); NaN if the curve stays above 0.5."""
        return float(self._quantiles([0.5])[0][0])

    def quantile(self, p):
        """Quantiles of the time to event, with limits, by the rule of R's quantile.survfit.

        p is a probability or a sequence of them: the quantile is the first
        time at which the estimate falls to 1 - p or below (where the curve
        lies flat at 1 - p, the middle of that stretch).  The limits are the
        same times on the lower and upper limit curves.  NaN where a curve
        never gets there.  Returns a DataFrame indexed by p with the columns
        quantile, lower and upper (a structured array without pandas).
        """
        probs = np.atleast_1d(np.asarray(p, dtype=np.float64))
        if probs.ndim != 1 or np.isnan(probs).any() or ((probs < 0) | (probs > 1)).any():
            raise ValueError(f"p must be probabilities in [0, 1], got {p!r}")
        quantile, lower, upper = self._quantiles(probs)
        return _frame({"p": probs, "quantile": quantile, "lower": lower, "upper": upper},
                      index="p")

    def _quantiles(self, probs):
        probs = np.asarray(probs, dtype=np.float64)
        time = np.concatenate([[0.0], self._by_time["time"]])

        def on(curve):
            return _find_quantile(time, np.concatenate([[0.0], 1 - self._by_time[curve]]),
                                  probs, self.follow_up_end)
        return on("surv"), on("lower"), on("upper")

    def at(self, times):
        """The step values in force at the given times, in ascending order.

        Per time: the numbers at risk (subjects whose time is >= t), the
        events since the previous time asked for (the first time counts
        from 0), and the values of the last table row at or before t; 1 and
        zero standard errors before the first event time, NaN after the end
        of follow-up.  Returns a DataFrame (a structured array without
        pandas) with the columns of the table.
        """
        asked = np.unique(np.asarray(times, dtype=np.float64))
        if np.isnan(asked).any():
            raise ValueError("times must not hold NaN")
        row = np.searchsorted(self._by_time["time"], asked, side="right") - 1
        before_first = row < 0
        beyond = asked > self.follow_up_end
        columns = {"time": asked}
        for sample in (1, 2):
            events = self._events_up_to(sample, asked)
            columns[f"n.risk{sample}"] = self._at_risk(sample, asked)
            columns[f"n.event{sample}"] = np.diff(events, prepend=0)
        starts = {"surv": 1.0, "std.err": 0.0, "lower": 1.0, "upper": 1.0, "cumhaz": 0.0,
                  "std.cumhaz": 0.0}
        for key, start in starts.items():
            values = self._by_time[key][np.maximum(row, 0)] if len(self._by_time[key]) else \
                np.full(len(asked), start)
            values = np.where(before_first, start, values)
            columns[key] = np.where(beyond, np.nan, values)
        return _frame({key: columns[key] for key in COLUMNS})

    # ------------------------------------------------------------ printing

    def summary(self):
        """The text header: the samples, the mixture, the median and the censoring check."""
        def column(values):
            texts = [str(value) for value in values]
            width = max(len(text) for text in texts)
            return [text.ljust(width) for text in texts]

        group = self.names[2]
        lines = ["tavisk: mixture of two samples"]
        for sample, (label, n, events) in enumerate(zip(column(self.labels), column(self.n),
                                                        column(self.events)), start=1):
            lines.append(f"  sample {sample}: {group} = {label}   n = {n}   events = {events}   "
                         f"censored = {self.censored[sample - 1]}")
        lines.append(f"  mixture: pmix = {self.pmix:g} (weight of sample 2), nmix = {self.nmix}")
        if self.dropped:
            lines.append(f"  dropped {self.dropped} record{'s' * (self.dropped > 1)} "
                         f"with missing values")
        median, lower, upper = (q[0] for q in self._quantiles([0.5]))
        lines.append(f"  median {_number(median)} ({self.conf_int * 100:.4g}% CI "
                     f"{_number(lower)} to {_number(upper)})")
        lines.append(f"  censoring alike? {self.censoring}")
        if self.censoring.p_value < CENSORING_WARNING_LEVEL:
            lines.append("  warning: censoring differs between the samples; the estimate is the "
                         "mixture (1 - pmix)·S1 + pmix·S2 only when censoring is alike")
        if self.undefined_rows:
            lines.append(f"  undefined from time {self.undefined_from:g} on, past the end of "
                         f"follow-up of a sample with weight: {self.undefined_rows} row"
                         f"{'s' * (self.undefined_rows > 1)} left out")
        return "\n".join(lines)

    def __str__(self):
        return self.summary()

    def __repr__(self):
        return (f"<tavisk.Fit: {self.labels[0]!r} and {self.labels[1]!r}, pmix={self.pmix:g}, "
                f"{sum(self.n)} subjects, {len(self.table)} rows>")

    def plot(self, ax=None, label=None, ci=True, show_censors=False, at_risk_counts=False):
        """Draws the curve to the end of follow-up, with its band; see tavisk._plot.plot_fit."""
        from ._plot import plot_fit

        return plot_fit(self, ax=ax, label=label, ci=ci, show_censors=show_censors,
                        at_risk_counts=at_risk_counts)


def _defined(rows):
    """The rows where the estimate is defined, the count of the others, and their first time."""
    undefined = np.isnan(rows["surv"])
    if not undefined.any():
        return rows, 0, None
    first = float(rows["time"][undefined][0])
    return {key: value[~undefined] for key, value in rows.items()}, int(undefined.sum()), first


def _band(surv, std_cumhaz, z, conf_type):
    """(lower, upper, upper before the cap at 1), as R's survfit derives them from std.cumhaz."""
    with np.errstate(divide="ignore", invalid="ignore"):
        if conf_type == "plain":
            half = std_cumhaz * surv * z
            lower = np.maximum(surv - half, 0.0)
            uncapped = surv + half
            return lower, np.minimum(uncapped, 1.0), uncapped
        if conf_type == "log":
            log_surv = np.log(np.where(surv == 0, np.nan, surv))
            half = z * std_cumhaz
            uncapped = np.exp(log_surv + half)
            return np.exp(log_surv - half), np.minimum(uncapped, 1.0), uncapped
        inner = np.where((surv == 0) | (surv == 1), np.nan, surv)
        half = z * std_cumhaz / np.log(inner)
        log_minus_log = np.log(-np.log(inner))
        upper = np.exp(-np.exp(log_minus_log + half))
        return np.exp(-np.exp(log_minus_log - half)), upper, upper


def _find_quantile(x, y, probs, x_max, tolerance=QUANTILE_TOLERANCE):
    """R's rule for the times at which a cumulative curve y(x) reaches probs.

    y starts at 0 at x[0].  Where y reaches p it is the first such x; where
    y stays within the tolerance of p over a stretch, the middle of that
    stretch (to x_max when the curve ends there).  NaN where y never
    reaches p; NaN values of y are passed over.
    """
    result = np.full(len(probs), np.nan)
    if np.all(np.isnan(y)) or np.nanmax(y) < probs.min():
        return result
    # Each value once, at the first x where the curve takes it (NaN too).
    _, first = np.unique(y, return_index=True)
    first.sort()
    x, y = x[first], y[first]
    last_value = y[-1]
    usable = np.flatnonzero(~np.isnan(y))
    order = usable[np.argsort(y[usable], kind="stable")]
    ascending = y[order]

    def first_reaching(knots, p):
        # The smallest knot >= p, as R's approx(method = "constant", f = 1)
        # finds it: NaN below the first knot and above the last.
        place = np.searchsorted(knots, p, side="left")
        return None if place == len(knots) or p < knots[0] else int(order[place])

    for k, p in enumerate(probs):
        if p == 0:
            result[k] = x[0]
            continue
        low = first_reaching(ascending + tolerance, p)
        high = first_reaching(ascending - tolerance, p)
        if low is not None and not np.isnan(last_value) and abs(p - last_value) < tolerance:
            result[k] = (x[low] + x_max) / 2
        elif low is not None and high is not None:
            result[k] = (x[low] + x[high]) / 2
    return result


def _number(value):
    return "NA" if math.isnan(value) else f"{value:g}"


def _pandas(what):
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{what} needs pandas (Debian: python3-pandas)") from None
    return pandas


def _frame(columns, index=None):
    """A DataFrame of the columns when pandas is installed, else a structured array."""
    try:
        import pandas
    except ImportError:
        pandas = None
    if pandas is not None:
        frame = pandas.DataFrame(columns, copy=False)
        return frame.set_index(index) if index else frame
    return _structured(columns)


def _structured(columns):
    dtype = [(key, np.int64 if key in _INTEGER_COLUMNS else np.float64) for key in columns]
    array = np.zeros(len(next(iter(columns.values()))), dtype=dtype)
    for key, values in columns.items():
        array[key] = values
    return array


def _table(columns):
    return _frame({key: columns[key] for key in COLUMNS})
