"""python3 -m tavisk end to end, in a subprocess."""

import csv
import os
import re
import subprocess
import sys

import pytest

import tavisk
from support import PYTHON_DIR, assert_same_bits, png_size

COLUMNS = ("time", "sample", "estimate", "std.err", "lower", "upper")


def run(*args, cwd):
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    env.setdefault("TAVISK_LIBRARY", tavisk.library().path)
    return subprocess.run([sys.executable, "-m", "tavisk", *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=120)


def example_estimate():
    tables = tavisk.tables_from_subjects(*tavisk.leukaemia_subjects())
    return tavisk.estimate(tables.tab1, tables.tab2, 0.5, 42, tables.grid)


def sample_numbers(result):
    return ["1" if share == 0 else "2" for share in result.share]


def read_table_csv(path):
    with open(path, newline="") as stream:
        rows = list(csv.reader(stream))
    assert tuple(rows[0]) == COLUMNS
    return rows[1:]


def assert_csv_holds(rows, result):
    assert [row[1] for row in rows] == sample_numbers(result)
    for column, key in ((0, "time"), (2, "surv"), (3, "sesurv"), (4, "lower"), (5, "upper")):
        assert_same_bits([float(row[column]) for row in rows], getattr(result, key), key)


def test_built_in_example_prints_writes_and_draws(tmp_path):
    done = run("--out", "table.csv", "--plot", "curve.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    result = example_estimate()

    lines = done.stdout.splitlines()
    header = next(i for i, line in enumerate(lines) if line.split() == list(COLUMNS))
    printed = [line.split() for line in lines[header + 1:header + 1 + len(result)]]
    for k, fields in enumerate(printed):
        assert fields[:2] == [f"{result.time[k]:g}", sample_numbers(result)[k]]
        assert fields[2:] == [f"{getattr(result, key)[k]:.6f}"
                              for key in ("surv", "sesurv", "lower", "upper")]
    assert "sample 1 = 6-MP (n = 21, 9 events); sample 2 = placebo (n = 21, 21 events)" in lines
    assert "wrote the table to table.csv" in lines and "wrote the plot to curve.png" in lines

    assert_csv_holds(read_table_csv(tmp_path / "table.csv"), result)
    width, height = png_size((tmp_path / "curve.png").read_bytes())
    assert 300 <= width <= 4000 and 300 <= height <= 4000
    assert sorted(p.name for p in tmp_path.iterdir()) == ["curve.png", "table.csv"]


def test_subjects_file_with_columns_in_any_order_and_extra_columns(tmp_path):
    time, event, group = tavisk.leukaemia_subjects()
    lines = ["id, group ,time,event,note"]
    lines += [f"{i},{g},{t!r},{e},x" for i, (t, e, g) in enumerate(zip(time, event, group))]
    (tmp_path / "subjects.csv").write_text("\n".join(lines) + "\n\n")
    done = run("subjects.csv", "--pmix", "0.5", "--nmix", "42", "--out", "table.csv",
               cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert_csv_holds(read_table_csv(tmp_path / "table.csv"), example_estimate())


GOOD = "time,event,group\n1,1,a\n2,0,b\n"
BAD_FILES = [
    ("missing column", "time,group\n1,a\n2,b\n", r":1: missing column event"),
    ("column twice", "time,event,group,time\n1,1,a,1\n", r":1: column 'time' appears twice"),
    ("bad number", GOOD + "1.5x,1,a\n", r":4: time must be a number, got '1.5x'"),
    ("NaN time", GOOD + "nan,1,b\n", r":4: time must not be NaN, got 'nan'"),
    ("negative time", GOOD + "-1,1,b\n", r":4: time must be >= 0, got '-1'"),
    ("event 2", GOOD + "3,2,a\n", r":4: event must be 0 or 1, got '2'"),
    ("empty group", GOOD + "3,1, \n", r":4: group label is empty"),
    ("three groups", GOOD + "3,1,a\n4,1,c\n", r":5: a third group 'c'; exactly two are allowed"),
    ("one group", "time,event,group\n1,1,a\n2,1,a\n", r": exactly two groups are needed, got 1"),
    ("short record", GOOD + "3,1\n", r":4: expected 3 fields as in the header, got 2"),
    ("header only", "time,event,group\n", r": exactly two groups are needed, got 0"),
    ("empty file", "", r": the file is empty"),
    ("not UTF-8", "time,event,group\n1,1,\xff\n", r": not UTF-8 text"),
]


@pytest.mark.parametrize("content, message", [c[1:] for c in BAD_FILES],
                         ids=[c[0] for c in BAD_FILES])
def test_bad_file_exits_2_with_one_line_and_writes_nothing(tmp_path, content, message):
    (tmp_path / "data.csv").write_bytes(content.encode("latin-1"))
    (tmp_path / "old.csv").write_text("kept\n")
    done = run("data.csv", "--pmix", "0.5", "--nmix", "4", "--out", "old.csv",
               "--plot", "new.png", cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert len(done.stderr.splitlines()) == 1, done.stderr
    assert re.match(r"tavisk: data\.csv" + message, done.stderr), done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv", "old.csv"]
    assert (tmp_path / "old.csv").read_text() == "kept\n"


@pytest.mark.parametrize("args, message", [
    (["missing.csv", "--pmix", "0.5", "--nmix", "4"], r"tavisk: missing\.csv: No such file"),
    (["data.csv", "--pmix", "0.5"], r".*error: --pmix and --nmix are required"),
    (["data.csv", "--pmix", "0.5", "--nmix", "2147483648"], r".*does not fit a 32-bit count"),
    (["--nmix", "4.0"], r".*argument --nmix: not an integer: '4\.0'"),
    (["--pmix", "half"], r".*argument --pmix: invalid float value"),
    (["--out", "same", "--plot", "./same"], r".*--out and --plot name the same file"),
])
def test_usage_errors_exit_2_without_traceback(tmp_path, args, message):
    (tmp_path / "data.csv").write_text(GOOD)
    done = run(*args, cwd=tmp_path)
    assert done.returncode == 2
    assert re.match(message, done.stderr.splitlines()[-1]), done.stderr
    assert "Traceback" not in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv"]


def test_an_output_that_cannot_be_written_leaves_no_other_output(tmp_path):
    done = run("--out", "table.csv", "--plot", "no-such-folder/curve.png", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr.splitlines() == [
        "tavisk: cannot write no-such-folder/curve.png: No such file or directory"]
    assert list(tmp_path.iterdir()) == []


def test_missing_library_is_one_line_and_status_1(tmp_path):
    env_library = str(tmp_path / "absent.so")
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR), TAVISK_LIBRARY=env_library)
    done = subprocess.run([sys.executable, "-m", "tavisk"], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert len(done.stderr.splitlines()) == 1
    assert done.stderr.startswith(f"tavisk: cannot load the tavisk library; tried: {env_library}")
