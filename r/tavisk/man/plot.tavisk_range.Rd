% SPDX-License-Identifier: MIT
\name{plot.tavisk_range}
\alias{plot.tavisk_range}
\alias{print.tavisk_range}
\alias{summary.tavisk_range}
\alias{as.data.frame.tavisk_range}
\alias{length.tavisk_range}
\alias{contrast.tavisk_range}
\alias{envelope}
\title{A Fit over a Range of pmix}
\description{
  A sensitivity analysis over the mixture's weight: \code{tavisk(...,
  pmix = seq(...))} fits the same samples at each \code{pmix}.  Its
  print gives one line per \code{pmix}; its plot draws one curve per
  \code{pmix}, or the envelope over the range.
}
\usage{
\method{print}{tavisk_range}(x, times = NULL, decimals = NULL, ...)
\method{summary}{tavisk_range}(object, times, scale = 1, ...)
\method{as.data.frame}{tavisk_range}(x, row.names = NULL, optional = FALSE, ...)
\method{length}{tavisk_range}(x)
\method{plot}{tavisk_range}(x, kind = c("curves", "envelope"), conf.int = NULL,
     col = grDevices::hcl.colors(length(x$fits) + 2L, "viridis")[seq_along(x$fits) + 1L],
     legend = TRUE, mark.time = FALSE, risk.table = FALSE, risk.times = NULL,
     xlab = "Time", ylab = "Survival", ylim = c(0, 1), ...)
\method{contrast}{tavisk_range}(fit, pmix, ...)
envelope(x)
}
\arguments{
  \item{x, object, fit}{a fit over a range of pmix.}
  \item{times}{times at which to give the estimate: for \code{print},
    on each line; for \code{summary}, as \code{summary.tavisk_fit}
    (default: the times a summary shows when none are asked for).}
  \item{decimals}{decimals of the estimates and limits that \code{print}
    shows (\code{NULL}: the core's default, \code{tavisk_settings()}).}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{kind}{\code{"curves"}: one curve per \code{pmix}, coloured along
    \code{col}; \code{"envelope"}: the smallest to the largest estimate
    over the range, shaded, with the band of each end of the range.}
  \item{conf.int}{whether to draw the bands (default: only for the
    envelope).}
  \item{col, legend, xlab, ylab, ylim}{colours (a sequential palette by
    default), whether to add a legend, and the axes.}
  \item{mark.time, risk.table, risk.times}{censor marks on each curve
    (thinned as \code{\link{plot.tavisk_fit}} says), and the numbers at
    risk of each sample under the axis, which the fits of a range share;
    as for \code{plot.tavisk_fit}.}
  \item{pmix}{for \code{contrast}, the two weights \code{c(a, b)}.}
  \item{scale}{for \code{summary}, as \code{summary.tavisk_fit}'s.}
  \item{...}{graphical arguments passed to \code{plot} (for \code{plot});
    any other argument is an error that names it.}
}
\details{
  The line of each \code{pmix} is \emph{pmix = p: median m (95\% CI l to
  u); at t: s (l to u), ...}, as the command line and Python print it.
  Each fit's own \code{print} gives its check and notes.
  \code{envelope} gives the smallest and largest estimate of the range at
  time 0, every step time and where the curves are defined to, \code{NA}
  where any curve of the range is undefined.
}
\value{
  \code{as.data.frame} and \code{summary} stack the fits' tables with a
  first column \code{pmix}; \code{envelope} a data frame with the columns
  \code{time}, \code{low} and \code{high}; \code{contrast} as
  \code{\link{contrast}}.
}
\seealso{\code{\link{tavisk}}; \code{\link{autoplot.tavisk_fit}} draws
  a range with \pkg{ggplot2}, and \code{tidy} and \code{glance} give
  its numbers as \pkg{broom} does.}
\examples{
library(survival)
range <- tavisk(Surv(time, status) ~ sex, data = lung,
                pmix = list("2" = seq(0.3, 0.5, 0.05)), nmix = 228)
print(range, times = c(180, 365))
plot(range)
plot(range, kind = "envelope")
head(envelope(range))
}
