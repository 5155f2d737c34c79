# The routines called by name through .C, as a user of the package may.

test_that("the four routines and the result forms are registered for .C", {
  routines <- getDLLRegisteredRoutines("tavisk")$.C
  arity <- vapply(routines, function(r) r$numParameters, integer(1))
  expect_identical(arity[c("estimator_", "samplemean_", "samplevar_", "stepout_",
                           "samplemean_result", "samplevar_result", "stepout_result")],
                   c(estimator_ = 14L, samplemean_ = 2L, samplevar_ = 2L, stepout_ = 3L,
                     samplemean_result = 3L, samplevar_result = 3L, stepout_result = 4L))
  # Registration fixes the argument types: a double where a count belongs
  # is refused before the routine runs.
  expect_error(.C("samplemean_", 1, 1, PACKAGE = "tavisk"), "argument 2")
  # No symbol outside the registered ones can be reached.
  expect_false(is.loaded("R_init_tavisk", PACKAGE = "tavisk", type = "C"))
})

test_that("samplemean_, samplevar_ and stepout_ run through .C and leave their inputs alone", {
  x <- c(1, -0, NaN, 4)
  out <- .C("samplemean_", x = x, n = 4L, NAOK = TRUE, PACKAGE = "tavisk")
  expect_same_bits(out$x, x, "samplemean_ x")
  expect_identical(out$n, 4L)
  out <- .C("samplevar_", x = x, n = 4L, NAOK = TRUE, PACKAGE = "tavisk")
  expect_same_bits(out$x, x, "samplevar_ x")
  tab <- c(1, 2, 10, 20)
  out <- .C("stepout_", tab = tab, nrow = 2L, t = 1.5, PACKAGE = "tavisk")
  expect_same_bits(out$tab, tab, "stepout_ tab")
  expect_identical(out$t, 1.5)
})

call_result <- function(routine, ...) {
  .C(routine, ..., result = double(1), NAOK = TRUE, PACKAGE = "tavisk")$result
}

test_that("samplemean_result gives the running sum over n", {
  table <- list(
    list(x = c(1, 2, 3, 4), n = 4L, bits = "4004000000000000"),           # 2.5
    list(x = c(0.1, 0.2, 0.3), n = 3L, bits = "3fc999999999999b"),      # 0.6000000000000001 / 3
    list(x = -0, n = 1L, bits = "0000000000000000"),                     # +0 + -0 = +0
    list(x = c(1, 2), n = 0L, bits = "7ff8000000000000"),                # 0/0
    list(x = c(1, 2), n = -1L, bits = "8000000000000000"),               # 0/-1
    list(x = c(1, 2, 99), n = 2L, bits = "3ff8000000000000"))            # reads 2 only
  for (case in table) {
    expect_same_bits(call_result("samplemean_result", case$x, case$n), from_bits(case$bits),
                     paste("mean of", paste(case$x, collapse = " "), "n =", case$n))
  }
})

test_that("samplevar_result gives the one-pass variance with divisor n - 1", {
  table <- list(
    list(x = c(1, 2, 3, 4), n = 4L, bits = "3ffaaaaaaaaaaaab"),          # 5/3
    list(x = c(2, 4), n = 2L, bits = "4000000000000000"),                # 2
    list(x = 7, n = 1L, bits = "7ff8000000000000"),                      # 0/0
    list(x = 7, n = 0L, bits = "7ff8000000000000"),
    list(x = 7, n = -3L, bits = "8000000000000000"))
  for (case in table) {
    expect_same_bits(call_result("samplevar_result", case$x, case$n), from_bits(case$bits),
                     paste("variance of", paste(case$x, collapse = " "), "n =", case$n))
  }
  # The one-pass form cancels: three copies of 0.1 give a small negative value.
  tiny <- call_result("samplevar_result", c(0.1, 0.1, 0.1), 3L)
  expect_lt(tiny, 0)
  expect_gt(tiny, -1e-16)
})

test_that("stepout_result gives the value of the first row at or after t", {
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
    expect_same_bits(call_result("stepout_result", case$tab, case$nrow, case$t),
                     from_bits(case$bits), paste("stepout at", case$t, "nrow", case$nrow))
  }
})
