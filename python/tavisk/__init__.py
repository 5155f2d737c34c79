# SPDX-License-Identifier: MIT
"""tavisk from Python: the survival curve of a mixture of two samples.

    import pandas as pd
    import tavisk

    df = pd.read_csv("subjects.csv")            # one record per subject
    fit = tavisk.fit(df, time="time", event="status", group="arm", pmix=0.3, nmix=120)
    print(fit)                  # the short summary; fit.summary() is one row
    fit.table           # time, n.risk1, n.event1, ..., surv, std.err, lower, upper, ...
    fit.summary_table([365, 730])   # for a paper: "0.72 (0.67 to 0.78)", numbers at risk
    ax = fit.plot(color="C1")       # band and censor marks; kwargs go to matplotlib
    tavisk.add_at_risk_counts(fit, ax=ax)
    boot = tavisk.bootstrap(fit, replicates=1000)   # on all cores, or executor=
    boot.as_frame()     # ..., boot.std.err, boot.lower, boot.upper, n.boot
    tavisk.counts(df, time="time", event="status", group="arm")  # a counts table; also
                                # of a Dask DataFrame, and tavisk.counts_sql() of a database

tavisk.estimate() is the library's estimator itself, on tables that
tavisk.tables_from_subjects() builds.  The shared library is the one
bundled in the package, unless TAVISK_LIBRARY names another; see
tavisk.library().
"""

try:
    from ._version import __version__
except ImportError:
    raise ImportError(
        "tavisk is not built: this is the package's source folder.  Install it with "
        "pip install ./python (from the repository), which compiles the library into it"
    ) from None

from ._analysis import AnalysisNotFoundError
from ._bootstrap import Bootstrap, bootstrap
from ._counts import counts, counts_query, counts_sql
from ._estimate import Estimate, estimate, samplemean, samplevar, stepout
from ._example import leukaemia_subjects
from ._fit import (CensoringWarning, Check, Fit, GroupOrderWarning, PmixWarning, Ties,
                   TiesWarning, fit)
from ._library import Library, LibraryNotFoundError, library
from ._plot import add_at_risk_counts, plot_estimate
from ._range import FitRange
from ._standards import ICSS, ICSS_GROUPS, ICSS_SOURCE, icss_group, icss_weights
from ._strata import SmallRiskWarning, StrataFit
from ._subjects import SubjectTables, tables_from_subjects


def settings():
    """The analysis core's settings table: {name: {"default", "lowest", "highest", "flags",
    "choices"}}, every default and bound that fit(), bootstrap() and the command line take
    (a choice's default and choices by name; a default of NaN: none, or for conf_int the
    library's own band)."""
    from . import _analysis

    return _analysis.settings_table()


def __getattr__(name):
    # COLUMNS, the table's columns, comes from the analysis core, which is
    # loaded on first use rather than at import.
    if name == "COLUMNS":
        from ._fit import table_columns

        return table_columns()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


__all__ = [
    "__version__", "COLUMNS", "ICSS", "ICSS_GROUPS", "ICSS_SOURCE", "AnalysisNotFoundError",
    "Bootstrap", "CensoringWarning", "Check", "Estimate", "Fit", "FitRange", "GroupOrderWarning", "Library",
    "LibraryNotFoundError", "PmixWarning", "SmallRiskWarning", "StrataFit", "SubjectTables",
    "Ties", "TiesWarning",
    "add_at_risk_counts", "bootstrap", "counts", "counts_query", "counts_sql", "estimate", "fit",
    "icss_group", "icss_weights", "leukaemia_subjects", "library", "plot_estimate", "samplemean",
    "samplevar", "settings", "stepout", "tables_from_subjects",
]
