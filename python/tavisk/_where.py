# SPDX-License-Identifier: MIT
"""Row filters for the command line (--where): a small expression language of comparisons,
each on one column, joined by ``and`` and ``or``.  It is parsed here by hand and evaluated on
each record's text; nothing of it is ever handed to ``eval``.

    rx != Obs
    age >= 15 and age < 75
    (sex == 1 and age >= 70) or rx == 'Lev+5FU'

The language, and the rule for each case (tests/conformance/where_cases.tsv holds one case
per rule, for every front end that reads it):

  expression   or-terms:  term (or term)*
  term         and-terms: primary (and primary)*; and binds tighter than or
  primary      ( expression )  |  column operator value
  column       a name of letters, digits, _ and . not starting with a digit, or any text
               between backticks (`date of entry`, a backtick written twice inside)
  operator     == (or =), !=, <, <=, >, >=
  value        a number: a decimal with an optional sign, point and exponent, or inf /
               infinity in any case, with an optional sign (the CSV reader's numbers);
               text: between single or double quotes (the quote written twice inside), or
               a bare word, any run of characters but spaces, quotes, parentheses and
               = ! < >, that is not a number and not and / or
  and, or      in lower or upper case

  Comparing with a number reads the record's field as a number, by the CSV reader's rule,
  and compares the two numbers (-0 equals 0).  A field that is not a number is an error
  naming the record and the text: the filter never guesses.  Comparing with text compares
  the field's text (stripped of surrounding spaces and tabs, as the reader strips a label)
  byte for byte; only == and != compare text.  A missing field (empty, NA, or nan in any
  case) matches no comparison, != included, as in SQL: write the filter so that the
  records you keep have the values it tests.

Limits, so that no input can ask for unbounded work: an expression of at most MAX_LENGTH
characters, MAX_COMPARISONS comparisons and MAX_DEPTH levels of parentheses.

How it plugs in: Where.columns names the columns the filter reads, check_header() refuses a
filter on a column that the header lacks, matches() decides one record from its fields'
texts, and program() gives the filter as a postfix list that the analysis core's CSV reader
can evaluate on each record as it reads (so that a streamed file is filtered before it is
reduced to counts).
"""

import math
import re

__all__ = ["MAX_COMPARISONS", "MAX_DEPTH", "MAX_LENGTH", "Where", "WhereError", "parse"]

MAX_LENGTH = 10000
MAX_COMPARISONS = 1000
MAX_DEPTH = 64

OPERATORS = ("==", "!=", "<=", ">=", "<", ">")
# The CSV reader's numbers (analysis/tavisk_analysis.h, tavisk_csv): a decimal with an
# optional sign, point and exponent, or inf / infinity with an optional sign.
_NUMBER = re.compile(r"[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf(?:inity)?)\Z",
                     re.IGNORECASE)
_MISSING = re.compile(r"(?:NA|[+-]?nan)?\Z", re.IGNORECASE)
_NAME = re.compile(r"[A-Za-z_.][A-Za-z0-9_.]*")
_BARE = re.compile(r"[^\s'\"()=!<>`]+")
_KEYWORDS = ("and", "or")


class WhereError(ValueError):
    """A filter that cannot be parsed, or a record it cannot decide: one line naming what to
    change (the command line puts "--where: " before it)."""


def _number(text):
    return float(text) if _NUMBER.match(text) else None


def _shown(text, limit=60):
    """A text quoted for a message, cut at limit characters, its control characters escaped."""
    cut = text if len(text) <= limit else text[:limit] + "..."
    return repr(cut)


class _Comparison:
    __slots__ = ("column", "operator", "value", "number")

    def __init__(self, column, operator, value, number):
        self.column, self.operator, self.value, self.number = column, operator, value, number

    def __str__(self):
        column = (self.column if _NAME.fullmatch(self.column) and
                  self.column.lower() not in _KEYWORDS
                  else "`" + self.column.replace("`", "``") + "`")
        if self.number is not None:
            value = self.value
        else:
            value = "'" + self.value.replace("'", "''") + "'"
        return f"{column} {self.operator} {value}"

    def decide(self, field, where):
        """True or False for one field's text; where names the record for a message."""
        text = field.strip(" \t") if field is not None else ""
        if _MISSING.match(text):
            return False
        if self.number is None:
            return (text == self.value) == (self.operator == "==")
        found = _number(text)
        if found is None:
            raise WhereError(f"{where}: {self} compares {self.column} with a number, but "
                             f"{self.column} is {_shown(text)} there")
        op, x = self.operator, self.number
        return {"==": found == x, "!=": found != x, "<": found < x, "<=": found <= x,
                ">": found > x, ">=": found >= x}[op]


class _Join:
    __slots__ = ("kind", "parts")

    def __init__(self, kind, parts):
        self.kind, self.parts = kind, parts

    def __str__(self):
        inner = []
        for part in self.parts:
            text = str(part)
            # an or inside an and needs its parentheses back
            inner.append(f"({text})" if self.kind == "and" and isinstance(part, _Join)
                         else text)
        return f" {self.kind} ".join(inner)


class _Tokens:
    """The expression's tokens: (kind, text, position), kind one of name, quoted-name,
    operator, number, text, bare, and, or, (, ), end."""

    def __init__(self, source):
        self.source = source
        self.items = list(self._scan(source))
        self.at = 0

    def _scan(self, s):
        i, n = 0, len(s)
        while i < n:
            ch = s[i]
            if ch in " \t\r\n":
                i += 1
            elif ch in "()":
                yield ch, ch, i
                i += 1
            elif ch in "=!<>":
                for op in ("==", "!=", "<=", ">=", "<>", "<", ">", "="):
                    if s.startswith(op, i):
                        if op == "<>":
                            raise WhereError(f"at character {i + 1}: '<>' is not an "
                                             "operator; write != for 'not equal'")
                        yield "operator", "==" if op == "=" else op, i
                        i += len(op)
                        break
                else:
                    raise WhereError(f"at character {i + 1}: '!' must be followed by '=' "
                                     "(!= is 'not equal')")
            elif ch in "'\"`":
                j, parts = i + 1, []
                while True:
                    k = s.find(ch, j)
                    if k < 0:
                        what = "name" if ch == "`" else "text"
                        raise WhereError(f"at character {i + 1}: the quoted {what} opened "
                                         f"here has no closing {ch}")
                    parts.append(s[j:k])
                    if s.startswith(ch * 2, k):
                        parts.append(ch)
                        j = k + 2
                        continue
                    break
                yield ("quoted-name" if ch == "`" else "text"), "".join(parts), i
                i = k + 1
            else:
                match = _BARE.match(s, i)
                word = match.group(0)
                lower = word.lower()
                if lower in _KEYWORDS:
                    yield lower, word, i
                elif _number(word) is not None:
                    yield "number", word, i
                elif _NAME.fullmatch(word):
                    yield "name", word, i
                else:
                    yield "bare", word, i
                i = match.end()
        yield "end", "", n

    def peek(self):
        return self.items[self.at]

    def take(self):
        item = self.items[self.at]
        self.at += 1
        return item


def _describe(token):
    kind, text, _ = token
    if kind in ("and", "or", "(", ")", "operator"):
        return repr(text)
    return _shown(text)


class Where:
    """A parsed filter.  str() gives it back in one canonical form."""

    def __init__(self, source, tree, comparisons):
        self.source = source
        self._tree = tree
        self._comparisons = comparisons
        self.columns = tuple(dict.fromkeys(c.column for c in comparisons))

    def __str__(self):
        return str(self._tree)

    def __repr__(self):
        return f"Where({str(self)!r})"

    def check_header(self, names):
        """Refuses a filter on a column that the header does not have, naming it and the
        header's columns (at most 20)."""
        names = list(names)
        for column in self.columns:
            if column not in names:
                shown = ", ".join(names[:20]) + (f" and {len(names) - 20} more"
                                                 if len(names) > 20 else "")
                raise WhereError(f"no column {column!r} in the header, which names {shown}")

    def matches(self, fields, where="the record"):
        """Whether a record passes: fields maps each column the filter reads to its text
        (None for a field the record lacks, which is missing).  where names the record in a
        message ("data.csv:12")."""

        def decide(node):
            if isinstance(node, _Comparison):
                return node.decide(fields.get(node.column), where)
            if node.kind == "and":
                return all(decide(part) for part in node.parts)
            return any(decide(part) for part in node.parts)

        return decide(self._tree)

    def program(self):
        """The filter in postfix, for an evaluator outside Python: a list of
        ("compare", column index into self.columns, operator, "number" or "text", value)
        with the number as a float, and ("and", count) or ("or", count) that join the last
        count results."""
        out = []

        def emit(node):
            if isinstance(node, _Comparison):
                kind = "text" if node.number is None else "number"
                value = node.value if node.number is None else node.number
                out.append(("compare", self.columns.index(node.column), node.operator, kind,
                            value))
                return
            for part in node.parts:
                emit(part)
            out.append((node.kind, len(node.parts)))

        emit(self._tree)
        return out


def parse(source):
    """Parses a filter; raises WhereError with one line saying where and what to change."""
    if not isinstance(source, str):
        raise WhereError(f"must be text, got {type(source).__name__}")
    if len(source) > MAX_LENGTH:
        raise WhereError(f"is {len(source)} characters long, more than the {MAX_LENGTH} "
                         "a filter may have")
    tokens = _Tokens(source)
    comparisons = []

    def expected(what):
        token = tokens.peek()
        if token[0] == "end":
            return WhereError(f"at the end: expected {what}")
        return WhereError(f"at character {token[2] + 1}: expected {what}, got "
                          f"{_describe(token)}")

    def expression(depth):
        parts = [term(depth)]
        while tokens.peek()[0] == "or":
            tokens.take()
            parts.append(term(depth))
        return parts[0] if len(parts) == 1 else _Join("or", parts)

    def term(depth):
        parts = [primary(depth)]
        while tokens.peek()[0] == "and":
            tokens.take()
            parts.append(primary(depth))
        return parts[0] if len(parts) == 1 else _Join("and", parts)

    def primary(depth):
        kind, text, position = tokens.peek()
        if kind == "(":
            if depth >= MAX_DEPTH:
                raise WhereError(f"at character {position + 1}: more than {MAX_DEPTH} levels "
                                 "of parentheses")
            tokens.take()
            inside = expression(depth + 1)
            if tokens.peek()[0] != ")":
                raise expected("')' to close the '(' at character " f"{position + 1}")
            tokens.take()
            return inside
        if kind not in ("name", "quoted-name"):
            if kind == "number":
                raise expected("a column's name (a comparison starts with its column: "
                               "age >= 70, not 70 <= age)")
            if kind in ("text", "bare"):
                raise expected("a column's name (between backticks if it holds other "
                               "characters than letters, digits, _ and .: `date of entry`)")
            raise expected("a comparison, such as rx != Obs")
        tokens.take()
        column = text
        if tokens.peek()[0] != "operator":
            raise expected(f"an operator (==, !=, <, <=, >, >=) after {column}")
        operator = tokens.take()[1]
        kind, value, position = tokens.peek()
        if kind == "number":
            tokens.take()
            number = float(value)
        elif kind in ("text", "bare", "name"):
            tokens.take()
            number = None
            if _MISSING.match(value):
                raise WhereError(f"at character {position + 1}: {_shown(value)} is a missing "
                                 "value, which no comparison matches; compare with a number "
                                 "or a text")
            if operator not in ("==", "!="):
                raise WhereError(f"at character {position + 1}: {operator} compares numbers, "
                                 f"and {_shown(value)} is text; only == and != compare text")
        else:
            raise expected(f"a value after {column} {operator}")
        if number is not None and math.isnan(number):
            raise WhereError(f"at character {position + 1}: nan is a missing value")
        comparisons.append(_Comparison(column, operator, value, number))
        if len(comparisons) > MAX_COMPARISONS:
            raise WhereError(f"has more than {MAX_COMPARISONS} comparisons")
        return comparisons[-1]

    if tokens.peek()[0] == "end":
        raise WhereError("is empty; give a comparison, such as rx != Obs")
    tree = expression(0)
    if tokens.peek()[0] != "end":
        if tokens.peek()[0] == ")":
            raise expected("'and', 'or' or the end (this ')' closes nothing)")
        raise expected("'and', 'or' or the end")
    return Where(source, tree, comparisons)
