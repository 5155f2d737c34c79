# SPDX-License-Identifier: MIT
"""Counts tables from pandas, Dask, SQLite and PostgreSQL against a pandas groupby of a CSV.

Run by the engines stage of tests/run.sh on the installed package, with a
PostgreSQL server of the stage's own (TAVISK_PGHOST and friends, from
tests/engines/postgres.sh) and a Dask LocalCluster on 127.0.0.1 that the
tests start and close.  Without the server the PostgreSQL tests skip,
unless TAVISK_REQUIRE_POSTGRES=1, as in the stage, makes that a failure.

The reference is the plainest one: the records read back from the CSV by
pandas (float_precision="round_trip", so that every time is the double
its digits name), statuses 1/2 turned into events by hand, and one
groupby.  Times are compared as bit patterns.
"""

import decimal
import logging
import math
import os
import sqlite3
import struct
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import tavisk

GROUPS = ["b", "a", "Ä", "c d"]  # "Ä" sorts after "c d" by code point, unlike most collations


def records(seed, n):
    """Records with the times that break a careless engine: many ties, long doubles that
    only a round-trip parser reads back exactly, 0, -0 and +inf."""
    rng = np.random.default_rng(seed)
    tied = np.round(rng.exponential(3.0, n), 1)
    long = rng.exponential(3.0, n) * (1 + 2.0**-40)
    time = np.where(rng.random(n) < 0.6, tied, long)
    time[:4] = [-0.0, 0.0, math.inf, 5e-324]  # -0 first: a cell keeps its first key
    return pd.DataFrame({"time": time, "status": rng.integers(1, 3, n),
                         "arm": rng.choice(GROUPS, n), "age": rng.integers(18, 90, n)})


def write_csv(frame, path):
    # repr() is the shortest text that reads back as the same double.
    lines = ["time,status,arm,age"] + [f"{t!r},{s},{g},{a}" for t, s, g, a in
                                       frame.itertuples(index=False)]
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def read_csv(path):
    return pd.read_csv(path, float_precision="round_trip", keep_default_na=False)


def expected_counts(frame):
    """The counts table by hand: 1/2 statuses, groups in code-point order."""
    plain = pd.DataFrame({"time": frame["time"] + 0.0, "event": frame["status"] - 1,
                          "group": frame["arm"]})
    table = plain.groupby(["group", "time", "event"]).size().rename("n").reset_index()
    table = table.sort_values(["group", "time", "event"], key=None, kind="stable")
    return table[["time", "event", "group", "n"]].reset_index(drop=True)


def assert_same_table(actual, expected):
    assert list(actual.columns) == ["time", "event", "group", "n"]
    assert len(actual) == len(expected)
    np.testing.assert_array_equal(actual["time"].to_numpy().view(np.uint64),
                                  expected["time"].to_numpy(np.float64).view(np.uint64))
    for column in ("event", "group", "n"):
        assert actual[column].tolist() == expected[column].tolist(), column
    assert actual["event"].dtype == np.int64 and actual["n"].dtype == np.int64


@pytest.fixture(scope="module")
def csv_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("records") / "records.csv"
    write_csv(records(2024, 20000), path)
    return path


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  silence_logs=logging.ERROR) as local:
        with distributed.Client(local) as client:
            assert all(a.startswith("tcp://127.0.0.1:") for a in client.nthreads())
            yield client


@pytest.fixture(scope="module")
def postgres():
    if not os.environ.get("TAVISK_PGHOST"):
        if os.environ.get("TAVISK_REQUIRE_POSTGRES") == "1":
            pytest.fail("TAVISK_REQUIRE_POSTGRES=1 but no server: TAVISK_PGHOST is not set")
        pytest.skip("no PostgreSQL server (tests/run.sh engines starts one)")
    psycopg2 = pytest.importorskip("psycopg2")
    connection = psycopg2.connect(host=os.environ["TAVISK_PGHOST"],
                                  port=os.environ.get("TAVISK_PGPORT", "5432"),
                                  user=os.environ.get("TAVISK_PGUSER", "tavisk"),
                                  dbname=os.environ.get("TAVISK_PGDATABASE", "postgres"))
    connection.autocommit = True
    yield connection
    connection.close()


def sqlite_of(frame, table="subjects", columns=("time", "status", "arm", "age")):
    connection = sqlite3.connect(":memory:")
    quoted = ", ".join('"' + c.replace('"', '""') + '"' for c in columns)
    connection.execute(f'CREATE TABLE "{table}" ({quoted})')
    connection.executemany(f'INSERT INTO "{table}" VALUES (?, ?, ?, ?)',
                           [tuple(row) for row in frame.astype(object).itertuples(index=False)])
    return connection


# ---------------------------------------------------------------- the same table everywhere

def test_pandas_gives_the_groupby_of_the_csv(csv_file):
    frame = read_csv(csv_file)
    assert_same_table(tavisk.counts(frame, time="time", event="status", group="arm"),
                      expected_counts(frame))


def test_dask_on_a_local_cluster_gives_the_groupby_of_the_csv(csv_file, cluster):
    dd = pytest.importorskip("dask.dataframe")
    frame = read_csv(csv_file)
    # Partitions that each hold only some cells, and a cell split over many.
    on_dask = dd.read_csv(str(csv_file), blocksize=50_000, dtype={"arm": object},
                          float_precision="round_trip", keep_default_na=False)
    assert on_dask.npartitions > 4
    assert_same_table(tavisk.counts(on_dask, time="time", event="status", group="arm"),
                      expected_counts(frame))
    # Categories that Dask has not read: each partition has its own.
    as_categories = dd.read_csv(str(csv_file), blocksize=50_000, dtype={"arm": "category"},
                                float_precision="round_trip", keep_default_na=False)
    assert not as_categories["arm"].cat.known
    table = tavisk.counts(as_categories, time="time", event="status", group="arm")
    assert list(table["group"].cat.categories) == sorted(GROUPS)
    assert_same_table(table.astype({"group": object}), expected_counts(frame))


def test_sqlite_gives_the_groupby_of_the_csv(csv_file):
    frame = read_csv(csv_file)
    with sqlite_of(frame) as connection:
        assert_same_table(tavisk.counts_sql(connection, "subjects", time="time",
                                            event="status", group="arm"),
                          expected_counts(frame))
        kept = tavisk.counts_sql(connection, "subjects", time="time", event="status",
                                 group="arm", where="age >= 50 -- the older half")
    assert_same_table(kept, expected_counts(frame[frame["age"] >= 50]))


def test_postgresql_gives_the_groupby_of_the_csv(csv_file, postgres):
    frame = read_csv(csv_file)
    with postgres.cursor() as cursor:
        cursor.execute("DROP TABLE IF EXISTS subjects")
        cursor.execute("CREATE TABLE subjects (time float8, status integer, arm text, "
                       "age integer)")
        with open(csv_file, encoding="utf-8") as stream:  # the server reads the CSV itself
            cursor.copy_expert("COPY subjects FROM STDIN WITH (FORMAT csv, HEADER true)",
                               stream)
    assert_same_table(tavisk.counts_sql(postgres, "subjects", time="time", event="status",
                                        group="arm"),
                      expected_counts(frame))
    assert_same_table(tavisk.counts_sql(postgres, ("public", "subjects"), time="time",
                                        event="status", group="arm", where="age >= 50"),
                      expected_counts(frame[frame["age"] >= 50]))


def test_postgresql_numeric_times_are_their_nearest_doubles_and_merge(postgres):
    # Two NUMERIC values that PostgreSQL keeps apart name one double: one cell.
    with postgres.cursor() as cursor:
        cursor.execute("DROP TABLE IF EXISTS numeric_times")
        cursor.execute("CREATE TABLE numeric_times (t numeric, s boolean, g integer)")
        cursor.execute("INSERT INTO numeric_times VALUES (0.1, true, 7), "
                       "(0.10000000000000000001, true, 7), (2.5, false, 7), (0.1, true, -3)")
    table = tavisk.counts_sql(postgres, "numeric_times", time="t", event="s", group="g")
    assert table["time"].tolist() == [0.1, 0.1, 2.5]
    assert table["event"].tolist() == [1, 1, 0]
    assert table["group"].tolist() == [-3, 7, 7] and table["group"].dtype == np.int64
    assert table["n"].tolist() == [1, 2, 1]
    assert float(decimal.Decimal("0.10000000000000000001")) == 0.1


# ---------------------------------------------------------------- statuses and labels

# (statuses, coding, events read, or the start of the refusal)
CODINGS = [
    ([0, 1, 1], None, [0, 1, 1], None),
    ([1, 2, 2], None, [0, 1, 1], None),
    ([1, 1, 1], None, [1, 1, 1], None),    # no 2: read as 0/1, everyone an event
    ([1, 1, 1], "12", [0, 0, 0], None),    # as asked: everyone censored
    ([0, 1, 1], "01", [0, 1, 1], None),
    ([2, 2, 1], "01", None, "status (event=) must be coded 0/1, 1/2 or as booleans; read as "
                            "0/1 (1 = event), as asked, it holds 2"),
    ([True, False, True], None, [1, 0, 1], None),
    ([True, False, True], "01", [1, 0, 1], None),
    ([True, False, True], "12", None, 'status (event=) holds booleans (True = event); '
                                      'coding="12"'),
    ([0, 1, 2], None, None, "status (event=) must be coded 0/1, 1/2 or as booleans; read as "
                            "1/2 (1 = censored, 2 = event), as its largest value is 2, it "
                            "holds 0 (row 'r0')"),
    ([0, 3, 1], None, None, "status (event=) must be coded 0/1, 1/2 or as booleans; read as "
                            "0/1 (1 = event), it holds 3 (row 'r1')"),
    ([0.5, 1, 0], None, None, "status (event=) must be coded 0/1, 1/2 or as booleans; read "
                              "as 0/1 (1 = event), it holds 0.5 (row 'r0')"),
]


@pytest.mark.parametrize("statuses, coding, events, refusal", CODINGS)
def test_statuses_are_read_by_the_rule_of_every_front_end(statuses, coding, events, refusal):
    frame = pd.DataFrame({"time": [1.0, 2.0, 3.0], "status": statuses, "arm": ["x"] * 3},
                         index=["r0", "r1", "r2"])
    if refusal:
        with pytest.raises(ValueError) as raised:
            tavisk.counts(frame, time="time", event="status", group="arm", coding=coding)
        assert str(raised.value).startswith(refusal), str(raised.value)
    else:
        table = tavisk.counts(frame, time="time", event="status", group="arm", coding=coding)
        assert table["event"].tolist() == events
        with sqlite_of(frame.assign(age=0)) as connection:
            assert_same_table(tavisk.counts_sql(connection, "subjects", time="time",
                                                event="status", group="arm", coding=coding),
                              table)


SHARED_CASES = Path(__file__).resolve().parent / "counts_cases.tsv"


def shared_cases():
    """The cases that R's tests read too (see the file's head)."""
    lines = SHARED_CASES.read_text(encoding="utf-8").splitlines()
    return [line.split("\t") for line in lines if line and not line.startswith("#")]


def shared_value(text, kind):
    if text == "NA":
        return None
    if kind == "logical" or text in ("TRUE", "FALSE"):
        return text == "TRUE"
    if kind == "integer":
        return int(text)
    return text if kind == "text" else float(text)


@pytest.mark.parametrize("case", shared_cases(), ids=lambda case: case[0])
def test_the_cases_that_r_gives_alike(case):
    _, kind, times, statuses, groups, coding, expected = case
    n = len(times.split(","))
    frame = pd.DataFrame({
        "time": [np.nan if t == "NA" else float(t) for t in times.split(",")],
        "status": np.array([shared_value(v, "number") for v in statuses.split(",")],
                           dtype=object),
        "arm": np.array([shared_value(v, kind) for v in groups.split(",")], dtype=object)},
        index=range(1, n + 1))  # the row labels are R's row numbers
    arguments = dict(time="time", event="status", group="arm",
                     coding=None if coding == "-" else coding)
    if expected.startswith("refused "):
        _, role, row = expected.split()
        name = {"time": "time", "event": "status", "group": "arm"}[role]
        with pytest.raises(ValueError) as raised:
            tavisk.counts(frame, **arguments)
        message = str(raised.value)
        assert message.startswith(f"{name} ({role}=) ") and f"row {row})" in message, message
        return
    cells = [cell.split("/") for cell in expected.split(";")]
    table = tavisk.counts(frame, **arguments)
    assert [bits(t) for t in table["time"]] == [bits(float(c[0])) for c in cells]
    assert table["event"].tolist() == [int(c[1]) for c in cells]
    assert table["group"].tolist() == [shared_value(c[2], kind) for c in cells]
    assert table["n"].tolist() == [int(c[3]) for c in cells]
    if kind != "logical" and "TRUE" not in statuses:
        with sqlite_of(frame.assign(age=0)) as connection:
            assert_same_table(tavisk.counts_sql(connection, "subjects", **arguments), table)


def bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def test_fit_reads_the_statuses_as_the_counts_do():
    time, status, group = tavisk.leukaemia_subjects()
    frame = pd.DataFrame({"time": time, "status": status + 1, "arm": group})  # coded 1/2
    fit = tavisk.fit(frame, time="time", event="status", group="arm", pmix=0.5, nmix=math.inf)
    table = tavisk.counts(frame, time="time", event="status", group="arm")
    for k, label in enumerate(fit.labels):
        cells = table[table["group"] == label]
        assert cells["n"][cells["event"] == 1].sum() == fit.events[k]
        assert cells["n"][cells["event"] == 0].sum() == fit.censored[k]


def test_labels_keep_their_type_and_tavisk_order():
    frame = pd.DataFrame({"t": [3.0, 1.0, 2.0, 1.0], "s": [1, 0, 1, 1],
                          "g32": np.array([10, -2, 10, 3], dtype=np.int32),
                          "cat": pd.Categorical(["z", "y", "z", "y"], categories=["z", "q", "y"]),
                          "flag": [True, False, True, False]})
    by_int = tavisk.counts(frame, time="t", event="s", group="g32")
    assert by_int["group"].dtype == np.int32 and by_int["group"].tolist() == [-2, 3, 10, 10]
    by_category = tavisk.counts(frame, time="t", event="s", group="cat")
    assert by_category["group"].dtype == frame["cat"].dtype  # every category, in order
    assert by_category["group"].tolist() == ["z", "z", "y", "y"]
    assert by_category["time"].tolist() == [2.0, 3.0, 1.0, 1.0]
    assert by_category["event"].tolist() == [1, 1, 0, 1]
    assert tavisk.counts(frame, time="t", event="s", group="flag")["group"].tolist() == \
        [False, False, True, True]


def test_a_categorical_keeps_its_order_on_dask(cluster):
    dd = pytest.importorskip("dask.dataframe")
    frame = pd.DataFrame({"t": np.arange(40.0) % 7, "s": np.arange(40) % 2,
                          "g": pd.Categorical(np.where(np.arange(40) % 3, "late", "early"),
                                              categories=["late", "early"])})
    on_dask = tavisk.counts(dd.from_pandas(frame, npartitions=5), time="t", event="s",
                            group="g")
    assert_same_table(on_dask, tavisk.counts(frame, time="t", event="s", group="g"))
    assert on_dask["group"].dtype == frame["g"].dtype


# ---------------------------------------------------------------- refusals, one line each

def faulty(column, rows, value):
    frame = pd.DataFrame({"time": np.arange(1.0, 61.0), "status": np.arange(60) % 2,
                          "arm": np.where(np.arange(60) % 2, "a", "b").astype(object)},
                         index=[f"r{i}" for i in range(60)])
    frame[column] = frame[column].astype(object)
    for row in rows:
        frame.loc[f"r{row}", column] = value
    return frame


# (column, rows at fault, value put there, message on pandas, on Dask and on SQL)
REFUSALS = [
    ("time", [17, 40], np.nan, "time (time=) is missing (2 records, the first at row 'r17')",
     "(2 records, the first at partition 1, row 'r17')", "time (time=) is missing (2 records)"),
    ("time", [33], -0.5, "time (time=) must be >= 0, got -0.5 (row 'r33')",
     "(partition 2, row 'r33')", "time (time=) must be >= 0, got -0.5 (1 record)"),
    ("status", [5], None, "status (event=) is missing (row 'r5')", "(partition 0, row 'r5')",
     "status (event=) is missing (1 record)"),
    ("status", [50, 51], 4, "status (event=) must be coded 0/1, 1/2 or as booleans; read as 0/1 "
     "(1 = event), it holds 4 (2 records, the first at row 'r50')",
     "(2 records, the first at partition 3, row 'r50')", "it holds 4 (2 records)"),
    ("arm", [59], None, "arm (group=) is missing (row 'r59')", "(partition 3, row 'r59')",
     "arm (group=) is missing (1 record)"),
    ("time", [3], "soon", "time (time=) must hold numbers, got 'soon' (row 'r3')", None,
     "time (time=) must hold numbers, got 'soon' in the database's records"),
]


@pytest.mark.parametrize("column, rows, value, on_pandas, on_dask, on_sql", REFUSALS)
def test_a_bad_record_gets_one_line_naming_the_column_and_the_record(
        column, rows, value, on_pandas, on_dask, on_sql, cluster):
    frame = faulty(column, rows, value)
    with pytest.raises(ValueError) as raised:
        tavisk.counts(frame, time="time", event="status", group="arm")
    assert str(raised.value) == on_pandas
    if on_dask is not None:
        dd = pytest.importorskip("dask.dataframe")
        typed = frame.astype({"time": np.float64, "status": np.float64})
        with pytest.raises(ValueError) as raised:
            tavisk.counts(dd.from_pandas(typed, npartitions=4, sort=False), time="time",
                          event="status", group="arm")
        assert str(raised.value).endswith(on_dask), str(raised.value)
        assert str(raised.value).startswith(on_pandas.split(" (")[0])
    with sqlite_of(frame.assign(age=0)) as connection:
        with pytest.raises(ValueError) as raised:
            tavisk.counts_sql(connection, "subjects", time="time", event="status", group="arm")
    assert on_sql in str(raised.value), str(raised.value)


def test_columns_are_named_never_guessed():
    frame = faulty("time", [], None)
    cases = [
        (dict(time="Time", event="status", group="arm"),
         "time = 'Time' is not a column of the frame; its columns are 'time', 'status', 'arm'"),
        (dict(time="time", event="time", group="arm"),
         "time, event and group must name three different columns, got 'time', 'time', 'arm'"),
        (dict(time="time", event="status", group="arm", coding="1/2"),
         "coding must be None, \"01\" or \"12\", got '1/2'"),
    ]
    for arguments, message in cases:
        with pytest.raises(ValueError) as raised:
            tavisk.counts(frame, **arguments)
        assert str(raised.value) == message
    twice = pd.concat([frame, frame[["time"]]], axis=1)
    with pytest.raises(ValueError, match=r"^time = 'time' names 2 columns of the frame"):
        tavisk.counts(twice, time="time", event="status", group="arm")
    mixed = frame.assign(arm=[1, "one"] * 30)
    with pytest.raises(ValueError, match=r"^arm \(group=\) holds labels of types that do not "
                                         r"sort together \(int, str\)"):
        tavisk.counts(mixed, time="time", event="status", group="arm")
    with pytest.raises(ValueError, match="takes a pandas or a Dask DataFrame"):
        tavisk.counts({"time": [1.0]}, time="time", event="status", group="arm")


# ---------------------------------------------------------------- SQL names

# Names that would change the query if pasted in: each is a real column.
NASTY = ['we"ird', "sp ace", 'x", 1) --', "sélect", "GROUP"]


@pytest.mark.parametrize("engine", ["sqlite", "postgresql"])
def test_sql_names_are_quoted_never_pasted_in(engine, request):
    frame = pd.DataFrame({"t": [1.0, 2.0, 2.0], "s": [1, 0, 1], "g": ["a", "b", "a"],
                          "extra": [0, 0, 0]})
    expected = tavisk.counts(frame, time="t", event="s", group="g")
    table = 'tab"le; DROP TABLE x'
    time, event, group = NASTY[0], NASTY[2], NASTY[4]
    if engine == "sqlite":
        connection = sqlite_of(frame, table=table.replace('"', '""'),
                               columns=(time, event, group, NASTY[1]))
    else:
        connection = request.getfixturevalue("postgres")
        q = lambda name: '"' + name.replace('"', '""') + '"'  # noqa: E731
        with connection.cursor() as cursor:
            cursor.execute(f"DROP TABLE IF EXISTS {q(table)}")
            cursor.execute(f"CREATE TABLE {q(table)} ({q(time)} float8, {q(event)} int, "
                           f"{q(group)} text, {q(NASTY[1])} int)")
            cursor.executemany(f"INSERT INTO {q(table)} VALUES (%s, %s, %s, 0)",
                               list(frame[["t", "s", "g"]].itertuples(index=False)))
    got = tavisk.counts_sql(connection, table, time=time, event=event, group=group,
                            where=f'"{NASTY[1]}" = 0')
    assert_same_table(got, expected)
    for bad, message in (("", "cannot be an SQL name"), ("a\0b", "cannot be an SQL name"),
                         (("schema", 3), "cannot be an SQL name"),
                         ("\ud800", "not valid Unicode text")):
        with pytest.raises(ValueError, match=message):
            tavisk.counts_sql(connection, bad, time=time, event=event, group=group)
    with pytest.raises(ValueError, match="where must be an SQL condition as text"):
        tavisk.counts_sql(connection, table, time=time, event=event, group=group, where="  ")
    if engine == "sqlite":
        connection.close()


def test_counts_query_is_the_group_by_the_readme_gives():
    assert tavisk.counts_query("subjects", time="time", event="status", group="arm",
                               where="age >= 50") == (
        'SELECT "arm", "time", "status", COUNT(*)\n'
        'FROM "subjects"\n'
        'WHERE (\nage >= 50\n)\n'
        'GROUP BY "arm", "time", "status"')
