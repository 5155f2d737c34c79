# SPDX-License-Identifier: MIT
"""The Python and command-line rows of tests/conformance/frontend_cases.tsv: what the front
ends do with what a user says, and how their figures name what they draw.  R's tests run its
R rows."""

import io
import math
import shlex
import warnings

import numpy as np
import pandas as pd
import pytest

import tavisk
from tavisk import _plot
from support import FIXTURES, REPOSITORY, run_cli

CASES_FILE = REPOSITORY / "tests" / "conformance" / "frontend_cases.tsv"
LONG = "a long name " * 9000  # 108 kB


def read_cases():
    cases = []
    for line in CASES_FILE.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        frontend, item, call, expect, text = (line.split("\t") + [""])[:5]
        cases.append((frontend, item, call, expect, text))
    return cases


CASES = read_cases()
LUNG = pd.read_csv(FIXTURES / "lung_subjects.csv").rename(columns={"group": "sex"})


def fitted(pmix, data=LUNG):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tavisk.fit(data, time="time", event="status", group="sex", pmix=pmix,
                          nmix=math.inf)


def axes():
    return _plot.new_figure().add_subplot()


def svg_of(ax):
    stream = io.BytesIO()
    _plot.write_figure(ax.figure, stream, "svg")
    return stream.getvalue().decode("utf-8")


def renders(ax):
    stream = io.BytesIO()
    _plot.write_figure(ax.figure, stream, "png")
    return stream.getvalue().startswith(b"\x89PNG")


@pytest.fixture(scope="module")
def namespace():
    fit = fitted(0.3)
    long = LUNG.assign(sex=LUNG["sex"].map({1: LONG, 2: "b"}))
    return {
        "tavisk": tavisk, "math": math, "pd": pd, "LUNG": LUNG, "fit": fit, "men": fitted(0),
        "fits": fitted([0.2, 0.5]),
        "boot": tavisk.bootstrap(fit, 20, seed=1, executor=None),
        "long_fit": fitted(0.5, long), "LONG": LONG,
        "axes": axes, "svg_of": svg_of, "renders": renders,
        "marks_of": lambda ax: [l for l in ax.get_lines() if l.get_gid() == "tavisk-censor"],
        "curve_of": lambda ax: ax.get_lines()[0],
        "texts_of": lambda ax: [t.get_text() for t in ax.texts],
        "legend_of": lambda ax: [t.get_text() for t in ax.get_legend().get_texts()],
        "legend_title_of": lambda ax: ax.get_legend().get_title().get_text(),
        "risk_rows_of": lambda ax: [t.get_text() for t in ax.texts
                                    if t.get_gid() == _plot.AT_RISK_GID
                                    and not t.get_text().isdigit()][1:],
    }


PYTHON = [c for c in CASES if c[0] == "Python"]
CLI = [c for c in CASES if c[0] == "CLI"]


def test_the_table_has_rows_for_each_front_end():
    assert {c[0] for c in CASES} == {"R", "Python", "CLI", "Page"}
    assert {c[3] for c in CASES} <= {"true", "error", "prints", "writes", "rows", "warns"}


@pytest.mark.parametrize("frontend, item, call, expect, text", PYTHON,
                         ids=[f"{c[1]}: {c[2][:60]}" for c in PYTHON])
def test_python(namespace, capsys, frontend, item, call, expect, text):
    if expect == "error":
        with pytest.raises((TypeError, ValueError)) as raised:
            eval(call, dict(namespace))
        assert text in str(raised.value)
    elif expect == "true":
        value = eval(call, dict(namespace))
        assert isinstance(value, (bool, np.bool_)) and value
    elif expect == "prints":
        eval(call, dict(namespace))
        assert text in capsys.readouterr().out
    elif expect == "warns":
        with pytest.warns(UserWarning) as caught:
            eval(call, dict(namespace))
        assert any(text in str(w.message) for w in caught), [str(w.message) for w in caught]
    else:
        pytest.fail(f"unknown expectation {expect!r}")


@pytest.mark.parametrize("frontend, item, call, expect, text", CLI,
                         ids=[f"{c[1]}: {c[2][60:120]}" for c in CLI])
def test_command_line(tmp_path, frontend, item, call, expect, text):
    LUNG[["time", "status", "sex"]].to_csv(tmp_path / "lung.csv", index=False)
    # sex as the numbers 10 and 9, which a CSV holds as text.
    LUNG[["time", "status", "sex"]].assign(sex=LUNG["sex"].map({1: 10, 2: 9})).to_csv(
        tmp_path / "lung_10_9.csv", index=False)
    arguments = [LONG if a == "{LONG}" else a for a in shlex.split(call)]
    done = run_cli(*arguments, cwd=tmp_path)
    if expect == "error":
        assert done.returncode == 2 and text in done.stderr, done.stderr
    elif expect == "prints":
        assert done.returncode == 0 and text in done.stdout, done.stderr
    elif expect == "warns":
        assert done.returncode == 0 and text in done.stderr, done.stderr
    elif expect == "writes":
        assert done.returncode == 0, done.stderr
        name, wanted = text.split(":", 1)
        assert wanted.encode("utf-8") in (tmp_path / name).read_bytes()
    else:
        pytest.fail(f"unknown expectation {expect!r}")
