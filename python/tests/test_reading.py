# SPDX-License-Identifier: MIT
"""The command line's reading: several files as one data set, a weights column and the
counts table written and read back, threads, and the CSV it writes (by the core's
writers), which no spreadsheet runs as a formula."""

import io
import logging

import numpy as np
import pandas as pd
import pytest

import tavisk
from support import run_cli

PMIX = ["--pmix", "0.3", "--nmix", "42"]


def leukaemia():
    time, event, group = tavisk.leukaemia_subjects()
    return pd.DataFrame({"time": time, "event": event, "group": group})


def out_bytes(tmp_path, *args):
    done = run_cli(*args, "--out", "-", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_several_files_are_one_data_set_whatever_their_columns(tmp_path):
    frame = leukaemia()
    frame.to_csv(tmp_path / "all.csv", index=False)
    parts = [frame.iloc[:10], frame.iloc[10:30], frame.iloc[30:]]
    parts[0].to_csv(tmp_path / "part-1.csv", index=False)
    # Another order, a column of its own, CRLF, a note that holds a line end.
    parts[1].assign(note="a\nb")[["note", "group", "event", "time"]].to_csv(
        tmp_path / "part-2.csv", index=False, lineterminator="\r\n")
    (tmp_path / "part-3.csv").write_text("\ufeff" + parts[2][["group", "time", "event"]].to_csv(
        index=False).rstrip("\n"))  # a byte-order mark, no last line end
    want = out_bytes(tmp_path, "all.csv", *PMIX)
    names = ["part-1.csv", "part-2.csv", "part-3.csv"]
    assert out_bytes(tmp_path, *names, *PMIX) == want
    assert out_bytes(tmp_path, "part-*.csv", *PMIX) == want  # a glob, in name order
    done = run_cli(*names, *PMIX, cwd=tmp_path)
    assert "  data: part-1.csv and 2 more files" in done.stdout.splitlines()


@pytest.mark.parametrize("files, contents, message", [
    (["a.csv", "b.csv"], {"a.csv": "time,event,group\n1,1,x\n", "b.csv": "time,group\n2,y\n"},
     "b.csv:1: no column 'event' for the event; the header names time, group (map the "
     "columns with --time, --event and --group)"),
    (["a.csv", "b.csv"], {"a.csv": "time,event,group\n1,1,x\n",
                          "b.csv": "time,event,group\n2,0,y\n-3,1,y\n"},
     "b.csv:3: time must be >= 0, got -3"),
    (["a.csv", "b.csv"], {"a.csv": "time,event,group\n1,1,x\n",
                          "b.csv": "time,event,group\n2,TRUE,y\n"},
     "b.csv:2: event holds both numbers and booleans: 'TRUE' here, a number on line 2 of "
     "a.csv"),
    (["a.csv", "a.csv"], {"a.csv": "time,event,group\n1,1,x\n"},
     "a.csv is given twice; its records would be read twice"),
    (["a.csv", "./a.csv"], {"a.csv": "time,event,group\n1,1,x\n"},
     "./a.csv and a.csv are one file; its records would be read twice"),
    (["c*.csv"], {"a.csv": "time,event,group\n1,1,x\n"}, "c*.csv: no file matches"),
    (["-", "-"], {}, "- (standard input) is given more than once"),
])
def test_a_problem_of_several_files_names_the_file_and_its_line(tmp_path, files, contents,
                                                                  message):
    for name, text in contents.items():
        (tmp_path / name).write_text(text)
    done = run_cli(*files, *PMIX, cwd=tmp_path)
    assert (done.returncode, done.stderr) == (2, f"tavisk: {message}\n")


def test_a_counts_table_written_and_read_back_with_its_weights_fits_the_same_bits(tmp_path):
    frame = leukaemia()
    frame.to_csv(tmp_path / "subjects.csv", index=False)
    boot = ["--bootstrap", "60", "--seed", "7", "--workers", "1"]
    done = run_cli("subjects.csv", *PMIX, *boot, "--counts-out", "counts.csv", "--out",
                   "table.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "wrote the counts table to counts.csv"
    counts = pd.read_csv(tmp_path / "counts.csv")
    assert list(counts.columns) == ["time", "event", "group", "n"]
    assert counts["n"].sum() == len(frame) and (counts["n"] > 0).all()
    assert counts.groupby("group")["n"].sum().to_dict() == frame["group"].value_counts().to_dict()
    done = run_cli("counts.csv", *PMIX, *boot, "--weights", "n", "--out", "again.csv",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "again.csv").read_bytes() == (tmp_path / "table.csv").read_bytes()


@pytest.mark.parametrize("text, message", [
    ("time,event,group,n\n1,1,a,2\n2,0,b,-1\n",
     "data.csv:3: n must be a whole number >= 0 (the subjects the record stands for), got -1"),
    ("time,event,group,n\n1,1,a,2.5\n",
     "data.csv:2: n must be a whole number >= 0 (the subjects the record stands for), got 2.5"),
    ("time,event,group,n\n1,1,a,2\n2,0,b,\n",
     "data.csv:3: n is missing; --drop-missing drops such records"),
    ("time,event,group\n1,1,a\n",
     "data.csv:1: no column 'n' for the weights; the header names time, event, group (map the "
     "columns with --time, --event and --group)"),
    ("time,event,group,n\n1,1,a,2147483647\n2,0,b,1\n3,0,a,1\n",
     "data.csv:4: n takes sample 1 past 2147483647 subjects, the most the library counts"),
])
def test_weights_are_whole_numbers_of_subjects_and_a_problem_names_its_line(tmp_path, text,
                                                                            message):
    (tmp_path / "data.csv").write_text(text)
    done = run_cli("data.csv", *PMIX, "--weights", "n", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (2, f"tavisk: {message}\n")


def test_threads_read_the_same_records_and_find_the_same_first_problem(tmp_path):
    rng = np.random.default_rng(3)
    n = 150_000
    # Notes that quote commas and line ends, where a piece may start.
    notes = np.where(rng.random(n) < 0.1, '"a,\nb ""c"""', "plain")
    rows = [f"{t},{note},{e},{g}\n" for t, note, e, g in zip(
        rng.integers(1, 2000, n), notes, rng.integers(0, 2, n),
        np.where(rng.random(n) < 0.5, "arm a", "arm b"))]
    text = "time,note,event,group\n" + "".join(rows)
    (tmp_path / "big.csv").write_text(text)
    one = out_bytes(tmp_path, "big.csv", *PMIX, "--threads", "1")
    assert out_bytes(tmp_path, "big.csv", *PMIX, "--threads", "4") == one
    bad = text + "5,x,TRUE,arm a\n"
    (tmp_path / "bad.csv").write_text(bad)
    line = bad.count("\n")
    for threads in ("1", "4"):
        done = run_cli("bad.csv", *PMIX, "--threads", threads, cwd=tmp_path)
        assert done.stderr == (f"tavisk: bad.csv:{line}: event holds both numbers and booleans: "
                               f"'TRUE' here, a number on line 2\n")
    done = run_cli("big.csv", *PMIX, "--threads", "0", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (
        2, "tavisk: --threads must be a whole number from 1 to 256, got 0\n")


def test_no_cell_that_tavisk_writes_is_a_formula(tmp_path):
    frame = leukaemia().replace({"group": {"6-MP": "=cmd|' /C calc'!A0", "placebo": "-x"}})
    frame.rename(columns={"group": "@arm"}).to_csv(tmp_path / "subjects.csv", index=False)
    done = run_cli("subjects.csv", *PMIX, "--group", "@arm", "--times", "10,20", "--out",
                   "paper.csv", "--counts-out", "counts.csv", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    headings = list(pd.read_csv(tmp_path / "paper.csv", dtype=str).columns)
    assert headings[1:4] == ["'@arm = -x: at risk", "'@arm = -x: events", "'@arm = -x: censored"]
    labels = pd.read_csv(tmp_path / "counts.csv", dtype=str)["group"].unique().tolist()
    assert labels == ["'-x", "'=cmd|' /C calc'!A0"]
    assert not any(c[0] in "=+-@" for c in headings + labels)
    # Numbers are written as numbers, as they are given: 10, not 10.0.
    assert [line.split(",")[0] for line in
            (tmp_path / "paper.csv").read_text().splitlines()[1:]] == ["10", "20"]


def test_the_counts_and_weights_options_need_what_they_name(tmp_path):
    (tmp_path / "data.csv").write_text("time,event,group\n1,1,a\n2,0,b\n")
    cases = [
        (["--weights", "n"], "--weights needs a subjects file"),
        (["data.csv", *PMIX, "--counts-out", "-"],
         "--counts-out cannot go to standard output; give a file name"),
        (["data.csv", *PMIX, "--counts-out", "data.csv"],
         "--counts-out data.csv is the input file data.csv; refusing to write over it"),
        (["data.csv", *PMIX, "--counts-out", "x.csv", "--out", "x.csv"],
         "--out and --counts-out name the same file"),
        # Checked before any scheduler is reached (nothing listens on port 1).
        (["--scheduler", "tcp://127.0.0.1:1"], "--scheduler needs --bootstrap B or a subjects file"),
        (["-", *PMIX, "--scheduler", "tcp://127.0.0.1:1"],
         "--scheduler reads files, not standard input"),
        (["data.csv", *PMIX, "--weights", "n", "--scheduler", "tcp://127.0.0.1:1"],
         "--scheduler counts records, one subject each; a counts file with --weights is read "
         "without it"),
    ]
    for args, message in cases:
        done = run_cli(*args, cwd=tmp_path)
        assert (done.returncode, done.stderr) == (2, f"tavisk: {message}\n"), args
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data.csv"]


def test_files_counted_on_a_dask_cluster_give_the_bytes_of_the_files_read_here(tmp_path):
    distributed = pytest.importorskip("distributed")
    rng = np.random.default_rng(5)
    n = 4000
    frame = pd.DataFrame({"time": np.round(rng.exponential(200, n), 2),
                          "event": rng.integers(0, 2, n),
                          "group": rng.choice(["=a", " =a", "b", "b\t"], n)})
    frame.loc[[7, 3000], "time"] = np.nan  # one missing value in each file
    frame.iloc[:1500].to_csv(tmp_path / "part-1.csv", index=False, na_rep="NA")
    frame.iloc[1500:][["group", "time", "event"]].assign(note="x").to_csv(
        tmp_path / "part-2.csv", index=False, na_rep="")
    args = ["part-*.csv", *PMIX, "--drop-missing"]
    here = run_cli(*args, "--out", "here.csv", "--counts-out", "here-counts.csv", cwd=tmp_path)
    assert here.returncode == 0, here.stderr
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       silence_logs=logging.ERROR)
    try:
        there = run_cli(*args, "--scheduler", cluster.scheduler_address, "--out", "there.csv",
                        "--counts-out", "there-counts.csv", cwd=tmp_path)
        # Without --drop-missing the missing time is refused, not counted.
        refused = run_cli("part-*.csv", *PMIX, "--scheduler", cluster.scheduler_address,
                          cwd=tmp_path)
    finally:
        cluster.close()
    assert there.returncode == 0, there.stderr
    for name in ("", "-counts"):
        assert ((tmp_path / f"there{name}.csv").read_bytes() ==
                (tmp_path / f"here{name}.csv").read_bytes()), name
    # The summaries differ only in how the data were read.
    assert [line for line in there.stdout.splitlines() if "dropped" in line] == \
        [line for line in here.stdout.splitlines() if "dropped" in line] != []
    assert refused.returncode == 2 and refused.stderr.count("\n") == 1, refused.stderr
    assert "missing" in refused.stderr, refused.stderr


def test_a_fit_larger_than_the_machine_is_the_cores_one_line(tmp_path):
    # Two counts of 2^31 - 1 subjects, a table row per event: some 10^12 bytes.
    (tmp_path / "counts.csv").write_text("time,event,group,n\n1,1,a,2147483647\n2,1,b,2147483647\n")
    done = run_cli("counts.csv", *PMIX, "--weights", "n", "--rows", "event", cwd=tmp_path)
    assert done.returncode == 1 and done.stdout == "", done.stderr
    assert done.stderr.startswith("tavisk: a fit of 2147483647 and 2147483647 subjects needs ")
    assert done.stderr.endswith(" of this machine's memory\n") and done.stderr.count("\n") == 1


def test_a_fit_of_counts_needs_memory_by_its_times_not_its_subjects(tmp_path):
    # 2·10^8 subjects in two cells: the estimate is made from the counts' runs, so the fit
    # takes a few kB where a row per subject would have taken some 40 GB.
    (tmp_path / "counts.csv").write_text("time,event,group,n\n1,1,a,100000000\n2,0,a,1\n"
                                         "2,1,b,100000000\n3,0,b,1\n")
    done = run_cli("counts.csv", *PMIX, "--weights", "n", "--out", "-", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(io.StringIO(done.stdout))
    assert table["n.risk1"].tolist() == [100000001, 1]
    assert table["n.risk2"].tolist() == [100000001, 100000001]
