# SPDX-License-Identifier: MIT
"""The command line end to end, in a subprocess: output, options, bad input, pipes and signals."""

import io
import math
import os
import re
import signal
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest

import tavisk
from tavisk._subjects_csv import Progress
from support import assert_same_bits, png_size, read_table_csv, run_cli, start_cli

EXAMPLE = tavisk.fit(dict(zip(("time", "event", "group"), tavisk.leukaemia_subjects())),
                     time="time", event="event", group="group", pmix=0.5, nmix=42)


def write_subjects(path, frame):
    frame.to_csv(path, index=False)
    return path


def assert_table_holds(columns, fitted):
    assert tuple(columns) == tavisk.COLUMNS
    for key in tavisk.COLUMNS:
        assert_same_bits(columns[key], np.asarray(fitted.table[key], dtype=float), key)


def test_the_example_prints_the_summary_and_a_short_table_and_writes_both_outputs(tmp_path):
    done = run_cli("--out", "table.csv", "--plot", "curve.png", cwd=tmp_path)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    lines = done.stdout.splitlines()
    summary = EXAMPLE.summary_text().splitlines()
    assert lines[0] == summary[0] and lines[1].startswith("  data: leukaemia remission times")
    assert lines[2:2 + len(summary) - 1] == summary[1:]
    header = lines.index("time n.risk1 n.event1 n.risk2 n.event2   surv std.err  lower  upper "
                         "thin")
    shown = lines[header + 1:-2]
    assert [line.split()[0] for line in shown] == ["5", "10", "15", "20", "25", "30", "35"]
    at = EXAMPLE.at([10])
    assert shown[1].split() == ["10", "15", "5", "8", "4"] + [
        f"{float(at[key].iloc[0]):.4f}" for key in ("surv", "std.err", "lower", "upper")] + ["0"]
    # Before 6-MP's third event at 6 the band is unreliable: the row at 5 is thin.
    assert shown[0].split()[-1] == "1"
    assert lines[-2:] == ["wrote the table to table.csv", "wrote the plot to curve.png"]

    assert_table_holds(read_table_csv(tmp_path / "table.csv"), EXAMPLE)
    assert png_size((tmp_path / "curve.png").read_bytes())[0] >= 300
    assert sorted(p.name for p in tmp_path.iterdir()) == ["curve.png", "table.csv"]


def test_columns_are_mapped_by_name_and_status_may_be_coded_1_2(tmp_path):
    time, event, group = tavisk.leukaemia_subjects()
    frame = pd.DataFrame({"id": range(42), "arm": group, "weeks": time, "note": "x, y",
                          "status": event + 1})
    write_subjects(tmp_path / "subjects.csv", frame)
    done = run_cli("subjects.csv", "--pmix", "0.5", "--nmix", "42", "--time", "weeks",
                   "--event", "status", "--group", "arm", "--out", "-", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert_table_holds(read_table_csv(done.stdout), EXAMPLE)
    # TRUE/FALSE events and the other sample as sample 1.
    write_subjects(tmp_path / "logical.csv", frame.assign(status=np.where(event == 1, "TRUE",
                                                                          "FALSE")))
    done = run_cli("logical.csv", "--pmix", "0.5", "--nmix", "42", "--time", "weeks", "--event",
                   "status", "--group", "arm", "--reference", "placebo", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    # The summary says which columns it read, and how the statuses were read.
    assert done.stdout.splitlines()[2] == ("  read: time = weeks, event = status (false/true, "
                                           "true = event), group = arm")
    assert done.stdout.splitlines()[3].split()[:5] == ["sample", "1:", "arm", "=", "placebo"]


def test_rows_times_all_and_drop_missing(tmp_path):
    done = run_cli("--rows", "event", "--all", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "the estimate, every event:" in done.stdout
    assert len(done.stdout.split("every event:\n")[1].splitlines()) == 1 + 30
    done = run_cli("--times", "6,23", cwd=tmp_path)
    table = done.stdout.split("events since the time above):\n")[1].splitlines()
    assert [line.split()[0] for line in table[1:]] == ["6", "23"]

    time, event, group = tavisk.leukaemia_subjects()
    frame = pd.DataFrame({"time": time, "event": event, "group": group}).astype(object)
    frame.loc[4, "time"] = "NA"
    frame.loc[9, "group"] = ""
    write_subjects(tmp_path / "gaps.csv", frame)
    done = run_cli("gaps.csv", "--pmix", "0.5", "--nmix", "42", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (
        2, "tavisk: gaps.csv:6: time is missing; 1 more record has missing values; "
           "--drop-missing drops such records\n")
    done = run_cli("gaps.csv", "--pmix", "0.5", "--nmix", "42", "--drop-missing", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "  dropped 2 records with missing values" in done.stdout.splitlines()


GOOD = "time,event,group\n1,1,a\n2,0,b\n"
DATA = ["data.csv", "--pmix", "0.5", "--nmix", "4"]
BAD_INPUT = [
    # (name, content of data.csv or None, arguments, message after "tavisk: ")
    ("pmix outside [0, 1]", GOOD, DATA + ["--pmix", "50"], r"--pmix must lie in \[0, 1\], got 50$"),
    ("pmix just above 1", GOOD, DATA + ["--pmix", "1.0000001"],
     r"--pmix must lie in \[0, 1\], got 1\.0000001$"),
    ("nmix 0", GOOD, DATA + ["--nmix", "0"],
     r"--nmix must be a number greater than 0, or infinite for a known pmix, got 0$"),
    ("nmix not whole, with the bootstrap", GOOD, DATA + ["--nmix", "4.5", "--bootstrap", "10"],
     r"--nmix must be a whole number from 1 to 2147483647 for the bootstrap, which redraws "
     r"pmix from nmix trials, got 4.5: declare a whole nmix to bootstrap$"),
    ("band times without a simultaneous band", GOOD, DATA + ["--band-times", "1,5"],
     r"--band-times needs --band simultaneous$"),
    ("a simultaneous band without its times", GOOD, DATA + ["--band", "simultaneous"],
     r'--band-times is required with band = "simultaneous": the times from and to that the '
     r"band holds over$"),
    ("band times of one time", GOOD, DATA + ["--band", "simultaneous", "--band-times", "3"],
     r"--band-times must be two times FROM,TO, got '3'$"),
    ("nmix not a number", GOOD, DATA + ["--nmix", "four"],
     r"--nmix must be a number of trials, or inf for a known pmix, got 'four'$"),
    ("unterminated quote", GOOD + '3,1,"a\n4,1,b\n', DATA,
     r"data\.csv:4: unterminated quote: a quoted field opened here runs to the end of the input$"),
    ("line longer than 1 MiB", GOOD + "5,1," + "a" * (1 << 20) + "\n", DATA,
     r"data\.csv:4: line 4 is longer than 1 MiB; is this a CSV file\?$"),
    ("more fields", GOOD + "3,1,a,4\n", DATA, r"data\.csv:4: 4 fields, more than the header's 3$"),
    ("missing column", "time,group\n1,a\n", DATA,
     r"data\.csv:1: no column 'event' for the event; the header names time, group \(map the "
     r"columns with --time, --event and --group\)$"),
    ("column twice", "time,event,group,time\n1,1,a,1\n", DATA,
     r"data\.csv:1: column 'time' appears twice in the header$"),
    ("not a number", GOOD + "1.5x,1,a\n", DATA,
     r"data\.csv:4: time must hold numbers, got '1.5x'$"),
    ("negative time", GOOD + "\n-1,1,b\n", DATA, r"data\.csv:5: time must be >= 0, got -1$"),
    ("event 3", GOOD + "3,3,a\n", DATA,
     r"data\.csv:4: event must be coded 0/1, 1/2 or as booleans"),
    ("three groups", GOOD + "3,1,c\n", DATA,
     r"data\.csv: group must have exactly two distinct labels, got 3: 'a', 'b', 'c'$"),
    ("not UTF-8", "time,event,group\n1,1,\xff\n", DATA, r"data\.csv:2: not UTF-8 text$"),
    ("a NUL byte in a number", GOOD + "4\x009,1,a\n", DATA,
     r"data\.csv:4: line 4 holds a NUL byte, which is not text; is this a CSV file\?$"),
    ("a NUL byte in a label", GOOD + "4,1,control\x00xyz\n", DATA,
     r"data\.csv:4: line 4 holds a NUL byte, which is not text; is this a CSV file\?$"),
    ("a NUL byte in an ignored column", "time,event,group,note\n1,1,a,x\n2,0,b,y\x00z\n", DATA,
     r"data\.csv:3: line 3 holds a NUL byte, which is not text; is this a CSV file\?$"),
    ("a NUL byte in a quoted field", GOOD + '3,1,"a\x00b"\n', DATA,
     r"data\.csv:4: line 4 holds a NUL byte, which is not text; is this a CSV file\?$"),
    ("a NUL byte in the header", "time,ev\x00ent,group\n1,1,a\n", DATA,
     r"data\.csv:1: line 1 holds a NUL byte, which is not text; is this a CSV file\?$"),
    ("empty file", "", DATA, r"data\.csv: the input is empty"),
    ("bad --times", GOOD, DATA + ["--times", "1,x"],
     r"--times must be numbers separated by commas"),
    ("no --pmix", GOOD, ["data.csv", "--nmix", "4"],
     r"--pmix is required: the weight of sample 2 in the mixture, from 0 to 1$"),
    ("a directory", None, ["folder", "--pmix", "0.5", "--nmix", "4"],
     r"folder: a directory; give a CSV file or a pipe$"),
    ("a device", None, ["/dev/zero", "--pmix", "0.5", "--nmix", "4"],
     r"/dev/zero: a terminal or device; give a CSV file or a pipe$"),
    ("no file", None, ["missing.csv", "--pmix", "0.5", "--nmix", "4"],
     r"missing\.csv: No such file or directory$"),
]


@pytest.mark.parametrize("content, arguments, message", [case[1:] for case in BAD_INPUT],
                         ids=[case[0] for case in BAD_INPUT])
def test_bad_input_exits_2_with_one_line_and_writes_nothing(tmp_path, content, arguments,
                                                            message):
    (tmp_path / "folder").mkdir()
    (tmp_path / "old.csv").write_text("kept\n")
    if content is not None:
        (tmp_path / "data.csv").write_bytes(content.encode("latin-1"))
    done = run_cli(*arguments, "--out", "old.csv", "--plot", "new.png", cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    assert done.stdout == ""
    assert len(done.stderr.splitlines()) == 1, done.stderr
    assert re.match("tavisk: " + message, done.stderr.rstrip("\n")), done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["folder", "old.csv"] + (["data.csv"] if content is not None else []))
    assert (tmp_path / "old.csv").read_text() == "kept\n"


def test_a_stream_of_zeros_on_a_pipe_stops_at_its_first_byte(tmp_path):
    zeros = subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE)
    try:
        done = run_cli("-", "--pmix", "0.5", "--nmix", "4", cwd=tmp_path, stdin=zeros.stdout,
                       timeout=60)
    finally:
        zeros.kill()
        zeros.wait()
    assert (done.returncode, done.stderr) == (
        2, "tavisk: standard input:1: line 1 holds a NUL byte, which is not text; is this a CSV "
           "file?\n")


def test_an_endless_line_on_a_pipe_stops_at_one_mebibyte(tmp_path):
    ones = subprocess.Popen(["yes", "1"], stdout=subprocess.PIPE)
    endless = subprocess.Popen(["tr", "-d", "\\n"], stdin=ones.stdout, stdout=subprocess.PIPE)
    ones.stdout.close()
    try:
        done = run_cli("-", "--pmix", "0.5", "--nmix", "4", cwd=tmp_path, stdin=endless.stdout,
                       timeout=60)
    finally:
        for process in (endless, ones):
            process.kill()
            process.wait()
    assert (done.returncode, done.stderr) == (
        2, "tavisk: standard input:1: line 1 is longer than 1 MiB; is this a CSV file?\n")


# ThreadSanitizer's runtime itself fails (SIGSEGV) in a process whose standard streams
# are closed or broken: the command line's handling of them is tested without it.
NOT_UNDER_TSAN = pytest.mark.skipif(os.environ.get("TAVISK_SANITIZED") == "thread",
                                    reason="ThreadSanitizer's runtime needs the standard streams")


@NOT_UNDER_TSAN
def test_a_closed_pipe_ends_the_command_quietly(tmp_path):
    # More rows than a pipe holds: the command is still writing when the
    # reader goes, however slowly the reader gets to its first line.
    rows = "".join(f"{k},1,{'ab'[k % 2]}\n" for k in range(1, 4001))
    (tmp_path / "many.csv").write_text("time,event,group\n" + rows)
    process = start_cli("many.csv", "--pmix", "0.5", "--nmix", "4", "--all", cwd=tmp_path)
    first = process.stdout.readline()
    process.stdout.close()
    _, error = process.communicate(timeout=60)
    assert first == b"tavisk: mixture of two samples\n"
    assert error == b"" and process.returncode == 1
    # The same through the shell, as a user types it.
    done = subprocess.run(f"{sys.executable} -m tavisk --out - | head -1", shell=True,
                          cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.stdout == ",".join(tavisk.COLUMNS) + "\n" and done.stderr == ""


def test_a_full_standard_output_is_one_line_and_status_1(tmp_path):
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "tavisk"], cwd=tmp_path, stdout=full,
                              stderr=subprocess.PIPE, text=True, timeout=60)
    assert done.returncode == 1
    assert done.stderr == "tavisk: cannot write to standard output: No space left on device\n"


@pytest.mark.parametrize("sig, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)],
                         ids=["SIGINT", "SIGTERM"])
def test_a_signal_ends_the_command_quietly(tmp_path, sig, status):
    # The command waits for more input on the pipe when the signal comes.  It takes the
    # signal's default disposition, whatever this process has: a job started in the
    # background of a shell without job control has SIGINT ignored, and an ignored signal
    # stays ignored across exec (Python then leaves it so).
    process = start_cli("-", "--pmix", "0.5", "--nmix", "4", "--out", "r.csv", cwd=tmp_path,
                        stdin=subprocess.PIPE,
                        preexec_fn=lambda: signal.signal(sig, signal.SIG_DFL))
    process.stdin.write(b"time,event,group\n1,1,a\n")
    process.stdin.flush()
    wait_reading_a_pipe(process)
    process.send_signal(sig)
    output, error = process.communicate(timeout=60)
    assert (process.returncode, output, error) == (status, b"", b"")
    assert list(tmp_path.iterdir()) == []


def wait_reading_a_pipe(process, seconds=60):
    """Waits until the process is blocked reading a pipe (Linux's /proc tells), so that a
    signal finds the command waiting for input and not still starting, as it may be a
    second after it started on a loaded machine or under a sanitizer; elsewhere a second."""
    deadline = time.monotonic() + seconds
    tasks = f"/proc/{process.pid}/task"
    if not os.path.exists(f"/proc/{process.pid}/wchan"):
        time.sleep(1.0)
        return
    while time.monotonic() < deadline:
        # Any of its threads: the command reads its input ahead on a thread of its own.
        for task in os.listdir(tasks):
            try:
                with open(f"{tasks}/{task}/wchan", encoding="ascii") as f:
                    if "pipe_read" in f.read():
                        return
            except FileNotFoundError:  # a thread that has ended since
                pass
        assert process.poll() is None, "the command ended before it read its input"
        time.sleep(0.02)
    raise AssertionError("the command never waited for its input")


def test_a_missing_analysis_core_is_one_line_and_status_1(tmp_path):
    missing = str(tmp_path / "absent.so")
    done = run_cli(cwd=tmp_path, env=dict(os.environ, TAVISK_ANALYSIS_LIBRARY=missing))
    assert done.returncode == 1
    assert len(done.stderr.splitlines()) == 1
    assert done.stderr.startswith(
        f"tavisk: cannot load the tavisk analysis core; tried: {missing}")


def test_a_progress_line_shows_on_a_terminal_after_a_few_seconds():
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    now = [0.0]
    terminal = Terminal()
    progress = Progress(terminal, clock_function=lambda: now[0])
    progress.update("reading x.csv: 1 MB (1%)")
    assert terminal.getvalue() == ""  # a short input shows nothing
    now[0] = Progress.DELAY + 0.1
    progress.update("reading x.csv: 90 MB (45%)")
    progress.update("reading x.csv: 91 MB (46%)")  # too soon after the last one
    assert terminal.getvalue() == "\r\033[Ktavisk: reading x.csv: 90 MB (45%)"
    progress.done()
    assert terminal.getvalue().endswith("\r\033[K")
    piped = io.StringIO()
    Progress(piped, clock_function=lambda: now[0]).update("reading")
    assert piped.getvalue() == ""


@pytest.mark.parametrize("redirect, arguments, status, stdout, stderr", [
    (">&-", [], 1, None, "tavisk: cannot write to standard output: it is closed\n"),
    (">&-", ["--out", "table.csv"], 1, None,
     "tavisk: cannot write to standard output: it is closed\n"),
    ("2>&-", ["--pmix", "5"], 2, "", None),
], ids=["stdout closed", "stdout closed, with --out", "stderr closed"])
@NOT_UNDER_TSAN
def test_a_closed_standard_stream_is_one_line_or_silence_never_a_traceback(
        tmp_path, redirect, arguments, status, stdout, stderr):
    quoted = " ".join(f"'{a}'" for a in arguments)
    done = subprocess.run(f"exec '{sys.executable}' -m tavisk {quoted} {redirect}", shell=True,
                          cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert done.returncode == status
    assert done.stdout == (stdout if stdout is not None else ""), done.stdout
    assert done.stderr == (stderr if stderr is not None else ""), done.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("end", [5e-324, 1e-310, 2.2250738585072014e-308, 1e-300, 35.0,
                                 1.7976931348623157e308])
def test_the_printed_times_are_spread_for_any_end_of_follow_up(end):
    from tavisk import _analysis

    # Both samples end with an event at `end`: the curve is defined to it.
    samples = _analysis.Samples.from_counts([end], [1], [0], [1], [0])
    times = _analysis.CoreFit(samples, _analysis.Settings(pmix=0.5, nmix=4)).default_times()
    times = times.tolist()
    assert 1 <= len(times) <= 11 and times[-1] == end
    assert all(math.isfinite(t) and 0 < t for t in times)
    assert times == sorted(set(times))
    if end == 35.0:
        assert times == [5.0 * k for k in range(1, 8)]


def test_subnormal_times_and_minus_zero_print_plainly(tmp_path):
    (tmp_path / "tiny.csv").write_text("time,event,group\n5e-324,1,a\n5e-324,0,b\n1e-323,1,b\n")
    done = run_cli("tiny.csv", "--pmix", "0.5", "--nmix", "4", cwd=tmp_path)
    assert done.returncode == 0 and "Traceback" not in done.stderr, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-2].split()[:5] == ["time", "n.risk1", "n.event1", "n.risk2", "n.event2"]
    assert lines[-1].split()[:5] == ["9.88131e-324", "0", "1", "1", "1"]
    # A -0 given is 0 wherever it is printed.
    done = run_cli("--pmix", "-0", "--times=-0,10", "--bootstrap", "20", "--workers", "1",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "Binomial(42, 0)/42" in done.stdout
    assert not re.search(r"-0(\.0+)?(?![\d.]*[1-9])", done.stdout), done.stdout


@pytest.mark.parametrize("error, message", [
    (MemoryError(), "tavisk: out of memory\n"),
    (MemoryError("cannot allocate 8 GB"), "tavisk: out of memory: cannot allocate 8 GB\n"),
    # The core's own MemoryError says it once, not "out of memory: out of memory".
    (MemoryError("out of memory"), "tavisk: out of memory\n"),
    (RuntimeError("something\nunforeseen"),
     "tavisk: internal error, please report it: RuntimeError: something unforeseen\n"),
], ids=["MemoryError", "MemoryError with a message", "the core's MemoryError",
        "anything else"])
def test_an_unforeseen_error_is_one_line_and_status_1(monkeypatch, capsys, error, message):
    from tavisk import _cli

    def fail(*args):
        raise error

    monkeypatch.setattr(_cli, "_read_and_fit", fail)
    assert _cli.main([]) == 1
    assert capsys.readouterr().err == message


# Runs the command line and writes its peak resident memory (VmHWM, which
# starts anew at exec, unlike the rusage that a forked child inherits) to
# standard error as it exits.
_PEAK_OF_CLI = """
import atexit, runpy, sys
def peak():
    status = open("/proc/self/status").read()
    sys.stderr.write(status.split("VmHWM:")[1].split()[0] + "\\n")
atexit.register(peak)
sys.argv[0] = "tavisk"
runpy.run_module("tavisk", run_name="__main__")
"""


def peak_memory_of_cli(*args, cwd, output=None):
    """The command's peak resident memory in bytes (Linux); output, a list, receives what
    it printed."""
    done = subprocess.run([sys.executable, "-c", _PEAK_OF_CLI, *args], cwd=cwd,
                          stdout=subprocess.DEVNULL if output is None else subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    if output is not None:
        output.append(done.stdout)
    return int(done.stderr.split()[-1]) * 1024


# A sanitizer's shadow memory and quarantine make resident memory another measure.
MEASURES_MEMORY = pytest.mark.skipif(
    not os.path.exists("/proc/self/status") or bool(os.environ.get("TAVISK_SANITIZED")),
    reason="reads /proc (Linux), and not under a sanitizer (TAVISK_SANITIZED)")


@MEASURES_MEMORY
def test_ignored_columns_are_not_kept_in_memory(tmp_path):
    # 40 ignored columns of 2 * 10^5 records: kept as doubles alone they
    # would take 64 MB; the reader keeps the time, event and group only.
    n = 200_000
    rng = np.random.default_rng(5)
    times = [f"{t:.0f}" for t in rng.exponential(300, n)]
    rows = [f"{t},{k % 2},{'ab'[k % 3 == 0]}" for k, t in enumerate(times)]
    extra = "".join(f",{k}.25" for k in range(40))
    (tmp_path / "narrow.csv").write_text("time,event,group\n" + "\n".join(rows) + "\n")
    (tmp_path / "wide.csv").write_text(
        "time,event,group" + "".join(f",x{k}" for k in range(40)) + "\n"
        + "\n".join(row + extra for row in rows) + "\n")
    assert (tmp_path / "wide.csv").stat().st_size > 40e6
    peaks = [peak_memory_of_cli(name, "--pmix", "0.5", "--nmix", "10", cwd=tmp_path)
             for name in ("narrow.csv", "wide.csv")]
    assert peaks[1] < peaks[0] + 16e6, [f"{peak / 1e6:.0f} MB" for peak in peaks]


@MEASURES_MEMORY
def test_a_range_of_pmix_keeps_one_fit_at_a_time(tmp_path):
    # 10,001 values of pmix, the most a range may have: the fits are made one at a time
    # for the summary and for the table at the times, so the peak memory is about that of
    # a single fit.  Every fit kept took about 80 kB here (5 MB on 40,000 records), 800 MB
    # in all.  Few censorings, so that the check of the weights has nothing to draw.
    rng = np.random.default_rng(9)
    rows = [f"{t:.2f},{0 if k % 40 == 0 else 1},{'ab'[k % 2]}"
            for k, t in enumerate(rng.exponential(300, 200))]
    (tmp_path / "data.csv").write_text("time,event,group\n" + "\n".join(rows) + "\n")
    printed = []
    peaks = [peak_memory_of_cli("data.csv", "--pmix", pmix, "--nmix", "50", "--times", "100",
                                cwd=tmp_path, output=printed)
             for pmix in ("0:1:0.5", "0:1:0.0001")]
    assert peaks[1] < peaks[0] + 300e6, [f"{peak / 1e6:.0f} MB" for peak in peaks]
    assert "pmix = 0 to 1 in 10001 values" in printed[1]
    assert printed[1].count("\n  pmix = ") == 10001


@pytest.mark.parametrize("statuses, coding, events", [
    ("1,1,1", None, "events = 3   censored = 0"),      # 0/1 from the values
    ("1,1,1", "12", "events = 0   censored = 3"),      # 1/2 asked: all censored
    ("1,2,2", None, "events = 2   censored = 1"),      # 1/2 from the largest value
    ("1,2,2", "01", "read as 0/1 (1 = event), as asked, it holds 2"),
    ("true,false,true", "01", "events = 2   censored = 1"),
    ("true,false,true", "12", "read as 1/2 (1 = censored, 2 = event), as asked, it holds 0"),
])
def test_coding_reads_the_events_as_asked(tmp_path, statuses, coding, events):
    # Sample 2 is 0/1-coded events only where sample 1 is, so that the file
    # is valid in the coding asked for; the line checked is sample 1's.
    second = {"1,1,1": "1,1,1", "1,2,2": "2,2,2", "true,false,true": "true,true,true"}[statuses]
    rows = [f"{t},{s},a" for t, s in zip((1, 2, 3), statuses.split(","))] + \
        [f"{t},{s},b" for t, s in zip((4, 5, 6), second.split(","))]
    path = tmp_path / "subjects.csv"
    path.write_text("time,event,group\n" + "\n".join(rows) + "\n")
    done = run_cli(path, "--pmix", "0.5", "--nmix", "inf",
                   *(["--coding", coding] if coding else []), cwd=tmp_path)
    if "as asked" in events:
        assert done.returncode == 2 and events in done.stderr, done.stderr
    else:
        assert done.returncode == 0, done.stderr
        assert f"sample 1: group = a   n = 3   {events}" in done.stdout, done.stdout


# Counts safe to release: each file and the printed summary, run with --min-count 10
# --count-round 5 beside the plain run.  A count from 1 to 9 is "<10", every other the
# nearest multiple of 5 (halves up), and every other cell is the plain run's, byte for byte.
def _released(text):
    value = int(text)
    return "<10" if 1 <= value < 10 else str((value + 2) // 5 * 5)


@pytest.mark.parametrize("output, options, counts", [
    ("table.csv", ["--out", "table.csv"], ["n.risk1", "n.event1", "n.censor1", "n.risk2",
                                           "n.event2", "n.censor2"]),
    ("paper.csv", ["--times", "5,10,20", "--out", "paper.csv"], [1, 2, 3, 4, 5, 6]),
    ("counts.csv", ["--counts-out", "counts.csv"], ["n"]),
], ids=["table", "paper table", "counts"])
def test_min_count_suppresses_and_rounds_every_count_written_and_keeps_the_rest(
        tmp_path, output, options, counts):
    plain, released = tmp_path / "plain", tmp_path / "released"
    for folder, extra in ((plain, []), (released, ["--min-count", "10", "--count-round", "5"])):
        folder.mkdir()
        done = run_cli(*options, *extra, cwd=folder)
        assert done.returncode == 0, done.stderr
    before = pd.read_csv(plain / output, dtype=str)
    after = pd.read_csv(released / output, dtype=str)
    keys = [before.columns[k] if isinstance(k, int) else k for k in counts]
    assert list(after.columns) == list(before.columns)
    for key in before.columns:
        expected = before[key].map(_released) if key in keys else before[key]
        assert after[key].tolist() == expected.tolist(), key
    assert any("<10" in after[key].tolist() for key in keys)


def test_min_count_releases_the_printed_summary_and_refuses_bad_values(tmp_path):
    done = run_cli("--min-count", "10", "--count-round", "5", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    # The leukaemia trial: 21 and 21 subjects, 9 and 21 events, 12 and 0 censored.
    assert re.search(r"n = 20 +events = <10 +censored = 10", done.stdout), done.stdout
    assert re.search(r"n = 20 +events = +20 +censored = 0", done.stdout), done.stdout
    for option, value, message in (("--min-count", "-1", "a whole number from 0 to 2147483647"),
                                   ("--count-round", "0", "a whole number from 1 to 1000")):
        done = run_cli(option, value, cwd=tmp_path)
        assert done.returncode != 0 and f"{option} must be {message}, got {value}" in done.stderr
