#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page's reading in headless Chromium beside the native reader on one thread.

    /usr/bin/python3 bench/page_read.py BUILD_DIR WORK_DIR [--records 1e6,1e7,1e8]
        [--shape days|micro] [--build build-bench] [--runs R]

BUILD_DIR holds tavisk.html (bash web/build.sh BUILD_DIR).  For each number
of records, a file of that shape is written in WORK_DIR
(bench/write_records.cpp) unless it is there, and read R times (default 2)
by the page, through its worker, and by the core's native reader on one
thread (tavisk_csv_read).  The page's time is the worker's own, from the
File's first byte to the reader's end (what the page shows as "read in"),
and its memory the core's WebAssembly memory once it has also fitted (it
grows and never shrinks, so it is the most the core held; the page caps it
at 2 GiB).  Prints the medians and their ratio.
"""

import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "browser"))
from test_page import driver_for  # noqa: E402 - the page's test drives Chromium so too


def page_read(driver, page, path):
    """(seconds of the reading, bytes of the core's memory after the fit, the status line)."""
    driver.get(f"{page.as_uri()}#time=time&event=event&group=group&pmix=0.3&nmix=1000")
    WebDriverWait(driver, 120).until(lambda d: d.execute_script(
        "return document.documentElement.dataset.busy") == "0")
    driver.find_element(By.ID, "data").send_keys(str(path))
    WebDriverWait(driver, 3600, poll_frequency=0.2).until(lambda d: d.execute_script(
        "const s = document.documentElement.dataset;"
        "return s.busy === '0' && (s.fitSeconds !== undefined ||"
        " document.getElementById('file-status').classList.contains('problem'))"))
    data = driver.execute_script("return Object.assign({}, document.documentElement.dataset)")
    status = driver.execute_script("return document.getElementById('file-status').textContent")
    if "readSeconds" not in data:
        raise SystemExit(f"{path}: the page did not read it: {status}")
    return float(data["readSeconds"]), int(data["coreMemory"]), status


def native_read(build, path):
    done = subprocess.run([str(build / "bench" / "tavisk_csv_read"), str(path), "1", "1"],
                          capture_output=True, text=True, check=True)
    line = done.stdout.splitlines()[0]
    return float(line.split("read ")[1].split(" s")[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("work_dir")
    parser.add_argument("--records", default="1e6,1e7,1e8")
    parser.add_argument("--shape", choices=("days", "micro"), default="days")
    parser.add_argument("--build", default=str(HERE.parent / "build-bench"))
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    page = Path(args.build_dir).resolve() / "tavisk.html"
    work, build = Path(args.work_dir).resolve(), Path(args.build).resolve()
    work.mkdir(parents=True, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="tavisk-chromium-")
    driver = driver_for(profile)
    try:
        version = driver.capabilities.get("browserVersion", "?")
        print(f"Chromium {version}, headless; {args.shape} records; {args.runs} runs each")
        for text in args.records.split(","):
            n = int(float(text))
            path = work / f"{args.shape}-{text}.csv"
            if not path.exists():
                subprocess.run([str(build / "bench" / "tavisk_write_records"), str(path), str(n),
                                args.shape], check=True)
            size = path.stat().st_size
            with open(path, "rb") as stream:  # into the page cache
                while stream.read(1 << 24):
                    pass
            pages = [page_read(driver, page, path) for _ in range(args.runs)]
            natives = [native_read(build, path) for _ in range(args.runs)]
            p = statistics.median(s for s, _, _ in pages)
            q = statistics.median(natives)
            memory = max(m for _, m, _ in pages)
            print(f"  {n:>11,} records, {size / 1e6:6.0f} MB: page {p:7.2f} s "
                  f"({size / p / 1e6:4.0f} MB/s), native one thread {q:6.2f} s "
                  f"({size / q / 1e6:4.0f} MB/s), ratio {p / q:4.2f}; the core's memory "
                  f"{memory / 2**20:5.0f} MiB; {pages[-1][2]}")
            sys.stdout.flush()
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
