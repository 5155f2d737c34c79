# tavisk() against survfit() on the same data, side by side in one R
# process: from the formula to the fitted object, at 10^6 subjects per
# sample.  A benchmark to run by hand, not a test.
#
# Usage: Rscript r/benchmark.R [SUBJECTS-PER-SAMPLE] [REPEATS] [days|continuous]
#        (default 1e6 5 days)
# with the package installed (R_LIBS=... if it is in a private library).
suppressPackageStartupMessages({
  library(survival)
  library(tavisk)
})

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e6
repeats <- if (length(args) >= 2L) as.integer(args[2L]) else 5L
times <- if (length(args) >= 3L) match.arg(args[3L], c("days", "continuous")) else "days"

# Follow-up in whole days, as in most clinical data, has many tied times;
# "continuous" has none.  Sample 1 has a median survival of about 350
# days, sample 2 of 550, and both are censored uniformly over four years.
set.seed(1)
follow_up <- if (times == "days") ceiling else identity
event <- follow_up(c(rexp(n, log(2) / 350), rexp(n, log(2) / 550)))
censor <- follow_up(runif(2 * n, 0, 4 * 365))
d <- data.frame(time = pmin(event, censor), status = as.integer(event <= censor),
                group = factor(rep(c("a", "b"), each = n)))

seconds <- function(expr) system.time(expr, gcFirst = TRUE)[["elapsed"]]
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
