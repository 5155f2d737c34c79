# SPDX-License-Identifier: MIT
"""The browser page in headless Chromium, driven through chromium-driver.

Usage: python3 tests/browser/test_page.py BUILD_DIR TAVISK WORK_DIR

BUILD_DIR holds tavisk.html (bash web/build.sh BUILD_DIR); TAVISK is the
command line (a venv's bin/tavisk); WORK_DIR holds lung.csv, exported from
R's survival, and receives the other inputs, the downloads and the
screenshots.  The page is opened from its file:// path.  Each check prints
one line; the last line is "N passed, N failed".

What it checks:
  - the conformance table on the page's core in Chromium: the same runner
    as Node's (tests/browser/conformance-runner.js), in a Web Worker that
    the page starts, under the page's policy;
  - #summary, after a file is set on #data and the settings on the
    address's hash, is the command line's summary of the same file and
    settings, character for character: lung with pmix 0.4 and nmix 228, and
    a file of 10^6 records;
  - the table, the paper table and the counts downloaded as CSV are the
    command line's --out, --times with --out and --counts-out, byte for
    byte (the core writes them for both), on lung and on labels and a
    column name that begin with =, - or @, which both write after a quote
    mark;
  - a counts table read back with its weights column named on the hash
    gives the command line's summary with --weights;
  - a bad record shows the command line's message beside the file's name;
  - columns are taken by their names only: where no name says which column
    is the time or the group, or the address names one the file lacks, the
    page asks and fits nothing until the user chooses;
  - every control has a label and is in the tab order, and at 400 px wide
    nothing is wider than the window;
  - no network request is made: Chrome's performance log holds no request
    but the page's own file:// URL and blob: or data: URLs, which are not
    network requests (the worker's script and the downloads are blob: URLs
    made by the page; the icon is an empty data: URL; requests of the
    browser's own chrome:// pages are not the page's), and the console
    shows no Content-Security-Policy violation; a fetch that the page tries
    is refused by its policy;
  - screenshots at 1280 and 400 px wide, in WORK_DIR.
"""

import csv
import io
import json
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

WAIT_SECONDS = 120
LUNG_HASH = "time=time&event=status&group=sex&pmix=0.4&nmix=228"
LUNG_ARGS = ["--time", "time", "--event", "status", "--group", "sex", "--pmix", "0.4",
             "--nmix", "228"]
# More settings on lung, set on the hash: the page's summary must be the
# command line's with the same options.
LUNG_SETTINGS = [
    ("pmix=0.4&nmix=inf&method=curves&stype=2&conftype=logit&confint=0.9",
     ["--pmix", "0.4", "--nmix", "inf", "--method", "curves", "--stype", "2", "--conf-type",
      "logit", "--conf-int", "0.9"]),
    ("pmix=0.25&nmix=40&reference=2&conftype=arcsin&drop=1",
     ["--pmix", "0.25", "--nmix", "40", "--reference", "2", "--conf-type", "arcsin",
      "--drop-missing"]),
    ("pmix=0&nmix=228&method=curves&conftype=log-log",
     ["--pmix", "0", "--nmix", "228", "--method", "curves", "--conf-type", "log-log"]),
    # The grouped method, and a simultaneous band over two times of its own
    # controls (the band's seed the core's default).
    ("pmix=0.4&nmix=227.5&method=grouped",
     ["--pmix", "0.4", "--nmix", "227.5", "--method", "grouped"]),
    ("pmix=0.4&nmix=228&band=simultaneous&bandtimes=100,600",
     ["--pmix", "0.4", "--nmix", "228", "--band", "simultaneous", "--band-times", "100,600"]),
]

results = []
FORMULA_LABELS = ["=cmd|' /C calc'!A0", "-x"]


def check(name, ok, detail=""):
    results.append(bool(ok))
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + (f": {detail}" if detail and not ok else ""))
    sys.stdout.flush()


def cli(tavisk, work, *args):
    return subprocess.run([tavisk, *args], cwd=work, capture_output=True, text=True, timeout=300)


def cli_summary(tavisk, work, name, args):
    done = cli(tavisk, work, name, *args)
    if done.returncode != 0:
        raise RuntimeError(f"tavisk {name}: {done.stderr}")
    return done.stdout.split("\n\n", 1)[0]


def driver_for(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1280,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = Service(executable_path=shutil.which("chromedriver"))
    return webdriver.Chrome(service=service, options=options)


def state(driver):
    return driver.execute_script(
        "const d = document.documentElement.dataset; return [d.busy, Number(d.fits)];")


def wait_idle(driver, fits_above=None):
    """Waits until the page is not busy (and has finished more than fits_above fits)."""
    def idle(d):
        busy, fits = state(d)
        return busy == "0" and (fits_above is None or fits > fits_above)
    WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.1).until(idle)


def text_of(driver, element_id):
    return driver.execute_script(f"return document.getElementById('{element_id}').textContent")


def set_file(driver, path):
    fits = state(driver)[1]
    driver.find_element(By.ID, "data").send_keys(str(path))
    # A file starts a read and then a fit, or ends at the reader's problem.
    WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.1).until(
        lambda d: text_of(d, "file-name") == path.name)
    WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.1).until(
        lambda d: state(d)[0] == "0" and (state(d)[1] > fits or "problem" in
                                          d.find_element(By.ID, "file-status").get_attribute("class")))


def set_hash(driver, hash_text):
    fits = state(driver)[1]
    driver.execute_script("location.hash = arguments[0]", hash_text)
    wait_idle(driver, fits)


def same_bits(a, b):
    return (math.isnan(a) and math.isnan(b)) or struct.pack("<d", a) == struct.pack("<d", b)


def read_csv(text):
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], [[float(v) for v in row] for row in rows[1:]]


def screenshot(driver, width, path):
    driver.set_window_size(width, 1000)
    time.sleep(0.5)  # the page redraws its figure on resize, after 150 ms
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(width, min(max(height, 600), 6000))
    time.sleep(0.5)
    driver.save_screenshot(str(path))
    return driver.execute_script(
        "return [window.innerWidth, document.documentElement.scrollWidth]")


def labels_and_tab_order(driver):
    """Controls without a label, and controls out of the tab order."""
    return driver.execute_script("""
      const unlabelled = [], untabbable = [];
      for (const c of document.querySelectorAll('input, select, button, textarea')) {
        const named = c.labels && c.labels.length > 0 || c.getAttribute('aria-label') ||
          (c.tagName === 'BUTTON' && c.textContent.trim() !== '');
        if (!named) unlabelled.push(c.id || c.outerHTML.slice(0, 60));
        if (c.tabIndex < 0) untabbable.push(c.id);
      }
      return [unlabelled, untabbable];""")


def network_requests(driver):
    """URLs of the requests in the performance log, and the console's CSP errors."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] in ("Network.requestWillBeSent", "Network.webSocketCreated",
                                 "Network.eventSourceMessageReceived"):
            params = message["params"]
            if params.get("documentURL", "").startswith("chrome://"):
                continue  # the browser's own pages (its new-tab page), not the page's
            url = params.get("request", {}).get("url") or params.get("url", "")
            urls.append(f"{url} (from {params.get('documentURL', '?')})")
    console = [e["message"] for e in driver.get_log("browser")
               if "Content Security Policy" in e["message"] or "Refused" in e["message"]]
    return urls, console


REPOSITORY = Path(__file__).resolve().parents[2]
# As in Node (tests/run.sh): musl's exp and asin may put a value that passes
# through them this many ulps from glibc's.
MAX_ULPS = 4


def run_conformance(driver, build):
    """The conformance table on the core in Chromium: tests/browser/conformance-runner.js,
    as Node runs it, in a Web Worker that the page starts, under the page's policy."""
    # As the page's worker does (web/worker.js): no request functions, so that the loader
    # decodes its inlined WebAssembly instead of trying to fetch its data: URL.
    code = "\n;\n".join(["""
      for (const name of ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource']) {
        Object.defineProperty(self, name, { value: undefined, writable: false });
      }""", (build / "tavisk-core.js").read_text(encoding="utf-8"),
                          (REPOSITORY / "web" / "core-api.js").read_text(encoding="utf-8"),
                          (REPOSITORY / "tests" / "browser" / "conformance-runner.js")
                          .read_text(encoding="utf-8"), """
      self.onmessage = async (event) => {
        try {
          const core = TaviskCoreApi.bind(await createTaviskCore());
          postMessage(TaviskConformance.run(core, TaviskCoreApi, event.data.table,
                                            event.data.maxUlps));
        } catch (error) {
          postMessage({ failed: 1, lines: [String(error && error.stack || error)] });
        }
      };"""])
    table = (REPOSITORY / "tests" / "conformance" / "cases.txt").read_text(encoding="ascii")
    driver.set_script_timeout(600)
    result = driver.execute_async_script("""
      const [code, table, maxUlps, done] = arguments;
      const worker = new Worker(URL.createObjectURL(new Blob([code],
                                                             { type: 'text/javascript' })));
      worker.onmessage = (event) => { worker.terminate(); done(event.data); };
      worker.onerror = (event) => done({ failed: 1, lines: ['worker: ' + event.message] });
      worker.postMessage({ table, maxUlps });""", code, table, MAX_ULPS)
    lines = result.get("lines", [])
    check(f"the conformance table on the core in Chromium: {lines[-1] if lines else '?'}",
          result.get("failed") == 0 and result.get("passed", 0) > 0, "\n" + "\n".join(lines))


def page_cases():
    """The page's rows of tests/conformance/frontend_cases.tsv: (item, settings, expect,
    text)."""
    cases = []
    table = REPOSITORY / "tests" / "conformance" / "frontend_cases.tsv"
    for line in table.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            frontend, item, call, expect, text = (line.split("\t") + [""])[:5]
            if frontend == "Page":
                cases.append((item, call, expect, text))
    return cases


def write_large(path, n):
    """n records in two groups, continuous times, some censored, a column to read past."""
    rng = random.Random(20240611)
    with open(path, "w", encoding="utf-8") as out:
        out.write("id,time,status,arm,note\n")
        for k in range(n):
            arm = "A" if rng.random() < 0.55 else "B"
            t = rng.expovariate(1 / (300 if arm == "A" else 450))
            c = rng.uniform(0, 1200)
            out.write(f"{k},{min(t, c):.3f},{1 if t <= c else 0},{arm},x\n")


def main():
    if len(sys.argv) != 4:
        print("usage: python3 tests/browser/test_page.py BUILD_DIR TAVISK WORK_DIR", file=sys.stderr)
        return 2
    build, tavisk, work = Path(sys.argv[1]).resolve(), sys.argv[2], Path(sys.argv[3]).resolve()
    page = build / "tavisk.html"
    lung = work / "lung.csv"
    if not page.is_file() or not lung.is_file():
        print(f"missing {page} or {lung}", file=sys.stderr)
        return 2
    # The whole test is bounded: a hung browser ends it.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("test timed out")))
    signal.alarm(900)

    lung_summary = cli_summary(tavisk, work, "lung.csv", LUNG_ARGS)
    bad = work / "lung-bad.csv"
    lines = lung.read_text(encoding="utf-8").splitlines(keepends=True)
    fields = lines[4].split(",")  # line 5 of the file: its time becomes 12x
    fields[1] = "12x"
    lines[4] = ",".join(fields)
    bad.write_text("".join(lines), encoding="utf-8")
    done = cli(tavisk, work, bad.name, *LUNG_ARGS)
    bad_message = done.stderr.strip().removeprefix("tavisk: ")
    large = work / "subjects-1e6.csv"
    write_large(large, 10 ** 6)
    large_args = ["--time", "time", "--event", "status", "--group", "arm", "--pmix", "0.3",
                  "--nmix", "500"]
    large_summary = cli_summary(tavisk, work, large.name, large_args)
    cli_table = work / "cli-lung-table.csv"
    cli_counts = work / "cli-lung-counts.csv"
    cli(tavisk, work, "lung.csv", *LUNG_ARGS, "--out", cli_table.name, "--counts-out",
        cli_counts.name)
    cli_paper = work / "cli-lung-paper.csv"
    cli(tavisk, work, "lung.csv", *LUNG_ARGS, "--times", "100,200,365", "--out", cli_paper.name)
    # The counts read back with their weights: the same fit but for the
    # data's name.
    counts_summary = cli_summary(tavisk, work, cli_counts.name,
                                 ["--time", "time", "--event", "event", "--group", "group",
                                  "--weights", "n", "--pmix", "0.4", "--nmix", "228"])
    # Labels and a column name that a spreadsheet would run as formulas.
    formulas = work / "formulas.csv"
    rng = random.Random(20270105)
    formulas.write_text("time,status,@arm,note\n" + "".join(
        f"{rng.randint(1, 400)},{rng.randint(0, 1)},{rng.choice(FORMULA_LABELS)},+1\n"
        for _ in range(300)), encoding="utf-8")
    formula_args = ["--time", "time", "--event", "status", "--group", "@arm", "--pmix", "0.3",
                    "--nmix", "100"]
    cli(tavisk, work, formulas.name, *formula_args, "--out", "cli-formulas-table.csv",
        "--counts-out", "cli-formulas-counts.csv")
    cli(tavisk, work, formulas.name, *formula_args, "--times", "100,200", "--out",
        "cli-formulas-paper.csv")
    downloads = work / "downloads"
    shutil.rmtree(downloads, ignore_errors=True)
    downloads.mkdir()

    profile = tempfile.mkdtemp(prefix="tavisk-chromium-")
    driver = driver_for(profile)
    try:
        driver.execute_cdp_cmd("Page.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": str(downloads)})
        # What the browser loaded before the page (its own new-tab page) is
        # not the page's: the log is emptied first.
        driver.get_log("performance")
        # A link with the settings reopens the analysis once the file is given.
        driver.get(f"{page.as_uri()}#{LUNG_HASH}")
        wait_idle(driver)
        check("the page loads in standards mode and its worker starts the core",
              text_of(driver, "version").startswith("1.") and
              driver.execute_script("return document.compatMode") == "CSS1Compat",
              text_of(driver, "version"))
        run_conformance(driver, build)
        set_file(driver, lung)
        summary = text_of(driver, "summary")
        check("a link's settings, then the file: #summary is the command line's summary",
              summary == lung_summary, f"\npage:\n{summary}\ncommand line:\n{lung_summary}")

        for hash_text, args in LUNG_SETTINGS:
            expected = cli_summary(tavisk, work, "lung.csv",
                                   ["--time", "time", "--event", "status", "--group", "sex", *args])
            set_hash(driver, f"time=time&event=status&group=sex&{hash_text}")
            summary = text_of(driver, "summary")
            check(f"lung, #{hash_text}: #summary is the command line's summary",
                  summary == expected, f"\npage:\n{summary}\ncommand line:\n{expected}")
            if "band=simultaneous" in hash_text:
                # The figure shades the band over its range, named in the legend.
                legend = driver.execute_script(
                    "return [...document.querySelectorAll('#figure text')]"
                    ".map((t) => t.textContent)")
                check("a simultaneous band is named in the figure's legend",
                      "95% simultaneous band, [100, 600]" in legend, str(legend))
                driver.find_element(By.ID, "figure").screenshot(str(work / "figure-band.png"))

        # A file whose statuses are all 1: everyone dead as the values say
        # (0/1), everyone censored when the coding is 1/2.  The coding on the
        # hash must reach the core as --coding does.
        ones = work / "all-ones.csv"
        ones.write_text("time,status,sex\n" +
                        "".join(f"{t},1,{1 + t % 2}\n" for t in range(1, 21)))
        set_file(driver, ones)
        by_coding = {}
        for coding in ("12", "01", ""):
            expected = cli_summary(tavisk, work, ones.name,
                                   ["--time", "time", "--event", "status", "--group", "sex",
                                    "--pmix", "0.5", "--nmix", "inf",
                                    *(["--coding", coding] if coding else [])])
            set_hash(driver, "time=time&event=status&group=sex&pmix=0.5&nmix=inf" +
                     (f"&coding={coding}" if coding else ""))
            summary = by_coding[coding] = text_of(driver, "summary")
            check(f"statuses all 1, coding {coding or 'as the values say'}: #summary is the "
                  "command line's summary", summary == expected,
                  f"\npage:\n{summary}\ncommand line:\n{expected}")
        check("coding 1/2 reads that file otherwise than the values say",
              by_coding["12"] != by_coding[""] and by_coding["01"] == by_coding[""],
              by_coding["12"])
        set_file(driver, lung)

        for item, settings, expect, text in page_cases():
            set_hash(driver, f"time=time&event=status&group=sex&{settings}")
            if expect == "prints":
                summary = text_of(driver, "summary")
                check(f"item {item}, #{settings}: the summary says {text!r}", text in summary,
                      summary)
                continue
            rows = driver.execute_script(
                "return Array.from(document.querySelectorAll('#figure .risk-row'), "
                "(t) => t.textContent)")
            check(f"item {item}, #{settings}: the figure's rows at risk", expect == "rows" and
                  rows == text.split(" | "), f"{rows} (expected {expect} {text!r})")

        set_hash(driver, LUNG_HASH)
        summary = text_of(driver, "summary")
        check("lung, pmix 0.4, nmix 228, set on the hash: #summary is the command line's summary",
              summary == lung_summary, f"\npage:\n{summary}\ncommand line:\n{lung_summary}")
        check("the hash's settings are in the controls",
              driver.execute_script("return [pmix.value, nmix.value, group.value]") ==
              ["0.4", "228", "sex"])
        check("the page says how long the fit took", "the fit took" in text_of(driver, "fit-time"),
              text_of(driver, "fit-time"))

        driver.find_element(By.ID, "download-csv").click()
        target = downloads / "lung-table.csv"
        WebDriverWait(driver, WAIT_SECONDS).until(lambda d: target.is_file())
        page_bytes, cli_bytes = target.read_bytes(), cli_table.read_bytes()
        page_head, page_rows = read_csv(page_bytes.decode("utf-8"))
        cli_head, cli_rows = read_csv(cli_bytes.decode("utf-8"))
        differing = sum(not same_bits(a, b) for ra, rb in zip(page_rows, cli_rows)
                        for a, b in zip(ra, rb))
        check("the table downloaded as CSV is the command line's --out, byte for byte",
              page_bytes == cli_bytes and len(page_rows) > 0,
              f"{page_head} vs {cli_head}, {len(page_rows)} vs {len(cli_rows)} rows, "
              f"{differing} values differ")
        driver.find_element(By.ID, "download-counts-csv").click()
        target = downloads / "lung-counts.csv"
        WebDriverWait(driver, WAIT_SECONDS).until(lambda d: target.is_file())
        check("the counts downloaded as CSV are the command line's --counts-out, byte for byte",
              target.read_bytes() == cli_counts.read_bytes(),
              f"{target.read_bytes()[:80]!r} vs {cli_counts.read_bytes()[:80]!r}")

        unlabelled, untabbable = labels_and_tab_order(driver)
        check("every control has a label", not unlabelled, unlabelled)
        check("every control is in the tab order", not untabbable, untabbable)
        check("the figure is drawn, its text alternative the summary",
              driver.execute_script(
                  "const s = document.querySelector('#figure svg');"
                  "return !!s && s.getAttribute('aria-describedby') === 'summary' &&"
                  " s.querySelectorAll('path').length >= 3"))

        set_hash(driver, LUNG_HASH + "&range=0.2,0.8,0.2&view=curves")
        strokes = driver.execute_script(
            "return Array.from(document.querySelectorAll('#figure path.range-curve'), "
            "(p) => p.getAttribute('stroke'))")
        legend = driver.execute_script(
            "const t = document.querySelector('#figure .range-legend'); "
            "return t ? t.textContent : ''")
        check("a pmix range is drawn as curves, each of its own colour along a scale, with a "
              "legend that names the group pmix weighs",
              len(strokes) == 4 and len(set(strokes)) == 4 and
              legend == "pmix: the weight of sex = 2", f"{strokes}, {legend!r}")
        driver.find_element(By.ID, "figure").screenshot(str(work / "figure-range-curves.png"))

        set_hash(driver, LUNG_HASH + "&range=0.2,0.8,0.2&view=envelope")
        check("a pmix range is drawn as an envelope, its edges dashed over the band",
              driver.execute_script(
                  "return document.querySelectorAll('#figure path[fill=\"#f2b880\"]').length") == 1
              and driver.execute_script(
                  "return document.querySelectorAll('#figure path.envelope-edge').length") == 1)
        driver.find_element(By.ID, "figure").screenshot(str(work / "figure-range-envelope.png"))

        for button, name, magic in (("download-svg", "lung-figure.svg", b"<?xml"),
                                    ("download-png", "lung-figure.png", b"\x89PNG\r\n\x1a\n"),
                                    ("download-paper-csv", "lung-paper.csv", b"time,sex = 1: at risk"),
                                    ("download-paper-html", "lung-paper.html", b"<!DOCTYPE html>")):
            driver.find_element(By.ID, button).click()
            target = downloads / name
            try:
                WebDriverWait(driver, 30).until(lambda d: target.is_file() and target.stat().st_size)
                head = target.read_bytes()[:len(magic)]
            except Exception:  # the check below names what is missing
                head = b""
            check(f"the {button[len('download-'):]} download is written", head == magic, head)

        set_hash(driver, LUNG_HASH + "&times=100,200,365")
        check("a hash without a range shows none", driver.execute_script(
            "return document.querySelectorAll('#figure .range-curve, #figure .envelope-edge, "
            "#figure [fill=\"#f2b880\"]').length") == 0 and
            driver.execute_script("return document.querySelectorAll('#estimates tbody tr').length")
            == 3)
        target = downloads / "lung-paper.csv"
        target.unlink(missing_ok=True)
        driver.find_element(By.ID, "download-paper-csv").click()
        WebDriverWait(driver, WAIT_SECONDS).until(lambda d: target.is_file() and
                                                  target.stat().st_size)
        check("the paper table downloaded as CSV is the command line's --times with --out, "
              "byte for byte", target.read_bytes() == cli_paper.read_bytes(),
              f"\npage:\n{target.read_text()}\ncommand line:\n{cli_paper.read_text()}")
        shot = work / "page-1280.png"
        inner, scroll = screenshot(driver, 1280, shot)
        check(f"screenshot at 1280 px wide: {shot}", shot.is_file() and scroll <= inner,
              f"{scroll} > {inner}")
        driver.find_element(By.ID, "figure").screenshot(str(work / "figure-1280.png"))
        shot = work / "page-400.png"
        inner, scroll = screenshot(driver, 400, shot)
        check(f"screenshot at 400 px wide: {shot}, nothing wider than the window",
              shot.is_file() and inner <= 420 and scroll <= inner, f"window {inner}, page {scroll}")
        driver.find_element(By.ID, "figure").screenshot(str(work / "figure-400.png"))
        driver.set_window_size(1280, 1000)

        # Columns are taken by their names only.  gbsg's header starts with the
        # patient number, and no name says which column is the time or the
        # group: the page asks, and fits nothing until the user chooses.
        gbsg = work / "gbsg-like.csv"
        rng = random.Random(20270104)
        gbsg.write_text("pid,age,rfstime,status,hormon\n" + "".join(
            f"{1000 + k},{rng.randint(30, 80)},{rng.randint(10, 2500)},{rng.randint(0, 1)},"
            f"{k % 2}\n" for k in range(200)), encoding="utf-8")
        driver.execute_script("history.replaceState(null, '', location.pathname)")
        set_file(driver, gbsg)
        chosen = driver.execute_script(
            "return ['time', 'event', 'group'].map((id) => document.getElementById(id).value)")
        status = text_of(driver, "file-status")
        check("no column named as a time or a group: the page asks, and fits nothing",
              chosen == ["", "status", ""] and text_of(driver, "summary") == "" and
              status == "choose the time and group columns: no column's name says which they are",
              f"{chosen}, {status!r}")
        gbsg_args = ["--time", "rfstime", "--event", "status", "--group", "hormon", "--pmix",
                     "0.3", "--nmix", "inf"]
        expected = cli_summary(tavisk, work, gbsg.name, gbsg_args)
        set_hash(driver, "time=rfstime&event=status&group=hormon&pmix=0.3&nmix=inf")
        summary = text_of(driver, "summary")
        check("the columns chosen: #summary is the command line's summary", summary == expected,
              f"\npage:\n{summary}\ncommand line:\n{expected}")
        fits = state(driver)[1]
        driver.execute_script("location.hash = arguments[0]",
                              "time=futime&event=status&group=hormon&pmix=0.3&nmix=inf")
        wanted = "choose the time column: this file has no column 'futime', which the address names"
        WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.1).until(
            lambda d: text_of(d, "file-status") == wanted and state(d)[0] == "0")
        check("a column the address names and the file lacks is asked for, not replaced",
              text_of(driver, "summary") == "" and state(driver)[1] == fits and
              driver.execute_script("return document.getElementById('time').value") == "",
              text_of(driver, "file-status"))

        driver.execute_script("history.replaceState(null, '', '#' + arguments[0])", LUNG_HASH)
        set_file(driver, bad)
        status = text_of(driver, "file-status")
        check("a bad record shows the command line's message beside the file's name",
              status == bad_message and text_of(driver, "file-name") == bad.name,
              f"page: {status!r}, command line: {bad_message!r}")

        # A counts table, its weights column named on the hash (never
        # guessed): the command line's summary with --weights.
        counts_columns = "time=time&event=event&group=group"
        driver.execute_script("history.replaceState(null, '', '#' + arguments[0])",
                              counts_columns + "&weights=n")
        set_file(driver, cli_counts)
        set_hash(driver, counts_columns + "&weights=n&pmix=0.4&nmix=228")
        summary = text_of(driver, "summary")
        check("a counts table with weights=n: #summary is the command line's with --weights n",
              summary == counts_summary, f"\npage:\n{summary}\ncommand line:\n{counts_summary}")
        check("the weights column is the hash's", driver.execute_script(
            "return document.getElementById('weights').value") == "n")
        set_hash(driver, counts_columns + "&pmix=0.4&nmix=228")
        check("without weights on the hash, none is taken (the column n is not guessed)",
              driver.execute_script("return document.getElementById('weights').value") == "" and
              "n = 138" not in text_of(driver, "summary"), text_of(driver, "summary"))

        # The page writes such cells as the command line does, by the core's
        # one rule: after a quote mark.
        formula_columns = "time=time&event=status&group=%40arm"
        formula_hash = formula_columns + "&pmix=0.3&nmix=100"
        driver.execute_script("history.replaceState(null, '', '#' + arguments[0])",
                              formula_columns)
        set_file(driver, formulas)
        set_hash(driver, formula_hash)
        for button, kind in (("download-csv", "table"), ("download-counts-csv", "counts"),
                             ("download-paper-csv", "paper")):
            if kind == "paper":
                set_hash(driver, formula_hash + "&times=100,200")
            driver.find_element(By.ID, button).click()
            target = downloads / f"formulas-{kind}.csv"
            WebDriverWait(driver, WAIT_SECONDS).until(lambda d: target.is_file() and
                                                      target.stat().st_size)
            page_bytes = target.read_bytes()
            cli_bytes = (work / f"cli-formulas-{kind}.csv").read_bytes()
            quoted = {"table": b"", "counts": b",'=cmd|' /C calc'!A0,",
                      "paper": b",'@arm = -x: at risk,"}[kind]
            check(f"labels that begin with = or -: the {kind} downloaded is the command line's, "
                  f"byte for byte, each such text after a quote mark",
                  page_bytes == cli_bytes and quoted in page_bytes,
                  f"\npage:\n{page_bytes[:300]!r}\ncommand line:\n{cli_bytes[:300]!r}")

        set_file(driver, large)
        set_hash(driver, "time=time&event=status&group=arm&pmix=0.3&nmix=500")
        summary = text_of(driver, "summary")
        check("10^6 records: #summary is the command line's summary", summary == large_summary,
              f"\npage:\n{summary}\ncommand line:\n{large_summary}")
        print(f"     10^6 records: {text_of(driver, 'fit-time')}")

        urls, console = network_requests(driver)
        own = f"{page.as_uri()} (from {page.as_uri()})"
        others = [u for u in urls if u != own and not u.startswith(("blob:", "data:"))]
        check("the log holds the page's own request, so it records requests", own in urls,
              urls[:5])
        check("no network request after the page itself", not others, others[:10])
        check("no Content-Security-Policy violation in the console", not console, console[:5])

        refused = driver.execute_async_script("""
          const done = arguments[arguments.length - 1];
          let violated = null;
          document.addEventListener('securitypolicyviolation',
            (e) => { violated = e.effectiveDirective; }, { once: true });
          fetch('http://127.0.0.1:9/').then(() => done('fetched'),
            () => setTimeout(() => done(violated), 100));""")
        check("the page's policy refuses a fetch", refused == "connect-src", refused)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        signal.alarm(0)

    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) and results else 1


if __name__ == "__main__":
    sys.exit(main())
