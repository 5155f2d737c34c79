# SPDX-License-Identifier: MIT
# The restricted mean survival time, the area under the curve up to tau:
# the analysis core's (tavisk_fit_rmean, and tavisk_bootstrap_rmean for the
# replicates), as a data frame with one row per tau.

rmean <- function(object, tau, ...) UseMethod("rmean")

# boot, a bootstrap of this fit, gives the bootstrap's standard error and
# limits (rmean.tavisk_bootstrap), which the hazard method has no formula
# for.
rmean.tavisk_fit <- function(object, tau, boot = NULL, ...) {
  refuse_unknown("rmean", ...)
  if (!is.null(boot)) {
    if (!inherits(boot, "tavisk_bootstrap")) {
      stop_argument("boot", "must be a bootstrap of this fit, tavisk_bootstrap(fit); it is ",
                    class(boot)[1L])
    }
    if (!identical(boot$fit$counts, object$counts) ||
        !identical(boot$fit$settings, object$settings)) {
      stop_argument("boot", "is a bootstrap of another fit (other data or settings); ",
                    "give tavisk_bootstrap() of this one")
    }
    return(rmean.tavisk_bootstrap(boot, tau))
  }
  tau <- check_taus(tau)
  values <- .Call(C_tavisk_fit_rmeans, core_fit(object), tau)
  structure(data.frame(tau = tau, rmean = as_na(values$rmean), se = as_na(values$se),
                       lower = as_na(values$lower), upper = as_na(values$upper)),
            class = c("tavisk_rmean", "data.frame"), fit = object, level = object$conf.int,
            bootstrap = FALSE)
}

rmean.tavisk_bootstrap <- function(object, tau, ...) {
  refuse_unknown("rmean", ...)
  tau <- check_taus(tau)
  fit <- object$fit
  pointer <- core_fit(fit)
  estimate <- .Call(C_tavisk_fit_rmeans, pointer, tau)$rmean
  areas <- .Call(C_tavisk_bootstrap_rmeans, pointer, object$curves, object$defined.to.boot, tau)
  statistics <- boot_statistics(object, areas)
  structure(data.frame(tau = tau, rmean = as_na(estimate), se = statistics$boot.std.err,
                       lower = statistics$boot.lower, upper = statistics$boot.upper,
                       n.boot = statistics$n.boot),
            class = c("tavisk_rmean", "data.frame"), fit = fit, level = object$level,
            bootstrap = TRUE)
}

# The core's line for each row: the mean, and its standard error and limits
# or why there are none.
rmean_lines <- function(x) {
  pointer <- core_fit(attr(x, "fit"))
  vapply(seq_len(nrow(x)), function(i) {
    values <- vapply(x[i, c("tau", "rmean", "se", "lower", "upper")], as.double, double(1))
    .Call(C_tavisk_rmean_line, pointer, values, attr(x, "level"), attr(x, "bootstrap"))
  }, character(1))
}

print.tavisk_rmean <- function(x, ...) {
  refuse_unknown("print.tavisk_rmean", ..., allowed = print_table_arguments)
  print(as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE), ...)
  notes <- rmean_lines(x)
  without <- is.na(x$se)
  if (any(without)) cat(paste0(unique(sub("^[^(]*\\(", "(", notes[without])), collapse = "\n"), "\n")
  invisible(x)
}

# tau's kind is R's to check (numbers, at least one, no NA); its values are
# the core's (tavisk_fit_rmean names the first that is not 0 or more).
check_taus <- function(tau) {
  if (!is.numeric(tau) || !length(tau) || anyNA(tau)) {
    stop_argument("tau", "must be one or more times of 0 or more; it is ", describe_value(tau))
  }
  as.double(tau)
}
