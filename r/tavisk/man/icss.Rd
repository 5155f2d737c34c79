% SPDX-License-Identifier: MIT
\name{icss}
\alias{icss}
\docType{data}
\title{International Cancer Survival Standard Weights}
\description{
  The International Cancer Survival Standard (ICSS) populations of
  Corazziari, Quinn and Capocaccia (2004): three age mixes of cancer
  patients, each over five age groups at diagnosis, used to
  age-standardise survival so that registries and periods with different
  age mixes can be compared.  ICSS 1 is for cancers whose incidence rises
  with age, ICSS 2 for those whose incidence is broadly constant with age,
  and ICSS 3 for those that mainly affect young adults; the paper says
  which cancer sites take which set.  Each set sums to one.
  \code{\link{icss_weights}} gives a set as weights for a fit and maps
  your own age groups onto it; \code{\link{icss_group}} cuts ages at the
  standard's bounds.
}
\usage{icss}
\format{
  A data frame of 5 rows, one per age group:
  \describe{
    \item{age}{factor, the age group in years at diagnosis:
      \code{"15-44"}, \code{"45-54"}, \code{"55-64"}, \code{"65-74"},
      \code{"75+"}, in that order.}
    \item{icss1, icss2, icss3}{the weight of the age group in ICSS 1, 2
      and 3.}
  }
}
\details{
  The same weights are Python's \code{tavisk.ICSS}; the package's tests
  check that the two copies agree and that each set sums to one.
}
\source{
  Corazziari, I., Quinn, M. and Capocaccia, R. (2004) Standard cancer
  patient population for age standardising survival ratios.
  \emph{European Journal of Cancer} \bold{40}(15), 2307--2316.
  \doi{10.1016/j.ejca.2004.07.002}
}
\examples{
icss
colSums(icss[, -1])
}
\keyword{datasets}
