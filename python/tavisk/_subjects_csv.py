"""Reading one record per subject from a CSV file, for the command line.

The file is UTF-8 text (a leading byte-order mark is allowed) with a
header line that names the columns time, event and group, in any order.
Other columns are allowed and ignored.  Blank lines are skipped.  Each
record must have as many fields as the header.

- time: a decimal number (or inf), >= 0, not NaN;
- event: exactly 0 (censored) or 1 (event observed);
- group: a non-empty label; exactly two distinct labels in the file.
  Labels are compared as text, so sample 1 is the one that sorts first
  as a string ("10" before "9").

Every problem raises InputError with one line: "FILE:LINE: problem", or
"FILE: problem" for the file as a whole.
"""

import csv
import re

import numpy as np

COLUMNS = ("time", "event", "group")

_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|[+-]?(?:inf|infinity|nan)",
                     re.IGNORECASE)


class InputError(Exception):
    """Bad input; the message is one line naming the file and, if known, the line."""


def read_subjects(path):
    """Returns (time, event, group) arrays from the CSV file at path."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as stream:
            return _parse(csv.reader(stream), path)
    except OSError as error:
        raise InputError(f"{path}: {error.strerror or error}") from None
    except UnicodeDecodeError:
        raise InputError(f"{path}: not UTF-8 text") from None
    except csv.Error as error:
        raise InputError(f"{path}: {error}") from None


def _parse(reader, path):
    header = next(reader, None)
    if header is None:
        raise InputError(f"{path}: the file is empty; it needs a header naming "
                         f"{', '.join(COLUMNS)}")
    where = _header_columns(header, path)

    times, events, groups = [], [], []
    distinct = set()
    for fields in reader:
        if not fields:
            continue
        line = reader.line_num
        if len(fields) != len(header):
            raise InputError(f"{path}:{line}: expected {len(header)} fields as in the header, "
                             f"got {len(fields)}")
        try:
            times.append(_time(fields[where["time"]]))
            events.append(_event(fields[where["event"]]))
            groups.append(_group(fields[where["group"]], distinct))
        except ValueError as error:
            raise InputError(f"{path}:{line}: {error}") from None

    labels = sorted(distinct)
    if len(labels) != 2:
        found = f" ({', '.join(repr(g) for g in labels)})" if labels else ""
        raise InputError(f"{path}: exactly two groups are needed, got {len(labels)}{found}")
    return (np.array(times, dtype=np.float64), np.array(events, dtype=np.int64),
            np.array(groups, dtype=str))


def _header_columns(header, path):
    where = {}
    for index, name in enumerate(field.strip() for field in header):
        if name in COLUMNS:
            if name in where:
                raise InputError(f"{path}:1: column '{name}' appears twice in the header")
            where[name] = index
    missing = [name for name in COLUMNS if name not in where]
    if missing:
        raise InputError(f"{path}:1: missing column {', '.join(missing)}; the header must "
                         f"name {', '.join(COLUMNS)}")
    return where


def _time(text):
    text = text.strip()
    if not _NUMBER.fullmatch(text):
        raise ValueError(f"time must be a number, got '{text}'")
    value = float(text)
    if value != value:
        raise ValueError(f"time must not be NaN, got '{text}'")
    if value < 0:
        raise ValueError(f"time must be >= 0, got '{text}'")
    return value


def _event(text):
    text = text.strip()
    if text not in ("0", "1"):
        raise ValueError(f"event must be 0 or 1, got '{text}'")
    return int(text)


def _group(text, distinct):
    label = text.strip()
    if not label:
        raise ValueError("group label is empty")
    if label not in distinct and len(distinct) == 2:
        raise ValueError(f"a third group '{label}'; exactly two are allowed "
                         f"({', '.join(repr(g) for g in sorted(distinct))})")
    distinct.add(label)
    return label
