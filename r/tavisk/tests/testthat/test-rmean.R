# SPDX-License-Identifier: MIT
# rmean(): the restricted mean survival time of a fit and of its bootstrap.

test_that("at pmix 0 and 1 the restricted mean is survfit's, and so is its se for the curves", {
  taus <- c(180, 365, 730)
  for (pmix in c(0, 1)) {
    own <- lung[lung$sex == pmix + 1, ]
    for (stype in 1:2) {
      fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = pmix, nmix = Inf,
                    method = "curves", stype = stype)
      got <- rmean(fit, taus)
      reference <- survfit(Surv(time, status) ~ 1, data = own, stype = stype, ctype = 1)
      expected <- t(vapply(taus, function(tau) {
        summary(reference, rmean = tau)$table[c("rmean", "se(rmean)")]
      }, double(2)))
      label <- sprintf("pmix %d, stype %d", pmix, stype)
      expect_equal(got$rmean, expected[, 1], tolerance = 1e-12, label = label)
      expect_equal(got$se, expected[, 2], tolerance = 1e-12, label = label)
      expect_equal(got$upper - got$rmean, fit$z * got$se, tolerance = 1e-12)
    }
    hazard <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = pmix, nmix = Inf)
    curve <- survfit(Surv(time, status) ~ 1, data = own, stype = 2, ctype = 1)
    expect_equal(rmean(hazard, 365)$rmean, summary(curve, rmean = 365)$table[["rmean"]],
                 tolerance = 1e-12)
  }
})

test_that("the hazard method's se is the delta method's, near the bootstrap's", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  alone <- rmean(fit, c(365, 730, 1200))
  expect_identical(names(alone), c("tau", "rmean", "se", "lower", "upper"))
  expect_true(all(alone$se[1:2] > 0))
  expect_equal(alone$upper - alone$rmean, fit$z * alone$se)
  expect_true(is.na(alone$rmean[3]))  # past defined.to (965)
  printed <- capture.output(print(fit, rmean = c(365, 1200)))
  expect_match(printed, "restricted mean to 365: [0-9.]+ \\(se [0-9.]+, 95% CI",
               all = FALSE)
  expect_match(printed, "restricted mean to 1200: NA, the curve being undefined after 965",
               all = FALSE)
  set.seed(1)
  boot <- tavisk_bootstrap(fit, R = 100, seed = 5)
  booted <- rmean(boot, c(365, 730))
  expect_identical(booted$rmean, alone$rmean[1:2])
  expect_identical(booted$n.boot, c(100L, 100L))
  # The percentile limits hold the estimate, and the se is of the area's
  # order, a few percent of it.
  expect_true(all(booted$lower < booted$rmean & booted$rmean < booted$upper))
  expect_true(all(booted$se > 0.01 * booted$rmean & booted$se < 0.1 * booted$rmean))
  # 100 replicates estimate an se to about 7%: the two agree within three times that.
  expect_true(all(abs(booted$se / alone$se[1:2] - 1) < 0.21))
  expect_match(capture.output(print(boot, rmean = 365)),
               "restricted mean to 365: [0-9.]+ \\(bootstrap se [0-9.]+, 95% percentile CI",
               all = FALSE)
})

test_that("tau must be times of 0 or more", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  for (bad in list(-1, NA_real_, "365", numeric(0))) {
    expect_error(rmean(fit, bad), "tau")
  }
  expect_identical(rmean(fit, 0)$rmean, 0)
})
