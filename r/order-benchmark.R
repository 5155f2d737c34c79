# SPDX-License-Identifier: MIT
# tavisk() beside a radix order() of the same times, in one R process: the
# time a fit takes and the R heap it adds, against sorting the times once,
# the least that any estimate from unsorted records must do.  A benchmark
# to run by hand, not a test.
#
# Usage: Rscript r/order-benchmark.R [SUBJECTS-PER-SAMPLE] [REPEATS] [days|continuous]
#        (default 1e7 3 continuous)
# with the package installed (R_LIBS=... if it is in a private library).
# The packages, benchmark_records(), seconds() and argument(), from beside
# this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "benchmark-setup.R"))

n <- argument(1L, 1e7)
repeats <- argument(2L, 3L)
times <- argument(3L, "continuous", c("days", "continuous"))
d <- benchmark_records(n, times)

# The largest R heap (Vcells, MB) an expression reaches over what was in
# use before it, and its time.
heap_and_time <- function(expr) {
  before <- gc(reset = TRUE)[2L, 2L]
  elapsed <- system.time(value <- expr)[["elapsed"]]
  peak <- gc()[2L, 6L]
  rm(value)
  invisible(gc(reset = TRUE))
  c(seconds = elapsed, heap = peak - before)
}

runs <- replicate(repeats, c(
  tavisk = heap_and_time(tavisk(Surv(time, status) ~ group, data = d, pmix = 0.4, nmix = 1000)),
  order = heap_and_time(order(d$time, method = "radix"))))
cat(sprintf("%g subjects per sample, times %s; %d runs each\n", n, times, repeats))
for (what in c("tavisk", "order")) {
  cat(sprintf("  %-7s median %.3f s (runs: %s), R heap added %.0f MB\n", what,
              stats::median(runs[paste0(what, ".seconds"), ]),
              paste(sprintf("%.3f", runs[paste0(what, ".seconds"), ]), collapse = " "),
              stats::median(runs[paste0(what, ".heap"), ])))
}
cat(sprintf("  tavisk / order: %.2f\n", stats::median(runs["tavisk.seconds", ]) /
                                          stats::median(runs["order.seconds", ])))
