# SPDX-License-Identifier: MIT
# Comparing doubles as bit patterns: signed zeros count, and any NaN
# matches any NaN whatever its sign or payload (R's NA_real_ included).

# 16 hexadecimal digits per double, most significant first.
to_bits <- function(x) {
  raw_bytes <- writeBin(as.double(x), raw(), size = 8L, endian = "big")
  hex <- format(as.hexmode(as.integer(raw_bytes)), width = 2L)
  unname(vapply(split(hex, rep(seq_along(x), each = 8L)), paste, character(1), collapse = ""))
}

from_bits <- function(hex) {
  stopifnot(is.character(hex), all(grepl("^[0-9a-fA-F]{16}$", hex)))
  bytes <- as.raw(strtoi(substring(rep(hex, each = 8L), seq(1L, 15L, 2L), seq(2L, 16L, 2L)), 16L))
  readBin(bytes, "double", n = length(hex), size = 8L, endian = "big")
}

# Positions where actual and expected differ as bit patterns.
bit_mismatches <- function(actual, expected) {
  if (length(actual) != length(expected)) return(NA_integer_)
  both_nan <- is.nan(actual) | is.na(actual)
  both_nan <- both_nan & (is.nan(expected) | is.na(expected))
  differ <- to_bits(actual) != to_bits(expected) & !both_nan
  which(differ)
}

expect_same_bits <- function(actual, expected, label = "value") {
  bad <- bit_mismatches(actual, expected)
  if (length(bad) == 1L && is.na(bad)) {
    fail(sprintf("%s: length %d, expected %d", label, length(actual), length(expected)))
    return(invisible(actual))
  }
  if (length(bad)) {
    i <- bad[1L]
    fail(sprintf("%s: %d of %d values differ; first at [%d]: %s (%s), expected %s (%s)",
                 label, length(bad), length(expected), i,
                 format(actual[i], digits = 17), to_bits(actual[i]),
                 format(expected[i], digits = 17), to_bits(expected[i])))
  } else {
    succeed()
  }
  invisible(actual)
}
