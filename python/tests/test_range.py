# SPDX-License-Identifier: MIT
"""pmix by label and as a range, in Python and on the command line."""

import math
import warnings

import numpy as np
import pytest

import tavisk
from support import read_table_csv, run_cli

TIME, EVENT, GROUP = tavisk.leukaemia_subjects()


def fit(**options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(time=TIME, event=EVENT, group=GROUP, nmix=42, **options)


def test_pmix_named_by_a_group_weights_that_group_which_becomes_sample_2():
    by_label = fit(pmix={"6-MP": 0.3})
    by_reference = fit(pmix=0.3, reference="placebo")
    assert by_label.labels == ("placebo", "6-MP") == by_reference.labels
    assert np.array_equal(by_label.table["surv"], by_reference.table["surv"])
    assert "pmix = 0.3 (weight of group = 6-MP)" in by_label.summary_text()
    flipped = fit(pmix={"placebo": 0.3})
    assert flipped.labels == ("6-MP", "placebo")
    for bad, message in (({"north": 0.3}, "'north', which is not one of the two groups"),
                         # A dict of several labels is a weight per group: these are none.
                         ({"a": 0.3, "b": 0.4}, "gives a weight for 'a', which is not a group")):
        with pytest.raises(ValueError, match=message):
            fit(pmix=bad)
    with pytest.raises(ValueError, match="pmix is given for '6-MP', which reference makes "
                                         "sample 1"):
        fit(pmix={"6-MP": 0.3}, reference="6-MP")


def test_several_values_of_pmix_give_a_range_of_fits_each_as_alone():
    weights = [0.3, 0.4, 0.5]
    fits = fit(pmix={"6-MP": weights}, method="curves")
    assert isinstance(fits, tavisk.FitRange) and len(fits) == 3
    assert fits.pmix.tolist() == weights
    alone = fit(pmix={"6-MP": 0.4}, method="curves")
    assert np.array_equal(fits[1].table["surv"], alone.table["surv"])
    table = fits.table
    assert list(table.columns[:2]) == ["pmix", "time"]
    assert len(table) == 3 * len(alone.table)
    lines = [line for line in fits.summary_text(times=[5, 10]).splitlines()
             if line.startswith("  pmix = ")]
    assert len(lines) == 3
    assert lines[1].startswith("  pmix = 0.4: median ") and "; at 5: 0." in lines[1]
    # The envelope holds every curve of the range.
    envelope = fits.envelope()
    known = ~np.isnan(envelope["high"])
    for each in fits:
        at = each.at(envelope["time"][known])
        assert (envelope["low"][known].to_numpy() <= at["surv"].to_numpy() + 1e-15).all()
        assert (at["surv"].to_numpy() <= envelope["high"][known].to_numpy() + 1e-15).all()
    assert envelope["time"].iloc[-1] == alone.defined_to  # held to where it is defined
    assert fits.contrast(0.3, 0.5).equals(alone.contrast(0.3, 0.5))
    assert len(fit(pmix=np.arange(0.3, 0.51, 0.05))) == 5


@pytest.mark.parametrize("option, weights", [
    ("6-MP=0.3,0.5", [0.3, 0.5]),
    ("6-MP=0.3:0.5:0.05", [0.3, 0.35, 0.4, 0.45, 0.5]),
    ("0.3:0.3:0.1", [0.3]),
])
def test_the_command_line_takes_a_range_and_writes_the_stacked_table(tmp_path, option, weights):
    done = run_cli("--pmix", option, "--nmix", "42", "--times", "5,10", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stdout.splitlines() if line.startswith("  pmix = ")]
    assert [float(line.split()[2].rstrip(":")) for line in lines] == weights
    csv = run_cli("--pmix", option, "--nmix", "42", "--out", "-", cwd=tmp_path)
    table = read_table_csv(csv.stdout)
    assert sorted(set(np.asarray(table["pmix"]).tolist())) == weights
    single = read_table_csv(run_cli("--pmix", f"6-MP={weights[0]}", "--nmix", "42", "--out", "-",
                                    cwd=tmp_path).stdout)
    first = np.asarray(table["pmix"]) == weights[0]
    if option.startswith("6-MP"):
        assert np.array_equal(np.asarray(table["surv"])[first], np.asarray(single["surv"]))


@pytest.mark.parametrize("arguments, message", [
    (["--pmix", "0.3:0.1:0.1"], "--pmix 0.3:0.1:0.1 goes down: FROM must be at most TO"),
    (["--pmix", "0:1:1e-12"], "--pmix 0:1:1e-12 makes 1000000000001 values, more than the "
                              "10001 a range may have"),
    (["--pmix", "0:1:inf"], "--pmix 0:1:inf has no step: STEP must be > 0 and finite"),
    (["--pmix", "x=0.2,oops"], "--pmix must be a weight"),
    (["--pmix", "north=0.3"], "'north', which is not one of the two groups"),
    (["--pmix", "0.3,0.4", "--bootstrap", "20"],
     "--bootstrap, --rmean and --contrast take a single --pmix"),
    (["--pmix", "0.3,1.4"], "--pmix"),
])
def test_a_bad_pmix_on_the_command_line_is_one_line_and_status_2(tmp_path, arguments, message):
    done = run_cli(*arguments, "--nmix", "42", cwd=tmp_path)
    assert done.returncode == 2 and message in done.stderr, done.stderr
    assert len(done.stderr.strip().splitlines()) == 1 and done.stdout == ""
