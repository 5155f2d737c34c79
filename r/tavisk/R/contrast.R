# SPDX-License-Identifier: MIT
# contrast(): the difference between two mixtures of the same samples, the
# analysis core's tavisk_fit_contrast.

contrast <- function(fit, ...) UseMethod("contrast")

# Every event time up to where both mixtures are defined, or with times
# the rows in force at those times, as summary(fit, times =) gives the
# curve: the difference is 0 with no spread before the first event time,
# and NA past where either mixture is defined.  scale divides the times
# shown, as in summary().
contrast.tavisk_fit <- function(fit, pmix, times = NULL, scale = 1, ...) {
  refuse_unknown("contrast", ...)
  # The shape is R's to check (two numbers, c(a, b)); the values the core's.
  if (missing(pmix) || !is.numeric(pmix) || length(pmix) != 2L || anyNA(pmix)) {
    stop_argument("pmix", "must be two weights of sample 2 from 0 to 1, c(a, b); it is ",
                  if (missing(pmix)) "missing" else describe_value(pmix))
  }
  check_scale(scale)
  columns <- .Call(C_tavisk_fit_contrasts, core_fit(fit), as.double(pmix[1L]),
                   as.double(pmix[2L]))
  table <- as.data.frame(lapply(columns, as_na))
  if (!is.null(times)) table <- contrast_at(fit, table, pmix, times)
  table$time <- table$time / scale
  # critical: the limits' multiplier, z or a simultaneous band's own.
  structure(table, pmix = as.double(pmix), conf.int = fit$conf.int, scale = scale,
            critical = attr(columns, "critical"))
}

# The contrast's rows in force at the times.  The core gives the contrast
# at its event times only, so the row in force is found here, by the rule
# of tavisk_fit_at (the last row at or before the time); where each
# mixture is defined is the core's, read from the fits at the two weights.
contrast_at <- function(fit, table, pmix, times) {
  if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
  times <- sort(unique(as.double(times)))
  row <- findInterval(times, table$time)
  out <- table[pmax(row, 1L), , drop = FALSE]
  if (!nrow(table)) out <- table[rep(NA_integer_, length(times)), , drop = FALSE]
  out[row == 0L, setdiff(names(out), "time")] <- 0
  counts <- lapply(fit$counts[kept_count_columns], as.double)
  for (weight in pmix) {
    settings <- pointwise_settings(fit$settings)
    settings$pmix <- as.double(weight)
    settings$nmix <- Inf
    defined <- .Call(C_tavisk_fit_rows_at_times, .Call(C_tavisk_fit_counts, counts, settings),
                     times)
    out[is.na(defined), setdiff(names(out), "time")] <- NA
  }
  out$time <- times
  rownames(out) <- NULL
  out
}
