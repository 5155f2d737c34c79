# SPDX-License-Identifier: MIT
"""A second statement of the analysis core's rules, for the conformance table.

Written from analysis/tavisk_analysis.h and from the estimator's worked-case
model (tests/vectors/make_estimator_cases.py), not from the core's sources:
the table that make_cases.py writes from it checks the core, through every
binding, against an implementation that shares none of its code.  Plain
Python floats, which are IEEE doubles whose +, -, *, / and sqrt round to
nearest; every value is formed in the grouping that the header writes (or,
for what the header takes from R, in the grouping of R's own code), one
operation at a time.

The transcendental functions are the platform's C library's, as the core's
are: math.exp, log, log1p, sin, asin and erfc call it.  They raise where the
C functions return an infinity or a NaN, so they are wrapped below to give
the IEEE results.  The bootstrap's binomial and multinomial draws use none of
them: draws_model.py, beside this file, restates them in basic operations.
"""

import math
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "vectors"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_estimator_cases import div, samplevar, stepout  # noqa: E402
from draws_model import binomial, check_draws_model, log_of, multinomial  # noqa: E402

NAN = float("nan")
INF = float("inf")
DBL_MAX = sys.float_info.max
LIBRARY_Z = 1.9600000381469727
TOL = 2.0 ** -26  # sqrt(.Machine$double.eps), quantile.survfit's tolerance
MASK = 0xFFFFFFFF

METHODS = ("hazard", "curves", "grouped")
ROWS = ("time", "event")
CONF_TYPES = ("log", "log-log", "plain", "logit", "arcsin")
COLUMNS = ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2", "n.censor2",
           "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz", "upper.uncapped",
           "thin", "small.risk")
NOTES = ("CHECK", "CENSORING_DIFFERS", "UNDEFINED", "THIN_SAMPLE", "NO_EVENTS",
         "PMIX_AT_EDGE", "TIES", "THIN_BAND", "SMALL_RISK", "METHOD", "CONDITIONAL",
         "GROUP_ORDER")
BANDS = ("pointwise", "simultaneous")
THIN_EVENTS = 3
TIES_THRESHOLD = 0.3
CHECK_LEVEL, CHECK_HARM = 0.01, 0.5


# ---------------------------------------------------------------- IEEE functions

def exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def log(x):
    if math.isnan(x) or x < 0:
        return NAN
    if x == 0:
        return -INF
    return math.log(x)


def log1p(x):
    if math.isnan(x) or x < -1:
        return NAN
    if x == -1:
        return -INF
    return math.log1p(x)


def sqrt(x):
    return NAN if math.isnan(x) or x < 0 else math.sqrt(x)


def sin(x):
    return NAN if math.isnan(x) or math.isinf(x) else math.sin(x)


def asin(x):
    return NAN if math.isnan(x) or abs(x) > 1 else math.asin(x)


def erfc(x):
    return math.erfc(x)


def minimum(a, b):
    """R's pmin(a, b) of two numbers: NaN when either is."""
    return NAN if math.isnan(a) or math.isnan(b) else (b if b < a else a)


def maximum(a, b):
    return NAN if math.isnan(a) or math.isnan(b) else (b if b > a else a)


# ---------------------------------------------------------------- R's qnorm

def qnorm(p):
    """The normal quantile by AS241 (PPND16), in the grouping of R's qnorm.c, for
    0 < p < 1 (lower tail, not on the log scale)."""
    q = p - 0.5
    if abs(q) <= 0.425:
        r = 0.180625 - q * q
        return (q * (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r
                          + 67265.770927008700853) * r + 45921.953931549871457) * r
                        + 13731.693765509461125) * r + 1971.5909503065514427) * r
                      + 133.14166789178437745) * r + 3.387132872796366608)
                / (((((((r * 5226.495278852545925 + 28729.085735721942674) * r
                        + 39307.89580009271061) * r + 21213.794301586595867) * r
                      + 5394.1960214247511077) * r + 687.1870074920579083) * r
                    + 42.313330701600911252) * r + 1.0))
    r = (0.5 - p + 0.5) if q > 0 else p  # min(p, 1 - p), as R_DT_CIv forms 1 - p
    r = sqrt(-log(r))
    if r <= 5.0:
        r += -1.6
        value = ((((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r
                       + 0.24178072517745061177) * r + 1.27045825245236838258) * r
                     + 3.64784832476320460504) * r + 5.7694972214606914055) * r
                   + 4.6303378461565452959) * r + 1.42343711074968357734)
                 / (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r
                         + 0.0151986665636164571966) * r + 0.14810397642748007459) * r
                       + 0.68976733498510000455) * r + 1.6763848301838038494) * r
                     + 2.05319162663775882187) * r + 1.0))
    else:
        r += -5.0
        value = ((((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r
                       + 0.0012426609473880784386) * r + 0.026532189526576123093) * r
                     + 0.29656057182850489123) * r + 1.7848265399172913358) * r
                   + 5.4637849111641143699) * r + 6.6579046435011037772)
                 / (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r
                         + 1.8463183175100546818e-5) * r + 7.868691311456132591e-4) * r
                       + 0.0148753612908506148525) * r + 0.13692988092273580531) * r
                     + 0.59983220655588793769) * r + 1.0))
    return -value if q < 0 else value


# ---------------------------------------------------------------- records to samples

class Samples:
    """Counts per distinct time: times ascending, each sample's events and censorings."""

    def __init__(self, time, events1, censored1, events2, censored2):
        self.time = list(time)
        self.events = (list(events1), list(events2))
        self.censored = (list(censored1), list(censored2))

    def at_risk(self, sample, k):
        """Subjects of sample (0 or 1) whose time is at least time[k]."""
        e, c = self.events[sample], self.censored[sample]
        return sum(e[k:]) + sum(c[k:])

    def total(self, sample, what):
        e, c = sum(self.events[sample]), sum(self.censored[sample])
        return (e + c, e, c)[what]

    def last(self, sample):
        """Index of the sample's last time, or None."""
        e, c = self.events[sample], self.censored[sample]
        found = [k for k in range(len(self.time)) if e[k] + c[k] > 0]
        return found[-1] if found else None


def samples_from_records(time, status, sample2, coding="numbers"):
    """The two samples of records; status coded 0/1 or 1/2 ("numbers", by the largest
    value) or as booleans ("logical")."""
    if coding == "logical":
        event = [bool(s) for s in status]
    else:
        two = max(status) == 2
        assert all(s in ((1, 2) if two else (0, 1)) for s in status)
        event = [s == (2 if two else 1) for s in status]
    time = [0.0 if t == 0 else float(t) for t in time]  # -0 is +0
    distinct = sorted(set(time))
    index = {t: k for k, t in enumerate(distinct)}
    counts = [[0] * len(distinct) for _ in range(4)]
    for t, e, s in zip(time, event, sample2):
        counts[2 * bool(s) + (0 if e else 1)][index[t]] += 1
    assert all(sum(counts[2 * k]) + sum(counts[2 * k + 1]) > 0 for k in (0, 1))
    samples = Samples(distinct, counts[0], counts[1], counts[2], counts[3])
    samples.coding = "logical" if coding == "logical" else "12" if two else "01"
    return samples


def tables(samples):
    """The library's tab1, tab2 and grid, column by column, as the header builds them."""
    tabs = []
    for s in (0, 1):
        times, risks = [], []
        for k, t in enumerate(samples.time):
            here = samples.events[s][k] + samples.censored[s][k]
            times += [t] * here
            risks += [float(samples.at_risk(s, k))] * here
        tabs.append(times + risks)
    grid_time, grid_share = [], []
    for k, t in enumerate(samples.time):
        for s in (0, 1):
            grid_time += [t] * samples.events[s][k]
            grid_share += [float(s)] * samples.events[s][k]
    return tabs[0], tabs[1], grid_time + grid_share


# ---------------------------------------------------------------- the library's estimate

def estimator(tab1, n1, tab2, n2, pmix, nmix, grid, pmix_known):
    """cumhaz, sehaz and dpi at every grid row: the worked-case model's estimator, with the
    term of pmix at +0 when pmix is known (the library's estimate_listed_rows)."""
    ngrid = len(grid) // 2
    cumhaz = dpi = mart1 = mart2 = prev1 = prev2 = lag1 = lag2 = cross1 = cross2 = 0.0
    infl1, infl2 = [0.0] * n1, [0.0] * n2
    out = []
    for k in range(ngrid):
        tk, fk = grid[k], grid[ngrid + k]
        y1, y2 = stepout(tab1, n1, tk), stepout(tab2, n2, tk)
        r1, r2 = div(y1, float(n1)), div(y2, float(n2))
        den = (1.0 - pmix) * r1 + pmix * r2
        wt1 = div((1.0 - pmix) * r1, den)
        wt2 = div(pmix * r2, den)
        dh1 = 0.0 if y1 < 1.0 else div(1.0 - fk, y1)
        dh2 = 0.0 if y2 < 1.0 else div(fk, y2)
        inc2, inc1 = wt2 * dh2, wt1 * dh1
        cumhaz = (cumhaz + inc2) + inc1

        g12 = div(r2 * r1, den * den)
        pq = (1.0 - pmix) * pmix
        dpi = ((-g12) * dh1 + dpi) + g12 * dh2
        c2 = div(r1 * pq, den * den)
        c1 = div(r2 * pq, den * den)
        vpi = 0.0 if pmix_known else div((1.0 - pmix) * (pmix * (dpi * dpi)), float(nmix))
        for i in range(n1 - 1, -1, -1):
            if tk > tab1[i]:
                break
            infl1[i] = (c1 * dh1 + infl1[i]) + (-c1) * dh2
        v1 = div(samplevar(infl1, n1), float(n1))
        for i in range(n2 - 1, -1, -1):
            if tk > tab2[i]:
                break
            infl2[i] = (infl2[i] + (-c2) * dh1) + c2 * dh2
        v2 = div(samplevar(infl2, n2), float(n2))
        if y1 >= 0.5:
            mart1 = mart1 + div((wt1 * wt1) * dh1, r1)
        if y2 >= 0.5:
            mart2 = mart2 + div((wt2 * wt2) * dh2, r2)
        lag1 = lag1 + prev1
        prev1 = div(inc1, r1) if y1 >= 0.5 else 0.0
        cross1 = cross1 + (r1 * (c1 * dh1 + (-c1) * dh2)) * lag1
        lag2 = lag2 + prev2
        prev2 = div(inc2, r2) if y2 >= 0.5 else 0.0
        cross2 = cross2 + (((-c2) * dh1 + c2 * dh2) * r2) * lag2
        m1, m2 = div(mart1, float(n1)), div(mart2, float(n2))
        x1, x2 = -div(cross1, float(n1)), -div(cross2, float(n2))
        varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + m1) + m2))
        sehaz = 0.0 if varhaz < 0.0 else sqrt(varhaz)
        out.append((cumhaz, sehaz, dpi))
    return out


# ---------------------------------------------------------------- bands

def band(conf_type, surv, se, z):
    """(lower, upper before the cap) from surv and the standard error of the cumulative
    hazard, as survival:::survfit_confint forms them (logse = TRUE, no selow).  The
    products by 1.0 are survfit_confint's by its scale, 1 without selow: exact, and kept
    so that each line reads as R's."""
    p = surv
    if conf_type == "plain":
        se2 = (se * p) * z
        return maximum(p - se2 * 1.0, 0.0), p + se2
    if conf_type == "log":
        xx = NAN if p == 0 else p
        se2 = z * se
        return exp(log(xx) - se2 * 1.0), exp(log(xx) + se2)
    if conf_type == "log-log":
        xx = NAN if p == 0 or p == 1 else p
        se2 = div(z * se, log(xx))
        return exp(-exp(log(-log(xx)) - se2 * 1.0)), exp(-exp(log(-log(xx)) + se2))
    if conf_type == "logit":
        xx = NAN if p == 0 else p
        se2 = (z * se) * (1.0 + div(xx, 1.0 - xx))
        odds = log(div(p, 1.0 - p))
        return (1.0 - div(1.0, 1.0 + exp(odds - se2 * 1.0)),
                1.0 - div(1.0, 1.0 + exp(odds + se2)))
    if conf_type == "arcsin":
        xx = NAN if p == 0 else p
        se2 = ((0.5 * z) * se) * sqrt(div(xx, 1.0 - xx))
        angle = asin(sqrt(xx))
        low = sin(maximum(0.0, angle - se2 * 1.0))
        high = sin(minimum(math.pi / 2, angle + se2))
        return low * low, high * high
    raise ValueError(conf_type)


band_limits = band  # fit() takes a setting of that name


# ---------------------------------------------------------------- the fit

class Fit:
    """The table (dict of COLUMNS), the numbers (dict), the note kinds, and what the
    queries need."""


def effective_at_risk(method, n, c):
    """The number at risk of a sample's own curve: n, or for the grouped method's life
    table n - c/2, the time's c censorings at risk for half of it."""
    return n - 0.5 * c if method == "grouped" else n


def _curves(samples, stype, method="curves"):
    """Per distinct time, each sample's curve and variance after its events there (the
    grouped method: the life table, Kaplan-Meier's products on n - c/2)."""
    if method == "grouped":
        stype = 1
    out = []
    state = [[1.0, 0.0, 0.0] for _ in (0, 1)]  # S, running sum of the variance, H
    for k in range(len(samples.time)):
        values = []
        for s in (0, 1):
            d = float(samples.events[s][k])
            n = effective_at_risk(method, float(samples.at_risk(s, k)),
                                  float(samples.censored[s][k]))
            if d > 0:
                if stype == 1:
                    state[s][0] = state[s][0] * (1.0 - div(d, n))
                    state[s][1] = state[s][1] + div(d, n * (n - d))
                else:
                    state[s][2] = state[s][2] + div(d, n)
                    state[s][0] = exp(-state[s][2])
                    state[s][1] = state[s][1] + div(d, n * n)
            S = state[s][0]
            V = 0.0 if S == 0 else (S * S) * state[s][1]
            values.append((S, V))
        out.append(values)
    return out


def defined_to(samples, pmix):
    """(DEFINED_TO, UNDEFINED_SAMPLE, FOLLOW_UP_END) before the NaN rule."""
    weighted = [s for s, w in ((0, pmix < 1), (1, pmix > 0)) if w]
    ends = {s: samples.time[samples.last(s)] for s in weighted}
    follow_up_end = max(ends.values())
    censored_ends = [(ends[s], s) for s in weighted if samples.censored[s][samples.last(s)] > 0]
    if censored_ends:
        end, s = min(censored_ends)  # the earlier end; sample 1 at equal ends
        return end, s + 1, follow_up_end
    return follow_up_end, 0, follow_up_end


def whole_trials(nmix):
    """Whether nmix is a count of trials that the library takes (or pmix is known)."""
    return math.isinf(nmix) or (nmix == math.floor(nmix) and 1 <= nmix <= 2147483647)


def wilson_sides(p, nmix, z):
    """pmix's standard errors below and above it, from its Wilson interval."""
    q = 1.0 - p
    z2n = (z * z) / nmix
    centre = (p + z2n / 2.0) / (1.0 + z2n)
    half = (z / (1.0 + z2n)) * sqrt((p * q) / nmix + z2n / (4.0 * nmix))
    return (p - (centre - half)) / z, ((centre + half) - p) / z


def fit(samples, pmix, nmix, method="hazard", stype=1, rows="time", conf_type="log",
        conf_int=NAN, band="pointwise", band_from=NAN, band_to=NAN, band_draws=1000, seed=0):
    f = Fit()
    f.samples, f.pmix, f.nmix = samples, pmix, nmix
    f.method, f.stype, f.rows, f.conf_type = method, stype, rows, conf_type
    f.conf_int = conf_int
    f.band, f.band_from, f.band_to, f.band_draws, f.seed = band, band_from, band_to, band_draws, seed
    simultaneous = band == "simultaneous"
    known = math.isinf(nmix)
    counted = whole_trials(nmix)
    library_band = (method == "hazard" and math.isnan(conf_int) and conf_type == "log" and known
                    and not simultaneous)
    z = LIBRARY_Z if math.isnan(conf_int) else qnorm((1.0 + conf_int) / 2.0)
    level = (2.0 * (0.5 * erfc(-z / sqrt(2.0))) - 1.0 if math.isnan(conf_int) else conf_int)
    p, q = pmix, 1.0 - pmix

    tab1, tab2, grid = tables(samples)
    n1, n2 = len(tab1) // 2, len(tab2) // 2
    ngrid = len(grid) // 2
    grid_time = grid[:ngrid]
    index = {t: k for k, t in enumerate(samples.time)}

    # Every grid row's values: surv, std.err, lower, upper (uncapped), cumhaz, std.cumhaz,
    # and what the limits with pmix from trials need: the slope dS/dpmix, and the samples'
    # own curves (curves and grouped) or dpi (hazard).
    values, extra = [], []
    if method == "hazard":
        for cumhaz, sehaz, dpi in estimator(tab1, n1, tab2, n2, pmix, nmix, grid,
                                            known or not counted):
            if not known and not counted:
                sehaz = sqrt(sehaz * sehaz + div((1.0 - p) * (p * (dpi * dpi)), nmix))
            surv = exp(-cumhaz)
            values.append([surv, sehaz * surv, exp(-cumhaz - LIBRARY_Z * sehaz),
                           exp(LIBRARY_Z * sehaz - cumhaz), cumhaz, sehaz])
            extra.append(dict(dpi=dpi, slope=-(surv * dpi)))
    else:
        curves = _curves(samples, stype, method)
        for t in grid_time:
            (S1, V1), (S2, V2) = curves[index[t]]
            surv = q * S1 + p * S2
            term = 0.0 if known else ((S1 - S2) * (S1 - S2)) * div(p * q, float(nmix))
            var = ((q * q) * V1 + (p * p) * V2) + term
            std_err = sqrt(var)
            cumhaz = 0.0 if surv == 1 else 0.0 - log(surv)
            values.append([surv, std_err, NAN, NAN, cumhaz, div(std_err, surv)])
            extra.append(dict(own=(S1, S2), slope=S2 - S1))
    if not library_band:
        below, above = (0.0, 0.0) if known else wilson_sides(p, nmix, z)
        for v, e in zip(values, extra):
            if known:
                v[2], v[3] = band_limits(conf_type, v[0], v[5], z)
                continue
            slope = e["slope"]
            variance = v[1] * v[1]
            wald = (slope * slope) * div(p * q, nmix)
            rest = maximum(variance - wald, 0.0)
            up, down = (above, below) if slope > 0 else (below, above)
            se_up = div(sqrt(rest + (slope * slope) * (up * up)), v[0])
            se_down = div(sqrt(rest + (slope * slope) * (down * down)), v[0])
            v[2] = band_limits(conf_type, v[0], se_down, z)[0]
            v[3] = band_limits(conf_type, v[0], se_up, z)[1]

    # The rows kept, with their counts.
    rows_out = []
    for g in range(ngrid):
        t = grid_time[g]
        k = index[t]
        risk = (samples.at_risk(0, k), samples.at_risk(1, k))
        if rows == "time":
            if g + 1 < ngrid and grid_time[g + 1] == t:
                continue
            counts = (risk[0], samples.events[0][k], samples.censored[0][k],
                      risk[1], samples.events[1][k], samples.censored[1][k])
        else:
            share = grid[ngrid + g]
            counts = (risk[0], 1 - int(share), 0, risk[1], int(share), 0)
        rows_out.append((t, counts, values[g], extra[g], g))

    end, undefined_sample, follow_up_end = defined_to(samples, pmix)
    kept = [r for r in rows_out if r[0] <= end]
    nan_row = next((i for i, r in enumerate(kept) if math.isnan(r[2][0])), None)
    if nan_row is not None:
        end = math.nextafter(kept[nan_row][0], -INF)
        kept = kept[:nan_row]
    f.rows_left_out = len(rows_out) - len(kept)
    f.defined_to = end

    # The step rows: the last row of each distinct time.
    steps = [i for i in range(len(kept)) if i + 1 == len(kept) or kept[i + 1][0] != kept[i][0]]

    critical = z
    f.pointwise = None
    if simultaneous:
        f.pointwise = ([r[2][2] for r in kept], [minimum(r[2][3], 1.0) for r in kept])
        step_times = [kept[i][0] for i in steps]
        first, last = band_rows(step_times, band_from, band_to)
        chosen = [kept[i] for i in steps[first:last]]
        if method == "hazard":
            critical = hazard_critical(samples, [p], [[1.0] * len(chosen)],
                                       [index[r[0]] for r in chosen],
                                       None if known else [r[3]["dpi"] for r in chosen],
                                       p, nmix, band_draws, seed, level)
        else:
            critical = curves_critical(samples, method, [index[r[0]] for r in chosen],
                                       [r[2][1] for r in chosen], [r[3]["own"] for r in chosen],
                                       (q, p), None if known else (p, nmix),
                                       band_draws, seed, level)
        low_time = chosen[0][0] if chosen else INF
        high_time = chosen[-1][0] if chosen else -INF
        for r in kept:
            v = r[2]
            if low_time <= r[0] <= high_time:
                v[2], v[3] = band_limits(conf_type, v[0], v[5], critical)
            else:
                v[2] = v[3] = NAN

    # The thin rows.
    weighs = (pmix < 1, pmix > 0)
    thin, thin_until, thin_there = [], NAN, [False, False]
    for r in kept:
        k = index[r[0]]
        which = [weighs[s] and sum(samples.events[s][:k + 1]) < THIN_EVENTS for s in (0, 1)]
        thin.append(1.0 if any(which) else 0.0)
        if any(which):
            thin_there = which
        elif math.isnan(thin_until):
            thin_until = r[0]
    if kept and math.isnan(thin_until):
        thin_until = INF
    f.thin_until, f.thin_there = thin_until, thin_there
    f.first_row = kept[0][0] if kept else NAN
    f.first_event = [next((t for k, t in enumerate(samples.time) if samples.events[s][k] > 0),
                          INF) for s in (0, 1)]

    f.table = {c: [] for c in COLUMNS}
    for (t, counts, (surv, std_err, lower, upper, cumhaz, std_cumhaz), _, _), mark in zip(kept, thin):
        row = (float(t),) + tuple(float(c) for c in counts) + (
            surv, std_err, lower, minimum(upper, 1.0), cumhaz, std_cumhaz, upper, mark,
            0.0)  # two samples of right-censored records: no early mark
        for c, v in zip(COLUMNS, row):
            f.table[c].append(v)

    # The tie statistics.
    f.ties_form = f.ties_form_time = NAN
    if method == "hazard":
        f.ties_form, f.ties_form_time = _ties_form(samples, pmix, kept, steps, index)
    f.ties_at_risk = f.ties_at_risk_time = NAN
    if method != "grouped":
        f.ties_at_risk, f.ties_at_risk_time = _ties_at_risk(samples, pmix,
                                                             [index[kept[i][0]] for i in steps])

    statistic, p_value, check_times, check_time, check_difference, surv_difference, reason = \
        check(samples, pmix, f.defined_to)
    f.check_reason = reason
    f.harm = f.half = NAN
    if method == "hazard" and reason == "tested":
        row = [i for i, t in enumerate(f.table["time"]) if t <= check_time]
        h = f.table["cumhaz"][row[-1]] if row else 0.0
        se = f.table["std.cumhaz"][row[-1]] if row else 0.0
        f.half = (minimum(1.0, exp(se * LIBRARY_Z - h)) - exp(-h - se * LIBRARY_Z)) / 2.0
        f.harm = div(abs(surv_difference), f.half)
    quantile = quantiles(f, [0.5])
    f.values = {
        "pmix": pmix, "nmix": float(nmix), "z": z,
        # 2 Phi(z) - 1 for the library's multiplier, Phi by erfc.
        "conf_int": level,
        "n1": float(n1), "n2": float(n2),
        "events1": float(samples.total(0, 1)), "events2": float(samples.total(1, 1)),
        "censored1": float(samples.total(0, 2)), "censored2": float(samples.total(1, 2)),
        "median": quantile[0][0], "median_lower": quantile[1][0],
        "median_upper": quantile[2][0],
        "defined_to": f.defined_to, "rows_left_out": float(f.rows_left_out),
        "follow_up_end": follow_up_end,
        "check_statistic": statistic, "check_p_value": p_value, "check_times": check_times,
        "check_time": check_time, "check_difference": check_difference,
        "check_surv_difference": surv_difference,
        "undefined_sample": float(undefined_sample),
        "method": float(METHODS.index(method)), "rows": float(ROWS.index(rows)),
        "conf_type": float(CONF_TYPES.index(conf_type)),
        "library_band": float(library_band),
        "check_harm": f.harm, "ties_form": f.ties_form, "ties_form_time": f.ties_form_time,
        "ties_at_risk": f.ties_at_risk, "ties_at_risk_time": f.ties_at_risk_time,
        "thin_until": thin_until, "band": float(BANDS.index(band)),
        "band_from": band_from if simultaneous else NAN,
        "band_to": band_to if simultaneous else NAN,
        "band_critical": critical, "band_draws": float(band_draws) if simultaneous else 0.0,
        "strata": 2.0, "entries": 0.0, "method_defaulted": 0.0, "small_risk_until": NAN,
    }
    if method == "curves":  # the hazard and grouped methods ignore stype
        f.values["stype"] = float(stype)

    # The notes' conditions, which the header gives in a word each, as the core decides
    # them (analysis/fit.cpp, add_notes).
    notes = {"CHECK"}
    if (method == "hazard" and not math.isnan(p_value) and p_value < CHECK_LEVEL
            and f.harm >= CHECK_HARM):
        notes.add("CENSORING_DIFFERS")
    if method != "grouped" and (f.ties_form > TIES_THRESHOLD or f.ties_at_risk > TIES_THRESHOLD):
        notes.add("TIES")
    weighted_events = sum(samples.total(s, 1) for s in (0, 1) if weighs[s])
    if weighted_events == 0:
        notes.add("NO_EVENTS")
    for s in (0, 1):
        if samples.total(s, 0) < 2 or (weighs[s] and samples.total(s, 1) == 0
                                       and weighted_events > 0):
            notes.add("THIN_SAMPLE")
    if not math.isnan(thin_until) and not thin_until <= f.first_row:
        notes.add("THIN_BAND")
    if f.rows_left_out > 0 or f.defined_to < follow_up_end:
        notes.add("UNDEFINED")
    if (pmix == 0 or pmix == 1) and not known:
        notes.add("PMIX_AT_EDGE")
    if getattr(samples, "order_doubt", None):
        notes.add("GROUP_ORDER")
    f.notes = [kind for kind in NOTES if kind in notes]
    f.note_texts = note_texts(f)
    assert [kind for kind in NOTES if kind in {k for k, _ in f.note_texts}] == f.notes
    finite = [t for t in f.table["time"] if not math.isinf(t)] + [
        t for k, t in enumerate(samples.time) if not math.isinf(t) and t <= f.defined_to
        and any(weighs[s] and samples.censored[s][k] > 0 for s in (0, 1))]
    f.values["drawn_end"] = (f.defined_to if not math.isinf(f.defined_to)
                             else max(finite + [0.0]))
    return f


def _hazard_row_terms(samples, pmix, k, s):
    """The library's terms of an event of sample s at distinct time k (tavisk.h's
    formulas), in the library's groupings."""
    n = (float(samples.total(0, 0)), float(samples.total(1, 0)))
    y = (float(samples.at_risk(0, k)), float(samples.at_risk(1, k)))
    share = float(s)
    r1, r2 = div(y[0], n[0]), div(y[1], n[1])
    part1, part2 = (1.0 - pmix) * r1, pmix * r2
    den = part1 + part2
    wt1, wt2 = div(part1, den), div(part2, den)
    dh1 = 0.0 if y[0] < 1.0 else div(1.0 - share, y[0])
    dh2 = 0.0 if y[1] < 1.0 else div(share, y[1])
    inc2, inc1 = wt2 * dh2, wt1 * dh1
    den2 = den * den
    g12 = div(r2 * r1, den2)
    pq = (1.0 - pmix) * pmix
    c2, c1 = div(r1 * pq, den2), div(r2 * pq, den2)
    u1 = c1 * dh1 + (-c1) * dh2
    u2 = (-c2) * dh1 + c2 * dh2
    risk = (y[0] >= 0.5, y[1] >= 0.5)
    return dict(
        inc=(inc1, inc2), dpi_from=((-g12) * dh1, g12 * dh2), update=(u1, u2),
        mart=(div((wt1 * wt1) * dh1, r1) if risk[0] else 0.0,
              div((wt2 * wt2) * dh2, r2) if risk[1] else 0.0),
        prev=(div(inc1, r1) if risk[0] else 0.0, div(inc2, r2) if risk[1] else 0.0),
        cross_factor=(r1 * u1, u2 * r2), at_risk=risk)


def _ties_form(samples, pmix, kept, steps, index):
    """TIES_FORM and its time: |P_events - P_times| / std.err over the step rows."""
    largest, when = 0.0, NAN
    p_events = p_times = 1.0
    products = {}
    for k, t in enumerate(samples.time):
        if samples.events[0][k] + samples.events[1][k] == 0:
            continue
        step = 0.0
        for s in (0, 1):
            if samples.events[s][k] == 0:
                continue
            terms = _hazard_row_terms(samples, pmix, k, s)
            inc = terms["inc"][0] + terms["inc"][1]
            for _ in range(samples.events[s][k]):
                p_events = p_events * (1.0 - inc)
                step = step + inc
        p_times = p_times * (1.0 - step)
        products[k] = (p_events, p_times)
    for i in steps:
        t, v = kept[i][0], kept[i][2]
        se = v[1]
        if not se > 0:
            continue
        pe, pt = products[index[t]]
        ratio = abs(pe - pt) / se
        if ratio > largest:
            largest, when = ratio, t
    return largest, when


def _ties_at_risk(samples, pmix, step_index):
    """TIES_AT_RISK and its time: the curves method's estimate with pmix known against the
    grouped method's, over the step rows, in the curves' standard errors."""
    km = _curves(samples, 1, "curves")
    table = _curves(samples, 1, "grouped")
    p, q = pmix, 1.0 - pmix
    largest, when = 0.0, NAN
    for k in step_index:
        (K1, V1), (K2, V2) = km[k]
        (L1, _), (L2, _) = table[k]
        se = sqrt((q * q) * V1 + (p * p) * V2)
        if not se > 0:
            continue
        ratio = abs((q * K1 + p * K2) - (q * L1 + p * L2)) / se
        if ratio > largest:
            largest, when = ratio, samples.time[k]
    return largest, when


# ---------------------------------------------------------------- the simultaneous band

def _horner(z, coefficients):
    """c0 z^n + ... + cn by Horner's rule, the highest coefficient first."""
    value = coefficients[0]
    for c in coefficients[1:]:
        value = c + z * value
    return value


def cos_two_pi(u):
    """cos(2 pi u), u in [0, 1], in basic operations, as the header states it."""
    x = 1.0 - u if u > 0.5 else u
    sign = 1.0
    if x > 0.25:
        x, sign = 0.5 - x, -1.0
    two_pi = 6.283185307179586
    if x <= 0.125:
        y = two_pi * x
        z = y * y
        value = _horner(z, (4.110317623312165e-19, -1.5619206968586225e-16,
                            4.779477332387385e-14, -1.1470745597729725e-11, 2.08767569878681e-09,
                            -2.755731922398589e-07, 2.48015873015873e-05, -0.001388888888888889,
                            0.041666666666666664, -0.5, 1.0))
    else:
        y = two_pi * (0.25 - x)
        z = y * y
        value = y * _horner(z, (1.9572941063391263e-20, -8.22063524662433e-18,
                                2.8114572543455206e-15, -7.647163731819816e-13,
                                1.6059043836821613e-10, -2.505210838544172e-08,
                                2.7557319223985893e-06, -0.0001984126984126984,
                                0.008333333333333333, -0.16666666666666666, 1.0))
    return sign * value


def band_normal(seed, purpose, draw, index):
    """Normal `index` of stream `purpose` of draw `draw`."""
    w = philox((index & MASK, purpose, draw & MASK, draw >> 32), (seed & MASK, seed >> 32))
    def unit(high, low):
        return (float(((high << 32) | low) >> 12) + 0.5) * 2.220446049250313e-16
    return sqrt(-2.0 * log_of(unit(w[0], w[1]))) * cos_two_pi(unit(w[2], w[3]))


ONE_BY_ONE = 16


def _run_normals(seed, purpose, draw, first, count):
    if count > ONE_BY_ONE:
        return band_normal(seed, purpose, draw, first) * sqrt(float(count))
    total = 0.0
    for i in range(count):
        total = total + band_normal(seed, purpose, draw, first + i)
    return total


def band_rows(times, start, stop):
    """[first, last) of the step rows in force in [start, stop]."""
    after = sum(1 for t in times if t <= start)
    first = after - 1 if after > 0 else 0
    last = max(sum(1 for t in times if t <= stop), first)
    return first, last


def _critical(sup, level):
    if not sup or math.isnan(sup[0]):
        return NAN
    rank = min(max(math.ceil(level * len(sup)), 1), len(sup))
    return sorted(sup)[rank - 1]


def curves_critical(samples, method, at, std_err, own, weight, trials, draws, seed, level):
    """The critical value of the samples' own curves' process over the rows at (indices of
    distinct times) with std_err, own = (K1, K2) per row, weight = the factors of K1 and K2;
    trials = (pmix, nmix) for the term of pmix, or None."""
    if not at or not any(se > 0 for se in std_err):
        return NAN
    last = at[-1]
    scale, through = ([], []), ([], [])
    for s in (0, 1):
        r = 0
        for k in range(last + 1):
            d = float(samples.events[s][k])
            if d > 0:
                n = effective_at_risk(method, float(samples.at_risk(s, k)),
                                      float(samples.censored[s][k]))
                scale[s].append(sqrt(div(d, n * (n - d))) if n > d else 0.0)
            while r < len(at) and at[r] == k:
                through[s].append(len(scale[s]))
                r += 1
    spread = sqrt(div(trials[0] * (1.0 - trials[0]), trials[1])) if trials else 0.0
    sup = []
    for m in range(draws):
        w = ([0.0], [0.0])
        for s in (0, 1):
            if weight[s] == 0:
                w[s].extend([0.0] * len(scale[s]))
                continue
            running = 0.0
            for i, sc in enumerate(scale[s]):
                running = running + band_normal(seed, 3 + s, m, i) * sc
                w[s].append(running)
        g0 = band_normal(seed, 5, m, 0) if trials else 0.0
        largest = 0.0
        for r in range(len(at)):
            if not std_err[r] > 0:
                continue
            k1, k2 = own[r]
            z = (-((weight[0] * k1) * w[0][through[0][r]])) - (weight[1] * k2) * w[1][through[1][r]]
            if trials:
                z = z + ((k2 - k1) * spread) * g0
            largest = max(largest, div(abs(z), std_err[r]))
        sup.append(largest)
    return _critical(sup, level)


def hazard_critical(samples, pmix, factor, at, dpi, pmix_fit, nmix, draws, seed, level):
    """The critical value of the library's estimate's process over the rows at: the
    mixtures at pmix[x] with their factors factor[x][r]; dpi per row for the term of pmix
    (at pmix_fit, nmix), or None."""
    if not at:
        return NAN
    X = len(pmix)
    n = (float(samples.total(0, 0)), float(samples.total(1, 0)))
    last = at[-1]
    runs = []       # (first grid row, d, inc[x])
    through = []    # per row: runs through it
    cov, value = [], []   # per row: [x][x2] events' covariance; [x][s] accumulator at risk
    cells = ([], [])      # per sample: (m, value[x]) up to the last row
    before = []           # per row: cells before it, per sample
    c = [[0.0] * X for _ in range(X)]
    u = [[0.0, 0.0] for _ in range(X)]
    grid_row, r = 0, 0
    for k in range(last + 1):
        here = r < len(at) and at[r] == k
        if here:
            before.append((len(cells[0]), len(cells[1])))
        for s in (0, 1):
            d = samples.events[s][k]
            if d == 0:
                continue
            terms = [_hazard_row_terms(samples, p, k, s) for p in pmix]
            inc = [t["inc"][0] + t["inc"][1] for t in terms]
            for x in range(X):
                for l in (0, 1):
                    u[x][l] = u[x][l] + float(d) * terms[x]["update"][l]
            for x in range(X):
                for x2 in range(X):
                    c[x][x2] = c[x][x2] + float(d) * (inc[x] * inc[x2])
            runs.append((grid_row, d, inc))
            grid_row += d
        for s in (0, 1):
            m = float(samples.events[s][k] + samples.censored[s][k])
            if m > 0:
                cells[s].append((m, [u[x][s] for x in range(X)]))
        if here:
            through.append(len(runs))
            cov.append([row[:] for row in c])
            value.append([row[:] for row in u])
            r += 1
    first_subject, tail = ([], []), ([], [])
    for s in (0, 1):
        seen = 0
        for k in range(len(samples.time)):
            m = samples.events[s][k] + samples.censored[s][k]
            if m == 0:
                continue
            first_subject[s].append(seen)
            if k > last:
                tail[s].append(float(m))
            seen += m
    spread = sqrt(div(pmix_fit * (1.0 - pmix_fit), nmix)) if dpi is not None else 0.0
    sd, mean = [], []
    s1 = [[0.0] * X for _ in (0, 1)]
    s2 = [[[0.0] * X for _ in range(X)] for _ in (0, 1)]
    done = [0, 0]
    for r, k in enumerate(at):
        f = [factor[x][r] for x in range(X)]
        var = 0.0
        for x in range(X):
            for x2 in range(X):
                var = var + (f[x] * f[x2]) * cov[r][x][x2]
        means = []
        for s in (0, 1):
            while done[s] < before[r][s]:
                m, vals = cells[s][done[s]]
                for x in range(X):
                    s1[s][x] = s1[s][x] + m * vals[x]
                    for x2 in range(X):
                        s2[s][x][x2] = s2[s][x][x2] + m * (vals[x] * vals[x2])
                done[s] += 1
            y = float(samples.at_risk(s, k))
            total = [s1[s][x] + y * value[r][x][s] for x in range(X)]
            means.append([t / n[s] for t in total])
            for x in range(X):
                for x2 in range(X):
                    squares = s2[s][x][x2] + y * (value[r][x][s] * value[r][x2][s])
                    var = var + (f[x] * f[x2]) * div(squares - div(total[x] * total[x2], n[s]),
                                                     n[s] * n[s])
        if dpi is not None:
            scale = dpi[r] * spread
            var = var + scale * scale
        sd.append(sqrt(maximum(var, 0.0)))
        mean.append(means)
    if not any(v > 0 for v in sd):
        return NAN
    sup = []
    for m in range(draws):
        g, total_g = ([], []), [0.0, 0.0]
        for s in (0, 1):
            for i, first in enumerate(first_subject[s]):
                count = cells[s][i][0] if i < len(cells[s]) else tail[s][i - len(cells[s])]
                g[s].append(_run_normals(seed, 6 + s, m, first, int(count)))
                total_g[s] = total_g[s] + g[s][-1]
        g0 = band_normal(seed, 5, m, 0) if dpi is not None else 0.0
        events = [0.0] * X
        weighted = [[0.0] * X for _ in (0, 1)]
        g_before = [0.0, 0.0]
        run, done = 0, [0, 0]
        largest = 0.0
        for r in range(len(at)):
            while run < through[r]:
                first, d, inc = runs[run]
                if d <= ONE_BY_ONE:
                    for e in range(d):
                        normal = band_normal(seed, 3, m, first + e)
                        for x in range(X):
                            events[x] = events[x] + normal * inc[x]
                else:
                    normal = band_normal(seed, 3, m, first) * sqrt(float(d))
                    for x in range(X):
                        events[x] = events[x] + normal * inc[x]
                run += 1
            part = events[:]
            for s in (0, 1):
                while done[s] < before[r][s]:
                    g_before[s] = g_before[s] + g[s][done[s]]
                    for x in range(X):
                        weighted[s][x] = weighted[s][x] + g[s][done[s]] * cells[s][done[s]][1][x]
                    done[s] += 1
                for x in range(X):
                    part[x] = part[x] + div((weighted[s][x] + value[r][x][s]
                                             * (total_g[s] - g_before[s]))
                                            - mean[r][s][x] * total_g[s], n[s])
            z = 0.0
            for x in range(X):
                z = z + factor[x][r] * part[x]
            if dpi is not None:
                z = z + (dpi[r] * spread) * g0
            if sd[r] > 0:
                largest = max(largest, abs(z) / sd[r])
        sup.append(largest)
    return _critical(sup, level)


# ---------------------------------------------------------------- queries

def at(f, times):
    """tavisk_fit_at: the COLUMNS at the distinct times, ascending."""
    asked = []
    for t in sorted(float(t) for t in times):  # each time once, as asked (-0 stays -0)
        if not asked or asked[-1] != t:
            asked.append(t)
    s = f.samples
    out = {c: [] for c in COLUMNS}
    before = -INF
    for t in asked:
        counts = []
        for sample in (0, 1):
            risk = events = censored = 0
            for k, u in enumerate(s.time):
                here = s.events[sample][k] + s.censored[sample][k]
                risk += here if u >= t else 0
                if before < u <= t:
                    events += s.events[sample][k]
                    censored += s.censored[sample][k]
            counts += [float(risk), float(events), float(censored)]
        if not t <= f.defined_to:
            curve = [NAN] * 9
        else:
            last = [i for i, u in enumerate(f.table["time"]) if u <= t]
            if last:
                i = last[-1]
                curve = [f.table[c][i] for c in COLUMNS[7:]]
            else:
                curve = [1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0]
            if f.band == "simultaneous" and not f.band_from <= t <= f.band_to:
                curve[2] = curve[3] = curve[6] = NAN
        for c, v in zip(COLUMNS, [t] + counts + curve):
            out[c].append(v)
        before = t
    return out


def _regularize_mean(x, y):
    """approx's regularize.values with ties = mean: pairs without NA, ordered by x, the y
    of tied x averaged."""
    pairs = sorted(((a, b) for a, b in zip(x, y) if not (math.isnan(a) or math.isnan(b))),
                   key=lambda pair: pair[0])  # a stable sort, as order() is
    xs, ys = [], []
    for a, b in pairs:
        if xs and xs[-1] == a:
            ys[-1].append(b)
        else:
            xs.append(a)
            ys.append([b])
    return xs, [sum(group) / len(group) for group in ys]  # small whole numbers: exact


def _approx_constant_right(x, y, v):
    """approx(x, y, v, method = "constant", f = 1) at one point: R's approx1."""
    if not x or math.isnan(v):
        return NAN
    i, j = 0, len(x) - 1
    if v < x[i] or v > x[j]:
        return NAN
    while i < j - 1:
        middle = (i + j) // 2
        if v < x[middle]:
            j = middle
        else:
            i = middle
    if v == x[j]:
        return y[j]
    if v == x[i]:
        return y[i]
    return y[j]


def _pick(x, position):
    """x[position] with R's indexing: 1-based, a fraction truncated, NA for NA."""
    return NAN if math.isnan(position) else x[int(position) - 1]


def findq(x, y, probs, xmax):
    """survival:::findq, with the stretch at the end running to xmax."""
    finite = [v for v in y if not math.isnan(v)]
    if max(finite) < min(probs):
        return [NAN] * len(probs)
    seen, xs, ys = [], [], []
    for a, b in zip(x, y):  # duplicated(y): NA repeats NA
        key = "NA" if math.isnan(b) else b
        if key in seen:
            continue
        seen.append(key)
        xs.append(a)
        ys.append(b)
    n = len(ys)
    upper_x, upper_y = _regularize_mean([v + TOL for v in ys], [float(i) for i in range(1, n + 1)])
    lower_x, lower_y = _regularize_mean([v - TOL for v in ys], [float(i) for i in range(1, n + 1)])
    out = []
    for p in probs:
        index1 = _approx_constant_right(upper_x, upper_y, p)
        index2 = _approx_constant_right(lower_x, lower_y, p)
        quant = (_pick(xs, index1) + _pick(xs, index2)) / 2.0
        if p == 0:
            quant = xs[0]
        if not math.isnan(ys[-1]) and abs(p - ys[-1]) < TOL:
            quant = (_pick(xs, index1) + xmax) / 2.0
        out.append(quant)
    return out


def quantiles(f, probs):
    """tavisk_fit_quantile: (quantiles, lower, upper) by quantile.survfit's rule on the
    table's estimate, lower and upper limit."""
    x = [0.0] + f.table["time"]
    # The limits are the pointwise band's, also beside a simultaneous band.
    curves = [f.table["surv"], f.table["lower"], f.table["upper"]]
    if f.pointwise is not None:
        curves[1:] = f.pointwise
    return tuple(findq(x, [0.0] + [1.0 - v for v in curve], probs, f.defined_to)
                 for curve in curves)


# ---------------------------------------------------------------- the bootstrap

_M0, _M1, _W0, _W1 = 0xD2511F53, 0xCD9E8D57, 0x9E3779B9, 0xBB67AE85


def philox(counter, key):
    """Philox4x32-10 of four 32-bit counter words under two key words."""
    c0, c1, c2, c3 = counter
    k0, k1 = key
    for _ in range(10):
        p0, p1 = _M0 * c0, _M1 * c2
        c0, c1, c2, c3 = (p1 >> 32) ^ c1 ^ k0, p1 & MASK, (p0 >> 32) ^ c3 ^ k1, p0 & MASK
        k0, k1 = (k0 + _W0) & MASK, (k1 + _W1) & MASK
    return c0, c1, c2, c3


class Stream:
    """Stream `purpose` of replicate r: the words of the blocks at counters
    (b, purpose, r mod 2^32, r div 2^32), b = 0, 1, 2, ..."""

    def __init__(self, seed, purpose, replicate):
        self._key = (seed & MASK, seed >> 32)
        self._counter = (purpose, replicate & MASK, replicate >> 32)
        self._block = 0
        self._words = []

    def word(self):
        if not self._words:
            self._words = list(philox((self._block,) + self._counter, self._key))
            self._block += 1
        return self._words.pop(0)

    def unit(self):
        h = self.word()
        l = self.word()
        return (float(((h << 32) + l) >> 12) + 0.5) * 2.0 ** -52

    def below(self, n):
        m = self.word() * n
        if m & MASK < n:
            threshold = ((1 << 32) - n) % n
            while m & MASK < threshold:
                m = self.word() * n
        return m >> 32


SUBJECTS_PER_CELL = 16


def replicate(f, seed, r):
    """(the replicate's curve at the fit's table times, its pmix, where it is defined to)."""
    s = f.samples
    pmix = f.pmix
    if not math.isinf(f.nmix):
        pmix = binomial(int(f.nmix), f.pmix, Stream(seed, 0, r)) / float(f.nmix)
    # Each sample's cells: its (time, status) with subjects, in time order,
    # censorings first; their counts in the replicate, one multinomial draw:
    # by the conditional binomials where n >= 16 C, else subject by subject.
    counts = []
    for sample in (0, 1):
        cells = [(k, status, w) for k in range(len(s.time))
                 for status, w in ((0, s.censored[sample][k]), (1, s.events[sample][k])) if w > 0]
        weights = [w for _, _, w in cells]
        n = sum(weights)
        stream = Stream(seed, 1 + sample, r)
        if n >= SUBJECTS_PER_CELL * len(cells):
            drawn = multinomial(n, weights, stream)
        else:
            of_subject = [c for c, w in enumerate(weights) for _ in range(w)]
            drawn = [0] * len(cells)
            for _ in range(n):
                drawn[of_subject[stream.below(n)]] += 1
        events, censored = [0] * len(s.time), [0] * len(s.time)
        for (k, status, _), x in zip(cells, drawn):
            (events if status else censored)[k] += x
        counts += [events, censored]
    kept = [k for k in range(len(s.time)) if sum(column[k] for column in counts) > 0]
    drawn_samples = Samples([s.time[k] for k in kept], *([column[k] for k in kept]
                                                          for column in counts))
    refit = fit(drawn_samples, pmix, f.nmix, f.method, f.stype)
    curve = at(refit, f.table["time"])
    by_time = dict(zip(curve["time"], curve["surv"]))
    return [by_time[t] for t in f.table["time"]], pmix, refit.defined_to


def bootstrap_draw(f, seed, first, count):
    """tavisk_bootstrap_draw: (curves, replicate by replicate, each one's pmix, and where
    each is defined to)."""
    curves, pmix, ends = [], [], []
    for r in range(first, first + count):
        curve, drawn, end = replicate(f, seed, r)
        curves.append(curve)
        pmix.append(drawn)
        ends.append(end)
    return curves, pmix, ends


# ---------------------------------------------------------------- restricted means

def _step_area(times, values, tau):
    """The area under a step curve, 1 before its first time, up to tau: the rectangles
    from the left."""
    area, before, value = 0.0, 0.0, 1.0
    for t, v in zip(times, values):
        if not t <= tau:
            break
        area = area + (t - before) * value
        before, value = t, v
    return area + (tau - before) * value


def _sample_area(samples, k, stype, tau, method="curves"):
    """A sample's own curve's area up to tau, and survfit's variance of it (the grouped
    method: the life table's, on n - c/2)."""
    if method == "grouped":
        stype = 1
    rectangles, hh = [], []
    surv, hazard, before, total = 1.0, 0.0, 0.0, 0.0
    for j, t in enumerate(samples.time):
        if not t <= tau:
            break
        width = t - before
        rectangles.append(width * surv)
        total = total + width * surv
        before = t
        d = float(samples.events[k][j])
        n = effective_at_risk(method, float(samples.at_risk(k, j)), float(samples.censored[k][j]))
        hh.append(d / (n * (n - d)) if d > 0 and n - d > 0 else 0.0)
        if d > 0:
            if stype == 1:
                surv = surv * (1.0 - d / n)
            else:
                hazard = hazard + d / n
                surv = exp(-hazard)
    last = (tau - before) * surv
    after, variance = last, 0.0
    for j in range(len(hh) - 1, -1, -1):
        variance = variance + (after * after) * hh[j]
        after = after + rectangles[j]
    return total + last, variance


def rmean(f, taus):
    """tavisk_fit_rmean: (rmean, std_err, lower, upper) per tau."""
    out = ([], [], [], [])
    rows = [i for i in range(len(f.table["time"]))
            if i + 1 == len(f.table["time"]) or f.table["time"][i + 1] != f.table["time"][i]]
    steps = ([f.table["time"][i] for i in rows], [f.table["surv"][i] for i in rows])
    z = f.values["z"]
    for tau in taus:
        values = (NAN, NAN, NAN, NAN)
        if tau <= f.defined_to:
            if f.method != "hazard":
                (m1, v1), (m2, v2) = (_sample_area(f.samples, k, f.stype, tau, f.method)
                                      for k in (0, 1))
                p = f.pmix
                q = 1.0 - p
                term = 0.0 if math.isinf(f.nmix) else (p * q) / float(f.nmix)
                gap = m1 - m2
                mean = q * m1 + p * m2
                se = sqrt(((q * q) * v1 + (p * p) * v2) + (gap * gap) * term)
                values = (mean, se, mean - z * se, mean + z * se)
            else:
                mean = _step_area(steps[0], steps[1], tau)
                variance = _hazard_area_variance(f, steps, tau)
                se = 0.0 if variance < 0 else sqrt(variance)
                values = (mean, se, mean - z * se, mean + z * se)
        for column, v in zip(out, values):
            column.append(v)
    return out


def _hazard_area_variance(f, steps, tau):
    """The hazard method's restricted mean's variance up to tau: the library's variance of
    H with every grid row's terms taken times A_j, the area from its time to tau."""
    samples = f.samples
    times, surv = steps
    m = sum(1 for t in times if t <= tau)
    after = [0.0] * m
    if m > 0:
        after[m - 1] = (tau - times[m - 1]) * surv[m - 1]
        for i in range(m - 2, -1, -1):
            after[i] = after[i + 1] + (times[i + 1] - times[i]) * surv[i]
    n = (float(samples.total(0, 0)), float(samples.total(1, 0)))
    dpi = 0.0
    mart, lag, prev, cross = [0.0, 0.0], [0.0, 0.0], [0.0, 0.0], [0.0, 0.0]
    value, total, squares = [0.0, 0.0], [0.0, 0.0], [0.0, 0.0]
    row = 0
    for j, t in enumerate(samples.time):
        if row < m and t == times[row]:
            a = after[row]
            row += 1
            for k in (0, 1):
                if samples.events[k][j] == 0:
                    continue
                terms = _hazard_row_terms(samples, f.pmix, j, k)
                for _ in range(samples.events[k][j]):
                    dpi = (a * terms["dpi_from"][0] + dpi) + a * terms["dpi_from"][1]
                    for l in (0, 1):
                        if terms["at_risk"][l]:
                            mart[l] = mart[l] + (a * a) * terms["mart"][l]
                        lag[l] = lag[l] + prev[l]
                        prev[l] = a * terms["prev"][l]
                        cross[l] = cross[l] + (a * terms["cross_factor"][l]) * lag[l]
                        value[l] = value[l] + a * terms["update"][l]
        for k in (0, 1):
            here = float(samples.events[k][j] + samples.censored[k][j])
            total[k] = total[k] + here * value[k]
            squares[k] = squares[k] + here * (value[k] * value[k])
    v = []
    for k in (0, 1):
        q, mean = div(squares[k], n[k]), div(total[k], n[k])
        v.append(div(div(n[k] * (q - mean * mean), n[k] - 1.0), n[k]))
    vpi = 0.0 if math.isinf(f.nmix) else div((1.0 - f.pmix) * (f.pmix * (dpi * dpi)), f.nmix)
    x1, x2 = -div(cross[0], n[0]), -div(cross[1], n[1])
    return (x2 + x2) + ((x1 + x1) + (((v[1] + (vpi + v[0])) + div(mart[0], n[0]))
                                     + div(mart[1], n[1])))


def general(x, digits=6):
    """The summaries' %g (NA for NaN)."""
    if math.isnan(x):
        return "NA"
    if math.isinf(x):
        return "Inf" if x > 0 else "-Inf"
    return "%.*g" % (digits, 0.0 if x == 0 else x)


def rmean_text(f, tau, mean, se, lower, upper, level, from_bootstrap):
    """tavisk_rmean_text: the summary's line for a restricted mean."""
    text = "restricted mean to " + general(tau) + ": "
    if math.isnan(mean):
        return text + "NA, the curve being undefined after " + general(f.defined_to)
    if not math.isnan(se):
        # The se to two significant digits; the mean and its limits to its decimals.
        d = (min(max(1 - math.floor(math.log10(se)), 0), 15) if se > 0 and math.isfinite(se)
             else None)
        shown = (lambda x: fixed(x, d)) if d is not None else general
        return (text + shown(mean) + " (" + ("bootstrap se " if from_bootstrap else "se ")
                + shown(se) + ", " + "%.4g%%" % (level * 100)
                + (" percentile CI " if from_bootstrap else " CI ") + shown(lower) + " to "
                + shown(upper) + ")")
    if from_bootstrap:
        return (text + general(mean) + " (no bootstrap se: too few replicates are defined "
                "up to " + general(tau) + ")")
    return text + general(mean) + " (se NA)"


def bootstrap_rmean(f, curves, ends, taus):
    """tavisk_bootstrap_rmean: per replicate, its area up to each tau."""
    times = f.table["time"]
    return [[_step_area(times, curve, tau) if tau <= end and tau <= f.defined_to else NAN
             for tau in taus] for curve, end in zip(curves, ends)]


def _type7(sorted_values, p):
    m = len(sorted_values)
    index = 1.0 + (m - 1) * p
    lo = math.floor(index)
    h = index - lo
    x_lo = sorted_values[lo - 1]
    if h > 0 and lo < m and sorted_values[lo] != x_lo:
        return (1.0 - h) * x_lo + h * sorted_values[lo]
    return x_lo


def bootstrap_summary(curves, level, min_boot):
    """tavisk_bootstrap_summary: (std_err, lower, upper, n_boot) per time."""
    replicates = len(curves)
    times = len(curves[0]) if curves else 0
    out = ([], [], [], [])
    for j in range(times):
        x = [curve[j] for curve in curves if not math.isnan(curve[j])]
        m = len(x)
        out[3].append(float(m))
        if m < 2 or m < min_boot * replicates:
            for k in range(3):
                out[k].append(NAN)
            continue
        total = 0.0
        for v in x:
            total = total + v
        mean = total / m
        squares = 0.0
        for v in x:
            squares = squares + (v - mean) * (v - mean)
        out[0].append(sqrt(squares / (m - 1)))
        ordered = sorted(x)
        out[1].append(_type7(ordered, (1.0 - level) / 2.0))
        out[2].append(_type7(ordered, (1.0 + level) / 2.0))
    return out


# ---------------------------------------------------------------- contrasts

_PAIRS = ((0, 0), (1, 1), (0, 1))


def _contrast_weights(p, y, n, sample):
    r = (y[0] / n[0], y[1] / n[1])
    a1, a2 = (1.0 - p) * r[0], p * r[1]
    den = a1 + a2
    wt = (a1 / den, a2 / den)
    dh = (0.0 if y[0] < 1 or sample != 0 else 1.0 / y[0],
          0.0 if y[1] < 1 or sample != 1 else 1.0 / y[1])
    den2, pq = den * den, (1.0 - p) * p
    c2, c1 = (r[0] * pq) / den2, (r[1] * pq) / den2
    g = (c1 * dh[0] + (-c1) * dh[1], (-c2) * dh[0] + c2 * dh[1])
    return wt, dh, r, g


def _contrast_step(s, k, y, w):
    for q, (x, z) in enumerate(_PAIRS):
        s["product"][q] += y * ((s["value"][x] + w[x][3][k]) * (s["value"][z] + w[z][3][k])
                                - s["value"][x] * s["value"][z])
        if y >= 0.5:
            s["mart"][q] += ((w[x][0][k] * w[z][0][k]) * w[x][1][k]) / w[x][2][k]
    for x in (0, 1):
        s["sum"][x] += y * w[x][3][k]
        s["value"][x] += w[x][3][k]
        s["lag"][x] += s["prev"][x]
        s["prev"][x] = (w[x][0][k] * w[x][1][k]) / w[x][2][k] if y >= 0.5 else 0.0
    for x in (0, 1):
        for z in (0, 1):
            s["cross"][x][z] += (w[x][2][k] * w[x][3][k]) * s["lag"][z]


def _contrast_covariance(sums, n, q):
    x, z = _PAIRS[q]
    total = 0.0
    for k in (0, 1):
        s = sums[k]
        influence = div(s["product"][q] - (s["sum"][x] * s["sum"][z]) / n[k], n[k] - 1.0)
        total += (div(influence, n[k]) + div(s["mart"][q], n[k])
                  - div(s["cross"][x][z] + s["cross"][z][x], n[k]))
    return total


def contrast_at(f, a, b, times):
    """tavisk_fit_contrast_at: (time, difference, std_err, lower, upper) at the distinct
    times, ascending: the row in force (the last at or before), 0 before the first, NaN past
    where either mixture (pmix known) is defined."""
    rows = contrast(f, a, b)
    ends = [fit(f.samples, p, INF, f.method, f.stype, "time", f.conf_type,
                NAN if f.values["library_band"] else f.values["conf_int"]).defined_to
            for p in (a, b)]
    asked = []
    for t in sorted(float(t) for t in times):
        if not asked or asked[-1] != t:
            asked.append(t)
    out = ([], [], [], [], [])
    for t in asked:
        before = [k for k, when in enumerate(rows[0]) if when <= t]
        out[0].append(t)
        for c in range(1, 5):
            out[c].append(NAN if not (t <= ends[0] and t <= ends[1]) else
                          rows[c][before[-1]] if before else 0.0)
    return out


def contrast(f, a, b):
    """tavisk_fit_contrast: (time, difference, std_err, lower, upper) per row."""
    return contrast_with_critical(f, a, b)[0]


def contrast_with_critical(f, a, b):
    """tavisk_fit_contrast's rows, and the limits' multiplier."""
    samples = f.samples
    fits = [fit(samples, p, INF, f.method, f.stype, "time", f.conf_type, f.conf_int)
            for p in (a, b)]
    ta, tb = fits[0].table, fits[1].table
    rows = min(len(ta["time"]), len(tb["time"]))
    n = (float(samples.total(0, 0)), float(samples.total(1, 0)))
    z = f.values["z"]
    sums = [dict(value=[0.0, 0.0], sum=[0.0, 0.0], product=[0.0] * 3, mart=[0.0] * 3,
                 lag=[0.0, 0.0], prev=[0.0, 0.0], cross=[[0.0, 0.0], [0.0, 0.0]])
            for _ in (0, 1)]
    greenwood, surv, hazard = [0.0, 0.0], [1.0, 1.0], [0.0, 0.0]
    out = ([], [], [], [], [])
    at_index, own = [], []
    row = 0
    for j, t in enumerate(samples.time):
        if row >= rows:
            break
        d = (samples.events[0][j], samples.events[1][j])
        if d[0] + d[1] == 0:
            continue
        y = (float(samples.at_risk(0, j)), float(samples.at_risk(1, j)))
        if f.method == "hazard":
            for s in (0, 1):
                for _ in range(d[s]):
                    w = (_contrast_weights(a, y, n, s), _contrast_weights(b, y, n, s))
                    for k in (0, 1):
                        _contrast_step(sums[k], k, y[k], w)
        else:
            for k in (0, 1):
                dk = float(d[k])
                yk = effective_at_risk(f.method, y[k], float(samples.censored[k][j]))
                if not dk > 0:
                    continue
                if f.stype == 1 or f.method == "grouped":
                    surv[k] = surv[k] * (1.0 - dk / yk)
                    greenwood[k] = greenwood[k] + div(dk, yk * (yk - dk))
                else:
                    hazard[k] = hazard[k] + dk / yk
                    surv[k] = exp(-hazard[k])
                    greenwood[k] = greenwood[k] + dk / (yk * yk)
        sa, sb = ta["surv"][row], tb["surv"][row]
        if f.method == "hazard":
            variance = ((sa * sa) * _contrast_covariance(sums, n, 0)
                        + (sb * sb) * _contrast_covariance(sums, n, 1)
                        - 2.0 * (sa * sb) * _contrast_covariance(sums, n, 2))
        else:
            v = 0.0
            for k in (0, 1):
                v += 0.0 if surv[k] == 0 else (surv[k] * surv[k]) * greenwood[k]
            gap = b - a
            variance = (gap * gap) * v
        se = sqrt(maximum(variance, 0.0))
        difference = sa - sb
        for column, value in zip(out, (t, difference, se, difference - z * se,
                                       difference + z * se)):
            column.append(value)
        at_index.append(j)
        own.append((surv[0], surv[1]))
        row += 1
    if f.band != "simultaneous":
        return out, z
    first, last = band_rows(out[0], f.band_from, f.band_to)
    chosen = range(first, last)
    level = f.values["conf_int"]
    if f.method == "hazard":
        critical = hazard_critical(samples, [a, b], [[-ta["surv"][r] for r in chosen],
                                                     [tb["surv"][r] for r in chosen]],
                                   [at_index[r] for r in chosen], None, a, INF, f.band_draws,
                                   f.seed, level)
    else:
        critical = curves_critical(samples, f.method, [at_index[r] for r in chosen],
                                   [out[2][r] for r in chosen], [own[r] for r in chosen],
                                   (b - a, a - b), None, f.band_draws, f.seed, level)
    for r in range(len(out[0])):
        inside = first <= r < last
        out[3][r] = out[1][r] - critical * out[2][r] if inside else NAN
        out[4][r] = out[1][r] + critical * out[2][r] if inside else NAN
    return out, critical


# ---------------------------------------------------------------- the check of the weights

CHECK_TIMES, CHECK_AT_RISK, CHECK_CENSORED = 8, 5.0, 10.0
CHECK_DRAWS, CHECK_BUDGET = 20000, 4e6
CHECK_SEED = (0x63686B31 << 32) | 0x7461766B  # the key words "tavk", "chk1"


def _step_survival(d, c, y):
    """A sample's curve across a time of d events and c censorings among y at risk."""
    if c == 0:
        return 1.0 - d / y
    leaving = (d + c) / y
    return 0.0 if leaving >= 1 else math.pow(1.0 - leaving, d / (d + c))


def _leaving_share(d, c, y):
    return minimum((d + c) / y, 1.0 - 0.5 / y)


def _censoring_hazard(c, d, y):
    if c == 0:
        return 0.0
    if d == 0:
        return c / y
    return (c / (d + c)) * -log1p(-_leaving_share(d, c, y))


def _censoring_hazard_slope(c, d, y):
    if d == 0:
        return 1.0 / y
    every = d + c
    share = _leaving_share(d, c, y)
    slope = (d / (every * every)) * -log1p(-share)
    return slope if share < (d + c) / y else slope + (c / every) / (y - every)


class _CheckStream(Stream):
    """The check's fixed stream, with Box and Muller's normals in pairs."""

    def __init__(self):
        super().__init__(CHECK_SEED, 3, 0)
        self._second = None

    def normal(self):
        if self._second is not None:
            second, self._second = self._second, None
            return second
        u1, u2 = self.unit(), self.unit()
        radius = sqrt(-2.0 * log(u1))
        angle = 6.283185307179586 * u2
        self._second = radius * math.sin(angle)
        return radius * math.cos(angle)


def _x(u, c1):
    return (_censoring_hazard(u["c"] - c1, u["d2"], u["y2"])
            - _censoring_hazard(c1, u["d1"], u["y1"]))


def _urn(stream, u):
    first = u["y1"] - u["d1"]
    every = (u["y1"] - u["d1"]) + (u["y2"] - u["d2"])
    drawn = 0.0
    k = 0.0
    while k < u["c"]:
        if stream.unit() * every < first:
            drawn += 1.0
            first -= 1.0
        every -= 1.0
        k += 1.0
    return drawn


def check(samples, pmix, defined_to):
    """The check of the weights: (statistic, p_value, times, time, difference,
    surv_difference, reason), as the header states it; reason is "tested", "one sample",
    "too few" or "nothing to compare", and all but times are NaN without a test."""
    none = (NAN, NAN, 0.0, NAN, NAN, NAN)
    if not (pmix > 0 and pmix < 1):
        return none + ("one sample",)
    a1, a2 = 1.0 - pmix, pmix
    n = (float(samples.total(0, 0)), float(samples.total(1, 0)))
    steps, censorings = [], []
    km, censored = [1.0, 1.0], [0.0, 0.0]
    p_sum = h = h_star = 0.0
    for j, t in enumerate(samples.time):
        if not t <= defined_to:
            break
        risk = (float(samples.at_risk(0, j)), float(samples.at_risk(1, j)))
        d = (float(samples.events[0][j]), float(samples.events[1][j]))
        cj = (float(samples.censored[0][j]), float(samples.censored[1][j]))
        if d[0] + d[1] > 0:
            r = (risk[0] / n[0], risk[1] / n[1])
            hazard = tuple(d[k] / risk[k] if risk[k] > 0 else 0.0 for k in (0, 1))
            w = (a1 * r[0]) / ((a1 * r[0]) + (a2 * r[1]))
            w_star = (a1 * km[0]) / ((a1 * km[0]) + (a2 * km[1]))
            gap = hazard[0] - hazard[1]
            p_sum = p_sum + (w_star * (1.0 - w_star)) * gap
            h = h + (w * hazard[0] + (1.0 - w) * hazard[1])
            h_star = h_star + (w_star * hazard[0] + (1.0 - w_star) * hazard[1])
            steps.append(dict(at=j, y=risk, before=censored[0] + censored[1], p=p_sum, h=h,
                              h_star=h_star, censorings_before=len(censorings)))
            for k in (0, 1):
                if d[k] > 0:
                    km[k] = km[k] * _step_survival(d[k], cj[k], risk[k])
        if cj[0] + cj[1] > 0:
            u = dict(p=p_sum, c=cj[0] + cj[1], c1=cj[0], d1=d[0], d2=d[1], y1=risk[0],
                     y2=risk[1])
            left1, left2 = u["y1"] - u["d1"], u["y2"] - u["d2"]
            every = left1 + left2
            spread = ((((u["c"] * (left1 / every)) * (left2 / every)) * (every - u["c"]))
                      / (every - 1.0)) if left1 > 0 and left2 > 0 and every > 1 else 0.0
            if spread > 0:
                mean1 = u["c"] * (left1 / every)
                slope = (_censoring_hazard_slope(u["c"] - mean1, u["d2"], u["y2"])
                         + _censoring_hazard_slope(mean1, u["d1"], u["y1"]))
                u["variance"] = (spread * slope) * slope
            else:
                u["variance"] = 0.0
            censorings.append(u)
            censored[0] += cj[0]
            censored[1] += cj[1]

    eligible = [q for q, st in enumerate(steps) if st["y"][0] >= CHECK_AT_RISK
                and st["y"][1] >= CHECK_AT_RISK and st["before"] >= CHECK_CENSORED]
    if not eligible:
        return none + ("too few",)
    e = len(eligible)
    count = min(CHECK_TIMES, e)
    points = []
    for k in range(1, count + 1):
        q = eligible[(k * e + count - 1) // count - 1]
        if not points or points[-1] != q:
            points.append(q)
    L = len(points)

    X0, X1, V0, V1, V2 = [0.0], [0.0], [0.0], [0.0], [0.0]
    for u in censorings:
        x = _x(u, u["c1"])
        X0.append(X0[-1] + x)
        X1.append(X1[-1] + u["p"] * x)
        V0.append(V0[-1] + u["variance"])
        V1.append(V1[-1] + u["p"] * u["variance"])
        V2.append(V2[-1] + (u["p"] * u["p"]) * u["variance"])
    sp = [steps[q] for q in points]
    t_value = [a["p"] * X0[a["censorings_before"]] - X1[a["censorings_before"]] for a in sp]
    cov = [[0.0] * L for _ in range(L)]
    for a in range(L):
        for b in range(a + 1):
            early = min(sp[a]["censorings_before"], sp[b]["censorings_before"])
            cov[a][b] = ((sp[a]["p"] * sp[b]["p"]) * V0[early]
                         - (sp[a]["p"] + sp[b]["p"]) * V1[early]) + V2[early]
    se = [sqrt(cov[a][a]) for a in range(L)]
    largest, at = -1.0, 0
    z = [t_value[a] / se[a] if se[a] > 0 else 0.0 for a in range(L)]
    for a in range(L):
        if se[a] > 0 and abs(z[a]) > largest:
            largest, at = abs(z[a]), a
    if largest < 0:
        return none + ("nothing to compare",)
    worst = sp[at]
    difference = exp(-worst["h"]) - exp(-worst["h_star"])

    last = sp[L - 1]["censorings_before"]
    steps_per_draw = 0.0
    for u in censorings[:last]:
        steps_per_draw += u["c"] + 1.0
    stream = _CheckStream()
    at_least = largest * (1.0 - 1e-12)
    beyond = 0
    if steps_per_draw * CHECK_DRAWS <= CHECK_BUDGET:
        for _ in range(CHECK_DRAWS):
            x0 = x1 = top = 0.0
            e = 0
            for a in range(L):
                while e < sp[a]["censorings_before"]:
                    x = _x(censorings[e], _urn(stream, censorings[e]))
                    x0 += x
                    x1 += censorings[e]["p"] * x
                    e += 1
                if se[a] > 0:
                    top = maximum(top, abs((sp[a]["p"] * x0 - x1) / se[a]))
            if top >= at_least:
                beyond += 1
    else:
        factor = [[0.0] * L for _ in range(L)]
        for a in range(L):
            if not se[a] > 0:
                continue
            for b in range(a + 1):
                if not se[b] > 0:
                    continue
                total = cov[a][b] / (se[a] * se[b])
                for k in range(b):
                    total -= factor[a][k] * factor[b][k]
                if a == b:
                    factor[a][a] = sqrt(total) if total > 1e-12 else 0.0
                else:
                    factor[a][b] = total / factor[b][b] if factor[b][b] > 0 else 0.0
        for _ in range(CHECK_DRAWS):
            draw = [stream.normal() for _ in range(L)]
            top = 0.0
            for a in range(L):
                if not se[a] > 0:
                    continue
                value = 0.0
                for k in range(a + 1):
                    value += factor[a][k] * draw[k]
                top = maximum(top, abs(value))
            if top >= at_least:
                beyond += 1
    p_value = float(beyond + 1) / float(CHECK_DRAWS + 1)
    return (largest, p_value, float(L), samples.time[worst["at"]], z[at], difference,
            "tested")


# ---------------------------------------------------------------- self-checks

def check_model():
    """Published values, so that a slip in the model shows here first."""
    # Philox4x32-10's known-answer vectors (Random123's kat_vectors).
    assert philox((0, 0, 0, 0), (0, 0)) == (0x6627E8D5, 0xE169C58D, 0xBC57AC4C, 0x9B00DBD8)
    assert philox((MASK,) * 4, (MASK, MASK)) == (0x408F276D, 0x41C83B0E, 0xA20BC7C6,
                                                 0x6D5451FD)
    assert philox((0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344),
                  (0xA4093822, 0x299F31D0)) == (0xD16CFE09, 0x94FDCCEB, 0x5001E420, 0x24126EA1)
    # R 4.2's qnorm at 0.95, 0.975, 0.025 and 1e-12 (the tails are not symmetric).
    assert qnorm(0.95) == 1.6448536269514715 and qnorm(0.975) == 1.9599639845400536
    assert qnorm(0.025) == -1.9599639845400538 and qnorm(1e-12) == -7.034483825301132
    check_draws_model()
    # The simultaneous band's normals of seed 1, stream 3, draws 0 and 1, as the study's
    # numpy prototype draws them (examples/study.py, band_normals(1, 3, 2, 3)), which takes
    # the platform's logarithm and cosine where this takes the core's: to the last bits.
    study = (-0.3668606366572747, 0.0581409464698979, -0.5167479999128466,
             -0.19297872413877076, 0.001085665816036232, -0.47173741645289363)
    for k, value in enumerate(study):
        assert abs(band_normal(1, 3, k // 3, k % 3) - value) < 1e-15, k
    # cos(2 pi u) in basic operations, against the C library's over a grid: within 1e-15,
    # the C library's own argument 2 pi u being rounded by up to 4.4e-16.
    for i in range(2001):
        u = i / 2000.0
        assert abs(cos_two_pi(u) - math.cos(2.0 * math.pi * u)) < 1e-15, u


# The study's prototype's critical values of the shared subjects' band (pmix 0.4 of 30
# trials, seed 1, M = 1000, [6, 14], level 0.95): make_cases.py checks the model's against
# them, to within the groupings of their sums.
STUDY_CRITICAL = {"hazard": 2.521356515247467, "curves": 2.457335168722331}


# ---------------------------------------------------------------- numbers as text

def shortest(x):
    """The messages' form of a number: the fewest significant digits that read back as x,
    plain decimals for decimal exponents from -5 to 16, an exponent beyond."""
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    digits = 1
    while digits < 17 and float("%.*e" % (digits - 1, x)) != x:
        digits += 1
    text = "%.*e" % (digits - 1, x)
    exponent = int(text.split("e")[1])
    if -5 <= exponent < 17:
        text = "%.*f" % (max(digits - 1 - exponent, 0), x)
    return text


def fixed(x, decimals):
    """A table cell's number: NA for NaN, the given decimals, never a minus before a zero."""
    if math.isnan(x):
        return "NA"
    text = "%.*f" % (decimals, x)
    if text.startswith("-") and not text.strip("-0."):
        text = text[1:]
    return text


def percent(level):
    return "%.4g%%" % (level * 100)


def _utf8_length(data, i):
    """The length of the UTF-8 character at data[i] (RFC 3629), or 0 where none starts."""
    c = data[i]
    if c < 0x80:
        return 1
    if 0xC2 <= c <= 0xDF:
        need, low, high = 1, 0x80, 0xBF
    elif 0xE0 <= c <= 0xEF:
        need, low, high = 2, 0xA0 if c == 0xE0 else 0x80, 0x9F if c == 0xED else 0xBF
    elif 0xF0 <= c <= 0xF4:
        need, low, high = 3, 0x90 if c == 0xF0 else 0x80, 0x8F if c == 0xF4 else 0xBF
    else:
        return 0
    if len(data) - i < need + 1 or not low <= data[i + 1] <= high:
        return 0
    if any(not 0x80 <= b <= 0xBF for b in data[i + 2:i + need + 1]):
        return 0
    return need + 1


_ESCAPES = {0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t", 0x00: "\\0", 0x5C: "\\\\"}


def escaped(data, limit=None, quote=None):
    """Bytes as a message shows them (the header's "Names"): UTF-8 characters as they are,
    the control characters, the backslash and the quote escaped, any other byte as \\xHH;
    cut with "..." before the character that passes limit bytes."""
    out, i = [], 0
    while i < len(data):
        length = _utf8_length(data, i)
        if limit is not None and i + (length or 1) > limit:
            return "".join(out) + "..."
        c = data[i]
        if length > 1:
            out.append(data[i:i + length].decode("utf-8"))
        elif length == 0:
            out.append("\\x%02x" % c)
        elif c in _ESCAPES:
            out.append(_ESCAPES[c])
        elif quote is not None and c == ord(quote):
            out.append("\\" + quote)
        elif c < 0x20 or c == 0x7F:
            out.append("\\x%02x" % c)
        else:
            out.append(chr(c))
        i += length or 1
    return "".join(out)


def quoted(data):
    return "'" + escaped(data, 60, "'") + "'"


_NUMBER = re.compile(rb"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?|[+-]?inf")


def order_doubt(samples, first, second):
    """TAVISK_NOTE_GROUP_ORDER's reason for the labels of samples 1 and 2 (bytes) in the
    order given, with no reference and no label for pmix: set on samples where there is
    one."""
    numbers = bool(_NUMBER.fullmatch(first) and _NUMBER.fullmatch(second))
    if (float(first) <= float(second)) if numbers else first < second:
        return
    if numbers and first < second:
        doubt = ("because the labels, numbers read as text, are in the order of their "
                 "characters (" + quoted(first) + " before " + quoted(second) + ")")
    else:
        doubt = ("because the labels came in the order " + quoted(first) + ", " + quoted(second)
                 + " (a factor's levels, say), where by their "
                 + ("values " if numbers else "characters ") + quoted(second) + " comes first")
    samples.order_doubt, samples.weighed_label = doubt, quoted(second)


def _columns(text):
    return len(text)  # characters, as a terminal lays out the labels


# ---------------------------------------------------------------- the fit as text

SAMPLE = ("sample 1", "sample 2")
CHECK_WARNING = 0.01


def note_texts(f):
    """The fit's notes, (kind, text) in the order the core adds them."""
    v, s = f.values, f.samples
    out = []
    reason = f.check_reason
    if reason == "one sample":
        out.append(("CHECK", "weights checked? no: with pmix = " + general(f.pmix)
                    + " one sample alone makes the curve, and nothing is mixed"))
    elif reason == "too few":
        out.append(("CHECK", "weights checked? no: no event time has 5 or more at risk in each "
                    "sample after 10 or more censorings"))
    elif reason == "nothing to compare":
        out.append(("CHECK", "weights checked? no: the censorings before the check times leave "
                    "nothing to compare"))
    else:
        p = v["check_p_value"]
        shown = "p < 0.0001" if p < 1e-4 else "p = " + general(p, 2)
        line = ("weights checked against the samples' own curves: largest difference "
                + general(v["check_difference"], 3) + " standard errors, at time "
                + general(v["check_time"]) + ", " + shown)
        significant = p < CHECK_LEVEL
        harms = significant and f.harm >= CHECK_HARM
        if significant and not harms and f.method == "hazard":
            line += ("; the bias this implies there (" + general(v["check_surv_difference"], 2)
                     + ") is small beside the band (half-width " + general(f.half, 2) + ")")
        out.append(("CHECK", line))
        if harms:
            text = ("warning: the at-risk weights differ from the samples' own curves, as when "
                    "censoring differs between the samples: the estimate is biased by "
                    + general(v["check_surv_difference"], 2) + " at time "
                    + general(v["check_time"]) + ", against a band of half-width "
                    + general(f.half, 2) + "; method = \"curves\" estimates "
                    "(1 - pmix)\u00b7S1 + pmix\u00b7S2 whatever the censoring")
            if min(s.total(0, 0), s.total(1, 0)) < 1000:
                text += (", but at fewer than 1,000 per sample neither band was reliable in the "
                         "study where this fires: report both")
            out.append(("CENSORING_DIFFERS", text))
    form_fires = f.ties_form > TIES_THRESHOLD
    at_risk_fires = f.ties_at_risk > TIES_THRESHOLD
    if f.method != "grouped" and (form_fires or at_risk_fires):
        form = form_fires and not f.ties_at_risk > f.ties_form
        out.append(("TIES", "warning: many subjects share their times: the estimate is off by "
                    "up to " + general(f.ties_form if form else f.ties_at_risk, 2)
                    + " standard errors at time "
                    + general(f.ties_form_time if form else f.ties_at_risk_time)
                    + (" from the form of its steps at tied times" if form else
                       " from counting the censorings of a time at risk for all of it")
                    + "; method = \"grouped\" treats each time as an interval"))
    weighs = (f.pmix < 1, f.pmix > 0)
    events = sum(s.total(k, 1) for k in (0, 1) if weighs[k])
    if events == 0:
        out.append(("NO_EVENTS", "no events in the samples of non-zero weight: the estimate is 1 "
                    "throughout, with no band"))
    for k in (0, 1):
        if s.total(k, 0) < 2:
            out.append(("THIN_SAMPLE", SAMPLE[k] + " has a single subject: its share at risk has "
                        "no variance, so the standard error and the band cannot be estimated "
                        "(NA)"))
        elif weighs[k] and s.total(k, 1) == 0 and events > 0:
            out.append(("THIN_SAMPLE", SAMPLE[k] + " has no events: its hazard is estimated as "
                        "0, and the band holds no uncertainty of its survival"))
    until = f.thin_until
    if not math.isnan(until) and not until <= f.first_row:
        there = f.thin_there
        both = there[0] and there[1]
        who = "samples 1 and 2 have" if both else SAMPLE[0 if there[0] else 1] + " has"
        k = 0 if there[0] else 1
        none = ""
        if not both and f.first_row < f.first_event[k] < until:
            none = " (none before time " + general(f.first_event[k]) + ")"
        if math.isinf(until):
            text = ("the band is unreliable at every time: " + who + " fewer than 3 events where "
                    "the curve is defined" + none)
        else:
            text = ("the band is unreliable before time " + general(until) + ": " + who
                    + " fewer than 3 events up to there" + none)
        out.append(("THIN_BAND", text + ", so " + ("their shares" if both else "its share")
                    + " of the variance " + ("rest" if both else "rests") + " on too few events; "
                    "no method or band of tavisk corrects this"))
    left_out = f.rows_left_out
    if left_out > 0 or f.defined_to < v["follow_up_end"]:
        undefined = int(v["undefined_sample"])
        if undefined > 0:
            why = (SAMPLE[undefined - 1] + "'s follow-up ends there with a censoring, so its "
                   "curve is unknown later")
        elif f.defined_to == v["follow_up_end"]:
            why = "no sample of non-zero weight is followed past it"
        else:
            why = "the estimate is not defined after it"
        rows = ""
        if left_out > 0:
            rows = ("; " + general(left_out, 15) + (" event time" if f.rows == "time" else
                                                    " event") + ("s" if left_out > 1 else "")
                    + " left out")
        out.append(("UNDEFINED", "undefined after time " + general(f.defined_to) + ": " + why
                    + rows))
    if getattr(s, "order_doubt", None):
        out.append(("GROUP_ORDER", "warning: pmix = " + general(f.pmix) + " weighs "
                    + s.weighed_label + ", sample 2 " + s.order_doubt
                    + "; name the group that pmix weighs to be sure"))
    if not math.isinf(f.nmix) and f.pmix in (0, 1):
        out.append(("PMIX_AT_EDGE", "warning: pmix = " + general(f.pmix) + " has a binomial "
                    "variance of zero, so std.err and the bootstrap leave out the uncertainty "
                    "of pmix (the limits take it from its Wilson interval); declare pmix known "
                    "(nmix infinite) if it is"))
    return out


def _shown_names(names):
    """The group's name and the samples' labels as the texts show them (bytes or None)."""
    if names is None:
        return "group", "1", "2"
    return tuple(escaped(n) for n in names)


# How each coding of the statuses reads, in a summary's line of what it read.
CODING_READ = {"01": " (0/1, 1 = event)", "12": " (1/2, 2 = event)",
               "logical": " (false/true, true = event)"}


def _summary_head(f, title, names, source, columns=None):
    group, *labels = names
    v = f.values
    ns = [general(v["n1"], 15), general(v["n2"], 15)]
    events = [general(v["events1"], 15), general(v["events2"], 15)]
    width = max(_columns(label) for label in labels)
    text = title
    if source is not None:
        text += "\n  data: " + escaped(source)
    if columns is not None:
        text += ("\n  read: time = " + escaped(columns[0]) + ", event = " + escaped(columns[1])
                 + CODING_READ.get(getattr(f.samples, "coding", None), "") + ", group = " + group)
    for k in (0, 1):
        text += ("\n  sample " + str(k + 1) + ": " + group + " = "
                 + labels[k] + " " * (width - _columns(labels[k]))
                 + "   n = " + ns[k].rjust(max(map(len, ns)))
                 + "   events = " + events[k].rjust(max(map(len, events)))
                 + "   censored = " + general(v["censored%d" % (k + 1)], 15))
    return text


def _mixture_lines(f, pmix_text, names, dropped):
    group, _, label2 = names
    text = ("\n  mixture: pmix = " + pmix_text + " (weight of " + group + " = " + label2 + "), "
            + ("pmix known" if math.isinf(f.nmix) else "nmix = " + general(f.nmix, 15)))
    if f.method == "curves":
        text += "; the mixture of the samples' " + ("Kaplan-Meier curves" if f.stype == 1
                                                    else "exp(-Nelson-Aalen) curves")
    if f.method == "grouped":
        text += ("; the mixture of the samples' life tables (each time an interval, its "
                 "censorings at risk for half of it)")
    if dropped > 0:
        text += ("\n  dropped " + str(dropped) + " record" + ("s" if dropped > 1 else "")
                 + " with missing values")
    return text


def summary_text(f, names=None, source=None, dropped=0, columns=None):
    """tavisk_fit_summary; columns the time's and the status's names (bytes), or None."""
    shown = _shown_names(names)
    v = f.values
    band_name = "" if f.conf_type == "log" else " " + f.conf_type
    text = (_summary_head(f, "tavisk: mixture of two samples", shown, source, columns)
            + _mixture_lines(f, general(f.pmix), shown, dropped)
            + "\n  median " + general(v["median"]) + " (" + percent(v["conf_int"]) + band_name
            + " CI " + general(v["median_lower"]) + " to " + general(v["median_upper"]) + ")")
    if f.band == "simultaneous":
        text += ("\n  band: " + percent(v["conf_int"]) + " simultaneous over ["
                 + general(f.band_from) + ", " + general(f.band_to) + "], critical value "
                 + general(v["band_critical"], 4) + " in place of " + general(v["z"], 3) + " ("
                 + str(f.band_draws) + " draws, seed " + str(f.seed) + "); NA outside it")
    for _, note in f.note_texts:
        text += "\n  " + note
    return text


def count_text(count, min_count, count_round):
    """tavisk_count_text: (text, None), or (None, problem)."""
    found = check_setting("min_count", min_count) or check_setting("count_round", count_round)
    if found:
        return None, found
    if math.isnan(count):
        return "NaN", None
    if not (count >= 0 and not math.isinf(count) and count == math.floor(count)):
        return None, problem("bad value", "counts", "must be a whole number >= 0, got "
                             + shortest(count))
    if 1 <= count < min_count:
        return "<" + shortest(min_count), None
    # The nearest multiple of count_round, halves up, in Python's exact integers.
    c, m = int(count), int(count_round)
    return shortest(float((c + m // 2) // m * m)), None


def estimate_text(surv, lower, upper, decimals):
    """tavisk_estimate_text."""
    if math.isnan(surv):
        return "NA"
    return (fixed(surv, decimals) + " (" + fixed(lower, decimals) + " to "
            + fixed(upper, decimals) + ")")


def paper_headings(f, names=None, at_pmix=False):
    """tavisk_paper_headings, one heading a line."""
    group, *labels = _shown_names(names)
    lines = ["time"] + [group + " = " + label + ": " + count for label in labels
                        for count in ("at risk", "events", "censored")]
    lines.append("S(t) (" + percent(f.values["conf_int"]) + " CI)"
                 + (" at pmix = " + general(f.pmix) if at_pmix else ""))
    return "\n".join(lines)


LABEL_WIDTH = 60


def _cut(text, width):
    """text cut to width characters, its last an ellipsis, where it is longer."""
    return text if len(text) <= width else text[:width - 1] + "\u2026"


def risk_rows(fits, times, names=None, fit_labels=None):
    """tavisk_risk_rows: [(name, counts at each time)], names a (group, label 1, label 2) of
    bytes per fit (None: the defaults), fit_labels bytes (or None) per fit, or None."""
    found = []  # [name, counts, low, high, fit]
    for k, f in enumerate(fits):
        group, *labels = _shown_names(names[k] if names else None)
        shown = at(f, times) if times else None
        for s, weight in enumerate((1 - f.pmix, f.pmix)):
            if weight == 0:
                continue
            name = group + " = " + labels[s]
            counts = [shown[f"n.risk{s + 1}"][sorted(set(times)).index(t)] for t in times]
            same = next((r for r in found if r[0] == name and r[1] == counts), None)
            if same is None:
                found.append([name, counts, weight, weight, k])
            else:
                same[2], same[3] = min(same[2], weight), max(same[3], weight)
    rows = []
    for name, counts, low, high, k in found:
        head = name
        if sum(r[0] == name for r in found) > 1:
            label = fit_labels[k] if fit_labels else None
            head = (escaped(label) if label is not None else f"fit {k + 1}") + ": " + name
        after = " (weight " + (general(low) if low == high else
                               general(low) + " to " + general(high)) + ")"
        rows.append((_cut(head, max(8, LABEL_WIDTH - len(after))) + after, counts))
    return rows


def paper_cells(f, times, decimals):
    """A paper table's cells of the estimate at the distinct times asked, ascending."""
    shown = at(f, times)
    return [estimate_text(a, b, c, decimals)
            for a, b, c in zip(shown["surv"], shown["lower"], shown["upper"])]


DEFAULT_TIMES = 10


def default_times(f):
    """tavisk_fit_default_times."""
    end = f.defined_to if not math.isinf(f.defined_to) else f.values["follow_up_end"]
    if math.isinf(end) or not end > 0:
        return [end if not math.isinf(end) else 0.0]
    raw = end / DEFAULT_TIMES
    magnitude = math.pow(10.0, math.floor(math.log10(raw))) if raw >= 2.2250738585072014e-308 \
        else 0.0
    if magnitude < 2.2250738585072014e-308:
        return [end]
    step = 10 * magnitude
    for m in (1.0, 2.0, 2.5, 5.0, 10.0):
        if end / (m * magnitude) <= DEFAULT_TIMES:
            step = m * magnitude
            break
    times = [step * float(k) for k in range(1, int(end / step + 1e-9) + 1)]
    if not times or times[-1] < end:
        times.append(end)
    return times


def censor_marks(f, start, stop, bins):
    """tavisk_fit_censor_marks: (times, values, all) of the marks."""
    s = f.samples
    weighs = (f.pmix < 1, f.pmix > 0)
    marks = [t for k, t in enumerate(s.time) if start <= t <= stop and t <= f.defined_to
             and any(weighs[j] and s.censored[j][k] > 0 for j in (0, 1))]
    everyone = len(marks)
    if bins > 0 and len(marks) > bins and stop > start:
        width = (stop - start) / bins
        kept, bin_end = [], -INF
        for t in marks:
            if t < bin_end:
                continue
            kept.append(t)
            bin_end = start + (math.floor((t - start) / width) + 1) * width
        marks = kept
    values = [at(f, [t])["surv"][0] for t in marks]
    return marks, values, everyone


# ---------------------------------------------------------------- ranges of pmix

PMIX_RANGE_MOST = 10001


def pmix_range(start, stop, step):
    """tavisk_pmix_range: (values, None) or (None, problem)."""
    written = shortest(start) + ":" + shortest(stop) + ":" + shortest(step)
    if not all(0 <= b <= 1 for b in (start, stop)):
        return None, problem("bad value", "pmix_range", written + " has a bound outside [0, 1]: "
                             "FROM and TO must lie in [0, 1]")
    if not start <= stop:
        return None, problem("bad value", "pmix_range", written + " goes down: FROM must be at "
                             "most TO")
    if not step > 0 or math.isinf(step):
        return None, problem("bad value", "pmix_range", written + " has no step: STEP must be > 0 "
                             "and finite")
    count = math.floor((stop - start) / step + 1e-9) + 1
    if not count <= PMIX_RANGE_MOST:
        return None, problem("bad value", "pmix_range", written + " makes " + general(count, 17)
                             + " values, more than the " + str(PMIX_RANGE_MOST)
                             + " a range may have")
    return [float("%.12g" % (start + float(k) * step)) + 0.0 for k in range(int(count))], None


def _fit_like(f, pmix):
    conf_int = NAN if math.isnan(f.conf_int) else f.conf_int
    return fit(f.samples, pmix, f.nmix, f.method, f.stype, f.rows, f.conf_type, conf_int,
               f.band, f.band_from, f.band_to, f.band_draws, f.seed)


def range_line(f, times, decimals):
    """tavisk_fit_range_text."""
    v = f.values
    text = ("pmix = " + general(f.pmix) + ": median " + general(v["median"]) + " ("
            + percent(v["conf_int"]) + " CI " + general(v["median_lower"]) + " to "
            + general(v["median_upper"]) + ")")
    for i, t in enumerate(times):
        shown = at(f, [t])
        text += ("; " if i == 0 else ", ") + "at " + general(t) + ": "
        text += ("NA" if math.isnan(shown["surv"][0]) else
                 estimate_text(shown["surv"][0], shown["lower"][0], shown["upper"][0], decimals))
    return text


def range_summary(f, pmix, names=None, source=None, dropped=0, times=(), decimals=2,
                  columns=None):
    """tavisk_range_summary."""
    shown = _shown_names(names)
    if len(pmix) <= 8:
        values = ", ".join(general(p) for p in pmix)
    else:
        values = (general(pmix[0]) + " to " + general(pmix[-1]) + " in " + str(len(pmix))
                  + " values")
    text = (_summary_head(f, "tavisk: mixture of two samples over a range of pmix", shown, source,
                          columns)
            + _mixture_lines(f, values, shown, dropped))
    for p in pmix:
        text += "\n  " + range_line(_fit_like(f, p), times, decimals)
    return text


def range_envelope(f, pmix):
    """tavisk_range_envelope: (time, low, high)."""
    fits = [_fit_like(f, p) for p in pmix]
    times = {0.0}
    for g in fits:
        times.update(g.table["time"])
        if not math.isinf(g.defined_to):
            times.add(g.defined_to)
    out = ([], [], [])
    for t in sorted(times):
        values = [at(g, [t])["surv"][0] for g in fits]
        low = high = NAN
        if not any(math.isnan(x) for x in values):
            low, high = min(values), max(values)
        for column, x in zip(out, (t, low, high)):
            column.append(x)
    return out


# ---------------------------------------------------------------- the bootstrap's outputs

def bootstrap_at(f, stats, replicates, times):
    """tavisk_bootstrap_at: (times, std_err, lower, upper, n_boot) at the distinct times."""
    out = ([], [], [], [], [])
    for t in sorted(set(times)):
        rows = [i for i, u in enumerate(f.table["time"]) if u <= t]
        if not t <= f.defined_to:
            row = (NAN, NAN, NAN, 0.0)
        elif not rows:
            row = (0.0, 1.0, 1.0, float(replicates))
        else:
            row = tuple(stats[k][rows[-1]] for k in range(4))
        for column, x in zip(out, (t,) + row):
            column.append(x)
    return out


def bootstrap_quantile(f, curves, ends, probs):
    """tavisk_bootstrap_quantile: per replicate, its quantiles."""
    x = [0.0] + f.table["time"]
    return [findq(x, [0.0] + [1.0 - c for c in curve], probs, minimum(end, f.defined_to))
            for curve, end in zip(curves, ends)]


def _times(n, unit="time"):
    return str(n) + " " + unit + ("" if n == 1 else "s")


def bootstrap_text(f, seed, replicates, level, min_boot, std_err, lower, n_boot):
    """tavisk_bootstrap_text."""
    v = f.values
    rows = len(f.table["time"])
    text = "tavisk bootstrap: " + str(replicates) + " replicates, seed " + str(seed)
    redrawn = ("pmix kept (known)" if math.isinf(f.nmix) else "pmix redrawn as Binomial("
               + general(f.nmix, 15) + ", " + general(f.pmix) + ")/" + general(f.nmix, 15))
    text += ("\n  resampled: subjects within each sample (n = " + general(v["n1"], 15) + " and "
             + general(v["n2"], 15) + "); " + redrawn)
    text += ("\n  limits: " + percent(level) + " percentile (boot.lower, boot.upper), given "
             "where at least " + percent(min_boot) + " of the replicates are defined; "
             "boot.std.err: the replicates' standard deviation")
    ratio = sorted(e / a for a, e, m in zip(f.table["std.err"], std_err, n_boot)
                   if m >= 2 and a > 0 and not math.isinf(a) and not math.isnan(e)
                   and not math.isinf(e))
    if ratio:
        m = len(ratio)
        median = ratio[m // 2] if m % 2 else (ratio[m // 2 - 1] + ratio[m // 2]) / 2
        text += ("\n  boot.std.err / std.err: median " + general(median, 3) + " (from "
                 + general(ratio[0], 3) + " to " + general(ratio[-1], 3) + ") over "
                 + _times(m))
    short = [r for r in range(rows) if n_boot[r] < replicates]
    thin = [r for r in range(rows) if math.isnan(lower[r]) and n_boot[r] >= 2]
    fewest = min([int(x) for x in n_boot] + [replicates])
    if short:
        text += ("\n  replicates left out at " + str(len(short)) + " of " + _times(rows)
                 + ", from time " + general(f.table["time"][short[0]]) + " on (at most "
                 + str(replicates - fewest) + "): their follow-up ends earlier")
        if thin:
            text += ("\n  no limits at " + _times(len(thin)) + ", from time "
                     + general(f.table["time"][thin[0]]) + " on: fewer than "
                     + percent(min_boot) + " of the replicates are defined there")
    elif rows > 0:
        text += ("\n  every replicate is defined at " + ("all " + _times(rows) if rows > 1
                                                         else "the table's one time"))
    else:
        text += "\n  no event times: the table, and so the bootstrap, has no rows"
    return text


# ---------------------------------------------------------------- names and settings

# Every enumeration's names, code k at k, in the order of TAVISK_ENUM_*.
ENUMERATIONS = (
    ("problem", ("ok", "bad value", "too large", "no memory", "bad input", "misuse",
                 "too small")),
    ("argument", ("none", "time", "status", "group", "pmix", "nmix", "method", "stype", "rows",
                  "conf_type", "conf_int", "times", "probs", "replicates", "seed", "level",
                  "min_boot", "tau", "counts", "decimals", "threads", "pmix_range",
                  "reference", "first", "bins", "weights", "min_count", "count_round",
                  "band", "band_from", "band_to", "band_draws", "entry", "id", "small_risk",
                  "strata")),
    ("hint", ("none", "name columns", "drop missing")),
    ("status", ("numbers", "logical", "01", "12")),
    ("method", METHODS),
    ("rows", ROWS),
    ("conf_type", CONF_TYPES),
    ("column", ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2", "n.censor2",
                "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz", "upper.uncapped",
                "thin", "small.risk")),
    ("count_column", ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2",
                      "n.censor2")),
    ("value", ("pmix", "nmix", "conf_int", "z", "n1", "n2", "events1", "events2", "censored1",
               "censored2", "median", "median_lower", "median_upper", "defined_to",
               "rows_left_out", "follow_up_end", "check_statistic", "check_p_value",
               "check_times", "undefined_sample", "method", "stype", "rows", "conf_type",
               "library_band", "check_time", "check_difference", "check_surv_difference",
               "drawn_end", "check_harm", "ties_form", "ties_form_time", "ties_at_risk",
               "ties_at_risk_time", "thin_until", "band", "band_from", "band_to",
               "band_critical", "band_draws", "strata", "entries", "method_defaulted",
               "small_risk_until")),
    ("note", ("check", "censoring differs", "undefined", "thin sample", "no events",
              "pmix at edge", "ties", "thin band", "small risk", "method", "conditional",
              "group order")),
    ("csv_column", ("time", "event", "group", "weights")),
    ("boot_column", ("boot.std.err", "boot.lower", "boot.upper", "n.boot")),
    ("rmean_column", ("rmean", "se", "lower", "upper")),
    ("contrast_column", ("time", "difference", "std.err", "lower", "upper")),
    ("envelope_column", ("time", "low", "high")),
    ("total", ("subjects", "events", "censored")),
    ("band", BANDS),
    ("group_column", ("time", "n.risk", "n.event", "n.censor", "n.enter", "surv", "std.err")),
    ("group_value", ("weight", "subjects", "events", "censored", "entered", "first_entry",
                     "defined_to", "small_risk_until")),
)
ENUM = dict(ENUMERATIONS)

SETTING_FLAGS = ("whole", "low_open", "high_open", "infinite", "nan", "choice", "required")
TWO_TO_64 = 18446744073709551616.0


def _requirement_of_choices(names):
    quoted_names = ['"' + n + '"' for n in names]
    if len(names) == 2:
        return "must be " + " or ".join(quoted_names)
    return "must be one of " + ", ".join(quoted_names)


# The settings table: (name, default, lowest, highest, flags, enumeration, what a value must
# be, what a required setting is).
SETTINGS = (
    ("pmix", NAN, 0.0, 1.0, ("required",), None, "must lie in [0, 1]",
     "the weight of sample 2 in the mixture, from 0 to 1"),
    ("nmix", NAN, 0.0, DBL_MAX, ("low_open", "infinite", "required"), None,
     "must be a number greater than 0, or infinite for a known pmix",
     "the number of trials behind pmix, a number greater than 0 (an effective number need not "
     "be whole), or infinite when pmix is known"),
    ("method", 0.0, 0.0, 2.0, ("choice",), "method", _requirement_of_choices(METHODS), None),
    ("stype", 1.0, 1.0, 2.0, ("whole",), None,
     "must be 1 (Kaplan-Meier) or 2 (exp(-Nelson-Aalen))", None),
    ("rows", 0.0, 0.0, 1.0, ("choice",), "rows", _requirement_of_choices(ROWS), None),
    ("conf_type", 0.0, 0.0, 4.0, ("choice",), "conf_type", _requirement_of_choices(CONF_TYPES),
     None),
    ("conf_int", NAN, 0.0, 1.0, ("low_open", "high_open", "nan"), None,
     "must lie strictly between 0 and 1", None),
    ("replicates", 1000.0, 2.0, 2147483647.0, ("whole",), None,
     "must be a whole number from 2 to 2147483647", None),
    ("seed", 0.0, 0.0, TWO_TO_64, ("whole", "high_open"), None,
     "must be a whole number from 0 to 18446744073709551615", None),
    ("level", 0.95, 0.0, 1.0, ("low_open", "high_open"), None,
     "must lie strictly between 0 and 1", None),
    ("min_boot", 0.9, 0.0, 1.0, (), None, "must lie in [0, 1]", None),
    ("decimals", 2.0, 0.0, 17.0, ("whole",), None, "must be a whole number from 0 to 17", None),
    ("threads", 1.0, 1.0, 256.0, ("whole",), None, "must be a whole number from 1 to 256", None),
    ("pmix_range", NAN, 1.0, float(PMIX_RANGE_MOST), ("whole", "required"), None,
     "must have from 1 to 10001 values", "the values of pmix of a range"),
    ("min_count", 0.0, 0.0, 2147483647.0, ("whole",), None,
     "must be a whole number from 0 to 2147483647", None),
    ("count_round", 1.0, 1.0, 1000.0, ("whole",), None, "must be a whole number from 1 to 1000",
     None),
    ("band", 0.0, 0.0, 1.0, ("choice",), "band", _requirement_of_choices(BANDS), None),
    ("band_from", NAN, 0.0, DBL_MAX, ("nan",), None, "must be a time of 0 or more", None),
    ("band_to", NAN, 0.0, DBL_MAX, ("infinite", "nan"), None,
     "must be a time of 0 or more, or infinite for the curve's end", None),
    ("band_draws", 1000.0, 20.0, 1000000.0, ("whole",), None,
     "must be a whole number from 20 to 1000000", None),
    ("small_risk", 20.0, 1.0, 2147483647.0, ("whole",), None,
     "must be a whole number from 1 to 2147483647", None),
    ("strata", 256.0, 1.0, 256.0, ("whole",), None, "must be a whole number from 1 to 256", None),
)
SETTING = {row[0]: row for row in SETTINGS}


def problem(code, argument, message, record=-1, hint="none"):
    return dict(code=code, argument=argument, record=record, hint=hint, message=message)


def passes(name, value):
    _, _, lowest, highest, flags, enumeration, _, _ = SETTING[name]
    if math.isnan(value):
        return "nan" in flags
    if value == INF and "infinite" in flags:
        return True
    if "choice" in flags:
        return lowest <= value <= highest and value == math.floor(value)
    low = value > lowest if "low_open" in flags else value >= lowest
    high = value < highest if "high_open" in flags else value <= highest
    return low and high and ("whole" not in flags or value == math.floor(value))


def check_setting(name, value):
    """None, or the problem of a value that the settings table refuses."""
    if passes(name, value):
        return None
    return problem("bad value", name, SETTING[name][6] + ", got " + shortest(value))


def setting_code(name, text):
    """(code, None) of a choice's name, or (None, problem)."""
    names = ENUM[SETTING[name][5]]
    if text in names:
        return names.index(text), None
    return None, problem("bad value", name, SETTING[name][6] + ', got "'
                         + escaped(text.encode("utf-8"), 60, '"') + '"')


def required(name):
    return problem("bad value", name, "is required: " + SETTING[name][7])


def seed_from_text(text):
    """(seed, None) or (None, problem) of a seed written in decimal digits."""
    if text and all("0" <= c <= "9" for c in text) and int(text) < 2**64:
        return int(text), None
    return None, problem("bad value", "seed", "must be a whole number from 0 to "
                         "18446744073709551615 in decimal digits, got "
                         + quoted(text.encode("utf-8")))


# ---------------------------------------------------------------- the problems of records

def records_problem(time, status, coding):
    """The first problem of the records' times and statuses (coding "numbers", "logical",
    "01" or "12"), or None."""
    for i, t in enumerate(time):
        if math.isnan(t):
            return problem("bad value", "time", "is missing", i)
        if t < 0:
            return problem("bad value", "time", "must be >= 0, got " + shortest(t), i)
    for i, s in enumerate(status):
        if math.isnan(s):
            return problem("bad value", "status", "is missing", i)
    largest = max(status) if status else -INF
    two = coding == "12" or (coding == "numbers" and largest == 2)
    low = 1.0 if two else 0.0
    read = {"logical": "as booleans", "12": "as 1/2 (1 = censored, 2 = event), as asked",
            "01": "as 0/1 (1 = event), as asked"}.get(
        coding, "as 1/2 (1 = censored, 2 = event), as its largest value is 2" if two
        else "as 0/1 (1 = event)")
    for i, s in enumerate(status):
        if s not in (low, low + 1):
            return problem("bad value", "status", "must be coded 0/1, 1/2 or as booleans; read "
                           + read + ", it holds " + shortest(s), i)
    return None


def repeated(weights, *columns):
    """Each column with every record repeated as many times as its frequency weight: what
    a record of weight w stands for (weight 0: no subject)."""
    return [[x for x, w in zip(column, weights) for _ in range(int(w))] for column in columns]


def weights_problem(weights):
    """The first problem of the records' frequency weights, or None: a NaN weight is
    missing; every other must be a whole number >= 0."""
    for i, w in enumerate(weights):
        if math.isnan(w):
            return problem("bad value", "weights", "is missing", i)
        if not (w >= 0 and not math.isinf(w) and w == math.floor(w)):
            return problem("bad value", "weights", "must be a whole number >= 0 (the subjects "
                           "the record stands for), got " + shortest(w), i)
    return None


def weights_size_problem(weights, sample2):
    """The record whose weight takes its sample past the library's 2^31 - 1 subjects, as a
    problem, or None."""
    size = [0, 0]
    for i, (w, s) in enumerate(zip(weights, sample2)):
        if w > 0 and w > 2147483647 - size[bool(s)]:
            return problem("too large", "weights", "takes sample " + ("2" if s else "1")
                           + " past 2147483647 subjects, the most the library counts", i)
        size[bool(s)] += int(w) if w > 0 else 0
    return None


def labels_problem(labels, order, reference=None, weighted=None):
    """The label-to-sample rule: (sample 1's label, sample 2's label, None), or (None, None,
    problem).  labels: each record's label; order: the labels in the binding's order."""
    present = [label for label in order if label in set(labels)]
    if len(present) != 2:
        message = "must have exactly two distinct labels, got " + str(len(present))
        for k, label in enumerate(present[:5]):
            message += (": " if k == 0 else ", ") + quoted(label)
        if len(present) > 5:
            message += ", ..."
        return None, None, problem("bad value", "group", message)
    first, second = present
    both = quoted(first) + " or " + quoted(second)
    if reference is not None:
        if reference == second:
            first, second = second, first
        elif reference != first:
            return None, None, problem("bad value", "reference", "must name one of the two "
                                       "groups, " + both + "; it is " + quoted(reference))
    if weighted is not None:
        if weighted not in (first, second):
            return None, None, problem("bad value", "pmix", "is given for " + quoted(weighted)
                                       + ", which is not one of the two groups, " + both)
        if weighted == first:
            if reference is not None:
                return None, None, problem("bad value", "pmix", "is given for "
                                           + quoted(weighted) + ", which reference makes "
                                           "sample 1")
            first, second = second, first
    return first, second, None
