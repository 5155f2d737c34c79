% SPDX-License-Identifier: MIT
\name{tavisk_bootstrap}
\alias{tavisk_bootstrap}
\alias{print.tavisk_bootstrap}
\alias{as.data.frame.tavisk_bootstrap}
\alias{plot.tavisk_bootstrap}
\alias{quantile.tavisk_bootstrap}
\alias{median.tavisk_bootstrap}
\alias{summary.tavisk_bootstrap}
\alias{print.summary.tavisk_bootstrap}
\title{Bootstrap Limits and Standard Errors of a tavisk Fit}
\description{
  Refits the curve of a \code{\link{tavisk}} fit on \code{R} resampled
  data sets and gives, at each time of the fit's table, the percentile
  limits and the bootstrap standard error of the survival estimate beside
  the fit's analytic ones.  They are not a check of the analytic band: in
  the simulation study of the tavisk repository (\code{docs/study.md},
  Tables 5 and 16) the percentile band covered 90.8--94.9\% at 20 to 100
  per sample, never significantly more than the analytic log band of the
  same fits (92.2--95.8\%), and the log-log band covered closest to 95\%
  at 20 per sample.  The replicates run with
  \code{future.apply::future_lapply} under whatever \code{future::plan()}
  is set: one R process by default, local workers with
  \code{plan(multisession)}, other machines with \code{plan(cluster)} or
  a batch scheduler (\code{future.batchtools}).
}
\usage{
tavisk_bootstrap(fit, R = NULL, seed = NULL, level = NULL, min.boot = NULL)

\method{print}{tavisk_bootstrap}(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL,
      ...)
\method{as.data.frame}{tavisk_bootstrap}(x, row.names = NULL, optional = FALSE, ...)
\method{plot}{tavisk_bootstrap}(x, conf.int = TRUE, col = "black", lty = 1, lwd = 1,
     boot.col = col, boot.lty = 2, legend = FALSE, ...)
\method{quantile}{tavisk_bootstrap}(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...)
\method{median}{tavisk_bootstrap}(x, na.rm = FALSE, ...)
\method{summary}{tavisk_bootstrap}(object, times, scale = 1, ...)
\method{print}{summary.tavisk_bootstrap}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{fit}{a fit made by \code{\link{tavisk}}.}
  \item{R}{the number of replicates, a whole number.}
  \item{seed}{a whole number from 0 to \eqn{2^{64} - 1} that keys the
    replicates' random streams, as a number (exact up to \eqn{2^{53}}) or
    as its decimal digits in a string.  Python's \code{tavisk.bootstrap}
    and the command line with the same seed draw the same replicates.}
  \item{level}{the level of the percentile limits, between 0 and 1.}
  \item{min.boot}{the share of the replicates, from 0 to 1, that must be
    defined at a time for its limits and standard error to be given.

    \code{R}, \code{seed}, \code{level} and \code{min.boot} left
    \code{NULL} take the analysis core's defaults, which
    \code{tavisk_settings()} lists with their bounds; the core checks every
    value given.}
  \item{x, object}{a \code{"tavisk_bootstrap"} object (or its summary,
    for \code{print.summary.tavisk_bootstrap}).}
  \item{probs}{for \code{quantile}: probabilities from 0 to 1.}
  \item{na.rm}{ignored; there for the generic.}
  \item{times}{for \code{summary}: numeric times, without \code{NA}.}
  \item{scale}{for \code{summary}: time units per unit shown, as in
    \code{summary.survfit}.}
  \item{rmean}{for \code{print}, times tau: adds a line for the restricted
    mean up to each with the bootstrap's standard error and percentile
    limits (see \code{\link{rmean}}).}
  \item{digits}{significant digits of the printed figures, and decimal
    places of the survival values, errors and limits in the printed
    rows.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{conf.int, col, lty, lwd}{the fit's band, and the colour, line
    type and width of its curve, as for \code{\link{plot.tavisk_fit}};
    for \code{quantile}, whether to give the limits too.}
  \item{boot.col, boot.lty}{colour and line type of the bootstrap
    limits.}
  \item{legend}{\code{TRUE} or a position such as \code{"bottomleft"}
    adds a legend for the curve and the bootstrap limits.}
  \item{...}{for \code{plot}, passed to \code{\link{plot.tavisk_fit}}
    (\code{mark.time}, \code{risk.table}, \code{xlim}, \code{main}, ...);
    for \code{print}, to \code{print.data.frame}.}
}
\details{
  A replicate, and the statistics over the replicates, are tavisk's
  analysis core's, the same for R, Python and the command line.

  \strong{One replicate.}  Replicate r draws from its own streams: the
  Philox4x32-10 generator keyed by \code{seed}, at counters that carry r.
  So any replicate can be drawn anywhere, alone or in any chunk, on any
  machine, and gives the same bits.  In this order:
  \enumerate{
    \item \code{pmix} is redrawn as Binomial(\code{nmix}, \code{pmix}) /
      \code{nmix}, the fit's \code{pmix} observed again in \code{nmix}
      trials; a known \code{pmix} (\code{nmix = Inf}) is kept;
    \item the subjects of sample 1, in order of time (censored before
      events at a tied time), are drawn with replacement, as many as the
      sample has; then those of sample 2 likewise.  Samples 1 and 2 stay
      those of the fit;
    \item the curve is fitted to the drawn subjects with the redrawn
      \code{pmix} and the fit's other settings, exactly as
      \code{\link{tavisk}} fits it;
    \item the replicate's curve is read at each time of the fit's table:
      the step value in force there, that after the last event at or
      before that time (1 before the first).
  }

  \strong{Where a replicate is not defined.}  A replicate may lose the
  subjects with the longest follow-up.  Its curve is then not defined
  past the time where a sample of non-zero weight is followed no further
  (\code{\link{tavisk}}, "The rows"), and there it is \code{NA}.  The
  statistics at a time come from the replicates defined there, whose
  number is \code{n.boot}; since a replicate is undefined from some time
  on, \code{n.boot} never increases with time.  The replicates that reach
  a late time are a selected subset (those that kept their longest
  follow-up), so their percentiles can miss the estimate itself: where
  fewer than \code{min.boot} of the \code{R} replicates are defined, the
  limits and the standard error are \code{NA}, and \code{print} says
  from which time.

  \strong{The limits and the standard error.}  At each time, over the
  \code{m} replicates defined there, \code{boot.lower} and
  \code{boot.upper} are the \code{(1 - level) / 2} and \code{(1 + level)
  / 2} quantiles of the replicates' survival by R's default rule, in R's
  own arithmetic (\code{quantile(type = 7)} gives the same bits), and
  \code{boot.std.err} is their standard deviation, divisor \code{m - 1}.

  \strong{The same bits under every plan.}  The replicates go out in one
  chunk per worker (\code{future.scheduling = 1}), and R's own random
  number generator is not used: the result is the same, bit for bit,
  under \code{sequential}, \code{multisession} or \code{cluster} plans,
  for any number of workers, whatever the session's random state, and the
  same as Python's for the same data and seed.

  \strong{What travels.}  A chunk carries the fit's counts per distinct
  time (five numbers per time: far fewer than the subjects with tied
  times) and its settings, and the chunk's first replicate and count;
  never the fit object.  Back come, per replicate, one double per row of
  the table and the redrawn \code{pmix}.  Each worker needs tavisk
  installed: it runs the package's own functions.

  \strong{Progress} is reported through \pkg{progressr} when it is
  installed, and only where the user asks for it, as \pkg{progressr}
  has it: \code{progressr::with_progress(tavisk_bootstrap(fit))} or
  \code{progressr::handlers(global = TRUE)}.

  \pkg{future} and \pkg{future.apply} are suggested, not imported: a
  session that never bootstraps does not need them, and
  \code{tavisk_bootstrap} stops with the way to install them when they
  are missing (Debian: \code{r-cran-future.apply}).

  \code{print} gives a summary, never the whole table: the resampling,
  where replicates are undefined, the ratio of bootstrap to analytic
  standard error (median and range), and a few rows.  \code{plot} draws
  the fit (\code{\link{plot.tavisk_fit}}) and overlays the bootstrap
  limits as dashed step lines, broken where they are \code{NA}.
}
\section{Quantiles and values at times}{
  \code{quantile(boot)} gives the fit's quantiles (as
  \code{\link{quantile.tavisk_fit}}) with the bootstrap's limits: each
  replicate's quantile by the same rule on its own curve (the analysis
  core's \code{tavisk_bootstrap_quantile}), and over the replicates
  where it is defined their percentile limits at \code{level} and their
  standard deviation (\code{lower}, \code{upper}, \code{std.err}), with
  \code{min.boot}'s rule, and \code{n.boot}, the replicates that reach
  the quantile.  \code{median(boot)} is the fit's median.

  \code{summary(boot, times = )} gives at each time the fit's curve
  there, with its numbers at risk and analytic band, and the bootstrap's
  \code{boot.std.err}, \code{boot.lower}, \code{boot.upper} and
  \code{n.boot} of the replicates at the table row whose step is in
  force (the last at or before the time; every replicate is 1 before the
  first).  Without \code{times}, the bootstrap's table.
}
\value{
  An object of class \code{"tavisk_bootstrap"}, a list with, one value
  per row of the fit's table:
  \item{time}{the times.}
  \item{surv, std.err, lower, upper}{the fit's estimate, analytic
    standard error and limits in force (at the fit's \code{conf.int} and
    \code{conf.type}).}
  \item{boot.std.err, boot.lower, boot.upper}{the bootstrap standard
    error and percentile limits.}
  \item{n.boot}{the number of replicates defined.}
  and
  \item{curves}{the replicates' survival, a times by \code{R} matrix,
    one column per replicate (\code{NA} where undefined).  Its size is
    \code{8 * R} bytes per time.}
  \item{pmix.boot}{the \code{R} redrawn values of \code{pmix}.}
  \item{R, seed, level, min.boot, fit, call}{as given.}
  \code{as.data.frame} gives the columns \code{time}, \code{surv},
  \code{std.err}, \code{lower}, \code{upper}, \code{boot.std.err},
  \code{boot.lower}, \code{boot.upper} and \code{n.boot}.  \code{plot}
  and \code{print} return \code{x} invisibly.
}
\seealso{\code{\link{tavisk}}, \code{\link{plot.tavisk_fit}};
  \code{future::plan} for where the replicates run.}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
if (requireNamespace("future.apply", quietly = TRUE)) {
  boot <- tavisk_bootstrap(fit, R = 50, seed = 1)
  boot
  head(as.data.frame(boot))
  plot(boot, legend = "bottomleft")
  quantile(boot)
  summary(boot, times = c(180, 365))

  ## On two local worker processes: the same bits.
  ## future::plan(future::multisession, workers = 2)
  ## identical(tavisk_bootstrap(fit, R = 50, seed = 1)$curves, boot$curves)
  ## future::plan(future::sequential)
}
}
\keyword{survival}
