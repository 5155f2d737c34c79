% SPDX-License-Identifier: MIT
\name{as_survfit}
\alias{as_survfit}
\alias{as_survfit.tavisk_fit}
\title{A tavisk Fit as a survfit, for survminer}
\description{
  Gives the mixture's curve as \pkg{survival}'s \code{survfit} object, so
  that tools made for \code{survfit} draw and read it:
  \code{survminer::ggsurvplot(as_survfit(fit))},
  \code{survminer::surv_median(as_survfit(fit))}, and survival's own
  \code{plot} and \code{summary}.  \pkg{survminer} takes only objects of
  class \code{survfit}, so a method of tavisk's own cannot reach it; this
  adapter is the way in.
}
\usage{
as_survfit(x, ...)
\method{as_survfit}{tavisk_fit}(x, ...)
}
\arguments{
  \item{x}{a fit made by \code{\link{tavisk}}.}
  \item{...}{nothing more; any other argument is an error.}
}
\details{
  The curve is one, but its subjects are two samples: a \code{survfit}'s
  numbers at risk belong to its curve, and the two samples' sum would show
  a curve of 138 men as having 228 at risk.  So each sample of non-zero
  weight is a stratum, named as \code{survfit} names one (\code{"sex=1"}),
  with that sample's numbers at risk, events and censorings at every
  distinct time up to where the curve is defined, and the mixture's curve:
  \code{ggsurvplot(as_survfit(fit), risk.table = TRUE)} then has a row per
  sample, and its curves, one per stratum, lie on one another, each with
  the censor marks of its sample.  A sample of no weight adds nothing to
  the curve and is no stratum.  \code{std.err} and \code{std.chaz}
  are the standard error of the cumulative hazard (the fit's
  \code{std.cumhaz}), as in a \code{survfit}; \code{conf.int} is the
  level to three digits, which names \code{summary}'s limit columns.  The
  curve, its band and the median read from it are the fit's; what
  \pkg{survival} computes beyond them, such as its restricted mean in
  \code{summary(...)$table}, is its own rule applied to this curve, not
  tavisk's (see \code{\link{rmean}}).
}
\value{An object of class \code{"survfit"}.}
\seealso{\code{\link{autoplot.tavisk_fit}}}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = Inf)
curve <- as_survfit(fit)
summary(curve, times = c(180, 365))
if (requireNamespace("survminer", quietly = TRUE)) {
  survminer::surv_median(curve)
  survminer::ggsurvplot(curve, risk.table = TRUE)
}
}
\keyword{survival}
