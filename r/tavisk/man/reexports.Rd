% SPDX-License-Identifier: MIT
\docType{import}
\name{reexports}
\alias{reexports}
\alias{Surv}
\title{Objects Exported from Other Packages}
\description{
  \code{Surv} is the left side of the \code{\link{tavisk}} formula, so
  the package exports it from \pkg{survival}, where it is documented:
  \code{\link[survival]{Surv}}.
}
\keyword{internal}
