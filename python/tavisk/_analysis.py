# SPDX-License-Identifier: MIT
"""The analysis core (analysis/tavisk_analysis.h), through ctypes.

Every rule of an analysis (records to samples, the rows where the curve is
defined, bands, quantiles, the check, the summary lines, the bootstrap's
resampling) is the core's, and so is every default, bound, choice and
name: this module only declares the core's calls and wraps its objects
(the options of a fit, the samples and the fit) as Python objects that free
them when they go.  Samples and fits pickle as the counts and the settings
they were made of, which rebuild them with the same bits.

What is Python's own here: the numbers of the enumerations, which are the
interface's (as the calls' argument types are), and the names of the
core's arguments as Python's callers write them (ARGUMENT_NAMES).

The core is looked for as the library is (see tavisk._library): the
environment variable TAVISK_ANALYSIS_LIBRARY, then the copy bundled in the
package, then the system loader, by the name libtavisk_analysis.so.1.  It
is loaded on first use, never at import, so that a missing core is one
line of the command line rather than an import error.
"""

import ctypes
import functools
import math
import os
import threading
from pathlib import Path

import numpy as np

_FILE_NAME = "libtavisk_analysis.so.1"
_BUNDLED = Path(__file__).resolve().parent / _FILE_NAME

_double_p = ctypes.POINTER(ctypes.c_double)
_i32_p = ctypes.POINTER(ctypes.c_int32)
_i64_p = ctypes.POINTER(ctypes.c_int64)
_u8_p = ctypes.POINTER(ctypes.c_uint8)
_size_p = ctypes.POINTER(ctypes.c_size_t)
_handle = ctypes.c_void_p

# The enumerations of tavisk_analysis.h (TAVISK_ENUM_*): their names come
# from the core (names()).
(ENUM_PROBLEM, ENUM_ARGUMENT, ENUM_HINT, ENUM_STATUS, ENUM_METHOD, ENUM_ROWS, ENUM_CONF_TYPE,
 ENUM_COLUMN, ENUM_COUNT_COLUMN, ENUM_VALUE, ENUM_NOTE, ENUM_CSV_COLUMN, ENUM_BOOT_COLUMN,
 ENUM_RMEAN_COLUMN, ENUM_CONTRAST_COLUMN, ENUM_ENVELOPE_COLUMN, ENUM_TOTAL, ENUM_BAND,
 ENUM_GROUP_COLUMN, ENUM_GROUP_VALUE) = range(20)
# tavisk_fit_rows_at's places before the first row and past the end.
ROW_BEFORE, ROW_UNDEFINED = -1, -2
# The flags of a setting (TAVISK_SETTING_*).
SETTING_WHOLE, SETTING_LOW_OPEN, SETTING_HIGH_OPEN, SETTING_INFINITE, SETTING_NAN, \
    SETTING_CHOICE, SETTING_REQUIRED = (1, 2, 4, 8, 16, 32, 64)

# Python's names of the core's arguments where they differ from the
# core's: fit(event=) is the core's status, quantile(p=) its probs, and
# band_times=(from, to) its band_from and band_to.
ARGUMENT_NAMES = {"status": "event", "probs": "p", "band_from": "band_times",
                  "band_to": "band_times"}

# The codings of statuses (TAVISK_STATUS_*), the header's interface as the
# enumerations' numbers are; the core names them (ENUM_STATUS).
STATUS_NUMBERS, STATUS_LOGICAL, STATUS_ZERO_ONE, STATUS_ONE_TWO = 0, 1, 2, 3


def status_code(coding):
    """A coding given by its code or by the core's name of it ("numbers", "01", ...)."""
    return coding if isinstance(coding, int) else code_of(ENUM_STATUS, coding)


class Problem(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("argument", ctypes.c_int32),
                ("record", ctypes.c_int64), ("hint", ctypes.c_int32),
                ("reserved", ctypes.c_int32), ("message", ctypes.c_char * 400)]


class Bytes(ctypes.Structure):
    """tavisk_bytes: a pointer and a length, so that a label may hold any byte."""

    _fields_ = [("data", ctypes.c_char_p), ("length", ctypes.c_size_t)]


class SettingInfo(ctypes.Structure):
    _fields_ = [("default_value", ctypes.c_double), ("lowest", ctypes.c_double),
                ("highest", ctypes.c_double), ("flags", ctypes.c_int32),
                ("enumeration", ctypes.c_int32)]


class CoreError(ValueError):
    """A problem the core found: its argument's name, the record at fault, and what is wrong.

    str() is the argument's name and the message ("pmix must lie in [0, 1],
    got 2"); problem is the message alone, argument the name as Python's
    callers write it (or None), record the 0-based record at fault (or None),
    code and hint the core's names of them ("bad value", "drop missing").
    """

    def __init__(self, problem):
        self.code = problem_name(problem.code)
        name = names(ENUM_ARGUMENT)[problem.argument] if problem.argument > 0 else None
        self.argument = ARGUMENT_NAMES.get(name, name)
        self.record = None if problem.record < 0 else int(problem.record)
        self.hint = names(ENUM_HINT)[problem.hint]
        self.problem = problem.message.decode("utf-8", "replace")
        super().__init__(f"{self.argument} {self.problem}" if self.argument else self.problem)


class AnalysisNotFoundError(OSError):
    """The analysis core could not be loaded; the message says where it looked."""


class MisuseError(RuntimeError):
    """The core says this package called it wrongly: a fault of tavisk's, to report."""


def _declare(lib):
    def f(name, restype, *argtypes):
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, list(argtypes)

    P = ctypes.POINTER(Problem)
    H = ctypes.POINTER(_handle)
    i32, i64, dbl, size = ctypes.c_int32, ctypes.c_int64, ctypes.c_double, ctypes.c_size_t
    text = ctypes.c_char_p
    names3 = ctypes.POINTER(Bytes)
    f("tavisk_analysis_version", text)
    f("tavisk_analysis_version_number", ctypes.c_uint)
    f("tavisk_problem_name", text, ctypes.c_int)
    f("tavisk_enum_name", ctypes.c_int, i32, i32, ctypes.POINTER(text), _i32_p, P)
    f("tavisk_setting_info", ctypes.c_int, i32, ctypes.POINTER(SettingInfo), P)
    f("tavisk_setting_check", ctypes.c_int, i32, dbl, P)
    f("tavisk_setting_code", ctypes.c_int, i32, text, size, _i32_p, P)
    f("tavisk_seed_from_text", ctypes.c_int, text, size, ctypes.POINTER(ctypes.c_uint64), P)
    f("tavisk_library_band", ctypes.c_int, _double_p, _double_p, P)
    f("tavisk_options_new", ctypes.c_int, H, P)
    f("tavisk_options_set", ctypes.c_int, _handle, i32, dbl, P)
    f("tavisk_options_get", ctypes.c_int, _handle, i32, _double_p, P)
    f("tavisk_options_check", ctypes.c_int, _handle, P)
    f("tavisk_options_set_seed", ctypes.c_int, _handle, ctypes.c_uint64, P)
    f("tavisk_options_get_seed", ctypes.c_int, _handle, ctypes.POINTER(ctypes.c_uint64), P)
    f("tavisk_options_free", None, _handle)
    f("tavisk_samples_from_records", ctypes.c_int, _double_p, _double_p, _u8_p, _double_p, i64,
      i32, i32, H, P)
    f("tavisk_samples_from_labels", ctypes.c_int, _double_p, _double_p, _i32_p, _double_p, i64,
      i32, names3, i32, names3, names3, i32, H, _i32_p, P)
    f("tavisk_samples_from_counts", ctypes.c_int, _double_p, _double_p, _double_p, _double_p,
      _double_p, i64, H, P)
    f("tavisk_samples_free", None, _handle)
    f("tavisk_strata_from_records", ctypes.c_int, _double_p, _double_p, _double_p, _i32_p,
      _double_p, _double_p, i64, i32, names3, i32, i32, H, P)
    f("tavisk_samples_groups", ctypes.c_int, _handle, _i32_p, P)
    f("tavisk_samples_has_entries", ctypes.c_int, _handle, _i32_p, P)
    f("tavisk_samples_group_column", ctypes.c_int, _handle, i32, i32, _double_p, i64, _i64_p, P)
    f("tavisk_weights_from_labels", ctypes.c_int, _handle, names3, _double_p, i32, _double_p,
      P)
    f("tavisk_options_set_weights", ctypes.c_int, _handle, _double_p, i32, P)
    f("tavisk_fit_group_column", ctypes.c_int, _handle, i32, i32, _double_p, i64, _i64_p, P)
    f("tavisk_fit_group_value", ctypes.c_int, _handle, i32, i32, _double_p, P)
    f("tavisk_fit_contrast_weights", ctypes.c_int, _handle, _double_p, _double_p, i32,
      _double_p, i64, _i64_p, P)
    f("tavisk_samples_times", ctypes.c_int, _handle, _i64_p, P)
    f("tavisk_samples_column", ctypes.c_int, _handle, i32, _double_p, i64, _i64_p, P)
    f("tavisk_samples_tables", ctypes.c_int, _handle, _double_p, _double_p, _double_p, P)
    f("tavisk_samples_total", ctypes.c_int, _handle, i32, i32, _double_p, P)
    f("tavisk_fit_new", ctypes.c_int, _handle, _handle, H, P)
    f("tavisk_fit_free", None, _handle)
    f("tavisk_fit_rows", ctypes.c_int, _handle, _i64_p, P)
    f("tavisk_fit_column", ctypes.c_int, _handle, i32, _double_p, i64, _i64_p, P)
    f("tavisk_fit_value", ctypes.c_int, _handle, i32, _double_p, P)
    f("tavisk_fit_notes", ctypes.c_int, _handle, _i32_p, P)
    f("tavisk_fit_note", ctypes.c_int, _handle, i32, _i32_p, ctypes.POINTER(text), P)
    f("tavisk_fit_at", ctypes.c_int, _handle, _double_p, i64, _double_p, _i64_p, P)
    f("tavisk_fit_rows_at", ctypes.c_int, _handle, _double_p, i64, _i64_p, P)
    f("tavisk_fit_quantile", ctypes.c_int, _handle, _double_p, i64, _double_p, _double_p,
      _double_p, P)
    f("tavisk_fit_rmean", ctypes.c_int, _handle, _double_p, i64, _double_p, _double_p,
      _double_p, _double_p, P)
    f("tavisk_fit_contrast", ctypes.c_int, _handle, dbl, dbl, _double_p, i64, _i64_p,
      _double_p, P)
    f("tavisk_fit_contrast_at", ctypes.c_int, _handle, dbl, dbl, _double_p, i64, _double_p,
      _i64_p, P)
    f("tavisk_fit_default_times", ctypes.c_int, _handle, _double_p, i64, _i64_p, P)
    f("tavisk_estimate_text", ctypes.c_int, dbl, dbl, dbl, i32, ctypes.c_char_p, size, _size_p,
      P)
    f("tavisk_count_text", ctypes.c_int, dbl, dbl, dbl, ctypes.c_char_p, size, _size_p, P)
    f("tavisk_paper_headings", ctypes.c_int, _handle, names3, i32, ctypes.c_char_p, size,
      _size_p, P)
    f("tavisk_fit_censor_marks", ctypes.c_int, _handle, dbl, dbl, i32, _double_p, i64, _i64_p,
      _i64_p, P)
    f("tavisk_fit_summary", ctypes.c_int, _handle, names3, names3, text, i64, ctypes.c_char_p,
      size, _size_p, P)
    f("tavisk_risk_rows", ctypes.c_int, ctypes.POINTER(_handle), i64, names3, names3, _double_p,
      i64, _double_p, i64, _i64_p, ctypes.c_char_p, size, _size_p, P)
    f("tavisk_rmean_text", ctypes.c_int, _handle, dbl, dbl, dbl, dbl, dbl, dbl, i32,
      ctypes.c_char_p, size, _size_p, P)
    f("tavisk_pmix_range", ctypes.c_int, dbl, dbl, dbl, _double_p, i64, _i64_p, P)
    f("tavisk_fit_range_text", ctypes.c_int, _handle, _double_p, i64, i32, ctypes.c_char_p,
      size, _size_p, P)
    f("tavisk_range_summary", ctypes.c_int, _handle, _double_p, i64, names3, names3, text, i64,
      _double_p, i64, i32, ctypes.c_char_p, size, _size_p, P)
    f("tavisk_range_envelope", ctypes.c_int, _handle, _double_p, i64, _double_p, i64, _i64_p, P)
    f("tavisk_bootstrap_draw", ctypes.c_int, _handle, ctypes.c_uint64, i64, i64, _double_p,
      _double_p, _double_p, P)
    f("tavisk_bootstrap_rmean", ctypes.c_int, _handle, _double_p, _double_p, i64, _double_p,
      i64, _double_p, P)
    f("tavisk_bootstrap_quantile", ctypes.c_int, _handle, _double_p, _double_p, i64, _double_p,
      i64, _double_p, P)
    f("tavisk_bootstrap_summary", ctypes.c_int, _double_p, i64, i64, dbl, dbl, i32, _double_p,
      _double_p, _double_p, _double_p, P)
    f("tavisk_bootstrap_at", ctypes.c_int, _handle, _double_p, _double_p, _double_p, _double_p,
      i64, _double_p, i64, _double_p, _i64_p, P)
    f("tavisk_bootstrap_text", ctypes.c_int, _handle, ctypes.c_uint64, i64, dbl, dbl, _double_p,
      _double_p, _double_p, ctypes.c_char_p, size, _size_p, P)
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


# ---------------------------------------------------------------- problems and names

def problem_name(code):
    return core().tavisk_problem_name(code).decode()


def check(code, problem):
    """Raises the problem of a call that returned code: CoreError for the user's (bad values
    and input), MemoryError, or MisuseError for this package's own fault."""
    if code == 0:
        return
    name = problem_name(code)
    message = problem.message.decode("utf-8", "replace")
    if name == "no memory":
        raise MemoryError(message)
    if name in ("misuse", "too small"):
        raise MisuseError(f"the analysis core refused a call of tavisk's ({name}): {message}")
    raise CoreError(problem)


def _call(function, *args):
    """Calls a core function whose last argument is its problem; raises its problem."""
    problem = Problem()
    check(function(*args, ctypes.byref(problem)), problem)


@functools.lru_cache(maxsize=None)
def names(enumeration):
    """The names of an enumeration's codes, from the core, as a tuple (code k at k)."""
    lib = core()
    count = ctypes.c_int32()
    _call(lib.tavisk_enum_name, enumeration, 0, None, ctypes.byref(count))
    out = []
    for code in range(count.value):
        name = ctypes.c_char_p()
        _call(lib.tavisk_enum_name, enumeration, code, ctypes.byref(name), None)
        out.append(name.value.decode())
    return tuple(out)


def code_of(enumeration, name):
    """The code of a name of an enumeration."""
    return names(enumeration).index(name)


def argument(name):
    """The core's code of one of its arguments, by the core's name ("pmix", "conf_int")."""
    return code_of(ENUM_ARGUMENT, name)


def version():
    return core().tavisk_analysis_version().decode()


def version_number():
    return int(core().tavisk_analysis_version_number())


def library_band():
    """(z, level) of the library's own band."""
    z, level = ctypes.c_double(), ctypes.c_double()
    _call(core().tavisk_library_band, ctypes.byref(z), ctypes.byref(level))
    return z.value, level.value


# ---------------------------------------------------------------- the settings table

@functools.lru_cache(maxsize=None)
def setting(name):
    """The core's entry of a setting: a dict of default, lowest, highest, flags and, for a
    choice, its choices (names)."""
    info = SettingInfo()
    _call(core().tavisk_setting_info, argument(name), ctypes.byref(info))
    entry = {"default": info.default_value, "lowest": info.lowest, "highest": info.highest,
             "flags": info.flags, "choices": None}
    if info.flags & SETTING_CHOICE:
        entry["choices"] = names(info.enumeration)
        entry["default"] = entry["choices"][int(info.default_value)]
    return entry


def settings_table():
    """Every setting of the core: {name: setting(name)}, in the core's order."""
    table = {}
    for name in names(ENUM_ARGUMENT):
        info = SettingInfo()
        if core().tavisk_setting_info(argument(name), ctypes.byref(info), None) == 0:
            table[name] = setting(name)
    return table


def default(name):
    """A setting's default: a number, or a choice's name; None where there is none (NaN)."""
    value = setting(name)["default"]
    return None if isinstance(value, float) and math.isnan(value) else value


def checked(name, value):
    """value, checked against the setting (CoreError names it as Python's callers do):
    a number, or for a choice its name, which becomes its code.  A choice given as
    anything else is looked up by its str(), which the core refuses with its choices."""
    entry = setting(name)
    if entry["choices"] is not None:
        code = ctypes.c_int32()
        data = _bytes_of(value)
        _call(core().tavisk_setting_code, argument(name), data, len(data), ctypes.byref(code))
        return float(code.value)
    _call(core().tavisk_setting_check, argument(name), float(value))
    return float(value)


def number(name, value):
    """A setting given as a Python number, checked by the core: value as a float.  The kind
    is Python's own to check (a bool or a string is no number), the value the core's."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.number)):
        shown = ARGUMENT_NAMES.get(name, name)
        raise ValueError(f"{shown} must be a number, got {type(value).__name__}")
    return checked(name, value)


def seed_from_text(text):
    """A seed written in decimal digits, as the core reads it."""
    seed = ctypes.c_uint64()
    data = str(text).encode("utf-8", "surrogatepass")
    _call(core().tavisk_seed_from_text, data, len(data), ctypes.byref(seed))
    return seed.value


def pmix_range(start, stop, step):
    """The values of pmix of FROM:TO:STEP, by the core's rule (tavisk_pmix_range)."""
    return _array(lambda out, capacity, length, problem: core().tavisk_pmix_range(
        float(start), float(stop), float(step), out, capacity, length, problem))


# ---------------------------------------------------------------- arrays and texts

def _pointer(array):
    return array.ctypes.data_as(_double_p)


def _doubles(values):
    return np.ascontiguousarray(values, dtype=np.float64)


TOO_SMALL = 6  # TAVISK_PROBLEM_TOO_SMALL


def _array(call, width=1, room=None):
    """An array whose length the core decides: asked for, then filled ("count me"); width
    columns of that length, for the calls that write several (the core's capacity counts
    rows).  With room, first called with room rows, and again only if they are too few:
    for a call whose work is long (a range's fits), which a count would do twice."""
    length = ctypes.c_int64()
    problem = Problem()
    if room is not None:
        out = np.empty(max(width * room, 1))
        code = call(_pointer(out), room, ctypes.byref(length), ctypes.byref(problem))
        if code != TOO_SMALL:
            check(code, problem)
            return out[:width * length.value]
    else:
        check(call(None, 0, ctypes.byref(length), ctypes.byref(problem)), problem)
    out = np.empty(max(width * length.value, 1))
    check(call(_pointer(out), length.value, ctypes.byref(length), ctypes.byref(problem)),
          problem)
    return out[:width * length.value]


def _text(call, room=None):
    """A text of the core: its length asked for, then written, decoded; with room (bytes),
    first written into that much, as _array does."""
    length = ctypes.c_size_t()
    problem = Problem()
    if room is not None:
        buffer = ctypes.create_string_buffer(room)
        code = call(buffer, room, ctypes.byref(length), ctypes.byref(problem))
        if code != TOO_SMALL:
            check(code, problem)
            return buffer.raw[:length.value].decode("utf-8")
    else:
        check(call(None, 0, ctypes.byref(length), ctypes.byref(problem)), problem)
    buffer = ctypes.create_string_buffer(length.value + 1)
    check(call(buffer, length.value + 1, ctypes.byref(length), ctypes.byref(problem)), problem)
    return buffer.raw[:length.value].decode("utf-8")


def _bytes_of(value):
    """A name or label as the core takes it: its text as UTF-8, any character kept (a lone
    surrogate as its own bytes, which the core then shows escaped)."""
    return str(value).encode("utf-8", "surrogatepass")


def text_names(*names):
    """Names as an array of tavisk_bytes (the group, the label of sample 1 and that of
    sample 2; or the time's and the event's columns); the bytes are kept alive by the
    array."""
    data = [_bytes_of(v) for v in names]
    array = (Bytes * len(data))(*(Bytes(d, len(d)) for d in data))
    array._keep = data
    return array


def risk_rows(fits, names, fit_labels, times):
    """The rows of numbers at risk under a figure of the core's fits (tavisk_risk_rows):
    [(name, counts at each time)], names a (group, label 1, label 2) per fit, fit_labels
    a label (or None) per fit, or None."""
    times = _doubles(times)
    handles = (_handle * len(fits))(*(f._handle for f in fits))
    data = [_bytes_of(v) for each in names for v in each]
    shown = (Bytes * len(data))(*(Bytes(d, len(d)) for d in data))
    labels = None
    if fit_labels is not None:
        kept = [None if v is None else _bytes_of(v) for v in fit_labels]
        labels = (Bytes * len(kept))(*(Bytes(d, 0 if d is None else len(d)) for d in kept))
    lib, rows, length, problem = core(), ctypes.c_int64(), ctypes.c_size_t(), Problem()
    args = (handles, len(fits), shown, labels, _pointer(times), len(times))
    check(lib.tavisk_risk_rows(*args, None, 0, ctypes.byref(rows), None, 0, ctypes.byref(length),
                               ctypes.byref(problem)), problem)
    counts = np.empty(max(rows.value * len(times), 1))
    buffer = ctypes.create_string_buffer(length.value + 1)
    check(lib.tavisk_risk_rows(*args, _pointer(counts), rows.value, ctypes.byref(rows), buffer,
                               length.value + 1, ctypes.byref(length), ctypes.byref(problem)),
          problem)
    lines = buffer.raw[:length.value].decode("utf-8").split("\n") if rows.value else []
    n = len(times)
    return [(line, counts[r * n:(r + 1) * n].copy()) for r, line in enumerate(lines)]


# ---------------------------------------------------------------- options and settings

class Settings:
    """The settings of a fit as given: {setting name: value}, each checked by the core as it
    is given; those not given are the core's defaults.  The effective values (given or
    default) are attributes: pmix, nmix, method, stype, rows, conf_type, conf_int (None for
    the library's band), threads, min_count and count_round (counts as released), band,
    band_from and band_to (None unless given), band_draws and seed (the band's)."""

    FIT_SETTINGS = ("pmix", "nmix", "method", "stype", "rows", "conf_type", "conf_int",
                    "threads", "min_count", "count_round", "band", "band_from", "band_to",
                    "band_draws", "seed")

    def __init__(self, **given):
        self.given = {}
        for name, value in given.items():
            if value is None:
                continue
            if name not in self.FIT_SETTINGS:
                raise TypeError(f"not a setting of a fit: {name}")
            self.given[name] = value
        self._options = Options(self.given)
        # pmix and nmix have no default: the core says so, naming the first not given.
        _call(core().tavisk_options_check, self._options._handle)
        for name in self.FIT_SETTINGS:
            value = self._options.get(name)
            entry = setting(name)
            if entry["choices"] is not None:
                value = entry["choices"][int(value)]
            elif name in ("conf_int", "band_from", "band_to") and math.isnan(value):
                value = None
            elif name in ("stype", "threads", "min_count", "count_round", "band_draws"):
                value = int(value)
            elif name == "seed":
                value = self._options.seed()
            setattr(self, name, value)

    def with_pmix(self, pmix):
        return Settings(**dict(self.given, pmix=pmix))

    def with_threads(self, threads):
        return Settings(**dict(self.given, threads=threads))

    BAND_SETTINGS = ("band", "band_from", "band_to", "band_draws", "seed")

    def for_replicates(self):
        """The settings of a fit that draws bootstrap replicates: on one thread, and with a
        pointwise band (the replicates read the curve alone)."""
        given = {k: v for k, v in self.given.items() if k not in self.BAND_SETTINGS}
        return Settings(**dict(given, threads=1))

    def options(self):
        return self._options

    def __reduce__(self):
        return (_settings, (self.given,))


def _settings(given):
    return Settings(**given)


class Options:
    """tavisk_options: the core's settings of a call, each checked as it is set."""

    def __init__(self, given):
        lib = core()
        self._free = lib.tavisk_options_free
        self._handle = _handle()
        _call(lib.tavisk_options_new, ctypes.byref(self._handle))
        for name, value in given.items():
            problem = Problem()
            if name == "seed":
                # Any 64-bit seed, which a double cannot hold, as the core reads its digits.
                check(lib.tavisk_options_set_seed(self._handle, seed_from_text(value),
                                                  ctypes.byref(problem)), problem)
                continue
            check(lib.tavisk_options_set(self._handle, argument(name), checked(name, value),
                                         ctypes.byref(problem)), problem)

    def seed(self):
        value = ctypes.c_uint64()
        _call(core().tavisk_options_get_seed, self._handle, ctypes.byref(value))
        return value.value

    def get(self, name):
        value = ctypes.c_double()
        _call(core().tavisk_options_get, self._handle, argument(name), ctypes.byref(value))
        return value.value

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            self._free(handle)


# ---------------------------------------------------------------- samples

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
    def from_records(cls, time, status, sample2, coding=STATUS_NUMBERS, threads=1, weights=None):
        """time, status: float64 arrays; sample2: bool or uint8 array; weights: None or the
        records' frequency weights, float64 (the core's rule).  Raises CoreError."""
        time, status = _doubles(time), _doubles(status)
        sample2 = np.ascontiguousarray(sample2).view(np.uint8) if sample2.dtype == bool else \
            np.ascontiguousarray(sample2, dtype=np.uint8)
        weights = None if weights is None else _doubles(weights)
        handle = _handle()
        _call(core().tavisk_samples_from_records, _pointer(time), _pointer(status),
              sample2.ctypes.data_as(_u8_p), None if weights is None else _pointer(weights),
              len(time), status_code(coding), threads, ctypes.byref(handle))
        return cls(handle)

    @classmethod
    def from_labels(cls, time, status, label, labels, coding, reference=None, weighted=None,
                    threads=1, weights=None):
        """Records with their label (an index into labels, the binding's order): the samples
        by the core's rule, and the indices of the labels of samples 1 and 2.  reference
        and weighted are label texts (or None); weights None or the records' frequency
        weights.  Raises CoreError."""
        time, status = _doubles(time), _doubles(status)
        weights = None if weights is None else _doubles(weights)
        label = np.ascontiguousarray(label, dtype=np.int32)
        texts = [_bytes_of(v) for v in labels]
        array = (Bytes * max(len(texts), 1))(*(Bytes(t, len(t)) for t in texts))
        chosen = {}
        for key, value in (("reference", reference), ("weighted", weighted)):
            if value is not None:
                data = _bytes_of(value)
                chosen[key] = (data, Bytes(data, len(data)))
        handle, which = _handle(), (ctypes.c_int32 * 2)()
        _call(core().tavisk_samples_from_labels, _pointer(time), _pointer(status),
              label.ctypes.data_as(_i32_p), None if weights is None else _pointer(weights),
              len(time), status_code(coding), array,
              len(texts),
              ctypes.byref(chosen["reference"][1]) if "reference" in chosen else None,
              ctypes.byref(chosen["weighted"][1]) if "weighted" in chosen else None,
              threads, ctypes.byref(handle), which)
        return cls(handle), (which[0], which[1])

    @classmethod
    def from_counts(cls, time, events1, censored1, events2, censored2):
        columns = [_doubles(c) for c in (time, events1, censored1, events2, censored2)]
        handle = _handle()
        _call(core().tavisk_samples_from_counts, *map(_pointer, columns), len(columns[0]),
              ctypes.byref(handle))
        return cls(handle)

    def __len__(self):
        times = ctypes.c_int64()
        _call(core().tavisk_samples_times, self._handle, ctypes.byref(times))
        return times.value

    def column(self, name):
        code = code_of(ENUM_COUNT_COLUMN, name)
        # _array's array is the column's own, of its exact length: a copy
        # would fault in a second table's worth of fresh pages.
        return _array(lambda out, capacity, length, problem: core().tavisk_samples_column(
            self._handle, code, out, capacity, length, problem))

    def counts(self):
        """The counts per distinct time, as a dict of float64 arrays, by the core's names."""
        return {name: self.column(name) for name in names(ENUM_COUNT_COLUMN)}

    def total(self, sample, what):
        """Subjects, events or censorings ("subjects", "events", "censored") of sample 1 or 2,
        as an int."""
        value = ctypes.c_double()
        _call(core().tavisk_samples_total, self._handle, sample, code_of(ENUM_TOTAL, what),
              ctypes.byref(value))
        return int(value.value)

    def tables(self):
        """(tab1, tab2, grid): the library's inputs, as (n, 2) arrays laid out column by column."""
        n1, n2 = self.total(1, "subjects"), self.total(2, "subjects")
        ngrid = self.total(1, "events") + self.total(2, "events")
        tab1, tab2, grid = (np.empty((rows, 2), order="F") for rows in (n1, n2, ngrid))
        _call(core().tavisk_samples_tables, self._handle, _pointer(tab1), _pointer(tab2),
              _pointer(grid))
        return tab1, tab2, grid

    def __reduce__(self):
        c = self.counts()
        return (Samples.from_counts, (c["time"], c["n.event1"], c["n.censor1"], c["n.event2"],
                                      c["n.censor2"]))


# ---------------------------------------------------------------- the fit

class Strata(Samples):
    """K groups of records, with entries or not (tavisk_strata_from_records)."""

    @classmethod
    def from_records(cls, entry, exit, status, label, labels, coding, weight=None, id=None,
                     threads=1):
        """entry (or None), exit, status, weight (or None), id (or None): float64 arrays;
        label: each record's index into labels (the binding's order).  Raises CoreError."""
        arrays = [None if a is None else _doubles(a) for a in (entry, exit, status, weight, id)]
        entry, exit, status, weight, id = arrays
        label = np.ascontiguousarray(label, dtype=np.int32)
        texts = [_bytes_of(v) for v in labels]
        array = (Bytes * max(len(texts), 1))(*(Bytes(t, len(t)) for t in texts))
        handle = _handle()
        _call(core().tavisk_strata_from_records, None if entry is None else _pointer(entry),
              _pointer(exit), _pointer(status), label.ctypes.data_as(_i32_p),
              None if weight is None else _pointer(weight), None if id is None else _pointer(id),
              len(exit), status_code(coding), array, len(texts), threads, ctypes.byref(handle))
        made = cls(handle)
        made.labels = list(labels)
        return made

    def weights(self, by_label):
        """The weights in the groups' order from {label: weight} (tavisk_weights_from_labels:
        the rule and its messages are the core's)."""
        keys = [_bytes_of(k) for k in by_label]
        array = (Bytes * max(len(keys), 1))(*(Bytes(k, len(k)) for k in keys))
        values = _doubles([float(v) for v in by_label.values()])
        out = np.empty(max(len(self.labels), 1))
        _call(core().tavisk_weights_from_labels, self._handle, array, _pointer(values),
              len(keys), _pointer(out))
        return out[:len(self.labels)]

    def has_entries(self):
        yes = ctypes.c_int32()
        _call(core().tavisk_samples_has_entries, self._handle, ctypes.byref(yes))
        return bool(yes.value)


class StrataSettings:
    """The options of a fit of strata: the settings given (those left as None take the
    core's defaults) and the groups' weights, in their order, or None."""

    def __init__(self, given, weights=None):
        self.given = {k: v for k, v in given.items() if v is not None}
        self.weights = None if weights is None else _doubles(weights)
        self._options = Options(self.given)
        if self.weights is not None:
            _call(core().tavisk_options_set_weights, self._options._handle,
                  _pointer(self.weights), len(self.weights))

    def options(self):
        return self._options

    def __reduce__(self):
        return (StrataSettings, (self.given, self.weights))


class CoreFit:
    """A fit (tavisk_fit): its table, numbers and notes, and its queries."""

    def __init__(self, samples, settings):
        handle = _handle()
        _call(core().tavisk_fit_new, samples._handle, settings.options()._handle,
              ctypes.byref(handle))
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
        rows = ctypes.c_int64()
        _call(core().tavisk_fit_rows, self._handle, ctypes.byref(rows))
        return rows.value

    def column(self, name):
        code = code_of(ENUM_COLUMN, name)
        # As Samples.column: the array _array made, not a copy of it.
        return _array(lambda out, capacity, length, problem: core().tavisk_fit_column(
            self._handle, code, out, capacity, length, problem))

    def table(self):
        """The table as a dict of float64 arrays, the core's columns in order."""
        return {name: self.column(name) for name in names(ENUM_COLUMN)}

    def value(self, name):
        value = ctypes.c_double()
        _call(core().tavisk_fit_value, self._handle, code_of(ENUM_VALUE, name),
              ctypes.byref(value))
        return value.value

    def notes(self):
        """[(kind name, text)] in the order to print them."""
        lib, count = core(), ctypes.c_int32()
        _call(lib.tavisk_fit_notes, self._handle, ctypes.byref(count))
        out = []
        for i in range(count.value):
            kind, text = ctypes.c_int32(), ctypes.c_char_p()
            _call(lib.tavisk_fit_note, self._handle, i, ctypes.byref(kind), ctypes.byref(text))
            out.append((names(ENUM_NOTE)[kind.value], text.value.decode("utf-8")))
        return out

    def at(self, times):
        """The table at the distinct times asked for, ascending: a dict of arrays."""
        times = _doubles(np.atleast_1d(np.asarray(times, dtype=np.float64)).ravel())
        columns = names(ENUM_COLUMN)
        n = len(times)
        out = np.empty(len(columns) * max(n, 1))
        count = ctypes.c_int64()
        _call(core().tavisk_fit_at, self._handle, _pointer(times), n, _pointer(out),
              ctypes.byref(count))
        return {name: out[k * n:k * n + count.value].copy() for k, name in enumerate(columns)}

    def rows_at(self, times):
        """The table row in force at each time (tavisk_fit_rows_at): ROW_BEFORE before the
        first, ROW_UNDEFINED past the end."""
        times = _doubles(times)
        rows = np.empty(len(times), dtype=np.int64)
        _call(core().tavisk_fit_rows_at, self._handle, _pointer(times), len(times),
              rows.ctypes.data_as(_i64_p))
        return rows

    def quantile(self, probs):
        probs = _doubles(probs)
        q, low, high = (np.empty(len(probs)) for _ in range(3))
        _call(core().tavisk_fit_quantile, self._handle, _pointer(probs), len(probs), _pointer(q),
              _pointer(low), _pointer(high))
        return q, low, high

    def summary(self, group, label1, label2, source=None, dropped=0, columns=None):
        """The summary lines with the group's name, the samples' labels, the time's and the
        event's column names (or None), the data's name (or None) and the records dropped
        for missing values."""
        shown = text_names(group, label1, label2)
        read = None if columns is None else text_names(*columns)
        source = None if source is None else _bytes_of(source)
        return _text(lambda buffer, size, length, problem: core().tavisk_fit_summary(
            self._handle, shown, read, source, int(dropped), buffer, size, length, problem))

    def paper_headings(self, group, label1, label2, at_pmix=False):
        """The headings of the paper table (tavisk_paper_headings), a list."""
        shown = text_names(group, label1, label2)
        return _text(lambda buffer, size, length, problem: core().tavisk_paper_headings(
            self._handle, shown, int(at_pmix), buffer, size, length, problem)).split("\n")

    def group_column(self, g, name):
        """Group g's column at each row of the table (tavisk_fit_group_column)."""
        code = code_of(ENUM_GROUP_COLUMN, name)
        return _array(lambda out, capacity, length, problem: core().tavisk_fit_group_column(
            self._handle, g, code, out, capacity, length, problem)).copy()

    def contrast_weights(self, a, b):
        """The difference between the standardised curves of two weight vectors (in the
        groups' order): a dict of arrays by the core's names (tavisk_fit_contrast_weights)."""
        a, b = _doubles(a), _doubles(b)
        columns = names(ENUM_CONTRAST_COLUMN)
        flat = _array(lambda out, capacity, length, problem: core().tavisk_fit_contrast_weights(
            self._handle, _pointer(a), _pointer(b), len(a), out, capacity, length, problem),
            len(columns))
        rows = len(flat) // len(columns) if len(flat) else 0
        return {name: flat[k * rows:(k + 1) * rows].copy() for k, name in enumerate(columns)}

    def group_value(self, g, name):
        value = ctypes.c_double()
        _call(core().tavisk_fit_group_value, self._handle, g, code_of(ENUM_GROUP_VALUE, name),
              ctypes.byref(value))
        return value.value

    def rmean(self, taus):
        """(rmean, std_err, lower, upper) up to each tau (tavisk_fit_rmean)."""
        taus = _doubles(taus)
        out = [np.empty(len(taus)) for _ in range(4)]
        _call(core().tavisk_fit_rmean, self._handle, _pointer(taus), len(taus),
              *map(_pointer, out))
        return tuple(out)

    def contrast(self, pmix_a, pmix_b):
        """The difference between the mixtures at pmix_a and pmix_b: a dict of arrays by the
        core's names, and the limits' multiplier (tavisk_fit_contrast)."""
        columns = names(ENUM_CONTRAST_COLUMN)
        critical = ctypes.c_double()
        flat = _array(lambda out, capacity, length, problem: core().tavisk_fit_contrast(
            self._handle, float(pmix_a), float(pmix_b), out, capacity, length,
            ctypes.byref(critical), problem), len(columns))
        rows = len(flat) // len(columns) if len(flat) else 0
        return ({name: flat[k * rows:(k + 1) * rows].copy() for k, name in enumerate(columns)},
                critical.value)

    def contrast_at(self, pmix_a, pmix_b, times):
        """The contrast at the distinct times, ascending, the rows in force there
        (tavisk_fit_contrast_at): a dict of arrays by the core's names."""
        times = _doubles(times)
        columns = names(ENUM_CONTRAST_COLUMN)
        n, count = len(times), ctypes.c_int64()
        out = np.empty(max(len(columns) * n, 1))
        _call(core().tavisk_fit_contrast_at, self._handle, float(pmix_a), float(pmix_b),
              _pointer(times), n, _pointer(out), ctypes.byref(count))
        rows = count.value
        return {name: out[k * n:k * n + rows].copy() for k, name in enumerate(columns)}

    def default_times(self):
        """The times a summary shows when none are asked for (tavisk_fit_default_times)."""
        return _array(lambda out, capacity, length, problem: core().tavisk_fit_default_times(
            self._handle, out, capacity, length, problem)).copy()

    def censor_marks(self, start, stop, bins):
        """(times, surv, all) of the censor marks in [start, stop], thinned to the first of
        each of bins bins when there are more (bins <= 0: all of them); all is the count
        before thinning (tavisk_fit_censor_marks)."""
        lib, every = core(), ctypes.c_int64()
        args = (self._handle, float(start), float(stop), int(bins))
        count, problem = ctypes.c_int64(), Problem()
        check(lib.tavisk_fit_censor_marks(*args, None, 0, ctypes.byref(count), None,
                                          ctypes.byref(problem)), problem)
        out = np.empty(2 * max(count.value, 1))
        check(lib.tavisk_fit_censor_marks(*args, _pointer(out), count.value, ctypes.byref(count),
                                          ctypes.byref(every), ctypes.byref(problem)), problem)
        n = count.value
        return out[:n].copy(), out[n:2 * n].copy(), int(every.value)

    def range_text(self, times, decimals):
        """A range's line for this fit (tavisk_fit_range_text)."""
        times = _doubles(times)
        return _text(lambda buffer, size, length, problem: core().tavisk_fit_range_text(
            self._handle, _pointer(times), len(times), int(decimals), buffer, size, length,
            problem))

    def range_summary(self, pmix, group, label1, label2, source, dropped, times, decimals,
                      columns=None):
        """The summary of the fits at each pmix, made one at a time (tavisk_range_summary)."""
        pmix, times = _doubles(pmix), _doubles(times)
        shown = text_names(group, label1, label2)
        read = None if columns is None else text_names(*columns)
        source = None if source is None else _bytes_of(source)
        # Room for a line per value with its cells, so that the fits are made once.
        room = 4096 + len(pmix) * (128 + 64 * len(times) + 4 * int(decimals) * len(times))
        return _text(lambda buffer, size, length, problem: core().tavisk_range_summary(
            self._handle, _pointer(pmix), len(pmix), shown, read, source, int(dropped),
            _pointer(times), len(times), int(decimals), buffer, size, length, problem), room)

    def range_envelope(self, pmix):
        """(time, low, high) of the curves at each pmix (tavisk_range_envelope)."""
        pmix = _doubles(pmix)
        # The header's bound on the rows, so that the fits are made once.
        room = len(self.samples) + len(pmix) + 1
        flat = _array(lambda out, capacity, length, problem: core().tavisk_range_envelope(
            self._handle, _pointer(pmix), len(pmix), out, capacity, length, problem), 3, room)
        rows = len(flat) // 3 if len(flat) else 0
        return tuple(flat[k * rows:(k + 1) * rows].copy() for k in range(3))

    def rmean_text(self, tau, rmean, std_err, lower, upper, level, from_bootstrap=False):
        """The summary's line for a restricted mean (tavisk_rmean_text)."""
        args = [float(v) for v in (tau, rmean, std_err, lower, upper, level)]
        return _text(lambda buffer, size, length, problem: core().tavisk_rmean_text(
            self._handle, *args, int(from_bootstrap), buffer, size, length, problem))

    def draw(self, seed, first, count):
        """Replicates first .. first + count - 1: (curves of shape (count, rows), their pmix,
        and where each is defined to)."""
        curves = np.empty((count, len(self)))
        pmix, ends = np.empty(count), np.empty(count)
        _call(core().tavisk_bootstrap_draw, self._handle, seed, first, count, _pointer(curves),
              _pointer(pmix), _pointer(ends))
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
        _call(call, self._handle, _pointer(curves), _pointer(ends), len(ends), _pointer(values),
              len(values), _pointer(out))
        return out

    def bootstrap_at(self, statistics, replicates, times):
        """The bootstrap's statistics (std_err, lower, upper, n_boot per table row) in force
        at the distinct times: a dict time, then the core's bootstrap columns."""
        times = _doubles(np.atleast_1d(np.asarray(times, dtype=np.float64)).ravel())
        stats = [_doubles(s) for s in statistics]
        n = len(times)
        out = np.empty(5 * max(n, 1))
        count = ctypes.c_int64()
        _call(core().tavisk_bootstrap_at, self._handle, *map(_pointer, stats), int(replicates),
              _pointer(times), n, _pointer(out), ctypes.byref(count))
        keys = ("time",) + names(ENUM_BOOT_COLUMN)
        return {key: out[k * n:k * n + count.value].copy() for k, key in enumerate(keys)}

    def bootstrap_text(self, seed, replicates, level, min_boot, std_err, lower, n_boot):
        """The bootstrap's summary lines (tavisk_bootstrap_text)."""
        arrays = [_doubles(a) for a in (std_err, lower, n_boot)]
        return _text(lambda buffer, size, length, problem: core().tavisk_bootstrap_text(
            self._handle, int(seed), int(replicates), float(level), float(min_boot),
            *map(_pointer, arrays), buffer, size, length, problem))


def bootstrap_summary(curves, level, min_boot, threads):
    """(std_err, lower, upper, n_boot) of the replicates' curves (shape (R, T))."""
    curves = np.ascontiguousarray(curves, dtype=np.float64)
    replicates, times = curves.shape
    out = [np.empty(times) for _ in range(4)]
    _call(core().tavisk_bootstrap_summary, _pointer(curves), replicates, times, float(level),
          float(min_boot), int(threads), *map(_pointer, out))
    return out


def estimate_text(surv, lower, upper, decimals):
    """A table cell: "0.72 (0.67 to 0.78)" (tavisk_estimate_text)."""
    return _text(lambda buffer, size, length, problem: core().tavisk_estimate_text(
        float(surv), float(lower), float(upper), int(decimals), buffer, size, length, problem))


def count_text(count, min_count, count_round):
    """A count of subjects as released: "<K" below min_count K, else rounded to a multiple of
    count_round (tavisk_count_text)."""
    return _text(lambda buffer, size, length, problem: core().tavisk_count_text(
        float(count), float(min_count), float(count_round), buffer, size, length, problem))


def released(values, min_count, count_round):
    """Counts as released (count_text), an object array of texts; each distinct count asks
    the core once."""
    values = np.asarray(values, dtype=np.float64)
    distinct, where = np.unique(values, return_inverse=True)
    texts = np.array([count_text(v, min_count, count_round) for v in distinct.tolist()],
                     dtype=object)
    return texts[where.ravel()] if len(values) else np.array([], dtype=object)


def threads_for_one_call():
    """The threads for a call that the user makes once (not per replicate): the cores this
    process may use, within the core's bound."""
    cores = (os.process_cpu_count() if hasattr(os, "process_cpu_count") else
             len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else
             os.cpu_count()) or 1
    return int(min(cores, setting("threads")["highest"]))
