# SPDX-License-Identifier: MIT
# print and as.data.frame of a "tavisk_bootstrap"; its plot is in plot.R.

bootstrap_columns <- c("time", "surv", "std.err", "lower", "upper", "boot.std.err",
                       "boot.lower", "boot.upper", "n.boot")

as.data.frame.tavisk_bootstrap <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- unclass(x)[bootstrap_columns]
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(length(x$time)) else row.names
  table
}

print.tavisk_bootstrap <- function(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL,
                                   ...) {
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
