# SPDX-License-Identifier: MIT
# tavisk_bootstrap(): the replicates, their reproducibility under future
# plans, and the standard error against the analytic one.
# expect_same_bits comes from helper-bits.R.

library(survival)

lung_fit <- function(...) tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228, ...)

# What a replicate is, its streams and its statistics, is the analysis
# core's: the conformance cases (tests/conformance) check R's replicates
# against an independent model, bit for bit, as they do Python's.  These
# tests check what is R's own: the plans, the forms and the messages.

test_that("a replicate is the same drawn in any chunk, and pmix is redrawn unless known", {
  fit <- lung_fit()
  whole <- tavisk_bootstrap(fit, R = 30, seed = 5)
  pointer <- tavisk:::core_fit(fit)
  alone <- .Call(tavisk:::C_tavisk_bootstrap_replicates, pointer, 5, 17, 1)
  expect_same_bits(alone$curves[, 1L], whole$curves[, 18L], "replicate 17 alone")
  expect_identical(alone$pmix, whole$pmix.boot[18L])
  expect_gt(length(unique(whole$pmix.boot)), 1L)
  known <- tavisk_bootstrap(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4,
                                   nmix = Inf), R = 10, seed = 5)
  expect_identical(known$pmix.boot, rep(0.4, 10))
  expect_match(capture.output(print(known)), "pmix kept (known)", fixed = TRUE, all = FALSE)
})

test_that("the same seed gives the same bits under sequential and multisession plans", {
  fit <- lung_fit()
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan), add = TRUE)
  set.seed(42)
  serial <- tavisk_bootstrap(fit, R = 60, seed = 7L)

  # The session's random state does not matter, only seed.
  set.seed(43)
  future::plan(future::multisession, workers = 2)
  expect_equal(future::nbrOfWorkers(), 2)
  workers <- unique(future.apply::future_sapply(1:2, function(i) Sys.getpid()))
  parallel <- tavisk_bootstrap(fit, R = 60, seed = 7L)
  future::plan(future::sequential)
  # Changing the plan shuts the workers down; wait for them to go, and
  # end any that stay.
  for (i in 1:120) if (!any(tools::pskill(workers, 0L))) break else Sys.sleep(0.25)
  left <- workers[tools::pskill(workers, 0L)]
  if (length(left)) tools::pskill(left)
  expect_length(left, 0L)
  expect_false(any(workers == Sys.getpid()))

  for (column in c("curves", "pmix.boot", "boot.std.err", "boot.lower", "boot.upper")) {
    expect_same_bits(parallel[[column]], serial[[column]], column)
  }
  expect_identical(parallel$n.boot, serial$n.boot)
  other <- tavisk_bootstrap(fit, R = 60, seed = 8L)
  expect_false(identical(other$curves, serial$curves))
})

test_that("under equal censoring the bootstrap standard error is within 15% of the analytic one", {
  set.seed(20240)
  n <- 300
  event <- c(stats::rexp(n, 1), stats::rexp(n, 2.5))
  censor <- stats::runif(2 * n, 0, 3)
  d <- data.frame(time = pmin(event, censor), status = as.integer(event <= censor),
                  group = rep(c("S1", "S2"), each = n))
  fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = 0.3, nmix = 200)
  boot <- tavisk_bootstrap(fit, R = 400, seed = 11L)
  rows <- findInterval(c(0.2, 0.5, 0.75, 1), boot$time)
  expect_identical(boot$n.boot[rows], rep(400L, 4L))
  ratio <- boot$boot.std.err[rows] / boot$std.err[rows]
  expect_true(all(abs(ratio - 1) <= 0.15),
              label = paste("bootstrap / analytic std.err:", paste(format(ratio), collapse = " ")))
  # The percentile limits hold the estimate.
  expect_true(all(boot$boot.lower[rows] < boot$surv[rows] &
                  boot$surv[rows] < boot$boot.upper[rows]))
})

test_that("the fit's rows, conf.int and conf.type change its limits, not the replicates", {
  plain <- lung_fit()
  other <- lung_fit(rows = "event", conf.int = 0.9, conf.type = "plain")
  a <- tavisk_bootstrap(plain, R = 30, seed = 3L)
  b <- tavisk_bootstrap(other, R = 30, seed = 3L)
  # One row per event: a time repeats, with the replicates' value after
  # its last event.
  expect_identical(b$time, other$time)
  expect_identical(unique(b$time), a$time)
  last <- !duplicated(b$time, fromLast = TRUE)
  for (column in c("surv", "std.err", "boot.lower", "boot.upper")) {
    expect_same_bits(b[[column]][last], a[[column]], column)
  }
  expect_same_bits(b$curves[last, ], a$curves, "curves")
  expect_false(identical(b$lower[last], a$lower))
})

test_that("print summarises, as.data.frame gives every time, plot overlays the limits", {
  boot <- tavisk_bootstrap(tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0, nmix = Inf),
                           R = 40, seed = 2L)
  table <- as.data.frame(boot)
  expect_identical(names(table), c("time", "surv", "std.err", "lower", "upper", "boot.std.err",
                                   "boot.lower", "boot.upper", "n.boot"))
  expect_identical(nrow(table), length(boot$fit$time))
  expect_lt(min(table$n.boot), 40L)
  printed <- capture.output(print(boot))
  expect_match(printed[1L], "40 replicates, seed 2", fixed = TRUE)
  expect_true(any(grepl("replicates left out at", printed, fixed = TRUE)))
  expect_lt(length(printed), 15L)

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  grDevices::dev.control("enable")
  expect_no_warning(plot(boot, legend = TRUE))
  # The arguments of every plot.xy on the display list: the empty frame's,
  # the curve's, then the lower and the upper limit's, as dashed steps.
  drawn <- lapply(Filter(function(entry) identical(entry[[2L]][[1L]]$name, "C_plotXY"),
                         grDevices::recordPlot()[[1L]]),
                  function(entry) entry[[2L]][-1L])
  expect_length(drawn, 4L)
  expect_identical(vapply(drawn[2:4], function(args) args[[4L]], double(1)), c(1, 2, 2))
  for (k in 1:2) {
    limit <- boot[[c("boot.lower", "boot.upper")[k]]]
    y <- drawn[[2L + k]][[1L]]$y
    steps <- c(1, limit, limit[length(limit)])
    expect_identical(y, rep(steps, each = 2L)[-(2L * length(steps))])
  }
})

test_that("bad arguments stop with a message that names them", {
  fit <- lung_fit()
  cases <- list(
    list(list(fit = as.data.frame(fit)),
         "'fit' must be a fit made by tavisk\\(\\), not data.frame"),
    list(list(fit = fit, R = 1), "'R' must be a whole number from 2 to 2147483647, got 1"),
    list(list(fit = fit, R = 10.5), "'R' must be a whole number .* got 10.5"),
    list(list(fit = fit, R = NA), "'R' must be a single number; it is NA"),
    list(list(fit = fit, R = "10"), "'R' must be a single number; it is \"10\""),
    list(list(fit = fit, seed = c(1, 2)), "'seed' must be a single number; it is numeric of length 2"),
    list(list(fit = fit, seed = 0.5), "'seed' must be a whole number .* got 0.5"),
    list(list(fit = fit, seed = -1), "'seed' must be a whole number from 0 to 18446744073709551615, got -1"),
    list(list(fit = fit, seed = "18446744073709551616"),
         "'seed' must be a whole number from 0 to 18446744073709551615 in decimal digits, got '18446744073709551616'"),
    list(list(fit = fit, min.boot = 2), "'min.boot' must lie in \\[0, 1\\], got 2"),
    list(list(fit = fit, level = 1), "'level' must lie strictly between 0 and 1, got 1"),
    list(list(fit = fit, level = NA), "'level' must be a single number; it is NA"))
  for (case in cases) {
    expect_error(do.call(tavisk_bootstrap, case[[1L]]), case[[2L]])
  }
  expect_error(tavisk:::need_package("tavisk.no.such.package", "tavisk_bootstrap()"),
               paste("tavisk_bootstrap\\(\\) needs the tavisk.no.such.package package, which is",
                     "not installed: .*apt-get install r-cran-tavisk.no.such.package"))
})
