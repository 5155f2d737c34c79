% SPDX-License-Identifier: MIT
\name{tavisk_settings}
\alias{tavisk_settings}
\title{The analysis core's settings: every default and bound}
\description{
  The table of the settings that \code{\link{tavisk}},
  \code{\link{tavisk_bootstrap}} and the printing methods take, as tavisk's
  analysis core states them once for R, Python, the command line and the
  browser page: each setting's default, its bounds and, for a choice, its
  choices.  An argument left \code{NULL} takes the default here, and the
  core checks every value given against the bounds here.
}
\usage{
tavisk_settings()
}
\value{
  A data frame with one row per setting: \code{setting} (its name as R's
  arguments write it: \code{conf.int}, \code{R} for the replicates),
  \code{default} (as text; \code{NA} where there is none, as for
  \code{pmix}, or for \code{conf.int}, whose default is the library's own
  band), \code{lowest} and \code{highest}, and \code{choices}.
}
\examples{
tavisk_settings()
}
