# SPDX-License-Identifier: MIT
# tavisk(): the one-call fit from a Surv(time, status) ~ group formula.
# z, the library's band multiplier, comes from helper-cases.R.

library(survival)

# Three data sets of the survival package and the records of each sample.
# lung codes its status 1/2 and colon is taken at its deaths (subset).
data_sets <- list(
  lung = list(data = survival::lung, formula = Surv(time, status) ~ sex, group = "sex"),
  veteran = list(data = survival::veteran, formula = Surv(time, status) ~ trt, group = "trt"),
  colon = list(data = survival::colon, formula = Surv(time, status) ~ sex, group = "sex",
               subset = quote(etype == 2)))

records_of <- function(set) {
  if (is.null(set$subset)) set$data else set$data[eval(set$subset, set$data), ]
}

fit_set <- function(set, ...) {
  if (is.null(set$subset)) {
    tavisk(set$formula, data = set$data, ...)
  } else {
    eval(bquote(tavisk(.(set$formula), data = .(set$data), subset = .(set$subset), ...)))
  }
}

relative_error <- function(actual, expected) {
  ifelse(actual == expected, 0, abs(actual - expected) / abs(expected))
}

expect_close <- function(actual, expected, label, tolerance = 1e-12) {
  err <- relative_error(actual, expected)
  expect_true(length(actual) == length(expected) && all(is.finite(err)) && max(err) <= tolerance,
              label = sprintf("%s: max relative error %g", label, max(err)))
}

one_sample_survfit <- function(records, sample_records, stype = 2, ...) {
  survfit(Surv(time, status) ~ 1, data = sample_records, stype = stype, ctype = 1, ...)
}

# Every method at pmix 0 and 1 is that sample's own survfit curve: the
# library's exp(-H) form is survfit's stype = 2, and the mixture of the
# samples' curves takes stype over.
methods <- list(hazard = list(method = "hazard", stype = 1, survfit_stype = 2),
                kaplan_meier = list(method = "curves", stype = 1, survfit_stype = 1),
                nelson_aalen = list(method = "curves", stype = 2, survfit_stype = 2))

test_that("pmix 0 and 1 give each sample's survfit curve, n.risk and n.event, for every method", {
  for (name in names(data_sets)) {
    set <- data_sets[[name]]
    records <- records_of(set)
    for (m in methods) for (sample in 1:2) {
      fit <- fit_set(set, pmix = sample - 1, nmix = Inf, method = m$method, stype = m$stype)
      in_sample <- records[as.character(records[[set$group]]) == fit$labels[sample], ]
      expected <- summary(one_sample_survfit(records, in_sample, stype = m$survfit_stype,
                                             conf.int = 2 * stats::pnorm(z) - 1))
      table <- as.data.frame(fit)
      # survfit's rows are the sample's own event times.
      mine <- table[table[[paste0("n.event", sample)]] > 0, ]
      label <- sprintf("%s, %s, sample %d (%s = %s)", name, m$method, sample, set$group,
                       fit$labels[sample])
      expect_identical(mine$time, expected$time, label = paste(label, "time"))
      expect_identical(mine[[paste0("n.risk", sample)]], expected$n.risk, label = paste(label, "n.risk"))
      expect_identical(mine[[paste0("n.event", sample)]], expected$n.event, label = paste(label, "n.event"))
      # Where a Kaplan-Meier curve reaches 0, survfit has no standard error
      # (NaN) and no limits; the core takes the variance of a curve at 0 as
      # 0, so that a mixture keeps its band when one sample dies out.
      at_zero <- expected$surv == 0
      expect_identical(mine$std.err[at_zero], rep(0, sum(at_zero)), label = label)
      for (column in c("surv", "std.err", "lower", "upper")) {
        expect_close(mine[[column]][!at_zero], expected[[column]][!at_zero], paste(label, column))
      }
      expect_identical(fit$n[sample], nrow(in_sample))
    }
  }
})

test_that("conf.int and conf.type give survfit's limits, every conf.type", {
  set <- data_sets$veteran
  records <- records_of(set)
  in_sample <- records[records$trt == 1, ]
  for (m in methods) for (type in c("log", "log-log", "plain", "logit", "arcsin")) {
    fit <- fit_set(set, pmix = 0, nmix = Inf, conf.int = 0.9, conf.type = type,
                   method = m$method, stype = m$stype)
    expected <- summary(one_sample_survfit(records, in_sample, stype = m$survfit_stype,
                                           conf.int = 0.9, conf.type = type))
    mine <- as.data.frame(fit)[fit$n.event1 > 0, ]
    label <- paste(m$method, m$stype, type)
    defined <- expected$surv > 0
    expect_close(mine$lower[defined], expected$lower[defined], paste(label, "lower"))
    expect_close(mine$upper[defined], expected$upper[defined], paste(label, "upper"))
    expect_identical(fit$conf.int, 0.9)
  }
})

test_that("the table's columns, the library's H and se(H), and the capped upper limit", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  table <- as.data.frame(fit)
  expect_identical(names(table), c("time", "n.risk1", "n.event1", "n.censor1", "n.risk2",
                                   "n.event2", "n.censor2", "surv", "std.err", "lower", "upper",
                                   "cumhaz", "std.cumhaz", "thin"))
  # Rows where a sample of weight has fewer than 3 deaths are thin.
  expect_type(table$thin, "logical")
  expect_identical(table$thin, table$time < fit$thin.until)
  # Up to 965 days, where sample 2's follow-up ends with a censoring.
  expect_identical(fit$defined.to, 965)
  events <- sort(unique(lung$time[lung$status == 2]))
  expect_identical(table$time, events[events <= 965])
  expect_identical(fit$rows.left.out, as.double(sum(events > 965)))
  expect_identical(exp(-table$cumhaz), table$surv)
  expect_identical(table$std.cumhaz * table$surv, table$std.err)
  expect_identical(table$upper, pmin(fit$upper.uncapped, 1))
  expect_true(any(fit$upper.uncapped > 1))
  expect_identical(summary(fit)$surv, table$surv)
  expect_identical(fit$labels, c("1", "2"))
  expect_identical(fit$z, z)
  censored <- lung[lung$status == 1 & lung$sex == 1, "time"]
  expect_identical(sum(table$n.censor1), as.double(sum(censored %in% table$time)))
})

test_that("rows = \"event\" is the library's output on tavisk_tables, bit for bit", {
  for (name in names(data_sets)) {
    set <- data_sets[[name]]
    records <- records_of(set)
    tables <- tavisk_tables(records$time, as.integer(records$status == max(records$status)),
                            records[[set$group]])
    for (pmix in c(0, 0.3, 1)) {
      est <- tavisk_estimate(tables$tab1, tables$tab2, pmix, 50L, tables$grid)
      fit <- suppressWarnings(fit_set(set, pmix = pmix, nmix = 50, rows = "event"))
      label <- sprintf("%s, pmix %g", name, pmix)
      kept <- est$time <= fit$defined.to
      expect_false(anyNA(est$surv[kept]), label = label)
      expect_identical(fit$rows.left.out, as.double(sum(!kept)), label = label)
      expect_same_bits(fit$time, est$time[kept], paste(label, "time"))
      expect_same_bits(fit$surv, est$surv[kept], paste(label, "surv"))
      expect_same_bits(fit$std.err, est$std.err[kept], paste(label, "std.err"))
      # (The limits with pmix from trials take pmix's Wilson interval, not the
      # library's binomial variance: the conformance table checks them.)
      expect_identical(fit$n.event2, est$share2[kept], label = label)
      # rows = "time" holds the values of the last grid row of each time.
      by_time <- suppressWarnings(fit_set(set, pmix = pmix, nmix = 50))
      last <- !duplicated(fit$time, fromLast = TRUE)
      expect_same_bits(by_time$surv, fit$surv[last], paste(label, "rows = time"))
      expect_same_bits(by_time$std.err, fit$std.err[last], paste(label, "rows = time"))
    }
  }
})

test_that("the curve ends where a sample of weight is followed no further, and says why", {
  # veteran: trt 1 ends with a death at 553 days; trt 2 has deaths at 587,
  # 991 and 999, which weigh nothing at pmix = 0.
  fit <- tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0, nmix = Inf)
  expect_identical(fit$rows.left.out, 3)
  expect_identical(fit$defined.to, 553)
  expect_identical(max(fit$time), 553)
  expect_match(capture.output(print(fit)),
               "undefined after time 553: no sample of non-zero weight is followed past it; 3 event times left out",
               all = FALSE, fixed = TRUE)
  # lung at pmix 0.4: sample 2 ends with a censoring at 965 days; sample 1
  # goes on, but the mixture is not known past 965.  Never carried forward.
  lung_fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  expect_match(capture.output(print(lung_fit)),
               "undefined after time 965: sample 2's follow-up ends there with a censoring",
               all = FALSE, fixed = TRUE)
  at <- summary(lung_fit, times = c(900, 965, 966, 2000))
  expect_identical(is.na(at$surv), c(FALSE, FALSE, TRUE, TRUE))
})

test_that("group order: factor levels, reference, byte order of strings, numbers, logicals", {
  time <- c(5, 8, 2, 9, 4, 7, 3, 6)
  status <- c(1, 1, 1, 0, 1, 1, 0, 1)
  two <- rep(1:2, 4)
  cases <- list(
    list(group = factor(c("placebo", "drug")[two], levels = c("placebo", "unused", "drug")),
         first = "placebo"),
    list(group = factor(c("placebo", "drug")[two], levels = c("placebo", "drug")),
         reference = "drug", first = "drug"),
    list(group = c("b", "B")[two], first = "B"),               # byte order, not the locale's
    list(group = c("b", "B")[two], reference = "b", first = "b"),
    list(group = c(10, 9)[two], first = "9"),                  # numeric order, not text
    list(group = c(10, 9)[two], reference = 10, first = "10"),
    list(group = c(TRUE, FALSE)[two], first = "FALSE"))
  for (case in cases) {
    d <- data.frame(time = time, status = status)
    d$group <- case$group
    fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = 0, nmix = Inf,
                  reference = case$reference)
    info <- paste(case$first, "from", paste(unique(as.character(case$group)), collapse = "/"))
    expect_identical(fit$labels[1L], case$first, info = info)
    in_first <- as.character(case$group) == case$first
    expect_identical(fit$n, c(sum(in_first), sum(!in_first)), info = info)
    # With pmix = 0 the curve is sample 1's: its events are those of the first group.
    expect_identical(sum(fit$n.event1), sum(status[in_first]), info = info)
    expect_match(capture.output(print(fit))[3L], paste0("sample 1: group = ", case$first, " "),
                 info = info)
  }
})

test_that("missing values are dropped by na.action, counted and printed", {
  d <- lung
  d$sex[c(3, 7)] <- NA
  fit <- tavisk(Surv(time, status) ~ sex, data = d, pmix = 0.5, nmix = 10)
  expect_identical(sum(fit$n), nrow(lung) - 2L)
  expect_identical(as.vector(fit$na.action), c(3L, 7L))
  expect_match(capture.output(print(fit)), "dropped 2 records with missing values", all = FALSE)
  expect_error(tavisk(Surv(time, status) ~ sex, data = d, pmix = 0.5, nmix = 10,
                      na.action = na.fail), "missing values")
  excluded <- tavisk(Surv(time, status) ~ sex, data = d, pmix = 0.5, nmix = 10,
                     na.action = "na.exclude")
  expect_s3_class(excluded$na.action, "exclude")
  expect_identical(excluded$surv, fit$surv)
  # subset selects before the fit, as in survfit.
  men <- tavisk(Surv(time, status) ~ sex, data = lung, subset = age > 60, pmix = 0.5, nmix = 10)
  expect_identical(sum(men$n), sum(lung$age > 60))
})

test_that("Surv(time, status) read as two columns gives what Surv() gives, NAs and all", {
  # A plain Surv(time, status) skips building the Surv matrix; the fit must
  # be the one that the Surv object itself gives, column for column, with
  # the same records dropped.
  d <- lung
  d$time[5] <- NA
  d$status[9] <- NA
  d$sex[11] <- NA
  d$dead <- d$status == 2
  d$y <- with(d, Surv(time, status))
  d$y_dead <- with(d, Surv(time, dead))
  d$y_shifted <- with(d, Surv(time - 0.5, status))
  cases <- list(
    list(plain = Surv(time, status) ~ sex, via = y ~ sex),
    list(plain = survival::Surv(time, status) ~ sex, via = y ~ sex),
    list(plain = Surv(time, dead) ~ sex, via = y_dead ~ sex),
    list(plain = Surv(time, status == 2) ~ factor(sex), via = y_dead ~ factor(sex)),
    list(plain = Surv(time - 0.5, status) ~ sex, via = y_shifted ~ sex))
  for (case in cases) {
    plain <- tavisk(case$plain, data = d, subset = age > 50, pmix = 0.3, nmix = 40)
    via <- tavisk(case$via, data = d, subset = age > 50, pmix = 0.3, nmix = 40)
    for (column in c("time", "n.risk", "n.event", "n.censor", "surv", "std.err", "lower", "upper"))
      expect_same_bits(plain[[column]], via[[column]], paste(deparse(case$plain), column))
    expect_identical(as.vector(plain$na.action), as.vector(via$na.action))
  }
  # A Surv() of the caller's own is the one the formula means.
  Surv <- function(time, event) survival::Surv(time, 1 - event)
  own <- tavisk(Surv(time, status) ~ trt, data = veteran, pmix = 0.5, nmix = 10)
  flipped <- tavisk(survival::Surv(time, 1 - status) ~ trt, data = veteran, pmix = 0.5, nmix = 10)
  expect_same_bits(own$surv, flipped$surv, "the caller's Surv()")
})

test_that("quantile and median follow quantile.survfit, plateaus at 1 - p included", {
  # Sample "a": H = 1/6071 + 1/38 + 1/6 + 1/2 is log(2) within 7e-9, so
  # from time 4 the curve sits at 0.5, within survfit's tolerance, until
  # the last subject's event at 6, or to the end of follow-up at 7 when
  # that subject is censored.
  plateau <- function(last_time, last_status) {
    data.frame(time = c(1, rep(1.5, 6032), 2, rep(2.5, 31), 3, rep(3.5, 3), 4, last_time),
               status = c(1, rep(0, 6032), 1, rep(0, 31), 1, rep(0, 3), 1, last_status))
  }
  records <- list(
    lung = lung[lung$sex == 1, c("time", "status")],
    veteran = veteran[veteran$trt == 2, c("time", "status")],
    plateau_then_event = plateau(6, 1),
    plateau_to_the_end = plateau(7, 0))
  # Sample "b" has events before, within and after sample "a"'s follow-up.
  other <- data.frame(time = c(0.5, 4.5, 100), status = c(1, 1, 1))
  for (name in names(records)) {
    own <- records[[name]]
    own$status <- as.integer(own$status == max(own$status))
    d <- rbind(cbind(own, group = "a"), cbind(other, group = "b"))
    # Sample "a" alone weighs; the censoring check compares it with "b".
    fit <- suppressWarnings(tavisk(Surv(time, status) ~ group, data = d, pmix = 0, nmix = Inf))
    expected <- quantile(one_sample_survfit(own, own, conf.int = 2 * stats::pnorm(z) - 1),
                         probs = c(0.1, 0.25, 0.5, 0.75, 0.9))
    mine <- quantile(fit, probs = c(0.1, 0.25, 0.5, 0.75, 0.9))
    for (part in c("quantile", "lower", "upper")) {
      expect_identical(mine[[part]], expected[[part]], label = paste(name, part))
    }
    # median() is the quantile at 0.5 alone, as survfit's: a curve that
    # ends on its plateau at 0.5 has no median of its own (findq gives up
    # when the curve never reaches the smallest probability asked for,
    # without the tolerance), though quantile() finds one among others.
    alone <- quantile(one_sample_survfit(own, own, conf.int = 2 * stats::pnorm(z) - 1),
                      probs = 0.5, conf.int = FALSE)
    expect_identical(median(fit), alone, label = name)
  }
  # The two plateaus: a midpoint between steps, and one to the last time.
  medians <- vapply(records[c("plateau_then_event", "plateau_to_the_end")], function(own) {
    d <- rbind(cbind(own, group = "a"), cbind(other, group = "b"))
    fit <- suppressWarnings(tavisk(Surv(time, status) ~ group, data = d, pmix = 0, nmix = Inf))
    quantile(fit, c(0.25, 0.5))$quantile[["50"]]
  }, double(1))
  expect_identical(unname(medians), c((4 + 6) / 2, (4 + 7) / 2))
})

test_that("the check of the weights speaks up on unequal censoring that harms the band only", {
  set.seed(7)
  n <- 150
  simulate <- function(censor_rate2) {
    time <- c(rexp(n, 1), rexp(n, 2))
    censor <- c(rexp(n, 0.5), rexp(n, censor_rate2))
    data.frame(time = pmin(time, censor), status = as.integer(time <= censor),
               group = rep(c("a", "b"), each = n))
  }
  warning_line <- "the at-risk weights differ from the samples' own curves"
  expect_warning(unequal <- tavisk(Surv(time, status) ~ group, data = simulate(10), pmix = 0.3,
                                   nmix = 100),
                 warning_line, class = "tavisk_censoring_warning")
  expect_no_warning(equal <- tavisk(Surv(time, status) ~ group, data = simulate(0.5),
                                    pmix = 0.3, nmix = 100))
  # Significant, but its bias small beside the band: its line says so, and
  # nothing warns.
  expect_no_warning(slight <- tavisk(Surv(time, status) ~ group, data = simulate(3),
                                     pmix = 0.3, nmix = 100))
  expect_gt(equal$check$p.value, 0.01)
  expect_lt(unequal$check$p.value, 0.01)
  expect_gte(unequal$check$harm, 0.5)
  expect_lt(slight$check$p.value, 0.01)
  expect_lt(slight$check$harm, 0.5)
  expect_match(capture.output(print(slight$check)), "is small beside the band \\(half-width")
  expect_false(any(grepl(warning_line, capture.output(print(equal)))))
  expect_true(any(grepl(warning_line, capture.output(print(unequal)))))
  # Below 1,000 a sample the study found neither band reliable where it fires.
  expect_match(capture.output(print(unequal)), "report both$", all = FALSE)
  # The curves method's estimate has no such bias, and no warning.
  expect_no_warning(curves <- tavisk(Surv(time, status) ~ group, data = simulate(10),
                                     pmix = 0.3, nmix = 100, method = "curves"))
  expect_true(is.na(curves$check$harm))
  # The list's fields: the largest difference in its standard errors, its
  # time (a time of the table), and print() gives the summary's line.
  check <- unequal$check
  expect_identical(names(check), c("statistic", "p.value", "time", "difference",
                                   "surv.difference", "harm", "times", "warns"))
  expect_true(check$warns)
  expect_false(slight$check$warns)
  expect_identical(check$statistic, abs(check$difference))
  expect_true(check$time %in% unequal$time)
  expect_identical(capture.output(print(check)),
                   unequal$notes$text[unequal$notes$kind == "check"])
  expect_match(capture.output(print(check)), sprintf(
    "largest difference %s standard errors, at time", format(signif(check$difference, 3))))
  # No test: NA, and the line says why.
  none <- tavisk(Surv(time, rep(1, 4)) ~ g, data = data.frame(time = 1:4, g = c(1, 2, 1, 2)),
                 pmix = 0.5, nmix = 4)
  expect_true(is.na(none$check$p.value) && is.na(none$check$difference))
  expect_identical(none$check$times, 0)
  expect_match(capture.output(print(none)), "weights checked\\? no: no event time has 5",
               all = FALSE)
  alone <- tavisk(Surv(time, status) ~ group, data = simulate(3), pmix = 0, nmix = Inf)
  expect_true(is.na(alone$check$p.value))
  expect_match(capture.output(print(alone)),
               "weights checked\\? no: with pmix = 0 one sample alone makes the curve",
               all = FALSE)
})

test_that("pmix at 0 or 1 with a finite nmix warns; a known pmix does not", {
  d <- data.frame(time = c(1, 2, 3, 4, 5, 6), status = 1, g = rep(c("a", "b"), 3))
  expect_warning(tavisk(Surv(time, status) ~ g, data = d, pmix = 0, nmix = 10),
                 "binomial variance of zero", class = "tavisk_pmix_warning")
  expect_no_warning(known <- tavisk(Surv(time, status) ~ g, data = d, pmix = 0, nmix = Inf))
  expect_match(capture.output(print(known)), "pmix = 0 \\(weight of g = b\\), pmix known",
               all = FALSE)
})

test_that("a sample of one subject says what cannot be estimated", {
  d <- data.frame(time = c(1, 2, 3, 4, 5), status = c(1, 1, 0, 1, 1), g = c("a", "a", "a", "a", "b"))
  fit <- tavisk(Surv(time, status) ~ g, data = d, pmix = 0.5, nmix = 10)
  expect_true(all(is.na(fit$std.err)))
  expect_match(capture.output(print(fit)),
               "sample 2 has a single subject: .* the standard error and the band cannot be estimated",
               all = FALSE)
})

test_that("a fit read back from a file gives the same numbers", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  path <- tempfile(fileext = ".rds")
  saveRDS(fit, path)
  again <- readRDS(path)
  unlink(path)
  expect_identical(quantile(again, c(0.25, 0.5)), quantile(fit, c(0.25, 0.5)))
  expect_identical(summary(again, times = c(100, 500)), summary(fit, times = c(100, 500)))
})

test_that("print summarises in a few lines", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  printed <- capture.output(print(fit))
  expect_identical(printed[1:5], c(
    "tavisk: mixture of two samples, Surv(time, status) ~ sex",
    "  read: time = time, event = status (1/2, 2 = event), group = sex",
    "  sample 1: sex = 1   n = 138   events = 112   censored = 26",
    "  sample 2: sex = 2   n =  90   events =  53   censored = 37",
    "  mixture: pmix = 0.4 (weight of sex = 2), nmix = 228"))
  q <- quantile(fit, 0.5)
  expect_identical(printed[6L], sprintf("  median %s (95%% CI %s to %s)", format(q$quantile),
                                        format(q$lower), format(q$upper)))
  expect_match(printed[7L], paste0("^  weights checked against the samples' own curves: ",
                                   "largest difference [0-9.-]+ standard errors, at time [0-9]+, ",
                                   "p = 0[.][0-9]+$"))
  # Sample 2's third death is at day 61: the band before it rests on too few.
  expect_match(printed[8L], "^  the band is unreliable before time 61: sample 2 has fewer than 3 ")
  expect_match(printed[9L], "^  undefined after time 965: ")
  expect_length(printed, 9L)
})

test_that("summary at chosen times gives the numbers at risk and the step in force", {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
  times <- c(0, 5, 100.5, 365, 2000)
  at <- summary(fit, times = times)
  expect_s3_class(at, "summary.tavisk_fit")
  expect_identical(at$time, times)
  at_risk <- function(s) vapply(times, function(t) as.double(sum(lung$sex == s & lung$time >= t)), 0)
  expect_identical(at$n.risk1, at_risk(1))
  expect_identical(at$n.risk2, at_risk(2))
  counted <- function(status) function(from, to) {
    as.double(sum(lung$sex == 1 & lung$status == status & lung$time > from & lung$time <= to))
  }
  expect_identical(at$n.event1, mapply(counted(2), c(-Inf, times[-5]), times))
  expect_identical(at$n.censor1, mapply(counted(1), c(-Inf, times[-5]), times))
  table <- as.data.frame(fit)
  in_force <- vapply(times[2:4], function(t) max(which(table$time <= t)), 0L)
  expect_identical(at$surv, c(1, table$surv[in_force], NA))
  expect_identical(at$lower, c(1, table$lower[in_force], NA))
  expect_match(capture.output(print(at))[1L], "mixture of sex = 1 and sex = 2, pmix = 0.4")
  expect_error(summary(fit, times = "1"), "'times' must be numeric")
})

test_that("every refusal says what is wrong", {
  three <- data.frame(time = 1:6, status = 1, g = c("a", "b", "c"))
  cases <- list(
    list(call = quote(tavisk(Surv(time, time + 1, status) ~ sex, data = lung, pmix = 0.5, nmix = 10)),
         message = "right-censored.*type \"counting\""),
    list(call = quote(tavisk(Surv(time, time + 1, type = "interval2") ~ sex, data = lung, pmix = 0.5, nmix = 10)),
         message = "right-censored.*type \"interval\""),
    list(call = quote(tavisk(time ~ sex, data = lung, pmix = 0.5, nmix = 10)),
         message = "must have a Surv object on its left side"),
    list(call = quote(tavisk(Surv(time, status) ~ g, data = three, pmix = 0.5, nmix = 10)),
         message = "the group, g, must have exactly two distinct labels, got 3: 'a', 'b', 'c'"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, subset = sex == 1, pmix = 0.5, nmix = 10)),
         message = "the group, sex, must have exactly two distinct labels, got 1: '1'"),
    list(call = quote(tavisk(Surv(time, status) ~ sex + age, data = lung, pmix = 0.5, nmix = 10)),
         message = "one group variable on its right side"),
    list(call = quote(tavisk(Surv(time, status) ~ 1, data = lung, pmix = 0.5, nmix = 10)),
         message = "one group variable on its right side"),
    list(call = quote(tavisk(~ sex, data = lung, pmix = 0.5, nmix = 10)),
         message = "'formula' must be a two-sided formula"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 1.5, nmix = 10)),
         message = "'pmix' must lie in \\[0, 1\\], got 1.5"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = NA, nmix = 10)),
         message = "'pmix' must be a number or numbers; it is NA"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = "0.5", nmix = 10)),
         message = "'pmix' must be a number or numbers; it is \"0.5\""),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, nmix = 10)),
         message = "'pmix' is required"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 0)),
         message = "'nmix' must be a number greater than 0, or infinite for a known pmix, got 0"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = -2.5)),
         message = "'nmix' must be a number greater than 0.*got -2.5"),
    list(call = quote(tavisk_bootstrap(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5,
                                              nmix = 2.5), R = 10)),
         message = "'nmix' must be a whole number from 1 to 2147483647 for the bootstrap"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10,
                             band = "simultaneous")),
         message = "'band.times' is required with band = \"simultaneous\""),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10,
                             band = "simultaneous", band.times = c(500, 100))),
         message = "'band.times' must not end before it begins: from 500 to 100"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10,
                             band = "simultaneous", band.times = 100)),
         message = "'band.times' must be two times, c\\(from, to\\); it is 100"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10, reference = "3")),
         message = "'reference' must name one of the two groups, '1' or '2'; it is '3'"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10, conf.int = 95)),
         message = "'conf.int' must lie strictly between 0 and 1, got 95"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10, conf.type = "probit")),
         message = "'conf.type' must be one of \"log\", \"log-log\", \"plain\", \"logit\", \"arcsin\", got \"probit\""),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10, rows = "grid")),
         message = "'rows' must be \"time\" or \"event\", got \"grid\""),
    list(call = quote(tavisk(Surv(time - 100, status) ~ sex, data = lung, pmix = 0.5, nmix = 10)),
         message = "'time' must be >= 0, got -[0-9]+ \\(subject [0-9]+\\)"),
    list(call = quote(tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.5, nmix = 10, na.action = na.pass)),
         message = NA),
    list(call = quote(tavisk(Surv(time, status) ~ g, pmix = 0.5, nmix = 10,
                             data = data.frame(time = 1:2, status = 1, g = c("a", NA)), na.action = na.pass)),
         message = "the group, g, has missing values \\(subject 2\\)"))
  for (case in cases) {
    expect_error(eval(case$call), case$message, info = deparse1(case$call))
  }
})

test_that("labels of any bytes are printed, escaped where they are not UTF-8", {
  # A label read from a Latin-1 file without its encoding: R marks such text
  # "bytes", which print(fit) could not translate.
  label <- "caf\xe9"
  Encoding(label) <- "bytes"
  d <- data.frame(time = 1:8, status = c(1, 0, 1, 1, 0, 1, 1, 1), group = rep(c("a", label), 4))
  fit <- suppressWarnings(tavisk(Surv(time, status) ~ group, d, pmix = 0.3, nmix = 20))
  printed <- capture.output(print(fit))
  expect_identical(printed[3:4], c(
    "  sample 1: group = a         n = 4   events = 3   censored = 1",
    "  sample 2: group = caf\\xe9   n = 4   events = 3   censored = 1"))
})

test_that("weights are evaluated in data as survfit's, and give the fit of the records repeated", {
  counted <- data.frame(time = c(6, 6, 7, 10, 1, 1, 2, 3, 9, 4),
                        status = c(1, 0, 1, 0, 1, 1, 0, 1, 0, 1),
                        arm = rep(c("a", "b"), c(4, 6)), n = c(3, 1, 0, 2, 2, 1, 4, 1, 5, NA))
  kept <- counted[!is.na(counted$n), ]
  repeated <- kept[rep(seq_len(nrow(kept)), kept$n), ]
  expected <- tavisk(Surv(time, status) ~ arm, repeated, pmix = 0.3, nmix = 20)
  # na.omit drops the record of a missing weight, as survfit's model frame does.
  weighted <- tavisk(Surv(time, status) ~ arm, counted, pmix = 0.3, nmix = 20, weights = n,
                     na.action = na.omit, subset = time > 0)
  expect_identical(as.data.frame(weighted), as.data.frame(expected))
  expect_identical(summary(weighted, times = c(2.5, 8))$surv,
                   summary(expected, times = c(2.5, 8))$surv)
  expect_error(tavisk(Surv(time, status) ~ arm, counted, pmix = 0.3, nmix = 20, weights = arm),
               "'weights' must be numbers, the subjects each record stands for; it is character")
})

test_that("min.count and count.round release every count shown and keep the estimates", {
  plain <- tavisk(Surv(time, status) ~ sex, lung, pmix = 0.5, nmix = 100)
  released <- tavisk(Surv(time, status) ~ sex, lung, pmix = 0.5, nmix = 100, min.count = 10,
                     count.round = 5)
  # Counts from 1 to 9 are "<10", the others the nearest multiple of 5, halves up.
  expected <- function(n) ifelse(n >= 1 & n < 10, "<10", format((n + 2) %/% 5 * 5, trim = TRUE))
  shown <- list(table = list(as.data.frame(released), as.data.frame(plain)),
                at = list(summary(released, times = c(100, 500, 900)),
                          summary(plain, times = c(100, 500, 900))),
                tidy = list(broom::tidy(released), broom::tidy(plain)))
  for (what in names(shown)) {
    got <- shown[[what]][[1L]]
    base <- shown[[what]][[2L]]
    for (column in names(base)) {
      if (grepl("^n\\.(risk|event|censor)[12]$", column)) {
        expect_identical(got[[column]], expected(base[[column]]), label = paste(what, column))
      } else {
        expect_identical(got[[column]], base[[column]], label = paste(what, column))
      }
    }
  }
  expect_match(paste(utils::capture.output(print(released)), collapse = "\n"),
               "n = 140   events = 110   censored = 25",
               fixed = TRUE)
  expect_error(tavisk(Surv(time, status) ~ sex, lung, pmix = 0.5, nmix = 100, count.round = 0),
               "'count.round' must be a whole number from 1 to 1000, got 0", fixed = TRUE)
})
