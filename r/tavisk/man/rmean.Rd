% SPDX-License-Identifier: MIT
\name{rmean}
\alias{rmean}
\alias{rmean.tavisk_fit}
\alias{rmean.tavisk_bootstrap}
\alias{print.tavisk_rmean}
\title{Restricted Mean Survival Time}
\description{
  The restricted mean survival time up to \code{tau}: the area under the
  mixture's curve from 0 to \code{tau}, with its standard error and
  limits.
}
\usage{
rmean(object, tau, ...)
\method{rmean}{tavisk_fit}(object, tau, boot = NULL, ...)
\method{rmean}{tavisk_bootstrap}(object, tau, ...)
\method{print}{tavisk_rmean}(x, ...)
}
\arguments{
  \item{object}{a fit made by \code{\link{tavisk}}, or its bootstrap made
    by \code{\link{tavisk_bootstrap}}.}
  \item{tau}{one or more times, each 0 or more.}
  \item{boot}{a bootstrap of the fit, \code{tavisk_bootstrap(object)}:
    its standard error and limits (as \code{rmean(boot, tau)}), which the
    hazard method has no formula for.  A bootstrap of another fit is
    refused.}
  \item{x}{the result of \code{rmean}.}
  \item{...}{nothing more, an error that names it (for \code{print}, the
    arguments of \code{print.data.frame}).}
}
\details{
  The area is that of the step curve, 1 before the first event, summed
  as \code{print(survfit, rmean = tau)} sums it.  Past \code{defined.to},
  where the curve is unknown, the row is \code{NA}.

  For \code{method = "curves"} (and \code{"grouped"}, with the samples'
  life tables) the standard error is that of the samples' own restricted
  means \eqn{\mu_1, \mu_2}{mu1, mu2}:
  \deqn{(1 - p)^2 V_1 + p^2 V_2 + (\mu_1 - \mu_2)^2 p (1 - p) / nmix,}{
    (1 - p)^2 V1 + p^2 V2 + (mu1 - mu2)^2 p (1 - p) / nmix,}
  with \eqn{V_k}{Vk} as \code{survfit} forms it, and no last term when
  pmix is known; the limits are \code{rmean -/+ z * se} at the fit's
  \code{conf.int}.  At \code{pmix} 0 and 1 both equal \code{survfit}'s for
  that sample's curve.

  For the library's estimate (\code{method = "hazard"}) the standard
  error is the delta method's on its cumulative hazard: a change of an
  event's increment moves the area by the area after the event times the
  change, so the variance is the library's variance of the cumulative
  hazard with each event's terms taken times that area (the analysis
  core's header, \code{tavisk_fit_rmean}, states it in full).  In the
  repository's study (\code{docs/study.md}, Table 14) it was 0.98 to 1.02
  times the spread of the estimates, and its interval covered 93.9 to
  95.4\% at 50 to 1,000 per sample.  \code{rmean(boot,
  tau)} gives another from the replicates' own restricted means: their
  standard deviation and percentile limits at the bootstrap's level, with
  its \code{min.boot} rule (\code{NA} where fewer replicates are defined
  up to \code{tau}), and \code{n.boot}.  It takes no new draws: the
  bootstrap keeps every replicate's curve and where it ends.
}
\value{
  A data frame of class \code{"tavisk_rmean"}, one row per \code{tau},
  with the columns \code{tau}, \code{rmean}, \code{se}, \code{lower} and
  \code{upper}, and \code{n.boot} for a bootstrap.  It prints with a line
  saying why a standard error is missing.
}
\seealso{\code{\link{tavisk}}, \code{\link{tavisk_bootstrap}};
  \code{print(fit, rmean = tau)} adds the same as lines of the summary.}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228,
              method = "curves")
rmean(fit, c(365, 730))
print(fit, rmean = 730)
\donttest{
hazard <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
rmean(tavisk_bootstrap(hazard, R = 200, seed = 1), 730)
}
}
