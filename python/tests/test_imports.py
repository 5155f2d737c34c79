# SPDX-License-Identifier: MIT
"""No import circle among tavisk's modules, counting the imports inside functions too.

A circle makes the order of imports matter and hides which module a rule
belongs to: _fit.py builds on _range.py and _tables.py, _bootstrap.py on
_fit.py, and none of them on a module that builds on it.
"""

import ast
from pathlib import Path

import tavisk


def imports_of(path, modules):
    """The package's modules that the module at path imports, anywhere in it."""
    found = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.ImportFrom):
            if node.level == 1:  # from .x import y, from . import x
                names = [node.module] if node.module else [a.name for a in node.names]
            elif node.level == 0 and node.module and node.module.split(".")[0] == "tavisk":
                parts = node.module.split(".")
                names = parts[1:2] or [a.name for a in node.names]
            else:
                continue
            found.update(name.split(".")[0] for name in names)
        elif isinstance(node, ast.Import):
            found.update(a.name.split(".")[1] for a in node.names
                         if a.name.startswith("tavisk."))
    return (found & modules) - {path.stem}


def circles(graph):
    """Every circle that a depth-first walk of the graph meets, as lists of modules."""
    found, state, stack = [], {}, []

    def visit(module):
        state[module] = "open"
        stack.append(module)
        for other in sorted(graph[module]):
            if state.get(other) == "open":
                found.append(stack[stack.index(other):] + [other])
            elif other not in state:
                visit(other)
        stack.pop()
        state[module] = "done"

    for module in sorted(graph):
        if module not in state:
            visit(module)
    return found


def test_no_module_imports_one_that_imports_it():
    folder = Path(tavisk.__file__).parent
    paths = {p.stem: p for p in folder.glob("*.py")}
    modules = set(paths) - {"__init__", "__main__"}
    graph = {name: imports_of(path, modules) for name, path in paths.items() if name in modules}
    assert graph["_bootstrap"] >= {"_fit"}, "the walk finds the imports"
    assert circles(graph) == []


def test_the_walk_finds_a_circle():
    assert circles({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}) == [["a", "b", "c", "a"]]
