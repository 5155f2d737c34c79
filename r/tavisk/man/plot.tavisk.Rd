% SPDX-License-Identifier: MIT
\name{plot.tavisk}
\alias{plot.tavisk}
\alias{print.tavisk}
\alias{summary.tavisk}
\alias{print.summary.tavisk}
\alias{as.data.frame.tavisk}
\title{Methods for tavisk Estimates}
\description{
  Print, summarise, tabulate and draw an estimate made by
  \code{\link{tavisk_estimate}}.
}
\usage{
\method{plot}{tavisk}(x, conf.int = TRUE, band = c("shade", "lines"),
     add = FALSE, col = "black", fill = NULL, lty = 1, lwd = 1,
     xlim = NULL, ylim = c(0, 1), xlab = "Time", ylab = "Survival", ...)
\method{print}{tavisk}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{tavisk}(object, times, scale = 1, ...)
\method{print}{summary.tavisk}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{as.data.frame}{tavisk}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"tavisk"} (or
    \code{"summary.tavisk"} for its print method).}
  \item{conf.int}{draw the band?}
  \item{band}{\code{"shade"}: a shaded step-shaped area; \code{"lines"}:
    two dashed step curves.}
  \item{add}{draw onto the current plot instead of starting a new one.}
  \item{col, lty, lwd}{colour, line type and width of the curve (the band
    lines take \code{col} and \code{lwd}).}
  \item{fill}{fill colour of the shaded band; by default \code{col} at 20\%
    opacity.}
  \item{xlim, ylim, xlab, ylab, ...}{passed to \code{plot} for a new plot
    (\code{...} also to \code{print.data.frame} for the print methods).}
  \item{digits}{significant digits to print.}
  \item{times}{numeric times, without \code{NA}, at which to report the
    estimate; by default every grid row.}
  \item{scale}{time units per unit shown, as in \code{summary.survfit}.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
}
\details{
  \code{summary} gives, like \code{summary.survfit(times = )}, the
  estimate in force at each time: that of the last grid row (in row order)
  whose time is at or before it, and 1 (standard error 0, limits 1) before
  the first grid time.

  \code{plot} draws the right-continuous step curve from 1 at time 0 (or
  the first grid time, if that is negative) through the grid rows in their
  order, so it expects a grid sorted by time as
  \code{\link{tavisk_tables}} makes it.  Results that are \code{NaN} or
  infinite are not drawn: the line breaks there, and the shaded band,
  drawn as one rectangle per step, leaves those steps out.  The upper
  limit is not capped at 1; the default \code{ylim} clips it.
}
\value{
  \code{summary} returns an object of class \code{"summary.tavisk"}, a list
  with \code{time}, \code{surv}, \code{std.err}, \code{lower},
  \code{upper}, \code{conf.int} and \code{conf.type}.
  \code{as.data.frame} returns the columns \code{time}, \code{share2},
  \code{surv}, \code{std.err}, \code{lower} and \code{upper}, one row per
  grid row.  \code{plot} and the print methods return \code{x} invisibly.
}
\seealso{\code{\link{tavisk_estimate}}}
\examples{
tables <- with(remission, tavisk_tables(time, status, group))
fit <- function(p) tavisk_estimate(tables$tab1, tables$tab2, p, 42L, tables$grid)
plot(fit(0), main = "Remission: 6-MP, placebo and an even mixture")
plot(fit(1), add = TRUE, col = "red", band = "lines")
plot(fit(0.5), add = TRUE, col = "blue", conf.int = FALSE, lwd = 2)
legend("topright", c("6-MP (pmix 0)", "placebo (pmix 1)", "mixture (pmix 0.5)"),
       col = c("black", "red", "blue"), lwd = c(1, 1, 2))

summary(fit(0.5), times = c(0, 4, 8, 16))
head(as.data.frame(fit(0.5)))
}
\keyword{survival}
\keyword{hplot}
