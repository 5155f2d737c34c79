# SPDX-License-Identifier: MIT
"""A thread that cannot start never makes a call fail or abort (the core's header, "Threads").

Each run is a child process with tests/hosts/no_threads.c preloaded, which
refuses the core's threads (C++'s std::thread) after the first few, as a
system does under a limit of processes per user.  The child fits 200,000
records (the sort's threads and the check's) and bootstraps a fit of 2,000
rows (the statistics' threads, one per 64 times), on up to 8 threads,
through Python's API and through the command line; each must succeed with the bits of a run that
every thread could start.  The library reports how many threads were
refused, so that a run that asked for none shows.
"""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from support import REPOSITORY

# The child asks for 8 threads wherever it may, whatever the machine's cores: the
# number of cores is Python's to find, and every test must see threads refused.
AT_EIGHT_THREADS = "import tavisk._analysis; tavisk._analysis.threads_for_one_call = lambda: 8\n"

SCRIPT = AT_EIGHT_THREADS + """
import hashlib, sys
import numpy as np, pandas as pd, tavisk
rng = np.random.default_rng(11)
n = 200_000
big = tavisk.fit(time=rng.exponential(300, n).round(1), event=rng.random(n) < 0.7,
                 group=np.where(rng.random(n) < 0.5, "a", "b"), pmix=0.3, nmix=500)
d = pd.read_csv(sys.argv[1])
fit = tavisk.fit(d, time="time", event="event", group="group", pmix=0.3, nmix=50)
boot = tavisk.bootstrap(fit, 20, seed=7, executor="serial")
digest = hashlib.sha256()
for values in (big.table["surv"], big.table["std.err"], fit.table["surv"], boot.boot_lower,
               boot.boot_std_err, boot.n_boot):
    digest.update(np.ascontiguousarray(values, dtype=np.float64).tobytes())
print(digest.hexdigest())
"""


# A sanitizer's runtime intercepts pthread_create ahead of any preloaded library (the
# core's own test of refused threads, tests/analysis/contract_test.cpp, runs there).
pytestmark = pytest.mark.skipif(bool(os.environ.get("TAVISK_SANITIZED")),
                                reason="a sanitizer takes pthread_create (TAVISK_SANITIZED)")


@pytest.fixture(scope="module")
def refusing(tmp_path_factory):
    """(the preloaded library, a folder with data.csv)."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build tests/hosts/no_threads.c")
    folder = tmp_path_factory.mktemp("threads")
    library = folder / "no_threads.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", str(library),
                    str(REPOSITORY / "tests" / "hosts" / "no_threads.c"), "-ldl"], check=True)
    rng = np.random.default_rng(5)
    time = rng.exponential(300, 3000).round(4)
    with open(folder / "data.csv", "w", encoding="ascii") as out:
        out.write("time,event,group\n")
        for k, t in enumerate(time):
            out.write(f"{t!r},{int(rng.random() < 0.7)},{'ab'[k % 2]}\n")
    return library, folder


def run(command, folder, library=None, left=0):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    if library is not None:
        # After what is preloaded already (a sanitizer's runtime must come first).
        preload = " ".join(filter(None, (env.get("LD_PRELOAD"), str(library))))
        env.update(LD_PRELOAD=preload, TAVISK_THREADS_LEFT=str(left))
    return subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True,
                          timeout=600)


def refused(done):
    found = re.search(r"no_threads: refused (\d+) of (\d+)", done.stderr)
    assert found, done.stderr
    return int(found.group(1))


def assert_refused_threads_change_nothing(command, folder, library, left):
    free = run(command, folder)
    assert free.returncode == 0, free.stderr
    done = run(command, folder, library, left)
    assert done.returncode == 0, done.stderr[-2000:]
    assert refused(done) > 0
    assert done.stdout == free.stdout


@pytest.mark.parametrize("left", [0, 1, 3])
def test_the_python_api_gives_its_bits_when_threads_are_refused(refusing, left):
    library, folder = refusing
    assert_refused_threads_change_nothing([sys.executable, "-c", SCRIPT, "data.csv"], folder,
                                          library, left)


@pytest.mark.parametrize("left", [0, 1, 3])
def test_the_command_line_gives_its_output_when_threads_are_refused(refusing, left):
    library, folder = refusing
    arguments = ["data.csv", "--pmix", "0.3", "--nmix", "50", "--bootstrap", "20", "--workers",
                 "1", "--out", "-"]
    command = [sys.executable, "-c", AT_EIGHT_THREADS + "import runpy, sys\n"
               "sys.argv = ['tavisk'] + sys.argv[1:]\n"
               "runpy.run_module('tavisk', run_name='__main__')", *arguments]
    assert_refused_threads_change_nothing(command, folder, library, left)
