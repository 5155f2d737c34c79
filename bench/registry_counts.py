# SPDX-License-Identifier: MIT
"""Counts tables of a registry's size, made without the records, for the benchmarks of fits
and bootstraps from counts (bench/bootstrap_workers.py, bench/weights_survfit.R reads the
CSV that --write makes).

usage: registry_counts.py SUBJECTS OUT.csv

Two groups of SUBJECTS / 2 each; whole-day times from 1 to 3,650; each group's subjects
spread over its cells (day, event or censored) by one multinomial draw (numpy's
default_rng(20270105)) with the probabilities of an exponential time of mean 1,000 days
(group "trial") or 1,400 days (group "registry") and uniform censoring over 10 years.  The
table has the columns time, event, group, n: one row per cell with subjects."""

import sys

import numpy as np
import pandas as pd

SEED = 20270105
DAYS = 3650


def counts_table(subjects, seed=SEED):
    rng = np.random.default_rng(seed)
    day = np.arange(1, DAYS + 1, dtype=np.float64)
    frames = []
    for group, mean in (("registry", 1400.0), ("trial", 1000.0)):
        # Event on day d: the event time falls in (d - 1, d] and censoring after it; censored
        # on day d: the censoring falls there first (or the 10 years end).
        event_in = np.exp(-(day - 1) / mean) - np.exp(-day / mean)
        still = np.exp(-day / mean)
        uncensored = 1.0 - day / (DAYS + 1.0)
        p_event = event_in * (uncensored + 1.0 / (DAYS + 1.0))
        p_censor = still * (1.0 / (DAYS + 1.0))
        p_censor[-1] += still[-1] * uncensored[-1]
        p = np.concatenate([p_event, p_censor])
        n = rng.multinomial(subjects // 2, p / p.sum())
        frames.append(pd.DataFrame({"time": np.concatenate([day, day]),
                                    "event": np.repeat([1, 0], DAYS),
                                    "group": group, "n": n}))
    table = pd.concat(frames, ignore_index=True)
    return table[table["n"] > 0].reset_index(drop=True)


if __name__ == "__main__":
    counts_table(int(float(sys.argv[1]))).to_csv(sys.argv[2], index=False)
