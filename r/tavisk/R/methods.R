# SPDX-License-Identifier: MIT
# Methods for the "tavisk" object that tavisk_estimate() returns.

as.data.frame.tavisk <- function(x, row.names = NULL, optional = FALSE, ...) {
  refuse_unknown("as.data.frame.tavisk", ..., allowed = data_frame_arguments)
  data.frame(time = x$time, share2 = x$share2, surv = x$surv,
             std.err = x$std.err, lower = x$lower, upper = x$upper,
             row.names = row.names)
}

print.tavisk <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  refuse_unknown("print.tavisk", ..., allowed = print_table_arguments)
  cat("tavisk estimate of a two-sample mixture\n")
  cat(sprintf("  sample 1: %d rows; sample 2: %d rows; pmix = %s (weight of sample 2), nmix = %d\n",
              x$n1, x$n2, format(x$pmix, digits = digits), x$nmix))
  cat(sprintf("  %s%% band, %s-hazard scale, z = %.17g; %d grid points\n\n",
              format(100 * x$conf.int, digits = 3), x$conf.type, x$z, length(x$time)))
  print(as.data.frame(x), digits = digits, ...)
  invisible(x)
}

# The estimate in force at each of 'times': that of the last grid row (in
# row order) whose time is at or before it, as summary.survfit(times =)
# gives; before the first grid time the curve is 1 with no spread.
summary.tavisk <- function(object, times, scale = 1, ...) {
  refuse_unknown("summary.tavisk", ..., hints = summary_hints)
  check_scale(scale)
  if (missing(times)) {
    rows <- seq_along(object$time)
    times <- object$time
  } else {
    if (!is.numeric(times) || anyNA(times)) {
      stop_argument("times", "must be numeric without NA")
    }
    rows <- vapply(times, function(t) {
      at_or_before <- which(object$time <= t)
      if (length(at_or_before)) max(at_or_before) else 0L
    }, integer(1))
  }
  pick <- function(values, before_first) {
    picked <- rep(before_first, length(rows))
    picked[rows > 0L] <- values[rows[rows > 0L]]
    picked
  }
  structure(
    list(time = as.double(times) / scale, scale = scale,
         surv = pick(object$surv, 1),
         std.err = pick(object$std.err, 0),
         lower = pick(object$lower, 1),
         upper = pick(object$upper, 1),
         conf.int = object$conf.int,
         conf.type = object$conf.type),
    class = "summary.tavisk")
}

print.summary.tavisk <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  refuse_unknown("print.summary.tavisk", ..., allowed = print_table_arguments)
  cat(sprintf("tavisk estimate at %d times, %g%% band (%s-hazard scale)%s\n\n",
              length(x$time), 100 * x$conf.int, x$conf.type, scale_note(x$scale)))
  table <- data.frame(time = x$time, surv = x$surv, std.err = x$std.err,
                      lower = x$lower, upper = x$upper)
  print(table, digits = digits, row.names = FALSE, ...)
  invisible(x)
}
