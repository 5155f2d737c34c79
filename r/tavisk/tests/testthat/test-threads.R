# SPDX-License-Identifier: MIT
# A thread that cannot start never makes a call fail or abort (the core's
# header, "Threads"): R in a child process with tests/hosts/no_threads.c
# preloaded, which refuses the core's threads after the first few, as a
# system does under a limit of processes per user, must give the bits of
# a child whose threads all start.  tests/run.sh builds the library and
# gives its path in TAVISK_NO_THREADS.

# The child asks for 8 threads wherever it may, whatever the machine's cores.
child_script <- '
  suppressPackageStartupMessages(library(tavisk))
  assignInNamespace("core_threads", function() 8L, "tavisk")
  set.seed(11)
  n <- 200000
  big <- data.frame(time = round(rexp(n, 1 / 300), 1), status = as.integer(runif(n) < 0.7),
                    group = ifelse(runif(n) < 0.5, "a", "b"))
  fit_big <- tavisk(Surv(time, status) ~ group, data = big, pmix = 0.3, nmix = 500)
  small <- big[seq_len(3000), ]
  small$time <- round(rexp(3000, 1 / 300), 4)
  fit <- suppressWarnings(tavisk(Surv(time, status) ~ group, data = small, pmix = 0.3, nmix = 50))
  boot <- tavisk_bootstrap(fit, R = 20, seed = 7)
  values <- c(fit_big$surv, fit_big$std.err, fit$surv, boot$boot.lower, boot$boot.std.err,
              boot$n.boot)
  cat(sprintf("%a", values), sep = "\n")
'

run_child <- function(library = NULL, left = 0) {
  script <- tempfile(fileext = ".R")
  writeLines(child_script, script)
  env <- c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = .Platform$path.sep)),
           "OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1")
  report <- tempfile()
  if (!is.null(library)) env <- c(env, sprintf("LD_PRELOAD=%s", library),
                                  sprintf("TAVISK_THREADS_LEFT=%d", left),
                                  sprintf("TAVISK_THREADS_REPORT=%s", report))
  err <- tempfile()
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                                  stderr = err, env = env))
  list(status = attr(out, "status") %||% 0L, out = out, err = readLines(err),
       report = if (file.exists(report)) readLines(report) else character(0))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

test_that("R gives its bits when the core's threads are refused", {
  library <- Sys.getenv("TAVISK_NO_THREADS")
  if (!nzchar(library) || !file.exists(library)) {
    if (identical(Sys.getenv("TAVISK_REQUIRE_VECTORS"), "1")) {
      stop("TAVISK_REQUIRE_VECTORS is set but TAVISK_NO_THREADS ('", library,
           "') does not name tests/hosts/no_threads.c built as a shared library")
    }
    skip("TAVISK_NO_THREADS does not name tests/hosts/no_threads.c built as a shared library")
  }
  free <- run_child()
  expect_identical(free$status, 0L, label = paste(free$err, collapse = "\n"))
  expect_gt(length(free$out), 1000L)
  for (left in c(0L, 1L, 3L)) {
    done <- run_child(library, left)
    expect_identical(done$status, 0L, label = paste(c(left, done$err), collapse = "\n"))
    # R runs as more than one process (Rscript starts R): the refusals of all.
    refusals <- as.integer(sub("no_threads: refused ([0-9]+) of .*", "\\1", done$report))
    expect_gt(sum(refusals), 0L, label = paste("threads refused with", left, "allowed"))
    expect_identical(done$out, free$out, label = paste("the bits with", left, "threads allowed"))
  }
})
