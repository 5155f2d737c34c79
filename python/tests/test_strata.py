# SPDX-License-Identifier: MIT
"""Standardised curves over K groups, and delayed entry, through tavisk.fit: every case of
tests/conformance/strata_cases.txt bit for bit (the groups in the case's order, as a
pandas Categorical gives them), survfit's curves of tests/survfit/ to 1e-12, and the
errors' lines with Python's argument names."""

import math
import struct
import warnings

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import REPOSITORY, same_bits

STRATA_FILE = REPOSITORY / "tests" / "conformance" / "strata_cases.txt"
SURVFIT = REPOSITORY / "tests" / "survfit"


def load_strata_cases():
    blocks, fields, name = [], None, None
    for line in STRATA_FILE.read_text(encoding="ascii").splitlines():
        if not line or line.startswith("#"):
            continue
        key, *values = line.split(" ")
        if key == "strata":
            name, fields = values[0], {}
        elif key == "end":
            blocks.append((name, fields))
        else:
            fields[key] = values
    return blocks


CASES = load_strata_cases()


def number(text):
    return float(text)


def from_bits(hex_text):
    return struct.unpack(">d", bytes.fromhex(hex_text))[0]


def text(values):
    return bytes.fromhex("".join(values)).decode("utf-8")


def fit_case(fields):
    labels = [bytes.fromhex(h).decode("utf-8") for h in fields["labels"]]
    group = pd.Categorical([labels[int(g)] for g in fields["group"]], categories=labels)
    data = pd.DataFrame({"exit": [number(t) for t in fields["exit"]],
                         "status": [number(t) for t in fields["status"]], "group": group})
    options = {}
    if "entry" in fields:
        data["entry"] = [number(t) for t in fields["entry"]]
        options["entry"] = "entry"
    if "weight_names" in fields:
        options["pmix"] = {bytes.fromhex(h).decode("utf-8"): number(v)
                           for h, v in zip(fields["weight_names"], fields["weight_values"])}
    elif "pmix" in fields:
        options["pmix"] = number(fields["pmix"][0])
    if "method" in fields:
        options["method"] = fields["method"][0]
    conf_int = number(fields["conf_int"][0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tavisk.SmallRiskWarning)
        return tavisk.fit(data, time="exit", event="status", group="group",
                          nmix=number(fields["nmix"][0]), stype=int(fields["stype"][0]),
                          conf_type=fields["conf_type"][0],
                          conf_int=None if math.isnan(conf_int) else conf_int,
                          small_risk=int(fields["small_risk"][0]), rows=fields["rows"][0],
                          **options)


def differences(key, got, expected_hex):
    got = np.asarray(got, dtype=np.float64).ravel()
    expected = [from_bits(h) for h in expected_hex]
    if len(got) != len(expected):
        return [f"{key}: {len(got)} values, expected {len(expected)}"]
    return [f"{key}[{k}]: {a!r}, expected {e!r}" for k, (a, e) in enumerate(zip(got, expected))
            if not same_bits(float(a), float(e))]


# A dict holds each label once, so Python cannot give a group two weights; and one pmix
# with three groups keeps the two samples' refusal ("must have exactly two distinct
# labels").  Those cases are the other runners'.
PYTHON_CASES = [(name, fields) for name, fields in CASES
                if len(set(fields.get("weight_names", []))) == len(fields.get("weight_names", []))
                and name != "refused_scalar_pmix"]


@pytest.mark.parametrize("name, fields", PYTHON_CASES, ids=[name for name, _ in PYTHON_CASES])
def test_strata_cases_give_the_models_bits_through_fit(name, fields):
    if "refused" in fields:
        argument, _, message = fields["refused"]
        with pytest.raises(ValueError) as refused:
            fit_case(fields)
        # The binding's line holds the core's message (prefixed by Python's name of the
        # argument, and followed by the row).
        assert text([message]) in str(refused.value)
        return
    fit = fit_case(fields)
    found = []
    for key, expected in fields.items():
        if key.startswith("table."):
            column = key[len("table."):]
            got = fit._core.column(column) if column == "upper.uncapped" else fit.table[column]
            found += differences(key, got, expected)
        elif key.startswith("value."):
            found += differences(key, [fit._core.value(key[len("value."):])], expected)
        elif key.startswith("group."):
            _, g, column = key.split(".", 2)
            label = fit.labels[int(g)]
            rows = fit.strata_table[fit.strata_table["group"] == label]
            if column in rows:
                found += differences(key, rows[column], expected)
        elif key.startswith("rmean."):
            taus = [number(t) for t in fields["rmean"]]
            means = fit.rmean(taus)
            column = {"rmean": "rmean", "std_err": "se", "lower": "lower",
                      "upper": "upper"}[key[len("rmean."):]]
            found += differences(key, means[column], expected)
        elif key.startswith("note."):
            kind = key[len("note."):].lower().replace("_", " ")
            texts = [t for k, t in fit._notes if k == kind]
            if texts != [text(expected)]:
                found.append(f"{key}: {texts}")
    kinds = sorted({k.upper().replace(" ", "_") for k, _ in fit._notes},
                   key=lambda k: _note_order().index(k))
    if kinds != fields["notes"]:
        found.append(f"notes: {kinds}, expected {fields['notes']}")
    assert not found, "\n".join(found[:30])


def _note_order():
    from tavisk import _analysis
    return [n.upper().replace(" ", "_") for n in _analysis.names(_analysis.ENUM_NOTE)]


def test_icss_standardised_colon_curve_is_survfits_groups_summed():
    """The README's example: colon's deaths by ICSS age group, ICSS 1 weights known."""
    records = pd.read_csv(SURVFIT / "records_colon.csv")
    reference = pd.read_csv(SURVFIT / "colon_icss1.csv")
    fit = tavisk.fit(records, time="exit", event="status", group="group",
                     pmix=tavisk.icss_weights(1), nmix=math.inf)
    # The first group's weight is 1 less the others' (summed in order), within rounding of
    # the one given.
    assert list(fit.weights.values())[1:] == [0.12, 0.23, 0.29, 0.29]
    assert abs(fit.weights["15-44"] - 0.07) < 1e-15
    defined = reference[reference["defined"] == 1]
    at = fit.at(defined["time"])
    np.testing.assert_allclose(at["surv"], defined["surv"], rtol=0, atol=1e-12)
    np.testing.assert_allclose(at["std.err"], defined["std.err"], rtol=0, atol=1e-12)
    assert fit.method == "curves" and fit.method_defaulted
    # lifelines' frames: the curve from (0, 1), and the median where it falls to 0.5.
    curve = fit.survival_function_["tavisk_estimate"]
    assert curve.iloc[0] == 1.0 and curve.index[0] == 0.0
    assert all(same_bits(a, b) for a, b in zip(curve.iloc[1:], fit.table["surv"]))
    assert fit.median_survival_time_ == fit.quantile(0.5)["quantile"][0]


def test_delayed_entry_of_one_group_is_survfits_counting_curve():
    records = pd.read_csv(SURVFIT / "records_mgus2.csv")
    curves = pd.read_csv(SURVFIT / "curves.csv")
    reference = curves[(curves["case"] == "mgus2") & (curves["stratum"] == "all")
                       & (curves["defined"] == 1) & (curves["surv"] > 0)]
    records["all"] = "all"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tavisk.SmallRiskWarning)
        fit = tavisk.fit(records, time="exit", event="status", group="all", entry="entry",
                         conf_int=0.95, conf_type="log-log")
    at = fit.at(reference["time"])
    for ours, theirs in (("surv", "surv"), ("std.err", "std.err"), ("lower", "log-log.lower"),
                         ("upper", "log-log.upper")):
        np.testing.assert_allclose(at[ours], reference[theirs], rtol=0, atol=1e-12,
                                   err_msg=ours)


@pytest.mark.parametrize("options, line", [
    (dict(pmix={"15-44": 0.5, "45-54": 0.5}, nmix=math.inf),
     "pmix has no weight for the group '55-64' of the data; give one weight per group: "
     "15-44, 45-54, 55-64, 65-74, 75+"),
    (dict(pmix={**tavisk.icss_weights(1), "85+": 0.0}, nmix=math.inf),
     "pmix gives a weight for '85+', which is not a group of the data (15-44, 45-54, 55-64, "
     "65-74, 75+)"),
    (dict(pmix=tavisk.icss_weights(1)), "nmix is required"),
    (dict(pmix=tavisk.icss_weights(1), nmix=math.inf, method="hazard"),
     "method \"hazard\" fits two samples of right-censored records, and these data have 5 "
     "groups"),
])
def test_refusals_name_the_argument_as_python_writes_it(options, line):
    records = pd.read_csv(SURVFIT / "records_colon.csv")
    with pytest.raises(ValueError) as refused:
        tavisk.fit(records, time="exit", event="status", group="group", **options)
    assert str(refused.value).startswith(line)


def test_a_small_early_risk_set_warns_and_marks_its_rows():
    records = pd.read_csv(SURVFIT / "records_mgus2.csv")
    with pytest.warns(tavisk.SmallRiskWarning, match="group 'F' has fewer than 20 at risk"):
        fit = tavisk.fit(records, time="exit", event="status", group="group", entry="entry",
                         pmix={"F": 0.5, "M": 0.5}, nmix=math.inf)
    until = fit.small_risk_until
    marked = fit.table["small.risk"] == 1
    assert marked.any()
    assert (fit.table["time"][marked] < until).all() and (fit.table["time"][~marked] >= until).all()


def test_contrast_of_two_weight_vectors_is_the_cores():
    records = pd.read_csv(SURVFIT / "records_colon.csv")
    fit = tavisk.fit(records, time="exit", event="status", group="group",
                     pmix=tavisk.icss_weights(1), nmix=math.inf)
    contrast = fit.contrast(tavisk.icss_weights(1), tavisk.icss_weights(3))
    # The difference is that of the two standardised curves at the fit's rows.
    other = tavisk.fit(records, time="exit", event="status", group="group",
                       pmix=tavisk.icss_weights(3), nmix=math.inf)
    rows = len(contrast)
    assert rows > 0
    difference = fit.table["surv"][:rows].to_numpy() - other.table["surv"][:rows].to_numpy()
    assert all(same_bits(a, b) for a, b in zip(contrast["difference"], difference))
    with pytest.raises(ValueError, match="^b has no weight for the group '75\\+'"):
        fit.contrast(tavisk.icss_weights(1), {"15-44": 1.0, "45-54": 0.0, "55-64": 0.0,
                                              "65-74": 0.0})


def test_the_plot_names_each_group_with_its_weight_and_its_numbers_at_risk():
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    records = pd.read_csv(SURVFIT / "records_colon.csv")
    weights = {"15-44": 0.0, "45-54": 0.2, "55-64": 0.3, "65-74": 0.3, "75+": 0.2}
    fit = tavisk.fit(records, time="exit", event="status", group="group", pmix=weights,
                     nmix=math.inf)
    figure = Figure()
    FigureCanvasAgg(figure)
    ax = fit.plot(ax=figure.add_subplot(), times=[0, 1000, 2000])
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    # The standardised curve's name, cut with an ellipsis at 60 characters as every label.
    whole = "standardised: 15-44 0, 45-54 0.2, 55-64 0.3, 65-74 0.3, 75+ 0.2"
    assert labels[0] == whole[:59] + "\u2026"
    # A group of weight 0 has no curve and no row of numbers at risk.
    assert labels[2:] == ["45-54 (w = 0.2)", "55-64 (w = 0.3)", "65-74 (w = 0.3)",
                          "75+ (w = 0.2)"]
    texts = [text.get_text() for text in ax.texts]
    assert "15-44 (w = 0)" not in texts
    row = texts.index("55-64 (w = 0.3)")
    counts = fit.strata_table[fit.strata_table["group"] == "55-64"]
    first = counts["n.risk"].iloc[0]
    assert texts[row + 1] == f"{int(first)}"
