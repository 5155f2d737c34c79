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
  critical <- attr(columns, "critical")
  if (!is.null(times)) {
    if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
    # The rows in force at the times, and where each mixture is defined, are
    # the core's (tavisk_fit_contrast_at).
    columns <- .Call(C_tavisk_fit_contrast_at_of, core_fit(fit), as.double(pmix[1L]),
                     as.double(pmix[2L]), as.double(times))
  }
  table <- as.data.frame(lapply(columns, as_na))
  table$time <- table$time / scale
  # critical: the limits' multiplier, z or a simultaneous band's own.
  structure(table, pmix = as.double(pmix), conf.int = fit$conf.int, scale = scale,
            critical = critical)
}
