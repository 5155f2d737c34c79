# SPDX-License-Identifier: MIT
"""The built-in example: the 6-MP against placebo leukaemia remission data.

Remission times in weeks of the trial of Freireich et al. (1963), Blood 21,
699-716, as used by Gehan (1965), Biometrika 52, 203-223: 21 patients on
6-mercaptopurine (6-MP, 9 relapses, 12 censored) and 21 on placebo (all
relapsed).  The labels sort "6-MP" before "placebo", so 6-MP is sample 1,
as in the C example host examples/estimate.c.
"""

import numpy as np

# (time in weeks, event: 1 relapse, 0 censored)
_SIX_MP = [(6, 1), (6, 1), (6, 1), (6, 0), (7, 1), (9, 0), (10, 1), (10, 0), (11, 0),
           (13, 1), (16, 1), (17, 0), (19, 0), (20, 0), (22, 1), (23, 1), (25, 0),
           (32, 0), (32, 0), (34, 0), (35, 0)]
_PLACEBO = [(1, 1), (1, 1), (2, 1), (2, 1), (3, 1), (4, 1), (4, 1), (5, 1), (5, 1),
            (8, 1), (8, 1), (8, 1), (8, 1), (11, 1), (11, 1), (12, 1), (12, 1), (15, 1),
            (17, 1), (22, 1), (23, 1)]

SOURCE = ("leukaemia remission times in weeks, 6-MP against placebo "
          "(Freireich et al. 1963; Gehan 1965)")

# The defaults of the command line for this data set: both arms weigh the
# same, and the weight counts as a proportion seen in all 42 patients.
PMIX = 0.5
NMIX = 42


def leukaemia_subjects():
    """Returns (time, event, group) arrays, one element per patient."""
    records = [(t, e, "6-MP") for t, e in _SIX_MP] + [(t, e, "placebo") for t, e in _PLACEBO]
    time = np.array([r[0] for r in records], dtype=np.float64)
    event = np.array([r[1] for r in records], dtype=np.int64)
    group = np.array([r[2] for r in records])
    return time, event, group
