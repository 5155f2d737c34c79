# SPDX-License-Identifier: MIT
"""tavisk.fit() and the Fit: inputs, the table, the quantities and the summary."""

import math
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import assert_same_bits

TIME, EVENT, GROUP = tavisk.leukaemia_subjects()
FRAME = pd.DataFrame({"weeks": TIME, "relapse": EVENT, "arm": GROUP})


def example_fit(**options):
    arguments = dict(time="weeks", event="relapse", group="arm", pmix=0.5, nmix=42)
    return tavisk.fit(FRAME, **dict(arguments, **options))


def library_call(pmix=0.5, nmix=42):
    tables = tavisk.tables_from_subjects(TIME, EVENT, GROUP)
    return tables, tavisk.estimate(tables.tab1, tables.tab2, pmix, nmix, tables.grid)


def column(table, key):
    return np.asarray(table[key])


# ---------------------------------------------------------------- the table

def test_rows_event_is_the_library_output_bit_for_bit():
    # The estimate and its standard error are the library's; the limits with pmix from
    # trials take pmix's Wilson interval where the library takes its binomial variance
    # (the conformance table checks them).
    tables, result = library_call()
    fitted = example_fit(rows="event")
    table = fitted.table
    assert tuple(table.columns) == tavisk.COLUMNS
    for key, values in (("time", result.time), ("surv", result.surv),
                        ("std.err", result.sesurv), ("n.event2", result.share),
                        ("n.event1", 1 - result.share)):
        assert_same_bits(column(table, key), values, key)
    for sample, tab in ((1, tables.tab1), (2, tables.tab2)):
        expected = [tavisk.stepout(tab, t) for t in result.time]  # the library's lookup
        assert_same_bits(column(table, f"n.risk{sample}"), expected, f"n.risk{sample}")


def test_rows_time_holds_the_last_row_of_each_time_with_the_upper_limit_capped():
    _, result = library_call()
    table = example_fit().table
    last = [k for k in range(len(result)) if k + 1 == len(result)
            or result.time[k + 1] != result.time[k]]
    assert len(table) == len(last) == 17
    assert_same_bits(column(table, "time"), result.time[last], "time")
    for key, values in (("surv", result.surv), ("std.err", result.sesurv)):
        assert_same_bits(column(table, key), values[last], key)
    fitted = example_fit()
    assert (fitted.upper_uncapped > 1).any() and (column(table, "upper") == 1).any()
    assert_same_bits(column(table, "upper"), np.minimum(fitted.upper_uncapped, 1.0), "upper")
    # cumhaz and std.cumhaz are the library's own H and se(H): surv = exp(-H)
    # and std.err = se(H) surv, bit for bit.
    surv = column(table, "surv")
    assert_same_bits([math.exp(-h) for h in column(table, "cumhaz")], surv, "exp(-cumhaz)")
    assert_same_bits(column(table, "std.cumhaz") * surv, column(table, "std.err"), "std.err")
    # Week 6: three relapses on 6-MP, none on placebo; placebo has 12 left.
    week6 = list(column(table, "time")).index(6)
    assert [int(column(table, key)[week6]) for key in
            ("n.risk1", "n.event1", "n.risk2", "n.event2")] == [21, 3, 12, 0]


def test_a_frame_a_mapping_and_arrays_give_the_same_fit():
    reference = example_fit().table
    mapping = {"weeks": TIME.tolist(), "relapse": EVENT.tolist(), "arm": GROUP.tolist()}
    for fitted in (tavisk.fit(mapping, time="weeks", event="relapse", group="arm", pmix=0.5,
                              nmix=42),
                   tavisk.fit(time=TIME, event=EVENT, group=GROUP, pmix=0.5, nmix=42),
                   tavisk.fit(time=FRAME.weeks, event=FRAME.relapse == 1, group=FRAME.arm,
                              pmix=0.5, nmix=42)):
        for key in tavisk.COLUMNS:
            assert_same_bits(column(fitted.table, key), column(reference, key), key)


@pytest.mark.parametrize("event", [EVENT + 1, EVENT == 1, EVENT.astype(float),
                                   pd.array(EVENT, dtype="Int64")],
                         ids=["1/2", "bool", "float", "Int64"])
def test_every_event_coding_gives_the_same_fit(event):
    reference = example_fit().table
    fitted = tavisk.fit(FRAME.assign(relapse=event), time="weeks", event="relapse", group="arm",
                        pmix=0.5, nmix=42)
    assert_same_bits(column(fitted.table, "surv"), column(reference, "surv"), "surv")


def test_a_categorical_group_orders_the_samples_by_its_levels():
    arm = pd.Categorical(GROUP, categories=["placebo", "6-MP", "unused"])
    fitted = tavisk.fit(FRAME.assign(arm=arm), time="weeks", event="relapse", group="arm",
                        pmix=0.5, nmix=42)
    assert fitted.labels == ("placebo", "6-MP")
    assert fitted.n == (21, 21) and fitted.events == (21, 9) and fitted.censored == (0, 12)
    assert example_fit().labels == ("6-MP", "placebo")
    assert example_fit(reference="placebo").labels == ("placebo", "6-MP")


def test_swapping_the_samples_and_the_weights_gives_the_same_estimate():
    # Not the same bits: the increments are added in the other order.  Nor
    # the same standard errors: at a time with events of both samples the
    # variance's cross terms depend on which sample's events come first.
    swapped = example_fit(reference="placebo", pmix=0.3).table
    direct = example_fit(pmix=0.7).table
    np.testing.assert_allclose(column(swapped, "surv"), column(direct, "surv"), rtol=1e-14)


# ---------------------------------------------------------------- errors

def frame_with(column_name, position, value, index=None):
    frame = FRAME.copy() if index is None else FRAME.set_axis(index)
    frame[column_name] = frame[column_name].astype(object)
    frame.iloc[position, frame.columns.get_loc(column_name)] = value
    return frame


REFUSED = [
    (dict(pmix=50), r"^pmix must lie in \[0, 1\], got 50$"),
    (dict(pmix=1.0000001), r"^pmix must lie in \[0, 1\], got 1.0000001$"),
    (dict(pmix=-0.1), r"pmix must lie in \[0, 1\]"),
    (dict(pmix=math.nan), r"pmix must lie in \[0, 1\], got nan"),
    (dict(pmix=True), r"pmix must be a number, got bool"),
    (dict(nmix=0), r"nmix must be a number greater than 0, or infinite for a known pmix, "
                   r"got 0"),
    (dict(nmix=-4.5), r"nmix must be a number greater than 0, or infinite for a known pmix, "
                      r"got -4.5"),
    (dict(conf_int=1.5), r"conf_int must lie strictly between 0 and 1"),
    (dict(conf_type="probit"), r'conf_type must be one of "log", "log-log", "plain", "logit", '
                               r'"arcsin", got "probit"'),
    (dict(rows="all"), r'rows must be "time" or "event", got "all"'),
    (dict(method=1), r'method must be one of "hazard", "curves", "grouped", got "1"'),
    (dict(time="days"), r"time = 'days' is not a column of data; its columns are 'weeks', "
                        r"'relapse', 'arm'"),
    (dict(data=frame_with("weeks", 3, math.nan, index=[f"p{i}" for i in range(42)])),
     r"^weeks is missing; dropna=True drops such rows \(row 'p3'\)$"),
    (dict(data=frame_with("arm", 5, None)),
     r"^arm is missing; dropna=True drops such rows \(row 5\)$"),
    (dict(data=frame_with("weeks", 2, -3.0)), r"^weeks must be >= 0, got -3 \(row 2\)$"),
    (dict(data=frame_with("weeks", 2, "x")), r"^weeks must hold numbers, got 'x' \(row 2\)$"),
    (dict(data=frame_with("relapse", 7, 3)), r"it holds 3 \(row 7\)$"),
    (dict(data=frame_with("arm", 7, "other")),
     r"arm must have exactly two distinct labels, got 3: '6-MP', 'other', 'placebo'"),
]


@pytest.mark.parametrize("change, message", REFUSED, ids=[m[:30] for _, m in REFUSED])
def test_bad_data_and_options_are_refused_naming_the_column_and_row(change, message):
    arguments = dict(data=FRAME, time="weeks", event="relapse", group="arm", pmix=0.5, nmix=42)
    with pytest.raises(ValueError, match=message):
        tavisk.fit(**dict(arguments, **change))


def test_the_low_level_estimate_still_passes_pmix_through():
    tables, _ = library_call()
    assert len(tavisk.estimate(tables.tab1, tables.tab2, 50, 42, tables.grid)) == 30


def test_dropna_drops_the_records_with_missing_values_and_counts_them():
    frame = frame_with("weeks", 3, math.nan)
    frame = frame_with("arm", 30, None).assign(weeks=frame.weeks)
    fitted = tavisk.fit(frame, time="weeks", event="relapse", group="arm", pmix=0.5, nmix=42,
                        dropna=True)
    assert fitted.dropped == 2 and sum(fitted.n) == 40
    assert "dropped 2 records with missing values" in fitted.summary_text()
    with pytest.raises(ValueError, match=r"weeks is missing; 1 more record has missing values"):
        tavisk.fit(frame, time="weeks", event="relapse", group="arm", pmix=0.5, nmix=42)
    # A position after the dropped rows is still named by the caller's row.
    with pytest.raises(ValueError, match=r"got -1 \(row 40\)"):
        tavisk.fit(frame_with("weeks", 40, -1.0).assign(arm=frame.arm), time="weeks",
                   event="relapse", group="arm", pmix=0.5, nmix=42, dropna=True)


# Frequency weights as the data's column, as an array beside the data, and with a missing
# weight dropped: each is the fit of the records repeated (the conformance table holds the
# values, problems and bootstrap of weights through every front end).
COUNTED = pd.DataFrame({"weeks": [6.0, 6, 7, 10, 1, 1, 2, 3, 9],
                        "relapse": [1, 0, 1, 0, 1, 1, 0, 1, 0],
                        "arm": ["6-MP"] * 4 + ["placebo"] * 5, "n": [3, 1, 0, 2, 2, 1, 4, 1, 5]})
REPEATED = COUNTED.loc[COUNTED.index.repeat(COUNTED.n)].drop(columns="n")


@pytest.mark.parametrize("data, weights, dropna", [
    (COUNTED, "n", False),
    (COUNTED.drop(columns="n"), COUNTED.n.to_numpy(), False),
    (pd.concat([COUNTED, pd.DataFrame({"weeks": [4.0], "relapse": [1], "arm": ["placebo"],
                                       "n": [math.nan]})], ignore_index=True), "n", True),
], ids=["column", "array", "missing dropped"])
def test_frequency_weights_give_the_fit_of_the_records_repeated(data, weights, dropna):
    arguments = dict(time="weeks", event="relapse", group="arm", pmix=0.3, nmix=20)
    fitted = tavisk.fit(data, weights=weights, dropna=dropna, **arguments)
    repeated = tavisk.fit(REPEATED, **arguments)
    for key in tavisk.COLUMNS:
        assert_same_bits(column(fitted.table, key), column(repeated.table, key), key)
    assert fitted.n == repeated.n and fitted.dropped == int(dropna)
    assert_same_bits(fitted.at([2.5, 8]).to_numpy(), repeated.at([2.5, 8]).to_numpy(), "at")


def test_rows_past_the_end_of_a_weighted_sample_are_left_out_and_counted():
    # With pmix = 0 only 6-MP counts, and its follow-up ends with a censoring at
    # week 35; give placebo a relapse at week 40, past it.
    frame = FRAME.copy()
    frame.loc[41, "weeks"] = 40.0
    fitted = tavisk.fit(frame, time="weeks", event="relapse", group="arm", pmix=0, nmix=42)
    assert fitted.rows_left_out == 1 and fitted.defined_to == 35
    assert not np.isnan(column(fitted.table, "surv")).any()
    assert column(fitted.table, "time")[-1] == 23
    assert fitted.follow_up_end == 35
    assert ("undefined after time 35: sample 1's follow-up ends there with a censoring, so "
            "its curve is unknown later; 1 event time left out") in [
                line.strip() for line in fitted.summary_text().splitlines()]
    assert np.isnan(column(fitted.at([36]), "surv")).all()
    assert not np.isnan(column(fitted.at([35]), "surv")).any()


# ---------------------------------------------------------------- the quantities

def test_at_gives_the_values_in_force_and_the_events_since_the_time_before():
    fitted = example_fit()
    table = fitted.table
    at = fitted.at([10, 0.5, 6.5, 35, 36])  # returned in ascending order
    assert list(column(at, "time")) == [0.5, 6.5, 10, 35, 36]
    assert list(column(at, "surv")[:1]) == [1.0] and column(at, "std.err")[0] == 0
    times = list(column(table, "time"))
    assert column(at, "surv")[1] == column(table, "surv")[times.index(6)]
    assert column(at, "surv")[2] == column(table, "surv")[times.index(10)]
    assert column(at, "surv")[3] == column(table, "surv")[-1]
    assert np.isnan(column(at, "surv")[4])  # past the end of follow-up
    assert list(column(at, "n.risk1")) == [21, 17, 15, 1, 0]
    # 6-MP relapses: 3 at week 6 (before 6.5), then 7 and 10 by week 10.
    assert list(column(at, "n.event1")) == [0, 3, 2, 4, 0]
    assert sum(column(at, "n.event2")) == 21


def test_survival_function_and_confidence_interval_start_at_time_zero():
    fitted = example_fit()
    curve, band = fitted.survival_function_, fitted.confidence_interval_
    assert curve.index.name == "timeline" and list(curve.columns) == ["tavisk_estimate"]
    assert curve.index[0] == 0 and curve.iloc[0, 0] == 1
    assert_same_bits(curve.iloc[1:, 0], column(fitted.table, "surv"), "surv")
    assert list(band.columns) == ["tavisk_estimate_lower_0.95", "tavisk_estimate_upper_0.95"]
    assert_same_bits(band.iloc[1:, 1], column(fitted.table, "upper"), "upper")


def test_median_and_quantile_of_a_fit():
    fitted = example_fit()
    q = fitted.quantile([0, 0.5, 1.0])
    assert q.index.name == "p" and list(q.columns) == ["quantile", "lower", "upper"]
    assert list(q.loc[0.0]) == [0, 0, 0]
    assert fitted.median_survival_time_ == q.loc[0.5, "quantile"] == 12
    assert (q.loc[0.5, "lower"], q.loc[0.5, "upper"]) == (8, 22)
    assert math.isnan(q.loc[1.0, "quantile"])  # the estimate never reaches 0
    with pytest.raises(ValueError, match="p must be probabilities"):
        fitted.quantile(1.5)
    empty = fitted.quantile([])
    assert list(empty.columns) == ["quantile", "lower", "upper"] and len(empty) == 0


@pytest.mark.parametrize("dtype", ["datetime64[ns]", "timedelta64[ns]", "datetime64[D]",
                                   "timedelta64[s]"])
@pytest.mark.parametrize("wrap", [np.asarray, pd.Series], ids=["array", "Series"])
def test_groups_of_dates_or_durations_fit_with_their_own_labels(dtype, wrap):
    # Labels 1 day apart (in the dtype's unit), the later as sample 2.
    unit = np.timedelta64(1, "D").astype(f"timedelta64[{dtype.split('[')[1]}").astype(np.int64)
    codes = np.where(GROUP == "placebo", unit, 0)
    labels = wrap(codes.astype(dtype))
    fitted = tavisk.fit(time=TIME, event=EVENT, group=labels, pmix=0.5, nmix=42)
    expected = example_fit(reference="6-MP")
    assert_same_bits(column(fitted.table, "surv"), column(expected.table, "surv"), "surv")
    first, second = (np.asarray(labels)[k] for k in (np.argmin(codes), np.argmax(codes)))
    assert fitted.labels == (first, second)
    assert f"group = {first}" in fitted.summary_text()
    swapped = tavisk.fit(time=TIME, event=EVENT, group=labels, pmix=0.5, nmix=42,
                         reference=str(second))
    assert swapped.labels == (second, first)
    three = np.asarray(labels).copy()
    three[0] = three[0] + np.timedelta64(7, "D")
    with pytest.raises(ValueError, match="group must have exactly two distinct labels, got 3"):
        tavisk.fit(time=TIME, event=EVENT, group=wrap(three), pmix=0.5, nmix=42)


def test_derived_bands_follow_Rs_formulas_from_std_cumhaz():
    fitted = example_fit(conf_int=0.9, conf_type="plain", nmix=math.inf)
    table = fitted.table
    z = 1.6448536269514722
    surv, half = column(table, "surv"), column(table, "std.err") * z
    assert fitted.conf_int == 0.9
    np.testing.assert_allclose(column(table, "lower"), np.maximum(surv - half, 0), rtol=1e-15)
    np.testing.assert_allclose(column(table, "upper"), np.minimum(surv + half, 1), rtol=1e-15)
    # With pmix known the default band is the library's; asking for its level explicitly
    # derives it again.
    library_band = example_fit(nmix=math.inf)
    derived = example_fit(nmix=math.inf, conf_int=library_band.conf_int)
    np.testing.assert_allclose(column(derived.table, "lower"),
                               column(library_band.table, "lower"), rtol=1e-13)
    assert library_band.conf_int == pytest.approx(0.95, abs=1e-5)
    # log-log has no limits where the estimate is 1.
    early = example_fit(conf_type="log-log", pmix=0)
    assert not np.isnan(column(early.table, "lower")).all()


# ---------------------------------------------------------------- the summary

def test_summary_gives_the_samples_the_mixture_the_median_and_the_check():
    lines = example_fit().summary_text().splitlines()
    assert lines[0] == "tavisk: mixture of two samples"
    assert lines[1] == "  read: time = weeks, event = relapse (0/1, 1 = event), group = arm"
    lines = lines[:1] + lines[2:]
    assert lines[1].split() == ["sample", "1:", "arm", "=", "6-MP", "n", "=", "21", "events", "=",
                                "9", "censored", "=", "12"]
    assert lines[2].split()[:5] == ["sample", "2:", "arm", "=", "placebo"]
    assert lines[3] == "  mixture: pmix = 0.5 (weight of arm = placebo), nmix = 42"
    assert lines[4] == "  median 12 (95% CI 8 to 22)"
    # The placebo arm has no censoring: by the time 10 subjects are censored
    # fewer than 5 of it are at risk, so no test is made, and the line says why.
    assert lines[5] == ("  weights checked? no: no event time has 5 or more at risk in each "
                        "sample after 10 or more censorings")
    # 6-MP's third relapse is at week 6: before it, its share of the variance rests on too
    # few events.
    assert lines[6].startswith("  the band is unreliable before time 6: sample 1 has fewer "
                               "than 3 events up to there")
    assert len(lines) == 7
    assert str(example_fit()) == example_fit().summary_text()


def censored_unlike(censoring, n=400):
    """Sample 1 censored uniformly on (0, censoring), sample 2 never."""
    rng = np.random.default_rng(3)
    time = rng.exponential(1.0, 2 * n)
    censor = np.concatenate([rng.uniform(0, censoring, n), np.full(n, np.inf)])
    return dict(time=np.minimum(time, censor), event=time <= censor,
                group=np.repeat(["a", "b"], n), pmix=0.5, nmix=100)


def test_the_check_warns_where_the_bias_is_large_beside_the_band():
    with pytest.warns(tavisk.CensoringWarning, match="at-risk weights differ") as caught:
        fitted = tavisk.fit(**censored_unlike(0.4))
    assert len(caught) == 1 and caught[0].filename == __file__  # points at the caller
    assert issubclass(tavisk.CensoringWarning, UserWarning)
    check = fitted.check
    assert check.p_value == 1 / 20001  # no draw reaches it
    assert check.statistic == abs(check.difference) > 5 and check.times == 8
    assert check.harm >= 0.5 and check.warns
    lines = fitted.summary_text().splitlines()
    assert (f"  weights checked against the samples' own curves: largest difference "
            f"{check.difference:.3g} standard errors, at time {check.time:.6g}, p < 0.0001") \
        in lines
    warning = next(line for line in lines if line.startswith("  warning: the at-risk"))
    assert f"biased by {check.surv_difference:.2g} at time {check.time:.6g}" in warning
    assert f"half-width {abs(check.surv_difference) / check.harm:.2g}" in warning
    # Below 1,000 a sample the study found neither band reliable where this fires.
    assert 'method = "curves"' in warning and warning.endswith("report both")
    # The curves method's estimate has no such bias: no warning, and no harm.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tavisk.CensoringWarning)
        curves = tavisk.fit(**dict(censored_unlike(0.4), method="curves"))
    assert curves.check.p_value == check.p_value and math.isnan(curves.check.harm)


def test_the_check_does_not_warn_where_the_bias_is_small_beside_the_band():
    # Censored over (0, 1) the difference is as significant, but its bias is a fifth of the
    # band's half-width: the check's line says so, and nothing warns.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tavisk.CensoringWarning)
        fitted = tavisk.fit(**censored_unlike(1.0))
    check = fitted.check
    assert check.p_value < 0.01 and check.harm < 0.5 and not check.warns
    assert str(check).endswith(f"; the bias this implies there ({check.surv_difference:.2g}) "
                               f"is small beside the band (half-width "
                               f"{abs(check.surv_difference) / check.harm:.2g})")
    data = censored_unlike(1.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no warning without censoring
        uncensored = tavisk.fit(**dict(data, event=np.ones(len(data["time"]))))
    assert math.isnan(uncensored.check.p_value) and uncensored.check.times == 0
    assert "weights checked? no: no event time has 5 or more at risk" in uncensored.summary_text()


def test_without_pandas_the_table_is_a_structured_array():
    code = """
import sys
sys.modules["pandas"] = None  # an import of pandas fails
import numpy as np, tavisk
t, e, g = tavisk.leukaemia_subjects()
fit = tavisk.fit(time=t, event=e, group=g, pmix=0.5, nmix=42)
assert isinstance(fit.table, np.ndarray) and fit.table.dtype.names == tavisk.COLUMNS
assert fit.table["n.risk1"].dtype == np.int64 and len(fit.table) == 17
assert fit.quantile(0.5)["quantile"][0] == 12 and len(fit.at([5, 10])) == 2
print(fit.summary_text().splitlines()[0])
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "tavisk: mixture of two samples\n"


@pytest.mark.parametrize("labels, shown", [
    # A NUL inside a label is part of it: two labels, told apart, not "a" twice.
    (("a\0b", "a\0c"), ("a\\0b", "a\\0c")),
    # A lone surrogate (from a file read with errors="surrogateescape") is shown by its
    # bytes, never a UnicodeEncodeError.
    (("\ud800", "b"), ("b", "\\xed\\xa0\\x80")),
])
def test_labels_with_any_character_are_shown_escaped(labels, shown):
    time = np.array([1, 2, 3, 4, 5, 6, 7, 8.0])
    event = np.array([1, 0, 1, 1, 0, 1, 1, 1])
    group = np.array(list(labels) * 4, dtype=object)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        fitted = tavisk.fit(time=time, event=event, group=group, pmix=0.3, nmix=20)
    lines = [line for line in str(fitted).splitlines() if line.startswith("  sample ")]
    assert [line.split("group = ")[1].split("   n = ")[0].rstrip() for line in lines] == \
        list(shown)


def test_misaligned_arrays_give_the_bits_of_aligned_ones():
    # numpy keeps a buffer one byte off as it is (np.ascontiguousarray does not align it),
    # and Dask hands such arrays on; the core copies misaligned input before reading it
    # (the sanitizers' build reports a misaligned read otherwise).
    rng = np.random.default_rng(3)
    time = rng.exponential(10, 40).round(2)
    event = (rng.random(40) < 0.7).astype(np.float64)
    odd = np.frombuffer(b"\0" + time.tobytes() + event.tobytes(), dtype=np.float64, offset=1)
    odd_time, odd_event = odd[:40], odd[40:]
    assert not odd_time.flags["ALIGNED"]
    group = np.array(["a", "b"] * 20)
    fitted = [tavisk.fit(time=t, event=e, group=group, pmix=0.4, nmix=30)
              for t, e in ((time, event), (odd_time, odd_event))]
    for key in ("time", "surv", "std.err", "lower", "upper"):
        assert_same_bits(fitted[1].table[key], fitted[0].table[key], key)
    assert_same_bits(fitted[1].at(odd_time[:5])["surv"], fitted[0].at(time[:5])["surv"], "at")


def test_min_count_releases_the_tables_counts_and_keeps_the_estimates():
    # Counts from 1 to 14 are "<15", the others the nearest multiple of 5 (halves up);
    # every other value is the plain fit's, bit for bit.
    def released(n):
        return "<15" if 1 <= n < 15 else str((int(n) + 2) // 5 * 5)

    plain = example_fit()
    fitted = example_fit(min_count=15, count_round=5)
    counts = ["n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2", "n.censor2"]
    shown = [(fitted.table, plain.table), (fitted.at([5, 10, 23]), plain.at([5, 10, 23])),
             (fitted.summary(), plain.summary())]
    for got, base in shown:
        for key in base.columns:
            if key in counts or key in ("n", "events", "n.censor"):
                assert list(got[key]) == [released(n) for n in base[key]], key
            else:
                assert_same_bits(column(got, key), column(base, key), key)
    paper = fitted.summary_table([5, 10])
    assert paper.iloc[:, 1:7].to_numpy().tolist() == [
        [released(n) for n in row] for row in plain.summary_table([5, 10]).iloc[:, 1:7].to_numpy()]
    assert fitted.n == plain.n
