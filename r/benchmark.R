# SPDX-License-Identifier: MIT
# tavisk() against survfit() on the same data, side by side in one R
# process: from the formula to the fitted object, at 10^6 subjects per
# sample.  A benchmark to run by hand, not a test.
#
# Usage: Rscript r/benchmark.R [SUBJECTS-PER-SAMPLE] [REPEATS] [days|continuous]
#        (default 1e6 5 days)
# with the package installed (R_LIBS=... if it is in a private library).
# The packages, benchmark_records(), seconds() and argument(), from beside
# this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "benchmark-setup.R"))

n <- argument(1L, 1e6)
repeats <- argument(2L, 5L)
times <- argument(3L, "days", c("days", "continuous"))
d <- benchmark_records(n, times)

timings <- replicate(repeats, c(
  tavisk = seconds(tavisk(Surv(time, status) ~ group, data = d, pmix = 0.4, nmix = 1000)),
  survfit = seconds(survfit(Surv(time, status) ~ group, data = d))))

fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = 0.4, nmix = 1000)
cat(sprintf("%g subjects per sample, times in %s: %d events, %d distinct event times;",
            n, times, sum(d$status), length(fit$time)),
    sprintf("%d runs each\n", repeats))
median_of <- apply(timings, 1L, stats::median)
for (what in rownames(timings)) {
  cat(sprintf("  %-8s median %.3f s (runs: %s)\n", what, median_of[[what]],
              paste(sprintf("%.3f", timings[what, ]), collapse = " ")))
}
cat(sprintf("  survfit / tavisk: %.1f\n", median_of[["survfit"]] / median_of[["tavisk"]]))
