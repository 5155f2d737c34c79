# SPDX-License-Identifier: MIT
# Structural checks of the arguments of tavisk_estimate().
#
# The library itself checks nothing: every value it is given has a defined
# IEEE result, NaN and infinities included, and those values are passed
# through unchanged.  What R must refuse is what cannot be passed at all:
# tables of the wrong shape, data that is not numeric, and counts that are
# missing or do not fit the library's 32-bit signed counts.

stop_argument <- function(arg, ...) {
  stop(sprintf("'%s' %s", arg, paste0(...)), call. = FALSE)
}

# The largest count an R integer holds.  The library's counts are 32-bit,
# whose smallest value -2^31 is R's NA_integer_ and so cannot be passed.
max_count <- .Machine$integer.max

# A single whole number within the range of an R integer, returned as one.
as_count <- function(value, arg) {
  if (!is.numeric(value) || length(value) != 1L) {
    stop_argument(arg, "must be a single number (a 32-bit count)")
  }
  if (is.na(value)) {
    stop_argument(arg, "is NA or NaN; a count must be a whole number")
  }
  if (!is.finite(value) || value != trunc(value) || abs(value) > max_count) {
    stop_argument(arg, "must be a whole number from ", -max_count, " to ",
                  max_count, " (a 32-bit count); it is ", format(value, digits = 17))
  }
  as.integer(value)
}

# A two-column table (matrix or data frame) of numbers, flattened column by
# column into the library's layout: all n times, then all n values.  The
# values are converted to double and otherwise left as they are.
as_table <- function(x, arg, columns) {
  if (!(is.matrix(x) || is.data.frame(x))) {
    stop_argument(arg, "must be a matrix or data frame with 2 columns (",
                  columns, "), not ", class(x)[1L])
  }
  if (ncol(x) != 2L) {
    stop_argument(arg, "must have 2 columns (", columns, "); it has ", ncol(x))
  }
  numeric_columns <- if (is.data.frame(x)) {
    vapply(x, is.numeric, logical(1))
  } else {
    rep(is.numeric(x), 2L)
  }
  if (!all(numeric_columns)) {
    stop_argument(arg, "must hold numbers; column ", which(!numeric_columns)[1L],
                  " is ", class(x[, which(!numeric_columns)[1L]])[1L])
  }
  # A matrix or data frame has at most .Machine$integer.max rows, which
  # is also the largest 32-bit count: every row count can be passed.
  rows <- nrow(x)
  values <- if (is.data.frame(x)) {
    c(as.double(x[[1L]]), as.double(x[[2L]]))
  } else {
    as.double(x)
  }
  list(values = values, rows = as.integer(rows))
}

# pmix is a real: any single number passes, NA and NaN included.
as_real <- function(value, arg) {
  if (!is.numeric(value) || length(value) != 1L) {
    stop_argument(arg, "must be a single number")
  }
  as.double(value)
}
