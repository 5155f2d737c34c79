# SPDX-License-Identifier: MIT
"""The conformance table through Python's fit() and bootstrap() and the command line.

tests/conformance/cases.txt holds records, options and queries with the
bits that an independent model of the analysis core's rules gives
(tests/conformance/model.py).  Every case runs through tavisk.fit() and its
queries and, where it has one, tavisk.bootstrap(); every case the command
line runs through python -m tavisk as well, all of them at once.  Every value must
have the table's bits.
"""

import math
import os
import struct
import subprocess
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tavisk
from support import REPOSITORY, bits, read_table_csv, same_bits

CASES_FILE = REPOSITORY / "tests" / "conformance" / "cases.txt"
COLUMNS = ("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2", "n.censor2",
           "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz", "upper_uncapped")
NOTE_NAMES = ("CHECK", "CENSORING_DIFFERS", "UNDEFINED", "THIN_SAMPLE", "NO_EVENTS",
              "PMIX_AT_EDGE")
BOOT_KEYS = ("boot.std_err", "boot.lower", "boot.upper", "boot.n_boot")


class Case:
    """One block of cases.txt: its inputs as Python values, its outputs as doubles."""

    def __init__(self, name, fields):
        self.name = name
        self.fields = fields
        self.time = [float(v) for v in fields["time"]]
        self.coding = fields["coding"][0]
        if self.coding == "logical":
            self.event = np.array([v == "TRUE" for v in fields["status"]])
        else:
            self.event = np.array([int(v) for v in fields["status"]], dtype=np.int64)
        self.group = np.array(fields["group"])
        self.pmix = float(fields["pmix"][0])
        nmix = float(fields["nmix"][0])
        self.nmix = math.inf if math.isinf(nmix) else int(nmix)
        self.method, self.rows = fields["method"][0], fields["rows"][0]
        self.stype = int(fields["stype"][0])
        self.conf_type = fields["conf_type"][0]
        conf_int = float(fields["conf_int"][0])
        self.conf_int = None if math.isnan(conf_int) else conf_int
        self.times = [float(v) for v in fields["times"]]
        self.probs = [float(v) for v in fields["probs"]]
        self.rmean = [float(v) for v in fields["rmean"]]
        self.contrast = [float(v) for v in fields["contrast"]]
        self.boot = None
        if "boot_seed" in fields:
            self.boot = (int(fields["boot_seed"][0]), int(fields["boot_replicates"][0]),
                         list(zip(map(float, fields["boot_level"]),
                                  map(float, fields["boot_min_boot"]))))

    def __repr__(self):
        return self.name

    def expected(self, key):
        return [struct.unpack("<d", bytes.fromhex(v)[::-1])[0] for v in self.fields[key]]

    def lines(self, prefix):
        """The summary lines stored as words under prefix.1, prefix.2, ..."""
        return [" ".join(self.fields[f"{prefix}.{k}"]) for k in range(1, len(self.rmean) + 1)]

    def fit(self):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # the notes are compared instead
            return tavisk.fit(time=np.array(self.time), event=self.event, group=self.group,
                              pmix=self.pmix, nmix=self.nmix, method=self.method,
                              stype=self.stype, rows=self.rows, conf_type=self.conf_type,
                              conf_int=self.conf_int)


def load_cases(path=CASES_FILE):
    cases, name, fields = [], None, {}
    for number, line in enumerate(path.read_text(encoding="ascii").splitlines(), start=1):
        if not line or line.startswith("#"):
            continue
        key, _, rest = line.partition(" ")
        if key == "case":
            name, fields = rest, {}
        elif key == "end":
            cases.append(Case(name, fields))
            name = None
        elif name is None:
            raise ValueError(f"{path}:{number}: '{key}' outside a case block")
        else:
            fields[key] = rest.split(" ") if rest else []
    return cases


CASES = load_cases()
BOOT_CASES = [case for case in CASES if case.boot]
CLI_CASES = CASES


class Comparison:
    """Collects every difference of a case, so that one failure lists them all."""

    def __init__(self, case, through):
        self.case, self.through = case, through
        self.fields = self.compared = 0
        self.differences = []

    def values(self, field, got, expected=None):
        expected = self.case.expected(field) if expected is None else expected
        got = [float(v) for v in np.asarray(got, dtype=np.float64).ravel()]
        self.fields += 1
        if len(got) != len(expected):
            self.differences.append(f"{field}: {len(got)} values, expected {len(expected)}")
            return
        for k, (a, e) in enumerate(zip(got, expected)):
            self.compared += 1
            if not same_bits(a, e):
                self.differences.append(f"{field}[{k}]: {a!r} ({bits(a):016x}), expected "
                                        f"{e!r} ({bits(e):016x})")

    def lines(self, prefix, got):
        self.fields += 1
        expected = self.case.lines(prefix)
        if len(got) != len(expected):
            self.differences.append(f"{prefix}: {len(got)} lines, expected {len(expected)}")
            return
        for k, (a, e) in enumerate(zip(got, expected), start=1):
            self.compared += 1
            if a != e:
                self.differences.append(f"{prefix}.{k}: {a!r}, expected {e!r}")

    def check(self):
        shown = "\n  ".join(self.differences[:30])
        more = len(self.differences) - 30
        assert not self.differences, (
            f"case {self.case.name} through {self.through}: {len(self.differences)} of "
            f"{self.compared} values differ:\n  {shown}"
            + (f"\n  ... and {more} more" if more > 0 else ""))
        assert self.fields > 0


# The fit's numbers as the Fit shows them, where it has an attribute for them.
PUBLIC_VALUES = {
    "pmix": lambda fit: fit.pmix, "nmix": lambda fit: fit.nmix,
    "conf_int": lambda fit: fit.conf_int,
    "n1": lambda fit: fit.n[0], "n2": lambda fit: fit.n[1],
    "events1": lambda fit: fit.events[0], "events2": lambda fit: fit.events[1],
    "censored1": lambda fit: fit.censored[0], "censored2": lambda fit: fit.censored[1],
    "median": lambda fit: fit.median_survival_time_,
    "defined_to": lambda fit: fit.defined_to, "rows_left_out": lambda fit: fit.rows_left_out,
    "follow_up_end": lambda fit: fit.follow_up_end,
    "check_statistic": lambda fit: fit.check.statistic,
    "check_p_value": lambda fit: fit.check.p_value, "check_times": lambda fit: fit.check.times,
    "check_time": lambda fit: fit.check.time, "check_difference": lambda fit: fit.check.difference,
    "check_surv_difference": lambda fit: fit.check.surv_difference,
}


def frame_column(frame, key):
    return np.asarray(frame[key], dtype=np.float64)


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_fit_and_its_queries_give_the_table_bits(case):
    fit = case.fit()
    compare = Comparison(case, "tavisk.fit")
    for key in COLUMNS:
        got = fit.upper_uncapped if key == "upper_uncapped" else frame_column(fit.table, key)
        compare.values(f"table.{key}", got)
    for field in case.fields:
        if field.startswith("value."):
            name = field[len("value."):]
            value = PUBLIC_VALUES.get(name, lambda fit: fit._core.value(name))(fit)
            compare.values(field, [value])
    kinds = sorted({kind for kind, _ in fit._notes})  # the kinds present, each once
    if [NOTE_NAMES[kind] for kind in kinds] != case.fields["notes"]:
        compare.differences.append(f"notes: {[NOTE_NAMES[k] for k in kinds]}, expected "
                                   f"{case.fields['notes']}")
    at = fit.at(case.times)
    uncapped = fit._core.at(case.times)["upper uncapped"]
    for key in COLUMNS:
        compare.values(f"at.{key}", uncapped if key == "upper_uncapped"
                       else frame_column(at, key))
    quantiles = fit.quantile(case.probs)
    for field, key in (("quantile", "quantile"), ("quantile.lower", "lower"),
                       ("quantile.upper", "upper")):
        compare.values(field, frame_column(quantiles, key))
    means = fit.rmst(case.rmean)
    for field, key in (("rmean.rmean", "rmean"), ("rmean.std_err", "se"),
                       ("rmean.lower", "lower"), ("rmean.upper", "upper")):
        compare.values(field, frame_column(means, key))
    compare.lines("rmean.text", fit.rmst_lines(case.rmean))
    difference = fit.contrast(*case.contrast)
    for key, column in (("time", "time"), ("difference", "difference"), ("std_err", "std.err"),
                        ("lower", "lower"), ("upper", "upper")):
        compare.values(f"contrast.{key}", frame_column(difference, column))
    compare.check()


@pytest.mark.parametrize("case", BOOT_CASES, ids=repr)
def test_the_bootstrap_gives_the_table_bits(case):
    fit = case.fit()
    seed, replicates, settings = case.boot
    compare = Comparison(case, "tavisk.bootstrap")
    runs = [tavisk.bootstrap(fit, replicates, seed=seed, executor="serial", level=level,
                             min_boot=share) for level, share in settings]
    compare.values("boot.pmix", runs[0].pmix)
    compare.values("boot.defined_to", runs[0].defined_to)
    compare.values("boot.curves", runs[0].curves)
    for key, attribute in zip(BOOT_KEYS, ("boot_std_err", "boot_lower", "boot_upper",
                                          "n_boot")):
        compare.values(key, np.concatenate([getattr(run, attribute) for run in runs]))
    means = [run.rmst(case.rmean) for run in runs]
    for key, column in zip(("boot.rmean.std_err", "boot.rmean.lower", "boot.rmean.upper",
                            "boot.rmean.n_boot"), ("se", "lower", "upper", "n.boot")):
        compare.values(key, np.concatenate([frame_column(m, column) for m in means]))
    compare.lines("boot.rmean.text", runs[0].rmst_lines(case.rmean))
    compare.check()


def cli_bootstrap(case):
    """Whether the command line can run the case's bootstrap: it has a level of 0.95 and
    a min_boot of 0.9 only, which must be the case's first setting."""
    return bool(case.boot) and case.boot[2][0] == (0.95, 0.9)


def cli_arguments(case, path):
    arguments = [path, "--pmix", repr(case.pmix), "--nmix", str(case.nmix), "--rows",
                 case.rows, "--method", case.method, "--stype", str(case.stype), "--conf-type",
                 case.conf_type, "--rmean", ",".join(map(repr, case.rmean)), "--out", "-"]
    if case.conf_int is not None:
        arguments += ["--conf-int", repr(case.conf_int)]
    if cli_bootstrap(case):
        arguments += ["--bootstrap", str(case.boot[1]), "--seed", str(case.boot[0]),
                      "--workers", "1"]
    return arguments


@pytest.fixture(scope="module")
def cli_outputs(tmp_path_factory):
    """Every command-line case, run at once: {name: CompletedProcess}."""
    folder = tmp_path_factory.mktemp("conformance")
    runs = {}
    for case in CLI_CASES:
        path = folder / f"{case.name}.csv"
        status = case.fields["status"]
        path.write_text("time,event,group\n" + "".join(
            f"{t!r},{s},{g}\n" for t, s, g in zip(case.time, status, case.fields["group"])))
        command = [sys.executable, "-m", "tavisk", *cli_arguments(case, path.name)]
        runs[case.name] = command
        # The same with the printed summary in place of the CSV.
        runs[case.name + " summary"] = [a for a in command if a not in ("--out", "-")]

    def run(command):
        return subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=300)

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        done = dict(zip(runs, pool.map(run, runs.values())))
    return done


@pytest.mark.parametrize("case", CLI_CASES, ids=repr)
def test_the_command_line_gives_the_table_bits(case, cli_outputs):
    done = cli_outputs[case.name]
    assert done.returncode == 0, f"{case.name}: {done.stderr}"
    table = read_table_csv(done.stdout)
    compare = Comparison(case, "python -m tavisk")
    for key in COLUMNS[:-1]:  # the CSV has no uncapped upper limit
        compare.values(f"table.{key}", table[key])
    if cli_bootstrap(case):
        rows = len(table["time"])
        for key, column in zip(BOOT_KEYS, ("boot.std.err", "boot.lower", "boot.upper",
                                           "n.boot")):
            compare.values(key, table[column], case.expected(key)[:rows])
    summary = cli_outputs[case.name + " summary"]
    assert summary.returncode == 0, f"{case.name}: {summary.stderr}"
    printed = [line[2:] for line in summary.stdout.splitlines()
               if line.startswith("  restricted mean to ")]
    # With the bootstrap, the hazard method's lines are the bootstrap's.
    prefix = ("boot.rmean.text" if cli_bootstrap(case) and case.method == "hazard"
              else "rmean.text")
    compare.lines(prefix, printed[:len(case.rmean)])
    if cli_bootstrap(case) and case.method == "curves":
        compare.lines("boot.rmean.text", printed[len(case.rmean):])
    compare.check()
