# SPDX-License-Identifier: MIT
# contrast(): the difference between two mixtures of the same samples, the
# analysis core's tavisk_fit_contrast.

contrast <- function(fit, ...) UseMethod("contrast")

contrast.tavisk_fit <- function(fit, pmix, ...) {
  # The shape is R's to check (two numbers, c(a, b)); the values the core's.
  if (!is.numeric(pmix) || length(pmix) != 2L || anyNA(pmix)) {
    stop_argument("pmix", "must be two weights of sample 2 from 0 to 1, c(a, b); it is ",
                  describe_value(pmix))
  }
  columns <- .Call(C_tavisk_fit_contrasts, core_fit(fit), as.double(pmix[1L]),
                   as.double(pmix[2L]))
  # critical: the limits' multiplier, z or a simultaneous band's own.
  structure(as.data.frame(lapply(columns, as_na)), pmix = as.double(pmix),
            conf.int = fit$conf.int, critical = attr(columns, "critical"))
}
