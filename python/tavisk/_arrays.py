# SPDX-License-Identifier: MIT
"""Checking and converting the wrappers' arguments.

Only structure is checked here: the shape, the kind of number, and
whether a row count or a count fits the library's 32-bit counts.  Values
pass through unchanged (NaN, infinities, unordered times, shares or
weights outside [0, 1]): the library gives each of them a defined result.

Kinds of number: floating arrays and integer arrays are taken; booleans,
complex numbers, strings and objects are refused.  Integers (and wider
floats) are converted to float64 only when every value converts exactly.
"""

import numpy as np

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def table(value, name):
    """Returns (column-by-column float64 vector, row count) of an (n, 2) table."""
    array = _as_array(value, name)
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"{name} must have shape (n, 2), got shape {array.shape}")
    _check_rows(array.shape[0], name)
    floats = _to_float64(array, name)
    # Column 1 then column 2, as the library lays out a table.
    return _contiguous(np.ravel(floats, order="F")), array.shape[0]


def vector(value, name):
    """Returns (contiguous float64 vector, length) of a 1-D array of numbers."""
    array = _one_dimensional(value, name)
    _check_rows(array.shape[0], name)
    return _contiguous(_to_float64(array, name)), array.shape[0]


def real(value, name):
    """Returns a Python float equal to value: an int or a float, not a bool."""
    value = _unwrap_0d(value)
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name} must be a real number, not a bool")
    if isinstance(value, (int, np.integer)):
        try:
            converted = float(int(value))
        except OverflowError:
            converted = None
        if converted is None or converted != int(value):
            raise ValueError(f"{name} = {value} cannot be held exactly by a double")
        return converted
    if isinstance(value, (float, np.floating)):
        converted = float(value)
        if converted != value and not np.isnan(value):
            raise ValueError(f"{name} = {value!r} cannot be held exactly by a double")
        return converted
    raise ValueError(f"{name} must be a real number (int or float), got {type(value).__name__}")


def count(value, name):
    """Returns a Python int in the 32-bit range: an int, not a bool or a float."""
    value = _unwrap_0d(value)
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, got {type(value).__name__}")
    value = int(value)
    if not INT32_MIN <= value <= INT32_MAX:
        raise ValueError(f"{name} = {value} does not fit a 32-bit count "
                         f"[{INT32_MIN}, {INT32_MAX}]")
    return value


def numbers(value, name):
    """Returns a 1-D array of numbers as float64 (for subject times)."""
    return _to_float64(_one_dimensional(value, name), name)


def _one_dimensional(value, name):
    array = _as_array(value, name)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, got shape {array.shape}")
    return array


def _as_array(value, name):
    if isinstance(value, np.ma.MaskedArray):
        raise ValueError(f"{name} must not be a masked array: fill or drop the masked values")
    try:
        return np.asarray(value)
    except (ValueError, TypeError) as error:
        raise ValueError(f"{name} is not a rectangular array: {error}") from None


def _check_rows(rows, name):
    # Checked on the shape alone, before anything is copied.
    if rows > INT32_MAX:
        raise ValueError(f"{name} has {rows} rows; a 32-bit count holds at most {INT32_MAX}")


def _to_float64(array, name):
    kind = array.dtype.kind
    if kind == "b":
        raise ValueError(f"{name} must hold numbers, not booleans")
    if kind == "c":
        raise ValueError(f"{name} must hold real numbers, not complex ones")
    if kind not in "iuf":
        raise ValueError(f"{name} must hold numbers, got dtype {array.dtype}")
    with np.errstate(all="ignore"):
        converted = array.astype(np.float64, copy=False)
    if not _converted_exactly(array, converted):
        raise ValueError(f"{name} holds values that a double cannot hold exactly")
    return converted


def _converted_exactly(array, converted):
    kind, size = array.dtype.kind, array.dtype.itemsize
    if (kind == "f" and size <= 8) or (kind in "iu" and size <= 4):
        return True  # every value of these types is a double
    with np.errstate(all="ignore"):
        if kind == "f":
            return np.array_equal(converted.astype(array.dtype), array, equal_nan=True)
        # A 64-bit integer near its type's limit may round to 2**63 or 2**64,
        # which does not convert back: such a value was not exact anyway.
        limit = 2.0**63 if kind == "i" else 2.0**64
        if not np.all(converted < limit):
            return False
        return np.array_equal(converted.astype(array.dtype), array)


def _contiguous(array):
    return np.require(array, dtype=np.float64, requirements=["C", "A"])


def _unwrap_0d(value):
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return value[()]
    return value
