# SPDX-License-Identifier: MIT
# print, summary, as.data.frame and plot of a "tavisk" estimate.

remission_estimate <- function(pmix = 0.5) {
  tables <- with(remission, tavisk_tables(time, status, group))
  tavisk_estimate(tables$tab1, tables$tab2, pmix, 42L, tables$grid)
}

test_that("the estimate holds the library's results and its setting", {
  est <- remission_estimate()
  expect_s3_class(est, "tavisk")
  expect_identical(length(est$surv), 30L)
  expect_identical(c(est$n1, est$n2, est$nmix), c(21L, 21L, 42L))
  # The level of the library's band, as the core states it: 2 Phi(z) - 1.
  expect_equal(est$conf.int, 2 * stats::pnorm(1.9600000381469727) - 1, tolerance = 1e-14)
  expect_identical(est$z, 1.9600000381469727)
  # The library's band: lower = exp(-H - z se(H)) with se(H) = std.err / surv.
  H <- -log(est$surv)
  expect_equal(est$lower, exp(-H - est$z * est$std.err / est$surv), tolerance = 1e-12)
})

test_that("summary gives the estimate in force at each time", {
  tab <- cbind(c(1, 2, 3, 4), c(4, 3, 2, 1))
  # Two rows at time 2: the estimate in force at 2 is that after both.
  grid <- cbind(c(1, 2, 2, 3), c(0, 0, 0, 0))
  est <- tavisk_estimate(tab, tab, 0, 10L, grid)
  s <- summary(est, times = c(0.5, 1, 1.5, 2, 2.9, 3, 10))
  expect_s3_class(s, "summary.tavisk")
  picked <- c(NA, 1, 1, 3, 3, 4, 4)
  expect_same_bits(s$surv, c(1, est$surv[picked[-1]]), "summary surv")
  expect_same_bits(s$std.err, c(0, est$std.err[picked[-1]]), "summary std.err")
  expect_same_bits(s$lower, c(1, est$lower[picked[-1]]), "summary lower")
  expect_same_bits(s$upper, c(1, est$upper[picked[-1]]), "summary upper")
  expect_identical(s$time, c(0.5, 1, 1.5, 2, 2.9, 3, 10))
  # Without times: every grid row.
  expect_same_bits(summary(est)$surv, est$surv, "summary of all rows")
  expect_error(summary(est, times = c(1, NA)), "'times' must be numeric without NA")
  expect_error(summary(est, times = "1"), "'times' must be numeric")
})

test_that("as.data.frame and print show every grid row", {
  est <- remission_estimate()
  df <- as.data.frame(est)
  expect_identical(names(df), c("time", "share2", "surv", "std.err", "lower", "upper"))
  expect_identical(nrow(df), 30L)
  expect_same_bits(df$upper, est$upper, "data frame upper")
  printed <- capture.output(print(est))
  expect_match(printed[1], "tavisk estimate of a two-sample mixture")
  expect_match(printed[2], "21 rows.*21 rows.*pmix = 0.5.*nmix = 42")
  expect_identical(length(printed), 3L + 1L + 1L + 30L)
  expect_match(capture.output(print(summary(est, times = c(5, 10))))[1], "at 2 times")
})

test_that("plot draws a step curve with its band, and add = TRUE draws on the same plot", {
  expect_identical(tavisk:::step_path(c(0, 1, 3), c(1, 0.8, 0.5)),
                   list(x = c(0, 1, 1, 3, 3), y = c(1, 1, 0.8, 0.8, 0.5)))
  expect_identical(tavisk:::step_path(c(0, 1), c(1, NaN))$y, c(1, 1, NA))

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  one <- remission_estimate(0)
  expect_error(plot(one), NA)
  usr <- graphics::par("usr")
  drawn <- length(grDevices::recordPlot()[[1]])
  expect_error(plot(remission_estimate(1), add = TRUE, col = "red", band = "lines"), NA)
  expect_error(plot(remission_estimate(0.5), add = TRUE, col = "blue", conf.int = FALSE), NA)
  # Still the first plot's coordinates, with more drawn on it: the band as
  # two dashed lines and the curve, then one more curve.
  expect_identical(graphics::par("usr"), usr)
  expect_identical(length(grDevices::recordPlot()[[1]]), drawn + 3L + 1L)
})
