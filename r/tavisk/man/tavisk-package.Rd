% SPDX-License-Identifier: MIT
\name{tavisk-package}
\alias{tavisk-package}
\alias{estimator_}
\alias{samplemean_}
\alias{samplevar_}
\alias{stepout_}
\docType{package}
\title{The tavisk Library from R}
\description{
  tavisk estimates the survival curve of a population that mixes two
  samples in given proportions, with its standard error and a 95\% band,
  in plain IEEE double arithmetic that gives the same bits on every call.
  \code{\link{tavisk}} fits it in one call from a
  \code{Surv(time, status) ~ group} formula, and
  \code{\link{tavisk_bootstrap}} gives bootstrap limits of that curve,
  with its replicates on any \code{future} plan.  Underneath,
  \code{\link{tavisk_tables}} builds the library's inputs from one record
  per subject and \code{\link{tavisk_estimate}} runs it.
}
\details{
  The package compiles the library's own source, \code{tavisk/tavisk.cpp}
  of the tavisk repository, with the floating-point flags of the library's
  own build (\code{-ffp-contract=off}: no fused multiply-add;
  \code{-frounding-math}; \code{-fno-fast-math}).

  \strong{Calling the routines directly.}  The four library routines are
  registered for \code{.Call} under their own names.  Each entry point
  checks the type and length of every argument and stops with an error
  that names it before the library is called, so that no vector shorter
  than its count reaches the library; values (\code{NaN}, infinities,
  negative counts, unordered tables) go through unchanged.  Counts are
  integers (\code{5L}, not \code{NA}), reals single doubles, and vectors
  and tables double vectors, tables column by column (all times, then all
  values) and at least as long as their counts need.  The inputs are read
  in place and the results are fresh vectors:
  \preformatted{
.Call("estimator_", tab1, n1, tab2, n2, pmix, nmix, grid, ngrid,
      PACKAGE = "tavisk")
  }
  returns a list of \code{infl1}, \code{infl2}, \code{surv},
  \code{sesurv}, \code{upper} and \code{lower};
  \code{.Call("samplemean_", x, n)}, \code{.Call("samplevar_", x, n)}
  (one-pass sample variance, divisor \eqn{n - 1}) and
  \code{.Call("stepout_", tab, nrow, t)} (the value of the first row of
  \code{tab} whose time is at least \code{t}, or 0) return their double.
  They are not registered for \code{.C}, which copies every argument and
  cannot check a vector's length against its count.
  \code{.Call("tavisk_version")} gives the library version compiled in,
  which is also the package's version.
}
\seealso{\code{\link{tavisk}}, \code{\link{tavisk_bootstrap}}, \code{\link{tavisk_estimate}},
  \code{\link{tavisk_tables}}}
\examples{
tab <- c(1, 2, 3, 10, 20, 30)   # times 1, 2, 3 with values 10, 20, 30
.Call("stepout_", tab, 3L, 2.5, PACKAGE = "tavisk")   # 30

## A worked example of the library: two small samples, three grid rows.
out <- .Call("estimator_", c(1, 2, 3, 4, 5, 5, 4, 3, 2, 1), 5L,
             c(1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1), 4L, 0.3, 100L,
             c(1, 1.5, 2, 0, 1, 0), 3L, PACKAGE = "tavisk")
out$surv
}
\keyword{package}
