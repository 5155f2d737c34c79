# SPDX-License-Identifier: MIT
"""The --where filter: the conformance table's cases (one per rule of the language), the
limits, the header check, and the postfix program that an evaluator outside Python runs."""

import csv
import json
from pathlib import Path

import pytest

from tavisk import _where

CASES = Path(__file__).resolve().parents[2] / "tests" / "conformance" / "where_cases.tsv"


def cases():
    lines = [line for line in CASES.read_text(encoding="utf-8").splitlines()
             if not line.startswith("#")]
    return list(csv.DictReader(lines, delimiter="\t", quoting=csv.QUOTE_NONE))


def decide(where, fields):
    try:
        return "true" if where.matches(fields, "data.csv:2") else "false"
    except _where.WhereError as problem:
        return f"error: {problem}"


@pytest.mark.parametrize("case", cases(), ids=lambda case: case["expression"] or "empty")
def test_every_case_of_the_table(case):
    fields = json.loads(case["record"])
    try:
        where = _where.parse(case["expression"])
    except _where.WhereError as problem:
        assert case["canonical"] == ""
        assert case["result"] == f"error: {problem}"
        return
    assert str(where) == case["canonical"]
    assert decide(where, fields) == case["result"]
    # the canonical form is the same filter
    again = _where.parse(str(where))
    assert str(again) == case["canonical"] and decide(again, fields) == case["result"]


def run_program(where, fields):
    """An evaluator of program() alone, as a port to C or JavaScript would be written."""
    stack = []
    for step in where.program():
        if step[0] == "compare":
            _, index, operator, kind, value = step
            text = (fields.get(where.columns[index]) or "").strip(" \t")
            if text.upper() in ("", "NA", "NAN", "+NAN", "-NAN"):
                stack.append(False)
                continue
            if kind == "text":
                stack.append((text == value) == (operator == "=="))
                continue
            x = float(text)
            stack.append({"==": x == value, "!=": x != value, "<": x < value,
                          "<=": x <= value, ">": x > value, ">=": x >= value}[operator])
        else:
            kind, count = step
            parts = stack[-count:]
            del stack[-count:]
            stack.append(all(parts) if kind == "and" else any(parts))
    assert len(stack) == 1
    return "true" if stack[0] else "false"


def test_the_postfix_program_decides_as_the_filter_does():
    decided = 0
    for case in cases():
        if case["result"] in ("true", "false"):
            where = _where.parse(case["expression"])
            assert run_program(where, json.loads(case["record"])) == case["result"], case
            decided += 1
    assert decided >= 25
    where = _where.parse("(a == 1 or b == x) and c > 2")
    assert where.columns == ("a", "b", "c")
    assert where.program() == [("compare", 0, "==", "number", 1.0),
                               ("compare", 1, "==", "text", "x"), ("or", 2),
                               ("compare", 2, ">", "number", 2.0), ("and", 2)]


def test_the_filter_names_a_column_the_header_lacks():
    where = _where.parse("rx != Obs and agee >= 70")
    where.check_header(["time", "status", "rx", "agee"])
    with pytest.raises(_where.WhereError, match=r"^no column 'agee' in the header, which "
                                                r"names time, status, rx, age$"):
        where.check_header(["time", "status", "rx", "age"])


def test_no_input_asks_for_unbounded_work_and_none_is_run_as_code():
    deep = "(" * (_where.MAX_DEPTH + 1) + "a == 1" + ")" * (_where.MAX_DEPTH + 1)
    with pytest.raises(_where.WhereError, match="more than 64 levels of parentheses"):
        _where.parse(deep)
    _where.parse("(" * _where.MAX_DEPTH + "a == 1" + ")" * _where.MAX_DEPTH)
    with pytest.raises(_where.WhereError, match="more than the 10000 a filter may have"):
        _where.parse("a == 1 or " * 1000 + "a == 1")
    many = " or ".join("a==1" for _ in range(_where.MAX_COMPARISONS + 1))
    assert len(many) <= _where.MAX_LENGTH
    with pytest.raises(_where.WhereError, match="more than 1000 comparisons"):
        _where.parse(many)
    with pytest.raises(_where.WhereError, match="expected an operator"):
        _where.parse("__import__('os').system('true') == 0")
