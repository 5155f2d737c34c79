# SPDX-License-Identifier: MIT
"""Writes strata_cases.txt, the conformance cases of strata (K groups with a
weight vector, and delayed entry), from strata_model.py, a statement of the
header's rules that does not use the core.  Regenerate from the top of the
repository with
    /usr/bin/python3 tests/conformance/make_strata_cases.py
and --check to compare (ctest conformance_strata_regenerate)."""

import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import strata_model as sm  # noqa: E402
from make_cases import bits, decimal, text_hex  # noqa: E402

HERE = Path(__file__).resolve().parent
OUT = HERE / "strata_cases.txt"

HEADER = """\
# Conformance cases of strata: K groups with a weight vector, and delayed
# entry (analysis/tavisk_analysis.h, "Strata" and "Strata in a fit").
#
# Written by make_strata_cases.py from strata_model.py, a second statement
# of the core's rules that does not use the core.  Do not edit by hand;
# regenerate from the top of the repository with
#   /usr/bin/python3 tests/conformance/make_strata_cases.py
#
# One block per case, "strata NAME" to "end", after a comment line.  Inputs
# are decimal, outputs the bits of doubles (as in cases.txt).
# Inputs
#   labels        the groups' labels in their order, as hexadecimal UTF-8
#   group         each record's group, an index into labels
#   exit, status  each record's exit time and status (0/1, 1 = event)
#   entry         each record's entry time, where the records have entries
#   weight_names, weight_values   the weights by label
#                 (tavisk_weights_from_labels), where given
#   pmix          a scalar pmix, where given
#   nmix, stype, conf_type, conf_int, small_risk, rows   the settings
#   method        where the options set it
#   rmean         the restricted means' times tau
# Outputs (a case the core refuses has "refused" alone)
#   refused       the problem: its argument's name, its record, its message
#   table.COLUMN  time, surv, std.err, lower, upper, cumhaz, std.cumhaz,
#                 upper.uncapped, thin, small.risk
#   value.NAME    defined_to, follow_up_end, rows_left_out, undefined_sample,
#                 strata, entries, method_defaulted, small_risk_until,
#                 thin_until
#   notes         the kinds present, in the order of their codes
#   note.KIND     a note's text (the kinds whose texts are strata's own)
#   group.G.KEY   group G's n.risk, n.enter, surv and std.err at each row
#   rmean.KEY     rmean, std_err, lower, upper at each tau
"""

ICSS = ("15-44", "45-54", "55-64", "65-74", "75+")


def synthetic(K, n, seed, entries=False):
    """Small records of K groups from a fixed linear congruential stream: exit times in
    whole days (ties happen), about a third censored, entries before exits."""
    state = seed
    def draw():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        return (state >> 11) / 2 ** 53
    group, exit, status, entry = [], [], [], []
    for g in range(K):
        for _ in range(n):
            start = float(int(draw() * 10)) if entries else 0.0
            group.append(g)
            exit.append(start + 1.0 + float(int(draw() * (20 + 5 * g))))
            status.append(1.0 if draw() < 0.7 else 0.0)
            entry.append(start)
    return group, exit, status, (entry if entries else None)


HAND = dict(  # the hand case of tests/survfit/: a gap in group a after 6
    entry=[0, 0, 1, 3, 2, 4, 8, 8, 9, 0, 0, 0, 0, 0],
    exit=[2, 3, 3, 5, 6, 6, 10, 12, 11, 1, 2, 4, 4, 7],
    status=[1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0],
    group=[0] * 9 + [1] * 5)


def case(name, shows, labels, group, exit, status, entry=None, weights=None, pmix=None,
         nmix=math.inf, stype=1, conf_type="log", conf_int=math.nan, small_risk=20,
         method=None, rows="time", rmean=(5.0,)):
    return dict(name=name, shows=shows, labels=labels, group=group, exit=exit, status=status,
                entry=entry, weights=weights, pmix=pmix, nmix=nmix, stype=stype,
                conf_type=conf_type, conf_int=conf_int, small_risk=small_risk, method=method,
                rows=rows, rmean=rmean)


def cases():
    out = []
    g, x, st, _ = synthetic(3, 12, 1)
    three = dict(labels=["young", "middle", "old"], group=g, exit=x, status=st)
    w3 = (["old", "young", "middle"], [0.5, 0.2, 0.3])
    out.append(case("k3_known", "three groups, weights known", weights=w3, **three))
    out.append(case("k3_nmix", "three groups, weights the shares of 40 trials, log-log at 90%",
                    weights=w3, nmix=40, conf_type="log-log", conf_int=0.9,
                    rmean=(5.0, 12.0), **three))
    out.append(case("k3_rows_event_stype2", "one row per event, exp(-Nelson-Aalen)",
                    weights=w3, nmix=100, stype=2, rows="event", **three))
    g, x, st, _ = synthetic(5, 10, 7)
    five = dict(labels=list(ICSS), group=g, exit=x, status=st)
    icss1 = (list(ICSS), [0.07, 0.12, 0.23, 0.29, 0.29])
    out.append(case("k5_icss1_known", "five age groups, ICSS 1 weights known", weights=icss1,
                    rmean=(4.0, 10.0), **five))
    out.append(case("k5_icss1_nmix", "five age groups, ICSS 1 weights from 500 trials",
                    weights=icss1, nmix=500, conf_type="plain", conf_int=0.95, **five))
    out.append(case("k5_weight_zero", "a group of weight 0 takes no part",
                    weights=(list(ICSS), [0.5, 0.2, 0.0, 0.2, 0.1]), nmix=60, **five))
    out.append(case("entry_k1_gap", "delayed entry, one group, a gap in its risk set",
                    labels=["a"], group=HAND["group"][:9], exit=HAND["exit"][:9],
                    status=HAND["status"][:9], entry=HAND["entry"][:9], rmean=(4.0, 6.0)))
    out.append(case("entry_k2", "delayed entry, two groups by a weight vector, stype 2",
                    labels=["a", "b"], weights=(["a", "b"], [0.4, 0.6]), nmix=25, stype=2,
                    conf_type="logit", conf_int=0.95, **{k: HAND[k] for k in HAND}))
    g, x, st, e = synthetic(2, 15, 3, entries=True)
    out.append(case("entry_k2_mark", "delayed entry, the early mark at small_risk 8",
                    labels=["north", "south"], group=g, exit=x, status=st, entry=e,
                    weights=(["north", "south"], [0.5, 0.5]), small_risk=8,
                    rmean=(10.0, 20.0)))
    late = dict(labels=["old"], group=[0] * 12, exit=[6, 12] + [11 + i for i in range(10)],
                status=[1, 1] + [1.0 if i % 3 else 0.0 for i in range(10)],
                entry=[5, 5] + [10] * 10)
    out.append(case("entry_late", "a group entering late: conditional, and marked",
                    small_risk=5, **late))
    # Refusals.
    out.append(case("refused_entry_missing", "a NaN entry", entry=[0, math.nan, 1],
                    labels=["a"], group=[0, 0, 0], exit=[3, 4, 5], status=[1, 0, 1]))
    out.append(case("refused_entry_negative", "a negative entry", entry=[0, 1, -1],
                    labels=["a"], group=[0, 0, 0], exit=[3, 4, 5], status=[1, 0, 1]))
    out.append(case("refused_entry_infinite", "an infinite entry", entry=[0, math.inf, 1],
                    labels=["a"], group=[0, 0, 0], exit=[3, 4, 5], status=[1, 0, 1]))
    out.append(case("refused_exit_not_after_entry", "exit <= entry", entry=[0, 70, 1],
                    labels=["a"], group=[0, 0, 0], exit=[3, 70, 5], status=[1, 0, 1]))
    for name, shows, w in (
            ("refused_weight_missing", "a group without a weight",
             (["young", "middle"], [0.5, 0.5])),
            ("refused_weight_unknown", "a weight for a group not there",
             (["young", "middle", "elderly"], [0.2, 0.3, 0.5])),
            ("refused_weight_twice", "a group named twice",
             (["young", "old", "old"], [0.2, 0.3, 0.5])),
            ("refused_weight_sum", "weights that do not sum to 1",
             (["young", "middle", "old"], [0.2, 0.29, 0.5])),
            ("refused_weight_negative", "a negative weight",
             (["young", "middle", "old"], [0.6, 0.5, -0.1]))):
        out.append(case(name, shows, weights=w, **three))
    out.append(case("refused_scalar_pmix", "a scalar pmix with three groups", pmix=0.3,
                    **three))
    out.append(case("refused_hazard_k3", "the hazard method with three groups", weights=w3,
                    method="hazard", **three))
    out.append(case("refused_hazard_entries", "the hazard method with entries", pmix=0.5,
                    method="hazard", labels=["a", "b"], **{k: HAND[k] for k in HAND}))
    return out


def refusal(c):
    """The model's refusal of a case, or None."""
    try:
        s = sm.Strata(c["entry"], [float(t) for t in c["exit"]], c["status"], c["group"],
                      c["labels"])
        K = s.K
        if K > 2 and c["weights"] is None and c["pmix"] is not None:
            raise sm.Refused("pmix", "one pmix is the weight of the second of two groups, and "
                             "the data have " + str(K) + " (" + ", ".join(c["labels"])
                             + "); give a weight per group")
        if c["weights"] is not None:
            sm.weights_rule(c["labels"], *c["weights"])
        if c["method"] == "hazard":
            if K != 2:
                raise sm.Refused("method", "\"hazard\" fits two samples of right-censored "
                                 "records, and these data have " + str(K) + " groups: the "
                                 "library's estimate and its variance are defined for two "
                                 "samples only; method = \"curves\" fits K groups")
            raise sm.Refused("method", "\"hazard\" fits right-censored records, and these "
                             "records have entries (delayed entry): the library's estimate "
                             "and its variance are defined for two samples of right-censored "
                             "records; method = \"curves\" fits them")
    except sm.Refused as r:
        return r
    return None


def block(c):
    lines = [f"# {c['shows']}", f"strata {c['name']}"]
    def put(key, values):
        lines.append(" ".join([key] + list(values)))
    put("labels", [label.encode().hex() for label in c["labels"]])
    put("group", [str(g) for g in c["group"]])
    put("exit", [decimal(t) for t in c["exit"]])
    put("status", [decimal(t) for t in c["status"]])
    if c["entry"] is not None:
        put("entry", [decimal(t) for t in c["entry"]])
    if c["weights"] is not None:
        put("weight_names", [n.encode().hex() for n in c["weights"][0]])
        put("weight_values", [decimal(v) for v in c["weights"][1]])
    if c["pmix"] is not None:
        put("pmix", [decimal(c["pmix"])])
    put("nmix", [decimal(c["nmix"])])
    put("stype", [str(c["stype"])])
    put("conf_type", [c["conf_type"]])
    put("conf_int", [decimal(c["conf_int"])])
    put("small_risk", [str(c["small_risk"])])
    put("rows", [c["rows"]])
    if c["method"]:
        put("method", [c["method"]])
    put("rmean", [decimal(t) for t in c["rmean"]])
    r = refusal(c)
    if r is not None:
        put("refused", [r.argument, str(r.record), text_hex(r.message)])
        lines.append("end")
        return lines
    s = sm.Strata(c["entry"], [float(t) for t in c["exit"]], c["status"], c["group"],
                  c["labels"])
    weights = (sm.weights_rule(c["labels"], *c["weights"]) if c["weights"] is not None
               else [1.0 - c["pmix"], c["pmix"]] if c["pmix"] is not None else [1.0])
    f = sm.fit(s, weights, c["nmix"], c["stype"], c["conf_type"], c["conf_int"],
               c["small_risk"], c["method"] is not None, c["rows"])
    for key in ("time", "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz",
                "upper.uncapped", "thin", "small.risk"):
        put(f"table.{key}", [bits(v) for v in f["table"][key]])
    for key, v in f["values"].items():
        put(f"value.{key}", [bits(v)])
    put("notes", [kind for kind, _ in f["notes"]])
    for kind, text in f["notes"]:
        if text is not None:
            put(f"note.{kind}", [text_hex(text)])
    for g, values in enumerate(f["groups"]):
        for key, column in values.items():
            put(f"group.{g}.{key}", [bits(v) for v in column])
    means = [sm.rmean(s, f, tau) for tau in c["rmean"]]
    for i, key in enumerate(("rmean", "std_err", "lower", "upper")):
        put(f"rmean.{key}", [bits(m[i]) for m in means])
    lines.append("end")
    return lines


def main():
    text = HEADER + "\n" + "\n\n".join("\n".join(block(c)) for c in cases()) + "\n"
    if "--check" in sys.argv:
        if OUT.read_text() != text:
            print(f"{OUT} is not what make_strata_cases.py writes: regenerate it")
            return 1
        print(f"{OUT}: as written")
        return 0
    OUT.write_text(text)
    print(f"wrote {OUT} ({len(cases())} cases, {len(text)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
