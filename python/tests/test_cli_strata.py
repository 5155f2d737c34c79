# SPDX-License-Identifier: MIT
"""The command line's weight per group (--pmix label=weight,... and icss1), --entry and
--where: the same bits as tavisk.fit on the same records, the records --where leaves out,
and each refusal's one line naming the option."""

import math

import pandas as pd
import pytest

import tavisk
from support import REPOSITORY, read_table_csv, run_cli, same_bits

SURVFIT = REPOSITORY / "tests" / "survfit"


@pytest.mark.parametrize("options, fit_options, keep", [
    (["--pmix", "icss1", "--nmix", "inf"], dict(pmix=tavisk.icss_weights(1), nmix=math.inf),
     None),
    (["--pmix", "15-44=0.1,45-54=0.2,55-64=0.3,65-74=0.4", "--nmix", "200",
      "--where", "group != '75+' and exit >= 10"],
     dict(pmix={"15-44": 0.1, "45-54": 0.2, "55-64": 0.3, "65-74": 0.4}, nmix=200.0),
     lambda d: (d["group"] != "75+") & (d["exit"] >= 10)),
])
def test_the_command_line_gives_fits_bits(tmp_path, options, fit_options, keep):
    path = SURVFIT / "records_colon.csv"
    done = run_cli(path, "--time", "exit", "--event", "status", *options, "--out", "-",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = read_table_csv(done.stdout)
    records = pd.read_csv(path)
    if keep is not None:
        records = records[keep(records)]
    fit = tavisk.fit(records, time="exit", event="status", group="group", **fit_options)
    for column in fit.table.columns:
        assert all(same_bits(a, b) for a, b in zip(table[column], fit.table[column])), column
    assert len(table["time"]) == len(fit.table)


def test_where_counts_the_records_it_leaves_out_and_entry_fits_delayed_entry(tmp_path):
    done = run_cli(SURVFIT / "records_mgus2.csv", "--time", "exit", "--event", "status",
                   "--entry", "entry", "--pmix", "F=0.5,M=0.5", "--nmix", "inf",
                   "--where", "entry >= 600", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    records = pd.read_csv(SURVFIT / "records_mgus2.csv")
    left_out = int((records["entry"] < 600).sum())
    assert f"  {left_out} records left out by --where" in done.stdout.splitlines()
    assert "tavisk: standardised curve of 2 groups, with delayed entry" in done.stdout


@pytest.mark.parametrize("options, line", [
    (["--pmix", "15-44=0.5,45-54=0.5", "--nmix", "inf"],
     "tavisk: --pmix has no weight for the group '55-64' of the data; give one weight per "
     "group: 15-44, 45-54, 55-64, 65-74, 75+"),
    (["--pmix", "icss1", "--nmix", "inf", "--where", "age > 3"],
     "tavisk: --where: no column 'age' in the header, which names exit, status, group"),
    (["--pmix", "icss1", "--nmix", "inf", "--entry", "start"],
     "tavisk: --entry: no column 'start' in the header, which names exit, status, group"),
    (["--pmix", "icss1", "--nmix", "inf", "--bootstrap", "100"],
     "tavisk: --bootstrap is not built for a weight per group, --entry, --id or --where yet; "
     "leave it out"),
])
def test_refusals_are_one_line_naming_the_option(tmp_path, options, line):
    done = run_cli(SURVFIT / "records_colon.csv", "--time", "exit", "--event", "status",
                   *options, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr.strip().splitlines() == [line]
