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
  \code{\link{tavisk_tables}} builds its inputs from one record per
  subject, \code{\link{tavisk_estimate}} runs it, and the methods in
  \code{\link{plot.tavisk}} show the result.
}
\details{
  The package compiles the library's own source, \code{tavisk/tavisk.cpp}
  of the tavisk repository, with the floating-point flags of the library's
  own build (\code{-ffp-contract=off}: no fused multiply-add;
  \code{-frounding-math}; \code{-fno-fast-math}).

  \strong{Calling the routines directly.}  The four library routines take
  every argument by address, counts as 32-bit integers and reals as
  doubles, which is R's \code{.C} frame.  They are registered with their
  argument types and can be called by name:
  \preformatted{
.C("estimator_", tab1, n1, tab2, n2, pmix, nmix, grid, ngrid,
   infl1 = double(n1), infl2 = double(n2),
   surv = double(ngrid), sesurv = double(ngrid),
   upper = double(ngrid), lower = double(ngrid),
   NAOK = TRUE, PACKAGE = "tavisk")
  }
  Tables are passed as double vectors column by column (all times, then
  all values), counts as integers (\code{5L}).  \code{NAOK = TRUE} lets
  \code{NaN} and infinite values through, which the library handles.
  \code{.C} refuses arguments of the wrong type.

  \code{samplemean_(x, n)}, \code{samplevar_(x, n)} (one-pass sample
  variance, divisor \eqn{n - 1}) and \code{stepout_(tab, nrow, t)} (the
  value of the first row of \code{tab} whose time is at least \code{t}, or
  0) return a double as their function result, which \code{.C} cannot
  pass back: called through \code{.C} they run and their result is lost.
  The package therefore registers \code{samplemean_result},
  \code{samplevar_result} and \code{stepout_result}, which take one more
  argument and store the result in it:
  \preformatted{
.C("samplevar_result", c(1, 2, 3, 4), 4L, result = double(1),
   PACKAGE = "tavisk")$result
  }
}
\seealso{\code{\link{tavisk_estimate}}, \code{\link{tavisk_tables}}}
\examples{
tab <- c(1, 2, 3, 10, 20, 30)   # times 1, 2, 3 with values 10, 20, 30
.C("stepout_result", tab, 3L, 2.5, result = double(1),
   PACKAGE = "tavisk")$result   # 30

## A worked example of the library: two small samples, three grid rows.
out <- .C("estimator_", c(1, 2, 3, 4, 5, 5, 4, 3, 2, 1), 5L,
          c(1.5, 2.5, 3.5, 4.5, 4, 3, 2, 1), 4L, 0.3, 100L,
          c(1, 1.5, 2, 0, 1, 0), 3L,
          infl1 = double(5), infl2 = double(4), surv = double(3),
          sesurv = double(3), upper = double(3), lower = double(3),
          PACKAGE = "tavisk")
out$surv
}
\keyword{package}
