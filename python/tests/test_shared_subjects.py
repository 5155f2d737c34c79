# SPDX-License-Identifier: MIT
"""One subjects file through fit() and through the command line: the same samples, the same bits.

tests/vectors/shared_subjects.csv is the file that every front end fits.
Its labels, "control" (listed first) and "Treated", sort one way by code
point, the rule of every front end ("Treated" first, as in R's C locale),
and the other way in a case-blind or first-seen order.  It has tied event
times within and across the groups, and censorings tied with events.
"""

import pandas as pd

import tavisk
from support import VECTORS, assert_same_bits, read_table_csv, run_cli

SHARED = VECTORS / "shared_subjects.csv"
PMIX, NMIX = 0.4, 29
BITS = ("surv", "std.err", "lower", "upper")


def test_fit_and_the_command_line_give_the_same_samples_and_bits(tmp_path):
    fitted = tavisk.fit(pd.read_csv(SHARED), time="time", event="event", group="group",
                        pmix=PMIX, nmix=NMIX)
    assert fitted.labels == ("Treated", "control")
    assert fitted.n == (15, 15) and fitted.events == (9, 10)

    done = run_cli(SHARED, "--pmix", PMIX, "--nmix", NMIX, "--out", "table.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[3].split()[:5] == ["sample", "1:", "group", "=", "Treated"]
    assert lines[4].split()[:5] == ["sample", "2:", "group", "=", "control"]

    table = read_table_csv(tmp_path / "table.csv")
    assert len(table["time"]) == len(fitted.table) == 14
    for key in ("time", "n.risk1", "n.event1", "n.risk2", "n.event2") + BITS:
        assert_same_bits(table[key], fitted.table[key].to_numpy(dtype=float), key)
