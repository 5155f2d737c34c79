# SPDX-License-Identifier: MIT
# What R makes of the remedies of the widened study: method = "grouped",
# the tie and thin-sample marks, an effective nmix, and the simultaneous
# band, with their warning classes, fields and figures.  Their numbers are
# the conformance table's (test-conformance.R); here, what is R's own.

library(survival)

lung_fit <- function(...) {
  suppressWarnings(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228, ...))
}

# Two samples on whole days with censorings that share their times.
tied <- function(n = 300) {
  set.seed(5)
  event <- rexp(2 * n, rep(c(0.4, 0.2), each = n))
  censor <- runif(2 * n, 0, 6)
  data.frame(time = ceiling(pmin(event, censor)), status = as.integer(event <= censor),
             group = rep(c("a", "b"), each = n))
}

test_that("whole days warn of ties, and the grouped method does not", {
  expect_warning(fit <- tavisk(Surv(time, status) ~ group, data = tied(), pmix = 0.5,
                               nmix = Inf),
                 'method = "grouped" treats each time as an interval',
                 class = "tavisk_ties_warning")
  expect_gt(fit$ties$at.risk, 0.3)
  expect_true(fit$ties$at.risk.time %in% fit$time)
  expect_no_warning(grouped <- tavisk(Surv(time, status) ~ group, data = tied(), pmix = 0.5,
                                      nmix = Inf, method = "grouped"))
  expect_identical(grouped$method, "grouped")
  expect_true(is.na(grouped$ties$at.risk))
  expect_match(capture.output(print(grouped)), "life tables", all = FALSE)
})

test_that("thin rows are marked, in the table and at chosen times", {
  fit <- lung_fit()
  expect_identical(fit$thin.until, 61)
  expect_identical(as.data.frame(fit)$thin, fit$time < 61)
  at <- summary(fit, times = c(0, 60, 61, 2000))
  expect_identical(at$thin, c(TRUE, TRUE, FALSE, NA))
})

test_that("an effective nmix fits, and the bootstrap refuses it", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 227.5)
  expect_identical(fit$nmix, 227.5)
  expect_error(tavisk_bootstrap(fit, R = 10),
               "'nmix' must be a whole number from 1 to 2147483647 for the bootstrap")
})

test_that("a simultaneous band holds over its range only, with its own critical value", {
  pointwise <- lung_fit()
  fit <- lung_fit(band = "simultaneous", band.times = c(100, 600), seed = 1, band.draws = 200)
  expect_identical(fit$band, "simultaneous")
  expect_identical(fit$band.times, c(100, 600))
  expect_gt(fit$band.critical, pointwise$band.critical)
  expect_identical(pointwise$band.critical, pointwise$z)
  inside <- fit$time <= 600 & c(fit$time[-1L], Inf) > 100
  expect_true(all(is.na(fit$lower[!inside])) && !anyNA(fit$lower[inside]))
  expect_true(all(fit$lower[inside] <= pointwise$lower[inside]))
  expect_identical(is.na(summary(fit, times = c(50, 100, 600, 700))$upper),
                   c(TRUE, FALSE, FALSE, TRUE))
  # The quantiles keep the pointwise limits.
  expect_identical(quantile(fit, 0.5), quantile(pointwise, 0.5))
  expect_match(capture.output(print(fit)), "band: 95% simultaneous over \\[100, 600\\]",
               all = FALSE)
  # A seed past 2^53 as its digits, read by the core.
  big <- lung_fit(band = "simultaneous", band.times = c(100, 600), seed = "18446744073709551615",
                  band.draws = 50)
  expect_identical(big$seed, "18446744073709551615")
  difference <- contrast(fit, pmix = c(0.2, 0.8))
  expect_gt(attr(difference, "critical"), attr(contrast(pointwise, pmix = c(0.2, 0.8)),
                                               "critical"))
  # Before the range, all but the row in force at its start have no limits.
  before <- which(difference$time < 100)
  expect_true(all(is.na(difference$lower[before[-length(before)]])))
  expect_false(is.na(difference$lower[before[length(before)]]))
})

test_that("plots draw a simultaneous band over its range, named in the legend", {
  fit <- lung_fit(band = "simultaneous", band.times = c(100, 600), seed = 1, band.draws = 200)
  steps <- tavisk:::band_steps(fit)
  expect_identical(steps$rows$time[1L], 100)
  expect_identical(steps$end, 600)
  expect_true(all(steps$rows$time <= 600))
  expect_identical(tavisk:::band_legend(fit), "95% simultaneous band, [100, 600]")
  skip_if_not_installed("ggplot2")
  plot <- ggplot2::autoplot(fit)
  built <- ggplot2::ggplot_build(plot)
  ribbon <- which(vapply(plot$layers, function(l) inherits(l$geom, "GeomRibbon"), logical(1)))
  band <- built$data[[ribbon]]
  expect_identical(range(band$x), c(100, 600))
  expect_identical(levels(factor(plot$layers[[ribbon]]$data$what)),
                   "95% simultaneous band, [100, 600]")
})

test_that("one fit's legend has the band's own entry only where the band is simultaneous", {
  skip_if_not_installed("ggplot2")
  # The legend's boxes: the curve's and the band's merge into one for a
  # pointwise band, and the simultaneous band's entry stands beside it.
  boxes <- function(fit) {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    grob <- ggplot2::ggplotGrob(ggplot2::autoplot(fit))
    legend <- grob$grobs[[which(grob$layout$name == "guide-box")]]
    sum(legend$layout$name == "guides")
  }
  expect_identical(boxes(lung_fit()), 1L)
  expect_identical(boxes(lung_fit(band = "simultaneous", band.times = c(100, 600), seed = 1,
                                  band.draws = 200)), 2L)
})

test_that("a list of fits and a range name the simultaneous band where it is drawn", {
  legend <- "95% simultaneous band, [100, 600]"
  band <- lung_fit(band = "simultaneous", band.times = c(100, 600), seed = 1, band.draws = 200)
  plain <- suppressWarnings(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.6,
                                   nmix = 228))
  range <- suppressWarnings(tavisk(Surv(time, status) ~ sex, data = lung, pmix = c(0.3, 0.5),
                                   nmix = 228, band = "simultaneous",
                                   band.times = c(100, 600), seed = 1, band.draws = 200))
  skip_if_not_installed("ggplot2")
  # A list: the band's fit alone has the band's line under its label.
  keys <- levels(ggplot2::autoplot(list(one = band, two = plain))$data$key)
  expect_identical(keys, c(paste0("one\n", legend), "two"))
  expect_identical(levels(ggplot2::autoplot(list(one = band, two = plain),
                                            conf.int = FALSE)$data$key), c("one", "two"))
  # A range: one subtitle for its fits' bands, none where no band is drawn.
  expect_identical(ggplot2::autoplot(range, conf.int = TRUE)$labels$subtitle, legend)
  expect_null(ggplot2::autoplot(range)$labels$subtitle)
})
