% SPDX-License-Identifier: MIT
\name{remission}
\alias{remission}
\docType{data}
\title{Leukaemia Remission Times: 6-MP against Placebo}
\description{
  Remission times of 42 children with acute leukaemia in the trial of
  Freireich et al. (1963), as used by Gehan (1965): 21 patients on
  6-mercaptopurine (6-MP) and 21 on placebo.  The same records as the
  library's example host \code{examples/estimate.c}.
}
\usage{remission}
\format{
  A data frame of 42 rows:
  \describe{
    \item{time}{remission time in weeks.}
    \item{status}{1 for a relapse, 0 for a patient still in remission at
      that time (censored).}
    \item{group}{factor with levels \code{"6-MP"} (sample 1) and
      \code{"placebo"} (sample 2).}
  }
}
\source{
  Freireich, E. J. et al. (1963) The effect of 6-mercaptopurine on the
  duration of steroid-induced remissions in acute leukemia.
  \emph{Blood} \bold{21}, 699--716.

  Gehan, E. A. (1965) A generalized Wilcoxon test for comparing
  arbitrarily singly-censored samples.  \emph{Biometrika} \bold{52},
  203--223.
}
\examples{
table(remission$group, remission$status)
}
\keyword{datasets}
