# SPDX-License-Identifier: MIT
# The bit comparison the other tests rely on: it must tell signed zeros
# apart, match every NaN with every NaN, and catch a one-unit difference.

test_that("bit patterns are read and written most significant digit first", {
  cases <- list(
    list(value = 1, bits = "3ff0000000000000"),
    list(value = -2, bits = "c000000000000000"),
    list(value = 0, bits = "0000000000000000"),
    list(value = -0, bits = "8000000000000000"),
    list(value = Inf, bits = "7ff0000000000000"),
    list(value = 0.1, bits = "3fb999999999999a"),
    list(value = 5e-324, bits = "0000000000000001"))
  for (case in cases) {
    expect_identical(to_bits(case$value), case$bits)
    expect_identical(to_bits(from_bits(case$bits)), case$bits)
  }
  expect_identical(to_bits(c(1, -0)), c("3ff0000000000000", "8000000000000000"))
})

test_that("the comparison separates what must differ and matches every NaN", {
  nan_payload <- from_bits("7ff0000000000001")
  negative_nan <- from_bits("fff8000000000000")
  table <- list(
    list(a = 0, b = -0, same = FALSE),
    list(a = 1, b = 1 + 2^-52, same = FALSE),
    list(a = NaN, b = NA_real_, same = TRUE),
    list(a = negative_nan, b = nan_payload, same = TRUE),
    list(a = NaN, b = Inf, same = FALSE),
    list(a = 0.1 + 0.2, b = 0.3, same = FALSE),
    list(a = c(1, 2), b = c(1, 2), same = TRUE),
    list(a = c(1, 2), b = 1, same = FALSE))
  for (case in table) {
    expect_identical(length(bit_mismatches(case$a, case$b)) == 0L, case$same,
                     info = paste(format(case$a), "vs", format(case$b)))
  }
})

test_that("decimal tokens become the exact double or are refused", {
  table <- list(
    list(token = "0.3", bits = "3fd3333333333333"),
    list(token = "-0", bits = "8000000000000000"),
    list(token = "1.5", bits = "3ff8000000000000"),
    list(token = "100", bits = "4059000000000000"),
    list(token = "inf", bits = "7ff0000000000000"),
    list(token = "-inf", bits = "fff0000000000000"),
    list(token = "1.9600000381469727", bits = "3fff5c2900000000"),
    list(token = "0.29999999999999999", bits = "3fd3333333333333"),
    list(token = "2.5e-3", bits = "3f647ae147ae147b"))
  for (case in table) {
    expect_identical(to_bits(parse_decimal(case$token)), case$bits, info = case$token)
  }
  expect_true(is.nan(parse_decimal("nan")))
  expect_error(parse_decimal("1,5"), "not a decimal")
  expect_error(parse_decimal("e5"), "not a decimal")
})
