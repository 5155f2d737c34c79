# SPDX-License-Identifier: MIT
# pmix by label and as a range.

test_that("pmix named by a group weights that group, which becomes sample 2", {
  by_label <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = c("1" = 0.6), nmix = 228)
  by_reference <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.6, nmix = 228,
                         reference = "2")
  expect_identical(by_label$labels, c("2", "1"))
  expect_identical(by_label$surv, by_reference$surv)
  expect_match(capture.output(print(by_label)), "pmix = 0.6 \\(weight of sex = 1\\)",
               all = FALSE)
  expect_error(tavisk(Surv(time, status) ~ sex, data = lung, pmix = c(north = 0.6), nmix = 9),
               "'pmix' is given for 'north', which is not one of the two groups, '1' or '2'")
  expect_error(tavisk(Surv(time, status) ~ sex, data = lung, pmix = c("1" = 0.6), nmix = 9,
                      reference = "1"), "reference makes sample 1")
  expect_error(tavisk(Surv(time, status) ~ sex, data = lung, pmix = c(a = 0.3, b = 0.4),
                      nmix = 9), "may name one group only")
})

test_that("several values of pmix give a range: each fit as alone, stacked, one line each", {
  weights <- seq(0.3, 0.5, 0.1)
  range <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = list("2" = weights),
                  nmix = Inf, method = "curves")
  expect_s3_class(range, "tavisk_range")
  expect_length(range, 3L)
  expect_identical(range$pmix, weights)
  alone <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = Inf,
                  method = "curves")
  expect_identical(range$fits[[2L]]$surv, alone$surv)
  stacked <- as.data.frame(range)
  expect_identical(names(stacked)[1:2], c("pmix", "time"))
  expect_identical(nrow(stacked), 3L * length(alone$time))
  printed <- capture.output(print(range, times = c(180, 365)))
  lines <- grep("^  pmix = ", printed, value = TRUE)
  expect_length(lines, 3L)
  expect_match(lines[2L], "^  pmix = 0.4: median [0-9]+ \\(95% CI [0-9]+ to [0-9]+\\); at 180: 0[.][0-9]{2} \\(0[.][0-9]{2} to 0[.][0-9]{2}\\), at 365: ")
  # The envelope holds every curve of the range.
  band <- envelope(range)
  at <- summary(alone, times = band$time)
  known <- !is.na(band$low)
  expect_true(all(band$low[known] <= at$surv[known] + 1e-15 &
                  at$surv[known] <= band$high[known] + 1e-15))
  expect_true(is.na(tail(band$low, 1L)) || tail(band$time, 1L) <= alone$defined.to)
  expect_identical(contrast(range, pmix = c(0.3, 0.5)),
                   contrast(alone, pmix = c(0.3, 0.5)))
  expect_identical(dim(summary(range, times = c(100, 200))), c(6L, 15L))
})
