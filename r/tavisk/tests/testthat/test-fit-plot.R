# SPDX-License-Identifier: MIT
# plot, tidy and autoplot of a tavisk() fit.

with_null_device <- function(code) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(code)
}

# veteran with pmix = 0: sample 1 (trt 1) ends at 553 days, and the three
# deaths of trt 2 after that are left out.
nan_tail_fit <- function() {
  tavisk(Surv(time, status) ~ trt, data = survival::veteran, pmix = 0, nmix = Inf)
}

test_that("plot draws a fit with rows left out, marks, legend and risk table without warnings", {
  fit <- nan_tail_fit()
  expect_gt(fit$rows.left.out, 0)
  with_null_device({
    expect_no_warning(plot(fit, mark.time = TRUE, legend = TRUE))
    # The curve runs from 0 to the last follow-up time of trt 1.
    expect_equal(graphics::par("usr")[1:2], c(0, fit$defined.to) + c(-1, 1) * 0.04 * fit$defined.to)
    drawn <- length(grDevices::recordPlot()[[1]])
    other <- tavisk(Surv(time, status) ~ trt, data = survival::veteran, pmix = 1, nmix = Inf)
    expect_no_warning(plot(other, add = TRUE, col = "red", conf.int = FALSE))
    # One more curve and nothing else.
    expect_identical(length(grDevices::recordPlot()[[1]]), drawn + 1L)
    expect_no_error(plot(fit, risk.table = TRUE, main = "veteran"))
  })
})

# The arguments of the graphics calls named routine (such as "C_rect") on
# the current device's display list.
drawn_calls <- function(routine) {
  calls <- Filter(function(entry) identical(entry[[2L]][[1L]]$name, routine),
                  grDevices::recordPlot()[[1L]])
  lapply(calls, function(entry) entry[[2L]][-1L])
}

test_that("the band is drawn step by step over the defined rows only", {
  fit <- nan_tail_fit()
  rectangles <- with_null_device({
    plot(fit)
    drawn_calls("C_rect")
  })
  expect_length(rectangles, 1L)
  corners <- rectangles[[1L]][1:4]
  expect_identical(unname(corners),
                   list(fit$time, fit$lower, c(fit$time[-1L], fit$defined.to), fit$upper))
})

test_that("the risk table gives the numbers at risk of each sample at the axis ticks", {
  fit <- nan_tail_fit()
  ticks <- c(0, 200, 400, 600)
  at <- tavisk:::curve_at(fit, ticks)
  expect_identical(list(at$n.risk1, at$n.risk2),
                   lapply(1:2, function(s) {
                     vapply(ticks, function(t) as.double(sum(survival::veteran$trt == s &
                                                                survival::veteran$time >= t)), 0)
                   }))
})

test_that("tidy follows broom's survfit tidier, with a row at every time up to the curve's end", {
  skip_if_not_installed("broom")
  fit <- nan_tail_fit()
  tidied <- broom::tidy(fit)
  expect_identical(names(tidied),
                   c("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2",
                     "n.censor2", "estimate", "std.error", "conf.high", "conf.low", "pmix"))
  # Every distinct time of veteran up to where the curve is defined, those
  # with censorings only too; the counts are each sample's, never pooled.
  kept <- survival::veteran$time[survival::veteran$time <= fit$defined.to]
  expect_identical(tidied$time, as.double(sort(unique(kept))))
  expect_identical(sum(tidied$n.censor1 + tidied$n.censor2), as.double(sum(survival::veteran$status[
    survival::veteran$time <= fit$defined.to] == 0)))
  expect_identical(tidied$n.risk1[1L], as.double(sum(survival::veteran$trt == 1)))
  at <- tavisk:::curve_at(fit, tidied$time)
  expect_identical(list(tidied$estimate, tidied$std.error, tidied$conf.low, tidied$conf.high),
                   list(at$surv, at$std.cumhaz, at$lower, at$upper))
})

test_that("autoplot draws a step curve with a ribbon", {
  skip_if_not_installed("ggplot2")
  fit <- nan_tail_fit()
  plot <- ggplot2::autoplot(fit, censor = FALSE)
  expect_s3_class(plot, "ggplot")
  geoms <- vapply(plot$layers, function(layer) class(layer$geom)[1L], character(1))
  expect_identical(geoms, c("GeomRibbon", "GeomPath"))
  built <- expect_no_warning(ggplot2::ggplot_build(plot))
  path <- built$data[[2L]]
  # Step corners from (0, 1) to the last follow-up time.
  expect_identical(range(path$x), c(0, fit$defined.to))
  expect_identical(path$y[1:2], c(1, 1))
  expect_identical(vapply(ggplot2::autoplot(fit, conf.int = FALSE, censor = FALSE)$layers,
                          function(layer) class(layer$geom)[1L], character(1)), "GeomPath")
})

test_that("lines() adds a fit's curve to the plot there, and plot passes only what it draws", {
  fit <- nan_tail_fit()
  other <- tavisk(Surv(time, status) ~ trt, data = survival::veteran, pmix = 1, nmix = Inf)
  with_null_device({
    plot(fit, conf.int = FALSE)
    before <- length(grDevices::recordPlot()[[1]])
    expect_identical(lines(other, col = "red", lty = 2, xpd = NA), other)
    # One more line, and no band: lines(survfit) draws none by default.
    expect_identical(length(grDevices::recordPlot()[[1]]), before + 1L)
    expect_error(lines(other, main = "title"),
                 "'main' is the new plot's, and add = TRUE draws on the plot there")
    expect_error(plot(fit, colour = "red"), "plot.tavisk_fit: unknown argument 'colour'")
    # The legend names the samples of non-zero weight and their weights.
    plot(tavisk(Surv(time, status) ~ trt, data = survival::veteran, pmix = 0.25, nmix = Inf),
         legend = TRUE)
    texts <- drawn_calls("C_text")
    expect_identical(texts[[length(texts)]][[2L]], "trt = 1 (weight 0.75), trt = 2 (weight 0.25)")
  })
})
