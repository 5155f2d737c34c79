# SPDX-License-Identifier: MIT
"""estimate(): which arguments it takes, how it lays them out, what it refuses."""

import math

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import tavisk
import tavisk._estimate
from support import assert_same_bits

TAB1 = np.array([[1, 5], [2, 4], [3, 3], [4, 2], [5, 1]], dtype=np.float64)
TAB2 = np.array([[1.5, 4], [2.5, 3], [3.5, 2], [4.5, 1]], dtype=np.float64)
GRID = np.array([[1, 0], [1.5, 1], [2, 0], [2.5, 0.5]], dtype=np.float64)
ARGS = {"tab1": TAB1, "tab2": TAB2, "pmix": 0.3, "nmix": 100, "grid": GRID}
OUTPUTS = ("surv", "sesurv", "upper", "lower", "infl1", "infl2")


def huge_table():
    """A table of 2**31 rows that takes no memory: every row is one row."""
    return as_strided(np.zeros(2), shape=(2**31, 2), strides=(0, 8))


def assert_same_results(a, b):
    for key in OUTPUTS + ("time", "share"):
        assert_same_bits(getattr(a, key), getattr(b, key), key)


REFUSED = [
    ("tab1", np.arange(5.0), r"tab1 must have shape \(n, 2\), got shape \(5,\)"),
    ("tab2", np.zeros((4, 3)), r"tab2 must have shape \(n, 2\), got shape \(4, 3\)"),
    ("grid", np.zeros((2, 2, 2)), r"grid must have shape \(n, 2\), got shape \(2, 2, 2\)"),
    ("grid", [], r"grid must have shape \(n, 2\), got shape \(0,\)"),
    ("tab1", TAB1 > 2, r"tab1 must hold numbers, not booleans"),
    ("grid", GRID + 0j, r"grid must hold real numbers, not complex ones"),
    ("tab1", TAB1.astype(str), r"tab1 must hold numbers, got dtype <U"),
    ("tab2", [[1.5, 4], [2.5, None]], r"tab2 must hold numbers, got dtype object"),
    ("tab1", [[1, 5], [2]], r"tab1 is not a rectangular array"),
    ("tab1", np.ma.masked_array(TAB1), r"tab1 must not be a masked array"),
    ("tab1", np.array([[1, 2**53 + 1]]), r"tab1 holds values that a double cannot hold exactly"),
    ("tab2", np.array([[1, 2**64 - 1]], dtype=np.uint64),
     r"tab2 holds values that a double cannot hold exactly"),
    ("tab1", huge_table(), r"tab1 has 2147483648 rows; a 32-bit count holds at most 2147483647"),
    ("grid", huge_table(), r"grid has 2147483648 rows"),
    ("pmix", True, r"pmix must be a real number, not a bool"),
    ("pmix", np.bool_(False), r"pmix must be a real number, not a bool"),
    ("pmix", "0.3", r"pmix must be a real number \(int or float\), got str"),
    ("pmix", None, r"pmix must be a real number \(int or float\), got NoneType"),
    ("pmix", 0.3 + 0j, r"pmix must be a real number \(int or float\), got complex"),
    ("pmix", 2**53 + 1, r"pmix = 9007199254740993 cannot be held exactly by a double"),
    ("nmix", 100.0, r"nmix must be an integer, got float"),
    ("nmix", np.float64(100), r"nmix must be an integer, got float64"),
    ("nmix", True, r"nmix must be an integer, got bool"),
    ("nmix", np.bool_(True), r"nmix must be an integer, got bool"),
    ("nmix", "100", r"nmix must be an integer, got str"),
    ("nmix", 2**31, r"nmix = 2147483648 does not fit a 32-bit count"),
    ("nmix", -(2**31) - 1, r"nmix = -2147483649 does not fit a 32-bit count"),
]


@pytest.mark.parametrize("name, value, message", REFUSED,
                         ids=[f"{n}-{m[:30]}" for n, _, m in REFUSED])
def test_structural_misuse_is_refused_before_the_library_is_called(monkeypatch, name, value,
                                                                    message):
    def no_library():
        raise AssertionError("the library was reached")

    monkeypatch.setattr(tavisk._estimate, "library", no_library)
    with pytest.raises(ValueError, match=message):
        tavisk.estimate(**dict(ARGS, **{name: value}))


def test_the_largest_counts_pass_the_check():
    # Just inside the range: refused for nothing but the library is reached.
    for nmix in (2**31 - 1, -(2**31), np.int64(7), np.uint8(7)):
        assert len(tavisk.estimate(**dict(ARGS, nmix=nmix))) == len(GRID)


LAYOUTS = [
    ("C order", lambda t: np.ascontiguousarray(t)),
    ("Fortran order", lambda t: np.asfortranarray(t)),
    ("transposed view", lambda t: np.ascontiguousarray(t.T).T),
    ("every other row of a bigger table", lambda t: np.repeat(t, 2, axis=0)[::2]),
    ("reversed twice", lambda t: t[::-1][::-1]),
    ("big-endian", lambda t: t.astype(">f8")),
    ("nested lists", lambda t: t.tolist()),
    ("float32 of exact values", lambda t: t.astype(np.float32)),
]


@pytest.mark.parametrize("layout", [f for _, f in LAYOUTS], ids=[n for n, _ in LAYOUTS])
def test_every_layout_of_the_same_values_gives_the_same_bits(layout):
    reference = tavisk.estimate(**ARGS)
    inputs = {key: layout(ARGS[key].copy()) for key in ("tab1", "tab2", "grid")}
    kept = {key: np.array(value, dtype=np.float64) for key, value in inputs.items()}
    result = tavisk.estimate(pmix=0.3, nmix=100, **inputs)
    assert_same_results(result, reference)
    for key, value in inputs.items():  # the inputs are left as they were
        assert_same_bits(np.array(value, dtype=np.float64), kept[key], key)


def test_integer_tables_convert_exactly():
    reference = tavisk.estimate(TAB1, TAB1 * 2, 0.5, 10, TAB1[:, ::-1] / 5)
    for dtype in (np.int8, np.int32, np.int64, np.uint16, np.uint64):
        ints = TAB1.astype(dtype)
        result = tavisk.estimate(ints, ints * 2, 0.5, 10, TAB1[:, ::-1] / 5)
        assert_same_results(result, reference)
    huge_but_exact = np.array([[2**62, 1]], dtype=np.int64)
    as_doubles = tavisk.estimate(huge_but_exact, TAB2, 0.3, 100, GRID)
    assert_same_results(as_doubles, tavisk.estimate(huge_but_exact.astype(float), TAB2, 0.3, 100,
                                                    GRID))


def test_scalars_of_other_types_give_the_same_bits():
    reference = tavisk.estimate(**ARGS)
    for pmix, nmix in ((np.float64(0.3), np.int32(100)), (np.array(0.3), np.array(100)),
                       (np.longdouble(0.3), np.int16(100))):
        assert_same_results(tavisk.estimate(TAB1, TAB2, pmix, nmix, GRID), reference)
    assert_same_results(tavisk.estimate(TAB1, TAB2, 0, 100, GRID),
                        tavisk.estimate(TAB1, TAB2, 0.0, 100, GRID))


def test_empty_grid_only_zeroes_the_accumulators():
    result = tavisk.estimate(TAB1, TAB2, 0.3, 100, np.empty((0, 2)))
    for key in ("surv", "sesurv", "upper", "lower", "time", "share"):
        assert getattr(result, key).shape == (0,)
    assert_same_bits(result.infl1, [0.0] * 5, "infl1")
    assert_same_bits(result.infl2, [0.0] * 4, "infl2")


def test_values_pass_through_unchecked():
    # A NaN time, an unordered table and pmix outside [0, 1] raise nothing:
    # the library's defined results come back.  A NaN grid time matches no
    # row, and the NaN it makes stays for the rest of the call.
    poisoned = tavisk.estimate(TAB1[::-1], TAB2, 0.3, 100, [[np.nan, 0], [1, 0]])
    assert np.isnan(poisoned.surv).all()
    # pmix = -1 weighs sample 2 by -1: its increment 0.25 is subtracted.
    rising = tavisk.estimate(TAB1, TAB2, -1, 100, [[1, 1.0]])
    assert rising.surv[0] == math.exp(0.25)
