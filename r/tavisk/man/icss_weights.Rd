% SPDX-License-Identifier: MIT
\name{icss_weights}
\alias{icss_weights}
\alias{icss_group}
\title{Standard Weights for Age-Standardised Survival}
\description{
  \code{icss_weights} gives one set of the International Cancer Survival
  Standard weights (\code{\link{icss}}) as a named vector, over the five
  ICSS age groups or over your own wider groups.  \code{icss_group} cuts
  ages at diagnosis into the five ICSS groups.
}
\usage{
icss_weights(standard = 1, groups = NULL)
icss_group(age)
}
\arguments{
  \item{standard}{1, 2 or 3: ICSS 1, 2 or 3.}
  \item{groups}{\code{NULL} for the five ICSS groups; or a named character
    vector that maps each ICSS group (the names, \code{"15-44"} to
    \code{"75+"}) to the label of your group that holds it.  Several ICSS
    groups may go to one of yours, when your groups are wider; every ICSS
    group must be mapped, once.}
  \item{age}{numeric ages at diagnosis, in years.}
}
\details{
  With \code{groups}, the weight of each of your groups is the sum of the
  weights of the ICSS groups mapped to it, added in the ICSS groups' order
  (as Python's \code{tavisk.icss_weights} adds them).  A group of yours
  that holds only part of an ICSS group has no weight in the standard:
  cut the ages at the ICSS bounds instead, with \code{icss_group}.

  \code{icss_group} puts an age in \code{"15-44"} for
  \eqn{15 \le age < 45}, and so on, \code{"75+"} for 75 and over.  A
  missing age stays \code{NA}.  An age under 15 is an error naming it:
  the standard is of adult patients, so leave children out of the data
  before standardising.
}
\value{
  \code{icss_weights}: a named numeric vector of weights that sum to one,
  named by the ICSS groups or by your groups in the order they first
  appear.  \code{icss_group}: a factor with the five ICSS groups as its
  levels, in age order.
}
\seealso{\code{\link{icss}}, with the source of the weights.}
\examples{
icss_weights(1)
icss_weights(1, groups = c("15-44" = "<55", "45-54" = "<55", "55-64" = "55-64",
                           "65-74" = "65+", "75+" = "65+"))
deaths <- subset(survival::colon, etype == 2)
table(icss_group(deaths$age))
}
