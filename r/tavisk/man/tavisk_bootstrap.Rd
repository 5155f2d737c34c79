% SPDX-License-Identifier: MIT
\name{tavisk_bootstrap}
\alias{tavisk_bootstrap}
\alias{print.tavisk_bootstrap}
\alias{as.data.frame.tavisk_bootstrap}
\alias{plot.tavisk_bootstrap}
\title{Bootstrap Limits and Standard Errors of a tavisk Fit}
\description{
  Refits the curve of a \code{\link{tavisk}} fit on \code{R} resampled
  data sets and gives, at each time of the fit's table, the percentile
  limits and the bootstrap standard error of the survival estimate beside
  the fit's analytic ones: a check of the analytic band where samples are
  small or censoring is heavy.  The replicates run with
  \code{future.apply::future_lapply} under whatever \code{future::plan()}
  is set: one R process by default, local workers with
  \code{plan(multisession)}, other machines with \code{plan(cluster)} or
  a batch scheduler (\code{future.batchtools}).
}
\usage{
tavisk_bootstrap(fit, R = 1000, seed = 1L, level = 0.95)

\method{print}{tavisk_bootstrap}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{as.data.frame}{tavisk_bootstrap}(x, row.names = NULL, optional = FALSE, ...)
\method{plot}{tavisk_bootstrap}(x, conf.int = TRUE, col = "black", lty = 1, lwd = 1,
     boot.col = col, boot.lty = 2, legend = FALSE, ...)
}
\arguments{
  \item{fit}{a fit made by \code{\link{tavisk}}.}
  \item{R}{the number of replicates, a whole number of at least 2.}
  \item{seed}{a whole number that seeds the replicates' random streams.}
  \item{level}{the level of the percentile limits, between 0 and 1.}
  \item{x}{a \code{"tavisk_bootstrap"} object.}
  \item{digits}{significant digits of the printed figures, and decimal
    places of the survival values, errors and limits in the printed
    rows.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{conf.int, col, lty, lwd}{the fit's band, and the colour, line
    type and width of its curve, as for \code{\link{plot.tavisk_fit}}.}
  \item{boot.col, boot.lty}{colour and line type of the bootstrap
    limits.}
  \item{legend}{\code{TRUE} or a position such as \code{"bottomleft"}
    adds a legend for the curve and the bootstrap limits.}
  \item{...}{for \code{plot}, passed to \code{\link{plot.tavisk_fit}}
    (\code{mark.time}, \code{risk.table}, \code{xlim}, \code{main}, ...);
    for \code{print}, to \code{print.data.frame}.}
}
\details{
  \strong{One replicate.}  In this order, from the replicate's own
  random stream:
  \enumerate{
    \item \code{pmix} is redrawn as \code{rbinom(1, nmix, pmix) / nmix},
      the fit's \code{pmix} observed again in \code{nmix} trials;
    \item the subjects of sample 1, taken in order of time (censored
      before events at a tied time), are drawn with replacement, as many
      as the sample has, with \code{sample.int(n1, n1, replace = TRUE)};
      then those of sample 2 likewise.  Samples 1 and 2 stay those of the
      fit;
    \item the curve is fitted to the drawn subjects with the redrawn
      \code{pmix} and the fit's \code{nmix}, \code{rows},
      \code{conf.int} and \code{conf.type}, exactly as
      \code{\link{tavisk}} fits it;
    \item the replicate's curve is read at each distinct time of the
      fit's table: the step value in force there, that after the last
      event at or before that time (1 before the first).
  }

  \strong{Where a replicate is not defined.}  A replicate may lose the
  subjects with the longest follow-up.  Past the last follow-up time of
  its samples of non-zero weight nobody who counts is at risk, and where
  one of those samples has nobody at risk at an event of the other (with
  \code{pmix} 0 or 1) the library's estimate is \code{NaN} from there on.
  At such a time the replicate is left out: it is \code{NA} in
  \code{replicates}, and the limits and standard error at that time come
  from the replicates that are defined there, whose number is
  \code{n.boot}.  Since a replicate is undefined from some time on,
  \code{n.boot} never increases with time; \code{print} says where it
  falls below \code{R}.  The limits near the end of follow-up therefore
  rest on fewer replicates, drawn from those that kept their longest
  follow-up.

  \strong{The limits and the standard error.}  At each time, over the
  replicates defined there, \code{boot.lower} and \code{boot.upper} are
  the \code{(1 - level) / 2} and \code{1 - (1 - level) / 2} quantiles of
  the replicates' survival, by R's default rule
  (\code{quantile(type = 7)}, the linear interpolation that NumPy uses
  too), and \code{boot.std.err} is their standard deviation
  (\code{sd}, divisor m - 1).  \code{NA} where too few replicates are
  defined (none for the limits, fewer than two for the standard error).

  \strong{The same bits under every plan.}  \code{seed} goes to
  \code{future_lapply(future.seed = seed)}, which gives replicate r its
  own L'Ecuyer-CMRG stream, derived from \code{seed} and r alone.
  Every replicate returns its whole curve, and the quantiles and standard
  errors are computed by the calling R session.  The result is therefore
  the same, bit for bit, under \code{sequential}, \code{multisession} or
  \code{cluster} plans, for any number of workers, whatever the
  session's random state; the session's own stream is moved on by
  \code{future_lapply}.  Other R versions may draw differently.

  \strong{What travels.}  The replicates go out in one chunk per worker
  (\code{future.scheduling = 1}).  A chunk carries the two samples as
  cells of tied subjects (time, status, count: at most 16 bytes per
  subject, far fewer with tied times), the fit's distinct times and
  settings, and the chunk's replicate numbers and seeds; never the fit
  object.  Back come, per replicate, one double per time and the redrawn
  \code{pmix}.  Each worker needs tavisk installed: it runs the package's
  own functions.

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
\value{
  An object of class \code{"tavisk_bootstrap"}, a list with, one value
  per distinct time of the fit's table:
  \item{time}{the times.}
  \item{surv, std.err, lower, upper}{the fit's estimate, analytic
    standard error and limits in force (at the fit's \code{conf.int} and
    \code{conf.type}).}
  \item{boot.std.err, boot.lower, boot.upper}{the bootstrap standard
    error and percentile limits.}
  \item{n.boot}{the number of replicates defined.}
  and
  \item{replicates}{the replicates' survival, an \code{R} by times
    matrix, one row per replicate (\code{NA} where undefined).  Its size
    is \code{8 * R} bytes per time.}
  \item{pmix.boot}{the \code{R} redrawn values of \code{pmix}.}
  \item{R, seed, level, fit, call}{as given.}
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

  ## On two local worker processes: the same bits.
  ## future::plan(future::multisession, workers = 2)
  ## identical(tavisk_bootstrap(fit, R = 50, seed = 1)$replicates, boot$replicates)
  ## future::plan(future::sequential)
}
}
\keyword{survival}
