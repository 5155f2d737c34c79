# SPDX-License-Identifier: MIT
"""The command line: tavisk (installed) or python3 -m tavisk.

    tavisk [FILE.csv ... | -] --pmix P --nmix N [--time COL] [--event COL]
           [--group COL] [--weights COL] [--reference LABEL] [--drop-missing]
           [--threads N] [--rows time|event] [--method hazard|curves|grouped]
           [--band simultaneous --band-times FROM,TO [--band-draws M] [--seed S]]
           [--times T1,T2,...] [--all] [--rmean TAU,...]
           [--contrast A,B]
           [--out FILE.csv | --out -] [--counts-out FILE.csv] [--min-count K]
           [--count-round M] [--plot FILE.png|.svg|.pdf]
           [--title TEXT] [--xlabel TEXT] [--ylabel TEXT] [--size W,H] [--dpi N]
           [--no-censor] [--risk-table]
           [--bootstrap B [--workers N] [--seed S]] [--scheduler ADDRESS]

It reads the files (or a glob, "data/*.csv", expanded in name order) as
one data set, each record reduced to its cell as it is read, on --threads
threads (default: the cores it may use).  Each file's header must name
the columns; other columns may differ from file to file.  --weights COL
reads COL as the subjects each record stands for (frequency weights), so
that a counts table is read back with --weights n.

It prints the fit's summary header, then the estimate at the --times given
or at about ten times spread over follow-up (--all: every row of the
table).  --out writes the whole table as CSV, each double in the shortest
form that reads back to the same bits (--out -: to standard output, and
nothing else there); with --times, the paper table at those times instead
(Fit.summary_table).  --counts-out writes the counts table that was
fitted: time, event, group, n, one row per cell.  Every CSV is written by
the analysis core, as the browser page writes it (tavisk_fit_csv and the
others): a text that begins with =, +, - or @ is written after a quote
mark, so that no spreadsheet runs it as a formula.  --plot draws the curve, its band and the censor
marks (thinned where the axis cannot show them apart), in the format of
its suffix; --title, --xlabel, --ylabel, --size, --dpi, --no-censor and
--risk-table shape it.  Without a file it runs on the
built-in leukaemia example, where --pmix defaults to 0.5 and --nmix to 42.
--band simultaneous gives limits that hold over --band-times FROM,TO at
once (NA outside), from M draws of the seed S, drawn on the plot with their
range in the legend.  --bootstrap adds the limits of B bootstrap replicates
(tavisk.bootstrap) to the printed table, the CSV and the plot: on a process
pool over all cores,
on N processes (--workers 1: in this process) or on the workers of a Dask
scheduler (--scheduler tcp://HOST:8786).  With files, --scheduler has the
workers read and count them too (dask.dataframe.read_csv and
tavisk.counts()): only the counts come back, the fit is the same.  The
workers open the files by their absolute paths, so they must see the same
files there; Dask cuts a file into blocks at line ends without reading its
quotes, so a quoted field that holds a line end is for tavisk's own reader
(without --scheduler), and a bad record is named by pandas, without its line.

Exit status: 0 on success; 2 for bad input, a bad option or an output path
that must not be written, with one line on standard error; 1 for a
failure while running (the library cannot be loaded, an output cannot be
written, a full disk, a failed bootstrap worker, too little memory), with
one line too, or quietly when standard output is closed early (as by
"| head"); 128 + N on a signal N that ends a process (130 on SIGINT, 143
on SIGTERM, 129 on SIGHUP), after removing the temporary files.  Outputs
are written as tavisk._files describes: both or neither, never over
anything but a regular file the user may write, never over the input.
"""

import argparse
import asyncio
import glob
import math
import os
import signal
import stat
import sys
from concurrent.futures import BrokenExecutor, CancelledError

import numpy as np

from . import _example, _files
from . import _analysis
from ._bootstrap import boot_columns, bootstrap_settings, check_memory, memory_limit, \
    run_bootstrap
from ._fit import WARNINGS, Fit, fit_columns, pmix_hint, settings_of, table_columns
from ._plot import FIGURE_DPI, FIGURE_INCHES, MARK_SPACING_POINTS
from ._range import FitRange
from ._library import LibraryNotFoundError
from ._subjects import SubjectError
from ._subjects_csv import InputError, Progress, data_name, read_samples
from ._tables import frame as _frame
from . import _csv_files
from . import _cli_strata

EXIT_FAILED = 1
EXIT_BAD_INPUT = 2
EXIT_INTERRUPTED = 130
# The CSV holds every column; the printed table the main ones.
_PRINTED_COLUMNS = ("time", "n.risk1", "n.event1", "n.risk2", "n.event2", "surv", "std.err",
                    "lower", "upper", "thin")
# The command line's options for the analysis core's arguments where they
# are not the argument's own name: --bootstrap B is the core's replicates.
_OPTIONS = {"replicates": "--bootstrap", "pmix_range": "--pmix", "tau": "--rmean",
            "band_from": "--band-times", "band_to": "--band-times"}


def _option(argument):
    """The command line's option of a core argument (its name: "conf_int" is --conf-int)."""
    if argument is None:
        return ""
    return _OPTIONS.get(argument, "--" + argument.replace("_", "-"))


def _refused(error):
    """A core problem as the command line's line: the option, then the core's message."""
    return _Stop(f"{_option(_core_name(error))} {error.problem}".strip(), EXIT_BAD_INPUT)


def _core_name(error):
    # CoreError names the argument as Python writes it: back to the core's name.
    reverse = {python: core for core, python in _analysis.ARGUMENT_NAMES.items()}
    return reverse.get(error.argument, error.argument)
_PRINTED_BOOT_COLUMNS = ("boot.lower", "boot.upper")
PLOT_SUFFIXES = (".png", ".svg", ".pdf")
# How long --scheduler waits for a scheduler, unless Dask's
# distributed.comm.timeouts.connect is set to other than its default.
CONNECT_SECONDS = 5
_DASK_DEFAULT_CONNECT_SECONDS = 30


class _Stop(Exception):
    """Ends the command with a one-line message and an exit status."""

    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


class _Signalled(BaseException):
    """A signal that ends the command, raised where the process is so that staged files
    are removed on the way out."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def run():
    """The console script's entry point."""
    sys.exit(main())


def main(argv=None):
    previous = _catch_signals()
    try:
        return _main(argv)
    except _Stop as stop:
        _say(f"tavisk: {stop}")
        return stop.status
    except (LibraryNotFoundError, _analysis.AnalysisNotFoundError) as error:
        _say(f"tavisk: {error}")
        return EXIT_FAILED
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except _Signalled as signalled:
        return 128 + signalled.signum
    except BrokenPipeError:
        # The reader has gone (as with "| head"): stop quietly, and keep the
        # interpreter from complaining about the closed pipe at exit.
        _silence_stdout()
        return EXIT_FAILED
    except MemoryError as error:
        # The core's own message already says it ("out of memory"); Python's may say more.
        text = _one_line(error) if str(error) else ""
        _say(f"tavisk: {text if text.startswith('out of memory') else 'out of memory' + (': ' + text if text else '')}")
        return EXIT_FAILED
    except Exception as error:  # noqa: BLE001 - one line, never a traceback
        _say(f"tavisk: internal error, please report it: {type(error).__name__}: "
             f"{_one_line(error)}")
        return EXIT_FAILED
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


def _catch_signals():
    """Makes each catchable signal that would end the process raise _Signalled.

    A signal already ignored (SIGHUP under nohup, say) or handled stays as it
    is; SIGINT is Python's KeyboardInterrupt already.  Returns the handlers
    to put back.
    """
    previous = {}
    for signum in _files.CATCHABLE:
        if signum == signal.SIGINT:
            continue
        try:
            if signal.getsignal(signum) == signal.SIG_DFL:
                previous[signum] = signal.signal(signum, _raise_signalled)
        except ValueError:  # not the main thread: signals stay as they are
            break
    return previous


def _raise_signalled(signum, frame):
    raise _Signalled(signum)


def _say(line):
    """A line on standard error, if there is one (2>&- closes it)."""
    stream = sys.stderr
    if stream is None:
        return
    try:
        print(line, file=stream, flush=True)
    except (OSError, ValueError):
        pass


def _silence_stdout():
    try:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    except (OSError, ValueError):
        pass


def _main(argv):
    if sys.stdout is None:
        # Started with >&-: nothing could be printed, so nothing is done.
        raise _Stop("cannot write to standard output: it is closed", EXIT_FAILED)
    args = _parser().parse_args(argv)
    _input_paths(args)
    args.rmean = _times(args.rmean, "--rmean")
    if _cli_strata.wants_strata(args):
        return _strata_main(args)
    _check_band(args)
    settings = _mixture(args)
    _check_bootstrap(args)
    times = _times(args.times)
    _check_figure(args)
    outputs = _check_outputs(args)
    args.paper_times = times

    progress = Progress(sys.stderr)
    try:
        fitted, source = _read_and_fit(args, settings, progress)
    finally:
        progress.done()
    if args.pmix_range:
        return _range_report(fitted, source, args, times, outputs)
    boot = None
    if args.bootstrap is not None:
        _check_bootstrap_size(args.replicates, len(fitted.table))
        boot = _bootstrap(fitted, args)

    _write_outputs(outputs, fitted, boot, source, args)
    if args.out == "-":
        _write_stdout(lambda stream: _write_table(stream, fitted, boot, args))
        return 0
    _write_stdout(lambda stream: _report(stream, fitted, boot, source, args, times, outputs))
    return 0


def _strata_main(args):
    """A weight per group (--pmix label=weight,...), delayed entry (--entry), --id or
    --where: the standardised curve, printed or written with --out."""
    for option, given in (("--bootstrap", args.bootstrap), ("--plot", args.plot),
                          ("--times", args.times), ("--band", args.band),
                          ("--reference", args.reference), ("--coding", args.coding),
                          ("--weights", args.weights), ("--counts-out", args.counts_out),
                          ("--min-count", args.min_count),
                          ("--count-round", args.count_round),
                          ("--scheduler", args.scheduler)):
        if given is not None:
            raise _Stop(f"{option} is not built for a weight per group, --entry, --id or "
                        f"--where yet; leave it out", EXIT_BAD_INPUT)
    if args.paths and len(args.paths) > 1:
        raise _Stop("a weight per group, --entry, --id or --where reads one file yet; give one",
                    EXIT_BAD_INPUT)
    args.subjects = args.paths[0] if args.paths else None
    try:
        fitted, source, left_out = _cli_strata.fit(args)
    except (ValueError, OSError) as error:
        raise _Stop(str(error), EXIT_BAD_INPUT) from None
    if args.out == "-":
        _write_stdout(lambda stream: _cli_strata.write_csv(fitted, stream))
        return 0
    if args.out is not None:
        with open(args.out, "w", newline="", encoding="utf-8") as stream:
            _cli_strata.write_csv(fitted, stream)
    _write_stdout(lambda stream: stream.write(_cli_strata.report(fitted, source, left_out,
                                                                  args)))
    return 0


def _range_report(fits, source, args, times, outputs):
    """A range of pmix: the range's summary, the stacked table at the times, and the
    outputs (the stacked table, the curves).  The range keeps one fit: each output makes
    the others one at a time, and the stacked table is written a fit at a time."""
    if any(kind == "plot" for kind, _, _ in outputs):
        _check_range_plot(fits)
    _write_outputs(outputs, fits, None, source, args)
    if args.out == "-":
        _write_stdout(lambda stream: _write_table(stream, fits, None, args))
        return 0

    def report(stream):
        asked = fits.fit_at(0)._core.default_times() if times is None else times
        stream.write(fits.summary_text(times=times, source=source) + "\n\n")
        stream.write("the estimate at these times (n.event: events since the time above):\n")
        _print_rows(stream, _columns_of(fits.at(asked)), ("pmix",) + _PRINTED_COLUMNS)
        for kind, path, _ in outputs:
            what = "plot" if kind == "plot" else "counts table" if kind == "counts" else \
                "stacked table" if times is None else "paper table"
            stream.write(f"\nwrote the {what} to {path}\n")
    _write_stdout(report)
    return 0


def _input_paths(args):
    """The files to read, as args.paths (args.subjects None for the example): each name as
    given, '-' for standard input (once), and a glob that names no file as such expanded
    in name order.  A file named twice would have its records read twice: refused.  Sets
    args.threads, checked by the core's bound, and refuses the reading's options without a
    file."""
    paths = []
    for name in args.subjects:
        if name == "-" or os.path.lexists(name) or not glob.has_magic(name):
            paths.append(name)
            continue
        found = sorted(glob.glob(name))
        if not found:
            raise _Stop(f"{name}: no file matches", EXIT_BAD_INPUT)
        paths.extend(found)
    if paths.count("-") > 1:
        raise _Stop("- (standard input) is given more than once", EXIT_BAD_INPUT)
    seen = {}
    for path in paths:
        if path == "-":
            continue
        try:
            status = os.stat(path)
        except OSError:
            continue  # the reading says why
        key = (status.st_dev, status.st_ino)
        if key in seen:
            same = "is given twice" if seen[key] == path else f"and {seen[key]} are one file"
            raise _Stop(f"{path} {same}; its records would be read twice", EXIT_BAD_INPUT)
        seen[key] = path
    args.paths = paths
    args.subjects = paths or None
    if args.subjects is None:
        given = [option for option, value in (("--weights", args.weights),
                                              ("--threads", args.threads)) if value is not None]
        if given:
            raise _Stop(f"{' and '.join(given)} need{'s' * (len(given) == 1)} a subjects file",
                        EXIT_BAD_INPUT)
    try:
        args.threads = _analysis.threads_for_one_call() if args.threads is None else int(
            _analysis.number("threads", args.threads))
    except _analysis.CoreError as error:
        raise _refused(error) from None


def _check_band(args):
    """The band's options: --band-times FROM,TO as two times, --band-draws, and the seed
    (the bootstrap's and the band's); their bounds are the core's."""
    args.band_from = args.band_to = args.band_seed = None
    if args.band_times is not None:
        times = _times(args.band_times, "--band-times")
        if len(times) != 2:
            raise _Stop(f"--band-times must be two times FROM,TO, got '{args.band_times}'",
                        EXIT_BAD_INPUT)
        args.band_from, args.band_to = times
    if args.band_draws is not None:
        try:
            _analysis.number("band_draws", args.band_draws)
        except _analysis.CoreError as error:
            raise _refused(error) from None
    if args.band != "simultaneous":
        given = [name for name, value in (("--band-times", args.band_times),
                                          ("--band-draws", args.band_draws)) if value is not None]
        if given:
            raise _Stop(f"{' and '.join(given)} need{'s' * (len(given) == 1)} --band "
                        f"simultaneous", EXIT_BAD_INPUT)
        return
    if args.seed is not None:
        try:
            args.band_seed = _analysis.seed_from_text(args.seed)
        except _analysis.CoreError as error:
            raise _refused(error) from None


def _check_bootstrap(args):
    """The bootstrap's options, checked before anything is read: by the core (its bounds
    and the seed's text) and by the command line (the options that go together)."""
    if args.scheduler is not None and args.subjects is not None:
        # The files are counted on the cluster (_dask_samples).
        if "-" in args.paths:
            raise _Stop("--scheduler reads files, not standard input", EXIT_BAD_INPUT)
        if args.weights is not None:
            raise _Stop("--scheduler counts records, one subject each; a counts file with "
                        "--weights is read without it", EXIT_BAD_INPUT)
    if args.bootstrap is None:
        given = [name for name, value in (("--workers", args.workers),
                                          ("--scheduler", None if args.subjects else
                                           args.scheduler),
                                          ("--seed", args.seed if args.band != "simultaneous"
                                           else None)) if value is not None]
        if given:
            needs = (" or a subjects file" if given == ["--scheduler"] else
                     " or --band simultaneous" if given == ["--seed"] else "")
            raise _Stop(f"{' and '.join(given)} need{'s' * (len(given) == 1)} --bootstrap B"
                        f"{needs}", EXIT_BAD_INPUT)
        return
    try:
        # The seed as it is written, whole: the core reads its digits.
        seed = None if args.seed is None else _analysis.seed_from_text(args.seed)
        _analysis.number("replicates", args.bootstrap)
    except _analysis.CoreError as error:
        raise _refused(error) from None
    args.replicates, args.boot_seed, args.level, args.min_boot = bootstrap_settings(
        args.bootstrap, seed)
    if args.workers is not None and args.workers < 1:
        raise _Stop(f"--workers must be >= 1, got {args.workers}", EXIT_BAD_INPUT)
    if args.workers is not None and args.scheduler is not None:
        raise _Stop("--workers and --scheduler exclude each other: a Dask scheduler brings "
                    "its own workers", EXIT_BAD_INPUT)
    # Before anything is read: each replicate keeps at least one value and its pmix.
    _check_bootstrap_size(args.replicates, 1)


def _check_bootstrap_size(replicates, rows):
    try:
        check_memory(replicates, rows)
    except ValueError as error:
        raise _Stop(f"--bootstrap {replicates} {error}", EXIT_BAD_INPUT) from None


def _bootstrap(fitted, args):
    try:
        return _run_bootstrap(fitted, args)
    except _analysis.CoreError as error:
        # What the core refuses of the fit's settings (an nmix that is not whole).
        raise _refused(error) from None


def _run_bootstrap(fitted, args):
    seed, level = args.boot_seed, args.level
    if args.scheduler is None:
        try:
            return run_bootstrap(fitted, args.replicates, seed, None, None, level, None,
                                 workers=args.workers, min_boot=args.min_boot)
        except (LibraryNotFoundError, BrokenExecutor, ImportError, OSError) as error:
            # A worker that died or cannot load tavisk.
            raise _Stop(f"the bootstrap failed: {type(error).__name__}: {_one_line(error)}",
                        EXIT_FAILED) from None
    client = _connect(args.scheduler)
    try:
        return run_bootstrap(fitted, args.replicates, seed, client, None, level, None,
                             min_boot=args.min_boot)
    except (Exception, CancelledError, asyncio.CancelledError) as error:
        # Whatever the cluster raises: a KilledWorker, a worker that cannot
        # load tavisk (Dask passes its ImportError on as a bare Exception), a
        # lost scheduler.
        hint = "; every worker needs tavisk installed" if "tavisk" in str(error) else ""
        raise _Stop(f"the bootstrap failed on the Dask cluster at {args.scheduler}: "
                    f"{type(error).__name__}: {_one_line(error)}{hint}", EXIT_FAILED) from None
    finally:
        _close(client)


def _close(client):
    try:
        client.close(timeout=CONNECT_SECONDS)
    except Exception:  # noqa: BLE001 - a lost scheduler: nothing left to close
        pass


def _connect(address):
    try:
        import dask
        from distributed import Client
    except ImportError as error:
        raise _Stop(f"--scheduler needs Dask's distributed (Debian: python3-distributed): "
                    f"{error}", EXIT_FAILED) from None
    from distributed.comm import get_address_host_port, parse_address, resolve_address
    from dask.utils import parse_timedelta

    _quiet_dask()
    # Checked first: a Client refused its address hangs in its destructor.
    try:
        address = resolve_address(address)
    except ValueError as error:
        raise _Stop(f"--scheduler {address}: {_one_line(error)}", EXIT_BAD_INPUT) from None
    except OSError as error:
        raise _Stop(f"cannot reach the Dask scheduler at {address}: {_one_line(error)}",
                    EXIT_FAILED) from None
    configured = parse_timedelta(dask.config.get("distributed.comm.timeouts.connect"),
                                 default="seconds")
    timeout = CONNECT_SECONDS if configured == _DASK_DEFAULT_CONNECT_SECONDS else configured
    if parse_address(address)[0] in ("tcp", "tls"):
        # Dask retries a refused connection until its timeout; a plain
        # connection tells at once whether anything listens there.
        import socket

        try:
            with socket.create_connection(get_address_host_port(address), timeout=timeout):
                pass
        except OSError as error:
            raise _Stop(f"cannot reach the Dask scheduler at {address}: "
                        f"{error.strerror or _one_line(error)}", EXIT_FAILED) from None
    try:
        # The timeout bounds the wait for a scheduler that is lost later too.
        return Client(address, set_as_default=False, timeout=timeout)
    except (OSError, TimeoutError) as error:
        raise _Stop(f"cannot reach the Dask scheduler at {address}: {_one_line(error)}",
                    EXIT_FAILED) from None


def _quiet_dask():
    """Keeps Dask's own log off standard error: a failure is the command's one line."""
    import logging

    for name in ("distributed", "tornado", "asyncio"):
        logger = logging.getLogger(name)
        logger.setLevel(logging.CRITICAL + 1)
        for handler in logger.handlers:
            handler.setLevel(logging.CRITICAL + 1)
    for name in list(logging.root.manager.loggerDict):
        if name.startswith(("distributed.", "tornado.")):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def _one_line(error):
    return " ".join(str(error).split()) or type(error).__name__


def _read_and_fit(args, settings, progress):
    """(the fit, or a range of one fit at a time; the data's name)."""
    warned = set()

    def warn(fit):
        # The warnings, once each, on standard error; the summary keeps its lines.
        for kind, text in fit._notes:
            if kind in WARNINGS and text not in warned:
                warned.add(text)
                _say(f"tavisk: {text}{pmix_hint(kind, fit, option=True)}")
        return fit

    if args.subjects is None:
        source, where = _example.SOURCE, lambda position: f"record {position + 1}"
        values = _example.leukaemia_subjects()
        names = ("time", "event", "group")
        progress.update(f"fitting {len(values[0])} records")
        weights = [each.pmix for each in settings]
        if not args.pmix_range:
            weights = weights[0]
        try:
            fitted = fit_columns(values, names,
                                 pmix={args.weighted: weights} if args.weighted is not None
                                 else weights,
                                 nmix=settings[0].nmix, reference=args.reference,
                                 dropna=args.drop_missing, rows=args.rows, method=args.method,
                                 stype=args.stype, conf_type=args.conf_type,
                                 conf_int=args.conf_int, min_count=args.min_count,
                                 count_round=args.count_round, band=_band_of(args))
        except SubjectError as error:
            at = f":{where(error.position)}" if error.position is not None else ""
            raise _Stop(f"{source}{at}: {error.problem}", EXIT_BAD_INPUT) from None
        if not args.pmix_range:
            return warn(fitted), source
        for each in fitted:
            warn(each)
        return FitRange(fitted), source
    names = (args.time, args.event, args.group)
    source = data_name(args.paths)
    if args.scheduler is not None:
        progress.update(f"counting {source} on the Dask cluster at {args.scheduler}")
        samples, labels, dropped = _dask_samples(args, names, source)
    else:
        try:
            samples, labels, dropped, _ = read_samples(args.paths, names, args.reference,
                                                       args.drop_missing, args.weighted,
                                                       progress, args.coding, args.weights,
                                                       args.threads)
        except InputError as error:
            raise _Stop(error, EXIT_BAD_INPUT) from None

    def make(each):
        try:
            fitted = _analysis.CoreFit(samples, each)
        except _analysis.CoreError as error:
            if error.code != "too large":
                raise
            # A fit larger than the machine: the core's one line, not an internal error.
            raise _Stop(error, EXIT_FAILED) from None
        return warn(Fit(fitted, labels, names, dropped))

    first = make(settings[0])
    if not args.pmix_range:
        return first, source
    # A range keeps one fit: the others are made one at a time, as they are wanted.
    return FitRange.one_at_a_time(first, [each.pmix for each in settings],
                                  lambda pmix: make(settings[0].with_pmix(pmix))), source


def _dask_samples(args, names, source):
    """(samples, labels of samples 1 and 2, records dropped) of the files counted by Dask on
    the scheduler's workers: dask.dataframe.read_csv of the three columns, each read as
    tavisk's reader reads it (times to the nearest double, labels as text without the
    spaces around them, only an empty field or NA missing), then tavisk.counts(), whose cells alone come back; the samples
    are those of the counts, by the core's rule (tavisk_samples_from_labels with the
    counts as weights)."""
    try:
        import dask
        import dask.dataframe as dd
    except ImportError as error:
        raise _Stop(f"--scheduler needs Dask (Debian: python3-dask): {error}",
                    EXIT_FAILED) from None
    from ._counts import counts

    time, event, group = names
    client = _connect(args.scheduler)
    try:
        with client.as_current():
            # Absolute paths: the workers' working folders are not this one.
            paths = [os.path.abspath(path) for path in args.paths]
            frame = dd.read_csv(paths, usecols=list(dict.fromkeys(names)),
                                dtype={time: "float64", group: "object"}, keep_default_na=False,
                                na_values=["", "NA"], float_precision="round_trip",
                                blocksize="64MB")
            # Labels as tavisk's reader takes them: stripped of the spaces and
            # tabs around them, and missing when nothing or NA is left.
            label = frame[group].str.strip(" \t")
            frame[group] = label.mask(label.isin(["", "NA"]))
            dropped = 0
            if args.drop_missing:
                missing = frame[list(names)].isna().any(axis=1)
                dropped = int(missing.sum().compute())
                frame = frame[~missing]
            table = counts(frame, time=time, event=event, group=group, coding=args.coding)
    except ValueError as error:
        raise _Stop(f"{source}: {_one_line(error)}", EXIT_BAD_INPUT) from None
    except (Exception, CancelledError, asyncio.CancelledError) as error:
        raise _Stop(f"counting {source} on the Dask cluster at {args.scheduler} failed: "
                    f"{type(error).__name__}: {_one_line(error)}", EXIT_FAILED) from None
    finally:
        _close(client)
    labels = sorted({str(label) for label in table["group"].tolist()},
                    key=lambda label: label.encode("utf-8", "surrogatepass"))
    code = {label: k for k, label in enumerate(labels)}
    try:
        samples, chosen = _analysis.Samples.from_labels(
            table["time"].to_numpy(np.float64), table["event"].to_numpy(np.float64),
            np.array([code[str(v)] for v in table["group"].tolist()], dtype=np.int32), labels,
            "01", args.reference, args.weighted, _analysis.threads_for_one_call(),
            weights=table["n"].to_numpy(np.float64))
    except _analysis.CoreError as error:
        raise _Stop(f"{source}: {group} {error.problem}" if error.argument == "group" else
                    f"{source}: {error}", EXIT_BAD_INPUT) from None
    return samples, (labels[chosen[0]], labels[chosen[1]]), dropped


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise _Stop(f"{message} (tavisk --help shows the usage)", EXIT_BAD_INPUT)


def _parser():
    parser = _Parser(
        prog="tavisk",
        description="Survival curve of a mixture of two samples, with its band, from one record "
                    "per subject: a CSV file with a header that names the time, event and group "
                    "columns (other columns are ignored).  The event may be 0/1, 1/2 (1 = "
                    "censored, 2 = event) or TRUE/FALSE.  Without a file: the built-in example, "
                    f"{_example.SOURCE}.")
    parser.add_argument("subjects", nargs="*", metavar="FILE.csv",
                        help="subjects files read as one data set (a glob such as "
                             "'data/*.csv' is expanded in name order), or - for standard "
                             "input; omit them for the example")
    parser.add_argument("--pmix", metavar="P",
                        help=f"weight of sample 2 in the mixture, in [0, 1] (example: "
                             f"{_example.PMIX}); LABEL=P weights the group LABEL, which is "
                             f"then sample 2; several values fit each: P1,P2,... or FROM:TO:STEP "
                             f"(LABEL=FROM:TO:STEP too)")
    parser.add_argument("--nmix", metavar="N",
                        help=f"number of trials behind pmix, >= 1, or inf when pmix is known "
                             f"(example: {_example.NMIX})")
    for role in ("time", "event", "group"):
        parser.add_argument(f"--{role}", default=role, metavar="COL",
                            help=f"the column of the {role} (default: {role})")
    parser.add_argument("--weights", metavar="COL",
                        help="the column of each record's frequency weight, the subjects it "
                             "stands for: whole numbers >= 0 (a counts table: --weights n); "
                             "survey or inverse-probability weights are not frequency weights")
    parser.add_argument("--threads", type=int, metavar="N",
                        help="threads that read the files (default: the cores this process "
                             "may use)")
    parser.add_argument("--entry", metavar="COL",
                        help="the column of the entry times (delayed entry: at risk at t when "
                             "entry < t <= time); the curves method")
    parser.add_argument("--id", metavar="COL",
                        help="the column of the subjects (one interval per subject)")
    parser.add_argument("--where", metavar="EXPR",
                        help="keep the records that pass: comparisons on one column joined by "
                             "and, or (rx != Obs and age >= 15)")
    parser.add_argument("--small-risk", type=float, metavar="M",
                        help="with --entry, mark the rows before each group has M at risk "
                             "(default: the core's)")
    parser.add_argument("--reference", metavar="LABEL",
                        help="the group that is sample 1 (default: the first label in "
                             "code-point order)")
    # The codings a file's events may be read in whatever their values: the
    # core's names of TAVISK_STATUS_ZERO_ONE and TAVISK_STATUS_ONE_TWO.
    parser.add_argument("--coding", choices=_analysis.names(_analysis.ENUM_STATUS)[2:],
                        help="read the file's events as 0/1 (1 = event) or 1/2 (1 = censored, "
                             "2 = event) whatever their values (default: 1/2 when the largest "
                             "is 2, else 0/1, or booleans, as R's Surv reads them)")
    parser.add_argument("--drop-missing", action="store_true",
                        help="drop records with a missing time, event, group or weight")
    default = _analysis.default
    parser.add_argument("--rows", choices=_analysis.setting("rows")["choices"],
                        help=f"table rows: time, one per event time, or event, one per event "
                             f"(default: {default('rows')})")
    parser.add_argument("--method", choices=_analysis.setting("method")["choices"],
                        help=f"hazard: the library's estimate; curves: the mixture "
                             f"(1 - pmix) S1 + pmix S2 of the samples' own curves; grouped: "
                             f"the same of their life tables, for times in whole units "
                             f"(default: {default('method')})")
    parser.add_argument("--stype", type=float,
                        help=f"with --method curves: 1, Kaplan-Meier curves; 2, "
                             f"exp(-Nelson-Aalen) (default: {default('stype'):g})")
    parser.add_argument("--conf-type", choices=_analysis.setting("conf_type")["choices"],
                        help=f"the band's scale, as R's survfit names them (default: "
                             f"{default('conf_type')}, the library's own)")
    parser.add_argument("--conf-int", type=float, metavar="LEVEL",
                        help=f"the band's level, such as 0.9 (default: the library's, "
                             f"{_analysis.library_band()[1]:.6g})")
    parser.add_argument("--band", choices=_analysis.setting("band")["choices"],
                        help=f"pointwise: limits that hold at each time; simultaneous: over "
                             f"--band-times at once (default: {default('band')})")
    parser.add_argument("--band-times", metavar="FROM,TO",
                        help="the range of a simultaneous band (needed with --band "
                             "simultaneous)")
    parser.add_argument("--band-draws", type=float, metavar="M",
                        help=f"the draws behind a simultaneous band's critical value "
                             f"(default: {default('band_draws'):g})")
    parser.add_argument("--times", metavar="T1,T2,...",
                        help="print the estimate at these times; with --out, write the paper "
                             "table at them: numbers at risk, events and censored per group "
                             "and \"0.72 (0.67 to 0.78)\" cells")
    parser.add_argument("--all", action="store_true", help="print every row of the table")
    parser.add_argument("--rmean", metavar="TAU1,TAU2,...",
                        help="print the restricted mean survival time up to each tau, with its "
                             "standard error (and with --bootstrap, the bootstrap's too)")
    parser.add_argument("--contrast", metavar="A,B",
                        help="print the difference of the mixtures at pmix A and B (S_A - S_B), "
                             "with its standard error and limits, at the times printed")
    parser.add_argument("--out", metavar="FILE.csv",
                        help="write the table as CSV (- for standard output); with --times, "
                             "the paper table at those times (with the fit's own band)")
    parser.add_argument("--counts-out", metavar="FILE.csv",
                        help="write the counts table fitted as CSV: time, event (0/1), group "
                             "and n, one row per cell, which --weights n reads back")
    parser.add_argument("--min-count", metavar="K", type=float,
                        help="counts safe to release: every count of subjects printed or "
                             "written (the summary, the table, --out, the paper table, "
                             "--counts-out, the risk table) from 1 to K - 1 is shown as <K; "
                             "the estimates are not changed, and tables of overlapping "
                             "subsets can still be differenced (README: \"Counts safe to "
                             "release\")")
    parser.add_argument("--count-round", metavar="M", type=float,
                        help="show the other counts rounded to a multiple of M (5, say; "
                             "halves up)")
    parser.add_argument("--plot", metavar="FILE.png",
                        help=f"draw the curve, its band and the censor marks, in the format "
                             f"of the name's suffix: .png, .svg or .pdf.  With more censorings "
                             f"than the axis can show apart (10^6 records, say), only the "
                             f"first of each {MARK_SPACING_POINTS:g} points of the axis's "
                             f"width is marked")
    parser.add_argument("--title", metavar="TEXT", help="the plot's title (default: none)")
    parser.add_argument("--xlabel", metavar="TEXT", help="the plot's x label (default: time)")
    parser.add_argument("--ylabel", metavar="TEXT",
                        help="the plot's y label (default: survival probability)")
    parser.add_argument("--size", metavar="W,H",
                        help=f"the plot's width and height in inches (default: "
                             f"{FIGURE_INCHES[0]},{FIGURE_INCHES[1]})")
    parser.add_argument("--dpi", type=int, metavar="N",
                        help=f"the plot's dots per inch, for .png (default: {FIGURE_DPI})")
    parser.add_argument("--no-censor", action="store_true",
                        help="leave out the censor marks (a range of pmix has none)")
    parser.add_argument("--risk-table", action="store_true",
                        help="write the numbers at risk of each group under the axis, at its "
                             "ticks")
    parser.add_argument("--bootstrap", type=int, metavar="B",
                        help=f"add {default('level') * 100:g}%% percentile limits and a "
                             f"standard error from B bootstrap replicates")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="processes for the bootstrap, at most one per core this process "
                             "may use and one per chunk of replicates (default: that many; 1: "
                             "in this process)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="count the files' records on a Dask cluster, given its scheduler's "
                             "address (tcp://HOST:8786), its workers reading the files (only "
                             "the counts come back), and run the bootstrap there")
    parser.add_argument("--seed", metavar="S",
                        help=f"the seed of the bootstrap and of a simultaneous band, a whole "
                             f"number from 0 to 2^64 - 1 (default: {default('seed'):.0f})")
    return parser


def _mixture(args):
    """The fits' settings, one per pmix, checked by the core before anything is read;
    sets args.weighted (the label that --pmix names, or None) and args.pmix_range."""
    if args.subjects is None and args.coding is not None:
        raise _Stop("--coding needs a subjects file", EXIT_BAD_INPUT)
    # The example has its own pmix and nmix; a subjects file needs both, which the core
    # says when one is not given.
    example = args.subjects is None
    args.weighted, values, args.pmix_range = (
        (None, [_example.PMIX if example else None], False) if args.pmix is None
        else _pmix_values(args.pmix))
    nmix = (_example.NMIX if example else None) if args.nmix is None else _nmix(args.nmix)
    if args.pmix_range and (args.bootstrap is not None or args.rmean is not None or
                            args.contrast is not None):
        raise _Stop("--bootstrap, --rmean and --contrast take a single --pmix", EXIT_BAD_INPUT)
    if args.contrast is not None:
        args.contrast = _contrast_pair(args.contrast)
    try:
        return [settings_of(pmix, nmix, args.conf_int, args.conf_type, args.rows, args.method,
                            args.stype, min_count=args.min_count,
                            count_round=args.count_round, **_band_of(args)) for pmix in values]
    except _analysis.CoreError as error:
        raise _refused(error) from None


def _band_of(args):
    """settings_of()'s band keywords from the options."""
    return dict(band=args.band, band_times=None if args.band_from is None else
                (args.band_from, args.band_to), seed=args.band_seed,
                band_draws=args.band_draws)
def _contrast_pair(text):
    """--contrast A,B as the two weights (the core checks their values)."""
    parts = text.split(",")
    try:
        pair = [float(part) for part in parts]
    except ValueError:
        pair = []
    if len(pair) != 2:
        raise _Stop(f"--contrast must be two weights of sample 2, A,B (such as 0.3,0.5); it is "
                    f"{text!r}", EXIT_BAD_INPUT)
    return pair


def _pmix_values(text):
    """(label or None, the weights, whether they are a range) of --pmix's text."""
    label, equals, values = text.rpartition("=")
    if not equals:
        label = None
    try:
        if ":" in values:
            start, stop, step = (float(part) for part in values.split(":"))
        else:
            weights = [float(part) for part in values.split(",")]
    except ValueError:
        raise _Stop(f"--pmix must be a weight, weights P1,P2,... or FROM:TO:STEP, each "
                    f"optionally after LABEL=; got '{text}'", EXIT_BAD_INPUT) from None
    if ":" in values:
        # The values of a range are the core's (tavisk_pmix_range).
        try:
            weights = _analysis.pmix_range(start, stop, step).tolist()
        except _analysis.CoreError as error:
            raise _refused(error) from None
    # + 0.0: a -0 given is 0, and is never printed as -0.
    return label, [w + 0.0 for w in weights], len(weights) > 1 or ":" in values or "," in values


def _nmix(text):
    """--nmix N, or inf for a known pmix: a number, which the core checks."""
    try:
        return float(text)
    except ValueError:
        raise _Stop(f"--nmix must be a number of trials, or inf for a known pmix, got "
                    f"'{text}'", EXIT_BAD_INPUT) from None


def _times(text, option="--times"):
    if text is None:
        return None
    try:
        times = [float(part) + 0.0 for part in text.split(",") if part.strip()]
    except ValueError:
        raise _Stop(f"{option} must be numbers separated by commas, got '{text}'",
                    EXIT_BAD_INPUT) from None
    if not times:
        raise _Stop(f"{option} must be numbers separated by commas, got '{text}'",
                    EXIT_BAD_INPUT)
    return times


def _check_figure(args):
    """The plot's options, checked before anything is read: they need --plot, and a size
    and dpi that make a figure of sensible pixels."""
    given = [option for option, value in (
        ("--title", args.title), ("--xlabel", args.xlabel), ("--ylabel", args.ylabel),
        ("--size", args.size), ("--dpi", args.dpi),
        ("--no-censor", args.no_censor or None), ("--risk-table", args.risk_table or None))
        if value is not None]
    if given and args.plot is None:
        raise _Stop(f"{' and '.join(given)} need{'s' * (len(given) == 1)} --plot FILE",
                    EXIT_BAD_INPUT)
    if args.size is not None:
        try:
            size = tuple(float(part) for part in args.size.split(","))
        except ValueError:
            size = ()
        if len(size) != 2 or not all(1 <= v <= 50 for v in size):
            raise _Stop(f"--size must be a width and height in inches, each from 1 to 50, "
                        f"such as 8,5; got '{args.size}'", EXIT_BAD_INPUT)
        args.size = size
    if args.dpi is not None and not 20 <= args.dpi <= 1200:
        raise _Stop(f"--dpi must be from 20 to 1200, got {args.dpi}", EXIT_BAD_INPUT)
    inches = args.size or FIGURE_INCHES
    dpi = args.dpi or FIGURE_DPI
    if inches[0] * inches[1] * dpi * dpi > 1e8:
        raise _Stop(f"--size {inches[0]:g},{inches[1]:g} at --dpi {dpi} makes more than "
                    f"10^8 pixels; give a smaller size or dpi", EXIT_BAD_INPUT)


def _check_outputs(args):
    """The outputs [(kind, path, plot format)], checked before anything is read or written."""
    outputs, targets, options = [], [], []
    inputs = _inputs(args)
    for kind, option, path in (("table", "--out", args.out),
                               ("counts", "--counts-out", args.counts_out),
                               ("plot", "--plot", args.plot)):
        if path is None:
            continue
        if path == "-":
            if kind != "table":
                raise _Stop(f"{option} cannot go to standard output; give a file name",
                            EXIT_BAD_INPUT)
            continue
        if not path:
            raise _Stop(f"{option} needs a file name" + (" (or - for standard output)"
                                                        if kind == "table" else ""),
                        EXIT_BAD_INPUT)
        try:
            target = _files.target_of(path)
        except _files.OutputRefused as error:
            raise _Stop(error, EXIT_BAD_INPUT) from None
        except OSError as error:
            raise _Stop(f"cannot write {path}: {error.strerror or error}", EXIT_FAILED) from None
        for what, status in inputs:
            if target.same_file(status):
                raise _Stop(f"{option} {path} is {what}; refusing to write over it",
                            EXIT_BAD_INPUT)
        if target.real in targets:
            other = options[targets.index(target.real)]
            raise _Stop(f"{other} and {option} name the same file", EXIT_BAD_INPUT)
        targets.append(target.real)
        options.append(option)
        outputs.append((kind, path, _plot_format(path, option) if kind == "plot" else None))
    return outputs


def _inputs(args):
    """[(what, status)] of the files that no output may be: the input and the standard streams."""
    found = []

    def add(what, status):
        if stat.S_ISREG(status.st_mode):  # only a regular file can be an output
            found.append((what, status))

    for path in args.paths:
        if path == "-":
            continue
        try:
            add(f"the input file {path}", os.stat(path))
        except OSError:
            pass  # the reading reports it
    for what, stream, wanted in (("standard input", sys.stdin, "-" in args.paths),
                                 ("this command's standard output", sys.stdout, True),
                                 ("this command's standard error", sys.stderr, True)):
        if not wanted or stream is None:
            continue
        try:
            add(what, os.fstat(stream.fileno()))
        except (OSError, ValueError, AttributeError):
            pass  # not a file of this process (a test's capture, say)
    return found


def _plot_format(path, option):
    """The format that the suffix names; the command writes these three only."""
    suffix = os.path.splitext(os.path.basename(path))[1]
    if suffix.lower() not in PLOT_SUFFIXES:
        raise _Stop(f"{option} {path}: the format follows the name's suffix, which must be "
                    f"{', '.join(PLOT_SUFFIXES[:-1])} or {PLOT_SUFFIXES[-1]}"
                    + (f", not {suffix}" if suffix else ""), EXIT_BAD_INPUT)
    try:
        import matplotlib  # noqa: F401 - found now, before anything is read
    except ImportError as error:
        raise _Stop(f"--plot needs matplotlib (Debian: python3-matplotlib): {error}",
                    EXIT_FAILED) from None
    return suffix.lower()[1:]


def _write_outputs(outputs, fitted, boot, source, args):
    if not outputs:
        return
    try:
        with _files.StagedOutputs() as staged:
            for kind, path, plot_format in outputs:
                if kind == "table":
                    staged.write(path, lambda stream: _write_table(stream, fitted, boot, args))
                elif kind == "counts":
                    staged.write(path, lambda stream: _write_counts(stream, fitted))
                else:
                    staged.write(path, lambda stream: _draw(fitted, boot, stream, plot_format,
                                                            args))
            staged.commit()
    except _files.OutputRefused as error:
        raise _Stop(error, EXIT_BAD_INPUT) from None
    except ImportError as error:
        raise _Stop(f"--plot needs matplotlib (Debian: python3-matplotlib): {error}",
                    EXIT_FAILED) from None
    except OSError as error:
        raise _Stop(f"cannot write {error.filename or 'the output'}: "
                    f"{error.strerror or error}", EXIT_FAILED) from None


def _draw(fitted, boot, stream, plot_format, args):
    from ._plot import TITLE_WIDTH, add_at_risk_counts, as_typed, new_figure, write_figure

    figure = new_figure()
    if args.size is not None:
        figure.set_size_inches(*args.size)
    if args.dpi is not None:
        figure.set_dpi(args.dpi)
    ax = figure.add_subplot()
    # Set first: the plot keeps the labels it finds.  Drawn as typed: "$5"
    # is a dollar, and a title too long for any figure is cut.
    ax.set_xlabel(as_typed(args.xlabel if args.xlabel is not None else "time", TITLE_WIDTH))
    ax.set_ylabel(as_typed(args.ylabel if args.ylabel is not None else "survival probability",
                           TITLE_WIDTH))
    if args.title:
        ax.set_title(as_typed(args.title, TITLE_WIDTH))
    censor = not args.no_censor
    if isinstance(fitted, FitRange):
        fitted.plot(ax=ax)  # no marks: the curves share their censorings
    else:
        # The legend names what is mixed (the default label, by the group's name).
        (boot or fitted).plot(ax=ax, censor=censor)
    ax.set_ylim(0, 1.02)
    if args.risk_table:
        add_at_risk_counts(fitted, ax=ax)
    write_figure(figure, stream, plot_format, dpi=figure.dpi)


def _write_stdout(write):
    try:
        write(sys.stdout)
        sys.stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as error:
        _silence_stdout()
        raise _Stop(f"cannot write to standard output: {error.strerror or error}",
                    EXIT_FAILED) from None


def _check_range_plot(fits):
    """Refuses, before anything is drawn, a plot of a range whose curves would not fit in
    memory: each curve is a line of twice its steps' points, kept by matplotlib."""
    points = 2 * (len(fits.fit_at(0).table) + 2)
    # x and y as doubles, and matplotlib's copies of them (the path, its transform).
    needed = len(fits) * points * 2 * 8 * 4
    limit = memory_limit()
    if limit is not None and needed > limit:
        from ._bootstrap import _bytes

        raise _Stop(f"--plot of {len(fits)} curves of {points // 2} steps needs about "
                    f"{_bytes(needed)}, more than the {_bytes(limit)} of memory this process "
                    f"may use; give --pmix a larger step", EXIT_BAD_INPUT)


def _columns_of(table):
    keys = table.columns if hasattr(table, "columns") else table.dtype.names
    return {key: np.asarray(table[key])
            for key in (("pmix",) if "pmix" in keys else ()) + table_columns()}


def _write_table(stream, fitted, boot, args):
    """What --out writes, by the core's writers: the paper table at --times, else the
    whole table (a range's stacked, with a first column pmix; a bootstrap's columns after
    the fit's own)."""
    if args.paper_times is not None:
        first = fitted.fit_at(0) if isinstance(fitted, FitRange) else fitted
        _csv_files.write_paper(stream, first._core, (first.names[2],) + tuple(first.labels),
                               args.paper_times, _analysis.default("decimals"),
                               pmix=fitted.pmix if isinstance(fitted, FitRange) else None,
                               at_pmix=isinstance(fitted, FitRange))
        return
    if isinstance(fitted, FitRange):
        for k, fit in enumerate(fitted.each()):
            _csv_files.write_table(stream, fit._core, pmix=True, header=k == 0)
        return
    extra = None
    if boot is not None:
        columns = boot._columns()
        extra = {key: columns[key] for key in boot_columns()}
    _csv_files.write_table(stream, fitted._core, extra)


def _write_counts(stream, fitted):
    """What --counts-out writes: the counts table of the samples fitted."""
    fit = fitted.fit_at(0) if isinstance(fitted, FitRange) else fitted
    _csv_files.write_counts(stream, fit._core.samples, fit.labels,
                            fit._core.settings.options())


def _report(stream, fitted, boot, source, args, times, outputs):
    lines = fitted.summary_text(source).splitlines()
    if args.rmean is not None:
        lines += ["  " + line for line in fitted.rmst_lines(args.rmean)]
    if boot is not None:
        lines += boot.summary().splitlines()
        if args.rmean is not None:
            lines += ["  " + line for line in boot.rmst_lines(args.rmean)]
    stream.write("\n".join(lines) + "\n\n")
    printed = _PRINTED_COLUMNS + (_PRINTED_BOOT_COLUMNS if boot is not None else ())
    if args.all:
        columns = _columns_of(fitted.table)
        if boot is not None:
            columns.update(boot._columns())
        stream.write(f"the estimate, every "
                     f"{'event time' if fitted.rows == 'time' else 'event'}:\n")
    else:
        if times is None:
            times = fitted._core.default_times()
        columns = _columns_of(fitted.at(times))
        if boot is not None:
            at = boot.at(times)
            columns.update((key, np.asarray(at[key])) for key in boot_columns())
        stream.write("the estimate at these times (n.event: events since the time above):\n")
    _print_rows(stream, columns, printed)
    if args.contrast is not None:
        a, b = args.contrast
        try:
            difference = fitted.contrast(a, b, None if args.all else columns["time"])
        except ValueError as error:
            raise _Stop(f"--contrast: {error}", EXIT_BAD_INPUT) from None
        stream.write(f"\nthe difference of the mixtures at pmix = {a:g} and pmix = {b:g} "
                     f"(S_a - S_b), {'every event time' if args.all else 'at these times'}:\n")
        keys = _analysis.names(_analysis.ENUM_CONTRAST_COLUMN)
        _print_rows(stream, {key: np.asarray(difference[key]) for key in keys}, keys)
    for kind, path, _ in outputs:
        what = ("paper table" if kind == "table" and args.paper_times is not None else
                "counts table" if kind == "counts" else kind)
        stream.write(f"wrote the {what} to {path}\n")


def _print_rows(stream, columns, printed):
    def shown(key, value):
        if isinstance(value, str):  # a count as released (--min-count)
            return value
        if math.isnan(value):
            return "NA"
        if key.startswith("n.") or key == "thin":
            return str(int(value))
        value += 0.0  # no -0 in print
        return f"{value:g}" if key in ("time", "pmix") else f"{value:.4f}"

    count = len(columns["time"])
    texts = {key: [shown(key, v) for v in columns[key].tolist()] for key in printed}
    widths = {key: max([len(key)] + [len(t) for t in texts[key]]) for key in printed}
    stream.write(" ".join(key.rjust(widths[key]) for key in printed) + "\n")
    for k in range(count):
        stream.write(" ".join(texts[key][k].rjust(widths[key]) for key in printed) + "\n")
