# SPDX-License-Identifier: MIT
# The ICSS weights (data set icss) and the helpers that map ages and groups
# onto them; Python's tests check that its copy of the weights is this one.

test_that("the ICSS sets are the published weights and each sums to one", {
  expect_identical(as.character(icss$age), c("15-44", "45-54", "55-64", "65-74", "75+"))
  expect_identical(icss$icss1, c(0.07, 0.12, 0.23, 0.29, 0.29))
  expect_identical(icss$icss2, c(0.28, 0.17, 0.21, 0.20, 0.14))
  expect_identical(icss$icss3, c(0.60, 0.10, 0.10, 0.10, 0.10))
  for (k in 1:3) expect_lte(abs(sum(icss_weights(k)) - 1), 1e-15)
  expect_identical(names(icss_weights(2)), as.character(icss$age))
})

test_that("wider groups of a user's take the sum of the ICSS groups they hold", {
  w <- icss_weights(1, groups = c("15-44" = "<55", "45-54" = "<55", "55-64" = "55-64",
                                  "65-74" = "65+", "75+" = "65+"))
  expect_identical(w, c("<55" = 0.07 + 0.12, "55-64" = 0.23, "65+" = 0.29 + 0.29))
  expect_error(icss_weights(4), "standard must be 1, 2 or 3", fixed = TRUE)
  expect_error(icss_weights(1, groups = c("15-44" = "a", "45-54" = "a", "55-64" = "a",
                                          "65-74" = "a")),
               "maps no group of yours to the ICSS group '75+'", fixed = TRUE)
  expect_error(icss_weights(1, groups = c("15-44" = "a", "45-54" = "a", "55-64" = "a",
                                          "65-74" = "a", "75+" = "a", "75+" = "b")),
               "maps the ICSS group '75+' twice", fixed = TRUE)
  expect_error(icss_weights(1, groups = c("15-44" = "a", "85+" = "b")),
               "names '85+', which is not an ICSS group", fixed = TRUE)
})

test_that("ages fall in the ICSS groups at their bounds", {
  g <- icss_group(c(15, 44.99, 45, 54, 55, 64.5, 65, 74, 75, 102, NA))
  expect_identical(levels(g), as.character(icss$age))
  expect_identical(as.character(g), c("15-44", "15-44", "45-54", "45-54", "55-64", "55-64",
                                      "65-74", "65-74", "75+", "75+", NA))
  expect_error(icss_group(c(30, 14.5)), "age 14.5 (element 2) is under 15", fixed = TRUE)
  deaths <- subset(survival::colon, etype == 2)
  expect_identical(as.vector(table(icss_group(deaths$age))), c(111L, 154L, 302L, 284L, 78L))
})
