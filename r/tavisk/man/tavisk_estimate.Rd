% SPDX-License-Identifier: MIT
\name{tavisk_estimate}
\alias{tavisk_estimate}
\title{Survival Estimate of a Two-Sample Mixture}
\description{
  Calls the library routine \code{estimator_} on two sample tables and a
  grid of event times, and returns the survival estimate of a population
  that mixes the two samples, with its standard error and 95\% band.
}
\usage{
tavisk_estimate(tab1, tab2, pmix, nmix, grid)
}
\arguments{
  \item{tab1, tab2}{the two samples: matrices or data frames of two numeric
    columns, a time and the number of that sample's subjects still at risk
    at that time.  The number of rows is also the sample's size.
    \code{\link{tavisk_tables}} builds them from one record per subject.}
  \item{pmix}{a single number, the weight of sample 2 in the mixture;
    sample 1 has weight \code{1 - pmix}.}
  \item{nmix}{a single whole number, the number of trials behind
    \code{pmix}: its variance is taken as \code{pmix * (1 - pmix) / nmix}.}
  \item{grid}{a matrix or data frame of two numeric columns, one row per
    event: its time, and the share of the event that belongs to sample 2
    (0 for an event in sample 1, 1 for one in sample 2).}
}
\details{
  At each grid row each sample's hazard increment is its share of the
  event over its number at risk (zero when fewer than one is at risk).
  The two are weighted by each sample's part of the mixture still at risk,
  \code{(1 - pmix) * y1 / n1} and \code{pmix * y2 / n2}, normalised to add
  up to one, and summed into a cumulative hazard \eqn{H}.  The estimate is
  \eqn{\exp(-H)}, the form that \code{survival::survfit(..., ctype = 1,
  stype = 2)} gives.  The variance of \eqn{H} takes in the uncertainty of
  \code{pmix}, that of the two shares at risk, each sample's hazard
  variance and their cross terms.  With \code{pmix = 0} the estimate is
  sample 1's own Nelson-Aalen curve, with variance \eqn{\sum d/Y^2};
  with \code{pmix = 1} it is sample 2's.

  The band is \eqn{\exp(-H \pm z\,\mathrm{se}(H))}, a log-hazard band
  like \code{conf.type = "log"}, with \eqn{z} = 1.9600000381469727 (the
  single-precision value of 1.96, that is \code{conf.int =
  2 * pnorm(z) - 1}).  The upper limit is not capped at 1.

  The library computes in IEEE double arithmetic in a fixed grouping and
  gives the same bits on every call.

  \strong{What is checked, and what is passed through.}  The library checks
  nothing: every value has a defined IEEE result.  This function refuses
  only what cannot be passed, and then does not call the library: a table
  that is not a matrix or data frame of exactly two numeric columns; a
  \code{pmix} that is not one number; an \code{nmix} that is not one
  whole number from
  \code{-.Machine$integer.max} to \code{.Machine$integer.max} (the
  library's counts are 32-bit), or that is \code{NA}.

  All numeric values are passed to the library unchanged (integers are
  converted to double), with the library's IEEE behaviour.  \code{NA} and
  \code{NaN} in the tables or in \code{pmix} are numbers like any other:
  a \code{NaN} time never matches a lookup, a \code{NaN} count or share
  makes the affected results \code{NaN}.  A grid time past the last time of
  both samples, or past the last time of the only sample in use
  (\code{pmix} 0 or 1), leaves nobody at risk: that estimate and every
  later one are \code{NaN}.  \code{nmix = 0} gives infinite or \code{NaN}
  limits; a table with one row gives \code{NaN} standard errors and
  limits; an empty table makes every result \code{NaN}.  Unordered tables
  and grids are used in the order given; the values of \code{pmix} or of
  the shares outside [0, 1] are used as they stand.
}
\value{
  An object of class \code{"tavisk"}, a list with
  \item{time, share2}{the grid's two columns.}
  \item{surv}{the estimate at each grid row.}
  \item{std.err}{its standard error, on the survival scale (that of
    \eqn{H} times \code{surv}).}
  \item{lower, upper}{the band.}
  \item{infl1, infl2}{the library's per-row accumulators of the two
    samples: the influence of each table row on \eqn{H}.}
  \item{n1, n2, pmix, nmix}{the counts and weight passed to the library.}
  \item{conf.int, conf.type, z}{0.95 (nominal), \code{"log"}, and the band
    multiplier.}
  \item{call}{the call.}
  It has \code{print}, \code{summary}, \code{as.data.frame} and
  \code{plot} methods: see \code{\link{plot.tavisk}}.
}
\seealso{\code{\link{tavisk}}, which does all of this from a formula;
  \code{\link{tavisk_tables}}, \code{\link{plot.tavisk}},
  \code{\link{tavisk-package}} for the routines themselves.}
\examples{
tables <- with(remission, tavisk_tables(time, status, group))
mix <- tavisk_estimate(tables$tab1, tables$tab2, pmix = 0.5, nmix = 42L,
                       grid = tables$grid)
mix
summary(mix, times = c(5, 10, 20))

## With pmix = 0 the estimate is sample 1's Nelson-Aalen curve.
if (requireNamespace("survival", quietly = TRUE)) {
  aml <- survival::aml
  t2 <- with(aml, tavisk_tables(time, status, x))
  last <- max(aml$time[aml$x == t2$groups[1]])
  grid <- t2$grid[t2$grid[, "time"] <= last, ]
  alone <- tavisk_estimate(t2$tab1, t2$tab2, pmix = 0, nmix = 23L, grid = grid)
  fit <- survival::survfit(survival::Surv(time, status) ~ 1,
                           data = aml[aml$x == t2$groups[1], ],
                           ctype = 1, stype = 2)
  all.equal(summary(alone, times = fit$time)$surv, fit$surv)
}
}
\keyword{survival}
