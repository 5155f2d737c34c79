# SPDX-License-Identifier: MIT
# tavisk_bootstrap(): the replicates, their reproducibility under future
# plans, and the standard error against the analytic one.
# expect_same_bits comes from helper-bits.R.

library(survival)

lung_fit <- function(...) tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228, ...)

# One record per subject, status 0/1 and the group as the fit labels it.
records <- function(data, time, status, group) {
  y <- Surv(data[[time]], data[[status]])
  data.frame(time = y[, "time"], status = y[, "status"], group = as.character(data[[group]]))
}

# A replicate as its description reads, through tavisk() itself: pmix
# drawn first, then each sample's subjects in order of time (censored
# before events at a tie) drawn with sample.int, refitted, and read with
# summary(times =); NA past the last follow-up of the samples of non-zero
# weight.
reference_replicate <- function(fit, subjects) {
  pmix <- stats::rbinom(1L, fit$nmix, fit$pmix) / fit$nmix
  drawn <- do.call(rbind, lapply(1:2, function(s) {
    mine <- subjects[subjects$group == fit$labels[s], ]
    mine <- mine[order(mine$time, mine$status), ]
    mine[sample.int(nrow(mine), nrow(mine), replace = TRUE), ]
  }))
  refit <- tavisk(Surv(time, status) ~ group, data = drawn, pmix = pmix, nmix = fit$nmix,
                  reference = fit$labels[1L])
  times <- unique(fit$time)
  surv <- summary(refit, times = times)$surv
  weighted <- fit$labels[c(pmix < 1, pmix > 0)]
  surv[times > max(drawn$time[drawn$group %in% weighted])] <- NA
  list(surv = surv, pmix = pmix)
}

test_that("a replicate is tavisk() on subjects drawn with replacement, read at the fit's times", {
  cases <- list(
    lung = list(fit = lung_fit(), subjects = records(lung, "time", "status", "sex")),
    # pmix = 0: a replicate without trt 1's longest follow-up is not
    # defined at the last times.
    veteran = list(fit = tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0, nmix = 100),
                   subjects = records(veteran, "time", "status", "trt")))
  for (name in names(cases)) {
    fit <- cases[[name]]$fit
    steps <- tavisk:::distinct_steps(fit)
    work <- list(cells = lapply(1:2, tavisk:::bootstrap_cells, risk = fit$risk), n = fit$n,
                 pmix = fit$pmix, nmix = fit$nmix, times = steps$time, rows = fit$rows,
                 own_band = TRUE, z = fit$z, conf.type = fit$conf.type)
    undefined <- 0L
    for (seed in 1:12) {
      set.seed(seed)
      mine <- tavisk:::bootstrap_replicate(seed, work)
      set.seed(seed)
      expected <- reference_replicate(fit, cases[[name]]$subjects)
      label <- sprintf("%s, seed %d", name, seed)
      expect_same_bits(mine$surv, expected$surv, paste(label, "surv"))
      expect_same_bits(mine$pmix, expected$pmix, paste(label, "pmix"))
      undefined <- undefined + sum(is.na(mine$surv))
    }
    if (name == "veteran") expect_gt(undefined, 0L)
  }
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

  for (column in c("replicates", "pmix.boot", "boot.std.err", "boot.lower", "boot.upper")) {
    expect_same_bits(parallel[[column]], serial[[column]], column)
  }
  expect_identical(parallel$n.boot, serial$n.boot)
  other <- tavisk_bootstrap(fit, R = 60, seed = 8L)
  expect_false(identical(other$replicates, serial$replicates))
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
  rows <- findInterval(c(0.2, 0.5, 1, 1.5), boot$time)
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
  expect_identical(b$time, unique(other$time))
  expect_identical(b$time, a$time)
  for (column in c("replicates", "surv", "std.err", "boot.lower", "boot.upper")) {
    expect_same_bits(b[[column]], a[[column]], column)
  }
  expect_false(identical(b$lower, a$lower))
})

test_that("print summarises, as.data.frame gives every time, plot overlays the limits", {
  boot <- tavisk_bootstrap(tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0, nmix = 100),
                           R = 40, seed = 2L)
  table <- as.data.frame(boot)
  expect_identical(names(table), c("time", "surv", "std.err", "lower", "upper", "boot.std.err",
                                   "boot.lower", "boot.upper", "n.boot"))
  expect_identical(nrow(table), length(boot$fit$time))
  expect_lt(min(table$n.boot), 40L)
  printed <- capture.output(print(boot))
  expect_match(printed[1L], "40 replicates, seed 2", fixed = TRUE)
  expect_true(any(grepl("replicates defined: fewer than 40 at", printed, fixed = TRUE)))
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
    list(list(fit = fit, R = 1),
         "'R' must be a whole number from 2 to 2147483647, the number of replicates; it is 1"),
    list(list(fit = fit, R = 10.5), "'R' must be a whole number .* it is 10.5"),
    list(list(fit = fit, R = NA), "'R' must be a whole number .* it is NA"),
    list(list(fit = fit, R = "10"), "'R' must be a whole number .* it is \"10\""),
    list(list(fit = fit, seed = c(1, 2)),
         "'seed' must be a whole number .* it is numeric of length 2"),
    list(list(fit = fit, seed = 0.5), "'seed' must be a whole number .* it is 0.5"),
    list(list(fit = fit, level = 1),
         "'level' must be a single number between 0 and 1, such as 0.9; it is 1"),
    list(list(fit = fit, level = NA), "'level' must be a single number between 0 and 1"))
  for (case in cases) {
    expect_error(do.call(tavisk_bootstrap, case[[1L]]), case[[2L]])
  }
  expect_error(tavisk:::need_package("tavisk.no.such.package", "tavisk_bootstrap()"),
               paste("tavisk_bootstrap\\(\\) needs the tavisk.no.such.package package, which is",
                     "not installed: .*apt-get install r-cran-tavisk.no.such.package"))
})
