# SPDX-License-Identifier: MIT
# tavisk_bootstrap() under plan(sequential) and plan(multisession), on the
# data of r/benchmark.R (r/benchmark-setup.R).  A benchmark to run by hand, not a test.
#
# Usage: Rscript r/bootstrap-benchmark.R [SUBJECTS-PER-SAMPLE] [REPLICATES] [WORKERS]
#                                        [days|continuous]   (default 1e5 1000 4 days)
# with the package installed (R_LIBS=... if it is in a private library)
# and future, future.apply.
# The packages, benchmark_records(), seconds() and argument(), from beside
# this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "benchmark-setup.R"))

n <- argument(1L, 1e5)
R <- argument(2L, 1000L)
workers <- argument(3L, 4L)
times <- argument(4L, "days", c("days", "continuous"))
fit <- tavisk(Surv(time, status) ~ group, data = benchmark_records(n, times), pmix = 0.4,
              nmix = 1000)

# What a chunk carries besides its replicate numbers and seed: the counts
# and settings that make the fit again on the worker.
cat(sprintf("%g subjects per sample, times in %s: %d table times, %d distinct times;",
            n, times, length(fit$time), length(fit$counts$time)),
    sprintf("%.0f kB of data per chunk; %d replicates\n",
            length(serialize(list(fit$counts, fit$settings), NULL)) / 1e3, R))

old <- future::plan(future::sequential)
serial_time <- seconds(serial <- tavisk_bootstrap(fit, R = R))
cat(sprintf("  sequential:             %7.2f s\n", serial_time))

# Starting the workers, and loading tavisk in each, is timed apart.
start_time <- seconds({
  future::plan(future::multisession, workers = workers)
  invisible(future.apply::future_lapply(seq_len(workers), function(i) loadNamespace("tavisk")))
})
parallel_time <- seconds(parallel <- tavisk_bootstrap(fit, R = R))
future::plan(old)
cat(sprintf("  multisession, %d workers: %7.2f s (%.2f times faster)\n", workers, parallel_time,
            serial_time / parallel_time),
    sprintf("   and %.1f s before that to start the workers and load tavisk\n", start_time))
cat(sprintf("  the same bits: %s\n", identical(serial[c("curves", "pmix.boot")],
                                               parallel[c("curves", "pmix.boot")])))
