# SPDX-License-Identifier: MIT
"""The README's Python figures: python3 docs/figures/py_figures.py OUTDIR.

Drawn from survival's lung data (the tests' fixture, sex 1 = male, 2 =
female) and from a simulated registry of 10^6 records, with tavisk's
own calls only: Fit.plot (with a simultaneous band too), FitRange.plot,
tavisk.add_at_risk_counts and Fit.summary_table, and beside them, at pmix = 0, a plain matplotlib step
plot of the men's Kaplan-Meier curve, as lifelines draws one, for
comparison.  docs/figures/make.sh runs it with the command line's figures;
each file is written whole or not at all.
"""

import math
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

import tavisk
from tavisk._plot import save_figure

HERE = Path(__file__).resolve().parent
LUNG = HERE.parents[1] / "python" / "tests" / "fixtures" / "lung_subjects.csv"


def figure(width, height, **subplots):
    fig = Figure(figsize=(width, height), dpi=150)
    FigureCanvasAgg(fig)
    return fig, fig.subplots(**subplots)


def lung():
    frame = pd.read_csv(LUNG)
    frame["sex"] = frame.pop("group").map({1: "male", 2: "female"})
    return frame


def lung_fit(pmix, **options):
    with warnings.catch_warnings():
        # The check of the weights is part of the printed summary; the figures only draw.
        warnings.simplefilter("ignore", tavisk.CensoringWarning)
        return tavisk.fit(lung(), time="time", event="status", group="sex",
                          pmix={"female": pmix}, nmix=math.inf, **options)


def pmix_range(out):
    fits = lung_fit(np.round(np.arange(0.1, 0.91, 0.2), 2))
    fig, (left, right) = figure(10, 4.2, ncols=2, sharey=True)
    fits.plot(ax=left)
    left.set_title("one curve per pmix", fontsize="medium")
    fits.plot(ax=right, kind="envelope")
    right.set_title("the envelope over pmix 0.1 to 0.9, with the bands of its ends",
                    fontsize="medium")
    for ax in (left, right):
        ax.set_xlabel("days")
        ax.set_ylim(0, 1.02)
    left.set_ylabel("survival probability")
    fig.tight_layout()
    save_figure(fig, out / "py_lung_pmix_range.png")


def risk_table(out):
    fig, ax = figure(8, 5.2)
    ax.set_xlabel("days")
    ax.set_ylabel("survival probability")
    # Each legend entry names what its curve mixes, by the group's name and weight.
    men, women, mixture = lung_fit(0), lung_fit(1), lung_fit(0.5)
    men.plot(ax=ax, ci=False, color="C0", linewidth=1)
    women.plot(ax=ax, ci=False, color="C1", linewidth=1)
    mixture.plot(ax=ax, color="black", linewidth=1.8)
    ax.set_ylim(0, 1.02)
    ax.set_xlim(0, 1000)
    tavisk.add_at_risk_counts(men, women, mixture, ax=ax)
    save_figure(fig, out / "py_lung_risk_table.png")


def registry(out):
    # A registry-sized problem: 10^6 records, two regions, censoring by the
    # end of the study and by loss to follow-up.
    rng = np.random.default_rng(20270104)
    n = 1_000_000
    south = rng.uniform(size=n) < 0.35
    event_time = rng.weibull(1.3, n) * np.where(south, 2400.0, 3200.0)
    censor_time = np.minimum(rng.uniform(0, 3650, n), rng.exponential(9000, n))
    time = np.ceil(np.minimum(event_time, censor_time))
    records = pd.DataFrame({"time": time, "event": event_time <= censor_time,
                            "region": np.where(south, "south", "north")})
    fit = tavisk.fit(records, time="time", event="event", group="region",
                     pmix={"south": 0.5}, nmix=math.inf)
    fig, ax = figure(8, 5.2)
    ax.set_xlabel("days")
    ax.set_ylabel("survival probability")
    fit.plot(ax=ax, color="C2")
    ax.set_ylim(0, 1.02)
    tavisk.add_at_risk_counts(fit, ax=ax)
    save_figure(fig, out / "py_registry_1e6.png")


def kaplan_meier(time, event):
    """The product-limit curve of one sample, at each distinct time: (times, survival,
    censored times, numbers at risk at the times asked for, as a function)."""
    order = np.argsort(time, kind="stable")
    time, event = np.asarray(time, dtype=float)[order], np.asarray(event, dtype=bool)[order]
    times = np.unique(time)
    at_risk = len(time) - np.searchsorted(time, times, side="left")
    deaths = np.array([event[time == t].sum() for t in times])
    surv = np.cumprod(1 - deaths / at_risk)
    censored = np.unique(time[~event])
    return times, surv, censored, lambda ticks: [int((time >= t).sum()) for t in ticks]


def pmix_zero(out):
    # At pmix = 0 the mixture is the men's curve: with method="curves" (stype 1) it is their
    # Kaplan-Meier curve, which a step plot of the product-limit estimate must match.
    frame = lung()
    men = lung_fit(0, method="curves")
    fig, (left, right) = figure(11, 4.8, ncols=2, sharey=True)
    men.plot(ax=left, color="C0", at_risk=True)
    left.set_title("tavisk: fit.plot(at_risk=True), pmix = 0", fontsize="medium")
    male = frame[frame.sex == "male"]
    times, surv, censored, at_risk = kaplan_meier(male.time, male.status == 2)
    right.step(np.concatenate([[0], times]), np.concatenate([[1], surv]), where="post",
               color="C0", label="Kaplan-Meier, sex = male")
    marks = np.searchsorted(times, censored, side="right") - 1
    right.plot(censored, surv[marks], "|", color="C0", markersize=7)
    right.set_title("a step plot of the men's Kaplan-Meier curve", fontsize="medium")
    right.legend()
    ticks = [0, 200, 400, 600, 800, 1000]
    right.set_xticks(ticks)
    right.set_xlim(left.get_xlim())
    for tick, count in zip(ticks, at_risk(ticks)):
        right.annotate(str(count), (tick, 0), xytext=(0, -44), textcoords="offset points",
                       xycoords=("data", "axes fraction"), ha="center", fontsize="small")
    right.annotate("at risk", (0, 0), xytext=(-30, -44), textcoords="offset points",
                   xycoords="axes fraction", ha="right", fontsize="small")
    for ax in (left, right):
        ax.set_xlabel("days")
        ax.set_ylim(0, 1.02)
    left.set_ylabel("survival probability")
    fig.subplots_adjust(bottom=0.24, left=0.2, wspace=0.22, right=0.98)
    save_figure(fig, out / "py_compare_pmix0.png")


def simultaneous(out):
    # The same fit with the pointwise band (left) and with a band that holds from 60 to 730
    # days at once (right): wider, and shaded over its range only.
    pointwise = lung_fit(0.5)
    band = lung_fit(0.5, band="simultaneous", band_times=(60, 730), seed=1)
    fig, (left, right) = figure(10, 4.4, ncols=2, sharey=True)
    pointwise.plot(ax=left, color="C0")
    left.set_title("the pointwise 95% band: at each day", fontsize="medium")
    band.plot(ax=right, color="C0")
    right.set_title(f"band=\"simultaneous\", band_times=(60, 730): c = "
                    f"{band.band_critical:.2f}", fontsize="medium")
    for ax in (left, right):
        ax.set_xlabel("days")
        ax.set_ylim(0, 1.02)
        ax.legend(loc="upper right", fontsize="small")
    left.set_ylabel("survival probability")
    fig.tight_layout()
    save_figure(fig, out / "py_lung_simultaneous.png")


def paper_table(out):
    fits = lung_fit([0.3, 0.5])
    table = fits.summary_table([180, 365, 730])
    table.insert(0, "days", table.pop("time").map("{:g}".format))
    fig, ax = figure(8.5, 1.7)
    ax.axis("off")
    ax.set_title("lung: survival of mixtures with pmix = 0.3 and 0.5 women, by day "
                 "(events and censored: since the day of the row above, or day 0)", fontsize=8, loc="left")
    cells = ax.table(cellText=table.to_numpy().tolist(), colLabels=[
        c.replace(": ", "\n").replace(" at ", "\n") for c in table.columns], loc="center", cellLoc="right",
        colLoc="right")
    cells.auto_set_font_size(False)
    cells.set_fontsize(8)
    cells.scale(1, 1.5)
    for (row, _), cell in cells.get_celld().items():
        cell.set_edgecolor("white" if row else "black")
        cell.visible_edges = "B" if row == 0 else ""
    cells.auto_set_column_width(list(range(len(table.columns))))
    fig.tight_layout()
    save_figure(fig, out / "py_paper_table.png")
    return table


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: py_figures.py OUTDIR")
    out = Path(argv[1])
    pmix_range(out)
    risk_table(out)
    registry(out)
    pmix_zero(out)
    simultaneous(out)
    print(paper_table(out).to_string(index=False))


if __name__ == "__main__":
    main(sys.argv)
