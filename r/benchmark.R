# tavisk() against survfit() on the same data, side by side in one R
# process: from the formula to the fitted object, at 10^6 subjects per
# sample.  A benchmark to run by hand, not a test.
#
# Usage: Rscript r/benchmark.R [SUBJECTS-PER-SAMPLE] [REPEATS]   (default 1e6, 5)
# with the package installed (R_LIBS=... if it is in a private library).
suppressPackageStartupMessages({
  library(survival)
  library(tavisk)
})

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e6
repeats <- if (length(args) >= 2L) as.integer(args[2L]) else 5L

# Follow-up in whole days, as in most clinical data: many tied times.
# Sample 1 has a median survival of about 350 days, sample 2 of 550, and
# both are censored uniformly over four years.
set.seed(1)
days <- function(rate) ceiling(rexp(n, rate))
event <- c(days(log(2) / 350), days(log(2) / 550))
censor <- ceiling(runif(2 * n, 0, 4 * 365))
d <- data.frame(time = pmin(event, censor), status = as.integer(event <= censor),
                group = factor(rep(c("a", "b"), each = n)))

seconds <- function(expr) system.time(expr, gcFirst = TRUE)[["elapsed"]]
timings <- replicate(repeats, c(
  tavisk = seconds(tavisk(Surv(time, status) ~ group, data = d, pmix = 0.4, nmix = 1000)),
  survfit = seconds(survfit(Surv(time, status) ~ group, data = d))))

fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = 0.4, nmix = 1000)
cat(sprintf("%g subjects per sample, %d events, %d distinct event times; %d runs each\n",
            n, sum(d$status), length(fit$time), repeats))
median_of <- apply(timings, 1L, stats::median)
for (what in rownames(timings)) {
  cat(sprintf("  %-8s median %.3f s (runs: %s)\n", what, median_of[[what]],
              paste(sprintf("%.3f", timings[what, ]), collapse = " ")))
}
cat(sprintf("  survfit / tavisk: %.1f\n", median_of[["survfit"]] / median_of[["tavisk"]]))
