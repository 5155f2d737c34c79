# SPDX-License-Identifier: MIT
"""tavisk.bootstrap(): replicates as refits, the same bits on every engine, limits, errors."""

import io
import math
import logging
import os
import pickle
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
import pytest

import tavisk
from tavisk import _bootstrap
from tavisk._bootstrap import _Resampling, run_chunk
from support import (assert_same_bits, command_line, conformance_model, descendants,
                     read_table_csv, run_cli, start_cli, still_running)


def subjects(seed, n, censored=(True, True), rates=(1.0, 2.5), digits=None):
    """S1 = Exp(1) and S2 = Exp(2.5), n each, censored by U(0, 3) where asked."""
    rng = np.random.default_rng(seed)
    times, events = [], []
    for rate, is_censored in zip(rates, censored):
        latent = rng.exponential(1 / rate, n)
        censor = rng.uniform(0, 3, n) if is_censored else np.full(n, np.inf)
        time = np.minimum(latent, censor)
        times.append(time if digits is None else np.round(time, digits))
        events.append(latent <= censor)
    return np.concatenate(times), np.concatenate(events), np.repeat(["S1", "S2"], n)


def small_records():
    """Tied times, and a last event time that a single subject holds."""
    time, event, group = subjects(3, 40, digits=1)
    return np.append(time, time.max() + 1), np.append(event, True), np.append(group, "S2")


def small_fit(pmix=0.5, nmix=3):
    """A fit of small_records().

    With nmix = 3 a replicate's pmix is 0 or 1 one time in eight each, so
    some replicates weigh one sample only; about a third miss the last
    subject and are undefined at the last time.
    """
    time, event, group = small_records()
    return tavisk.fit(time=time, event=event, group=group, pmix=pmix, nmix=nmix)


SMALL = small_fit()


def test_a_replicate_is_the_same_drawn_alone_or_in_any_chunk():
    data = _Resampling.of_fit(SMALL)
    boot = tavisk.bootstrap(SMALL, 64, seed=9, executor="serial")
    for r in (0, 17, 63):
        start, curves, drawn = run_chunk(data, 9, r, r + 1)
        assert start == r
        assert_same_bits(curves[0], boot.curves[r], f"replicate {r} alone")
        assert (drawn[0, 0], drawn[0, 1]) == (boot.pmix[r], boot.defined_to[r])
    # The draws reached pmix* = 0 and 1, and undefined times.
    assert {0.0, 1.0} <= set(boot.pmix.tolist()) and np.isnan(boot.curves).any()


def test_the_replicates_are_those_of_an_independent_model_bit_for_bit():
    # tests/conformance/model.py restates the header's resampling without the
    # core: the Philox streams, the binomial draw of pmix, the subjects' order,
    # the refit and its reading at the table's times.
    model = conformance_model()
    time, event, group = small_records()
    samples = model.samples_from_records(time.tolist(), event.astype(int).tolist(),
                                         (group == "S2").tolist())
    reference = model.fit(samples, 0.5, 3)
    assert_same_bits(reference.table["time"], SMALL.table["time"], "the table's times")
    curves, pmix, ends = model.bootstrap_draw(reference, 9, 0, 24)
    boot = tavisk.bootstrap(SMALL, 24, seed=9, executor="serial")
    assert_same_bits(boot.curves, curves, "curves")
    assert_same_bits(boot.pmix, pmix, "pmix")
    assert_same_bits(boot.defined_to, ends, "where each replicate is defined to")
    # The replicates drawn reach pmix* = 0 and 1, and undefined times.
    assert {0.0, 1.0} <= set(pmix) and np.isnan(curves).any()


def test_undefined_replicates_are_left_out_and_counted():
    boot = tavisk.bootstrap(SMALL, 200, seed=1, executor="serial", min_boot=0)
    defined = ~np.isnan(boot.curves)
    assert np.array_equal(boot.n_boot, defined.sum(axis=0))
    assert 0 < boot.n_boot[-1] < 200 and boot.n_boot[0] == 200
    assert f"(at most {200 - boot.n_boot.min()}): their follow-up ends earlier" in boot.summary()
    for p, column in (((1 - 0.95) / 2, boot.boot_lower), ((1 + 0.95) / 2, boot.boot_upper)):
        expected = [np.quantile(boot.curves[defined[:, j], j], p) for j in range(len(boot.time))]
        np.testing.assert_allclose(column, expected, rtol=1e-14, atol=0)
    expected_se = [np.std(boot.curves[defined[:, j], j], ddof=1) for j in range(len(boot.time))]
    np.testing.assert_allclose(boot.boot_std_err, expected_se, rtol=1e-12, atol=0)
    # By default, no limits where fewer than 90% of the replicates are defined.
    thinned = tavisk.bootstrap(SMALL, 200, seed=1, executor="serial")
    few = boot.n_boot < 180
    assert few.any() and not few.all()
    assert np.isnan(thinned.boot_lower[few]).all() and np.isnan(thinned.boot_std_err[few]).all()
    assert_same_bits(thinned.boot_upper[~few], boot.boot_upper[~few], "boot.upper")
    assert "fewer than 90% of the replicates are defined there" in thinned.summary()


def test_the_same_seed_gives_the_same_bits_on_every_engine_and_chunking():
    serial = tavisk.bootstrap(SMALL, 60, seed=4, executor="serial")
    with ProcessPoolExecutor(max_workers=2) as pool:
        pooled = tavisk.bootstrap(SMALL, 60, seed=4, executor=pool, chunksize=7)
    with ThreadPoolExecutor(max_workers=3) as threads:
        threaded = tavisk.bootstrap(SMALL, 60, seed=4, executor=threads, chunksize=1)
    own_pool = tavisk.bootstrap(SMALL, 60, seed=4)
    for other in (pooled, threaded, own_pool):
        assert_same_bits(other.curves, serial.curves, "curves")
    # The first replicates of a longer run are those of a shorter one.
    longer = tavisk.bootstrap(SMALL, 90, seed=4, executor="serial", chunksize=50)
    assert_same_bits(longer.curves[:60], serial.curves, "the first 60 of 90")
    other_seed = tavisk.bootstrap(SMALL, 60, seed=5, executor="serial")
    assert not np.array_equal(other_seed.curves, serial.curves, equal_nan=True)


def test_the_default_pool_leaves_no_process_behind():
    before = descendants(os.getpid())
    tavisk.bootstrap(SMALL, 40, seed=0)
    assert still_running(descendants(os.getpid()) - before) == set()


def test_a_dask_cluster_gives_the_same_bits_and_leaves_no_process_behind(tmp_path):
    distributed = pytest.importorskip("distributed")
    before = descendants(os.getpid())
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       silence_logs=logging.ERROR)
    try:
        # multiprocessing's resource tracker, once started, stays with this
        # interpreter until it exits; the cluster's processes are its workers.
        started = {process for process in descendants(os.getpid()) - before
                   if "resource_tracker" not in command_line(process[0])}
        assert len(started) == 2, [command_line(pid) for pid, _ in started]
        with distributed.Client(cluster, set_as_default=False) as client:
            addresses = [cluster.scheduler_address] + list(client.nthreads())
            assert all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
            assert len(client.nthreads()) == 2
            on_dask = tavisk.bootstrap(SMALL, 60, seed=4, executor=client, chunksize=9)
        done = run_cli("--bootstrap", "30", "--seed", "2", "--scheduler",
                       cluster.scheduler_address, "--out", "-", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    finally:
        cluster.close()
    serial = tavisk.bootstrap(SMALL, 60, seed=4, executor="serial")
    assert_same_bits(on_dask.curves, serial.curves, "curves on Dask")
    example = _example_fit()
    expected = tavisk.bootstrap(example, 30, seed=2, executor="serial")
    assert_same_bits(read_table_csv(done.stdout)["boot.upper"], expected.boot_upper,
                     "boot.upper through --scheduler")
    assert still_running(started) == set()


def test_the_bootstrap_standard_error_is_near_the_analytic_one_under_equal_censoring():
    time, event, group = subjects(2, 300)
    fit = tavisk.fit(time=time, event=event, group=group, pmix=0.3, nmix=200)
    boot = tavisk.bootstrap(fit, 400, seed=2)
    times = [0.25, 0.5, 1.0]
    ratio = boot.at(times)["boot.std.err"] / fit.at(times)["std.err"].to_numpy()
    assert np.all(np.abs(ratio - 1) < 0.15), ratio


def test_quantiles_get_limits_from_each_replicates_own_quantile():
    # Continuous times: no curve lies flat exactly at 1 - p, so a
    # replicate's quantile is the first table time at which its curve is at
    # or below 1 - p, NaN where it never gets there or is undefined first.
    time, event, group = subjects(4, 60)
    fit = tavisk.fit(time=time, event=event, group=group, pmix=0.4, nmix=math.inf)
    boot = tavisk.bootstrap(fit, 300, seed=5, executor="serial")
    probs = np.array([0.25, 0.5, 0.75])
    table = boot.quantile(probs)
    assert list(table.columns) == ["quantile", "se", "lower", "upper", "n.boot"]
    assert_same_bits(table["quantile"], fit.quantile(probs)["quantile"], "the fit's quantile")
    for i, p in enumerate(probs):
        reached = boot.curves <= 1 - p
        first = np.where(reached.any(axis=1), reached.argmax(axis=1), -1)
        own = np.where(first >= 0, boot.time[np.maximum(first, 0)], np.nan)
        own[first >= 0] = np.where(np.isnan(boot.curves[first >= 0, first[first >= 0]]),
                                   np.nan, own[first >= 0])
        kept = own[~np.isnan(own)]
        assert table["n.boot"].iloc[i] == kept.size
        if kept.size >= boot.min_boot * boot.replicates:
            expected = np.percentile(kept, [2.5, 97.5])  # R's type 7
            np.testing.assert_allclose([table["lower"].iloc[i], table["upper"].iloc[i]],
                                       expected, rtol=1e-12)
            np.testing.assert_allclose(table["se"].iloc[i], np.std(kept, ddof=1), rtol=1e-9)
        else:
            assert np.isnan(table["lower"].iloc[i]) and np.isnan(table["upper"].iloc[i])
    assert_same_bits(boot.median_survival_time_["lower"], table["lower"].iloc[[1]], "the median")


def test_the_frame_the_summary_and_the_plot():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    boot = tavisk.bootstrap(SMALL, 50, seed=0, executor="serial", level=0.8)
    frame = boot.as_frame()
    assert list(frame.columns) == ["time", "surv", "std.err", "lower", "upper", "boot.std.err",
                                   "boot.lower", "boot.upper", "n.boot"]
    for key in ("time", "surv", "std.err", "lower", "upper"):
        assert_same_bits(frame[key], SMALL.table[key], key)
    assert_same_bits(frame["boot.lower"], boot.boot_lower, "boot.lower")
    assert frame["n.boot"].dtype == np.int64
    text = str(boot)
    assert text.startswith("tavisk bootstrap: 50 replicates, seed 0\n")
    assert "80% percentile" in text and "Binomial(3, 0.5)/3" in text
    assert repr(boot) == f"<tavisk.Bootstrap: 50 replicates, seed 0, level 0.8, " \
                         f"{len(SMALL.table)} times>"

    from tavisk._plot import new_figure

    fit_lines = len(SMALL.plot(ax=new_figure().add_subplot()).get_lines())
    ax = boot.plot(ax=new_figure().add_subplot())
    dashed = [line for line in ax.get_lines()[fit_lines:] if line.get_linestyle() == "--"]
    assert len(dashed) == 2
    assert_same_bits(dashed[0].get_ydata()[1:-1], boot.boot_lower, "the lower limit drawn")
    assert "bootstrap 80% limits, 50 replicates" in [t.get_text()
                                                     for t in ax.get_legend().get_texts()]


@pytest.mark.parametrize("arguments, error, message", [
    (dict(fit="not a fit"), TypeError, "fit must be a tavisk.Fit (from tavisk.fit()), got str"),
    (dict(replicates=1), ValueError, "replicates must be a whole number from 2 to 2147483647, "
                                     "got 1"),
    (dict(replicates=100.0), TypeError, "replicates must be an integer, got float"),
    (dict(replicates=True), TypeError, "replicates must be an integer, got bool"),
    (dict(seed=-1), ValueError, "seed must be a whole number from 0 to 18446744073709551615, "
                                "got -1"),
    (dict(seed=2**64), ValueError, "seed must be a whole number from 0 to 18446744073709551615, "
                                   "got 1.8446744073709552e+19"),
    (dict(seed="1"), TypeError, "seed must be an integer, got str"),
    (dict(level=0.0), ValueError, "level must lie strictly between 0 and 1, got 0"),
    (dict(level=95), ValueError, "level must lie strictly between 0 and 1, got 95"),
    (dict(chunksize=0), ValueError, "chunksize must be an integer >= 1, got 0"),
    (dict(executor="pool"), TypeError, "executor must be None (a process pool over all cores), "
                                       "'serial', a concurrent.futures.Executor or a "
                                       "dask.distributed.Client, got str"),
    (dict(progress="yes"), TypeError, "progress must be None, True or False, got 'yes'"),
])
def test_bad_arguments_are_refused_with_clear_messages(arguments, error, message):
    call = dict(fit=SMALL, replicates=10, executor="serial") | arguments
    with pytest.raises(error) as raised:
        tavisk.bootstrap(call.pop("fit"), **call)
    assert str(raised.value) == message


@pytest.mark.parametrize("tqdm_installed", [True, False])
def test_progress_goes_to_standard_error_only_when_asked_or_on_a_terminal(monkeypatch,
                                                                          tqdm_installed):
    if not tqdm_installed:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm now fails
    shown = io.StringIO()
    monkeypatch.setattr(sys, "stderr", shown)
    tavisk.bootstrap(SMALL, 20, executor="serial", progress=True)
    text = shown.getvalue()
    if tqdm_installed:
        assert "tavisk bootstrap:" in text and "/20 [" in text and "replicate" in text, text
    else:
        assert "\r\033[Ktavisk bootstrap: 20/20 replicates" in text, text
    for progress in (None, False):  # standard error here is no terminal
        shown.seek(0), shown.truncate()
        tavisk.bootstrap(SMALL, 20, executor="serial", progress=progress)
        assert shown.getvalue() == ""


def _example_fit():
    return tavisk.fit(dict(zip(("time", "event", "group"), tavisk.leukaemia_subjects())),
                      time="time", event="event", group="group", pmix=0.5, nmix=42)


def test_the_command_line_adds_the_limits_to_the_table_the_csv_and_the_plot(tmp_path):
    example = _example_fit()
    expected = tavisk.bootstrap(example, 80, seed=3, executor="serial")
    for workers in ("2", "1"):
        done = run_cli("--bootstrap", "80", "--seed", "3", "--workers", workers,
                       "--out", "table.csv", "--plot", "curve.png", cwd=tmp_path)
        assert done.returncode == 0 and done.stderr == "", done.stderr
        columns = read_table_csv(tmp_path / "table.csv")
        assert tuple(columns) == tavisk.COLUMNS + ("boot.std.err", "boot.lower", "boot.upper",
                                                   "n.boot")
        for key, values in (("boot.std.err", expected.boot_std_err),
                            ("boot.lower", expected.boot_lower),
                            ("boot.upper", expected.boot_upper), ("n.boot", expected.n_boot)):
            assert_same_bits(columns[key], values, f"{key} with --workers {workers}")
    lines = done.stdout.splitlines()
    assert "tavisk bootstrap: 80 replicates, seed 3" in lines
    header = next(line for line in lines if line.startswith("time "))
    assert header.split()[-2:] == ["boot.lower", "boot.upper"]
    row = lines[lines.index(header) + 2].split()  # time 10
    at = expected.at([10])
    assert row[0] == "10" and row[-2:] == [f"{at['boot.lower'][0]:.4f}",
                                           f"{at['boot.upper'][0]:.4f}"]
    assert (tmp_path / "curve.png").stat().st_size > 0


@pytest.mark.parametrize("arguments, message", [
    (["--bootstrap", "1"], "--bootstrap must be a whole number from 2 to 2147483647, got 1"),
    (["--bootstrap", "ten"], "argument --bootstrap: invalid int value: 'ten'"),
    (["--workers", "2"], "--workers needs --bootstrap B"),
    (["--seed", "1", "--scheduler", "tcp://127.0.0.1:8786"],
     "--scheduler and --seed need --bootstrap B"),
    (["--bootstrap", "10", "--workers", "0"], "--workers must be >= 1, got 0"),
    (["--bootstrap", "10", "--seed", "-3"], "--seed must be a whole number from 0 to "
                                            "18446744073709551615 in decimal digits, got '-3'"),
    (["--bootstrap", "10", "--seed", "18446744073709551616"],
     "--seed must be a whole number from 0 to 18446744073709551615 in decimal digits, got "
     "'18446744073709551616'"),
    (["--bootstrap", "10", "--workers", "2", "--scheduler", "tcp://127.0.0.1:8786"],
     "--workers and --scheduler exclude each other"),
    (["--bootstrap", "10", "--scheduler", "tcp://127.0.0.1"],
     "--scheduler tcp://127.0.0.1: missing port number in address '127.0.0.1'"),
])
def test_bad_bootstrap_options_exit_2_with_one_line(tmp_path, arguments, message):
    done = run_cli(*arguments, "--out", "table.csv", cwd=tmp_path)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"tavisk: {message}") and done.stderr.count("\n") == 1, \
        done.stderr
    assert list(tmp_path.iterdir()) == []


def free_port():
    import socket

    with socket.socket() as probe:  # a port with nobody listening
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_an_unreachable_scheduler_exits_1_with_one_line_at_once(tmp_path):
    port = free_port()
    # Told within 5 s (Dask alone retries for 30); the timeout only stops a hang.
    done = run_cli("--bootstrap", "10", "--scheduler", f"tcp://127.0.0.1:{port}",
                   "--out", "table.csv", cwd=tmp_path, timeout=15)
    assert done.returncode == 1 and done.stdout == ""
    assert done.stderr.startswith(f"tavisk: cannot reach the Dask scheduler at "
                                  f"tcp://127.0.0.1:{port}: ") and done.stderr.count("\n") == 1
    assert list(tmp_path.iterdir()) == []


def test_sigterm_stops_the_command_line_and_its_workers_at_once(tmp_path):
    command = start_cli("--bootstrap", "200000", "--workers", "2", "--out", "table.csv",
                        cwd=tmp_path)
    try:
        deadline = time.monotonic() + 30
        while len(descendants(command.pid)) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        workers = descendants(command.pid)
        assert len(workers) >= 2, "the pool's workers did not start"
        time.sleep(0.5)
        command.send_signal(signal.SIGTERM)
        _, stderr = command.communicate(timeout=30)
    finally:
        command.kill()
    assert command.returncode == 143, stderr
    assert b"Traceback" not in stderr, stderr
    assert still_running(workers) == set()
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("requested, cores, replicates, chunksize, expected", [
    (40, 8, 2, None, 2),         # --bootstrap 2 --workers 40
    (40, 3, 1000, None, 3),
    (None, 3, 1000, None, 3),
    (None, 8, 100, 50, 2),       # two chunks
    (5, 8, 1000, None, 5),
    (None, 1, 1000, None, None),  # one core: no pool at all
])
def test_a_pool_of_our_own_has_at_most_one_worker_per_core_and_chunk(
        monkeypatch, requested, cores, replicates, chunksize, expected):
    sizes = []

    class Recorded(ProcessPoolExecutor):
        def __init__(self, max_workers, **options):
            sizes.append(max_workers)
            super().__init__(max_workers, **options)

    monkeypatch.setattr(_bootstrap, "available_cores", lambda: cores)
    monkeypatch.setattr(_bootstrap, "ProcessPoolExecutor", Recorded)
    boot = _bootstrap.run_bootstrap(SMALL, replicates, 4, None, False, 0.95, chunksize,
                                    workers=requested)
    assert sizes == ([] if expected is None else [expected])
    assert_same_bits(boot.curves[:2], tavisk.bootstrap(SMALL, 2, seed=4,
                                                       executor="serial").curves, "curves")


def test_a_bootstrap_too_large_for_memory_is_refused_before_anything_is_read(tmp_path, monkeypatch,
                                                                          capsys):
    # The process may use 4 GB, whatever the machine has.
    monkeypatch.setattr(_bootstrap, "memory_limit", lambda: 4 * 10**9)
    from tavisk import _cli

    monkeypatch.setattr(_cli, "memory_limit", lambda: 4 * 10**9)
    with pytest.raises(ValueError, match=r"^replicates = 2147483647 needs at least [\d.]+ [GT]B for "
                                         r"the replicates' curves .* more than the 4 GB of "
                                         r"memory this process may use$"):
        tavisk.bootstrap(SMALL, 2147483647, executor="serial")
    # Nobody writes to the FIFO: a command that opened it would wait there.
    os.mkfifo(tmp_path / "subjects.csv")
    monkeypatch.chdir(tmp_path)
    status = _cli.main(["subjects.csv", "--pmix", "0.5", "--nmix", "4", "--bootstrap",
                        "2147483647"])
    out, err = capsys.readouterr()
    assert (status, out) == (2, "")
    assert err.startswith("tavisk: --bootstrap 2147483647 needs at least 34.4 GB for the "
                          "replicates' curves") and err.count("\n") == 1, err


def _hide_the_data_file():
    # As on a worker of another machine: the data's file cannot be opened.
    def no_file(*args, **kwargs):
        raise FileNotFoundError(2, "No such file or directory")

    _bootstrap.open = no_file


@pytest.mark.parametrize("kind", ["processes", "processes on other machines", "threads"])
def test_a_users_executor_gets_the_data_once_per_worker_never_with_each_chunk(
        monkeypatch, tmp_path, kind):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    time_, event, group = subjects(11, 3000)
    fit = tavisk.fit(time=time_, event=event, group=group, pmix=0.4, nmix=50)
    data_size = len(pickle.dumps(_Resampling.of_fit(fit)))
    sizes = []

    def recording(base):
        class Recording(base):
            def submit(self, fn, /, *args, **kwargs):
                sizes.append(len(pickle.dumps((fn, args, kwargs))))
                return super().submit(fn, *args, **kwargs)
        return Recording

    if kind == "threads":
        pool = recording(ThreadPoolExecutor)(max_workers=2)
    else:
        pool = recording(ProcessPoolExecutor)(
            max_workers=2, initializer=_hide_the_data_file if "other" in kind else None)
    with pool:
        pool.submit(os.getpid).result()  # the workers start before the bootstrap
        sizes.clear()
        boot = tavisk.bootstrap(fit, 24, seed=3, executor=pool, chunksize=3)
        assert list(tmp_path.iterdir()) == []  # the data's file goes with the bootstrap
    assert_same_bits(boot.curves, tavisk.bootstrap(fit, 24, seed=3, executor="serial").curves,
                     f"curves on {kind}")
    small = [size for size in sizes if size < 1000]
    assert data_size > 50_000 and len(small) == 8, (data_size, sizes)
    carried = [size for size in sizes if size >= 1000]
    if "other" in kind:
        # A worker that cannot open the file gets its chunk again, with the data.
        assert 1 <= len(carried) <= 8 and min(carried) > data_size, sizes
    else:
        assert carried == [], sizes


def _wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"waited {seconds} s for {what}"
        time.sleep(0.05)


def _big_subjects_csv(path, n=20_000):
    time_, event, group = subjects(8, n, digits=3)
    with open(path, "w") as stream:
        stream.write("time,event,group\n")
        stream.writelines(f"{t!r},{int(e)},{g}\n" for t, e, g in zip(time_, event, group))


@pytest.mark.parametrize("victim", ["a worker", "the command line"])
def test_the_command_lines_workers_end_with_it_however_it_ends(tmp_path, victim):
    if _bootstrap.available_cores() < 2:
        pytest.skip("a pool of two workers needs two cores")
    _big_subjects_csv(tmp_path / "big.csv")
    command = start_cli("big.csv", "--pmix", "0.5", "--nmix", "40", "--bootstrap", "20000",
                        "--workers", "2", "--out", "table.csv", cwd=tmp_path)
    workers = set()
    try:
        _wait_for(lambda: len(descendants(command.pid)) >= 2, "the pool's workers")
        workers = descendants(command.pid)
        time.sleep(0.5)  # at work on their first chunks
        os.kill((min(workers)[0] if victim == "a worker" else command.pid), signal.SIGKILL)
        _, stderr = command.communicate(timeout=60)
        _wait_for(lambda: not still_running(workers), "the workers to end", seconds=20)
    finally:
        command.kill()
        for pid, _ in still_running(workers):
            os.kill(pid, signal.SIGKILL)
    if victim == "a worker":
        assert command.returncode == 1
        assert stderr.decode().startswith("tavisk: the bootstrap failed: BrokenProcessPool: ")
        assert stderr.count(b"\n") == 1, stderr
    assert list(tmp_path.iterdir()) == [tmp_path / "big.csv"]


_USERS_POOL = textwrap.dedent("""
    import numpy as np, tavisk
    from concurrent.futures import ProcessPoolExecutor
    from concurrent.futures.process import BrokenProcessPool

    rng = np.random.default_rng(1)
    n = 100_000  # 1.8 MB of data, which must not wait in the pool's queue
    time = np.round(rng.exponential(365, 2 * n))
    fit = tavisk.fit(time=time, event=rng.random(2 * n) < 0.7, group=np.repeat([1, 2], n),
                     pmix=0.5, nmix=100)
    with ProcessPoolExecutor(max_workers=2) as pool:
        print("started", flush=True)
        try:
            # Enough replicates that the workers are still busy when one is
            # killed, on any machine.
            tavisk.bootstrap(fit, 20_000, executor=pool, progress=False)
            print("finished", flush=True)
        except BrokenProcessPool:
            print("broken", flush=True)
    print("shut down", flush=True)
""")


def test_a_users_pool_with_a_killed_worker_can_still_be_shut_down(tmp_path):
    script = subprocess.Popen([sys.executable, "-c", _USERS_POOL], cwd=tmp_path,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True)
    try:
        assert script.stdout.readline() == "started\n", script.stderr.read()
        _wait_for(lambda: len(descendants(script.pid)) >= 2, "the pool's workers")
        workers = descendants(script.pid)
        time.sleep(1.0)
        os.kill(min(workers)[0], signal.SIGKILL)
        output, error = script.communicate(timeout=60)
    finally:
        try:
            os.killpg(script.pid, signal.SIGKILL)  # all it started, should it hang
        except ProcessLookupError:
            pass  # all gone already
        script.wait()
    assert (script.returncode, output) == (0, "broken\nshut down\n"), error
    assert still_running(workers) == set()


def _dask_worker(address, folder, with_tavisk=True):
    # A worker of this Python, where import tavisk fails unless with_tavisk.
    code = ("import sys\n" + ("" if with_tavisk else "sys.modules['tavisk'] = None\n") +
            "from distributed.cli.dask_worker import main\n"
            "sys.argv[0] = 'dask-worker'\nmain()\n")
    return [sys.executable, "-c", code, address, "--nthreads", "1", "--no-nanny",
            "--no-dashboard", "--host", "127.0.0.1", "--local-directory", str(folder)]


def test_dask_failures_are_one_line_without_its_log(tmp_path):
    distributed = pytest.importorskip("distributed")
    _big_subjects_csv(tmp_path / "big.csv")
    address = f"tcp://127.0.0.1:{free_port()}"
    arguments = ("big.csv", "--pmix", "0.5", "--nmix", "40", "--bootstrap", "5000",
                 "--scheduler", address)
    prefix = f"tavisk: the bootstrap failed on the Dask cluster at {address}: "
    started = []

    def start(command, **options):
        process = subprocess.Popen(command, cwd=tmp_path, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **options)
        started.append(process)
        return process

    def cli():
        command = start_cli(*arguments, cwd=tmp_path)
        started.append(command)
        return command

    def one_line_failure(command):
        output, error = command.communicate(timeout=60)
        assert (command.returncode, output) == (1, b""), error
        error = error.decode()
        assert error.startswith(prefix) and error.count("\n") == 1, error
        return error[len(prefix):].rstrip("\n")

    try:
        # allowed-failures 0: a task whose worker dies is a KilledWorker at once.
        scheduler = start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                           "127.0.0.1", "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
                          env=dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0"))
        with distributed.Client(address, timeout=60, set_as_default=False) as client:
            def busy():
                return any(client.processing().values())

            worker = start(_dask_worker(address, tmp_path / "dask", with_tavisk=False))
            client.wait_for_workers(1, timeout=60)
            message = one_line_failure(cli())
            assert message.endswith("; every worker needs tavisk installed"), message
            worker.kill()
            _wait_for(lambda: not client.nthreads(), "the scheduler to drop the worker")

            worker = start(_dask_worker(address, tmp_path / "dask"))
            client.wait_for_workers(1, timeout=60)
            command = cli()
            _wait_for(busy, "the bootstrap on the worker")
            worker.kill()
            assert one_line_failure(command).startswith("KilledWorker: ")
            _wait_for(lambda: not client.nthreads(), "the scheduler to drop the worker")

            start(_dask_worker(address, tmp_path / "dask"))
            client.wait_for_workers(1, timeout=60)
            command = cli()
            _wait_for(busy, "the bootstrap on the worker")
        scheduler.kill()
        one_line_failure(command)
    finally:
        for process in started:
            process.kill()
            process.wait()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.csv", "dask"]


def test_the_restricted_mean_of_the_replicates_is_the_area_under_their_curves():
    boot = tavisk.bootstrap(SMALL, 200, seed=3, executor="serial", min_boot=0)
    taus = [1.0, 4.5, float(SMALL.defined_to)]
    got = boot.rmst(taus)
    assert_same_bits(got["rmean"], SMALL.rmst(taus)["rmean"], "the fit's own rmean")
    # Each replicate's area from its steps at the table's times, 1 before the
    # first; a replicate that ends before tau has none.
    time = boot.time
    areas = np.full((boot.replicates, len(taus)), np.nan)
    for r in range(boot.replicates):
        for i, tau in enumerate(taus):
            if tau > boot.defined_to[r]:
                continue
            knots = np.concatenate([[0.0], time[time <= tau], [tau]])
            values = np.concatenate([[1.0], boot.curves[r][time <= tau]])
            areas[r, i] = np.sum(np.diff(knots) * values)
    defined = ~np.isnan(areas)
    assert np.array_equal(got["n.boot"], defined.sum(axis=0))
    assert 0 < got["n.boot"][2] < boot.replicates  # some replicates end before the last tau
    for i in range(len(taus)):
        np.testing.assert_allclose(got["se"][i], np.std(areas[defined[:, i], i], ddof=1),
                                   rtol=1e-12)
    with pytest.raises(ValueError, match="tau"):
        SMALL.rmst(-1)
