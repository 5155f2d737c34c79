# SPDX-License-Identifier: MIT
"""The analysis core (analysis/tavisk_analysis.h), through ctypes.

Every rule of an analysis (records to samples, the rows where the curve is
defined, bands, quantiles, the check, the summary lines, the bootstrap's
resampling) is the core's; this module only declares its calls and wraps
its two objects, the samples and the fit, as Python objects that free them
when they go.  Both pickle as the counts and the settings they were made
of, which rebuild them with the same bits.

The core is looked for as the library is (see tavisk._library): the
environment variable TAVISK_ANALYSIS_LIBRARY, then the copy bundled in the
package, then the system loader, by the name libtavisk_analysis.so.1.
"""

import ctypes
import math
import os
import threading
from pathlib import Path

import numpy as np

_FILE_NAME = "libtavisk_analysis.so.1"
_BUNDLED = Path(__file__).resolve().parent / _FILE_NAME

_double_p = ctypes.POINTER(ctypes.c_double)
_u8_p = ctypes.POINTER(ctypes.c_uint8)
_handle = ctypes.c_void_p

# The codes of tavisk_analysis.h.
STATUS_NUMBERS, STATUS_LOGICAL = 0, 1
ROW_BEFORE, ROW_UNDEFINED = -1, -2  # tavisk_fit_rows_at's
METHODS = ("hazard", "curves")
ROWS = ("time", "event")
CONF_TYPES = ("log", "log-log", "plain", "logit", "arcsin")
COLUMNS = ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2", "n.censor2",
           "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz", "upper uncapped")
COUNT_COLUMNS = ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2",
                 "n.censor2")
VALUES = ("pmix", "nmix", "conf_int", "z", "n1", "n2", "events1", "events2", "censored1",
          "censored2", "median", "median_lower", "median_upper", "defined_to", "rows_left_out",
          "follow_up_end", "check_statistic", "check_p_value", "check_times", "undefined_sample",
          "method", "stype", "rows", "conf_type", "library_band", "check_time",
          "check_difference", "check_surv_difference")
NOTE_CHECK, NOTE_CENSORING_DIFFERS, NOTE_UNDEFINED, NOTE_THIN_SAMPLE, NOTE_NO_EVENTS, \
    NOTE_PMIX_AT_EDGE = range(6)

# The names of the core's arguments as Python users write them.
ARGUMENT_NAMES = {1: "time", 2: "event", 3: "group", 4: "pmix", 5: "nmix", 6: "method",
                  7: "stype", 8: "rows", 9: "conf_type", 10: "conf_int", 11: "times", 12: "p",
                  13: "replicates", 14: "seed", 15: "level", 16: "min_boot", 17: "tau",
                  18: "counts"}


class Problem(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("argument", ctypes.c_int32),
                ("record", ctypes.c_int64), ("message", ctypes.c_char * 400)]


class CoreError(ValueError):
    """A problem the core found: its argument's name, the record at fault, and what is wrong.

    str() is the argument's name and the message ("pmix must lie in [0, 1],
    got 2"); problem is the message alone, argument the name (or None) and
    record the 0-based record at fault (or None).
    """

    def __init__(self, problem):
        self.code = problem.code
        self.argument = ARGUMENT_NAMES.get(problem.argument)
        self.record = None if problem.record < 0 else int(problem.record)
        self.problem = problem.message.decode("utf-8", "replace")
        super().__init__(f"{self.argument} {self.problem}" if self.argument else self.problem)


class AnalysisNotFoundError(OSError):
    """The analysis core could not be loaded; the message says where it looked."""


def _declare(lib):
    def f(name, restype, *argtypes):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, list(argtypes)

    P = ctypes.POINTER(Problem)
    i32, i64, dbl = ctypes.c_int32, ctypes.c_int64, ctypes.c_double
    f("tavisk_analysis_version", ctypes.c_char_p)
    f("tavisk_samples_from_records", ctypes.c_int, _double_p, _double_p, _u8_p, i64, i32,
      ctypes.POINTER(_handle), P)
    f("tavisk_samples_from_counts", ctypes.c_int, _double_p, _double_p, _double_p, _double_p,
      _double_p, i64, ctypes.POINTER(_handle), P)
    f("tavisk_samples_free", None, _handle)
    f("tavisk_samples_times", i64, _handle)
    f("tavisk_samples_column", ctypes.c_int, _handle, i32, _double_p, i64)
    f("tavisk_samples_tables", ctypes.c_int, _handle, _double_p, _double_p, _double_p, P)
    f("tavisk_samples_total", dbl, _handle, i32, i32)
    f("tavisk_fit_new", ctypes.c_int, _handle, dbl, dbl, i32, i32, i32, i32, dbl,
      ctypes.POINTER(_handle), P)
    f("tavisk_settings_check", ctypes.c_int, dbl, dbl, i32, i32, i32, i32, dbl, P)
    f("tavisk_fit_free", None, _handle)
    f("tavisk_fit_rows", i64, _handle)
    f("tavisk_fit_column", ctypes.c_int, _handle, i32, _double_p, i64)
    f("tavisk_fit_value", dbl, _handle, i32)
    f("tavisk_fit_notes", i32, _handle)
    f("tavisk_fit_note_kind", i32, _handle, i32)
    f("tavisk_fit_note_text", ctypes.c_char_p, _handle, i32)
    f("tavisk_fit_at", i64, _handle, _double_p, i64, _double_p, P)
    f("tavisk_fit_rows_at", ctypes.c_int, _handle, _double_p, i64,
      ctypes.POINTER(ctypes.c_int64))
    f("tavisk_fit_quantile", ctypes.c_int, _handle, _double_p, i64, _double_p, _double_p,
      _double_p, P)
    f("tavisk_fit_summary", ctypes.c_size_t, _handle, ctypes.c_char_p, ctypes.c_char_p,
      ctypes.c_char_p, ctypes.c_char_p, i64, ctypes.c_char_p, ctypes.c_size_t)
    f("tavisk_fit_rmean", ctypes.c_int, _handle, _double_p, i64, _double_p, _double_p,
      _double_p, _double_p, P)
    f("tavisk_fit_contrast", i64, _handle, dbl, dbl, _double_p, i64, P)
    f("tavisk_fit_default_times", i32, _handle, _double_p, i32)
    f("tavisk_estimate_text", ctypes.c_size_t, dbl, dbl, dbl, i32, ctypes.c_char_p,
      ctypes.c_size_t)
    f("tavisk_fit_censor_marks", i64, _handle, dbl, dbl, i32, _double_p, i64,
      ctypes.POINTER(i64))
    f("tavisk_envelope", i64, ctypes.POINTER(_handle), i64, _double_p, i64, P)
    f("tavisk_range_summary", ctypes.c_size_t, ctypes.POINTER(_handle), i64, ctypes.c_char_p,
      ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, i64, _double_p, i64, i32,
      ctypes.c_char_p, ctypes.c_size_t)
    f("tavisk_fit_range_text", ctypes.c_size_t, _handle, _double_p, i64, i32, ctypes.c_char_p,
      ctypes.c_size_t)
    f("tavisk_rmean_text", ctypes.c_size_t, _handle, dbl, dbl, dbl, dbl, dbl, dbl, i32,
      ctypes.c_char_p, ctypes.c_size_t)
    f("tavisk_bootstrap_draw", ctypes.c_int, _handle, ctypes.c_uint64, i64, i64, _double_p,
      _double_p, _double_p, P)
    f("tavisk_bootstrap_rmean", ctypes.c_int, _handle, _double_p, _double_p, i64, _double_p,
      i64, _double_p, P)
    f("tavisk_bootstrap_summary", ctypes.c_int, _double_p, i64, i64, dbl, dbl, i32, _double_p,
      _double_p, _double_p, _double_p, P)
    f("tavisk_bootstrap_quantile", ctypes.c_int, _handle, _double_p, _double_p, i64, _double_p,
      i64, _double_p, P)
    return lib


def _candidates():
    explicit = os.environ.get("TAVISK_ANALYSIS_LIBRARY", "")
    if explicit:
        yield explicit, "TAVISK_ANALYSIS_LIBRARY"
        return
    if _BUNDLED.is_file():
        yield str(_BUNDLED), "bundled in the package"
    yield _FILE_NAME, "the system loader"


_lock = threading.Lock()
_loaded = None


def core():
    """The loaded analysis core (a ctypes.CDLL with its calls declared)."""
    global _loaded
    with _lock:
        if _loaded is None:
            tried = []
            for name, origin in _candidates():
                try:
                    lib = ctypes.CDLL(name)
                    _loaded = _declare(lib)
                    _loaded.path = name
                    break
                except (OSError, AttributeError) as error:
                    tried.append(f"{name} ({origin}): {' '.join(str(error).split())}")
            else:
                raise AnalysisNotFoundError("cannot load the tavisk analysis core; tried: "
                                            + "; ".join(tried))
        return _loaded


def _check(code, problem):
    if code != 0:
        if problem.code == 3:
            raise MemoryError(problem.message.decode("utf-8", "replace"))
        raise CoreError(problem)


def _pointer(array):
    return array.ctypes.data_as(_double_p)


def _doubles(values):
    return np.ascontiguousarray(values, dtype=np.float64)


class Samples:
    """The two samples as counts per distinct time (tavisk_samples)."""

    def __init__(self, handle):
        self._handle = handle
        self._free = core().tavisk_samples_free

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._free(handle)

    @classmethod
    def from_records(cls, time, status, sample2, coding=STATUS_NUMBERS):
        """time, status: float64 arrays; sample2: bool or uint8 array.  Raises CoreError."""
        time, status = _doubles(time), _doubles(status)
        sample2 = np.ascontiguousarray(sample2).view(np.uint8) if sample2.dtype == bool else \
            np.ascontiguousarray(sample2, dtype=np.uint8)
        handle, problem = _handle(), Problem()
        _check(core().tavisk_samples_from_records(
            _pointer(time), _pointer(status), sample2.ctypes.data_as(_u8_p), len(time), coding,
            ctypes.byref(handle), ctypes.byref(problem)), problem)
        return cls(handle)

    @classmethod
    def from_counts(cls, time, events1, censored1, events2, censored2):
        columns = [_doubles(c) for c in (time, events1, censored1, events2, censored2)]
        handle, problem = _handle(), Problem()
        _check(core().tavisk_samples_from_counts(*map(_pointer, columns), len(columns[0]),
                                                 ctypes.byref(handle), ctypes.byref(problem)),
               problem)
        return cls(handle)

    def __len__(self):
        return core().tavisk_samples_times(self._handle)

    def column(self, name):
        out = np.empty(len(self))
        if core().tavisk_samples_column(self._handle, COUNT_COLUMNS.index(name), _pointer(out),
                                        len(out)) != 0:
            raise ValueError(f"no count column {name!r}")
        return out

    def counts(self):
        """The counts per distinct time, as a dict of float64 arrays (COUNT_COLUMNS)."""
        return {name: self.column(name) for name in COUNT_COLUMNS}

    def total(self, sample, what):
        """Subjects (what 0), events (1) or censorings (2) of sample 1 or 2, as an int."""
        return int(core().tavisk_samples_total(self._handle, sample, what))

    def tables(self):
        """(tab1, tab2, grid): the library's inputs, as (n, 2) arrays laid out column by column."""
        n1, n2 = self.total(1, 0), self.total(2, 0)
        ngrid = self.total(1, 1) + self.total(2, 1)
        tab1, tab2, grid = (np.empty((rows, 2), order="F") for rows in (n1, n2, ngrid))
        problem = Problem()
        _check(core().tavisk_samples_tables(self._handle, _pointer(tab1), _pointer(tab2),
                                            _pointer(grid), ctypes.byref(problem)), problem)
        return tab1, tab2, grid

    def __reduce__(self):
        c = self.counts()
        return (Samples.from_counts, (c["time"], c["n.event1"], c["n.censor1"], c["n.event2"],
                                      c["n.censor2"]))


def nmix_value(nmix):
    """nmix as the core takes it: a float, +inf for a known pmix."""
    return float(nmix)


class Settings:
    """The settings of a fit, as the core takes them (names checked, values left to the core)."""

    def __init__(self, pmix, nmix, method="hazard", stype=2, rows="time", conf_type="log",
                 conf_int=None):
        for name, value, choices in (("method", method, METHODS), ("rows", rows, ROWS),
                                     ("conf_type", conf_type, CONF_TYPES)):
            if not isinstance(value, str) or value not in choices:
                raise ValueError(f"{name} must be one of {', '.join(map(repr, choices))}, "
                                 f"got {value!r}")
        self.pmix, self.nmix = pmix, nmix
        self.method, self.stype, self.rows = method, stype, rows
        self.conf_type, self.conf_int = conf_type, conf_int

    def check(self):
        """Raises CoreError for settings that tavisk_fit_new would refuse."""
        problem = Problem()
        _check(core().tavisk_settings_check(*self.arguments(), ctypes.byref(problem)), problem)
        return self

    def arguments(self):
        conf_int = math.nan if self.conf_int is None else float(self.conf_int)
        return (float(self.pmix), nmix_value(self.nmix), METHODS.index(self.method),
                int(self.stype), ROWS.index(self.rows), CONF_TYPES.index(self.conf_type),
                conf_int)

    def __reduce__(self):
        return (Settings, (self.pmix, self.nmix, self.method, self.stype, self.rows,
                           self.conf_type, self.conf_int))


class CoreFit:
    """A fit (tavisk_fit): its table, numbers and notes, and its queries."""

    def __init__(self, samples, settings):
        handle, problem = _handle(), Problem()
        _check(core().tavisk_fit_new(samples._handle, *settings.arguments(),
                                     ctypes.byref(handle), ctypes.byref(problem)), problem)
        self._handle = handle
        self._free = core().tavisk_fit_free
        self.samples = samples
        self.settings = settings

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._free(handle)

    def __reduce__(self):
        return (CoreFit, (self.samples, self.settings))

    def __len__(self):
        return core().tavisk_fit_rows(self._handle)

    def table(self):
        """The table as a dict of float64 arrays, COLUMNS in order."""
        rows = len(self)
        out = {}
        for k, name in enumerate(COLUMNS):
            column = np.empty(rows)
            core().tavisk_fit_column(self._handle, k, _pointer(column), rows)
            out[name] = column
        return out

    def value(self, name):
        return core().tavisk_fit_value(self._handle, VALUES.index(name))

    def notes(self):
        """[(kind, text)] in the order to print them."""
        lib = core()
        return [(lib.tavisk_fit_note_kind(self._handle, i),
                 lib.tavisk_fit_note_text(self._handle, i).decode("utf-8"))
                for i in range(lib.tavisk_fit_notes(self._handle))]

    def at(self, times):
        """The table at the distinct times asked for, ascending: a dict of arrays."""
        times = _doubles(np.atleast_1d(np.asarray(times, dtype=np.float64)).ravel())
        out = np.empty(len(COLUMNS) * max(len(times), 1))
        problem = Problem()
        count = core().tavisk_fit_at(self._handle, _pointer(times), len(times), _pointer(out),
                                     ctypes.byref(problem))
        _check(0 if count >= 0 else 1, problem)
        n = len(times)
        return {name: out[k * n:k * n + count].copy() for k, name in enumerate(COLUMNS)}

    def rows_at(self, times):
        """The table row in force at each time (tavisk_fit_rows_at): ROW_BEFORE before the
        first, ROW_UNDEFINED past the end."""
        times = _doubles(times)
        rows = np.empty(len(times), dtype=np.int64)
        if core().tavisk_fit_rows_at(self._handle, _pointer(times), len(times),
                                     rows.ctypes.data_as(ctypes.POINTER(ctypes.c_int64))) != 0:
            raise RuntimeError("tavisk_fit_rows_at: no fit")
        return rows

    def quantile(self, probs):
        probs = _doubles(probs)
        q, low, high = (np.empty(len(probs)) for _ in range(3))
        problem = Problem()
        _check(core().tavisk_fit_quantile(self._handle, _pointer(probs), len(probs), _pointer(q),
                                          _pointer(low), _pointer(high), ctypes.byref(problem)),
               problem)
        return q, low, high

    def summary(self, group, label1, label2, source=None, dropped=0):
        """The summary lines with the group's name, the samples' labels, the data's name
        (or None) and the records dropped for missing values."""
        args = [str(x).encode("utf-8") for x in (group, label1, label2)]
        args += [None if source is None else str(source).encode("utf-8"), int(dropped)]
        size = core().tavisk_fit_summary(self._handle, *args, None, 0)
        buffer = ctypes.create_string_buffer(size + 1)
        core().tavisk_fit_summary(self._handle, *args, buffer, size + 1)
        return buffer.value.decode("utf-8")

    def rmean(self, taus):
        """(rmean, std_err, lower, upper) up to each tau (tavisk_fit_rmean)."""
        taus = _doubles(taus)
        out = [np.empty(len(taus)) for _ in range(4)]
        problem = Problem()
        _check(core().tavisk_fit_rmean(self._handle, _pointer(taus), len(taus),
                                       *map(_pointer, out), ctypes.byref(problem)), problem)
        return tuple(out)

    def contrast(self, pmix_a, pmix_b):
        """The difference between the mixtures at pmix_a and pmix_b: a dict of arrays time,
        difference, std.err, lower, upper (tavisk_fit_contrast)."""
        capacity = len(self.samples)
        out = np.empty(5 * max(capacity, 1))
        problem = Problem()
        rows = core().tavisk_fit_contrast(self._handle, float(pmix_a), float(pmix_b),
                                          _pointer(out), capacity, ctypes.byref(problem))
        _check(0 if rows >= 0 else 1, problem)
        return {name: out[k * rows:(k + 1) * rows].copy() for k, name in
                enumerate(("time", "difference", "std.err", "lower", "upper"))}

    def default_times(self):
        """The times a summary shows when none are asked for (tavisk_fit_default_times)."""
        count = core().tavisk_fit_default_times(self._handle, None, 0)
        out = np.empty(max(count, 1))
        core().tavisk_fit_default_times(self._handle, _pointer(out), count)
        return out[:count]

    def censor_marks(self, start, stop, bins):
        """(times, surv, all) of the censor marks in [start, stop], thinned to the first of
        each of bins bins when there are more (bins <= 0: all of them); all is the count
        before thinning (tavisk_fit_censor_marks)."""
        lib, total = core(), ctypes.c_int64()
        args = (self._handle, float(start), float(stop), int(bins))
        count = lib.tavisk_fit_censor_marks(*args, None, 0, None)
        if count < 0:
            raise ValueError(f"no censor marks from {start!r} to {stop!r}")
        out = np.empty(2 * max(count, 1))
        lib.tavisk_fit_censor_marks(*args, _pointer(out), count, ctypes.byref(total))
        return out[:count].copy(), out[count:2 * count].copy(), int(total.value)

    def range_text(self, times, decimals):
        """A range's line for this fit (tavisk_fit_range_text)."""
        times = _doubles(times)
        return _text(lambda buffer, size: core().tavisk_fit_range_text(
            self._handle, _pointer(times), len(times), int(decimals), buffer, size))

    def rmean_text(self, tau, rmean, std_err, lower, upper, level, from_bootstrap=False):
        """The summary's line for a restricted mean (tavisk_rmean_text)."""
        args = [float(v) for v in (tau, rmean, std_err, lower, upper, level)]
        size = core().tavisk_rmean_text(self._handle, *args, int(from_bootstrap), None, 0)
        buffer = ctypes.create_string_buffer(size + 1)
        core().tavisk_rmean_text(self._handle, *args, int(from_bootstrap), buffer, size + 1)
        return buffer.value.decode("utf-8")

    def draw(self, seed, first, count):
        """Replicates first .. first + count - 1: (curves of shape (count, rows), their pmix,
        and where each is defined to)."""
        curves = np.empty((count, len(self)))
        pmix, ends = np.empty(count), np.empty(count)
        problem = Problem()
        _check(core().tavisk_bootstrap_draw(self._handle, seed, first, count, _pointer(curves),
                                            _pointer(pmix), _pointer(ends),
                                            ctypes.byref(problem)), problem)
        return curves, pmix, ends

    def replicate_rmean(self, curves, ends, taus):
        """Each replicate's restricted mean up to each tau: shape (replicates, len(taus))."""
        return self._per_replicate(core().tavisk_bootstrap_rmean, curves, ends, taus)

    def replicate_quantile(self, curves, ends, probs):
        """Each replicate's quantiles of the time to event: shape (replicates, len(probs))."""
        return self._per_replicate(core().tavisk_bootstrap_quantile, curves, ends, probs)

    def _per_replicate(self, call, curves, ends, values):
        """A core call (fit, curves, ends, replicates, values, n, out, problem) that gives
        each replicate a value per one asked for, from its curve and its end."""
        curves = np.ascontiguousarray(curves, dtype=np.float64)
        ends, values = _doubles(ends), _doubles(values)
        out = np.empty((len(ends), len(values)))
        problem = Problem()
        _check(call(self._handle, _pointer(curves), _pointer(ends), len(ends), _pointer(values),
                    len(values), _pointer(out), ctypes.byref(problem)), problem)
        return out


def bootstrap_summary(curves, level, min_boot, threads):
    """(std_err, lower, upper, n_boot) of the replicates' curves (shape (R, T))."""
    curves = np.ascontiguousarray(curves, dtype=np.float64)
    replicates, times = curves.shape
    out = [np.empty(times) for _ in range(4)]
    problem = Problem()
    _check(core().tavisk_bootstrap_summary(_pointer(curves), replicates, times, float(level),
                                           float(min_boot), int(threads), *map(_pointer, out),
                                           ctypes.byref(problem)), problem)
    return out


def _text(call):
    """The text that a core call writes as snprintf does, decoded."""
    size = call(None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    call(buffer, size + 1)
    return buffer.value.decode("utf-8")


def estimate_text(surv, lower, upper, decimals):
    """A table cell: "0.72 (0.67 to 0.78)" (tavisk_estimate_text)."""
    return _text(lambda buffer, size: core().tavisk_estimate_text(
        float(surv), float(lower), float(upper), int(decimals), buffer, size))


def range_summary(core_fits, group, label1, label2, source, dropped, times, decimals):
    """The summary of fits over a range of pmix (tavisk_range_summary)."""
    handles = (_handle * len(core_fits))(*(f._handle for f in core_fits))
    args = [str(x).encode("utf-8") for x in (group, label1, label2)]
    args += [None if source is None else str(source).encode("utf-8"), int(dropped)]
    times = _doubles(times)
    return _text(lambda buffer, size: core().tavisk_range_summary(
        handles, len(core_fits), *args, _pointer(times), len(times), int(decimals), buffer,
        size))


def envelope(core_fits):
    """(time, low, high) of the curves of the fits (tavisk_envelope)."""
    handles = (_handle * len(core_fits))(*(f._handle for f in core_fits))
    capacity = sum(len(f) for f in core_fits) + 1 + len(core_fits)
    out = np.empty(3 * capacity)
    problem = Problem()
    rows = core().tavisk_envelope(handles, len(core_fits), _pointer(out), capacity,
                                  ctypes.byref(problem))
    _check(0 if rows >= 0 else 1, problem)
    return tuple(out[k * rows:(k + 1) * rows].copy() for k in range(3))


def version():
    return core().tavisk_analysis_version().decode()

