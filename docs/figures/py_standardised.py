# SPDX-License-Identifier: MIT
"""The README's age-standardised curve: python3 docs/figures/py_standardised.py OUTDIR.

survival's colon, deaths (etype 2, the records of tests/survfit/records_colon.csv), by
ICSS age group, standardised with the ICSS 1 weights (known), drawn with StrataFit.plot:
the standardised curve with its band, each age group's own Kaplan-Meier curve named by its
weight, and each group's numbers at risk.  docs/figures/make.sh runs it.
"""

import math
import sys
from pathlib import Path

import pandas as pd
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

import tavisk
from tavisk._plot import save_figure

HERE = Path(__file__).resolve().parent
RECORDS = HERE.parents[1] / "tests" / "survfit" / "records_colon.csv"


def main(out):
    deaths = pd.read_csv(RECORDS)
    fit = tavisk.fit(deaths, time="exit", event="status", group="group",
                     pmix=tavisk.icss_weights(1), nmix=math.inf)
    figure = Figure(figsize=(8, 6), dpi=150)
    FigureCanvasAgg(figure)
    figure.subplots_adjust(left=0.22, bottom=0.33, right=0.97, top=0.93)
    ax = figure.add_subplot()
    fit.plot(ax=ax, times=[0, 500, 1000, 1500, 2000, 2500])
    ax.set_xlabel("days since randomisation")
    ax.set_title("colon cancer deaths, age-standardised to ICSS 1", fontsize="medium")
    ax.legend(fontsize="x-small", loc="lower left")
    save_figure(figure, Path(out) / "py_colon_icss1.png")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)
