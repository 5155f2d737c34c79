# SPDX-License-Identifier: MIT
# Structural misuse of tavisk_estimate() stops with a message that names
# the argument, before the library is called.

tab <- cbind(time = c(1, 2, 3), n.risk = c(3, 2, 1))
grid <- cbind(time = c(1, 2), share2 = c(0, 1))

# Runs the call with a tracer on run_estimator, the one caller of the
# library routine, and reports whether it was reached.
reaches_library <- function(expr) {
  flag <- new.env()
  flag$called <- FALSE
  suppressMessages(trace("run_estimator", where = asNamespace("tavisk"), print = FALSE,
                         tracer = bquote(assign("called", TRUE, envir = .(flag)))))
  on.exit(suppressMessages(untrace("run_estimator", where = asNamespace("tavisk"))))
  try(expr, silent = TRUE)
  flag$called
}

test_that("the tracer sees a call that does reach the library", {
  expect_true(reaches_library(tavisk_estimate(tab, tab, 0.5, 10L, grid)))
})

test_that("each structural error names its argument and stops before the library", {
  cases <- list(
    list(args = list(tab1 = cbind(tab, 1)), message = "'tab1' must have 2 columns.*it has 3"),
    list(args = list(tab2 = tab[, 1, drop = FALSE]), message = "'tab2' must have 2 columns.*it has 1"),
    list(args = list(grid = data.frame(a = 1, b = 0, c = 2)), message = "'grid' must have 2 columns"),
    list(args = list(tab1 = c(1, 2, 3, 3, 2, 1)), message = "'tab1' must be a matrix or data frame"),
    list(args = list(grid = list(time = 1, share2 = 0)), message = "'grid' must be a matrix or data frame"),
    list(args = list(tab1 = array(1, c(2, 2, 2))), message = "'tab1' must be a matrix or data frame"),
    list(args = list(tab1 = matrix(c("1", "2", "2", "1"), 2)), message = "'tab1' must hold numbers; column 1 is character"),
    list(args = list(tab2 = data.frame(time = c(1, 2), n = factor(c("2", "1")))), message = "'tab2' must hold numbers; column 2 is factor"),
    list(args = list(grid = matrix(c(TRUE, FALSE, TRUE, FALSE), 2)), message = "'grid' must hold numbers; column 1 is logical"),
    list(args = list(pmix = "0.5"), message = "'pmix' must be a single number"),
    list(args = list(pmix = c(0.2, 0.3)), message = "'pmix' must be a single number"),
    list(args = list(pmix = NA), message = "'pmix' must be a single number"),
    list(args = list(nmix = NA_integer_), message = "'nmix' is NA"),
    list(args = list(nmix = NA_real_), message = "'nmix' is NA"),
    list(args = list(nmix = NaN), message = "'nmix' is NA"),
    list(args = list(nmix = NA), message = "'nmix' must be a single number"),
    list(args = list(nmix = 2.5), message = "'nmix' must be a whole number.*it is 2.5"),
    list(args = list(nmix = 2^31), message = "'nmix' must be a whole number from -2147483647 to 2147483647"),
    list(args = list(nmix = -2^31), message = "'nmix' must be a whole number"),
    list(args = list(nmix = Inf), message = "'nmix' must be a whole number"),
    list(args = list(nmix = c(10, 20)), message = "'nmix' must be a single number"),
    list(args = list(nmix = "10"), message = "'nmix' must be a single number"))
  defaults <- list(tab1 = tab, tab2 = tab, pmix = 0.5, nmix = 10L, grid = grid)
  for (case in cases) {
    args <- utils::modifyList(defaults, case$args)
    call <- function() do.call(tavisk_estimate, args)
    expect_error(call(), case$message, info = names(case$args))
    expect_false(reaches_library(call()), info = names(case$args))
  }
})

test_that("numbers outside their meaning are passed through, not refused", {
  # NaN and infinite table values, a negative nmix at the end of its range,
  # pmix outside [0, 1], integer storage: all reach the library unchanged.
  odd <- list(
    list(tab1 = cbind(c(1, NaN, 3), c(3, 2, NA)), nmix = 10L, pmix = 0.5),
    list(tab1 = tab, nmix = -2147483647, pmix = 1.5),
    list(tab1 = tab, nmix = 0, pmix = NaN),
    list(tab1 = data.frame(time = 1:3, n.risk = 3:1), nmix = 10, pmix = -Inf),
    list(tab1 = tab[0, , drop = FALSE], nmix = 10L, pmix = 0.5))
  for (case in odd) {
    expect_true(reaches_library(with(case, tavisk_estimate(tab1, tab, pmix, nmix, grid))))
    est <- with(case, tavisk_estimate(tab1, tab, pmix, nmix, grid))
    expect_length(est$surv, nrow(grid))
    expect_identical(est$n1, nrow(case$tab1))
  }
})
