# SPDX-License-Identifier: MIT
"""tavisk.bootstrap(): bootstrap limits for a fit, run on the executor the user already has.

Replicate r of a bootstrap with seed s:

1. draws from numpy.random.default_rng(numpy.random.SeedSequence(s).spawn(...)[r]),
   in this order: n1 indices into sample 1 and n2 into sample 2
   (Generator.integers, with replacement: each sample keeps its size), then
   k from Binomial(nmix, pmix);
2. fits again on the resampled subjects, each kept in its own sample, with
   pmix* = k / nmix and the same nmix (the band's settings do not change the
   curve);
3. reads its curve at the times of the fit's table: the step value in
   force, 1 before its first event.  Past its own end of follow-up of the
   samples with weight the curve is undefined (the library gives NaN there,
   and Fit.at() does too): the replicate is left out at those times.

A replicate depends on s, r and the data alone, so the results are the same
bits whatever the executor, the number of workers or the chunking, and the
first B replicates of a larger run are those of a run of B.

What travels: each worker gets the subjects once (_Resampling: per sample
the times, sorted, and the event flags; pmix, nmix and the table's times),
through the pool's initializer or Client.scatter; each chunk of replicates
is then three integers out and a (chunk, times) array of doubles back.
"""

import ctypes
import math
import os
import signal
import sys
import time as clock
from concurrent.futures import Executor, ProcessPoolExecutor, as_completed

import numpy as np

from ._estimate import _pointer
from ._library import library

BOOT_COLUMNS = ("boot.std.err", "boot.lower", "boot.upper", "n.boot")
# Chunks per worker: enough to even out slow and fast workers and to move
# the progress bar, few enough that each chunk's overhead stays negligible.
CHUNKS_PER_WORKER = 4


# ---------------------------------------------------------------- one replicate

class _Resampling:
    """What a worker needs to run replicates, and nothing more.

    time1, event1, time2, event2  each sample's subjects, sorted by time
                                  (events before censorings at a time)
    pmix, nmix                    the fit's mixture
    times                         the times at which every curve is read
    """

    def __init__(self, time1, event1, time2, event2, pmix, nmix, times):
        self.time1, self.event1 = time1, event1
        self.time2, self.event2 = time2, event2
        self.pmix, self.nmix = pmix, nmix
        self.times = times

    @classmethod
    def of_fit(cls, fit):
        subjects = fit._subjects
        in1, in2 = ~subjects.sample2, subjects.sample2
        times = np.ascontiguousarray(np.asarray(fit.table["time"], dtype=np.float64))
        return cls(subjects.time[in1], subjects.event[in1], subjects.time[in2],
                   subjects.event[in2], fit.pmix, fit.nmix, times)


def replicate_seed(seed, r):
    """SeedSequence(seed).spawn(...)[r], made directly: spawning is numbering the children."""
    return np.random.SeedSequence(seed, spawn_key=(r,))


class _Workspace:
    """The arrays of one replicate, reused by the next.

    A fresh large array costs page faults on every replicate, and more so
    where the allocator hands each one back to the system at once (Dask's
    workers set MALLOC_TRIM_THRESHOLD_, which does that).  The tables and
    the library's outputs are therefore allocated once per chunk; the grid
    and the outputs are sized for every subject being an event, and a
    replicate uses their first ngrid rows.
    """

    def __init__(self, data):
        n1, n2 = len(data.time1), len(data.time2)
        self.n1, self.n2 = n1, n2
        self.rows = np.arange(max(n1, n2))
        self.tab1 = np.empty((n1, 2), order="F")
        self.tab2 = np.empty((n2, 2), order="F")
        self.event1 = np.empty(n1, dtype=bool)
        self.event2 = np.empty(n2, dtype=bool)
        self.first = np.empty(max(n1, n2), dtype=np.int64)
        self.grid = np.empty(2 * (n1 + n2))
        self.events1, self.events2 = np.empty(n1), np.empty(n2)
        self.infl1, self.infl2 = np.empty(n1), np.empty(n2)
        self.results = np.empty((4, n1 + n2))  # surv, sesurv, upper, lower


def _resample(rng, time, event, table, event_out, workspace):
    """A sample drawn with replacement, its own size, into table and event_out, sorted by time.

    Only how often each subject is drawn matters; repeating each sorted
    subject that often keeps the order without sorting again.  Column 2 of
    table gets the number whose time is >= each time (ties: the first's).
    """
    n = len(time)
    picked = np.repeat(workspace.rows[:n], np.bincount(rng.integers(0, n, size=n), minlength=n))
    times = table[:, 0]
    np.take(time, picked, out=times)
    np.take(event, picked, out=event_out)
    first = workspace.first[:n]
    first[:] = workspace.rows[:n]
    first[1:][times[1:] == times[:-1]] = 0
    np.maximum.accumulate(first, out=first)
    np.subtract(n, first, out=table[:, 1])


def _fill_grid(workspace):
    """The events of both samples by time, sample 1's first at equal times; returns ngrid."""
    ws = workspace
    k1, k2 = np.count_nonzero(ws.event1), np.count_nonzero(ws.event2)
    events1 = np.compress(ws.event1, ws.tab1[:, 0], out=ws.events1[:k1])
    events2 = np.compress(ws.event2, ws.tab2[:, 0], out=ws.events2[:k2])
    ngrid = k1 + k2
    times, shares = ws.grid[:ngrid], ws.grid[ngrid:2 * ngrid]
    # Where each event goes in the merged order: after the other sample's
    # earlier events, and for sample 2 also after sample 1's at its time.
    at1 = np.searchsorted(events2, events1, side="left")
    at1 += ws.rows[:k1]
    at2 = np.searchsorted(events1, events2, side="right")
    at2 += ws.rows[:k2]
    times[at1], shares[at1] = events1, 0.0
    times[at2], shares[at2] = events2, 1.0
    return ngrid


def run_replicate(data, seed, r, workspace=None, out=None):
    """Replicate r: its curve at data.times (into out), NaN where it is undefined."""
    ws = workspace or _Workspace(data)
    rng = np.random.default_rng(replicate_seed(seed, r))
    _resample(rng, data.time1, data.event1, ws.tab1, ws.event1, ws)
    _resample(rng, data.time2, data.event2, ws.tab2, ws.event2, ws)
    pmix = int(rng.binomial(data.nmix, data.pmix)) / data.nmix
    ngrid = _fill_grid(ws)

    surv, sesurv, upper, lower = ws.results
    c_n1, c_n2, c_ngrid = ctypes.c_int32(ws.n1), ctypes.c_int32(ws.n2), ctypes.c_int32(ngrid)
    c_pmix, c_nmix = ctypes.c_double(pmix), ctypes.c_int32(data.nmix)
    library().estimator_(_pointer(ws.tab1), ctypes.byref(c_n1), _pointer(ws.tab2),
                         ctypes.byref(c_n2), ctypes.byref(c_pmix), ctypes.byref(c_nmix),
                         _pointer(ws.grid), ctypes.byref(c_ngrid), _pointer(ws.infl1),
                         _pointer(ws.infl2), _pointer(surv), _pointer(sesurv),
                         _pointer(upper), _pointer(lower))

    curve = np.empty(len(data.times)) if out is None else out
    last = np.searchsorted(ws.grid[:ngrid], data.times, side="right") - 1
    np.take(surv, np.maximum(last, 0), out=curve)
    curve[last < 0] = 1.0
    # As Fit.at(): past the end of follow-up of the samples with weight.
    end1, end2 = ws.tab1[-1, 0], ws.tab2[-1, 0]
    end = end1 if pmix == 0 else end2 if pmix == 1 else max(end1, end2)
    curve[data.times > end] = np.nan
    return curve


def run_chunk(data, seed, start, stop):
    """Replicates start to stop - 1: (start, array of shape (stop - start, len(data.times)))."""
    curves = np.empty((stop - start, len(data.times)))
    workspace = _Workspace(data)
    for row, r in enumerate(range(start, stop)):
        run_replicate(data, seed, r, workspace, curves[row])
    return start, curves


# The data of a pool worker, set once by the pool's initializer.
_installed = None


def _install(data):
    global _installed
    _installed = data
    # The parent answers SIGINT and SIGTERM (and stops these workers); a
    # worker must neither catch them as exceptions nor outlive a terminate().
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def _run_installed_chunk(seed, start, stop):
    return run_chunk(_installed, seed, start, stop)


# ---------------------------------------------------------------- engines

def available_cores():
    """The cores this process may run on (its affinity mask, as taskset sets it)."""
    if hasattr(os, "process_cpu_count"):
        return os.process_cpu_count() or 1
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


def _dask_client(executor):
    # A Client can only come from a loaded distributed: never import it to find out.
    distributed = sys.modules.get("distributed")
    if distributed is not None and isinstance(executor, distributed.Client):
        return distributed
    return None


class _Serial:
    """Every chunk in this process, one after another."""

    workers = 1

    def __init__(self, data):
        self._data = data
        self._chunks = []

    def submit(self, seed, chunks):
        self._seed, self._chunks = seed, chunks

    def results(self):
        for start, stop in self._chunks:
            yield run_chunk(self._data, self._seed, start, stop)

    def close(self, failed):
        pass


class _Futures:
    """Chunks on a concurrent.futures.Executor; results as they complete."""

    def __init__(self, executor, workers, submit_chunk):
        self._executor = executor
        self.workers = workers
        self._submit_chunk = submit_chunk
        self._futures = []

    def submit(self, seed, chunks):
        self._futures = [self._submit_chunk(self._executor, seed, start, stop)
                         for start, stop in chunks]

    def results(self):
        for future in as_completed(self._futures):
            yield future.result()

    def close(self, failed):
        if failed:
            for future in self._futures:
                future.cancel()


class _OwnPool(_Futures):
    """A process pool made for this bootstrap: the data go to each worker once."""

    def __init__(self, data, workers):
        pool = ProcessPoolExecutor(max_workers=workers, initializer=_install, initargs=(data,))
        super().__init__(pool, workers, lambda pool, seed, start, stop:
                         pool.submit(_run_installed_chunk, seed, start, stop))

    def close(self, failed):
        super().close(failed)
        if failed:
            # Interrupted or failed: stop the workers now rather than after
            # their current chunk.  They are this pool's own processes.
            for process in list((getattr(self._executor, "_processes", None) or {}).values()):
                process.terminate()
        self._executor.shutdown(wait=True, cancel_futures=True)


class _Dask:
    """Chunks on a dask.distributed Client; the data scattered to every worker once."""

    def __init__(self, distributed, client, data):
        self._distributed = distributed
        self._client = client
        self._data = data
        self._futures = []
        self.workers = max(1, sum(client.nthreads().values()))

    def submit(self, seed, chunks):
        client = self._client
        scattered = client.scatter(self._data, broadcast=True, hash=False)
        # The chunks hold the scattered data; it is released with the last.
        self._futures = [client.submit(run_chunk, scattered, seed, start, stop, pure=False)
                         for start, stop in chunks]

    def results(self):
        for future in self._distributed.as_completed(self._futures, loop=self._client.loop):
            yield future.result()

    def close(self, failed):
        if failed and self._futures:
            self._client.cancel(self._futures)
        self._futures = []


def _engine(executor, data, workers):
    if executor is None:
        workers = workers or available_cores()
        return _Serial(data) if workers == 1 else _OwnPool(data, workers)
    if isinstance(executor, str) and executor == "serial":
        return _Serial(data)
    distributed = _dask_client(executor)
    if distributed is not None:
        return _Dask(distributed, executor, data)
    if isinstance(executor, Executor):
        # Someone else's executor: its workers have no initializer of ours,
        # so the data go with each chunk (a few chunks per worker).
        workers = getattr(executor, "_max_workers", None) or available_cores()
        return _Futures(executor, workers, lambda executor, seed, start, stop:
                        executor.submit(run_chunk, data, seed, start, stop))
    raise TypeError("executor must be None (a process pool over all cores), 'serial', a "
                    "concurrent.futures.Executor or a dask.distributed.Client, got "
                    f"{type(executor).__name__}")


# ---------------------------------------------------------------- progress

class _Progress:
    """A progress bar on standard error: tqdm when installed, a plain line otherwise."""

    INTERVAL = 0.5

    def __init__(self, total, show):
        stream = sys.stderr
        if show is None:
            show = hasattr(stream, "isatty") and stream.isatty()
        self._total, self._done = total, 0
        self._bar = self._stream = None
        self._last = None
        if not show:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            self._stream = stream
            self._write()
            return
        self._bar = tqdm(total=total, desc="tavisk bootstrap", unit="replicate", file=stream,
                         leave=False, mininterval=self.INTERVAL, dynamic_ncols=True)

    def advance(self, count):
        self._done += count
        if self._bar is not None:
            self._bar.update(count)
        elif self._stream is not None:
            now = clock.monotonic()
            if self._done == self._total or now - self._last >= self.INTERVAL:
                self._write()

    def _write(self):
        self._last = clock.monotonic()
        self._stream.write(f"\r\033[Ktavisk bootstrap: {self._done}/{self._total} replicates")
        self._stream.flush()

    def close(self):
        if self._bar is not None:
            self._bar.close()
        elif self._stream is not None:
            self._stream.write("\r\033[K")
            self._stream.flush()


# ---------------------------------------------------------------- the call

def bootstrap(fit, replicates=1000, seed=0, executor=None, progress=None, *, level=0.95,
              chunksize=None):
    """Bootstrap limits for a fit: percentile limits and a standard error at every table time.

    fit         a tavisk.Fit
    replicates  the number of bootstrap replicates B, an integer >= 2
    seed        an integer >= 0; replicate r draws from
                numpy.random.SeedSequence(seed).spawn(replicates)[r]
    executor    None: a process pool over all the cores this process may use
                (its affinity mask), which gets the data once per worker
                through its initializer.  "serial": in this process.  Any
                concurrent.futures.Executor (the data go with each chunk).  A
                dask.distributed.Client: the data are scattered to every
                worker once.
    progress    None: a progress bar on standard error when it is a
                terminal (tqdm when installed, plain text otherwise); True:
                always; False: never
    level       the level of the percentile limits (0.95: the 2.5% and
                97.5% quantiles)
    chunksize   replicates per task (default: about four tasks per worker);
                it changes nothing in the results

    Each replicate resamples the subjects with replacement within each
    sample, keeping both sizes, redraws pmix as Binomial(nmix, pmix)/nmix,
    fits again and reads its curve at the table's times (the step value in
    force).  Where a replicate's curve is undefined at a time (its
    resampled follow-up ends earlier), it is left out at that time;
    n.boot counts the replicates used at each time.  Returns a Bootstrap.
    """
    return run_bootstrap(fit, replicates, seed, executor, progress, level, chunksize)


def _integer(value, name, minimum):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}")
    if value < minimum:
        raise ValueError(f"{name} must be an integer >= {minimum}, got {value}")
    return int(value)


def run_bootstrap(fit, replicates, seed, executor, progress, level, chunksize, workers=None):
    """bootstrap(), and for the command line a pool of a given number of workers."""
    from ._fit import Fit

    if not isinstance(fit, Fit):
        raise TypeError(f"fit must be a tavisk.Fit (from tavisk.fit()), got "
                        f"{type(fit).__name__}")
    replicates = _integer(replicates, "replicates", 2)
    seed = _integer(seed, "seed", 0)
    if isinstance(level, (bool, np.bool_)) or not isinstance(level, (int, float, np.number)) \
            or not 0 < level < 1:
        raise ValueError(f"level must lie strictly between 0 and 1, got {level!r}")
    if chunksize is not None:
        chunksize = _integer(chunksize, "chunksize", 1)
    if progress is not None and not isinstance(progress, (bool, np.bool_)):
        raise TypeError(f"progress must be None, True or False, got {progress!r}")

    data = _Resampling.of_fit(fit)
    engine = _engine(executor, data, workers)
    if chunksize is None:
        chunksize = max(1, math.ceil(replicates / (CHUNKS_PER_WORKER * engine.workers)))
    chunks = [(start, min(start + chunksize, replicates))
              for start in range(0, replicates, chunksize)]
    curves = np.empty((replicates, len(data.times)))
    bar = None
    failed = True
    try:
        engine.submit(seed, chunks)
        # After the submissions: a forking pool has started its workers
        # before the bar starts any thread.
        bar = _Progress(replicates, progress)
        for start, values in engine.results():
            curves[start:start + len(values)] = values
            bar.advance(len(values))
        failed = False
    finally:
        if bar is not None:
            bar.close()
        engine.close(failed)
    return Bootstrap(fit, curves, seed, float(level))


# ---------------------------------------------------------------- the result

def type7_quantiles(ordered, defined, p):
    """Per column, the p-quantile of its first defined[j] values (sorted ascending).

    R's default quantile type 7, numpy's "linear": with m values x(1) <= ...
    <= x(m) and h = (m - 1)·p, x(floor h + 1) + (h - floor h)·(x(floor h + 2)
    - x(floor h + 1)).  NaN for a column without values.
    """
    m = defined
    h = (m - 1) * p
    low = np.floor(np.maximum(h, 0)).astype(np.int64)
    high = np.minimum(low + 1, np.maximum(m - 1, 0))
    x_low = np.take_along_axis(ordered, low[None, :], axis=0)[0]
    x_high = np.take_along_axis(ordered, high[None, :], axis=0)[0]
    with np.errstate(invalid="ignore"):
        values = x_low + (h - low) * (x_high - x_low)
    return np.where(m > 0, values, np.nan)


class Bootstrap:
    """Bootstrap limits of a fit.  Build it with tavisk.bootstrap().

    fit           the tavisk.Fit
    replicates, seed, level   as given
    time          the fit's table times, one per row of as_frame() (with
                  rows="event" a time repeats for tied events, and the
                  replicates' value there is the one after its last event)
    curves        the replicates' curves at those times, shape
                  (replicates, times); NaN where a replicate is undefined
    n_boot        per time, the replicates defined there (used below)
    boot_std_err  per time, the replicates' standard deviation (divisor
                  n.boot - 1): the bootstrap standard error of surv
    boot_lower, boot_upper  per time, the percentile limits: the
                  (1 - level)/2 and (1 + level)/2 quantiles of the defined
                  replicates, by R's default rule (type 7, numpy's
                  "linear"; see type7_quantiles)

    as_frame(), at(times), summary() and plot() give the usual views.
    """

    def __init__(self, fit, curves, seed, level):
        self.fit = fit
        self.replicates = curves.shape[0]
        self.seed = seed
        self.level = level
        self.curves = curves
        self.time = np.asarray(fit.table["time"], dtype=np.float64)
        defined = ~np.isnan(curves)
        self.n_boot = defined.sum(axis=0).astype(np.int64)
        with np.errstate(invalid="ignore", divide="ignore"):
            mean = np.where(defined, curves, 0.0).sum(axis=0) / self.n_boot
            deviation = np.where(defined, curves - mean, 0.0)
            self.boot_std_err = np.sqrt((deviation * deviation).sum(axis=0) / (self.n_boot - 1))
        self.boot_std_err[self.n_boot < 2] = np.nan
        ordered = np.sort(curves, axis=0)  # NaN last
        self.boot_lower = type7_quantiles(ordered, self.n_boot, (1 - level) / 2)
        self.boot_upper = type7_quantiles(ordered, self.n_boot, (1 + level) / 2)

    def _columns(self):
        table = self.fit.table
        columns = {key: np.asarray(table[key]) for key in ("time", "surv", "std.err", "lower",
                                                           "upper")}
        columns.update(zip(BOOT_COLUMNS, (self.boot_std_err, self.boot_lower, self.boot_upper,
                                          self.n_boot)))
        return columns

    def as_frame(self):
        """Per table time: time, surv, std.err, lower, upper (the fit's analytic values)
        and boot.std.err, boot.lower, boot.upper, n.boot.  A DataFrame (a numpy
        structured array without pandas)."""
        from ._fit import _frame

        return _frame(self._columns())

    def at(self, times):
        """The bootstrap columns in force at the given times, in ascending order.

        Per time, the values of the last table time at or before it: the
        replicates step only at the fit's event times.  Before the first
        table time the limits are 1 and the standard error 0 (every
        replicate is 1 there); past the fit's end of follow-up NaN, and
        n.boot 0.  Returns {column: array} for BOOT_COLUMNS.
        """
        asked = np.unique(np.asarray(times, dtype=np.float64))
        if np.isnan(asked).any():
            raise ValueError("times must not hold NaN")
        row = np.searchsorted(self.time, asked, side="right") - 1
        before_first = row < 0
        beyond = asked > self.fit.follow_up_end
        starts = {"boot.std.err": 0.0, "boot.lower": 1.0, "boot.upper": 1.0,
                  "n.boot": self.replicates}
        columns = {}
        for key, values in zip(BOOT_COLUMNS, (self.boot_std_err, self.boot_lower,
                                              self.boot_upper, self.n_boot)):
            picked = values[np.maximum(row, 0)] if len(values) else np.zeros(len(asked))
            picked = np.where(before_first, starts[key], picked)
            columns[key] = (np.where(beyond, 0, picked).astype(np.int64) if key == "n.boot"
                            else np.where(beyond, np.nan, picked))
        return columns

    def summary(self):
        """The text summary: replicates, resampling, limits, and how the standard errors compare."""
        fit = self.fit
        lines = [f"tavisk bootstrap: {self.replicates} replicates, seed {self.seed}",
                 f"  resampled: subjects within each sample (n = {fit.n[0]} and {fit.n[1]}); "
                 f"pmix redrawn as Binomial({fit.nmix}, {fit.pmix:g})/{fit.nmix}",
                 f"  limits: {self.level * 100:.4g}% percentile (boot.lower, boot.upper); "
                 f"boot.std.err: the replicates' standard deviation"]
        analytic = np.asarray(fit.table["std.err"], dtype=np.float64)
        usable = (self.n_boot >= 2) & (analytic > 0) & np.isfinite(analytic)
        if usable.any():
            ratio = self.boot_std_err[usable] / analytic[usable]
            lines.append(f"  boot.std.err / std.err: median {np.median(ratio):.3g} "
                         f"(from {ratio.min():.3g} to {ratio.max():.3g}) over "
                         f"{int(usable.sum())} times")
        short = np.flatnonzero(self.n_boot < self.replicates)
        if short.size:
            lines.append(f"  replicates left out at {short.size} of {len(self.time)} times, from "
                         f"time {self.time[short[0]]:g} on (at most "
                         f"{self.replicates - self.n_boot.min()}): their follow-up ends earlier")
        elif len(self.time):
            lines.append(f"  every replicate is defined at all {len(self.time)} times")
        else:
            lines.append("  no event times: the table, and so the bootstrap, has no rows")
        return "\n".join(lines)

    def __str__(self):
        return self.summary()

    def __repr__(self):
        return (f"<tavisk.Bootstrap: {self.replicates} replicates, seed {self.seed}, "
                f"level {self.level:g}, {len(self.time)} times>")

    def plot(self, ax=None, label=None, ci=True, show_censors=False, at_risk_counts=False):
        """The fit's plot with the bootstrap limits overlaid as dashed steps; returns the axes."""
        from ._plot import plot_bootstrap

        return plot_bootstrap(self, ax=ax, label=label, ci=ci, show_censors=show_censors,
                              at_risk_counts=at_risk_counts)
