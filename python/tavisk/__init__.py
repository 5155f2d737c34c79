"""tavisk from Python: the mixture survival estimate over ctypes and numpy.

    import tavisk
    tab1, tab2, grid = tavisk.tables_from_subjects(time, event, group)
    result = tavisk.estimate(tab1, tab2, pmix=0.5, nmix=42, grid=grid)
    result.surv, result.sesurv, result.lower, result.upper
    result.plot("curve.png")

The shared library is found through TAVISK_LIBRARY, then the repository's
build/ and build-tests/ folders, then the system loader; see library().
"""

from ._estimate import Estimate, estimate, samplemean, samplevar, stepout
from ._example import leukaemia_subjects
from ._library import Library, LibraryNotFoundError, library
from ._plot import plot_estimate
from ._subjects import SubjectTables, tables_from_subjects

__version__ = "1.0.0"

__all__ = [
    "Estimate", "Library", "LibraryNotFoundError", "SubjectTables", "estimate",
    "leukaemia_subjects", "library", "plot_estimate", "samplemean", "samplevar",
    "stepout", "tables_from_subjects",
]
