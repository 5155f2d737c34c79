% SPDX-License-Identifier: MIT
\name{plot.tavisk_fit}
\alias{plot.tavisk_fit}
\alias{lines.tavisk_fit}
\alias{print.tavisk_fit}
\alias{summary.tavisk_fit}
\alias{print.summary.tavisk_fit}
\alias{as.data.frame.tavisk_fit}
\alias{quantile.tavisk_fit}
\alias{median.tavisk_fit}
\alias{format.summary.tavisk_fit}
\alias{print.tavisk_paper_table}
\alias{risk_table}
\title{Methods for tavisk Fits}
\description{
  Print, tabulate, summarise at chosen times, take quantiles of and draw a
  fit made by \code{\link{tavisk}}, in the manner of the \code{survfit}
  methods.
}
\usage{
\method{print}{tavisk_fit}(x, digits = NULL, rmean = NULL, ...)
\method{as.data.frame}{tavisk_fit}(x, row.names = NULL, optional = FALSE, ...)
\method{summary}{tavisk_fit}(object, times, scale = 1, ...)
\method{print}{summary.tavisk_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{quantile}{tavisk_fit}(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...)
\method{median}{tavisk_fit}(x, na.rm = FALSE, ...)
\method{format}{summary.tavisk_fit}(x, decimals = NULL, ...)
\method{print}{tavisk_paper_table}(x, ...)
\method{plot}{tavisk_fit}(x, conf.int = TRUE, mark.time = FALSE, pch = 3,
     col = "black", fill = NULL, lty = 1, lwd = 1, add = FALSE,
     legend = FALSE, label = NULL, risk.table = FALSE, risk.times = NULL,
     fun = c("surv", "event", "cumhaz"), cumhaz = FALSE, xscale = 1,
     censor.bins = 75L, xlim = NULL, ylim = NULL, xlab = "Time",
     ylab = NULL, ...)
\method{lines}{tavisk_fit}(x, conf.int = FALSE, mark.time = FALSE, ...)
risk_table(x, times = NULL, xscale = 1, line = 4, cex = 0.8)
}
\arguments{
  \item{x, object}{a fit made by \code{\link{tavisk}} (or its summary,
    for \code{print.summary.tavisk_fit}).}
  \item{digits}{significant digits to print.  For \code{print} of a fit,
    as in \code{print.survfit}: the summary's lines are the analysis
    core's, in its one format, and with \code{digits} given they are
    followed by survfit's table of n, events, the median and its limits
    (and the restricted mean with \code{rmean}) to that many digits.}
  \item{rmean}{for \code{print}, times tau: adds a line for the restricted
    mean up to each (see \code{\link{rmean}}).}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{times}{numeric times, without \code{NA}, at which to give the
    table; for \code{risk_table}, the times of the counts, in the units
    drawn (by default the axis's ticks).}
  \item{scale}{for \code{summary}, as in \code{summary.survfit}: the time
    units per unit shown, so that a fit in days with \code{times = 365.25,
    scale = 365.25} reads at time 1 (year); \code{times} stay in the data's
    units.}
  \item{probs}{probabilities from 0 to 1.}
  \item{conf.int}{for \code{quantile}, whether to give the limits too;
    for the plots, whether to draw the band.}
  \item{na.rm}{ignored; there for the generic.}
  \item{mark.time}{mark the censoring times of the samples of non-zero
    weight on the curve, with symbol \code{pch}.  With more of them in
    the drawn time axis than \code{censor.bins}, marks closer than one
    bin (a \code{censor.bins}-th of the axis) could not be told apart, so
    only the first censoring time of each bin is marked (the analysis
    core's \code{tavisk_fit_censor_marks}); \code{censor.bins = 0} marks
    every one.}
  \item{censor.bins}{see \code{mark.time}.}
  \item{fun, cumhaz}{the scale: \code{"surv"} the survival curve,
    \code{"event"} the cumulative incidence 1 - S(t) with the band 1 -
    upper to 1 - lower, \code{"cumhaz"} (or \code{cumhaz = TRUE}) the
    cumulative hazard with the band -log(upper) to -log(lower), as
    \code{plot.survfit} draws them.  \code{ylim} and \code{ylab} follow
    the scale unless given.}
  \item{xscale}{time units per unit drawn: \code{xscale = 365.25} draws
    days as years.  \code{xlim}, \code{risk.times} and \code{times} are
    in the units drawn.}
  \item{pch, col, lty, lwd}{symbol of the marks; colour, line type and
    width of the curve.}
  \item{fill}{colour of the band; by default \code{col} at 20\% opacity.}
  \item{add}{draw onto the current plot instead of starting a new one.}
  \item{legend, label}{\code{legend = TRUE} or a position such as
    \code{"bottomleft"} adds an entry to the plot's legend (at
    \code{"topright"} for \code{TRUE}) with the text \code{label}, by
    default what the curve mixes: each sample of non-zero weight with its
    weight, \code{"sex = 1 (weight 0.6), sex = 2 (weight 0.4)"}.  The legend is drawn again with
    every entry so far each time, in an opaque box that covers the one
    before, so curves added with \code{add = TRUE, legend = TRUE} add
    their entries.  A new plot starts a new legend.}
  \item{risk.table, risk.times}{put the numbers at risk of each sample
    under the time axis, at \code{risk.times}, by default the axis's
    ticks (\code{axTicks(1)}).  For a custom axis, \code{xaxt = "n"}
    then \code{axis(1, at = )}, give the same times as \code{risk.times},
    or draw the table afterwards with \code{risk_table(fit, times = )}.
    Each count is centred on its time and the labels, \code{group = label
    (weight w)}, end left of the widest count at the first time, so that
    no count runs into them.  A sample of no weight adds nothing to the
    curve and has no row; \code{risk_table} of a list of fits shows a
    sample with the same counts once, with the range of its weights.  A
    label longer than 60 characters is cut with an ellipsis.  For a new plot this widens the bottom and left
    margins (\code{par("mar")}) and leaves them so, so that curves added
    later line up.}
  \item{line, cex}{for \code{risk_table}: the margin line of its
    heading, and the text size.}
  \item{decimals}{for \code{format}: decimals of the estimate and its
    limits (\code{NULL}: the core's default, \code{tavisk_settings()}).}
  \item{xlim, ylim, xlab, ylab, ...}{passed to \code{plot} for a new plot;
    with \code{add = TRUE} (and for \code{lines}), \code{...} goes to
    \code{lines}, and arguments of a new plot only (\code{main},
    \code{xaxt}, ...) are refused.  For the print methods, \code{...}
    takes the arguments of \code{print.data.frame}.  Any other argument,
    here and in every method of the package, stops with an error that
    names it: none is dropped without a word.}
}
\details{
  \code{print} gives a summary, never the whole table: the formula, each
  sample's label, size, events and censored subjects, the mixture, the
  rows dropped for missing values and the rows left out where the estimate
  is not defined (if any), the median with its limits, and the censoring
  check, with one more line when that finds a difference (p < 0.01).

  \code{as.data.frame} and \code{summary} without \code{times} give the
  table (see \code{\link{tavisk}}).  With \code{times}, \code{summary}
  gives it at those times (sorted, each once), as
  \code{summary.survfit(times = )} does: the numbers at risk at each time,
  the events since the previous time, and the curve, its standard error,
  limits and hazard in force, that is those of the last event time at or
  before it (1, 0, 1, 1, 0, 0 before the first event).  Where the estimate
  is not defined these are \code{NA}.

  \code{quantile} follows \code{quantile.survfit}: the p-quantile is the
  first time at which the curve is at or below 1 - p, and where the curve
  equals 1 - p over an interval (within \code{sqrt(.Machine$double.eps)}),
  the midpoint of that interval, which after the last event ends at the
  last time of follow-up.  Its limits are the same times on the lower and
  the upper limit.  \code{NA} where the curve does not get there.
  \code{median} is the quantile at 0.5, without limits.  Unlike
  \code{survfit}'s, the result for one probability never depends on the
  other probabilities asked for.

  \code{plot} draws the right-continuous step curve from 1 at time 0
  through the table's rows, and extends the last step to the last time of
  follow-up.  The band is drawn step by step, one rectangle per step, over
  the rows where the estimate is defined; a simultaneous band
  (\code{tavisk(band = "simultaneous")}) over its \code{band.times} only,
  and with \code{legend} it has an entry of its own, "95\% simultaneous
  band, [from, to]".

  \code{format(summary(fit, times = ))} gives the table for a paper, as
  trial reports lay it out: one row per time; the estimate with its
  limits in one cell, \code{"0.72 (0.67 to 0.78)"} (the analysis core's
  \code{tavisk_estimate_text}); then under each sample's \code{group =
  label} its number at risk and the events and censorings since the time
  before (as \code{summary} counts them).  It is a character matrix of
  class \code{"tavisk_paper_table"} whose print puts the group headers
  over their columns; \code{write.csv(unclass(table))} writes it.

  \code{autoplot}, \code{tidy} and \code{glance} are in
  \code{\link{autoplot.tavisk_fit}}; \code{\link{as_survfit}} hands a
  fit to \pkg{survminer}.
}
\value{
  \code{as.data.frame}: a data frame.  \code{summary}: a data frame of
  class \code{"summary.tavisk_fit"}.  \code{quantile}: a list of
  \code{quantile}, \code{lower} and \code{upper}, each named by the
  percentages, or (\code{conf.int = FALSE}) the quantiles alone; so is
  \code{median}.  \code{format}: a \code{"tavisk_paper_table"}.
  \code{risk_table}: the counts drawn, invisibly.  \code{plot} and the
  print methods return \code{x} invisibly.
}
\seealso{\code{\link{tavisk}}}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0.5, nmix = 137)
quantile(fit, c(0.1, 0.5))
median(fit)
summary(fit, times = c(30, 90, 180))

plot(fit, legend = TRUE, mark.time = TRUE)
plot(tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0, nmix = 137),
     add = TRUE, col = "red", conf.int = FALSE)

plot(fit, fun = "event", xscale = 30.44, xlab = "Months", risk.table = TRUE,
     xaxt = "n", risk.times = c(0, 6, 12, 18, 24, 30))
axis(1, at = c(0, 6, 12, 18, 24, 30))

format(summary(fit, times = c(30, 90, 180)))
}
\keyword{survival}
\keyword{hplot}
