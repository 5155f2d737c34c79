# SPDX-License-Identifier: MIT
# print and as.data.frame of a "tavisk_bootstrap"; its plot is in plot.R.

# The fit's curve and band, then the core's bootstrap columns.
bootstrap_columns <- function() {
  c("time", "surv", "std.err", "lower", "upper", core_names("boot.column"))
}

as.data.frame.tavisk_bootstrap <- function(x, row.names = NULL, optional = FALSE, ...) {
  refuse_unknown("as.data.frame.tavisk_bootstrap", ..., allowed = data_frame_arguments)
  table <- unclass(x)[bootstrap_columns()]
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(length(x$time)) else row.names
  table
}

print.tavisk_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL,
                                   ...) {
  refuse_unknown("print.tavisk_bootstrap", ..., allowed = print_table_arguments)
  fit <- x$fit
  # The core's summary of the bootstrap, with the formula on the first line.
  lines <- strsplit(.Call(C_tavisk_bootstrap_text_of, core_fit(fit), x$seed, as.double(x$R),
                          as.double(x$level), as.double(x$min.boot), as.double(x$boot.std.err),
                          as.double(x$boot.lower), as.double(x$n.boot)),
                    "\n", fixed = TRUE)[[1L]]
  lines[1L] <- paste0(lines[1L], ", ", deparse1(fit$formula))
  cat(paste0(lines, "\n"), sep = "")
  times <- length(x$time)
  if (!is.null(rmean)) for (text in rmean_lines(rmean(x, rmean))) cat("  ", text, "\n", sep = "")
  if (times > 0L) {
    shown <- unique(round(seq(1, times, length.out = min(times, 5L))))
    rows <- as.data.frame(x)[shown, ]
    # Survival values and their errors to digits decimal places, so that
    # the nine columns fit in 80 characters.
    values <- setdiff(bootstrap_columns(), c("time", "n.boot"))
    rows[values] <- lapply(rows[values], round, digits = digits)
    cat("\n")
    print(rows, digits = digits, row.names = FALSE, ...)
    if (length(shown) < times) cat(sprintf("(%d of %d times; as.data.frame() gives all)\n",
                                           length(shown), times))
  }
  invisible(x)
}

# Quantiles of the time to event with the bootstrap's limits: each
# replicate's quantile by the fit's rule (the core's
# tavisk_bootstrap_quantile), and over the replicates their standard error
# and percentile limits (tavisk_bootstrap_summary, min.boot's rule), as
# for the curve.
quantile.tavisk_bootstrap <- function(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...) {
  refuse_unknown("quantile.tavisk_bootstrap", ...)
  if (!is.numeric(probs) || anyNA(probs)) stop_argument("probs", "must be probabilities from 0 to 1")
  pointer <- core_fit(x$fit)
  estimate <- .Call(C_tavisk_fit_quantiles, pointer, as.double(probs))$quantile
  drawn <- .Call(C_tavisk_bootstrap_quantiles, pointer, x$curves, x$defined.to.boot,
                 as.double(probs))
  statistics <- boot_statistics(x, drawn)
  names <- format(100 * probs)
  if (!conf.int) return(stats::setNames(as_na(estimate), names))
  list(quantile = stats::setNames(as_na(estimate), names),
       lower = stats::setNames(statistics$boot.lower, names),
       upper = stats::setNames(statistics$boot.upper, names),
       std.err = stats::setNames(statistics$boot.std.err, names),
       n.boot = stats::setNames(statistics$n.boot, names))
}

median.tavisk_bootstrap <- function(x, na.rm = FALSE, ...) {
  refuse_unknown("median.tavisk_bootstrap", ...)
  quantile.tavisk_bootstrap(x, probs = 0.5, conf.int = FALSE)
}

# The core's statistics of replicate values (one column per replicate).
boot_statistics <- function(x, values) {
  statistics <- .Call(C_tavisk_bootstrap_statistics, values, as.double(x$level),
                      as.double(x$min.boot), core_threads())
  statistics <- lapply(statistics, as_na)
  statistics[["n.boot"]] <- as.integer(statistics[["n.boot"]])
  statistics
}

# The bootstrap at chosen times: the fit's curve there (the core's
# tavisk_fit_at) with the bootstrap's standard error and percentile limits
# of the replicates at the same table row, the one in force there (the
# core's tavisk_fit_rows_at).
summary.tavisk_bootstrap <- function(object, times, scale = 1, ...) {
  refuse_unknown("summary.tavisk_bootstrap", ..., hints = summary_hints)
  check_scale(scale)
  fit <- object$fit
  if (missing(times)) {
    table <- as.data.frame(object)
  } else {
    at <- curve_at(fit, times)
    # The statistics of the table row in force at each time: the core's rule.
    statistics <- .Call(C_tavisk_bootstrap_at_times, core_fit(fit),
                        lapply(unclass(object)[c("boot.std.err", "boot.lower", "boot.upper",
                                                 "n.boot")], as.double),
                        as.double(object$R), as.double(at$time))
    statistics <- lapply(statistics, as_na)
    statistics[["n.boot"]] <- as.integer(statistics[["n.boot"]])
    table <- data.frame(time = at$time, n.risk1 = at$n.risk1, n.risk2 = at$n.risk2,
                        surv = at$surv, std.err = at$std.err, lower = at$lower, upper = at$upper,
                        statistics)
  }
  table$time <- table$time / scale
  structure(table, class = c("summary.tavisk_bootstrap", "data.frame"), R = object$R,
            level = object$level, conf.int = fit$conf.int, scale = scale)
}

print.summary.tavisk_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  refuse_unknown("print.summary.tavisk_bootstrap", ..., allowed = print_table_arguments)
  cat(sprintf("tavisk bootstrap, %d replicates: %s%% percentile limits (boot.lower, boot.upper)",
              attr(x, "R"), format(100 * attr(x, "level"), digits = 3)),
      sprintf("beside the fit's %s%% band (lower, upper)%s\n\n",
              format(100 * attr(x, "conf.int"), digits = 3), scale_note(attr(x, "scale"))))
  print_unwrapped(as.data.frame(unclass(x)), digits = digits, ...)
  invisible(x)
}
