# SPDX-License-Identifier: MIT
# The estimator's worked cases, bit for bit: directly through .Call with
# the case's own counts, and through tavisk_estimate() wherever the case's
# tables are plain tables (counts equal to their rows).

call_estimator <- function(case) {
  with(case, .Call("estimator_", tab1, n1, tab2, n2, pmix, nmix, grid, ngrid,
                   PACKAGE = "tavisk"))
}

expect_case_results <- function(result, case, source) {
  expected <- expected_results(case)
  for (name in names(expected)) {
    expect_same_bits(result[[name]], expected[[name]],
                     sprintf("%s via %s: %s", case$name, source, name))
  }
  expect_same_bits(result$infl1, case$infl1, sprintf("%s via %s: infl1", case$name, source))
  expect_same_bits(result$infl2, case$infl2, sprintf("%s via %s: infl2", case$name, source))
}

test_that("the worked cases file is read completely", {
  cases <- read_cases(vectors_path())
  expect_gte(length(cases), 20L)
  expect_true("PointEstimateWalkthrough" %in% names(cases))
  first <- cases$PointEstimateWalkthrough
  expect_identical(first$tab1, c(1, 2, 3, 4, 5, 5, 4, 3, 2, 1))
  expect_identical(first$n2, 4L)
  # 0.7 * 0.2 in double is one unit below the double nearest to 0.14.
  expect_same_bits(first$cumhaz[1], 0.7 * 0.2, "first cumulative hazard")
})

test_that("estimator_ through .Call gives every worked case bit for bit", {
  for (case in read_cases(vectors_path())) {
    inputs <- lapply(case[c("tab1", "tab2", "grid", "pmix")], to_bits)
    result <- call_estimator(case)
    expect_case_results(result, case, ".Call")
    # estimator_ reads its inputs in place and writes nothing into them.
    expect_identical(lapply(case[c("tab1", "tab2", "grid", "pmix")], to_bits), inputs,
                     info = paste(case$name, "inputs unchanged"))
  }
})

test_that("tavisk_estimate gives the worked cases of plain tables bit for bit", {
  plain <- Filter(function(case) {
    with(case, n1 >= 0L && n2 >= 0L && length(tab1) == 2L * n1 && length(tab2) == 2L * n2)
  }, read_cases(vectors_path()))
  expect_gte(length(plain), 15L)
  for (case in plain) {
    est <- with(case, tavisk_estimate(matrix(tab1, ncol = 2L), matrix(tab2, ncol = 2L),
                                      pmix, nmix, matrix(grid, ncol = 2L)))
    result <- list(surv = est$surv, sesurv = est$std.err, upper = est$upper,
                   lower = est$lower, infl1 = est$infl1, infl2 = est$infl2)
    expect_case_results(result, case, "tavisk_estimate")
    expect_same_bits(est$time, case$grid[seq_len(case$ngrid)], paste(case$name, "time"))
  }
})
