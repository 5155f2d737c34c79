# SPDX-License-Identifier: MIT
# tavisk_tables(): one record per subject to the library's three tables.

test_that("the remission data give the tables of the example host", {
  tables <- with(remission, tavisk_tables(time, status, group))
  expect_identical(as.character(tables$groups), c("6-MP", "placebo"))
  # 6-MP, sorted: four subjects at 6 weeks all see the 21 at risk.
  expect_identical(unname(tables$tab1[, "time"]),
                   c(6, 6, 6, 6, 7, 9, 10, 10, 11, 13, 16, 17, 19, 20, 22, 23, 25, 32, 32, 34, 35))
  expect_identical(unname(tables$tab1[, "n.risk"]),
                   c(21, 21, 21, 21, 17, 16, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 4, 2, 1))
  expect_identical(unname(tables$tab2[, "n.risk"]),
                   c(21, 21, 19, 19, 17, 16, 16, 14, 14, 12, 12, 12, 12, 8, 8, 6, 6, 4, 3, 2, 1))
  # 9 relapses on 6-MP and 21 on placebo; at 22 and 23 weeks both arms have
  # one, and 6-MP's comes first.
  expect_identical(nrow(tables$grid), 30L)
  late <- tables$grid[tables$grid[, "time"] >= 22, ]
  expect_identical(unname(late), cbind(c(22, 22, 23, 23), c(0, 1, 0, 1)))
  expect_identical(colnames(tables$grid), c("time", "share2"))
})

test_that("ties, sorting and sample order follow the shared conventions", {
  records <- data.frame(
    time   = c(5, 2, 2, 9, 2, 5, 1, 5),
    status = c(1, 0, 1, 1, 1, 1, 0, 1),
    group  = c("b", "a", "b", "a", "a", "a", "b", "b"))
  tables <- with(records, tavisk_tables(time, status, group))
  expect_identical(tables$groups, c("a", "b"))
  expect_identical(unname(tables$tab1), cbind(c(2, 2, 5, 9), c(4, 4, 2, 1)))
  expect_identical(unname(tables$tab2), cbind(c(1, 2, 5, 5), c(4, 3, 2, 2)))
  # Events: a at 2 (subject 5), b at 2 (3); a at 5 (6) before b at 5 (1, 8); a at 9.
  expect_identical(unname(tables$grid), cbind(c(2, 2, 5, 5, 5, 9), c(0, 1, 0, 1, 1, 0)))
})

test_that("group labels are ordered as sorted values, whatever their type", {
  table <- list(
    list(group = c(10, 9, 10), first = 9, times = 2),     # numeric order, not text
    list(group = c("b", "B", "b"), first = "B", times = 2),  # byte order, not the locale's
    list(group = factor(c("lo", "hi", "lo"), levels = c("lo", "hi")), first = "lo",
         times = c(1, 3)),                                  # factors: level order
    list(group = c(TRUE, FALSE, TRUE), first = FALSE, times = 2))
  for (case in table) {
    tables <- tavisk_tables(c(1, 2, 3), c(1, 1, 1), case$group)
    expect_identical(as.vector(tables$groups[1]), as.vector(case$first))
    expect_identical(unname(tables$tab1[, "time"]), case$times)
  }
})

test_that("bad records are refused with a message naming the argument", {
  cases <- list(
    list(time = c(1, 2), status = c(1, 0, 1), group = c(1, 2), message = "'status' has 3 values but 'time' has 2"),
    list(time = c(1, 2), status = c(1, 0), group = 1, message = "'group' has 1 values but 'time' has 2"),
    list(time = c(1, 2, 3), status = c(1, 0, 1), group = c(1, 1, 1), message = "'group' must have exactly two distinct labels, got 1: '1'"),
    list(time = c(1, 2, 3), status = c(1, 0, 1), group = c("x", "y", "z"), message = "'group' must have exactly two distinct labels, got 3: 'x', 'y', 'z'"),
    list(time = numeric(), status = numeric(), group = character(), message = "'group' must have exactly two distinct labels, got 0"),
    list(time = c(1, 2), status = c(1, 0), group = c("x", NA), message = "'group' must not be NA \\(subject 2\\)"),
    list(time = c(1, NaN), status = c(1, 0), group = c(1, 2), message = "'time' must not be NA or NaN \\(subject 2\\)"),
    list(time = c(NA, 1), status = c(1, 0), group = c(1, 2), message = "'time' must not be NA or NaN \\(subject 1\\)"),
    list(time = c(1, -0.5), status = c(1, 0), group = c(1, 2), message = "'time' must be >= 0, got -0.5 \\(subject 2\\)"),
    list(time = c("1", "2"), status = c(1, 0), group = c(1, 2), message = "'time' must be numeric"),
    list(time = c(1, 2), status = c(1, 3), group = c(1, 2), message = "'status' must be coded 0/1, 1/2 or as booleans; read as 0/1 \\(1 = event\\), it holds 3 \\(subject 2\\)"),
    list(time = c(1, 2), status = c(0.5, 1), group = c(1, 2), message = "'status' must be coded .* it holds 0.5 \\(subject 1\\)"),
    list(time = c(1, 2), status = c(1, NA), group = c(1, 2), message = "'status' is missing \\(subject 2\\)"),
    list(time = c(1, 2), status = c("1", "0"), group = c(1, 2), message = "'status' must be 0/1 \\(1 = event\\), 1/2 \\(2 = event\\) or logical, not character"),
    list(time = c(1, 2), status = c(1, 0), group = list(1, 2), message = "'group' must be a vector or factor"))
  for (case in cases) {
    expect_error(tavisk_tables(case$time, case$status, case$group), case$message,
                 info = case$message)
  }
})

test_that("time zero, negative zero (taken as zero) and infinite times are accepted", {
  tables <- tavisk_tables(c(0, -0, Inf, 3), c(1, 1, 0, 1), c(1, 2, 1, 2))
  expect_identical(unname(tables$tab1), cbind(c(0, Inf), c(2, 1)))
  expect_same_bits(tables$tab2[, "time"], c(0, 3), "sample 2 times")
  expect_identical(unname(tables$tab2[, "n.risk"]), c(2, 1))
})
