# SPDX-License-Identifier: MIT
"""The estimate and the three small routines, called through ctypes."""

import ctypes

import numpy as np

from . import _arrays
from ._library import _double_p, library


def _pointer(array):
    return array.ctypes.data_as(_double_p)


class Estimate:
    """The library's results for one call, one element per grid row.

    time    the grid times (column 1 of the grid, as float64)
    share   the grid shares of sample 2 (column 2 of the grid)
    surv    the estimate of the mixture's survival at each grid time
    sesurv  its standard error
    lower   lower limit of the 95% band
    upper   upper limit of the 95% band
    infl1   final per-row accumulators of sample 1, one per row of tab1
    infl2   the same for sample 2
    pmix, nmix  the weight of sample 2 and the trials behind it

    The result arrays hold exactly the bits that the library wrote.
    """

    def __init__(self, time, share, pmix, nmix, infl1, infl2, surv, sesurv, upper, lower):
        self.time = time
        self.share = share
        self.pmix = pmix
        self.nmix = nmix
        self.infl1 = infl1
        self.infl2 = infl2
        self.surv = surv
        self.sesurv = sesurv
        self.upper = upper
        self.lower = lower

    def __len__(self):
        return len(self.time)

    def __repr__(self):
        return (f"<tavisk.Estimate: {len(self)} grid rows, pmix={self.pmix!r}, "
                f"nmix={self.nmix}>")

    def plot(self, path=None, ax=None):
        """Draws the step curve with its shaded 95% band; see tavisk.plot_estimate."""
        from ._plot import plot_estimate

        return plot_estimate(self, path=path, ax=ax)


def estimate(tab1, tab2, pmix, nmix, grid):
    """Mixture survival estimate on a grid, with standard error and 95% band.

    tab1, tab2  array-likes of shape (n, 2): per row a time and the number
                of that sample still at risk at that time.
    pmix        the weight of sample 2 in the mixture (int or float).
    nmix        the number of trials behind pmix (Python or numpy integer).
    grid        array-like of shape (k, 2): per row an event time and the
                share of that event that belongs to sample 2.

    Returns an Estimate.  Tables are passed to the library column by column
    as float64; integer tables are converted when every value is exactly a
    double.  Zero rows (shape (0, 2)) are allowed and mean an empty table.

    Raises ValueError, without calling the library, for structural misuse:
    a shape other than (n, 2); booleans, complex numbers, strings or objects;
    integers that a double cannot hold exactly; more rows than a 32-bit count
    holds; pmix that is not an int or a float (a bool is refused); nmix that
    is not an integer (bools and floats are refused, even integral ones) or
    lies outside the 32-bit range.

    Values are not checked and pass through to the library as they are:
    NaN and infinite times, unordered tables, pmix or shares outside [0, 1]
    and an empty table give the library's own defined results (NaNs,
    infinities, estimates above 1), never an exception.
    """
    flat1, n1 = _arrays.table(tab1, "tab1")
    flat2, n2 = _arrays.table(tab2, "tab2")
    pmix = _arrays.real(pmix, "pmix")
    nmix = _arrays.count(nmix, "nmix")
    flat_grid, ngrid = _arrays.table(grid, "grid")

    lib = library()
    infl1, infl2 = np.empty(n1), np.empty(n2)
    surv, sesurv, upper, lower = (np.empty(ngrid) for _ in range(4))
    c_n1, c_n2, c_ngrid = ctypes.c_int32(n1), ctypes.c_int32(n2), ctypes.c_int32(ngrid)
    c_pmix, c_nmix = ctypes.c_double(pmix), ctypes.c_int32(nmix)
    lib.estimator_(_pointer(flat1), ctypes.byref(c_n1), _pointer(flat2), ctypes.byref(c_n2),
                   ctypes.byref(c_pmix), ctypes.byref(c_nmix),
                   _pointer(flat_grid), ctypes.byref(c_ngrid),
                   _pointer(infl1), _pointer(infl2),
                   _pointer(surv), _pointer(sesurv), _pointer(upper), _pointer(lower))
    # Row k of the grid sits at k and ngrid + k of the column-by-column copy.
    time = flat_grid[:ngrid].copy()
    share = flat_grid[ngrid:].copy()
    return Estimate(time, share, pmix, nmix, infl1, infl2, surv, sesurv, upper, lower)


def samplemean(x):
    """The library's mean of a 1-D array: its running sum in order, over n."""
    flat, n = _arrays.vector(x, "x")
    return library().samplemean_(_pointer(flat), ctypes.byref(ctypes.c_int32(n)))


def samplevar(x):
    """The library's one-pass sample variance of a 1-D array, divisor n - 1."""
    flat, n = _arrays.vector(x, "x")
    return library().samplevar_(_pointer(flat), ctypes.byref(ctypes.c_int32(n)))


def stepout(tab, t):
    """Column 2 of the first row of the (n, 2) table whose time is >= t; 0 if none."""
    flat, nrow = _arrays.table(tab, "tab")
    t = _arrays.real(t, "t")
    return library().stepout_(_pointer(flat), ctypes.byref(ctypes.c_int32(nrow)),
                              ctypes.byref(ctypes.c_double(t)))
