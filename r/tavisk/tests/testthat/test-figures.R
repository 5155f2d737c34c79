# SPDX-License-Identifier: MIT
# The figures and tables in the forms of ggplot2, broom, survminer and
# base graphics, on survival's lung: what each call returns, not pixels.

lung_fit <- function(pmix = 0.4) {
  tavisk(Surv(time, status) ~ sex, data = survival::lung, pmix = pmix, nmix = Inf)
}

geoms_of <- function(plot) vapply(plot$layers, function(l) class(l$geom)[1L], character(1))

with_device <- function(code) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(code)
}

# The arguments of each call of a graphics routine ("C_mtext", ...) on the
# current device's display list.
drawn <- function(routine) {
  calls <- Filter(function(entry) identical(entry[[2L]][[1L]]$name, routine),
                  grDevices::recordPlot()[[1L]])
  lapply(calls, function(entry) entry[[2L]][-1L])
}

test_that("autoplot draws band, line and censor marks for a fit, a range and a list", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  range <- lung_fit(seq(0.2, 0.6, 0.1))
  cases <- list(
    list(plot = ggplot2::autoplot(fit), geoms = c("GeomRibbon", "GeomPath", "GeomPoint"),
         colour = "ScaleDiscrete"),
    list(plot = ggplot2::autoplot(range), geoms = c("GeomPath", "GeomPoint"),
         colour = "ScaleContinuous"),
    list(plot = ggplot2::autoplot(list(women = lung_fit(0.9), men = fit), censor = FALSE),
         geoms = c("GeomRibbon", "GeomPath"), colour = "ScaleDiscrete"))
  for (case in cases) {
    expect_s3_class(case$plot, "ggplot")
    expect_identical(geoms_of(case$plot), case$geoms)
    expect_identical(case$plot$coordinates$limits$y, c(0, 1))
    built <- ggplot2::ggplot_build(case$plot)
    scale <- built$plot$scales$get_scales("colour")
    expect_s3_class(scale, case$colour)
  }
  # One fit's legend says what was mixed, each sample with its weight.
  one <- ggplot2::ggplot_build(cases[[1L]]$plot)$plot$scales$get_scales("colour")
  expect_identical(one$get_limits(), "sex = 1 (weight 0.6),\nsex = 2 (weight 0.4)")
  # The envelope is the core's, shaded step by step, with each end's band.
  shaded <- ggplot2::autoplot(range, kind = "envelope")
  expect_identical(geoms_of(shaded), c("GeomRibbon", "GeomPath"))
  ribbon <- ggplot2::ggplot_build(shaded)$data[[1L]]
  band <- envelope(range)
  expect_identical(ribbon$ymin[c(TRUE, FALSE)], band$low[!is.na(band$low)])
  expect_identical(unique(ggplot2::ggplot_build(shaded)$data[[2L]]$group), 1:4)
  expect_error(ggplot2::autoplot(range, kind = "envelope", censor = TRUE), "censor")
  # One curve per pmix, coloured by its pmix; legend names from the list.
  built <- ggplot2::ggplot_build(cases[[2L]]$plot)
  expect_length(unique(built$data[[1L]]$colour), length(range$pmix))
  legend <- ggplot2::ggplot_build(cases[[3L]]$plot)$plot$scales$get_scales("colour")
  expect_identical(legend$get_limits(), c("women", "men"))
  # The line starts at (0, 1) and its corners are the curve at every time.
  path <- ggplot2::ggplot_build(cases[[1L]]$plot)$data[[2L]]
  expect_identical(c(path$x[1L], path$y[1L]), c(0, 1))
  tidied <- tavisk:::tidy.tavisk_fit(fit)
  expect_identical(path$y[-(1:2)][c(TRUE, FALSE)], tidied$estimate)
})

test_that("autoplot stops at arguments it does not know, naming them", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  expect_error(ggplot2::autoplot(fit, mark.time = TRUE, risk.tabel = TRUE),
               "unknown arguments 'mark.time', 'risk.tabel'")
  expect_error(ggplot2::autoplot(lung_fit(c(0.2, 0.4)), colour = "red"), "'colour'")
  expect_error(ggplot2::autoplot(fit, censor = NA), "censor")
})

test_that("autoplot's censor marks are the samples' censorings, thinned to one per bin", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  marks <- ggplot2::ggplot_build(ggplot2::autoplot(fit))$data[[3L]]
  censored <- survival::lung$time[survival::lung$status == 1 &
                                    survival::lung$time <= fit$defined.to]
  expect_identical(marks$x, as.double(sort(unique(censored))))
  expect_identical(marks$y, tavisk:::curve_at(fit, marks$x)$surv)
  # A registry of 20000: every bin of the axis keeps its first censoring.
  set.seed(3)
  n <- 20000
  big <- data.frame(time = round(rexp(n, 1 / 500), 2), status = rbinom(n, 1, 0.6),
                    arm = rep(c("a", "b"), length.out = n))
  registry <- tavisk(Surv(time, status) ~ arm, data = big, pmix = 0.5, nmix = Inf)
  plot <- ggplot2::autoplot(registry, censor.bins = 100L)
  thinned <- ggplot2::ggplot_build(plot)$data[[3L]]$x
  end <- max(ggplot2::ggplot_build(plot)$data[[2L]]$x)
  every <- tavisk:::censor_times(registry)
  bins <- floor(every / (end / 100))
  expect_identical(thinned, every[!duplicated(bins)])
  expect_match(plot$labels$caption, "thinned")
  expect_null(ggplot2::autoplot(fit)$labels$caption)
})

# The risk table of autoplot(risk.table = TRUE), as it is made when drawn.
risk_table_of <- function(plot) tavisk:::gg_risk_table(plot, ggplot2::ggplot_build(plot))

test_that("autoplot's risk table counts each sample at the plot's breaks and saves", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  both <- ggplot2::autoplot(fit, risk.table = TRUE)
  expect_s3_class(both, c("tavisk_ggsurvplot", "ggplot"))
  table <- risk_table_of(both)
  expect_identical(geoms_of(table), "GeomText")
  rows <- table$data
  breaks <- c(0, 250, 500, 750, 1000)
  expect_identical(unique(rows$time), breaks)
  at <- tavisk:::curve_at(fit, breaks)
  expect_identical(rows$n, as.character(c(at$n.risk1, at$n.risk2)))
  expect_identical(unique(rows$row), c("sex = 1 (weight 0.6)", "sex = 2 (weight 0.4)"))
  # Custom times are labelled with their times under the counts.
  chosen <- risk_table_of(ggplot2::autoplot(fit, risk.table = TRUE, risk.times = c(0, 365, 730)))
  expect_identical(unique(chosen$data$time), c(0, 365, 730))
  expect_identical(ggplot2::ggplot_build(chosen)$layout$panel_params[[1L]]$x$get_labels(),
                   c("0", "365", "730"))
  expect_s3_class(ggplot2::ggplot_build(risk_table_of(both))$plot$theme$axis.text.x,
                  "element_blank")
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  ggplot2::ggsave(file, both, width = 6, height = 5, dpi = 50)
  expect_gt(file.size(file), 0)
})

test_that("autoplot with a risk table takes + like any ggplot, and the table follows", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  themed <- ggplot2::autoplot(fit, risk.table = TRUE) + ggplot2::theme_classic(base_size = 16) +
    ggplot2::scale_x_continuous(breaks = c(0, 300, 600, 900))
  expect_s3_class(themed, "tavisk_ggsurvplot")
  table <- risk_table_of(themed)
  # The table stands at the breaks the plot has now, in its theme.
  expect_identical(unique(table$data$time), c(0, 300, 600, 900))
  expect_identical(table$theme$text$size, 16)
  with_device(expect_no_warning(print(themed)))
  # The default theme is white, and a user's complete theme replaces it.
  expect_identical(ggplot2::autoplot(fit)$theme$panel.background$fill, "white")
})

test_that("autoplot takes xlim, fun and break.time.by", {
  skip_if_not_installed("ggplot2")
  fit <- lung_fit()
  plot <- ggplot2::autoplot(fit, fun = "event", xlim = c(0, 500), break.time.by = 100)
  built <- ggplot2::ggplot_build(plot)
  expect_identical(plot$coordinates$limits$x, c(0, 500))
  expect_identical(built$layout$panel_params[[1L]]$x$breaks[1:6], seq(0, 500, 100))
  path <- built$data[[2L]]
  corners <- tavisk:::step_corners(fit)
  expect_identical(path$y, 1 - corners$surv)
  # The marks are those within the axis, on the curve drawn.
  marks <- built$data[[3L]]
  expect_true(all(marks$x <= 500))
  expect_identical(marks$y, 1 - tavisk:::curve_at(fit, marks$x)$surv)
  hazard <- ggplot2::ggplot_build(ggplot2::autoplot(fit, fun = "cumhaz", censor = FALSE))
  expect_identical(hazard$data[[2L]]$y[-(1:2)][c(TRUE, FALSE)], tavisk:::defined_rows(fit)$cumhaz)
  expect_error(ggplot2::autoplot(fit, xlim = 500), "'xlim' must be two times")
  expect_error(ggplot2::autoplot(fit, break.time.by = -1), "'break.time.by' must be one positive")
  expect_error(ggplot2::autoplot(fit, fun = "log"), "'arg' should be one of")
})

test_that("risk rows: a sample of no weight has none, and the same sample is shown once", {
  skip_if_not_installed("ggplot2")
  men <- lung_fit(0)
  women <- lung_fit(1)
  half <- lung_fit(0.5)
  rows <- risk_table_of(ggplot2::autoplot(men, risk.table = TRUE))$data
  expect_identical(unique(rows$row), "sex = 1 (weight 1)")
  listed <- risk_table_of(ggplot2::autoplot(list(men = men, women = women, half = half),
                                            risk.table = TRUE))$data
  expect_identical(unique(listed$row), c("sex = 1 (weight 0.5 to 1)", "sex = 2 (weight 0.5 to 1)"))
  expect_identical(listed$n[listed$time == 0], c("138", "90"))
  # Fits of other data with the same groups are told apart by their names.
  later <- tavisk(Surv(time, status) ~ sex, data = subset(survival::lung, time > 100),
                  pmix = 0.5, nmix = Inf)
  both <- risk_table_of(ggplot2::autoplot(list(all = half, later = later), risk.table = TRUE))$data
  expect_identical(unique(both$row), c("all: sex = 1 (weight 0.5)", "all: sex = 2 (weight 0.5)",
                                       "later: sex = 1 (weight 0.5)",
                                       "later: sex = 2 (weight 0.5)"))
  # The range: one row per sample, with the range of its weights.
  ranged <- risk_table_of(ggplot2::autoplot(lung_fit(c(0, 0.4)), risk.table = TRUE))$data
  expect_identical(unique(ranged$row), c("sex = 1 (weight 0.6 to 1)", "sex = 2 (weight 0.4)"))
})

test_that("labels of any length are cut with an ellipsis, and every text is drawn as given", {
  skip_if_not_installed("ggplot2")
  long <- strrep("a very long name of a group ", 4000)  # 112 kB
  data <- survival::lung
  data$arm <- ifelse(data$sex == 1, long, "from $5 to $10")
  fit <- tavisk(Surv(time, status) ~ arm, data = data, pmix = 0.5, nmix = Inf)
  plot <- ggplot2::autoplot(fit, risk.table = TRUE, title = "from $5 to $10, $$")
  labels <- ggplot2::ggplot_build(plot)$plot$scales$get_scales("colour")$get_limits()
  expect_lte(max(nchar(sub(",$", "", strsplit(labels, "\n")[[1L]]))), tavisk:::label_width)
  expect_match(labels, "\u2026")
  rows <- unique(risk_table_of(plot)$data$row)
  expect_true(all(nchar(rows) <= tavisk:::label_width))
  expect_true("arm = from $5 to $10 (weight 0.5)" %in% rows)
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  expect_no_error(ggplot2::ggsave(file, plot, width = 6, height = 5, dpi = 50))
})

test_that("glance gives one row: counts, median with limits, rmean, the check, pmix", {
  skip_if_not_installed("broom")
  fit <- lung_fit()
  row <- broom::glance(fit, rmean = 365)
  expect_identical(nrow(row), 1L)
  q <- quantile(fit, 0.5)
  area <- rmean(fit, 365)
  expect_identical(unlist(row[c("n", "events", "median", "conf.low", "conf.high", "rmean",
                                "statistic", "p.value", "pmix", "nmix")], use.names = FALSE),
                   c(228, 165, unname(c(q$quantile, q$lower, q$upper)), area$rmean,
                     fit$check$statistic, fit$check$p.value, 0.4, Inf))
  expect_false("rmean" %in% names(broom::glance(fit)))
  ranged <- broom::glance(lung_fit(c(0.2, 0.4)))
  expect_identical(ranged$pmix, c(0.2, 0.4))
  expect_identical(unique(broom::tidy(lung_fit(c(0.2, 0.4)))$pmix), c(0.2, 0.4))
  expect_error(broom::tidy(fit, conf.int = TRUE), "unknown argument 'conf.int'")
})

test_that("as_survfit carries each sample's numbers as a stratum under the mixture's curve", {
  fit <- lung_fit()
  curve <- as_survfit(fit)
  expect_s3_class(curve, "survfit")
  expect_identical(names(curve$strata), c("sex=1", "sex=2"))
  times <- c(100, 365, 700)
  read <- summary(curve, times = times)
  at <- summary(fit, times = times)
  expect_equal(read$surv, rep(at$surv, 2L), tolerance = 1e-15)
  expect_identical(read$n.risk, c(at$n.risk1, at$n.risk2))
  # A sample of no weight is no stratum.
  expect_identical(names(as_survfit(lung_fit(0))$strata), "sex=1")
  skip_if_not_installed("survminer")
  q <- quantile(fit, 0.5)
  # survminer's own code calls dplyr's deprecated select_(), which warns.
  median <- suppressWarnings(survminer::surv_median(curve))
  expect_identical(unlist(median[c("median", "lower", "upper")], use.names = FALSE),
                   rep(unname(c(q$quantile, q$lower, q$upper)), each = 2L))
})

test_that("ggsurvplot(as_survfit(fit), risk.table = TRUE) counts each sample on its own", {
  skip_if_not_installed("survminer")
  lung <- survival::lung
  men <- sum(lung$sex == 1)
  women <- sum(lung$sex == 2)
  expect_identical(c(men, women), c(138L, 90L))
  for (pmix in c(0, 0.4)) {
    drawn <- suppressWarnings(survminer::ggsurvplot(as_survfit(lung_fit(pmix)),
                                                    risk.table = TRUE))
    expect_true("GeomStep" %in% geoms_of(drawn$plot))
    rows <- drawn$table$data
    at_zero <- rows[rows$time == 0, ]
    expected <- if (pmix == 0) c("sex=1" = men) else c("sex=1" = men, "sex=2" = women)
    expect_identical(stats::setNames(as.integer(at_zero$n.risk), as.character(at_zero$strata)),
                     expected)
    expect_false(any(rows$n.risk == men + women))
    # Each sample's number at risk at each time, as survfit counts it.
    for (s in names(expected)) {
      mine <- rows[rows$strata == s, ]
      sex <- as.integer(sub("sex=", "", s))
      counted <- vapply(mine$time, function(t) sum(lung$sex == sex & lung$time >= t), 0L)
      defined <- mine$time <= lung_fit(pmix)$defined.to
      expect_identical(as.integer(mine$n.risk[defined]), counted[defined])
    }
  }
})

test_that("base plot draws event and cumhaz scales, in xscale units, without warnings", {
  fit <- lung_fit()
  with_device({
    expect_no_warning(plot(fit, fun = "event", xscale = 365.25, mark.time = TRUE))
    expect_equal(graphics::par("usr")[1:2], c(0, fit$defined.to / 365.25) +
                   c(-1, 1) * 0.04 * fit$defined.to / 365.25)
    rectangles <- drawn("C_rect")[[1L]]
    expect_identical(rectangles[[2L]], 1 - fit$upper)
    expect_no_warning(plot(fit, cumhaz = TRUE))
    expect_equal(graphics::par("usr")[4L], 1.04 * max(-log(fit$lower), fit$cumhaz))
    # A range's curves share one risk table, at the times asked for.
    expect_no_warning(plot(lung_fit(c(0.2, 0.5)), mark.time = TRUE, risk.table = TRUE,
                           risk.times = c(0, 500)))
    texts <- drawn("C_mtext")
    counts <- Filter(function(call) length(call[[1L]]) == 2L, texts)
    expect_identical(lapply(counts, `[[`, 1L), list(c("138", "20"), c("90", "21")))
  })
})

test_that("legends add up, and risk-table labels stay clear of six-digit counts", {
  fit <- lung_fit()
  with_device({
    plot(fit, legend = TRUE, label = "first")
    plot(lung_fit(0.2), add = TRUE, col = "red", legend = TRUE, label = "second")
    texts <- drawn("C_text")
    expect_identical(texts[[length(texts)]][[2L]], c("first", "second"))
    # A plot made by other means starts a legend of its own.
    graphics::plot(c(0, 2000), c(0, 1), type = "n")
    plot(fit, add = TRUE, legend = TRUE, label = "third")
    texts <- drawn("C_text")
    expect_identical(texts[[length(texts)]][[2L]], "third")
  })
  set.seed(1)
  n <- 400000
  big <- data.frame(time = rexp(n), status = 1,
                    region = rep(c("north", "south"), c(n * 0.6, n * 0.4)))
  registry <- tavisk(Surv(time, status) ~ region, data = big, pmix = 0.3, nmix = Inf)
  with_device({
    plot(registry, risk.table = TRUE, xaxt = "n", risk.times = c(0, 2, 4))
    graphics::axis(1, at = c(0, 2, 4))
    texts <- drawn("C_mtext")
    label <- Find(function(call) identical(call[[1L]], "region = north (weight 0.7)"), texts)
    counts <- Find(function(call) identical(call[[1L]][1L], "240000"), texts)
    expect_identical(counts[[5L]], c(0, 2, 4))
    # The label ends (adj = 1) left of the first count's left edge.
    half <- graphics::strwidth("240000", cex = 0.8) / 2
    expect_lt(label[[5L]], 0 - half)
  })
})

test_that("quantile, median and summary of a bootstrap give the bootstrap's limits", {
  skip_if_not_installed("future.apply")
  fit <- lung_fit()
  boot <- tavisk_bootstrap(fit, R = 60, seed = 5)
  q <- quantile(boot, probs = c(0.25, 0.5))
  # Each replicate's quantile is the first table time at which its curve
  # is at or below 1 - p (no replicate lies flat at it here).
  first_below <- function(p) {
    apply(boot$curves, 2L, function(curve) boot$time[which(curve <= 1 - p)[1L]])
  }
  for (i in 1:2) {
    drawn <- first_below(c(0.25, 0.5)[i])
    limits <- stats::quantile(drawn, c(0.025, 0.975), type = 7, names = FALSE)
    expect_identical(unname(c(q$lower[i], q$upper[i])), limits)
    expect_identical(unname(q$std.err[i]), stats::sd(drawn))
  }
  expect_identical(median(boot), quantile(fit, 0.5, conf.int = FALSE))
  past <- fit$defined.to + 1
  s <- summary(boot, times = c(0, boot$time[20], boot$time[20] + 0.5, past))
  expect_s3_class(s, "summary.tavisk_bootstrap")
  expect_identical(s$boot.lower, c(1, boot$boot.lower[20], boot$boot.lower[20], NA))
  expect_identical(s$boot.upper[2:3], rep(boot$boot.upper[20], 2))
  expect_identical(s$n.boot[4], 0L)  # past the end of the curve: no replicate counts
  expect_identical(s$surv, summary(fit, times = s$time)$surv)
})

test_that("format(summary(fit, times)) gives the paper table", {
  fit <- lung_fit()
  s <- summary(fit, times = c(180, 365, 730))
  table <- format(s)
  expect_s3_class(table, "tavisk_paper_table")
  # The headings are the core's, as every front end writes them.
  expect_identical(colnames(table), c("time", paste0("sex = ", rep(1:2, each = 3L), ": ",
                                                     c("at risk", "events", "censored")),
                                      "S(t) (95% CI)"))
  expect_identical(unclass(table)[, 1L], c("180", "365", "730"))
  expect_identical(unclass(table)[, 8L],
                   sprintf("%.2f (%.2f to %.2f)", s$surv, s$lower, s$upper))
  expect_identical(unclass(table)[, 2L], as.character(s$n.risk1))
  expect_identical(unclass(table)[, 7L], as.character(s$n.censor2))
  printed <- utils::capture.output(print(table))
  expect_match(printed[1L], "sex = 1: at risk.*sex = 2: censored")
  expect_length(printed, 1L + 3L)
})
