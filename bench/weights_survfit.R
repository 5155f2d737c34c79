# SPDX-License-Identifier: MIT
# tavisk(weights = n) on a counts table beside survfit(weights = n) on the same table.
#
# usage: Rscript bench/weights_survfit.R COUNTS.csv [RUNS]
#
# COUNTS.csv is a counts table (time, event, group, n), as bench/registry_counts.py writes
# one (python3 bench/registry_counts.py 1e8 counts.csv: 10^8 subjects in about 14,600
# cells).  Each call is timed RUNS times (default 3) and the median printed; then, as a
# check of what was timed, the largest relative difference of tavisk's curves method at
# pmix = 0 (group "registry" alone, Kaplan-Meier) from survfit's curve of that group.
# A benchmark, never a test.
suppressPackageStartupMessages({
  library(survival)
  library(tavisk)
})
arguments <- commandArgs(trailingOnly = TRUE)
counts <- read.csv(arguments[1L])
runs <- if (length(arguments) > 1L) as.integer(arguments[2L]) else 3L
timed <- function(expr) {
  expr <- substitute(expr)
  seconds <- vapply(seq_len(runs), function(k) {
    system.time(eval(expr, parent.frame(3L)))[["elapsed"]]
  }, double(1))
  stats::median(seconds)
}
cat(sprintf("%s; %s; load average %s; %s subjects in %d cells; median of %d runs\n",
            format(Sys.time(), "%Y-%m-%d %H:%M"), R.version.string,
            strsplit(readLines("/proc/loadavg"), " ")[[1L]][1L],
            format(sum(counts$n), big.mark = ","), nrow(counts), runs))
hazard <- timed(tavisk(Surv(time, event) ~ group, counts, weights = n, pmix = 0.4, nmix = 200))
curves <- timed(tavisk(Surv(time, event) ~ group, counts, weights = n, pmix = 0.4, nmix = 200,
                       method = "curves"))
km <- timed(survfit(Surv(time, event) ~ group, counts, weights = n))
cat(sprintf("tavisk(weights = n), hazard: %.3f s; curves: %.3f s; survfit(weights = n): %.3f s\n",
            hazard, curves, km))
one <- tavisk(Surv(time, event) ~ group, counts, weights = n, pmix = 0, nmix = Inf,
              method = "curves", reference = "registry")
reference <- survfit(Surv(time, event) ~ 1, counts[counts$group == "registry", ], weights = n)
at <- summary(reference, times = one$time[one$surv > 0])
mine <- one$surv[one$surv > 0]
cat(sprintf("curves at pmix 0 against survfit's Kaplan-Meier of that group: largest relative difference %.2g\n",
            max(abs(mine - at$surv) / at$surv)))
