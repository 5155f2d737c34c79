# SPDX-License-Identifier: MIT
"""Runs the commands of the README and CONTRIBUTING.md on a fresh copy of the tree.

usage: docs_commands.py --list
       docs_commands.py --run WORK       (tests/run.sh docs-commands)
       docs_commands.py --update WORK    (--run, then rewrites the output blocks)

Every fenced code block of the two files that has a language carries a
marker on the line before it, so that the list of commands is the
documents' own and cannot drift:

    <!-- fresh-clone: sh -->              run with bash, from the top of the copy
    <!-- fresh-clone: r -->               run with Rscript
    <!-- fresh-clone: python -->          run with ENV/bin/python (the README's venv)
    <!-- fresh-clone: file NAME -->       written to NAME, for the commands after it
    <!-- fresh-clone: not run: REASON --> an illustration that needs what a clone
                                          does not have (a cluster, a consumer's
                                          project); REASON says what
    <!-- fresh-clone: output -->          (a block without a language) what the
                                          block above it prints, compared exactly

A block without a marker fails the run.  --run copies the files that git
tracks, as the working tree has them, into WORK/clone, which is what a
fresh clone of a commit of this tree holds, and runs each document's
blocks there: first its sh and file blocks in order (they install what
the others use), then its R and Python blocks in order.  The test command
itself is not run inside its own stage: a line `bash tests/run.sh ARGS`
runs as `bash tests/run.sh --list`, and each stage it names must be one
that the list names.

What differs from a user's shell, so that nothing is written outside WORK:
R_LIBS is WORK/rlib (R CMD INSTALL installs there), DESTDIR is
WORK/destdir (cmake --install installs under it), pkg-config looks there,
and MPLBACKEND is Agg.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = ("README.md", "CONTRIBUTING.md")
MARKER = re.compile(r"^<!-- fresh-clone: (.*?) -->$")
FENCE = re.compile(r"^```(\S*)\s*$")
RUNNERS = ("sh", "r", "python")
# Longer than any block takes on a 2-core machine (the C++ test build).
BLOCK_SECONDS = 3600


class Block:
    def __init__(self, document, line, kind, argument, language, text):
        self.document, self.line = document, line
        self.kind, self.argument, self.language, self.text = kind, argument, language, text
        self.output = None  # the output block that follows, if any

    def where(self):
        return f"{self.document}:{self.line}"


def parse(document):
    """The marked blocks of a document, each output block attached to its command."""
    lines = (ROOT / document).read_text(encoding="utf-8").splitlines()
    blocks, problems, marker, i = [], [], None, 0
    while i < len(lines):
        found = MARKER.match(lines[i])
        if found:
            marker = (i + 1, found.group(1))
            i += 1
            continue
        fence = FENCE.match(lines[i])
        if not fence:
            if lines[i].strip():
                marker = None
            i += 1
            continue
        start, language = i + 1, fence.group(1)
        end = next((k for k in range(i + 1, len(lines)) if lines[k].startswith("```")), None)
        if end is None:
            problems.append(f"{document}:{start}: the block never ends")
            break
        text = "\n".join(lines[i + 1:end]) + "\n"
        if marker is None:
            if language:
                problems.append(f"{document}:{start}: a {language} block without a "
                                "fresh-clone marker")
        else:
            kind, _, argument = marker[1].partition(" ")
            kind = kind.rstrip(":")
            if kind == "not" and argument.startswith("run:") and argument[4:].strip():
                blocks.append(Block(document, start, "not run", argument[4:].strip(), language, text))
            elif kind == "output":
                if language or not blocks or blocks[-1].kind not in RUNNERS or blocks[-1].output:
                    problems.append(f"{document}:{start}: an output block must follow a block "
                                    "that runs, and have no language")
                else:
                    blocks[-1].output = (start, text)
            elif kind in RUNNERS or (kind == "file" and argument):
                blocks.append(Block(document, start, kind, argument, language, text))
            else:
                problems.append(f"{document}:{marker[0]}: unknown marker {marker[1]!r}")
        marker = None
        i = end + 1
    return blocks, problems


def copy_tree(clone):
    """The tracked files as the working tree has them: a fresh clone of this tree."""
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                            capture_output=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = ROOT / name
        if not os.path.lexists(source):
            continue  # deleted in the working tree, not yet in the index
        target = clone / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target, follow_symlinks=False)


def stage_names(clone):
    listing = subprocess.run(["bash", "tests/run.sh", "--list"], cwd=clone, check=True,
                             capture_output=True, text=True).stdout
    return {line.split()[0] for line in listing.splitlines() if line.strip()}


def shell_text(block, clone):
    """The block as bash runs it: the test command becomes its --list."""
    out, stages = [], None
    for line in block.text.splitlines():
        words = line.split("#", 1)[0].split()
        if words[:2] == ["bash", "tests/run.sh"]:
            stages = stages or stage_names(clone)
            unknown = [w for w in words[2:] if not w.startswith("-") and w not in stages]
            if unknown:
                raise SystemExit(f"FAIL: {block.where()}: {line.strip()!r} names no stage "
                                 f"{', '.join(unknown)}")
            line = "bash tests/run.sh --list"
        out.append(line)
    return "set -euo pipefail\n" + "\n".join(out) + "\n"


def run_block(block, clone, env, scratch):
    print(f"---- {block.where()} ({block.kind})", flush=True)
    print(block.text, end="", flush=True)
    if block.kind == "file":
        (clone / block.argument).write_text(block.text, encoding="utf-8")
        return None
    script = scratch / f"block-{block.document}-{block.line}"
    if block.kind == "sh":
        script.write_text(shell_text(block, clone), encoding="utf-8")
        command = ["bash", str(script)]
    elif block.kind == "r":
        script.write_text(block.text, encoding="utf-8")
        command = ["Rscript", str(script)]
    else:
        python = clone / "ENV" / "bin" / "python"
        if not python.exists():
            raise SystemExit(f"FAIL: {block.where()}: no ENV/bin/python; the README's venv "
                             "block must come first")
        script.write_text(block.text, encoding="utf-8")
        command = [str(python), str(script)]
    # In a session of its own, so that whatever the block starts (workers,
    # a Dask cluster) ends with it when it overruns.
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=clone, env=env, stdout=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        printed, _ = process.communicate(timeout=BLOCK_SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise SystemExit(f"FAIL: {block.where()}: still running after {BLOCK_SECONDS} s")
    sys.stdout.write(printed)
    print(f"---- {block.where()}: {time.monotonic() - started:.0f} s", flush=True)
    if process.returncode != 0:
        raise SystemExit(f"FAIL: {block.where()}: exit status {process.returncode}")
    return printed


def normal(text):
    lines = [line.rstrip() for line in text.splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def run(work, update):
    work = Path(work).resolve()
    blocks, problems = [], []
    for document in DOCUMENTS:
        found, wrong = parse(document)
        blocks += found
        problems += wrong
    if problems:
        for line in problems:
            print(f"FAIL: {line}")
        return 1
    clone, rlib, destdir = work / "clone", work / "rlib", work / "destdir"
    for folder in (clone, rlib, destdir):
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
    copy_tree(clone)
    env = dict(os.environ, R_LIBS=str(rlib), DESTDIR=str(destdir), MPLBACKEND="Agg",
               PKG_CONFIG_SYSROOT_DIR=str(destdir),
               PKG_CONFIG_PATH=":".join(str(destdir / "usr" / "local" / d / "pkgconfig")
                                        for d in ("lib", "lib/x86_64-linux-gnu")))
    env.pop("TAVISK_LIBRARY", None)
    env.pop("TAVISK_ANALYSIS_LIBRARY", None)
    mismatches, rewrites = [], []
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        for document in DOCUMENTS:
            mine = [b for b in blocks if b.document == document]
            order = ([b for b in mine if b.kind in ("sh", "file")]
                     + [b for b in mine if b.kind in ("r", "python")])
            for block in order:
                printed = run_block(block, clone, env, Path(scratch))
                if block.output is None:
                    continue
                line, want = block.output
                if normal(printed) != normal(want):
                    mismatches.append(f"{document}:{line}: the output of the block at "
                                      f"{block.where()} is not what it prints now")
                    rewrites.append((document, line, printed))
    for block in blocks:
        if block.kind == "not run":
            print(f"not run: {block.where()} ({block.argument})")
    if update and rewrites:
        for document in DOCUMENTS:
            lines = (ROOT / document).read_text(encoding="utf-8").splitlines()
            for doc, line, printed in sorted((r for r in rewrites if r[0] == document),
                                             key=lambda r: -r[1]):
                end = next(k for k in range(line, len(lines)) if lines[k].startswith("```"))
                lines[line:end] = normal(printed)
            (ROOT / document).write_text("\n".join(lines) + "\n", encoding="utf-8")
            print(f"rewrote the output blocks of {document}")
        return 0
    for line in mismatches:
        print(f"FAIL: {line} (docs_commands.py --update WORK rewrites it)")
    if mismatches:
        return 1
    ran = sum(b.kind in RUNNERS for b in blocks)
    print(f"the documents' commands ran on a fresh copy: {ran} blocks, "
          f"{sum(b.output is not None for b in blocks)} outputs as printed")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--list", action="store_true")
    group.add_argument("--run", metavar="WORK")
    group.add_argument("--update", metavar="WORK")
    args = parser.parse_args()
    if args.list:
        status = 0
        for document in DOCUMENTS:
            blocks, problems = parse(document)
            for block in blocks:
                print(f"{block.where()} {block.kind}"
                      + (f" {block.argument}" if block.argument else "")
                      + (" (with its output)" if block.output else ""))
            for line in problems:
                print(f"FAIL: {line}")
                status = 1
        return status
    return run(args.run or args.update, update=args.update is not None)


if __name__ == "__main__":
    sys.exit(main())
