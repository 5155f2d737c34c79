# SPDX-License-Identifier: MIT
"""Counts tables made where the records are: a pandas or Dask DataFrame, or a SQL database.

A counts table has one row per cell (group, time, status) that holds at
least one subject:

    time    the time, float64 (-0 is +0)
    event   1 for an event, 0 for a censoring (int64)
    group   the group's label, of the column's own type (integers stay
            integers, a Categorical keeps its categories)
    n       the number of subjects in the cell (int64)

sorted by group, time and event.  Groups are ordered as everywhere in
tavisk: a Categorical's categories in their order, otherwise numbers
numerically, False before True and strings by code point (README, "From
subjects to tables").  The counts are all that an estimate of tavisk uses
of the records, and they add across partitions, which is what lets the
data's own engine make them.  Later versions may add columns (delayed
entry adds one): select the columns by name.

Every engine ends in _table(): the engines only bring the cells, with their
raw statuses, to one place.  The statuses are read there, once the cells of
every partition are together, because the codings' rule looks at all of
them (a status whose largest value is 2 is read as 1/2).  The rule is the
analysis core's (TAVISK_STATUS_* in analysis/tavisk_analysis.h), and the
core applies it: it reads the distinct statuses, one record each.
"""

import decimal
import functools
import sys

import numpy as np

from . import _analysis, _subjects

COLUMNS = ("time", "event", "group", "n")
_ROLES = ("time", "event", "group")
# The event codings a caller may ask for, as the command line's --coding
# names them; None reads them as their values say.
_CODINGS = {"01": 2, "12": 3}  # TAVISK_STATUS_ZERO_ONE, TAVISK_STATUS_ONE_TWO
_FETCH_ROWS = 65536


def counts(frame, *, time, event, group, coding=None):
    """The counts table of one record per subject, from a pandas or a Dask DataFrame.

    frame   a pandas DataFrame, or a dask.dataframe.DataFrame
    time, event, group
            the names of frame's columns: follow-up times (numbers >= 0;
            +inf is a time), statuses (0/1 with 1 = event, 1/2 with 1 =
            censored and 2 = event as R's Surv reads a status whose largest
            value is 2, or booleans with True = event) and group labels
    coding  None: the statuses are read as their values say.  "01" or
            "12": every status in that coding, for records whose values
            cannot tell (a 1/2 column whose statuses are all 1, after a
            filter, is everyone censored, not everyone dead), as the
            command line's --coding

    Returns the counts table, a pandas DataFrame with the columns time,
    event, group and n (see the module's help).  A Dask frame is reduced
    on its workers: each partition's cells, then the sum of those in a
    tree; only cells travel, never records.

    Raises ValueError with one line naming the column, and the record
    where there is one (a DataFrame's row label; for Dask also the
    partition), for a column that is not there, a missing value, a
    negative or non-numeric time, or a status outside its coding.  Every
    column is named by the caller; none is guessed, and nothing is
    dropped: filter the frame first.
    """
    code = _coding(coding)
    dd = sys.modules.get("dask.dataframe")  # imported only for a frame that comes from it
    if dd is not None and isinstance(frame, dd.DataFrame):
        return _dask_counts(frame, _names(frame, time, event, group), code)
    pandas = sys.modules.get("pandas")
    if pandas is None or not isinstance(frame, pandas.DataFrame):
        raise ValueError(f"counts() takes a pandas or a Dask DataFrame, got "
                         f"{type(frame).__name__}; for a database use counts_sql()")
    names = _names(frame, time, event, group)
    part = frame[list(names)]
    try:
        cells, kind = _cells(part, names)
    except _subjects.SubjectError as error:
        raise ValueError(error.problem + _in(_row(part, error.position))) from None
    group_dtype = part[names[2]].dtype
    try:
        return _table(cells, names, _reading(kind, code, names), group_dtype)
    except _Fault as fault:
        raise ValueError(fault.text + _at(fault.held, _row(part, fault.first(part, names)))) \
            from None


def counts_query(table, *, time, event, group, where=None):
    """The GROUP BY query that counts_sql() runs, as text, for any SQL database.

    Every name is quoted as an SQL identifier ("a""b" for a"b), never
    pasted in as it is; table is a name, or a tuple of names such as
    ("registry", "subjects") for a table in a schema.  where is the
    caller's own SQL condition, put in as written (see counts_sql()).  The
    query selects the group, the time, the status and the count, one row
    per cell, unsorted: a database's ORDER BY follows its collation, so
    the sort is tavisk's own.
    """
    columns = [_identifier(name, role) for name, role in ((group, "group"), (time, "time"),
                                                          (event, "event"))]
    if len({group, time, event}) < 3:
        raise ValueError(f"time, event and group must name three different columns, got "
                         f"{time!r}, {event!r}, {group!r}")
    if isinstance(table, (tuple, list)):
        if not table:
            raise ValueError("table = () names no table")
        source = ".".join(_identifier(part, "table") for part in table)
    else:
        source = _identifier(table, "table")
    keys = ", ".join(columns)
    query = f"SELECT {keys}, COUNT(*)\nFROM {source}\n"
    if where is not None:
        if not isinstance(where, str) or not where.strip() or "\0" in where:
            raise ValueError(f"where must be an SQL condition as text, or None for every "
                             f"record; got {where!r}")
        # On lines of its own, so that a comment ending the condition (--)
        # cannot swallow the closing parenthesis or the GROUP BY.
        query += f"WHERE (\n{where}\n)\n"
    return query + f"GROUP BY {keys}"


def counts_sql(connection, table, *, time, event, group, where=None, coding=None):
    """The counts table of a database table, counted by the database: one GROUP BY.

    connection  any DB-API 2 connection (sqlite3, psycopg2, ...).  A cursor
                is opened for the query and closed; the connection's
                transaction is the caller's, neither committed nor rolled
                back.
    table       the table (or view), a name or a tuple (schema, name); see
                counts_query()
    time, event, group
                the names of its columns, as for counts()
    where       None, or the caller's own SQL condition on the table's
                records, such as "diagnosis_year >= 2010", put into the
                query as written (WHERE (condition)).  It is SQL, run with
                the connection's rights: never pass text from someone you
                would not let run a query.
    coding      as for counts()

    Names are quoted as standard SQL identifiers, in double quotes (MySQL
    reads those only in its ANSI_QUOTES mode).  Returns the counts table,
    the same as counts() gives for the same records, bit for bit in time:
    the database's values are read as Python's driver gives them (a
    NUMERIC as its nearest double) and the cells that become one after that
    are added.  Raises ValueError for a missing value (NULL), a negative or
    non-numeric time, or a status outside its coding, naming the column
    and the number of records at fault; the query's own errors are the
    driver's.
    """
    import pandas

    code = _coding(coding)
    query = counts_query(table, time=time, event=event, group=group, where=where)
    names = (time, event, group)
    rows = []
    cursor = connection.cursor()
    try:
        cursor.execute(query)
        while True:
            batch = cursor.fetchmany(_FETCH_ROWS)
            if not batch:
                break
            rows.extend(batch)
    finally:
        cursor.close()
    columns = [list(c) for c in zip(*rows)] if rows else [[], [], [], []]
    # A NUMERIC comes as a Decimal: its nearest double, as a CSV reader
    # gives it for the same digits.
    for k in (1, 2):
        columns[k] = [float(v) if isinstance(v, decimal.Decimal) else v for v in columns[k]]
    part = pandas.DataFrame({time: pandas.Series(columns[1], dtype=object),
                             event: pandas.Series(columns[2], dtype=object),
                             group: _labels(columns[0], _label(group, "group"))})
    try:
        # One row per cell, each standing for its count of records.
        cells, kind = _cells(part, names, np.asarray(columns[3], dtype=np.int64))
    except _subjects.SubjectError as error:
        raise ValueError(f"{error.problem} in the database's records") from None
    try:
        return _table(cells, names, _reading(kind, code, names), None)
    except _Fault as fault:
        raise ValueError(fault.text + _at(fault.held, None)) from None


# ---------------------------------------------------------------- the cells

def _cells(part, names, n=None):
    """(the cells of a partition, the statuses' kind for the core).

    The cells are a DataFrame of group, time, event and n, one row per
    distinct (group, time, status), the statuses raw (float64), missing
    values kept as keys (NaN, None); n counts the records, or adds the given
    counts.  Raises SubjectError for a column of the wrong kind.
    """
    import pandas

    t, e, g = names
    time, _ = _numbers(part[t], _label(t, "time"), _times)
    status, kind = _numbers(part[e], _label(e, "event"), _subjects.statuses)
    labels = part[g]
    categorical = isinstance(labels.dtype, pandas.CategoricalDtype)
    # A Categorical is grouped by its codes (-1 where missing: pandas drops
    # a missing category from a grouping that keeps missing keys), and its
    # cells then carry their labels, which mean the same in every
    # partition.
    keys = labels.cat.codes.to_numpy() if categorical else labels.to_numpy()
    # Grouped as arrays: a DataFrame of them would first be copied into one
    # block, which costs half as much again as the grouping.
    grouped = pandas.Series(time if n is None else n).groupby([keys, time, status],
                                                              dropna=False, sort=False)
    cells = (grouped.size() if n is None else grouped.sum()).rename("n")
    cells.index.names = ["group", "time", "event"]
    cells = cells.reset_index()
    if categorical:
        categories = np.append(labels.cat.categories.to_numpy(dtype=object), None)
        cells["group"] = categories[cells["group"].to_numpy()]  # -1: the None
    return cells, kind


def _times(col, name):
    return _subjects.times(col, name) + 0.0, None  # -0 becomes +0, as in the core


def _numbers(series, name, convert):
    """(float64 values, NaN where missing; what else convert gives) of a column."""
    col = _subjects.column(series, name)
    if col.missing is None:
        return convert(col, name)
    kept = np.flatnonzero(~col.missing)
    try:
        values, other = convert(col.subset(kept), name)
    except _subjects.SubjectError as error:
        position = None if error.position is None else int(kept[error.position])
        raise _subjects.SubjectError(error.problem, position) from None
    out = np.full(len(col), np.nan)
    out[kept] = values
    return out, other


def _merged(cells):
    """Adds the cells that share group, time and event (missing ones included)."""
    return cells.groupby(["group", "time", "event"], dropna=False, sort=False)["n"] \
        .sum().reset_index()


def _dask_counts(frame, names, code):
    import pandas

    meta = frame._meta
    for name, role in zip(names, _ROLES):
        if role != "group" and meta[name].dtype == object:
            raise ValueError(f"{_label(name, role)} has dtype object in the Dask frame; give "
                             f"it numbers{' or booleans' if role == 'event' else ''} (astype, "
                             f"or dtype= when reading)")
    try:
        _, kind = _cells(meta[list(names)], names)
    except _subjects.SubjectError as error:
        raise ValueError(error.problem) from None
    group_dtype = meta[names[2]].dtype
    part = frame[list(names)]
    cells_meta = pandas.DataFrame({
        "group": pandas.Series([], dtype=object if isinstance(group_dtype,
                                                              pandas.CategoricalDtype)
                               else group_dtype),
        "time": pandas.Series([], dtype=np.float64),
        "event": pandas.Series([], dtype=np.float64),
        "n": pandas.Series([], dtype=np.int64)})
    # Each partition's group-by-sum on its worker, then sums of those in a
    # tree: what comes back is the cells, never the records.
    cells = part.map_partitions(_partition_cells, names, meta=cells_meta, enforce_metadata=False)
    merged = cells.reduction(_merged, aggregate=_merged, combine=_merged, meta=cells_meta)
    # Categories that Dask has not read yet (as from read_csv) differ from
    # partition to partition: the labels are sorted as labels are, and
    # become the categories.
    unknown = isinstance(group_dtype, pandas.CategoricalDtype) and not frame[names[2]].cat.known
    try:
        table = _table(merged.compute(), names, _reading(kind, code, names),
                       None if unknown else group_dtype)
        if unknown:
            table["group"] = pandas.Categorical(table["group"],
                                                categories=pandas.unique(table["group"]))
        return table
    except _Fault as fault:
        # A second pass, only now: the first record at fault, partition by
        # partition.
        firsts = part.map_partitions(_partition_first, names, fault.role, fault.test,
                                     meta=pandas.Series([], dtype=object)).compute()
        place = next((f"partition {i}, row {label!r}"
                      for i, label in enumerate(firsts.tolist()) if label is not None), None)
        raise ValueError(fault.text + _at(fault.held, place)) from None


def _partition_cells(part, names, partition_info=None):
    try:
        return _cells(part, names)[0]
    except _subjects.SubjectError as error:
        number = None if partition_info is None else partition_info["number"]
        row = _row(part, error.position)
        place = ", ".join(p for p in (None if number is None else f"partition {number}", row)
                          if p)
        raise ValueError(error.problem + _in(place)) from None


def _partition_first(part, names, role, test):
    import pandas

    position = _first(part, names, role, test)
    return pandas.Series([None if position is None else _plain(part.index[position])],
                         dtype=object)


# ---------------------------------------------------------------- the table

class _Fault(Exception):
    """A problem of the records: its line, the records that have it (held), and which
    values of its column (role) have it (test)."""

    def __init__(self, text, role, test, held):
        super().__init__(text)
        self.text, self.role, self.test, self.held = text, role, test, int(held)

    def first(self, part, names):
        """The position of the first record of part (the named columns) at fault, or None."""
        return _first(part, names, self.role, self.test)


def _first(part, names, role, test):
    name = names[_ROLES.index(role)]
    if role == "group":
        found = np.asarray(part[name].isna(), dtype=bool)
    else:
        convert = _times if role == "time" else _subjects.statuses
        found = test(_numbers(part[name], _label(name, role), convert)[0])
    found = np.flatnonzero(found)
    return int(found[0]) if len(found) else None


def _is_nan(values):
    return np.isnan(values)


def _is_negative(values):
    return values < 0


def _holds(value, values):
    return values == value


def _table(cells, names, reading, group_dtype):
    """The counts table of the cells (see the module's help); raises _Fault."""
    import pandas

    t, e, g = (_label(name, role) for name, role in zip(names, _ROLES))
    time, status = cells["time"].to_numpy(), cells["event"].to_numpy()
    labels, n = cells["group"], cells["n"].to_numpy(dtype=np.int64)
    for at_fault, text, role, test in (
            (np.isnan(time), f"{t} is missing", "time", _is_nan),
            (np.isnan(status), f"{e} is missing", "event", _is_nan),
            (np.asarray(labels.isna(), dtype=bool), f"{g} is missing", "group", None),
            (time < 0, f"{t} must be >= 0", "time", _is_negative)):
        if at_fault.any():
            if role == "time" and test is _is_negative:
                text += f", got {_plain(time[at_fault][0])!r}"
            raise _Fault(text, role, test, n[at_fault].sum())
    values = pandas.unique(status)
    try:
        events = _event_codes(values, reading)
    except _analysis.CoreError as error:
        held = values[error.record]
        raise _Fault(f"{e} {error.problem}", "event", functools.partial(_holds, held),
                     n[status == held].sum()) from None
    order = np.argsort(values, kind="stable")
    event = events[order][np.searchsorted(values[order], status)]
    # The cells stay apart: each coding reads its two values as two events.
    table = pandas.DataFrame({"group": labels.to_numpy(), "time": time, "event": event, "n": n})
    categories = None
    if isinstance(group_dtype, pandas.CategoricalDtype):
        categories = [_plain(c) for c in group_dtype.categories]
    rank = _group_ranks(table["group"], categories, g)
    table = table.iloc[np.lexsort((table["event"].to_numpy(), table["time"].to_numpy(), rank))]
    group = table["group"].reset_index(drop=True)
    if categories is not None:
        group = pandas.Series(pandas.Categorical(group, dtype=group_dtype))
    elif group_dtype is not None and group.dtype != group_dtype:
        group = group.astype(group_dtype)  # int32 labels stay int32
    return pandas.DataFrame({"time": table["time"].to_numpy(np.float64),
                             "event": table["event"].to_numpy(np.int64),
                             "group": group,
                             "n": table["n"].to_numpy(np.int64)})


def _event_codes(values, reading):
    """1 for each distinct status (float64, none missing) that the core reads as an event,
    0 for a censoring.  Raises CoreError naming the first value it refuses (its record is
    the value's index).

    The core reads them as records, each value at a time of its own, so that its counts
    tell how it read each; one more record puts a subject in sample 2, which the core
    requires."""
    k = len(values)
    if k == 0:
        return np.zeros(0, np.int64)
    time = np.arange(k + 1, dtype=np.float64)
    status = np.append(values, values[0])
    sample2 = np.zeros(k + 1, dtype=np.uint8)
    sample2[k] = 1
    samples = _analysis.Samples.from_records(time, status, sample2, reading)
    return samples.column("n.event1")[:k].astype(np.int64)


def _group_ranks(labels, categories, name):
    """Each label's place in tavisk's order of groups, as integers."""
    distinct = list(dict.fromkeys(_plain(v) for v in labels.tolist()))
    if categories is not None:
        place = {label: i for i, label in enumerate(categories)}
        ordered = sorted(distinct, key=place.__getitem__)
    else:
        try:
            ordered = sorted(distinct)
        except TypeError:
            kinds = sorted({type(v).__name__ for v in distinct})
            raise ValueError(f"{name} holds labels of types that do not sort together "
                             f"({', '.join(kinds)}); give it one type, or make it a pandas "
                             f"Categorical, whose categories are its order") from None
    rank = {label: i for i, label in enumerate(ordered)}
    return np.fromiter((rank[_plain(v)] for v in labels.tolist()), dtype=np.int64,
                       count=len(labels))


# ---------------------------------------------------------------- arguments and messages

def _coding(coding):
    if coding is None:
        return None
    if not isinstance(coding, str) or coding not in _CODINGS:
        raise ValueError(f"coding must be None, \"01\" or \"12\", got {coding!r}")
    return _CODINGS[coding]


def _reading(kind, code, names):
    """The core's coding of the statuses: the one asked for, else what their kind says."""
    if code is None:
        return kind
    if kind == _analysis.STATUS_LOGICAL:
        if code == _CODINGS["12"]:
            raise ValueError(f"{_label(names[1], 'event')} holds booleans (True = event); "
                             f"coding=\"12\" is for the numbers 1/2")
        return kind
    return code


def _names(frame, time, event, group):
    columns = list(getattr(frame, "columns", []))
    for role, name in zip(_ROLES, (time, event, group)):
        if name not in columns:
            shown = ", ".join(map(repr, columns[:20])) + (", ..." if len(columns) > 20 else "")
            raise ValueError(f"{role} = {name!r} is not a column of the frame; its columns are "
                             f"{shown}")
        if columns.count(name) > 1:
            raise ValueError(f"{role} = {name!r} names {columns.count(name)} columns of the "
                             f"frame; rename them so that each name is one column")
    if len({time, event, group}) < 3:
        raise ValueError(f"time, event and group must name three different columns, got "
                         f"{time!r}, {event!r}, {group!r}")
    return (time, event, group)


def _identifier(name, role):
    """name as a quoted SQL identifier; ValueError for one that cannot be quoted."""
    if not isinstance(name, str) or not name or "\0" in name:
        raise ValueError(f"{role} = {name!r} cannot be an SQL name: give a non-empty text "
                         f"without NUL characters")
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"{role} = {name!r} cannot be an SQL name: it is not valid "
                         f"Unicode text") from None
    return '"' + name.replace('"', '""') + '"'


def _labels(values, name):
    """The group labels of the query's results: of their own type where they share one
    (integers as int64), Python objects where they do not or one is missing."""
    import pandas

    col = _subjects.column(values, name)
    return pandas.Series(col.values if col.missing is None else np.asarray(values, dtype=object))


def _label(name, role):
    return f"{name} ({role}=)"


def _row(part, position):
    return None if position is None else f"row {_plain(part.index[position])!r}"


def _at(held, place):
    """Where the fault is: the record, and how many there are."""
    if place is None:
        return f" ({held} record{'s' if held != 1 else ''})"
    return f" ({place})" if held == 1 else f" ({held} records, the first at {place})"


def _in(place):
    return f" ({place})" if place else ""


def _plain(value):
    return value.item() if isinstance(value, np.generic) else value
