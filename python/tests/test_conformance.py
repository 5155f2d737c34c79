# SPDX-License-Identifier: MIT
"""The conformance table through Python's fit() and bootstrap() and the command line.

tests/conformance/cases.txt holds records, options and queries with the
bits and the texts that an independent model of the analysis core's rules
gives (tests/conformance/model.py), then the settings table, every
enumeration's names and the problems of bad calls with their messages.
Every case runs through tavisk.fit() and its queries, texts and ranges and,
where it has one, tavisk.bootstrap(); every case the command line runs
through python -m tavisk as well, all of them at once.  Every value must
have the table's bits and every text its bytes.
"""

import math
import os
import struct
import subprocess
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd
import pytest

import tavisk
from tavisk import _plot
from tavisk import _analysis
from support import REPOSITORY, bits, read_table_csv, same_bits

CASES_FILE = REPOSITORY / "tests" / "conformance" / "cases.txt"
BOOT_KEYS = ("boot.std_err", "boot.lower", "boot.upper", "boot.n_boot")
STAT_KEYS = ("std_err", "lower", "upper", "n_boot")


def text_of(values):
    """A text of the table: the hexadecimal digits of its UTF-8 bytes."""
    return bytes.fromhex("".join(values)).decode("utf-8")


def with_source(summary, source):
    """A summary as a binding that knows the data's name shows it: that line second."""
    first, _, rest = summary.partition("\n")
    return f"{first}\n  data: {source}\n{rest}"


class Block:
    """One block of cases.txt: its kind (case, setting, enum, problem), name and fields."""

    def __init__(self, kind, name, fields):
        self.kind, self.name, self.fields = kind, name, fields

    def __repr__(self):
        return self.name

    def word(self, key):
        return " ".join(self.fields[key])

    def text(self, key):
        return text_of(self.fields[key])

    def expected(self, key):
        return [struct.unpack("<d", bytes.fromhex(v)[::-1])[0] for v in self.fields[key]]


class Case(Block):
    """A case: its inputs as Python values, its outputs as doubles and texts."""

    def __init__(self, name, fields):
        super().__init__("case", name, fields)
        self.time = [float(v) for v in fields["time"]]
        self.coding = fields["coding"][0]
        if self.coding == "logical":
            self.event = np.array([v == "TRUE" for v in fields["status"]])
        else:
            self.event = np.array([int(v) for v in fields["status"]], dtype=np.int64)
        self.labels = [text_of([v]) for v in fields["labels"]]
        self.group = np.array([self.labels[0] if g == "a" else self.labels[1]
                               for g in fields["group"]])
        self.pmix = float(fields["pmix"][0])
        nmix = float(fields["nmix"][0])
        self.nmix = nmix if math.isinf(nmix) or nmix != int(nmix) else int(nmix)
        self.method, self.rows = fields["method"][0], fields["rows"][0]
        self.stype = int(fields["stype"][0])
        self.conf_type = fields["conf_type"][0]
        conf_int = float(fields["conf_int"][0])
        self.conf_int = None if math.isnan(conf_int) else conf_int
        self.times = [float(v) for v in fields["times"]]
        self.probs = [float(v) for v in fields["probs"]]
        self.rmean = [float(v) for v in fields["rmean"]]
        self.contrast = [float(v) for v in fields["contrast"]]
        self.decimals = int(fields["decimals"][0])
        self.censor = (float(fields["censor_from"][0]), float(fields["censor_to"][0]),
                       int(fields["censor_bins"][0]))
        self.range = [float(v) for v in fields["range_pmix"]] if "range_pmix" in fields else None
        self.weights = [float(v) for v in fields["weights"]] if "weights" in fields else None
        self.band = {}
        if "band" in fields:
            self.band = dict(band=fields["band"][0],
                             band_times=(float(fields["band_from"][0]),
                                         float(fields["band_to"][0])),
                             band_draws=int(fields["band_draws"][0]),
                             seed=int(fields["band_seed"][0]))
        self.boot = None
        if "boot_seed" in fields:
            self.boot = (int(fields["boot_seed"][0]), int(fields["boot_replicates"][0]),
                         list(zip(map(float, fields["boot_level"]),
                                  map(float, fields["boot_min_boot"]))))

    def lines(self, prefix):
        """The summary lines stored as words under prefix.1, prefix.2, ..."""
        return [" ".join(self.fields[f"{prefix}.{k}"]) for k in range(1, len(self.rmean) + 1)]

    def notes(self):
        """The notes as (kind, text), in order."""
        out, k = [], 1
        while f"note.{k}" in self.fields:
            kind, text = self.fields[f"note.{k}"]
            out.append((kind, text_of([text])))
            k += 1
        return out

    def fit(self, pmix=None):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # the notes are compared instead
            # Columns named as the table's summaries name them: time, status and group.
            data = pd.DataFrame({"time": np.array(self.time), "status": self.event,
                                 "group": self.group})
            return tavisk.fit(data, time="time", event="status", group="group",
                              pmix=self.pmix if pmix is None else pmix, nmix=self.nmix,
                              method=self.method, stype=self.stype, rows=self.rows,
                              conf_type=self.conf_type, conf_int=self.conf_int,
                              weights=None if self.weights is None else np.array(self.weights),
                              **self.band)


def load_table(path=CASES_FILE):
    blocks, kind, name, fields = [], None, None, {}
    for number, line in enumerate(path.read_text(encoding="ascii").splitlines(), start=1):
        if not line or line.startswith("#"):
            continue
        key, _, rest = line.partition(" ")
        if key in ("case", "setting", "enum", "problem"):
            kind, name, fields = key, rest, {}
        elif key == "end":
            blocks.append(Case(name, fields) if kind == "case" else Block(kind, name, fields))
            kind = None
        elif kind is None:
            raise ValueError(f"{path}:{number}: '{key}' outside a block")
        else:
            fields[key] = rest.split(" ") if rest else []
    return blocks


TABLE = load_table()
CASES = [b for b in TABLE if b.kind == "case"]
BOOT_CASES = [case for case in CASES if case.boot]
RANGE_CASES = [case for case in CASES if case.range]
PROBLEMS = [b for b in TABLE if b.kind == "problem"]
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

    def text(self, field, got, expected=None):
        expected = self.case.text(field) if expected is None else expected
        self.fields += 1
        self.compared += 1
        if got != expected:
            self.differences.append(f"{field}: {got!r}, expected {expected!r}")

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
    "follow_up_end": lambda fit: fit.follow_up_end, "drawn_end": lambda fit: fit.drawn_end,
    "check_statistic": lambda fit: fit.check.statistic,
    "check_p_value": lambda fit: fit.check.p_value, "check_times": lambda fit: fit.check.times,
    "check_time": lambda fit: fit.check.time, "check_difference": lambda fit: fit.check.difference,
    "check_surv_difference": lambda fit: fit.check.surv_difference,
}
UNCAPPED = "upper.uncapped"
SMALL_RISK = "small.risk"  # Fit.small_risk, not a column of fit.table


def frame_column(frame, key):
    return np.asarray(frame[key], dtype=np.float64)


def table_keys(case, prefix):
    """The columns of a table of the case (table. or at.), by the core's names."""
    return [field[len(prefix):] for field in case.fields if field.startswith(prefix)
            and field[len(prefix):] in tavisk.COLUMNS + (UNCAPPED, SMALL_RISK)]


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_fit_and_its_queries_give_the_table_bits(case):
    fit = case.fit()
    compare = Comparison(case, "tavisk.fit")
    for key in table_keys(case, "table."):
        got = (fit.upper_uncapped if key == UNCAPPED else fit.small_risk if key == SMALL_RISK
               else frame_column(fit.table, key))
        compare.values(f"table.{key}", got)
    for field in case.fields:
        if field.startswith("value."):
            name = field[len("value."):]
            value = PUBLIC_VALUES.get(name, lambda fit: fit._core.value(name))(fit)
            compare.values(field, [value])
    notes = [(kind.upper().replace(" ", "_"), text) for kind, text in fit._notes]
    if notes != case.notes():
        compare.differences.append(f"notes: {notes}, expected {case.notes()}")
    if fit.notes != [text for _, text in case.notes()]:
        compare.differences.append(f"fit.notes: {fit.notes}")
    at = fit.at(case.times)
    core_at = fit._core.at(case.times)
    for key in table_keys(case, "at."):
        compare.values(f"at.{key}", core_at[key] if key in (UNCAPPED, SMALL_RISK)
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
    compare.values("contrast.critical", [difference.attrs["critical"]])
    at = fit.contrast(*case.contrast, times=case.times)
    for key, column in (("time", "time"), ("difference", "difference"), ("std_err", "std.err"),
                        ("lower", "lower"), ("upper", "upper")):
        compare.values(f"contrast_at.{key}", frame_column(at, column))
    compare.check()


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_the_texts_and_the_paper_table_are_the_tables(case):
    fit = case.fit()
    compare = Comparison(case, "tavisk.fit")
    summary = case.text("text.summary")
    compare.text("text.summary", str(fit))
    compare.text("text.summary with data", fit.summary_text(source="data.csv"),
                 with_source(summary, "data.csv"))
    # The paper table: the core's headings over the columns, its cells last; with no
    # times, the summary's own round times.
    paper = fit.summary_table(case.times, decimals=case.decimals)
    compare.text("paper.headings", "\n".join(paper.columns))
    compare.values("at.time", frame_column(paper, paper.columns[0]))
    got_cells = list(paper[paper.columns[-1]])
    expected_cells = [text_of([v]) for v in case.fields["paper.cells"]]
    if got_cells != expected_cells:
        compare.differences.append(f"paper.cells: {got_cells}, expected {expected_cells}")
    compare.values("default_times", frame_column(fit.summary_table(), "time"))
    # The rows of numbers at risk, as a figure of the fit alone asks for them.
    rows = _plot.risk_rows([fit], case.times)
    compare.text("risk.rows", "\n".join(name for name, _ in rows))
    compare.values("risk.counts", [c for _, counts in rows for c in counts])
    # The censor marks, as a plot asks for them.
    times, surv, everyone = fit._core.censor_marks(*case.censor)
    compare.values("censor.time", times)
    compare.values("censor.surv", surv)
    compare.text("censor.all", str(everyone), case.word("censor.all"))
    compare.check()


@pytest.mark.parametrize("case", RANGE_CASES, ids=repr)
def test_a_range_of_pmix_gives_the_tables_summary_and_envelope(case):
    fits = case.fit(pmix=case.range)
    assert isinstance(fits, tavisk.FitRange)
    compare = Comparison(case, "tavisk.fit(pmix=[...])")
    compare.text("range.summary", fits.summary_text(case.times, decimals=case.decimals))
    envelope = fits.envelope()
    for key in ("time", "low", "high"):
        compare.values(f"range.envelope.{key}", frame_column(envelope, key))
    paper = fits.summary_table(case.times, decimals=case.decimals)
    # Each fit's estimate heading names its pmix; the first is the case's own at pmix.
    headings = case.text("paper.headings_at_pmix").split("\n")
    compare.text("paper.headings_at_pmix", "\n".join(paper.columns[:8]),
                 "\n".join(headings[:7] + [headings[7].rsplit(" = ", 1)[0] + " = "
                                           + f"{case.range[0]:g}"]))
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
    for k, run in enumerate(runs, start=1):
        compare.text(f"boot.text.{k}", str(run))
    at = [run.at(case.times) for run in runs]
    for key, column in zip(("time",) + STAT_KEYS, ("time",) + tavisk._bootstrap.boot_columns()):
        compare.values(f"boot.at.{key}", np.concatenate([frame_column(a, column) for a in at]))
    quantiles = [run.quantile(case.probs) for run in runs]
    for key, column in zip(STAT_KEYS, ("se", "lower", "upper", "n.boot")):
        compare.values(f"boot.quantile.{key}",
                       np.concatenate([frame_column(q, column) for q in quantiles]))
    compare.check()


# ---------------------------------------------------------------- settings, names, problems

def test_the_settings_table_and_the_names_are_the_tables():
    settings = tavisk.settings()
    differences = []
    for block in (b for b in TABLE if b.kind == "setting"):
        entry = settings.get(block.name)
        if entry is None:
            differences.append(f"{block.name}: not in tavisk.settings()")
            continue
        choices = block.fields.get("choices")
        default = float(block.word("default"))
        expected = {"default": choices[int(default)] if choices else default,
                    "lowest": float(block.word("lowest")),
                    "highest": float(block.word("highest")), "choices": choices}
        for key, value in expected.items():
            got = entry[key]
            got = list(got) if isinstance(got, tuple) else got
            if not (got == value or (isinstance(value, float) and same_bits(got, value))):
                differences.append(f"{block.name}.{key}: {got!r}, expected {value!r}")
    for block in (b for b in TABLE if b.kind == "enum"):
        code = getattr(_analysis, f"ENUM_{block.name.upper()}")
        expected = tuple(block.word(str(k)) for k in range(len(block.fields)))
        if _analysis.names(code) != expected:
            differences.append(f"enum {block.name}: {_analysis.names(code)}")
    assert not differences, "\n".join(differences)
    # The table's columns are the core's in order, less the uncapped upper limit and the
    # early mark.
    assert tavisk.COLUMNS == tuple(name for name in _analysis.names(_analysis.ENUM_COLUMN)
                                   if name not in (UNCAPPED, SMALL_RISK))


def python_name(argument):
    """A core argument as Python's callers write it."""
    return _analysis.ARGUMENT_NAMES.get(argument, argument)


def expected_message(problem):
    """What Python says of the table's problem: the argument as Python names it, the core's
    message, and the record's row."""
    message = f"{python_name(problem.word('argument'))} {problem.text('message')}"
    record = int(problem.word("record"))
    return message + (f" (row {record})" if record >= 0 else "")


SMALL_FIT = None


def problem_fit(problem):
    """The fit of a problem's records and settings (pmix and nmix None where not given)."""
    settings = {key[len("set."):]: value for key, value in problem.fields.items()
                if key.startswith("set.")}
    given = {}
    for name, (value,) in settings.items():
        given[name] = value if _analysis.setting(name)["choices"] else float(value)
        if name == "nmix" and not math.isinf(given[name]) and given[name] == int(given[name]):
            given[name] = int(given[name])
        if name in ("stype", "band_draws") and given[name] == int(given[name]):
            given[name] = int(given[name])
    # The band's range is Python's band_times=(from, to).
    if "band_from" in given or "band_to" in given:
        given["band_times"] = (given.pop("band_from", None), given.pop("band_to", None))
    pmix = given.pop("pmix", None)
    if "weighted" in problem.fields:
        pmix = {problem.word("weighted"): pmix}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return tavisk.fit(time=np.array([float(v) for v in problem.fields["time"]]),
                          event=np.array([float(v) for v in problem.fields["status"]]),
                          group=np.array(problem.fields["group"]), pmix=pmix,
                          nmix=given.pop("nmix", None),
                          reference=problem.word("reference") if "reference" in problem.fields
                          else None, weights=np.array(numbers(problem, "weights"))
                          if "weights" in problem.fields else None, **given)


def numbers(problem, key):
    return [float(v) for v in problem.fields[key]]


def run_problem(problem):
    """The problem's call through Python's own API; returns its result."""
    call = problem.word("call")
    if call == "seed_text":
        # A seed in Python is an int; its digits are read by the core's rule, which the
        # command line gives its text to.
        seed = _analysis.seed_from_text(problem.text("text"))
        assert tavisk.bootstrap(CASES[0].fit(), 2, seed=seed, executor="serial").seed == seed
        return seed
    if call == "pmix_range":
        # The command line's FROM:TO:STEP and FitRange read it so.
        return _analysis.pmix_range(*numbers(problem, "range"))
    if call == "count_text":
        # How every count of a fit with min_count and count_round is shown (Fit.table,
        # the printed summary, the command line's files).
        return _analysis.count_text(*(float(problem.word(key)) for key in
                                      ("count", "min_count", "count_round")))
    if call == "estimate_text":
        decimals = int(float(problem.word("decimals")))
        if problem.word("code") != "ok":
            return CASES[0].fit().summary_table([1], decimals=decimals)
        return _analysis.estimate_text(*numbers(problem, "estimate"), decimals)
    fit = problem_fit(problem)
    if call == "at":
        return fit.at(numbers(problem, "times"))
    if call == "quantile":
        return fit.quantile(numbers(problem, "probs"))
    if call == "rmean":
        return fit.rmst(numbers(problem, "tau"))
    if call == "contrast":
        return fit.contrast(*numbers(problem, "contrast"))
    if call == "bootstrap":
        given = {k: float(problem.word(k)) for k in ("level", "min_boot") if k in problem.fields}
        replicates = int(float(problem.word("replicates"))) if "replicates" in problem.fields \
            else 2
        return tavisk.bootstrap(fit, replicates, executor="serial", **given)
    return fit


@pytest.mark.parametrize("problem", PROBLEMS, ids=repr)
def test_every_problem_of_the_table_is_refused_with_its_message(problem):
    call = problem.word("call")
    if problem.word("code") == "ok":
        got = run_problem(problem)
        if call == "seed_text":
            assert got == int(problem.word("seed"))
        elif call == "pmix_range":
            assert [bits(v) for v in got] == [bits(v) for v in problem.expected("values")]
        else:
            assert got == problem.text("text")
        return
    with pytest.raises(ValueError) as raised:
        run_problem(problem)
    message = expected_message(problem)
    if problem.text("message") == "is missing":
        # Python finds missing values itself, to say how to drop them (dropna=True).
        head, _, row = message.rpartition(" (")
        message = f"{head}; dropna=True drops such rows ({row}"
    assert str(raised.value) == message


# ---------------------------------------------------------------- the command line

def cli_bootstrap(case):
    """Whether the command line can run the case's bootstrap: it has a level of 0.95 and
    a min_boot of 0.9 only, which must be the case's first setting."""
    return bool(case.boot) and case.boot[2][0] == (0.95, 0.9)


def cli_arguments(case, path, pmix=None):
    """The case's options; with pmix (a range), without the restricted means and the
    bootstrap, which take a single pmix."""
    arguments = [path, "--event", "status", "--pmix", pmix or repr(case.pmix), "--nmix", str(case.nmix), "--rows",
                 case.rows, "--method", case.method, "--stype", str(case.stype), "--conf-type",
                 case.conf_type]
    if case.weights is not None:
        arguments += ["--weights", "n"]
    if pmix is None:
        arguments += ["--rmean", ",".join(map(repr, case.rmean))]
    if case.conf_int is not None:
        arguments += ["--conf-int", repr(case.conf_int)]
    if cli_bootstrap(case) and pmix is None:
        arguments += ["--bootstrap", str(case.boot[1]), "--seed", str(case.boot[0]),
                      "--workers", "1"]
    if case.band:
        arguments += ["--band", case.band["band"], "--band-times",
                      ",".join(map(repr, case.band["band_times"])), "--band-draws",
                      str(case.band["band_draws"]), "--seed", str(case.band["seed"])]
    return arguments


def write_records(case, folder):
    """The case's records as data.csv in folder, with their frequency weights as the column
    n where the case has them."""
    folder.mkdir()
    path = folder / "data.csv"
    status = case.fields["status"]
    rows = zip(case.time, status, case.group)
    with open(path, "w", encoding="utf-8", newline="") as out:
        if case.weights is None:
            out.write("time,status,group\n" + "".join(f"{t!r},{s},{g}\n" for t, s, g in rows))
        else:
            out.write("time,status,group,n\n" + "".join(
                f"{t!r},{s},{g},{w:.17g}\n" for (t, s, g), w in zip(rows, case.weights)))
    return folder


@pytest.fixture(scope="module")
def cli_outputs(tmp_path_factory):
    """Every command-line case, run at once: {name: CompletedProcess}.  Each case's records
    are data.csv in a folder of its own, which the summary names."""
    root = tmp_path_factory.mktemp("conformance")
    runs = {}
    for case in CLI_CASES:
        folder = write_records(case, root / case.name)
        command = [sys.executable, "-m", "tavisk", *cli_arguments(case, "data.csv")]
        runs[case.name] = (folder, command + ["--out", "-"])
        # The same with the printed summary in place of the CSV.
        runs[case.name + " summary"] = (folder, command)
        if case.range:
            pmix = ",".join(map(repr, case.range))
            runs[case.name + " range"] = (folder, [
                sys.executable, "-m", "tavisk", *cli_arguments(case, "data.csv", pmix),
                "--times", ",".join(map(repr, case.times))])

    def run(job):
        folder, command = job
        return subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=300,
                              encoding="utf-8")

    with ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        done = dict(zip(runs, pool.map(run, runs.values())))
    return done


@pytest.mark.parametrize("case", CLI_CASES, ids=repr)
def test_the_command_line_gives_the_table_bits(case, cli_outputs):
    done = cli_outputs[case.name]
    assert done.returncode == 0, f"{case.name}: {done.stderr}"
    table = read_table_csv(done.stdout)
    compare = Comparison(case, "python -m tavisk")
    for key in tavisk.COLUMNS:  # the CSV has no uncapped upper limit
        compare.values(f"table.{key}", table[key])
    if cli_bootstrap(case):
        rows = len(table["time"])
        for key, column in zip(BOOT_KEYS, ("boot.std.err", "boot.lower", "boot.upper",
                                           "n.boot")):
            compare.values(key, table[column], case.expected(key)[:rows])
    summary = cli_outputs[case.name + " summary"]
    assert summary.returncode == 0, f"{case.name}: {summary.stderr}"
    # The printed summary starts with the core's, the data's name second.
    expected = with_source(case.text("text.summary"), "data.csv")
    compare.text("text.summary", summary.stdout[:len(expected)], expected)
    printed = [line[2:] for line in summary.stdout.splitlines()
               if line.startswith("  restricted mean to ")]
    # The fit's lines, then with the bootstrap the bootstrap's.
    compare.lines("rmean.text", printed[:len(case.rmean)])
    if cli_bootstrap(case):
        compare.lines("boot.rmean.text", printed[len(case.rmean):])
        if case.text("boot.text.1") not in summary.stdout:
            compare.differences.append("boot.text.1: not in the printed summary")
    if case.range and case.decimals == _analysis.default("decimals"):
        # (The command line's cells have the core's default decimals.)
        ranged = cli_outputs[case.name + " range"]
        assert ranged.returncode == 0, f"{case.name}: {ranged.stderr}"
        expected = with_source(case.text("range.summary"), "data.csv")
        compare.text("range.summary", ranged.stdout[:len(expected)], expected)
    compare.check()


# The command line's options for the table's settings, and the problems it can be asked.
CLI_OPTIONS = {"pmix": "--pmix", "nmix": "--nmix", "stype": "--stype", "conf_int": "--conf-int",
               "replicates": "--bootstrap", "seed": "--seed", "pmix_range": "--pmix",
               "reference": "--reference", "band_draws": "--band-draws"}
CLI_PROBLEMS = [p for p in PROBLEMS if p.word("code") != "ok" and (
    (p.word("call") == "fit" and all(k[4:] in CLI_OPTIONS for k in p.fields
                                     if k.startswith("set."))
     and p.word("argument") in CLI_OPTIONS)
    or p.word("call") in ("seed_text", "pmix_range")
    or (p.word("call") == "bootstrap" and not {"level", "min_boot"} & set(p.fields)))]


@pytest.mark.parametrize("problem", CLI_PROBLEMS, ids=repr)
def test_the_command_line_refuses_the_tables_problems_with_their_messages(problem, tmp_path):
    case = CASES[0]
    write_records(case, tmp_path / "data")
    arguments = ["data.csv", "--event", "status"]
    call = problem.word("call")
    for key, values in problem.fields.items():
        if key.startswith("set."):
            # --nmix=-inf: a value that starts with a minus is no option.
            value = f"{problem.word('weighted')}={values[0]}" if (
                key == "set.pmix" and "weighted" in problem.fields) else values[0]
            arguments.append(f"{CLI_OPTIONS[key[4:]]}={value}")
    if "reference" in problem.fields:
        arguments += ["--reference", problem.word("reference")]
    if call == "seed_text":
        arguments += ["--pmix", "0.3", "--nmix", "20", "--bootstrap", "2", "--seed",
                      problem.text("text")]
    elif call == "pmix_range":
        arguments += ["--pmix", ":".join(problem.fields["range"]), "--nmix", "20"]
    elif call == "bootstrap":
        arguments += ["--bootstrap", problem.word("replicates") if "replicates" in problem.fields
                      else "2", "--workers", "1"]
    done = subprocess.run([sys.executable, "-m", "tavisk", *arguments], cwd=tmp_path / "data",
                          capture_output=True, text=True, timeout=120)
    assert done.returncode != 0
    expected = f"tavisk: {CLI_OPTIONS[problem.word('argument')]} {problem.text('message')}"
    if "reference" in problem.fields or "weighted" in problem.fields:
        # The label-to-sample rule runs as the file is read: the reader's line names the
        # file and the argument.
        expected = f"tavisk: data.csv: {problem.word('argument')} {problem.text('message')}"
    assert expected in done.stderr, done.stderr


WEIGHT_PROBLEMS = [p for p in PROBLEMS if "weights" in p.fields]


@pytest.mark.parametrize("problem", WEIGHT_PROBLEMS, ids=repr)
def test_the_command_line_refuses_the_tables_weights_naming_the_line(problem, tmp_path):
    # The records of the problem with their weights as the column n (a missing weight an
    # empty field): the reader's line names the file, the line and the column.
    weights = ["" if math.isnan(w) else f"{w:.17g}" for w in numbers(problem, "weights")]
    (tmp_path / "data.csv").write_text("time,event,group,n\n" + "".join(
        f"{t},{s},{g},{w}\n" for t, s, g, w in zip(problem.fields["time"],
                                                 problem.fields["status"],
                                                 problem.fields["group"], weights)))
    done = subprocess.run([sys.executable, "-m", "tavisk", "data.csv", "--pmix", "0.3",
                           "--nmix", "20", "--weights", "n"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode != 0
    line = int(problem.word("record")) + 2
    assert f"tavisk: data.csv:{line}: n {problem.text('message')}" in done.stderr, done.stderr
