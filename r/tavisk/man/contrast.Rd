% SPDX-License-Identifier: MIT
\name{contrast}
\alias{contrast}
\alias{contrast.tavisk_fit}
\title{The Difference Between Two Mixtures of the Same Samples}
\description{
  \eqn{S_a(t) - S_b(t)}{S_a(t) - S_b(t)}, the mixture at \code{pmix = a}
  less the mixture at \code{pmix = b} of the fit's two samples, with its
  standard error and limits, at each event time up to where both are
  defined.
}
\usage{
contrast(fit, ...)
\method{contrast}{tavisk_fit}(fit, pmix, times = NULL, scale = 1, ...)
}
\arguments{
  \item{fit}{a fit made by \code{\link{tavisk}}; its method, \code{stype}
    and level are used, its own \code{pmix} is not.}
  \item{pmix}{the two weights of sample 2, \code{c(a, b)}, each from 0 to
    1, taken as known.}
  \item{times}{times at which to give the difference, as
    \code{summary(fit, times =)} gives the curve: the row in force at each
    (the last event time at or before it), 0 with no spread before the
    first event time, \code{NA} past where either mixture is defined.  By
    default, every event time up to there.}
  \item{scale}{time units per unit shown, as in \code{summary}: the time
    column is divided by it.}
  \item{...}{nothing more; any other argument is an error that names it.}
}
\details{
  Both mixtures are estimated from the same subjects, so the variance of
  the difference takes in their covariance.  For \code{method = "curves"}
  the difference is \eqn{(b - a)(K_1 - K_2)}{(b - a)(K1 - K2)} and its
  variance \eqn{(b - a)^2 (V_1 + V_2)}{(b - a)^2 (V1 + V2)}, the samples'
  own variances.  For the library's estimate it is, by the delta method
  on \eqn{S = \exp(-H)}{S = exp(-H)},
  \deqn{S_a^2 C(a, a) + S_b^2 C(b, b) - 2 S_a S_b C(a, b),}{S_a^2 C(a, a)
    + S_b^2 C(b, b) - 2 S_a S_b C(a, b),}
  where \eqn{C(x, y)}{C(x, y)} is the covariance of the two cumulative
  hazards: the library's variance with each of its products of two
  factors of one fit taken with one factor from each (\eqn{C(x, x)}{C(x,
  x)} is the library's variance with pmix known).  The limits are
  \code{difference -/+ z * std.err} at the fit's \code{conf.int}; for a
  fit with \code{band = "simultaneous"}, \code{difference -/+ c *
  std.err} over the fit's \code{band.times}, \code{c} the contrast's own
  critical value from the same draws driving both mixtures, and \code{NA}
  outside the range.
}
\value{
  A data frame with the columns \code{time}, \code{difference},
  \code{std.err}, \code{lower} and \code{upper}, and the attribute
  \code{critical}, the limits' multiplier.
}
\seealso{\code{\link{tavisk}}.}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
head(contrast(fit, pmix = c(0.3, 0.6)))
}
