# SPDX-License-Identifier: MIT
"""tavisk.fit(): the mixture estimate of one record per subject, as a Fit.

What is Python's own here: reading the three columns of a data frame, a
mapping or arrays (pandas dtypes, Categorical labels, missing values and
dropna), and the forms of the results (DataFrames, warnings, printing).
Every rule of the analysis is the analysis core's (tavisk._analysis).
"""

import math
import sys
import warnings

import numpy as np

from . import _analysis, _strata, _subjects
from ._range import FitRange
from ._tables import frame as _frame
from ._tables import pandas_module as _pandas
from ._tables import paper_table, taus


UNCAPPED = "upper.uncapped"
# The rows marked before a group's risk set has filled, which only a fit
# with delayed entry has; two samples of right-censored records mark none.
SMALL_RISK = "small.risk"


def table_columns():
    """The table's columns, in order, as every front end names them: the core's, less its
    uncapped upper limit (Fit.upper_uncapped) and the early mark of delayed entry
    (Fit.small_risk)."""
    return tuple(name for name in _analysis.names(_analysis.ENUM_COLUMN)
                 if name not in (UNCAPPED, SMALL_RISK))


def __getattr__(name):
    # COLUMNS comes from the core, which is loaded on first use, not at import.
    if name == "COLUMNS":
        return table_columns()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


class CensoringWarning(UserWarning):
    """The at-risk weights differ from the samples' own curves, as when censoring
    differs between the samples: the hazard method's estimate is biased."""


class PmixWarning(UserWarning):
    """pmix is 0 or 1 with a finite nmix: its binomial variance is zero."""


class TiesWarning(UserWarning):
    """Many subjects share their times, enough to bias the estimate by 0.3 of its standard
    error or more: method="grouped" treats each time as an interval (fit.ties)."""
class GroupOrderWarning(UserWarning):
    """pmix names no group, and the order that made sample 2 may not be the one meant: a
    Categorical's categories out of the labels' order, or numbers read as text."""


# The core's kinds of notes that warn, as Python's warnings.
WARNINGS = {"censoring differs": CensoringWarning, "pmix at edge": PmixWarning,
            "ties": TiesWarning, "group order": GroupOrderWarning}


def pmix_hint(kind, fit, option=False):
    """What follows a group-order warning: how Python (or, with option, the command line)
    names the group that pmix weighs."""
    if kind != "group order":
        return ""
    label, pmix = fit.labels[1], f"{fit.pmix:g}"
    return f" (--pmix {label}={pmix})" if option else f": pmix={{{label!r}: {pmix}}}"


def fit(data=None, *, time, event, group, pmix=None, nmix=None, reference=None, dropna=False,
        conf_int=None, conf_type=None, rows=None, method=None, stype=None, band=None,
        band_times=None, seed=None, band_draws=None, label=None, weights=None, min_count=None,
        count_round=None, entry=None, id=None, small_risk=None):
    """Fits the mixture estimate to one record per subject, or to records that each
    stand for several (weights=).

    data       a pandas DataFrame or any mapping of columns; then time, event
               and group name its columns.  Without data they are arrays.
    time       follow-up times, numbers >= 0
    event      0/1 (1 = event), 1/2 (1 = censored, 2 = event, as R's Surv) or
               booleans (True = event)
    group      the sample of each subject: exactly two distinct labels.
               Sample 1 is the first category of a pandas Categorical,
               otherwise the first in sorted order (numbers numerically,
               False before True, strings by code point), as in R.
    pmix       the weight of sample 2 in the mixture, in [0, 1].  A sequence
               of weights (a list, an array, np.arange(0.3, 0.51, 0.05)) fits
               each and returns a FitRange.  A dict of one label, such as
               {"placebo": 0.3} or {"placebo": [0.3, 0.4]}, gives the weight
               of that group, which is then sample 2 whatever the order of
               the labels.
    nmix       the number of trials behind pmix, a number > 0 (an effective
               number, as from a survey or a meta-analysis, need not be
               whole), or math.inf when pmix is known (no sampling error).
               The limits take pmix's share of the variance from its
               Wilson interval; std.err from its binomial variance
    reference  the label of sample 1, overriding the rule above
    dropna     drop records with a missing time, event or group (the count
               is kept as fit.dropped); otherwise they stop the fit
    conf_int   None: the library's own band (its z and level:
               tavisk.settings()).  A level such as 0.9: limits derived as
               R's survfit derives them.
    conf_type  the band's scale, as in R's survfit: "log", "log-log",
               "plain", "logit" or "arcsin"
    rows       "time": fit.table has one row per distinct event time, with
               the values after the last tied event there.  "event": one
               row per event (the library's grid), its output bit for bit.
    method     "hazard": the library's estimate, exp(-H) of a cumulative
               hazard whose increments weight each sample by its share at
               risk.  "curves": (1 - pmix) S1 + pmix S2 of the samples' own
               curves, Kaplan-Meier (stype=1) or exp(-Nelson-Aalen)
               (stype=2), as R's survfit names them.  "grouped": the same
               mixture of the samples' life tables, for times recorded in
               whole units: each time an interval, its censorings at risk
               for half of it
    stype      the curves of method="curves"; ignored by the others
    band       "pointwise" (the default): limits that hold at each time.
               "simultaneous": limits that hold over band_times=(from, to)
               at once, from a critical value simulated from band_draws
               (default 1000) draws of seed (default: the core's,
               tavisk.settings()); NaN outside the range

    conf_type, rows, method and stype left as None take the analysis core's
    defaults, which tavisk.settings() lists with every bound.
    label      the curve's name, as lifelines' label=: the legend entry and
               the column of survival_function_ (default: the mixture and
               its pmix in a legend, "tavisk_estimate" in the columns)
    weights    frequency weights, as lifelines' weights_col: a column of data
               (its name) or an array, each record's number of subjects, a
               whole number >= 0 (0 leaves the record out).  The fit, and
               every band, quantile, check, restricted mean, contrast and
               bootstrap of it, has the bits of the fit of the records
               repeated that many times, so a counts table (tavisk.counts())
               is fitted with weights="n".  Case weights (a survey's, or
               inverse-probability weights) are not frequency weights: their
               variance would need another form, and a fractional weight is
               refused.  A missing weight is a missing value (dropna=True
               drops its record).
    min_count  counts safe to release: every count of subjects the fit shows
               (the table's and at()'s n.risk, n.event and n.censor columns,
               summary(), the printed summary, the risk table of a figure,
               the CSV files) from 1 to min_count - 1 is shown as "<K"
               (K = min_count), and those columns hold texts.
    count_round  the other counts shown rounded to a multiple of it (5 in
               many secure environments; halves up).  The estimates are not
               changed, and fit.n, fit.events and fit.censored keep the
               counts.  This does not protect against tables of overlapping
               subsets differenced, nor the numbers at risk read back from
               the estimate's steps (a Kaplan-Meier step of 1 - 1/n tells
               n): see the README, "Counts safe to release".

    Returns a Fit.  Raises ValueError, naming the column and the row, for
    bad data or options.  Warns (tavisk.CensoringWarning) where the check
    finds the at-risk weights unlike the samples' own curves, as when
    censoring differs between the samples, by enough to harm the hazard
    method's band; (tavisk.TiesWarning) where tied times bias the estimate
    by 0.3 of its standard error or more; and (tavisk.PmixWarning) when
    pmix is 0 or 1 with a finite nmix.  Rows where a sample of weight has
    fewer than 3 events yet are marked in the table's thin column, and the
    summary says before when the band is unreliable.

    Choosing: README, "Choosing the method and the band", from the
    repository's simulation study (examples/study.py, its tables with their
    Monte Carlo errors in docs/study.md).

    Standardised curves over K groups, and delayed entry (method "curves"):
    pmix       a dict (or pandas Series) of a weight per group by label,
               {"young": 0.2, "middle": 0.3, "old": 0.5}: every group once,
               each >= 0, summing to 1 within 1e-9; nmix the trials behind
               them (math.inf: known).  With one group, no pmix.
    entry      the entry times of delayed entry (lifelines' name): the risk
               set at t counts entry < t <= exit
    id         the subjects, where a subject might have several records
               (refused: one interval per subject)
    small_risk the at-risk count below which early rows are marked (default
               the core's, 20)
    Returns a StrataFit (its table, strata_table, weights and notes); warns
    (tavisk.SmallRiskWarning) where a group's risk set is small early on.
    """
    if _strata.wants_strata(pmix, entry, id):
        if reference is not None or band is not None or band_times is not None:
            raise ValueError("reference, band and band_times are two samples' options; a "
                             "fit with a weight per group or with entry= takes neither")
        if weights is not None or min_count is not None or count_round is not None:
            raise ValueError("weights, min_count and count_round are not yet taken by a fit "
                             "with a weight per group or with entry=; fit two samples, or "
                             "leave them out")
        names, values, row_label = _named_columns(
            data, time, event, group, **{k: v for k, v in (("entry", entry), ("id", id))
                                         if v is not None})
        try:
            result = _strata.fit_strata(
                values, names, pmix=pmix, nmix=nmix,
                entry_name=names[3] if entry is not None else None,
                id_name=names[-1] if id is not None else None, dropna=dropna,
                conf_int=conf_int, conf_type=conf_type, rows=rows, method=method, stype=stype,
                small_risk=small_risk, group_name=names[2],
                drop_hint="dropna=True drops such rows")
        except _subjects.SubjectError as error:
            if error.position is None:
                raise ValueError(error.problem) from None
            raise ValueError(f"{error.problem} (row {row_label(error.position)!r})") from None
        except _analysis.CoreError as error:
            raise ValueError(str(error)) from None
        result.label = label
        result.warn(stacklevel=2)
        return result
    names, values, row_label = _named_columns(data, time, event, group, weights)
    try:
        result = fit_columns(values, names, pmix=pmix, nmix=nmix, reference=reference,
                             dropna=dropna, conf_int=conf_int, conf_type=conf_type, rows=rows,
                             method=method, stype=stype,
                             band=dict(band=band, band_times=band_times, seed=seed,
                                       band_draws=band_draws),
                             drop_hint="dropna=True drops such rows",
                             min_count=min_count, count_round=count_round)
        if isinstance(result, list):
            for each in result:
                each.label = label
                each.warn(stacklevel=2)
            return FitRange(result)
    except _subjects.SubjectError as error:
        if error.position is None:
            raise ValueError(error.problem) from None
        raise ValueError(f"{error.problem} (row {row_label(error.position)!r})") from None
    result.label = label
    result.warn(stacklevel=2)
    return result


def _named_columns(data, time, event, group, weights=None, **more):
    """(names, column values, row label of a position); a fourth column, the weights,
    when they are given (a column's name with data, or an array beside them); more:
    further roles (entry=, id=) after those."""
    if data is None:
        extra = ((("weights", weights),) if weights is not None else ()) + tuple(more.items())
        names = ("time", "event", "group") + tuple(key for key, _ in extra)
        values = (time, event, group) + tuple(value for _, value in extra)
        index = getattr(time, "index", None)
    else:
        names, values = [], []
        roles = [("time", time), ("event", event), ("group", group)]
        by_name = weights is not None and isinstance(weights, (str, bytes, int, np.integer))
        if by_name:
            roles.append(("weights", weights))
        roles.extend(more.items())
        for role, key in roles:
            try:
                values.append(data[key])
            except (KeyError, IndexError, TypeError):
                columns = list(data.columns if hasattr(data, "columns") else
                               data.keys() if hasattr(data, "keys") else [])
                raise ValueError(f"{role} = {key!r} is not a column of data; its columns are "
                                 f"{', '.join(map(repr, columns[:20]))}") from None
            names.append(str(key))
        if weights is not None and not by_name:
            names.insert(3, "weights")
            values.insert(3, weights)
        index = getattr(data, "index", None)
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(index, pandas.Index) and len(index) == len(values[0]):
        return tuple(names), tuple(values), lambda position: _plain(index[position])
    return tuple(names), tuple(values), lambda position: position


def _plain(value):
    return value.item() if isinstance(value, np.generic) else value


def pmix_values(pmix):
    """(the label that pmix names or None, its weights, whether it is a range)."""
    label = None
    if isinstance(pmix, dict):
        if len(pmix) != 1:
            raise ValueError(f"pmix as a dict names one group, the one it weights; got "
                             f"{len(pmix)} keys")
        (label, pmix), = pmix.items()
    if isinstance(pmix, (list, tuple, np.ndarray)) or (
            hasattr(pmix, "__iter__") and not isinstance(pmix, (str, bytes))):
        values = list(np.asarray(pmix, dtype=object).ravel())
        if not values:
            raise ValueError("pmix must hold at least one weight")
        return label, values, True
    return label, [pmix], False


def fit_columns(values, names, *, pmix, nmix, reference=None, dropna=False, conf_int=None,
                conf_type=None, rows=None, method=None, stype=None, band=None, drop_hint="",
                min_count=None, count_round=None):
    """fit() on three column values (time, event, group), or four with the records'
    frequency weights; SubjectError positions are those of the input.  A Fit, or a list
    of them for a range of pmix.  band: fit()'s band, band_times, seed and band_draws as
    a dict."""
    weighted, weights, is_range = pmix_values(pmix)
    try:
        # Every setting is checked before any data are read.
        settings = [settings_of(value, nmix, conf_int, conf_type, rows, method, stype,
                                min_count=min_count, count_round=count_round,
                                **(band or {}))
                    for value in weights]
    except _analysis.CoreError as error:
        raise ValueError(str(error)) from None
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
                f"{name} is missing" + (f"; {others} more record"
                                        f"{'s have' if others > 1 else ' has'} missing values"
                                        if others else "")
                + (f"; {drop_hint}" if drop_hint else ""), int(where[0]))
        kept = np.flatnonzero(~anywhere)
        columns = [col.subset(kept) for col in columns]
    dropped = 0 if kept is None else int(anywhere.sum())

    def at_input(position):
        return None if position is None or kept is None else int(kept[position])

    try:
        time = _subjects.times(columns[0], names[0])
        status, coding = _subjects.statuses(columns[1], names[1])
        codes, labels = _subjects.label_codes(columns[2], names[2], reference)
        weights = _subjects.weights(columns[3], names[3]) if len(columns) > 3 else None
        samples, chosen = _analysis.Samples.from_labels(
            time, status, codes, labels, coding, reference=reference, weighted=weighted,
            threads=_analysis.threads_for_one_call(), weights=weights)
    except _subjects.SubjectError as error:
        if kept is not None and error.position is not None:
            raise _subjects.SubjectError(error.problem, at_input(error.position)) from None
        raise
    except _analysis.CoreError as error:
        role = {"time": 0, "event": 1, "group": 2, "weights": 3}.get(error.argument)
        name = names[role] if role is not None else error.argument or ""
        position = error.record if kept is None else at_input(error.record)
        raise _subjects.SubjectError(f"{name} {error.problem}".strip(), position) from None
    chosen_labels = (labels[chosen[0]], labels[chosen[1]])
    try:
        fits = [Fit(_analysis.CoreFit(samples, each), chosen_labels, names, dropped)
                for each in settings]
    except _analysis.CoreError as error:
        raise ValueError(str(error)) from None
    return fits if is_range else fits[0]


def band_times_of(band_times):
    """(from, to) of band_times, each a number, or (None, None)."""
    if band_times is None:
        return None, None
    try:
        start, stop = band_times
    except (TypeError, ValueError):
        raise ValueError(f"band_times must be (from, to), two times; got {band_times!r}") \
            from None
    return start, stop


def settings_of(pmix, nmix, conf_int=None, conf_type=None, rows=None, method=None, stype=None,
                threads=None, min_count=None, count_round=None, band=None, band_times=None,
                seed=None, band_draws=None):
    """The settings of a fit, each checked by the core: numbers must be Python numbers
    (the values are the core's to check), choices names; None takes the core's default."""
    # pmix or nmix left as None is not given, which the core refuses in its own words.
    given = {name: _analysis.number(name, value) for name, value in (("pmix", pmix),
                                                                       ("nmix", nmix))
             if value is not None}
    if conf_int is not None:
        given["conf_int"] = _analysis.number("conf_int", conf_int)
    for name, value in (("stype", stype), ("min_count", min_count),
                        ("count_round", count_round)):
        if value is not None:
            given[name] = _analysis.number(name, value)
    for name, value in (("conf_type", conf_type), ("rows", rows), ("method", method),
                        ("band", band)):
        if value is not None:
            given[name] = value
    start, stop = band_times_of(band_times)
    for name, value in (("band_from", start), ("band_to", stop), ("band_draws", band_draws)):
        if value is not None:
            given[name] = _analysis.number(name, value)
    if seed is not None:
        if isinstance(seed, (bool, np.bool_)) or not isinstance(seed, (int, np.integer)):
            raise ValueError(f"seed must be a whole number, got {type(seed).__name__}")
        given["seed"] = int(seed)
    given["threads"] = threads if threads is not None else _analysis.threads_for_one_call()
    return _analysis.Settings(**given)


class Check:
    """The check of the weights (see the analysis core's header).

    statistic        the largest difference, in its own standard errors,
                     between the estimate's cumulative hazard and the one
                     weighted by the samples' own curves (absolute)
    p_value          its p-value; NaN where no test is made (see str())
    time             the time of that largest difference
    difference       that difference in its standard errors, with its sign
    surv_difference  the estimate's survival at time less the survival with
                     the curves' weights
    harm             |surv_difference| over the half-width of the library's
                     band there (NaN for the curves and grouped methods);
                     the hazard method warns where p_value < 0.01 and harm
                     >= 0.5
    warns            whether the fit warns of the weights (CensoringWarning)
    times            the number of times checked

    str() is the summary's line: the result, or why no test was made.
    """

    def __init__(self, value, text, warns=False):
        self.harm = value("check_harm")
        self.warns = warns
        self.statistic = value("check_statistic")
        self.p_value = value("check_p_value")
        self.time = value("check_time")
        self.difference = value("check_difference")
        self.surv_difference = value("check_surv_difference")
        self.times = int(value("check_times"))
        self._text = text

    def __str__(self):
        return self._text

    def __repr__(self):
        return (f"Check(statistic={self.statistic:.6g}, p_value={self.p_value:.6g}, "
                f"time={self.time:.6g}, difference={self.difference:.6g})")


class Ties:
    """The tie statistics of a fit (see the analysis core's header, "Tied times"), in
    standard errors of the fit: form, what the exp(-H) form's steps at tied times make
    (hazard method; NaN otherwise), and at_risk, what counting a time's censorings at
    risk for all of it makes (NaN for method="grouped"); each with the time of its largest,
    form_time and at_risk_time.  The fit warns (TiesWarning) above 0.3."""

    def __init__(self, value):
        self.form, self.form_time = value("ties_form"), value("ties_form_time")
        self.at_risk, self.at_risk_time = value("ties_at_risk"), value("ties_at_risk_time")

    def __repr__(self):
        return (f"Ties(form={self.form:.3g}, form_time={self.form_time:.6g}, "
                f"at_risk={self.at_risk:.3g}, at_risk_time={self.at_risk_time:.6g})")


class Fit:
    """A fitted mixture estimate.  Build it with tavisk.fit().

    table        the estimate: a pandas DataFrame (a numpy structured array
                 without pandas) with the columns COLUMNS: time, the numbers
                 at risk, events and censorings of each sample there, surv,
                 std.err, lower, upper, cumhaz, std.cumhaz and thin (1 where
                 a sample of weight has fewer than 3 events yet, else 0;
                 the band is unreliable there); one row per
                 distinct event time, or per event with rows="event", up to
                 where the curve is defined
    labels       (label of sample 1, label of sample 2)
    n, events, censored   pairs, one value per sample
    pmix, nmix   the mixture weight of sample 2 and the trials behind it
                 (math.inf: pmix known)
    conf_int, conf_type   the band's level and scale
    method, stype  as fit() took them
    band, band_times, band_critical, band_draws, seed   the band: "pointwise"
                 or "simultaneous", the range (from, to) of a simultaneous
                 one (None otherwise), the limits' multiplier (z for a
                 pointwise band), its draws and their seed
    check        the check of the weights (Check: statistic, p_value, time,
                 difference, surv_difference, harm)
    ties         the tie statistics (Ties: form, form_time, at_risk,
                 at_risk_time), in standard errors of the fit
    thin_until   the time of the first row where no sample of weight has
                 fewer than 3 events (inf: none such; the table's thin
                 column marks the rows before it)
    notes        the lines that the summary adds after the median
    dropped      records dropped for missing values (dropna=True)
    defined_to   the curve is defined from 0 up to and including this time
    rows_left_out  the rows of the table past it, left out
    upper_uncapped  the upper limits of the table's rows before the cap at 1
    follow_up_end   the last follow-up time of the samples that have weight
    drawn_end    where a figure ends the curve (the analysis core's rule)

    label        the curve's name (fit(label=)), or None

    As in lifelines: timeline, survival_function_, confidence_interval_,
    cumulative_hazard_, event_table, survival_function_at_times(times),
    percentile(p), median_survival_time_, print_summary() and
    plot(ax=None, ci=True, censor=True, at_risk=False, **kwargs) (also
    plot_survival_function).  Also
    quantile(p), at(times), rmst(tau), contrast(a, b), summary() (one row,
    a DataFrame) and summary_table(times) (the paper table).  print(fit)
    shows the short text summary.
    """

    label = None

    def __init__(self, core_fit, labels, names, dropped):
        self._core = core_fit
        self.labels = labels
        self.names = names
        self.dropped = dropped
        value = core_fit.value
        settings = core_fit.settings
        self.pmix = value("pmix")
        nmix = value("nmix")
        self.nmix = nmix if math.isinf(nmix) or nmix != int(nmix) else int(nmix)
        self.conf_type, self.rows = settings.conf_type, settings.rows
        self.method, self.stype = settings.method, settings.stype
        self.band = settings.band
        self.band_times = ((settings.band_from, settings.band_to)
                           if settings.band == "simultaneous" else None)
        self.band_critical = value("band_critical")
        self.band_draws, self.seed = settings.band_draws, settings.seed
        self.ties = Ties(value)
        self.thin_until = value("thin_until")
        self.conf_int = value("conf_int")
        self.n = (int(value("n1")), int(value("n2")))
        self.events = (int(value("events1")), int(value("events2")))
        self.censored = (int(value("censored1")), int(value("censored2")))
        self.defined_to = value("defined_to")
        self.rows_left_out = int(value("rows_left_out"))
        self.follow_up_end = value("follow_up_end")
        self.drawn_end = value("drawn_end")
        self._notes = core_fit.notes()
        self.notes = [text for _, text in self._notes]
        check_text = next(text for kind, text in self._notes if kind == "check")
        self.check = Check(value, check_text,
                           any(kind == "censoring differs" for kind, _ in self._notes))
        self.min_count, self.count_round = settings.min_count, settings.count_round
        columns = core_fit.table()
        self.upper_uncapped = columns.pop(UNCAPPED)
        self.small_risk = columns.pop(SMALL_RISK)
        if self.min_count <= 1 and self.count_round <= 1:
            self.table = _frame(columns, owned=True)
            self._columns = {key: np.asarray(self.table[key]) for key in columns}
        else:
            # Released counts are texts in the table; the fit keeps the numbers.
            self._columns = columns
            self.table = _frame(self._released(columns))

    def warn(self, stacklevel=1):
        """Issues the warnings of the fit's notes (CensoringWarning, PmixWarning)."""
        for kind, text in self._notes:
            if kind in WARNINGS:
                warnings.warn(text.removeprefix("warning: ") + pmix_hint(kind, self),
                              WARNINGS[kind], stacklevel=stacklevel + 1)

    # ------------------------------------------------------------ quantities

    def _steps(self):
        """The curve at each distinct table time (the last row of each time)."""
        times = np.unique(self._columns["time"])
        return self._core.at(times) if len(times) else {k: np.zeros(0)
                                                         for k in table_columns()}

    @property
    def _name(self):
        return "tavisk_estimate" if self.label is None else str(self.label)

    def _by_time(self, columns, time):
        pandas = _pandas("the lifelines-style frames")
        return pandas.DataFrame(columns, index=pandas.Index(time, name="timeline"))

    @property
    def timeline(self):
        """The times of survival_function_ and the other frames: 0 and each step time."""
        return self._from_time_zero(())[0]

    @property
    def survival_function_(self):
        """The estimate as a DataFrame indexed by time ("timeline"), from (0, 1); its
        column is the fit's label (default "tavisk_estimate")."""
        time, (surv,) = self._from_time_zero(("surv",))
        return self._by_time({self._name: surv}, time)

    @property
    def confidence_interval_(self):
        """The band as a DataFrame indexed by time, with the columns LABEL_lower_LEVEL and
        LABEL_upper_LEVEL, as lifelines names them."""
        time, (lower, upper) = self._from_time_zero(("lower", "upper"))
        level = f"{self.conf_int:.4g}"
        return self._by_time({f"{self._name}_lower_{level}": lower,
                              f"{self._name}_upper_{level}": upper}, time)

    @property
    def cumulative_hazard_(self):
        """The cumulative hazard, -log of the estimate, as a DataFrame indexed by time (from
        0), its column the fit's label."""
        time, (cumhaz,) = self._from_time_zero(("cumhaz",), start=0.0)
        return self._by_time({self._name: cumhaz}, time)

    @property
    def event_table(self):
        """The data's counts per distinct time, as lifelines' event_table: indexed by
        event_at, from 0, with the columns removed (observed + censored), observed (events),
        censored, entrance (everyone at 0) and at_risk (subjects whose time is >= t), then
        the same per sample: removed1, observed1, ..., at_risk2 (sample 1 is labels[0])."""
        pandas = _pandas("event_table")
        counts = self._core.samples.counts()
        time = counts["time"]
        per_sample = {}
        for k in (1, 2):
            observed = counts[f"n.event{k}"].astype(np.int64)
            censored = counts[f"n.censor{k}"].astype(np.int64)
            at_risk = counts[f"n.risk{k}"].astype(np.int64)
            if not (len(time) and time[0] == 0):
                observed, censored = (np.concatenate([[0], c]) for c in (observed, censored))
                at_risk = np.concatenate([[self.n[k - 1]], at_risk])
            entrance = np.zeros(len(at_risk), dtype=np.int64)
            entrance[0] = self.n[k - 1]
            per_sample[k] = {"removed": observed + censored, "observed": observed,
                             "censored": censored, "entrance": entrance, "at_risk": at_risk}
        if not (len(time) and time[0] == 0):
            time = np.concatenate([[0.0], time])
        columns = {key: per_sample[1][key] + per_sample[2][key] for key in per_sample[1]}
        for k in (1, 2):
            columns.update((f"{key}{k}", value) for key, value in per_sample[k].items())
        return pandas.DataFrame(columns, index=pandas.Index(time, name="event_at"))

    def survival_function_at_times(self, times):
        """The estimate at the times, in the order given, as a pandas Series indexed by them
        and named by the fit's label; NaN past defined_to (see at())."""
        pandas = _pandas("survival_function_at_times")
        asked = np.atleast_1d(np.asarray(times, dtype=np.float64)).ravel()
        at = self.at(asked)
        where = np.searchsorted(np.asarray(at["time"]), asked)
        return pandas.Series(np.asarray(at["surv"])[where], index=asked, name=self._name)

    def percentile(self, p):
        """The time at which the estimate falls to p (lifelines' meaning: percentile(0.5) is
        the median), which is quantile(1 - p); a float, NaN if it never gets there."""
        value = np.asarray(self.quantile(1 - np.asarray(p, dtype=np.float64))["quantile"],
                           dtype=np.float64)
        return float(value[0]) if np.ndim(p) == 0 else value

    def _from_time_zero(self, keys, start=1.0):
        steps = self._steps()
        time = steps["time"]
        values = [steps[key] for key in keys]
        if len(time) and time[0] == 0:
            return time, values
        return np.concatenate([[0.0], time]), [np.concatenate([[start], v]) for v in values]

    @property
    def median_survival_time_(self):
        """The median, by R's rule (quantile(0.5)); NaN if the curve stays above 0.5."""
        return float(self._core.quantile([0.5])[0][0])

    def quantile(self, p):
        """Quantiles of the time to event, with limits, by the rule of R's quantile.survfit.

        p is a probability or a sequence of them.  The quantile is the first
        time at which the estimate falls to 1 - p or below (where the curve
        lies flat at 1 - p, the middle of that stretch); the limits are the
        same times on the lower and upper limit curves.  NaN where a curve
        never gets there.  Returns a DataFrame indexed by p with the columns
        quantile, lower and upper (a structured array without pandas).
        """
        probs = np.atleast_1d(np.asarray(p, dtype=np.float64)).ravel()
        try:
            quantile, lower, upper = self._core.quantile(probs)
        except _analysis.CoreError as error:
            raise ValueError(f"p {error.problem}") from None
        return _frame({"p": probs, "quantile": quantile, "lower": lower, "upper": upper},
                      index="p")

    def rmst(self, tau):
        """The restricted mean survival time: the area under the curve from 0 up to each tau.

        tau is a time or a sequence of them, each 0 or more.  Returns a
        DataFrame (a structured array without pandas) with the columns tau,
        rmean, se, lower and upper, one row per tau, the limits rmean -/+ z se
        at the fit's level.  With method="curves" (and "grouped") se is that
        of the samples' own restricted means, (1 - pmix)^2 V1 + pmix^2 V2 +
        (mu1 - mu2)^2 pmix (1 - pmix)/nmix, V as R's print(survfit, rmean=)
        gives it.  For the hazard method se is the delta method's on its
        cumulative hazard: the library's variance with each event's terms
        taken times the area after it (se/sd 0.98-1.02 and 93.9-95.4%
        coverage at 50 to 1,000 per sample in docs/study.md, Table 14).  All
        NaN for a tau past defined_to.
        """
        asked = taus(tau)
        try:
            values = self._core.rmean(asked)
        except _analysis.CoreError as error:
            raise ValueError(f"tau {error.problem}") from None
        columns = {"tau": asked}
        columns.update(zip(_analysis.names(_analysis.ENUM_RMEAN_COLUMN), values))
        return _frame(columns)

    def contrast(self, pmix_a, pmix_b, times=None):
        """The difference between the mixtures of these samples at pmix_a and at pmix_b.

        S_a(t) - S_b(t) at each event time up to where both are defined, with
        its standard error and the limits difference -/+ z std.err at the
        fit's level; both pmix are taken as known.  The two estimates share
        their subjects, so the variance takes in their covariance: for
        method="curves" it is (pmix_b - pmix_a)^2 (V1 + V2); for the hazard
        method the library's variance with each product of two factors taken
        across the two fits (see tavisk_fit_contrast in the analysis core's
        header).  Returns a DataFrame (a structured array without pandas)
        with the columns time, difference, std.err, lower and upper; with the
        fit's band="simultaneous" the limits hold over band_times at once,
        from the contrast's own critical value, NaN outside the range.  The
        limits' multiplier is the frame's attrs["critical"].  With times, the
        rows in force at those times (each once, ascending), as at() reads the
        curve: 0 before the first event time, NaN past where either mixture is
        defined.
        """
        try:
            columns, critical = self._core.contrast(pmix_a, pmix_b)
            if times is not None:
                columns = self._core.contrast_at(pmix_a, pmix_b,
                                                 np.asarray(times, dtype=np.float64).ravel())
        except _analysis.CoreError as error:
            raise ValueError(str(error)) from None
        frame = _frame(columns)
        if hasattr(frame, "attrs"):
            frame.attrs["critical"] = critical
        return frame

    def rmst_lines(self, tau):
        """The summary's lines for the restricted means up to each tau."""
        table = self.rmst(tau)
        return [self._core.rmean_text(*row, self.conf_int) for row in
                zip(*(np.asarray(table[k]) for k in ("tau", "rmean", "se", "lower", "upper")))]

    def at(self, times):
        """The curve at the given times, in ascending order, each time once.

        Per time: the numbers at risk (subjects whose time is >= t), the
        events and censorings since the previous time asked for (the first
        counts from 0), and the values of the last table row at or before
        t; 1 and zero standard errors before the first event time, NaN past
        the time up to which the curve is defined.  Returns a DataFrame (a
        structured array without pandas) with the columns of the table.
        """
        try:
            columns = self._core.at(np.asarray(times, dtype=np.float64))
        except _analysis.CoreError as error:
            raise ValueError(f"times {error.problem}") from None
        return _frame(self._released({key: columns[key] for key in table_columns()}))

    def _released(self, columns):
        """The columns with their counts of subjects as released (min_count, count_round):
        texts, by the core's rule; as they are when neither is asked for."""
        if self.min_count <= 1 and self.count_round <= 1:
            return columns
        counts = _analysis.names(_analysis.ENUM_COUNT_COLUMN)[1:]
        return {key: _analysis.released(value, self.min_count, self.count_round)
                if key in counts else value for key, value in columns.items()}

    # ------------------------------------------------------------ printing

    def summary(self, rmean=None):
        """The fit in one row, as broom's glance: a DataFrame (a structured array without
        pandas) indexed by the fit's label with
        n, events, n.censor, median, conf.low, conf.high (the median's limits), pmix, nmix,
        conf.int, check.statistic and check.p.value (the check of the weights), and with
        rmean (one tau) rmean, rmean.se, rmean.lower, rmean.upper (see rmst)."""
        median, low, high = (float(v[0]) for v in self._core.quantile([0.5]))
        totals = {"n": sum(self.n), "events": sum(self.events), "n.censor": sum(self.censored)}
        if self.min_count > 1 or self.count_round > 1:
            # Released as every count the fit shows (min_count, count_round).
            totals = {key: _analysis.count_text(value, self.min_count, self.count_round)
                      for key, value in totals.items()}
        row = {**totals, "median": median, "conf.low": low, "conf.high": high, "pmix": self.pmix,
               "nmix": float(self.nmix), "conf.int": self.conf_int,
               "check.statistic": self.check.statistic, "check.p.value": self.check.p_value}
        if rmean is not None:
            if np.ndim(rmean) != 0:
                raise ValueError("summary(rmean=) takes one tau; rmst() takes several")
            area = self.rmst(rmean)
            row.update((f"rmean{suffix}", float(np.asarray(area[key])[0])) for suffix, key in
                       (("", "rmean"), (".se", "se"), (".lower", "lower"), (".upper", "upper")))
        frame = _frame({key: np.array([value], dtype=object if isinstance(value, str) else None)
                        for key, value in row.items()})
        if hasattr(frame, "index"):
            frame.index = [self._name]
            frame.index.name = "label"
        return frame

    def summary_text(self, source=None, rmean=None):
        """The text summary: the samples, the mixture, the median, the check and the notes;
        with source, a line naming the data; with rmean (a time or times), a line for each
        restricted mean (see rmst)."""
        text = self._core.summary(self.names[2], self.labels[0], self.labels[1], source,
                                  self.dropped, columns=self.names[:2])
        if rmean is not None:
            text += "".join("\n  " + line for line in self.rmst_lines(rmean))
        return text

    def print_summary(self, source=None, rmean=None):
        """Prints the text summary (summary_text), as lifelines' print_summary does."""
        print(self.summary_text(source, rmean))

    def summary_table(self, times=None, decimals=None):
        """The table for a paper: at each time, each sample's numbers at risk, events and
        censorings, and the estimate with its limits, "0.72 (0.67 to 0.78)".

        times     the times of the rows (default: the summary's round times)
        decimals  of the estimate and its limits (None: the core's default,
                  tavisk.settings())
        A DataFrame under the analysis core's headings: time, then for each
        sample "at risk", "events" and "censored", each headed by the group
        and its label ("sex = 2: at risk"), and last "S(t) (95% CI)" (the
        fit's level).  The events and censorings are those since the
        previous row's time (the first counts from 0), as in R's
        summary(fit, times =); "NA" past the time up to which the curve is
        defined.
        """
        return paper_table([self], self._core.default_times() if times is None else times,
                           decimals, at_pmix=False)

    def __str__(self):
        return self.summary_text()

    def __repr__(self):
        return (f"<tavisk.Fit: {self.labels[0]!r} and {self.labels[1]!r}, pmix={self.pmix:g}, "
                f"{sum(self.n)} subjects, {len(self.table)} rows>")

    def plot(self, ax=None, ci=None, censor=None, at_risk=None, **kwargs):
        """Draws the curve to the end of follow-up, with its band (ci, default True) and
        censor marks (censor, default True; thinned to what the axis can show apart) on ax,
        or pyplot's current axes; at_risk=True adds the numbers at risk.  lifelines'
        ci_show, show_censors, at_risk_counts, loc, iloc and xlim are read as lifelines
        reads them; other keywords go to matplotlib's line (color=, linestyle=, label=,
        ...), and one that it does not take is refused.  See tavisk._plot.plot_fit.
        Returns the axes."""
        from ._plot import plot_fit

        return plot_fit(self, ax=ax, ci=ci, censor=censor, at_risk=at_risk, **kwargs)

    plot_survival_function = plot
