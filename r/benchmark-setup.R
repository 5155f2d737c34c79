# SPDX-License-Identifier: MIT
# What the R benchmarks share, sourced by r/benchmark.R and
# r/bootstrap-benchmark.R: the packages, the records they time, a timer,
# and their command-line arguments.
suppressPackageStartupMessages({
  library(survival)
  library(tavisk)
})

# n subjects per sample, in groups "a" and "b".  Follow-up in whole days,
# as in most clinical data, has many tied times; "continuous" has none.
# Sample 1 has a median survival of about 350 days, sample 2 of 550, and
# both are censored uniformly over four years.
benchmark_records <- function(n, times = c("days", "continuous")) {
  times <- match.arg(times)
  set.seed(1)
  follow_up <- if (times == "days") ceiling else identity
  event <- follow_up(c(rexp(n, log(2) / 350), rexp(n, log(2) / 550)))
  censor <- follow_up(runif(2 * n, 0, 4 * 365))
  data.frame(time = pmin(event, censor), status = as.integer(event <= censor),
             group = factor(rep(c("a", "b"), each = n)))
}

seconds <- function(expr) system.time(expr, gcFirst = TRUE)[["elapsed"]]

# Command-line argument k, or default when there are fewer, as default's
# type; choices restrict a string.
argument <- function(k, default, choices = NULL) {
  given <- commandArgs(trailingOnly = TRUE)
  if (length(given) < k) return(default)
  if (!is.null(choices)) return(match.arg(given[k], choices))
  methods::as(given[k], class(default))
}
