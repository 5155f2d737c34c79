# SPDX-License-Identifier: MIT
# With pmix = 0 the mixture is sample 1 alone and with pmix = 1 sample 2
# alone: the estimate must then be the one-sample Nelson-Aalen curve that
# survival::survfit gives with ctype = 1 (Nelson-Aalen hazard), stype = 2
# (survival exp(-H)) and a log band with the library's multiplier.
#
# Ties: survfit adds d/Y for d tied events among Y at risk, and d/Y^2 to
# the variance of H.  The grid has one row per event, each adding 1/Y and
# 1/Y^2, and rows of the other sample add nothing, so the sums agree.
# z, the band multiplier, comes from helper-cases.R.

data_sets <- function() {
  list(
    aml = with(survival::aml, list(time = time, status = status, group = x)),
    veteran = with(survival::veteran, list(time = time, status = status, group = trt)),
    lung = with(survival::lung, list(time = time, status = status - 1, group = sex)),
    ovarian = with(survival::ovarian, list(time = futime, status = fustat, group = rx)))
}

relative_error <- function(actual, expected) {
  ifelse(actual == expected, 0, abs(actual - expected) / abs(expected))
}

compare_with_survfit <- function(records, sample, name) {
  tables <- with(records, tavisk_tables(time, status, group))
  in_use <- records$group == tables$groups[sample]
  # Past the last time of the sample in use nobody of it is at risk and the
  # estimate turns NaN; survfit stops there too.
  last <- max(records$time[in_use])
  grid <- tables$grid[tables$grid[, "time"] <= last, , drop = FALSE]
  est <- tavisk_estimate(tables$tab1, tables$tab2, pmix = sample - 1, nmix = 100L, grid = grid)

  fit <- survival::survfit(survival::Surv(time, status) ~ 1,
                           data = data.frame(time = records$time[in_use],
                                             status = records$status[in_use]),
                           ctype = 1, stype = 2, conf.type = "log",
                           conf.int = 2 * stats::pnorm(z) - 1)
  ours <- summary(est, times = fit$time)
  label <- sprintf("%s, sample %d (%s)", name, sample, tables$groups[sample])
  # survfit's std.err is that of the cumulative hazard; the library's is
  # that of the survival, std.err(H) * surv.
  checks <- list(surv = list(ours$surv, fit$surv),
                 std.err = list(ours$std.err, fit$std.err * fit$surv),
                 lower = list(ours$lower, fit$lower),
                 upper = list(pmin(ours$upper, 1), fit$upper))  # survfit caps at 1
  for (quantity in names(checks)) {
    err <- do.call(relative_error, checks[[quantity]])
    expect_true(all(is.finite(err)) && max(err) <= 1e-10,
                label = sprintf("%s %s: max relative error %g", label, quantity, max(err)))
  }
  # The comparison covers every event time of the sample.
  expect_identical(sum(fit$n.event > 0), length(unique(records$time[in_use & records$status == 1])))
  # Event times shared by several events: the ties that were compared.
  sum(fit$n.event > 1)
}

test_that("pmix 0 and pmix 1 give survfit's one-sample curves on four data sets", {
  skip_if_not_installed("survival")
  sets <- data_sets()
  ties <- list()
  for (name in names(sets)) {
    ties[[name]] <- vapply(1:2, function(sample) compare_with_survfit(sets[[name]], sample, name),
                           integer(1))
  }
  # Tied event times were part of the comparison in both samples of these.
  expect_true(all(ties$veteran > 0) && all(ties$lung > 0) && any(ties$aml > 0))
})

test_that("on veteran, the even mixture ends between the two one-sample curves", {
  skip_if_not_installed("survival")
  records <- data_sets()$veteran
  tables <- with(records, tavisk_tables(time, status, group))
  last <- min(tapply(records$time, records$group, max))
  grid <- tables$grid[tables$grid[, "time"] <= last, , drop = FALSE]
  curves <- lapply(c(0, 0.5, 1), function(p) {
    tavisk_estimate(tables$tab1, tables$tab2, p, nrow(tables$tab1) + nrow(tables$tab2), grid)
  })
  final <- vapply(curves, function(e) e$surv[length(e$surv)], double(1))
  expect_true(all(is.finite(final)))
  expect_true(final[2] > min(final[c(1, 3)]) && final[2] < max(final[c(1, 3)]))
})
