% SPDX-License-Identifier: MIT
\name{plot.tavisk_fit}
\alias{plot.tavisk_fit}
\alias{print.tavisk_fit}
\alias{summary.tavisk_fit}
\alias{print.summary.tavisk_fit}
\alias{as.data.frame.tavisk_fit}
\alias{quantile.tavisk_fit}
\alias{median.tavisk_fit}
\alias{tidy.tavisk_fit}
\alias{autoplot.tavisk_fit}
\title{Methods for tavisk Fits}
\description{
  Print, tabulate, summarise at chosen times, take quantiles of and draw a
  fit made by \code{\link{tavisk}}, in the manner of the \code{survfit}
  methods.
}
\usage{
\method{print}{tavisk_fit}(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL, ...)
\method{as.data.frame}{tavisk_fit}(x, row.names = NULL, optional = FALSE, ...)
\method{summary}{tavisk_fit}(object, times, ...)
\method{print}{summary.tavisk_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{quantile}{tavisk_fit}(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...)
\method{median}{tavisk_fit}(x, na.rm = FALSE, ...)
\method{plot}{tavisk_fit}(x, conf.int = TRUE, mark.time = FALSE, pch = 3,
     col = "black", fill = NULL, lty = 1, lwd = 1, add = FALSE,
     legend = FALSE, label = NULL, risk.table = FALSE, xlim = NULL,
     ylim = c(0, 1), xlab = "Time", ylab = "Survival", ...)
tidy.tavisk_fit(x, ...)
autoplot.tavisk_fit(object, conf.int = TRUE, ...)
}
\arguments{
  \item{x, object}{a fit made by \code{\link{tavisk}} (or its summary,
    for \code{print.summary.tavisk_fit}).}
  \item{digits}{significant digits to print.}
  \item{rmean}{for \code{print}, times tau: adds a line for the restricted
    mean up to each (see \code{\link{rmean}}).}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{times}{numeric times, without \code{NA}, at which to give the
    table.}
  \item{probs}{probabilities from 0 to 1.}
  \item{conf.int}{for \code{quantile}, whether to give the limits too;
    for the plots, whether to draw the band.}
  \item{na.rm}{ignored; there for the generic.}
  \item{mark.time}{mark the censoring times of the samples of non-zero
    weight on the curve, with symbol \code{pch}.}
  \item{pch, col, lty, lwd}{symbol of the marks; colour, line type and
    width of the curve.}
  \item{fill}{colour of the band; by default \code{col} at 20\% opacity.}
  \item{add}{draw onto the current plot instead of starting a new one.}
  \item{legend, label}{\code{legend = TRUE} or a position such as
    \code{"bottomleft"} adds a legend (at \code{"topright"} for
    \code{TRUE}) with the text \code{label}, by default the mixture's
    \code{pmix}.}
  \item{risk.table}{put the numbers at risk of each sample under the time
    axis, at its ticks.  For a new plot, this widens the bottom and left
    margins (\code{par("mar")}) and leaves them so, so that curves added
    later line up.}
  \item{xlim, ylim, xlab, ylab, ...}{passed to \code{plot} for a new plot
    (\code{...} also to \code{print.data.frame} for the print methods).}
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
  the rows where the estimate is defined.

  \code{tidy} (for \pkg{broom}) gives the table with a first row at time
  0, where the curve is 1 and both samples are whole.  \code{autoplot}
  (for \pkg{ggplot2}) draws the step curve with its band as a ribbon and
  returns the \code{ggplot} object.  Both are registered when those
  packages are loaded; call them as \code{broom::tidy(fit)} and
  \code{ggplot2::autoplot(fit)}.
}
\value{
  \code{as.data.frame}: a data frame.  \code{summary}: a data frame of
  class \code{"summary.tavisk_fit"}.  \code{quantile}: a list of
  \code{quantile}, \code{lower} and \code{upper}, each named by the
  percentages, or (\code{conf.int = FALSE}) the quantiles alone; so is
  \code{median}.  \code{tidy}: a data frame.  \code{autoplot}: a
  \code{ggplot}.  \code{plot} and the print methods return \code{x}
  invisibly.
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

if (requireNamespace("broom", quietly = TRUE)) head(broom::tidy(fit))
if (requireNamespace("ggplot2", quietly = TRUE)) ggplot2::autoplot(fit)
}
\keyword{survival}
\keyword{hplot}
