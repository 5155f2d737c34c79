# SPDX-License-Identifier: MIT
"""The command line's standardised curves over K groups and delayed entry: --pmix
label=weight,..., --entry, --id, --small-risk and the --where filter.

The analysis core's CSV reader takes two labels; until it takes K labels and a filter
program, the records are read here with Python's csv module (fields stripped of spaces and
tabs, numbers by float(), empty, NA and nan missing), --where is evaluated per record
(tavisk._where), and the fit is tavisk.fit's, so every rule and message is the core's."""

import csv
import io
import math
import sys

import numpy as np

from . import _standards, _where

ICSS_NAMES = {"icss1": 1, "icss2": 2, "icss3": 3}


def wants_strata(args):
    """Whether the options ask for a fit of strata."""
    return (args.entry is not None or args.id is not None or args.where is not None
            or (args.pmix is not None and is_weight_vector(args.pmix)))


def is_weight_vector(text):
    """--pmix young=0.2,middle=0.3,old=0.5 (two or more label=weight), or icss1/2/3."""
    if text.strip().lower() in ICSS_NAMES:
        return True
    fields = next(csv.reader([text]), [])
    return len(fields) >= 2 and all("=" in field for field in fields)


def weights_of(text):
    """{label: weight} of --pmix's text; a label holding , or = is quoted as CSV quotes it
    ("a,b"=0.5).  Raises ValueError with the line to print."""
    if text.strip().lower() in ICSS_NAMES:
        return _standards.icss_weights(ICSS_NAMES[text.strip().lower()])
    out = {}
    for field in next(csv.reader([text]), []):
        label, _, value = field.rpartition("=")
        try:
            weight = float(value)
        except ValueError:
            raise ValueError(f"--pmix must be label=weight,...; '{value}' of '{label}' is not "
                             f"a number") from None
        if label in out:
            raise ValueError(f"--pmix gives two weights for '{label}'")
        out[label] = weight
    return out


def _missing(text):
    return text == "" or text.upper() == "NA" or text.lower() in ("nan", "+nan", "-nan")


def read_records(path, columns, where, drop_missing):
    """The named columns of the CSV (a path or - for standard input) as float arrays or
    label texts, with the records --where leaves out counted.  Returns (columns by name,
    left out, dropped, positions)."""
    stream = sys.stdin if path == "-" else open(path, newline="", encoding="utf-8")
    try:
        reader = csv.reader(stream)
        header = [name.strip(" \t") for name in next(reader, [])]
        for option, name in columns.items():
            if name is not None and name not in header:
                shown = ", ".join(header[:20])
                raise ValueError(f"{option}: no column '{name}' in the header, which names "
                                 f"{shown}")
        if where is not None:
            try:
                where.check_header(header)
            except _where.WhereError as error:
                raise ValueError(f"--where: {error}") from None
        index = {name: header.index(name) for name in columns.values() if name is not None}
        wanted = set(index) | set(where.columns if where is not None else ())
        at = {name: header.index(name) for name in wanted}
        values = {name: [] for name in index}
        lines, left_out, dropped = [], 0, 0
        source = "standard input" if path == "-" else path
        for line, row in enumerate(reader, start=2):
            fields = {name: (row[k].strip(" \t") if k < len(row) else None)
                      for name, k in at.items()}
            if where is not None:
                try:
                    if not where.matches(fields, f"{source}:{line}"):
                        left_out += 1
                        continue
                except _where.WhereError as error:
                    raise ValueError(f"--where: {error}") from None
            if any(fields[name] is None or _missing(fields[name]) for name in index):
                if drop_missing:
                    dropped += 1
                    continue
                name = next(n for n in index if fields[n] is None or _missing(fields[n]))
                raise ValueError(f"{source}:{line}: {name} is missing; --drop-missing drops "
                                 f"such records")
            for name in index:
                values[name].append(fields[name])
            lines.append(line)
        return values, left_out, dropped, lines
    finally:
        if stream is not sys.stdin:
            stream.close()


def _numbers(texts, name, source, lines):
    out = np.empty(len(texts))
    for k, text in enumerate(texts):
        try:
            out[k] = float(text)
        except ValueError:
            raise ValueError(f"{source}:{lines[k]}: {name} must be a number, got "
                             f"'{text}'") from None
    return out


def _statuses(texts, name, source, lines):
    words = {"TRUE": 1.0, "FALSE": 0.0, "T": 1.0, "F": 0.0}
    if all(t.upper() in words for t in texts):
        return np.array([words[t.upper()] for t in texts]) == 1
    return _numbers(texts, name, source, lines)


def fit(args):
    """(the StrataFit, the data's name, the records --where left out).  Raises ValueError
    with the line to print."""
    from ._fit import fit as fit_records

    where = None
    if args.where is not None:
        try:
            where = _where.parse(args.where)
        except _where.WhereError as error:
            raise ValueError(f"--where: {error}") from None
    if args.subjects is None:
        raise ValueError("--entry, --id, --where and a weight per group need a subjects file")
    columns = {"--time": args.time, "--event": args.event, "--group": args.group,
               "--entry": args.entry, "--id": args.id}
    values, left_out, dropped, lines = read_records(args.subjects, columns, where,
                                                    args.drop_missing)
    source = "standard input" if args.subjects == "-" else args.subjects
    data = {args.time: _numbers(values[args.time], args.time, source, lines),
            args.event: _statuses(values[args.event], args.event, source, lines),
            args.group: np.array(values[args.group], dtype=object)}
    for name in (args.entry, args.id):
        if name is not None:
            data[name] = _numbers(values[name], name, source, lines)
    pmix = None
    if args.pmix is not None:
        pmix = weights_of(args.pmix) if is_weight_vector(args.pmix) else float(args.pmix)
    nmix = None if args.nmix is None else float(args.nmix)
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            fitted = fit_records(data, time=args.time, event=args.event, group=args.group,
                                 entry=args.entry, id=args.id, pmix=pmix, nmix=nmix,
                                 method=args.method, stype=args.stype, rows=args.rows,
                                 conf_type=args.conf_type, conf_int=args.conf_int,
                                 small_risk=args.small_risk)
        except ValueError as error:
            text = str(error)
            # fit()'s names are Python's; the command line's are its options.
            for python, option in (("pmix ", "--pmix "), ("nmix ", "--nmix "),
                                   ("method ", "--method "), ("small_risk ", "--small-risk ")):
                if text.startswith(python):
                    text = option + text[len(python):]
            raise ValueError(text.replace("dropna=True drops such rows",
                                          "--drop-missing drops such records")) from None
    for warning in caught:
        print(f"tavisk: {warning.message}", file=sys.stderr)
    fitted.dropped = dropped
    return fitted, source, left_out


PRINTED = ("time", "n.risk", "n.event", "surv", "std.err", "lower", "upper", "small.risk")


def report(fitted, source, left_out, args):
    """The summary and the table as the command line prints them."""
    out = io.StringIO()
    summary = str(fitted).split("\n")
    summary.insert(1, f"  data: {source}")
    if left_out:
        summary.insert(2, f"  {left_out} record{'s' if left_out != 1 else ''} left out by "
                          f"--where")
    out.write("\n".join(summary) + "\n\n")
    table = fitted.table
    rows = range(len(table)) if args.all else _some_rows(len(table))
    header = "".join(f"{name:>12}" for name in PRINTED)
    out.write(header + "\n")
    last = -1
    for r in rows:
        if r != last + 1:
            out.write(f"{'...':>12}\n")
        out.write("".join(f"{_cell(table[name].iloc[r]):>12}" for name in PRINTED) + "\n")
        last = r
    if args.rmean:
        means = fitted.rmean(args.rmean)
        for _, row in means.iterrows():
            out.write(f"restricted mean to {row['tau']:g}: {row['rmean']:g} (se "
                      f"{row['se']:.3g})\n")
    return out.getvalue()


def _some_rows(n):
    return list(range(min(n, 5))) + [r for r in range(max(n - 5, 5), n)]


def _cell(value):
    return "NA" if isinstance(value, float) and math.isnan(value) else f"{value:.6g}"


def write_csv(fitted, stream):
    table = fitted.table
    writer = csv.writer(stream, lineterminator="\n")
    writer.writerow(list(table.columns))
    for row in table.itertuples(index=False):
        writer.writerow(["NA" if isinstance(v, float) and math.isnan(v) else repr(float(v))
                         for v in row])
