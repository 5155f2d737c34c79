# SPDX-License-Identifier: MIT
"""Helpers of the Python tests: bit comparisons, the shared worked cases, the command line."""

import math
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np

REPOSITORY = Path(__file__).resolve().parents[2]
FIXTURES = Path(__file__).resolve().parent / "fixtures"
VECTORS = REPOSITORY / "tests" / "vectors"
CASES_FILE = VECTORS / "estimator_cases.txt"

# The band's multiplier: the single-precision value of 1.96, widened.
Z = 1.9600000381469727


def bits(value):
    """The 64-bit pattern of a double."""
    return struct.unpack("<Q", struct.pack("<d", float(value)))[0]


def from_bits(pattern):
    return struct.unpack("<d", struct.pack("<Q", pattern))[0]


def same_bits(a, b):
    """Equal bit patterns, except that any NaN matches any NaN."""
    a, b = float(a), float(b)
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return bits(a) == bits(b)


def assert_same_bits(actual, expected, what):
    actual = np.asarray(actual, dtype=np.float64).ravel()
    expected = np.asarray(expected, dtype=np.float64).ravel()
    assert actual.shape == expected.shape, \
        f"{what}: {actual.shape} values, expected {expected.shape}"
    for k, (a, e) in enumerate(zip(actual, expected)):
        assert same_bits(a, e), \
            f"{what}[{k}]: {a!r} ({bits(a):016x}), expected {e!r} ({bits(e):016x})"


class WorkedCase:
    """One block of the worked-cases file: inputs and expected bits."""

    def __init__(self, name, fields):
        self.name = name
        self.tab1 = fields["tab1"]
        self.n1 = int(fields["n1"][0])
        self.tab2 = fields["tab2"]
        self.n2 = int(fields["n2"][0])
        self.pmix = float(fields["pmix"][0])
        self.nmix = int(fields["nmix"][0])
        self.grid = fields["grid"]
        self.ngrid = len(self.grid) // 2
        expected = {key: [from_bits(int(text, 16)) for text in fields[key]]
                    for key in ("cumhaz", "sehaz", "infl1", "infl2")}
        self.cumhaz, self.sehaz = expected["cumhaz"], expected["sehaz"]
        self.infl1, self.infl2 = expected["infl1"], expected["infl2"]

    def __repr__(self):
        return self.name

    def table(self, which):
        """The sample's table as an (n, 2) array, n = max(count, 0)."""
        values = self.tab1 if which == 1 else self.tab2
        n = max(self.n1 if which == 1 else self.n2, 0)
        return np.column_stack([values[:n], values[n:2 * n]]).reshape(n, 2)

    def grid_table(self):
        return np.column_stack([self.grid[:self.ngrid], self.grid[self.ngrid:]]).reshape(-1, 2)

    def expected_results(self):
        """surv, sesurv, upper, lower from cumhaz and sehaz through the platform's exp.

        math.exp is the C library's exp, the one the library calls; numpy's
        exp may be a vectorised version with other last bits.
        """
        surv = [math.exp(-c) for c in self.cumhaz]
        sesurv = [s * math.exp(-c) for c, s in zip(self.cumhaz, self.sehaz)]
        upper = [math.exp(s * Z - c) for c, s in zip(self.cumhaz, self.sehaz)]
        lower = [math.exp(-c - s * Z) for c, s in zip(self.cumhaz, self.sehaz)]
        return {"surv": surv, "sesurv": sesurv, "upper": upper, "lower": lower}


_FLOAT_KEYS = {"tab1", "tab2", "pmix", "grid"}


def load_worked_cases(path=CASES_FILE):
    cases, name, fields = [], None, {}
    with open(path, encoding="utf-8") as stream:
        for number, line in enumerate(stream, start=1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, _, rest = line.partition(" ")
            values = rest.split(" ") if rest else []
            if key == "case":
                name, fields = rest, {}
            elif key == "end":
                cases.append(WorkedCase(name, fields))
                name = None
            elif name is None:
                raise ValueError(f"{path}:{number}: '{key}' outside a case block")
            else:
                fields[key] = [float(v) for v in values] if key in _FLOAT_KEYS else values
    return cases


def conformance_model():
    """tests/conformance/model.py, the independent model of the analysis core's rules."""
    import types

    path = REPOSITORY / "tests" / "conformance" / "model.py"
    name = "tavisk_conformance_model"
    if name not in sys.modules:
        # A module of its own name, registered before it runs (as an import
        # would), without putting the tests' folder on the import path.
        module = types.ModuleType(name)
        module.__file__ = str(path)
        sys.modules[name] = module
        try:
            exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
        except BaseException:
            del sys.modules[name]
            raise
    return sys.modules[name]


def png_size(data):
    """(width, height) of a PNG image, from its signature and IHDR chunk."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    assert data[12:16] == b"IHDR", "the first chunk is not IHDR"
    return struct.unpack(">II", data[16:24])


def run_cli(*args, cwd, stdin=None, input=None, timeout=120, **popen):
    """Runs python3 -m tavisk (the installed package) in cwd; returns the CompletedProcess."""
    return subprocess.run([sys.executable, "-m", "tavisk", *map(str, args)], cwd=cwd,
                          stdin=stdin, input=input, capture_output=True, text=True,
                          timeout=timeout, **popen)


def start_cli(*args, cwd, **popen):
    """Starts python3 -m tavisk without waiting; returns the Popen."""
    return subprocess.Popen([sys.executable, "-m", "tavisk", *map(str, args)], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)


def read_table_csv(path_or_text):
    """A table CSV of the command line as {column: list of floats}, each read with float()."""
    text = Path(path_or_text).read_text() if isinstance(path_or_text, Path) else path_or_text
    lines = text.splitlines()
    header = lines[0].split(",")
    rows = [line.split(",") for line in lines[1:]]
    return {name: [float(row[i]) for row in rows] for i, name in enumerate(header)}


def header_version():
    header = (REPOSITORY / "tavisk" / "tavisk.h").read_text()
    line = next(line for line in header.splitlines() if line.startswith("#define TAVISK_VERSION "))
    return line.split('"')[1]


def descendants(pid):
    """The processes below pid, as {(pid, start time)}, read from /proc (Linux)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        # After the command name: state, ppid, ..., start time (field 22).
        children.setdefault(int(fields[1]), []).append((int(entry.name), int(fields[19])))
    found, waiting = set(), [pid]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.add(child)
            waiting.append(child[0])
    return found


def still_running(processes):
    """Those of {(pid, start time)} that still exist and are not zombies."""
    alive = set()
    for pid, start in processes:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[19]) == start and fields[0] != "Z":
            alive.add((pid, start))
    return alive


def command_line(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode()
    except OSError:
        return ""
