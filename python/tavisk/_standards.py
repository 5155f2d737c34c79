# SPDX-License-Identifier: MIT
"""Standard populations for age-standardised survival: the International Cancer Survival
Standard (ICSS) weights, and the helpers that put a user's ages or age groups onto them.

Source: Corazziari I, Quinn M, Capocaccia R. Standard cancer patient population for age
standardising survival ratios. European Journal of Cancer 2004; 40(15): 2307-2316.
doi:10.1016/j.ejca.2004.07.002.

The paper defines three standards of five age groups at diagnosis, each the age mix of
cancer patients for a pattern of incidence by age: ICSS 1 for cancers whose incidence
rises with age, ICSS 2 for those whose incidence is broadly constant with age, and ICSS 3
for those that mainly affect young adults.  It says which cancer sites take which set.
The same weights are R's data set ``icss`` (r/tavisk/data/icss.csv); the tests check that
the two agree and that each set sums to one.
"""

import math
from collections.abc import Mapping

ICSS_SOURCE = ("Corazziari I, Quinn M, Capocaccia R. Standard cancer patient population for "
               "age standardising survival ratios. Eur J Cancer 2004;40(15):2307-16. "
               "doi:10.1016/j.ejca.2004.07.002")

# The five age groups, in years at diagnosis: the lower bound of each, the last open.
ICSS_GROUPS = ("15-44", "45-54", "55-64", "65-74", "75+")
ICSS_LOWER = (15, 45, 55, 65, 75)

# The weights of each standard, in the order of ICSS_GROUPS.
ICSS = {
    1: (0.07, 0.12, 0.23, 0.29, 0.29),
    2: (0.28, 0.17, 0.21, 0.20, 0.14),
    3: (0.60, 0.10, 0.10, 0.10, 0.10),
}


def _standard(standard):
    if isinstance(standard, bool) or standard not in ICSS:
        raise ValueError(f"standard must be 1, 2 or 3 (ICSS 1, 2 or 3), got {standard!r}")
    return ICSS[standard]


def icss_weights(standard=1, groups=None):
    """The ICSS weights as a dict, ready for ``pmix=``.

    Without ``groups``: {"15-44": 0.07, "45-54": 0.12, ...}, the five ICSS groups.

    With ``groups``, a mapping from each ICSS group to the label of your own group that
    holds it (several ICSS groups may go to one of yours, when your groups are wider):
    the weight of each of your groups is the sum of the weights of the ICSS groups mapped
    to it, added in the ICSS groups' order.  Every ICSS group must be mapped, and to one
    group only: a group of yours that holds part of an ICSS group (a cut inside it) has
    no weight in the standard; cut your ages at the ICSS bounds instead (icss_group).

        icss_weights(1, {"15-44": "<55", "45-54": "<55", "55-64": "55-64",
                         "65-74": "65+", "75+": "65+"})
        # {"<55": 0.19, "55-64": 0.23, "65+": 0.58}
    """
    weights = _standard(standard)
    if groups is None:
        return dict(zip(ICSS_GROUPS, weights))
    if not isinstance(groups, Mapping):
        raise TypeError("groups must map each ICSS group ('15-44', ..., '75+') to the label "
                        f"of your group that holds it, got {type(groups).__name__}")
    unknown = [key for key in groups if key not in ICSS_GROUPS]
    if unknown:
        raise ValueError(f"groups names {unknown[0]!r}, which is not an ICSS group; the "
                         "ICSS groups are " + ", ".join(repr(g) for g in ICSS_GROUPS))
    missing = [g for g in ICSS_GROUPS if g not in groups]
    if missing:
        raise ValueError(f"groups maps no group of yours to the ICSS group {missing[0]!r}; "
                         "map every ICSS group (several may go to one of yours)")
    out = {}
    for group, weight in zip(ICSS_GROUPS, weights):
        label = groups[group]
        out[label] = out[label] + weight if label in out else weight
    return out


def icss_group(age):
    """The ICSS age group of each age at diagnosis, in years: "15-44" for 15 <= age < 45,
    ..., "75+" for 75 and over.  Takes a number, a sequence, a NumPy array or a pandas
    Series; gives a label, a list of labels, or for a Series a Categorical Series of the
    five groups in age order.  A missing age (None or NaN) gives None (NaN in a Series).
    An age under 15 is refused, naming its position: the standard is of adult patients,
    so leave children out of the data before standardising."""
    try:
        import pandas as pd
    except ImportError:  # pandas is optional
        pd = None
    if pd is not None and isinstance(age, pd.Series):
        labels = icss_group(age.tolist())
        return pd.Series(pd.Categorical(labels, categories=ICSS_GROUPS, ordered=True),
                         index=age.index, name=age.name)
    scalar = not hasattr(age, "__len__")
    values = [age] if scalar else list(age.tolist() if hasattr(age, "tolist") else age)
    out = []
    for i, value in enumerate(values):
        if value is None or (isinstance(value, float) and math.isnan(value)):
            out.append(None)
            continue
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError(f"age must hold numbers (years at diagnosis), got {value!r}"
                            + ("" if scalar else f" at position {i}"))
        if not value >= ICSS_LOWER[0]:
            raise ValueError(f"age {value!r}" + ("" if scalar else f" at position {i}") +
                             " is under 15: the ICSS weights are of patients aged 15 and "
                             "over; leave younger patients out before standardising")
        k = sum(1 for lower in ICSS_LOWER if value >= lower) - 1
        out.append(ICSS_GROUPS[k])
    return out[0] if scalar else out
