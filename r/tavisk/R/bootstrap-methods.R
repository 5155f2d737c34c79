# SPDX-License-Identifier: MIT
# print and as.data.frame of a "tavisk_bootstrap"; its plot is in plot.R.

bootstrap_columns <- c("time", "surv", "std.err", "lower", "upper", "boot.std.err",
                       "boot.lower", "boot.upper", "n.boot")

as.data.frame.tavisk_bootstrap <- function(x, row.names = NULL, optional = FALSE, ...) {
  refuse_unknown("as.data.frame.tavisk_bootstrap", ..., allowed = data_frame_arguments)
  table <- unclass(x)[bootstrap_columns]
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(length(x$time)) else row.names
  table
}

print.tavisk_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL,
                                   ...) {
  refuse_unknown("print.tavisk_bootstrap", ..., allowed = print_table_arguments)
  fit <- x$fit
  number <- function(v) ifelse(is.na(v), "NA", format(v, digits = digits))
  cat(sprintf("tavisk bootstrap of %s: %d replicates, seed %s\n", deparse1(fit$formula),
              x$R, format(x$seed, scientific = FALSE)))
  redrawn <- if (is.infinite(fit$nmix)) {
    "pmix kept (known)\n"
  } else {
    sprintf("pmix redrawn as Binomial(%s, %s) / %s\n", format(fit$nmix), format(fit$pmix),
            format(fit$nmix))
  }
  cat(sprintf("  subjects resampled within each sample (n = %s, %s);",
              fit$n[1L], fit$n[2L]), redrawn)
  times <- length(x$time)
  cat(sprintf("  %d time%s: %s%% percentile limits (quantile type 7) and standard error of surv\n",
              times, if (times == 1L) "" else "s", format(100 * x$level, digits = 3)))
  short <- x$n.boot < x$R
  if (!any(short)) {
    cat("  every replicate defined at every time\n")
  } else {
    fewest <- which.min(x$n.boot)
    cat(sprintf(paste("  replicates defined: fewer than %d at %d time%s, from time %s;",
                      "fewest %d, at time %s\n"),
                x$R, sum(short), if (sum(short) == 1L) "" else "s",
                number(x$time[which(short)[1L]]), x$n.boot[fewest], number(x$time[fewest])))
    thin <- which(is.na(x$boot.lower) & x$n.boot >= 2L)
    if (length(thin)) {
      cat(sprintf(paste("  no limits at %d time%s, from time %s: fewer than %s%% of the",
                        "replicates are defined there\n"),
                  length(thin), if (length(thin) == 1L) "" else "s", number(x$time[thin[1L]]),
                  format(100 * x$min.boot)))
    }
  }
  ratio <- x$boot.std.err / x$std.err
  ratio <- ratio[is.finite(ratio)]
  if (length(ratio)) {
    cat(sprintf("  bootstrap / analytic std.err: median %s, from %s to %s\n",
                number(stats::median(ratio)), number(min(ratio)), number(max(ratio))))
  }
  if (!is.null(rmean)) for (text in rmean_lines(rmean(x, rmean))) cat("  ", text, "\n", sep = "")
  if (times > 0L) {
    shown <- unique(round(seq(1, times, length.out = min(times, 5L))))
    rows <- as.data.frame(x)[shown, ]
    # Survival values and their errors to digits decimal places, so that
    # the nine columns fit in 80 characters.
    values <- setdiff(bootstrap_columns, c("time", "n.boot"))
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
  list(boot.std.err = as_na(statistics$boot.std.err), boot.lower = as_na(statistics$boot.lower),
       boot.upper = as_na(statistics$boot.upper), n.boot = as.integer(statistics$n.boot))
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
    row <- .Call(C_tavisk_fit_rows_at_times, core_fit(fit), as.double(at$time))
    known <- !is.na(row) & row > 0L
    values <- matrix(NA_real_, length(row), ncol(object$curves))
    values[known, ] <- object$curves[row[known], , drop = FALSE]
    # Before the first row every replicate is 1: no spread.
    values[!is.na(row) & row == 0L, ] <- 1
    statistics <- boot_statistics(object, values)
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
  print(as.data.frame(unclass(x)), digits = digits, row.names = FALSE, ...)
  invisible(x)
}
