# SPDX-License-Identifier: MIT
"""The lifelines-style names, the one-row summary and the paper table, on survival's lung.

At pmix = 0 the mixture is sample 1 (men) alone, so the frames must be
survfit's one-sample curve (fixtures/lung_survfit.csv, ctype = 1, stype =
2); the counts are checked against the subjects file counted by pandas.
"""

import math
import warnings

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import FIXTURES, assert_same_bits

RELATIVE = 1e-12
LUNG = pd.read_csv(FIXTURES / "lung_subjects.csv")
LUNG["sex"] = LUNG["group"].map({1: "male", 2: "female"})


def lung_fit(pmix, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(LUNG, time="time", event="status", group="sex", nmix=math.inf,
                          pmix={"female": pmix} if not isinstance(pmix, dict) else pmix,
                          **options)


def survfit(group):
    frame = pd.read_csv(FIXTURES / "lung_survfit.csv", float_precision="round_trip")
    return frame[frame.group == group].set_index("time")


def assert_close(actual, expected, what):
    actual, expected = np.asarray(actual, float), np.asarray(expected, float)
    assert actual.shape == expected.shape, what
    worst = np.max(np.abs(actual - expected) / np.maximum(np.abs(expected), 1e-300), initial=0)
    assert worst <= RELATIVE, f"{what}: relative error {worst:.3g}"


def test_the_frames_are_survfits_curve_indexed_by_the_timeline_and_named_by_label():
    men = lung_fit(0, label="men")
    expected = survfit(1)
    assert len(expected) == 99
    curve, band, hazard = men.survival_function_, men.confidence_interval_, \
        men.cumulative_hazard_
    for frame in (curve, band, hazard):
        assert isinstance(frame, pd.DataFrame) and frame.index.name == "timeline"
        assert_same_bits(frame.index, men.timeline, "the index is the timeline")
    assert list(curve.columns) == ["men"] and list(hazard.columns) == ["men"]
    assert list(band.columns) == ["men_lower_0.95", "men_upper_0.95"]
    assert (curve.index[0], curve["men"].iloc[0], hazard["men"].iloc[0]) == (0, 1, 0)
    assert_close(curve.loc[expected.index, "men"], expected["surv"], "surv")
    assert_close(hazard.loc[expected.index, "men"], expected["cumhaz"], "cumhaz")
    assert_close(band.loc[expected.index, "men_lower_0.95"], expected["lower"], "lower")
    # Between events the curve holds: the timeline's other times are censorings.
    assert set(men.timeline[1:]) >= set(expected.index)
    unlabelled = lung_fit(0)
    assert unlabelled.label is None and list(unlabelled.survival_function_.columns) == \
        ["tavisk_estimate"]


def test_the_event_table_counts_each_distinct_time_as_lifelines_does():
    fit = lung_fit(0.4)
    table = fit.event_table
    assert table.index.name == "event_at" and list(table.columns[:5]) == \
        ["removed", "observed", "censored", "entrance", "at_risk"]
    assert list(table.columns[5:]) == [f"{key}{k}" for k in (1, 2) for key in
                                       ("removed", "observed", "censored", "entrance",
                                        "at_risk")]
    assert table.index[0] == 0 and table["entrance"].iloc[0] == len(LUNG) == 228
    assert table["entrance"].iloc[1:].sum() == 0
    for suffix, subjects in (("", LUNG), ("1", LUNG[LUNG.sex == "male"]),
                             ("2", LUNG[LUNG.sex == "female"])):
        times = table.index[1:].to_numpy()
        died = subjects[subjects.status == 2].time.value_counts()
        left = subjects[subjects.status == 1].time.value_counts()
        observed = died.reindex(times, fill_value=0).to_numpy()
        censored = left.reindex(times, fill_value=0).to_numpy()
        at_risk = np.array([(subjects.time >= t).sum() for t in times])
        assert table[f"observed{suffix}"].iloc[1:].tolist() == observed.tolist(), suffix
        assert table[f"censored{suffix}"].iloc[1:].tolist() == censored.tolist(), suffix
        assert table[f"removed{suffix}"].iloc[1:].tolist() == (observed + censored).tolist()
        assert table[f"at_risk{suffix}"].iloc[1:].tolist() == at_risk.tolist(), suffix
    assert sorted(table.index[1:]) == sorted(LUNG.time.unique())
    # Records at time 0 are counted in the first row, with the entrance.
    at_zero = tavisk.fit(time=[0, 0, 2, 3], event=[1, 0, 1, 0], group=["a", "b", "a", "b"],
                         pmix=0.5, nmix=math.inf).event_table
    assert at_zero.index.tolist() == [0, 2, 3]
    assert at_zero.loc[0, ["removed", "observed", "censored", "entrance", "at_risk"]].tolist() \
        == [2, 1, 1, 4, 4]
    assert at_zero["at_risk"].tolist() == [4, 2, 1] and at_zero["at_risk2"].tolist() == [2, 1, 1]


def test_survival_at_times_keeps_their_order_and_percentile_is_lifelines_p():
    fit = lung_fit(0.5, label="half")
    asked = [365, 0, 180, 5000]
    values = fit.survival_function_at_times(asked)
    assert isinstance(values, pd.Series) and values.name == "half"
    assert values.index.tolist() == asked
    at = fit.at(asked)
    assert_same_bits(values.loc[[0, 180, 365]], at["surv"].iloc[:3], "values at the times")
    assert values.loc[0] == 1 and math.isnan(values.loc[5000])  # past defined_to
    # percentile(p): where the curve falls to p, so percentile(0.5) is the median.
    quantiles = fit.quantile([0.25, 0.5])["quantile"]
    assert fit.percentile(0.5) == fit.median_survival_time_ == quantiles.loc[0.5]
    assert fit.percentile(0.75) == quantiles.loc[0.25]
    assert list(fit.percentile([0.75, 0.5])) == [quantiles.loc[0.25], quantiles.loc[0.5]]
    men = lung_fit(0)  # survfit's median for men, from fixtures/lung_quantiles.csv
    quantile = pd.read_csv(FIXTURES / "lung_quantiles.csv")
    assert men.percentile(0.5) == quantile.query("group == 1 and p == 0.5")["quantile"].item()


def test_summary_is_one_row_and_print_summary_prints_the_text(capsys):
    fit = lung_fit(0.3, label="mix")
    row = fit.summary()
    assert isinstance(row, pd.DataFrame) and row.index.tolist() == ["mix"]
    assert list(row.columns) == ["n", "events", "n.censor", "median", "conf.low", "conf.high",
                                 "pmix", "nmix", "conf.int", "check.statistic",
                                 "check.p.value"]
    median = fit.quantile(0.5)
    assert (row["n"].item(), row["events"].item(), row["n.censor"].item()) == (228, 165, 63)
    assert_same_bits(row[["median", "conf.low", "conf.high"]].to_numpy(),
                     median[["quantile", "lower", "upper"]].to_numpy(), "the median")
    assert (row["pmix"].item(), row["nmix"].item()) == (0.3, math.inf)
    assert_same_bits(row["check.statistic"], [fit.check.statistic], "the check")
    with_rmean = lung_fit(0.3, method="curves").summary(rmean=365)
    area = lung_fit(0.3, method="curves").rmst(365)
    assert_same_bits(with_rmean[["rmean", "rmean.se", "rmean.lower", "rmean.upper"]],
                     area[["rmean", "se", "lower", "upper"]], "the restricted mean")
    fit.print_summary()
    assert capsys.readouterr().out == fit.summary_text() + "\n" == str(fit) + "\n"
    assert fit.summary_text().startswith("tavisk: mixture of two samples")


def test_the_paper_table_has_counts_per_group_and_cells_of_estimate_and_limits():
    fit = lung_fit(0.5)
    table = fit.summary_table([180, 365, 730, 5000])
    assert list(table.columns) == ["time", "sex = male: at risk", "sex = male: events",
                                   "sex = male: censored", "sex = female: at risk",
                                   "sex = female: events", "sex = female: censored",
                                   "S(t) (95% CI)"]
    at = fit.at([180, 365, 730, 5000])
    cells = [f"{s:.2f} ({lo:.2f} to {hi:.2f})" for s, lo, hi in
             zip(at["surv"][:3], at["lower"][:3], at["upper"][:3])]
    assert table["S(t) (95% CI)"].tolist() == cells + ["NA"]
    assert table["S(t) (95% CI)"][0] == "0.74 (0.69 to 0.80)"
    # Events and censorings since the previous row's time, counted from the subjects.
    edges = [0, 180, 365, 730, 5000]
    for sex in ("male", "female"):
        subjects = LUNG[LUNG.sex == sex]
        for k in range(4):
            inside = subjects[(subjects.time > edges[k]) & (subjects.time <= edges[k + 1])]
            assert table[f"sex = {sex}: events"][k] == (inside.status == 2).sum()
            assert table[f"sex = {sex}: censored"][k] == (inside.status == 1).sum()
            assert table[f"sex = {sex}: at risk"][k] == (subjects.time >= edges[k + 1]).sum()
    assert fit.summary_table([365], decimals=3)["S(t) (95% CI)"][0] == \
        f"{at['surv'][1]:.3f} ({at['lower'][1]:.3f} to {at['upper'][1]:.3f})"
    assert len(fit.summary_table()) == len(fit._core.default_times())
    # A time before the first event is the curve at 1, as every front end reads it.
    assert fit.summary_table([-1])["S(t) (95% CI)"][0] == "1.00 (1.00 to 1.00)"
    with pytest.raises(ValueError, match="times must not hold NaN"):
        fit.summary_table([math.nan])


def test_a_ranges_summary_and_paper_table_have_a_row_and_a_column_per_pmix():
    fits = lung_fit([0.3, 0.5], label="mix")
    rows = fits.summary()
    assert rows["pmix"].tolist() == [0.3, 0.5]
    assert rows.iloc[[1]].equals(lung_fit(0.5, label="mix").summary())
    assert str(fits) == fits.summary_text() and "  pmix = 0.5: median " in str(fits)
    table = fits.summary_table([365])
    assert list(table.columns[-2:]) == ["S(t) (95% CI) at pmix = 0.3",
                                        "S(t) (95% CI) at pmix = 0.5"]
    assert table.iloc[0, -1] == lung_fit(0.5).summary_table([365]).iloc[0, -1]
    assert table.iloc[0, -2] == lung_fit(0.3).summary_table([365]).iloc[0, -1]
    assert table.iloc[0, -1] != table.iloc[0, -2]


def test_the_bootstraps_values_at_times_are_a_data_frame_like_the_fits():
    fit = lung_fit(0.5)
    boot = tavisk.bootstrap(fit, 20, seed=1, executor="serial")
    at = boot.at([365, 180])
    assert isinstance(at, pd.DataFrame) and isinstance(fit.at([365, 180]), pd.DataFrame)
    assert at["time"].tolist() == fit.at([365, 180])["time"].tolist() == [180, 365]
    assert list(at.columns) == ["time", "boot.std.err", "boot.lower", "boot.upper", "n.boot"]
