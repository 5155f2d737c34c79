# SPDX-License-Identifier: MIT
"""tavisk.bootstrap(): bootstrap limits for a fit, run on the executor the user already has.

What a replicate is, and the statistics over the replicates, are the
analysis core's (tavisk_bootstrap_draw and tavisk_bootstrap_summary in
analysis/tavisk_analysis.h): replicate r of a bootstrap with seed s draws
from Philox streams keyed by s at counters that carry r, so it depends on
s, r and the data alone.  The results are therefore the same bits whatever
the executor, the number of workers or the chunking, the first B
replicates of a larger run are those of a run of B, and R's
tavisk_bootstrap() gives the same bits for the same data and seed.

What is Python's own here: the executors, the progress bar, and the
forms of the results.  What travels: each worker gets the fit's samples
once, as counts per distinct time and the settings (_Resampling): through
the initializer of a pool of our own, Client.scatter on Dask, and on an
executor of the user's own from a private file that each worker reads on
its first chunk (_Shared).  Each chunk of replicates is then a few integers
out and a (chunk, times) array of doubles back, so a pool whose worker was
killed can still shut down: nothing large waits in its queue.

The workers of a pool of our own follow their parent: each asks the kernel
to kill it when the process that started it dies, however it dies
(PR_SET_PDEATHSIG on Linux; elsewhere it watches its parent), and a worker
whose parent is already gone ends at once.
"""

import ctypes
import math
import multiprocessing
import os
import pickle
import secrets
import signal
import sys
import tempfile
import threading
import time as clock
from concurrent.futures import (FIRST_COMPLETED, Executor, ProcessPoolExecutor,
                                ThreadPoolExecutor, wait)

import numpy as np

from . import _analysis
from ._files import CATCHABLE
from ._fit import Fit
from ._tables import frame as _frame
from ._tables import taus as _taus

# Chunks per worker: enough to even out slow and fast workers and to move
# the progress bar, few enough that each chunk's overhead stays negligible.
CHUNKS_PER_WORKER = 4


def boot_columns():
    """The bootstrap's columns, as the analysis core names them."""
    return _analysis.names(_analysis.ENUM_BOOT_COLUMN)


def __getattr__(name):
    # BOOT_COLUMNS comes from the core, which is loaded on first use, not at import.
    if name == "BOOT_COLUMNS":
        return boot_columns()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# ---------------------------------------------------------------- one chunk

class _Resampling:
    """What a worker needs to run replicates: the fit's samples and settings.

    The core's fit is made again in the worker, once, from the counts:
    it has the bits of the fit it was made from.
    """

    def __init__(self, counts, settings):
        self.counts = counts
        self.settings = settings
        self._fit = None

    @classmethod
    def of_fit(cls, fit):
        c = fit._core.samples.counts()
        counts = tuple(c[k] for k in ("time", "n.event1", "n.censor1", "n.event2", "n.censor2"))
        # A worker's fit is one of many: it runs on the worker's thread alone, and its
        # replicates read its curve alone, never a simultaneous band's critical value.
        return cls(counts, fit._core.settings.for_replicates())

    def core_fit(self):
        if self._fit is None:
            self._fit = _analysis.CoreFit(_analysis.Samples.from_counts(*self.counts),
                                          self.settings)
        return self._fit

    def __getstate__(self):
        return {"counts": self.counts, "settings": self.settings, "_fit": None}


def run_chunk(data, seed, start, stop):
    """Replicates start to stop - 1: (start, curves of shape (stop - start, times), and
    per replicate its pmix and where its curve is defined to, shape (stop - start, 2))."""
    curves, pmix, ends = data.core_fit().draw(seed, start, stop - start)
    return start, curves, np.column_stack((pmix, ends))


# The data of a pool worker, set once by the pool's initializer.
_installed = None
PR_SET_PDEATHSIG = 1
# Signals that a terminal sends to the whole process group: the parent
# answers them (and stops these workers).
_GROUP_SIGNALS = tuple(getattr(signal, name) for name in ("SIGINT", "SIGHUP", "SIGQUIT")
                       if hasattr(signal, name))


def _install(data, parent):
    global _installed
    _installed = data
    # A worker neither catches the parent's signals as exceptions (a fork
    # inherits the command line's handlers) nor outlives a terminate().
    for signum in CATCHABLE:
        signal.signal(signum, signal.SIG_IGN if signum in _GROUP_SIGNALS else signal.SIG_DFL)
    _follow_parent(parent)


def _follow_parent(parent):
    """Ends this process when its parent dies; parent is the pid it must have (None: any)."""
    armed = False
    if sys.platform.startswith("linux"):
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            armed = libc.prctl(ctypes.c_int(PR_SET_PDEATHSIG), ctypes.c_ulong(signal.SIGKILL),
                               ctypes.c_ulong(0), ctypes.c_ulong(0), ctypes.c_ulong(0)) == 0
        except (OSError, AttributeError):
            armed = False
    if parent is None:
        return
    # Asked after the prctl: a parent that died before it is no longer ours.
    if os.getppid() != parent:
        os._exit(1)
    if not armed:
        def watch():
            while os.getppid() == parent:
                clock.sleep(0.5)
            os._exit(1)

        threading.Thread(target=watch, name="tavisk-parent-watch", daemon=True).start()


def _run_installed_chunk(seed, start, stop):
    return run_chunk(_installed, seed, start, stop)


# ------------------------------------------------ the user's own executors

# A worker of the user's executor keeps the data of the last bootstraps it
# ran, by token, so that it reads them once per bootstrap.
_cache = {}
_CACHE_SIZE = 2
_cache_lock = threading.Lock()


class _Shared:
    """How a worker finds a bootstrap's data: its token, and a private file (None: none)."""

    def __init__(self, token, path):
        self.token = token
        self.path = path


class _DataElsewhere(Exception):
    """The worker cannot open the data's file (it runs on another machine, say)."""


def _keep(token, data):
    with _cache_lock:
        _cache.pop(token, None)
        _cache[token] = data
        while len(_cache) > _CACHE_SIZE:
            del _cache[next(iter(_cache))]


def _forget(token):
    with _cache_lock:
        _cache.pop(token, None)


def _cached(shared):
    with _cache_lock:
        data = _cache.get(shared.token)
    if data is not None:
        return data
    if shared.path is None:
        raise _DataElsewhere(shared.token)
    try:
        with open(shared.path, "rb") as stream:
            data = pickle.load(stream)
    except OSError:
        raise _DataElsewhere(shared.token) from None
    _keep(shared.token, data)
    return data


def _run_shared_chunk(shared, seed, start, stop):
    return run_chunk(_cached(shared), seed, start, stop)


def _run_carried_chunk(token, data, seed, start, stop):
    _keep(token, data)
    return run_chunk(data, seed, start, stop)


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

    def __init__(self, executor, workers):
        self._executor = executor
        self.workers = workers
        self._futures = []
        self._chunks = {}

    def _submit_chunk(self, seed, start, stop):
        raise NotImplementedError

    def submit(self, seed, chunks):
        self._seed = seed
        for start, stop in chunks:
            self._add(self._submit_chunk(seed, start, stop), start, stop)

    def _add(self, future, start, stop):
        self._futures.append(future)
        self._chunks[future] = (start, stop)

    def _again(self, future, error):
        """A future to replace a failed one, or None to raise its error."""
        return None

    def results(self):
        pending = set(self._futures)
        while pending:
            done, pending = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                try:
                    result = future.result()
                except Exception as error:  # noqa: BLE001 - _again decides
                    again = self._again(future, error)
                    if again is None:
                        raise
                    pending.add(again)
                    continue
                yield result

    def close(self, failed):
        if failed:
            for future in self._futures:
                future.cancel()


class _OwnPool(_Futures):
    """A process pool made for this bootstrap: the data go to each worker once."""

    def __init__(self, data, workers):
        context = multiprocessing.get_context()
        # A forked or spawned worker's parent is this process; a forkserver's
        # is the server, which ends when this process does.
        parent = os.getpid() if context.get_start_method() in ("fork", "spawn") else None
        pool = ProcessPoolExecutor(max_workers=workers, mp_context=context,
                                   initializer=_install, initargs=(data, parent))
        super().__init__(pool, workers)

    def _submit_chunk(self, seed, start, stop):
        return self._executor.submit(_run_installed_chunk, seed, start, stop)

    def close(self, failed):
        if failed and self._stop_workers():
            # The executor's thread sees its workers gone and fails the
            # chunks still pending itself; cancelling them here as well
            # would race with it (Python 3.11 then prints an InvalidStateError).
            self._executor.shutdown(wait=True)
            return
        super().close(failed)
        self._executor.shutdown(wait=True, cancel_futures=True)

    def _stop_workers(self):
        """Interrupted or failed: stops the workers now rather than after their current
        chunk (they are this pool's own processes); whether all of them are gone."""
        processes = list((getattr(self._executor, "_processes", None) or {}).values())
        for process in processes:
            process.terminate()
        for process in processes:
            process.join(timeout=10)
        if any(process.is_alive() for process in processes):
            return False
        # A worker stopped in the middle of sending a chunk's curves (MBs of
        # them) leaves the executor's thread reading the rest of that message
        # for ever, since this process holds the results' pipe open for
        # writing too.  With the workers gone, closing that end gives the
        # reader its end of file, and the shutdown ends.
        writer = getattr(getattr(self._executor, "_result_queue", None), "_writer", None)
        if writer is not None:
            try:
                writer.close()
            except OSError:
                pass
        return True


class _UsersExecutor(_Futures):
    """Chunks on the user's own executor: the data go to each worker once, out of the chunks.

    The data are written to a private file that a worker reads on its first
    chunk and keeps (_cached); in this process (a thread pool, or a pool that
    forks its workers at the first submit) they are kept before any chunk
    goes.  A worker that cannot open the file gets its chunk again with the
    data.  The file goes when the bootstrap ends.
    """

    def __init__(self, executor, workers, data):
        super().__init__(executor, workers)
        self._data = data
        token = secrets.token_hex(8)
        _keep(token, data)
        path = None
        if not isinstance(executor, ThreadPoolExecutor):
            fd, path = tempfile.mkstemp(prefix="tavisk-bootstrap-", suffix=".pickle")
            try:
                with os.fdopen(fd, "wb") as stream:
                    pickle.dump(data, stream, protocol=pickle.HIGHEST_PROTOCOL)
            except BaseException:
                os.remove(path)
                _forget(token)
                raise
        self._shared = _Shared(token, path)

    def _submit_chunk(self, seed, start, stop):
        return self._executor.submit(_run_shared_chunk, self._shared, seed, start, stop)

    def _again(self, future, error):
        if not isinstance(error, _DataElsewhere):
            return None
        start, stop = self._chunks[future]
        again = self._executor.submit(_run_carried_chunk, self._shared.token, self._data,
                                      self._seed, start, stop)
        self._add(again, start, stop)
        return again

    def close(self, failed):
        super().close(failed)
        _forget(self._shared.token)
        if self._shared.path is not None:
            try:
                os.remove(self._shared.path)
            except FileNotFoundError:
                pass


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


def _engine(executor, data, workers, chunks_at_most):
    """The engine of an executor; a pool of our own has at most one worker per core and chunk."""
    if executor is None:
        cores = available_cores()
        workers = max(1, min(workers or cores, cores, chunks_at_most))
        return _Serial(data) if workers == 1 else _OwnPool(data, workers)
    if isinstance(executor, str) and executor == "serial":
        return _Serial(data)
    distributed = _dask_client(executor)
    if distributed is not None:
        return _Dask(distributed, executor, data)
    if isinstance(executor, Executor):
        workers = getattr(executor, "_max_workers", None) or available_cores()
        return _UsersExecutor(executor, workers, data)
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

def bootstrap(fit, replicates=None, seed=None, executor=None, progress=None, *, level=None,
              min_boot=None, chunksize=None):
    """Bootstrap limits for a fit: percentile limits and a standard error at every table time.

    fit         a tavisk.Fit
    replicates  the number of bootstrap replicates B, a whole number
    seed        a whole number from 0 to 2**64 - 1; R's tavisk_bootstrap() with
                the same seed draws the same replicates
    executor    None: a process pool over the cores this process may use
                (its affinity mask), at most one worker per chunk, which
                gets the data once per worker through its initializer and
                whose workers end with this process.  "serial": in this
                process.  Any concurrent.futures.Executor: each worker reads
                the data once, from a private temporary file, on its first
                chunk (a worker that cannot open it gets its chunk with the
                data).  A dask.distributed.Client: the data are scattered to
                every worker once.
    progress    None: a progress bar on standard error when it is a
                terminal (tqdm when installed, plain text otherwise); True:
                always; False: never
    level       the level of the percentile limits (0.95: the 2.5% and
                97.5% quantiles)
    min_boot    the share of replicates that must be defined at a time for
                its limits to be given; below it they are NaN, since a
                percentile of the replicates that reach a time is the
                percentile of a selected subset
    chunksize   replicates per task (default: about four tasks per worker);
                it changes nothing in the results

    replicates, seed, level and min_boot left as None take the analysis
    core's defaults, which tavisk.settings() lists with their bounds; the
    core checks the values given.

    Each replicate redraws pmix as Binomial(nmix, pmix)/nmix (kept when pmix
    is known), resamples the subjects with replacement within each sample,
    keeping both sizes, fits again and reads its curve at the table's times
    (the step value in force).  Where a replicate's curve is undefined at a
    time (its resampled follow-up ends earlier), it is left out there;
    n.boot counts the replicates defined at each time.  Returns a Bootstrap.
    """
    return run_bootstrap(fit, replicates, seed, executor, progress, level, chunksize,
                         min_boot=min_boot)


def _integer(value, name):
    """A whole number given as a Python integer (a bool is none): Python's own check of its
    kind; the core checks its value."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}")
    return int(value)


def memory_limit():
    """The bytes of memory this process may use: the machine's, less where a limit is set."""
    limits = []
    try:
        limits.append(os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE"))
    except (AttributeError, ValueError, OSError):
        pass
    try:
        import resource

        for which in ("RLIMIT_AS", "RLIMIT_DATA"):
            soft = resource.getrlimit(getattr(resource, which))[0]
            if soft != resource.RLIM_INFINITY and soft > 0:
                limits.append(soft)
    except (ImportError, AttributeError, ValueError, OSError):
        pass
    limits.append(_cgroup_limit())
    limits = [limit for limit in limits if limit]
    return min(limits) if limits else None


def _cgroup_limit():
    # A container's memory.max (cgroup v2); None when there is none.
    try:
        with open("/proc/self/cgroup", encoding="utf-8") as stream:
            path = next((line.split("::", 1)[1].strip() for line in stream
                         if line.startswith("0::")), None)
        if path is None:
            return None
        with open(f"/sys/fs/cgroup{path.rstrip('/')}/memory.max", encoding="utf-8") as stream:
            text = stream.read().strip()
        return int(text) if text.isdigit() else None
    except (OSError, ValueError):
        return None


def _bytes(count):
    for unit in ("bytes", "kB", "MB", "GB", "TB", "PB"):
        if count < 1000 or unit == "PB":
            return f"{count:.0f} {unit}" if unit == "bytes" else f"{count:.3g} {unit}"
        count /= 1000
    return f"{count:.3g} PB"


def check_memory(replicates, rows):
    """Refuses (ValueError) a bootstrap whose curves alone would not fit in memory.

    Each replicate keeps 8 bytes per table row and its pmix; the message
    follows the number of replicates ("needs at least ...").
    """
    needed = replicates * (rows + 1) * 8
    limit = memory_limit()
    if limit is not None and needed > limit:
        raise ValueError(f"needs at least {_bytes(needed)} for the replicates' curves (8 "
                         f"bytes per replicate and table row), more than the {_bytes(limit)} "
                         f"of memory this process may use")


def bootstrap_settings(replicates=None, seed=None, level=None, min_boot=None):
    """(replicates, seed, level, min_boot): each as given, or the core's default, checked by
    the core (ValueError naming it)."""
    def given(name, value):
        if value is not None:
            return value
        default = _analysis.default(name)
        # A whole default (replicates, seed) as the integer it is.
        return int(default) if _analysis.setting(name)["flags"] & _analysis.SETTING_WHOLE \
            else default

    try:
        replicates = int(_analysis.number("replicates", _integer(given("replicates", replicates),
                                                                 "replicates")))
        seed = _integer(given("seed", seed), "seed")
        try:
            # Exactly, through its digits: a seed may pass 2^53.
            seed = _analysis.seed_from_text(str(seed))
        except _analysis.CoreError:
            _analysis.number("seed", float(seed))  # the value's own message
            raise
        level = _analysis.number("level", given("level", level))
        min_boot = _analysis.number("min_boot", given("min_boot", min_boot))
    except _analysis.CoreError as error:
        raise ValueError(str(error)) from None
    return replicates, seed, level, min_boot


def run_bootstrap(fit, replicates, seed, executor, progress, level, chunksize, workers=None,
                  min_boot=None):
    """bootstrap(), and for the command line a pool of a given number of workers."""
    if not isinstance(fit, Fit):
        raise TypeError(f"fit must be a tavisk.Fit (from tavisk.fit()), got "
                        f"{type(fit).__name__}")
    replicates, seed, level, min_boot = bootstrap_settings(replicates, seed, level, min_boot)
    if chunksize is not None:
        chunksize = _integer(chunksize, "chunksize")
        if chunksize < 1:
            raise ValueError(f"chunksize must be an integer >= 1, got {chunksize}")
    if progress is not None and not isinstance(progress, (bool, np.bool_)):
        raise TypeError(f"progress must be None, True or False, got {progress!r}")

    times = len(fit.table)
    try:
        check_memory(replicates, times)
    except ValueError as error:
        raise ValueError(f"replicates = {replicates} {error}") from None
    # What the core refuses of this fit (an nmix that is not whole), before any worker
    # starts: a draw of no replicates.
    fit._core.draw(seed, 0, 0)
    curves = np.empty((replicates, times))
    drawn = np.empty((replicates, 2))  # pmix, and where the curve is defined to
    data = _Resampling.of_fit(fit)
    chunks_at_most = replicates if chunksize is None else math.ceil(replicates / chunksize)
    engine = _engine(executor, data, workers, chunks_at_most)
    bar = None
    failed = True
    try:
        if chunksize is None:
            chunksize = max(1, math.ceil(replicates / (CHUNKS_PER_WORKER * engine.workers)))
        chunks = [(start, min(start + chunksize, replicates))
                  for start in range(0, replicates, chunksize)]
        engine.submit(seed, chunks)
        # After the submissions: a forking pool has started its workers
        # before the bar starts any thread.
        bar = _Progress(replicates, progress)
        for start, values, each in engine.results():
            curves[start:start + len(values)] = values
            drawn[start:start + len(values)] = each
            bar.advance(len(values))
        failed = False
    finally:
        if bar is not None:
            bar.close()
        engine.close(failed)
    return Bootstrap(fit, curves, drawn[:, 0].copy(), drawn[:, 1].copy(), seed, level, min_boot)


def _taus(tau):
    taus = np.atleast_1d(np.asarray(tau, dtype=np.float64)).ravel()
    if taus.size == 0:
        raise ValueError("tau must hold at least one time")
    return taus


# ---------------------------------------------------------------- the result

class Bootstrap:
    """Bootstrap limits of a fit.  Build it with tavisk.bootstrap().

    fit           the tavisk.Fit
    replicates, seed, level, min_boot   as given
    time          the fit's table times, one per row of as_frame() (with
                  rows="event" a time repeats for tied events, and the
                  replicates' value there is the one after its last event)
    curves        the replicates' curves at those times, shape
                  (replicates, times); NaN where a replicate is undefined
    pmix          each replicate's pmix
    defined_to    each replicate's end: its curve is defined up to there
    n_boot        per time, the replicates defined there
    boot_std_err  per time, the replicates' standard deviation (divisor
                  n.boot - 1): the bootstrap standard error of surv
    boot_lower, boot_upper  per time, the percentile limits: the
                  (1 - level)/2 and (1 + level)/2 quantiles of the defined
                  replicates, by R's default rule (type 7); NaN where fewer
                  than min_boot of the replicates are defined

    as_frame(), at(times), summary() and plot() give the usual views.
    """

    def __init__(self, fit, curves, pmix, defined_to, seed, level, min_boot):
        self.fit = fit
        self.replicates = curves.shape[0]
        self.seed = seed
        self.level = level
        self.min_boot = min_boot
        self.curves = curves
        self.pmix = pmix
        self.defined_to = defined_to
        self.time = np.asarray(fit.table["time"], dtype=np.float64)
        std_err, lower, upper, n_boot = _analysis.bootstrap_summary(
            curves, level, min_boot, _analysis.threads_for_one_call())
        self.boot_std_err, self.boot_lower, self.boot_upper = std_err, lower, upper
        self.n_boot = n_boot.astype(np.int64)

    def _columns(self):
        table = self.fit.table
        columns = {key: np.asarray(table[key]) for key in ("time", "surv", "std.err", "lower",
                                                           "upper")}
        columns.update(zip(boot_columns(), (self.boot_std_err, self.boot_lower, self.boot_upper,
                                            self.n_boot)))
        return columns

    def as_frame(self):
        """Per table time: time, surv, std.err, lower, upper (the fit's analytic values)
        and boot.std.err, boot.lower, boot.upper, n.boot.  A DataFrame (a numpy
        structured array without pandas)."""
        return _frame(self._columns())

    def at(self, times):
        """The bootstrap columns in force at the given times, in ascending order.

        Per time, the values of the last table time at or before it: the
        replicates step only at the fit's event times.  Before the first
        table time the limits are 1 and the standard error 0 (every
        replicate is 1 there); past the time up to which the fit's curve is
        defined NaN, and n.boot 0 (the analysis core's tavisk_bootstrap_at).
        Returns a DataFrame (a structured array without pandas) with the
        columns time and the bootstrap's columns.
        """
        try:
            columns = self.fit._core.bootstrap_at(
                (self.boot_std_err, self.boot_lower, self.boot_upper, self.n_boot),
                self.replicates, times)
        except _analysis.CoreError as error:
            raise ValueError(f"times {error.problem}") from None
        return _frame(columns)

    def rmst(self, tau):
        """The restricted mean survival time up to each tau, with the bootstrap's standard
        error and percentile limits: a DataFrame (a structured array without pandas) with
        the columns tau, rmean, se, lower, upper and n.boot.

        rmean is the fit's (Fit.rmst); se and the limits come from the replicates'
        restricted means, by the rules of the curve's (NaN where fewer than min_boot of
        the replicates reach tau).  This is how the hazard method gets a standard error
        for it: the library's variance is of the curve at each time only."""
        taus = _taus(tau)
        fit = self.fit
        try:
            rmean = fit._core.rmean(taus)[0]
            areas = fit._core.replicate_rmean(self.curves, self.defined_to, taus)
        except _analysis.CoreError as error:
            raise ValueError(f"tau {error.problem}") from None
        statistics = _analysis.bootstrap_summary(areas, self.level, self.min_boot,
                                                 _analysis.threads_for_one_call())
        rmean_names = _analysis.names(_analysis.ENUM_RMEAN_COLUMN)
        columns = {"tau": taus, rmean_names[0]: rmean}
        columns.update(zip(rmean_names[1:], statistics[:3]))
        columns[boot_columns()[-1]] = statistics[3].astype(np.int64)
        return _frame(columns)

    def quantile(self, p):
        """Quantiles of the time to event with the bootstrap's limits: a DataFrame indexed by
        p (a structured array without pandas) with the columns p, quantile, se, lower, upper
        and n.boot.

        quantile is the fit's (Fit.quantile); se and the percentile limits come from each
        replicate's quantile by the same rule on its own curve (the analysis core's
        tavisk_bootstrap_quantile), NaN where fewer than min_boot of the replicates reach
        1 - p, as R's quantile() of a bootstrap gives them."""
        probs = np.atleast_1d(np.asarray(p, dtype=np.float64)).ravel()
        fit = self.fit
        try:
            quantile = fit._core.quantile(probs)[0]
            times = fit._core.replicate_quantile(self.curves, self.defined_to, probs)
        except _analysis.CoreError as error:
            raise ValueError(f"p {error.problem}") from None
        std_err, lower, upper, n_boot = _analysis.bootstrap_summary(
            times, self.level, self.min_boot, _analysis.threads_for_one_call())
        return _frame({"p": probs, "quantile": quantile, "se": std_err, "lower": lower,
                       "upper": upper, "n.boot": n_boot.astype(np.int64)}, index="p")

    @property
    def median_survival_time_(self):
        """The fit's median with the bootstrap's limits (quantile(0.5)'s row)."""
        return self.quantile(0.5)

    def rmst_lines(self, tau):
        """The summary's lines for the restricted means up to each tau."""
        table = self.rmst(tau)
        return [self.fit._core.rmean_text(t, m, s, lo, hi, self.level, from_bootstrap=True)
                for t, m, s, lo, hi in zip(*(np.asarray(table[k]) for k in
                                             ("tau", "rmean", "se", "lower", "upper")))]

    def summary(self):
        """The text summary: replicates, resampling, limits, how the standard errors compare,
        and where replicates are left out (the analysis core's tavisk_bootstrap_text)."""
        return self.fit._core.bootstrap_text(self.seed, self.replicates, self.level,
                                             self.min_boot, self.boot_std_err, self.boot_lower,
                                             self.n_boot)

    def __str__(self):
        return self.summary()

    def __repr__(self):
        return (f"<tavisk.Bootstrap: {self.replicates} replicates, seed {self.seed}, "
                f"level {self.level:g}, {len(self.time)} times>")

    def plot(self, ax=None, ci=None, censor=None, at_risk=None, **kwargs):
        """The fit's plot (Fit.plot: its keywords, and matplotlib's line properties) with
        the bootstrap limits overlaid as dashed steps in the curve's colour; returns the
        axes."""
        from ._plot import plot_bootstrap

        return plot_bootstrap(self, ax=ax, ci=ci, censor=censor, at_risk=at_risk, **kwargs)
