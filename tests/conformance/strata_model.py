# SPDX-License-Identifier: MIT
"""Strata: K groups with a weight vector, and delayed entry, restated from
analysis/tavisk_analysis.h ("Strata", tavisk_strata_from_records,
tavisk_weights_from_labels, "Strata in a fit") in plain Python floats and
the header's groupings, without the core.  make_strata_cases.py turns it
into strata_cases.txt.

The model of two samples (model.py) gives the bands, the texts of numbers
and the IEEE helpers; everything about strata is written here again."""

import math

from model import (INF, LIBRARY_Z, NAN, band, div, exp, general, log, minimum, qnorm,
                   quoted, shortest, sqrt)

THIN_EVENTS = 3
NOTES = ("CHECK", "CENSORING_DIFFERS", "UNDEFINED", "THIN_SAMPLE", "NO_EVENTS",
         "PMIX_AT_EDGE", "TIES", "THIN_BAND", "SMALL_RISK", "METHOD", "CONDITIONAL")


class Refused(Exception):
    """A call the core refuses: its problem's argument, record and message."""

    def __init__(self, argument, message, record=-1):
        super().__init__(message)
        self.argument, self.message, self.record = argument, message, record


class Strata:
    """The counts of K groups on one axis of every distinct exit and entry time."""

    def __init__(self, entry, exit, status, group, labels):
        self.labels = list(labels)
        self.K = len(labels)
        self.entries = entry is not None
        for i, t in enumerate(exit):
            if math.isnan(t):
                raise Refused("time", "is missing", i)
            if t < 0:
                raise Refused("time", "must be >= 0, got " + shortest(t), i)
            if self.entries:
                e = entry[i]
                if math.isnan(e):
                    raise Refused("entry", "entry is missing", i)
                if e < 0:
                    raise Refused("entry", "entry must be >= 0, got " + shortest(e), i)
                if math.isinf(e):
                    raise Refused("entry", "entry must be finite, got " + shortest(e), i)
                if not t > e:
                    raise Refused("time", "exit must be after entry, got entry " + shortest(e)
                                  + " and exit " + shortest(t), i)
        axis = set(float(t) + 0.0 for t in exit)
        if self.entries:
            axis |= set(float(e) + 0.0 for e in entry)
        self.time = sorted(axis)
        where = {t: j for j, t in enumerate(self.time)}
        m = len(self.time)
        self.d = [[0] * m for _ in labels]
        self.c = [[0] * m for _ in labels]
        self.e = [[0] * m for _ in labels]
        for i, t in enumerate(exit):
            g = group[i]
            (self.d if status[i] == 1 else self.c)[g][where[float(t) + 0.0]] += 1
            if self.entries:
                self.e[g][where[float(entry[i]) + 0.0]] += 1
        for g, label in enumerate(labels):
            if self.size(g) == 0:
                raise Refused("group", "has no subjects in the group " + quoted(label.encode()))

    def size(self, g):
        return sum(self.d[g]) + sum(self.c[g])

    def at_risk(self, g):
        """Y[g][j]: exits at or after t_j less entries at or after t_j (entry < t <= exit)."""
        out, remaining = [], 0
        for j in reversed(range(len(self.time))):
            remaining += self.d[g][j] + self.c[g][j] - self.e[g][j]
            out.append(float(remaining))
        return out[::-1]

    def name(self, g):
        return "group " + quoted(self.labels[g].encode())

    def first_entry(self, g):
        if not self.entries:
            return 0.0
        return next((t for j, t in enumerate(self.time) if self.e[g][j] > 0), 0.0)


def weights_rule(labels, names, values):
    """tavisk_weights_from_labels: the weights in the groups' order, or Refused."""
    shown = ", ".join(labels)
    w = [None] * len(labels)
    for name, value in zip(names, values):
        if name not in labels:
            raise Refused("pmix", "gives a weight for " + quoted(name.encode())
                          + ", which is not a group of the data (" + shown + ")")
        g = labels.index(name)
        if w[g] is not None:
            raise Refused("pmix", "gives two weights for " + quoted(name.encode()))
        w[g] = value
    for g, label in enumerate(labels):
        if w[g] is None:
            raise Refused("pmix", "has no weight for the group " + quoted(label.encode())
                          + " of the data; give one weight per group: " + shown)
    for g, label in enumerate(labels):
        if math.isnan(w[g]):
            raise Refused("pmix", "weight of " + quoted(label.encode())
                          + " must be a number, got nan")
        if w[g] < 0:
            raise Refused("pmix", "weight of " + quoted(label.encode()) + " must be 0 or more, "
                          "got " + shortest(w[g]))
    total = 0.0
    for x in w:
        total = total + x
    if not abs(total - 1) <= 1e-9:
        raise Refused("pmix", "weights must sum to 1 (within 1e-9), got " + shortest(total)
                      + " (" + " + ".join(f"{label} {shortest(x)}" for label, x in zip(labels, w))
                      + ")")
    return w


def used_weights(given):
    """w_0 = 1 - (w_1 + ... + w_{K-1}) summed left to right; 0 where given as 0."""
    if len(given) == 1:
        return [1.0]
    rest = 0.0
    for x in given[1:]:
        rest = rest + x
    w0 = 1 - rest
    if not w0 >= 0 or given[0] == 0:
        w0 = 0.0
    return [w0] + list(given[1:])


def mix(w, S, V, nmix):
    """(sum_g w_g S_g, A + B) in the header's groupings: S and A summed left to right from
    0 + w_0 S_0, B over the pairs j < k in order, +0 with nmix infinite."""
    estimate = 0.0 + w[0] * S[0]
    within = (w[0] * w[0]) * V[0]
    for g in range(1, len(w)):
        estimate = estimate + w[g] * S[g]
        within = within + (w[g] * w[g]) * V[g]
    between = 0.0
    if not math.isinf(nmix):
        first = True
        for a in range(len(w)):
            for b in range(a + 1, len(w)):
                gap = S[a] - S[b]
                term = (gap * gap) * div(w[b] * w[a], float(nmix))
                between = term if first else between + term
                first = False
    return estimate, within + between


def group_cap(s, g):
    """(cut, cap, next entry after a gap): a censored last exit, or the first gap."""
    last = max(j for j in range(len(s.time)) if s.d[g][j] + s.c[g][j] > 0)
    cut = s.c[g][last] > 0
    cap = s.time[last] if cut else INF
    gap_until = NAN
    if s.entries:
        y = s.at_risk(g)
        m = len(s.time)
        for j in range(m - 1):
            if s.d[g][j] + s.c[g][j] == 0:
                continue
            later = sum(s.e[g][j + 1:])
            if y[j + 1] == 0 and later > 0:
                if s.time[j] < cap:
                    cap, cut = s.time[j], True
                    gap_until = next(s.time[k] for k in range(j + 1, m) if s.e[g][k] > 0)
                break
    return cut, cap, gap_until


def fit(s, weights, nmix=INF, stype=1, conf_type="log", conf_int=NAN, small_risk=20,
        method_set=False, rows="time"):
    """A fit of strata by the curves method: its table, values and notes."""
    K = s.K
    w = used_weights(weights) if K > 1 else [1.0]
    weighs = [x > 0 for x in w]
    y = [s.at_risk(g) for g in range(K)]
    m = len(s.time)

    follow_up = max(max(s.time[j] for j in range(m) if s.d[g][j] + s.c[g][j] > 0)
                    for g in range(K) if weighs[g])
    defined_to, undefined, gap_until = follow_up, -1, NAN
    caps = [group_cap(s, g) for g in range(K)]
    for g in range(K):
        if weighs[g] and caps[g][0]:
            defined_to = min(defined_to, caps[g][1])
    for g in range(K):
        if weighs[g] and caps[g][0] and caps[g][1] == defined_to and undefined < 0:
            undefined, gap_until = g, caps[g][2]

    # Each group's own curve, one axis time at a time.
    S, H, G = [1.0] * K, [0.0] * K, [0.0] * K
    table = {k: [] for k in ("time", "surv", "std.err", "lower", "upper", "cumhaz",
                             "std.cumhaz", "upper.uncapped", "thin", "small.risk")}
    own = [[] for _ in range(K)]
    own_se = [[] for _ in range(K)]
    at = []
    z = LIBRARY_Z if math.isnan(conf_int) else qnorm((1.0 + conf_int) / 2.0)
    for j, t in enumerate(s.time):
        if not t <= defined_to:
            break
        events = 0
        for g in range(K):
            d, n = float(s.d[g][j]), y[g][j]
            events += s.d[g][j]
            if d > 0:
                if stype == 1:
                    S[g] = S[g] * (1 - div(d, n))
                    G[g] = G[g] + div(d, n * (n - d))
                else:
                    H[g] = H[g] + div(d, n)
                    S[g] = exp(-H[g])
                    G[g] = G[g] + div(d, n * n)
        if events == 0:
            continue
        V = [0.0 if S[g] == 0 else (S[g] * S[g]) * G[g] for g in range(K)]
        estimate, variance = mix(w, S, V, nmix)
        std_err = sqrt(variance)
        std_cumhaz = div(std_err, estimate)
        lower, upper = band(conf_type, estimate, std_cumhaz, z)
        copies = events if rows == "event" else 1
        for _ in range(copies):
            at.append(j)
            for key, value in (("time", t), ("surv", estimate), ("std.err", std_err),
                               ("lower", lower), ("upper", minimum(upper, 1.0)),
                               ("cumhaz", 0.0 - log(estimate)), ("std.cumhaz", std_cumhaz),
                               ("upper.uncapped", upper)):
                table[key].append(value)
            for g in range(K):
                own[g].append(S[g])
                own_se[g].append(sqrt(V[g]))

    # The thin rows: a group of non-zero weight with fewer than 3 events so far.
    thin_until, thin_there = NAN, [False] * K
    for j in at:
        which = [weighs[g] and sum(s.d[g][:j + 1]) < THIN_EVENTS for g in range(K)]
        table["thin"].append(1.0 if any(which) else 0.0)
        if any(which):
            thin_there = which
        elif math.isnan(thin_until):
            thin_until = s.time[j]
    if at and math.isnan(thin_until):
        thin_until = INF

    # The early mark: t_m(g), the first exit time with Y >= m, else the first of the largest Y.
    small_from, small_until, small_group = [NAN] * K, NAN, -1
    if s.entries:
        for g in range(K):
            if not weighs[g]:
                continue
            exits = [j for j in range(m) if s.d[g][j] + s.c[g][j] > 0]
            reached = [j for j in exits if y[g][j] >= small_risk]
            if reached:
                small_from[g] = s.time[reached[0]]
            else:
                peak = max(y[g][j] for j in exits)
                small_from[g] = s.time[next(j for j in exits if y[g][j] == peak)]
            if math.isnan(small_until) or small_from[g] > small_until:
                small_until, small_group = small_from[g], g
    marked = [not math.isnan(small_until) and s.time[j] < small_until for j in at]
    if small_group >= 0 and not any(marked):
        small_group = -1
    table["small.risk"] = [1.0 if x else 0.0 for x in marked]

    all_rows = 0
    for j in range(m):
        events = sum(s.d[g][j] for g in range(K))
        all_rows += (1 if events > 0 else 0) if rows == "time" else events
    values = {
        "defined_to": defined_to, "follow_up_end": follow_up,
        "rows_left_out": float(all_rows - len(at)), "undefined_sample": float(undefined + 1),
        "strata": float(K), "entries": 1.0 if s.entries else 0.0,
        "method_defaulted": 0.0 if method_set else 1.0,
        "small_risk_until": small_until if small_group >= 0 else NAN,
        "thin_until": thin_until,
    }

    # The notes that strata have, in the order of their codes, with their texts.
    texts = []
    events_weighted = sum(sum(s.d[g]) for g in range(K) if weighs[g])
    if events_weighted == 0:
        texts.append(("NO_EVENTS", "no events in the groups of non-zero weight: the estimate is "
                      "1 throughout, with no band"))
    last = max(max(s.time[j] for j in range(m) if s.d[g][j] + s.c[g][j] > 0)
               for g in range(K) if weighs[g])
    left_out = values["rows_left_out"]
    if left_out > 0 or defined_to < last:
        if undefined >= 0 and not math.isnan(gap_until):
            why = (s.name(undefined) + ": nobody is at risk from " + general(defined_to)
                   + " until the next entry at " + general(gap_until)
                   + ", so its curve is unknown after " + general(defined_to))
        elif undefined >= 0:
            why = (s.name(undefined) + ": its follow-up ends there with a censoring, so its "
                   "curve is unknown later")
        elif defined_to == follow_up:
            why = "no group of non-zero weight is followed past it"
        else:
            why = "the estimate is not defined after it"
        rows_text = ""
        if left_out > 0:
            unit = " event time" if rows == "time" else " event"
            rows_text = "; " + general(left_out, 15) + unit + ("s" if left_out > 1 else "") \
                + " left out"
        texts.append(("UNDEFINED", "undefined after time " + general(defined_to) + ": " + why
                      + rows_text))
    for g in range(K):
        if weighs[g] and sum(s.d[g]) == 0 and events_weighted > 0:
            texts.append(("THIN_SAMPLE", s.name(g) + " has no events: its hazard is estimated "
                          "as 0, and the band holds no uncertainty of its survival"))
    first_row = s.time[at[0]] if at else NAN
    if not math.isnan(thin_until) and not thin_until <= first_row:
        texts.append(("THIN_BAND", None))  # its text is two samples' rule (model.py)
    if not method_set:
        why = "more than two groups" if K > 2 else "one group" if K == 1 else "delayed entry"
        texts.append(("METHOD", "method: curves, the default with " + why + " (the hazard "
                      "method's estimate is defined for two samples of right-censored records)"))
    if s.entries:
        for g in range(K):
            first = s.first_entry(g)
            if weighs[g] and first > 0:
                texts.append(("CONDITIONAL", s.name(g) + ": nobody is at risk before its first "
                              "entry at " + general(first) + ", so its curve is of survival "
                              "beyond " + general(first)))
    if small_group >= 0:
        until = general(small_until)
        e = float(sum(s.d[small_group][j] for j in range(m) if s.time[j] < small_until))
        among = "" if e == 0 else (" (its first " + ("event" if e == 1 else general(e, 15)
                                                      + " events") + " among them)")
        texts.append(("SMALL_RISK", "warning: " + s.name(small_group) + " has fewer than "
                      + str(small_risk) + " at risk before " + until + among + ": the curve's "
                      "steps there rest on few subjects, and every later value carries them; "
                      "rows before " + until + " are marked. Survival conditional on reaching "
                      + until + " does not: fit the records with exit > " + until + ", from "
                      + until + " on."))
    texts.sort(key=lambda kt: NOTES.index(kt[0]))

    groups = []
    for g in range(K):
        groups.append({"n.risk": [y[g][j] for j in at], "surv": own[g], "std.err": own_se[g],
                       "n.enter": [float(s.e[g][j]) for j in at]})
    return dict(table=table, values=values, notes=texts, groups=groups, weights=w, at=at,
                z=z, nmix=nmix, stype=stype)


def rmean(s, f, tau):
    """The restricted mean to tau: per group the rectangles from the left over the axis,
    survmean's variance from the right; mixed as the curve is."""
    if not tau <= f["values"]["defined_to"]:
        return NAN, NAN, NAN, NAN
    K, w = s.K, f["weights"]
    mu, V = [], []
    y = [s.at_risk(g) for g in range(K)]
    for g in range(K):
        S, H, rect, hh, before, total = 1.0, 0.0, [], [], 0.0, 0.0
        for j, t in enumerate(s.time):
            if not t <= tau:
                break
            width = t - before
            rect.append(width * S)
            total = total + width * S
            before = t
            d, n = float(s.d[g][j]), y[g][j]
            hh.append(div(d, n * (n - d)) if d > 0 and n - d > 0 else 0.0)
            if d > 0:
                if f["stype"] == 1:
                    S = S * (1 - div(d, n))
                else:
                    H = H + div(d, n)
                    S = exp(-H)
        last = (tau - before) * S
        mu.append(total + last)
        after, v = last, 0.0
        for j in reversed(range(len(hh))):
            v = v + (after * after) * hh[j]
            after = after + rect[j]
        V.append(v)
    mean, variance = mix(w, mu, V, f["nmix"])
    se = sqrt(variance)
    return mean, se, mean - f["z"] * se, mean + f["z"] * se
