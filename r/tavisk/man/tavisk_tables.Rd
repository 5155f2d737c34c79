% SPDX-License-Identifier: MIT
\name{tavisk_tables}
\alias{tavisk_tables}
\title{Sample Tables and Grid from One Record per Subject}
\description{
  Builds the inputs of \code{\link{tavisk_estimate}}, the two sample tables
  and the grid, from one record per subject.
}
\usage{
tavisk_tables(time, status, group)
}
\arguments{
  \item{time}{numeric, the subjects' times: not \code{NA} or \code{NaN},
    not negative.}
  \item{status}{0 (censored) or 1 (event) for each subject; numbers or
    logicals.}
  \item{group}{each subject's sample: a vector or factor with exactly two
    distinct values and no \code{NA}.}
}
\details{
  The rules are shared by every front end of tavisk:
  \itemize{
    \item one record per subject: time (>= 0, not NaN), event (0 =
      censored, 1 = event), group (exactly two distinct labels; the first
      in sorted order is sample 1, the other sample 2).  Sorted order is
      numeric order for numbers, byte (C-locale) order for strings, level
      order for factors, and \code{FALSE} before \code{TRUE};
    \item \code{tab1} / \code{tab2}: one row per subject of that sample,
      sorted by time (stable), column 1 the time, column 2 the number
      still at risk at that time, that is the number of subjects of that
      sample whose time is >= that time.  Tied times therefore all get the
      count of their first row;
    \item \code{grid}: one row per event (event = 1), sorted by time; at
      equal times the events of sample 1 come before those of sample 2
      (and within one sample, in input order).  Column 1 the time, column 2
      the share of sample 2: 0 for an event in sample 1, 1 for an event in
      sample 2.
  }
  Mismatched lengths, a number of distinct groups other than two, \code{NA}
  or negative times, and events that are not 0/1 are refused with a
  message that names the argument.
}
\value{
  A list of
  \item{tab1, tab2}{matrices with columns \code{time} and \code{n.risk}.}
  \item{grid}{a matrix with columns \code{time} and \code{share2}.}
  \item{groups}{the two group labels, sample 1's first.}
}
\seealso{\code{\link{tavisk_estimate}}}
\examples{
tables <- with(remission, tavisk_tables(time, status, group))
tables$groups
head(tables$tab1)
tail(tables$grid)

if (requireNamespace("survival", quietly = TRUE)) {
  vet <- with(survival::veteran, tavisk_tables(time, status, trt))
  dim(vet$grid)
}
}
\keyword{survival}
