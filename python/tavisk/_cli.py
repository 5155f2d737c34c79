"""python3 -m tavisk: the mixture estimate of a subjects file, as a table.

    python3 -m tavisk [SUBJECTS.csv] --pmix P --nmix N [--plot FILE.png] [--out FILE.csv]

Without a file it runs on the built-in leukaemia example, where --pmix
defaults to 0.5 and --nmix to 42; with a file both are required.  The
table (time, sample, estimate, std.err, lower, upper) is printed; --out
writes it as CSV at full precision (each double as Python's repr, which
reads back to the same double) and --plot draws the curve as PNG.

Exit status: 0 on success; 2 for bad input or usage, with one line on
stderr; 1 when the library cannot be loaded or an output cannot be
written.  Output files are written whole or not at all.
"""

import argparse
import os
import sys

from . import _arrays, _example
from ._estimate import estimate
from ._files import StagedOutputs
from ._library import LibraryNotFoundError, library
from ._subjects import tables_from_subjects
from ._subjects_csv import InputError, read_subjects

CSV_HEADER = ("time", "sample", "estimate", "std.err", "lower", "upper")


def main(argv=None):
    parser = _parser()
    args = parser.parse_args(argv)
    if args.subjects is not None and (args.pmix is None or args.nmix is None):
        parser.error("--pmix and --nmix are required with a subjects file")
    if args.out and args.plot and os.path.abspath(args.out) == os.path.abspath(args.plot):
        parser.error("--out and --plot name the same file")

    if args.subjects is None:
        source = _example.SOURCE
        pmix = _example.PMIX if args.pmix is None else args.pmix
        nmix = _example.NMIX if args.nmix is None else args.nmix
        subjects = _example.leukaemia_subjects()
    else:
        source, pmix, nmix = args.subjects, args.pmix, args.nmix
        try:
            subjects = read_subjects(args.subjects)
        except InputError as error:
            return _fail(error, 2)
    try:
        tables = tables_from_subjects(*subjects)
    except ValueError as error:
        return _fail(f"{source}: {error}", 2)

    try:
        result = estimate(tables.tab1, tables.tab2, pmix, nmix, tables.grid)
    except LibraryNotFoundError as error:
        return _fail(error, 1)

    try:
        sys.stdout.write(_report(source, tables, result))
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader has gone (as with "| head"): stop quietly, and keep the
        # interpreter from complaining about the closed pipe at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    try:
        _write_outputs(args, source, tables, result)
    except ImportError as error:
        return _fail(f"--plot needs matplotlib (Debian: python3-matplotlib): {error}", 1)
    except OSError as error:
        return _fail(f"cannot write {error.filename or 'the output'}: "
                     f"{error.strerror or error}", 1)
    for label, path in (("table", args.out), ("plot", args.plot)):
        if path:
            print(f"wrote the {label} to {path}")
    return 0


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m tavisk",
        description="Survival estimate of a two-sample mixture, with its 95%% band, from one "
                    "record per subject (CSV with a header naming time, event and group; "
                    "other columns are ignored).  Without a file: the built-in example, "
                    "%s." % _example.SOURCE)
    parser.add_argument("subjects", nargs="?", metavar="SUBJECTS.csv",
                        help="subjects file; omit it for the built-in example")
    parser.add_argument("--pmix", type=float, metavar="P",
                        help="weight of sample 2 in the mixture (example: %s)" % _example.PMIX)
    parser.add_argument("--nmix", type=_count, metavar="N",
                        help="number of trials behind pmix (example: %d)" % _example.NMIX)
    parser.add_argument("--plot", metavar="FILE.png", help="draw the curve and band as PNG")
    parser.add_argument("--out", metavar="FILE.csv", help="write the table as CSV")
    return parser


def _count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not an integer: '{text}'") from None
    try:
        return _arrays.count(value, "N")
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _fail(error, status):
    print(f"tavisk: {error}", file=sys.stderr)
    return status


def _sample_of(share):
    return "1" if share == 0 else "2" if share == 1 else repr(float(share))


def _rows(result):
    for k in range(len(result)):
        yield (result.time[k], _sample_of(result.share[k]), result.surv[k],
               result.sesurv[k], result.lower[k], result.upper[k])


def _report(source, tables, result):
    counts = []
    for sample, (label, tab) in enumerate(zip(tables.labels, tables[:2]), start=1):
        events = int((tables.grid_sample == sample).sum())
        counts.append(f"sample {sample} = {label} (n = {len(tab)}, {events} events)")
    lines = [
        f"tavisk: {source}",
        f"library: {library().path}",
        "; ".join(counts),
        f"mixture: weight {result.pmix:g} on sample 2, {1 - result.pmix:g} on sample 1, "
        f"pmix from {result.nmix} trials; 95% band",
        "",
        "%8s %6s %10s %10s %10s %10s" % CSV_HEADER,
    ]
    for time, sample, *values in _rows(result):
        lines.append("%8g %6s %10.6f %10.6f %10.6f %10.6f" % (time, sample, *values))
    return "\n".join(lines) + "\n"


def _csv_text(result):
    lines = [",".join(CSV_HEADER)]
    for time, sample, *values in _rows(result):
        lines.append(",".join([repr(float(time)), sample] + [repr(float(v)) for v in values]))
    return "\n".join(lines) + "\n"


def _write_outputs(args, source, tables, result):
    with StagedOutputs() as outputs:
        if args.out:
            with open(outputs.stage(args.out), "w", encoding="utf-8", newline="") as stream:
                stream.write(_csv_text(result))
        if args.plot:
            from ._plot import new_figure

            ax = result.plot(ax=new_figure().add_subplot())
            ax.set_title(f"{source}\nsample 1 = {tables.labels[0]}, "
                         f"sample 2 = {tables.labels[1]}, pmix = {result.pmix:g}",
                         fontsize="medium")
            ax.figure.savefig(outputs.stage(args.plot), format="png")
        outputs.commit()
