# SPDX-License-Identifier: MIT
# The routines called by name through .Call, as a user of the package may.

test_that("the four routines and the version are registered for .Call, and nothing for .C", {
  routines <- getDLLRegisteredRoutines("tavisk")
  arity <- vapply(routines$.Call, function(r) r$numParameters, integer(1))
  expect_identical(arity[c("estimator_", "samplemean_", "samplevar_", "stepout_", "tavisk_version")],
                   c(estimator_ = 8L, samplemean_ = 2L, samplevar_ = 2L, stepout_ = 3L,
                     tavisk_version = 0L))
  expect_length(routines$.C, 0L)
  # No symbol outside the registered ones can be reached.
  expect_false(is.loaded("R_init_tavisk", PACKAGE = "tavisk"))
  expect_error(.C("estimator_", PACKAGE = "tavisk"), "not available")
})

test_that("the package's version is the library's version compiled into it", {
  compiled <- .Call("tavisk_version", PACKAGE = "tavisk")
  expect_match(compiled, "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  expect_identical(as.character(utils::packageVersion("tavisk")), compiled)
})

test_that("every type and length is checked before the library is called", {
  tab <- c(1, 2, 3, 3, 2, 1)
  grid <- c(1, 2, 0, 1)
  estimator <- function(...) {
    args <- utils::modifyList(list(tab1 = tab, n1 = 3L, tab2 = tab, n2 = 3L, pmix = 0.5,
                                   nmix = 10L, grid = grid, ngrid = 2L), list(...))
    do.call(.Call, c(list("estimator_"), unname(args), list(PACKAGE = "tavisk")))
  }
  expect_length(estimator()$surv, 2L)
  refused <- list(
    list(args = list(tab1 = tab[1:5]), message = "'tab1' has 5 values; its count needs 6"),
    list(args = list(n2 = 4L), message = "'tab2' has 6 values; its count needs 8"),
    list(args = list(ngrid = 3L), message = "'grid' has 4 values; its count needs 6"),
    list(args = list(tab2 = as.integer(tab)), message = "'tab2' must be a double vector, not integer"),
    list(args = list(grid = as.character(grid)), message = "'grid' must be a double vector, not character"),
    list(args = list(n1 = 3), message = "'n1' must be a single integer.*not double"),
    list(args = list(nmix = c(1L, 2L)), message = "'nmix' must be a single integer.*length 2"),
    list(args = list(ngrid = NA_integer_), message = "'ngrid' is NA"),
    list(args = list(pmix = 1L), message = "'pmix' must be a single double"),
    list(args = list(pmix = c(0.1, 0.2)), message = "'pmix' must be a single double"))
  for (case in refused) {
    expect_error(do.call(estimator, case$args), case$message, info = case$message)
  }
  # Empty counts need no values at all, and give empty outputs.
  empty <- estimator(tab1 = double(), n1 = -1L, ngrid = 0L, grid = double())
  expect_identical(lengths(empty), c(infl1 = 0L, infl2 = 3L, surv = 0L, sesurv = 0L,
                                     upper = 0L, lower = 0L))
  expect_error(.Call("samplemean_", c(1, 2), 3L, PACKAGE = "tavisk"), "'x' has 2 values; its count needs 3")
  expect_error(.Call("stepout_", c(1, 2), 1L, 1L, PACKAGE = "tavisk"), "'t' must be a single double")
  expect_error(.Call("stepout_", c(1, 2, 3), 2L, 1, PACKAGE = "tavisk"), "'tab' has 3 values; its count needs 4")
})

test_that("the inputs are read in place and left unchanged", {
  x <- c(1, -0, NaN, 4)
  before <- to_bits(x)
  .Call("samplevar_", x, 4L, PACKAGE = "tavisk")
  expect_identical(to_bits(x), before)
  tab <- c(1, 2, 10, 20)
  .Call("stepout_", tab, 2L, 1.5, PACKAGE = "tavisk")
  expect_identical(tab, c(1, 2, 10, 20))
})

call_result <- function(routine, ...) .Call(routine, ..., PACKAGE = "tavisk")

test_that("samplemean_ gives the running sum over n", {
  table <- list(
    list(x = c(1, 2, 3, 4), n = 4L, bits = "4004000000000000"),           # 2.5
    list(x = c(0.1, 0.2, 0.3), n = 3L, bits = "3fc999999999999b"),      # 0.6000000000000001 / 3
    list(x = -0, n = 1L, bits = "0000000000000000"),                     # +0 + -0 = +0
    list(x = c(1, 2), n = 0L, bits = "7ff8000000000000"),                # 0/0
    list(x = c(1, 2), n = -1L, bits = "8000000000000000"),               # 0/-1
    list(x = c(1, 2, 99), n = 2L, bits = "3ff8000000000000"))            # reads 2 only
  for (case in table) {
    expect_same_bits(call_result("samplemean_", case$x, case$n), from_bits(case$bits),
                     paste("mean of", paste(case$x, collapse = " "), "n =", case$n))
  }
})

test_that("samplevar_ gives the one-pass variance with divisor n - 1", {
  table <- list(
    list(x = c(1, 2, 3, 4), n = 4L, bits = "3ffaaaaaaaaaaaab"),          # 5/3
    list(x = c(2, 4), n = 2L, bits = "4000000000000000"),                # 2
    list(x = 7, n = 1L, bits = "7ff8000000000000"),                      # 0/0
    list(x = 7, n = 0L, bits = "7ff8000000000000"),
    list(x = 7, n = -3L, bits = "8000000000000000"))
  for (case in table) {
    expect_same_bits(call_result("samplevar_", case$x, case$n), from_bits(case$bits),
                     paste("variance of", paste(case$x, collapse = " "), "n =", case$n))
  }
  # The one-pass form cancels: three copies of 0.1 give a small negative value.
  tiny <- call_result("samplevar_", c(0.1, 0.1, 0.1), 3L)
  expect_lt(tiny, 0)
  expect_gt(tiny, -1e-16)
})

test_that("stepout_ gives the value of the first row at or after t", {
  tab <- c(1, 2, 3, 10, 20, 30)
  unordered <- c(3, 1, NaN, 2, 30, 10, 99, 20)
  table <- list(
    list(tab = tab, nrow = 3L, t = 2, bits = "4034000000000000"),        # 20
    list(tab = tab, nrow = 3L, t = 2.5, bits = "403e000000000000"),      # 30
    list(tab = tab, nrow = 3L, t = -Inf, bits = "4024000000000000"),     # 10
    list(tab = tab, nrow = 3L, t = 3.5, bits = "0000000000000000"),      # none: +0
    list(tab = tab, nrow = 3L, t = NaN, bits = "0000000000000000"),
    list(tab = tab, nrow = 0L, t = 1, bits = "0000000000000000"),
    list(tab = unordered, nrow = 4L, t = 1.5, bits = "403e000000000000"),   # row 1, time 3
    list(tab = unordered, nrow = 4L, t = 3.5, bits = "0000000000000000"))   # NaN row skipped
  for (case in table) {
    expect_same_bits(call_result("stepout_", case$tab, case$nrow, case$t),
                     from_bits(case$bits), paste("stepout at", case$t, "nrow", case$nrow))
  }
})
