# SPDX-License-Identifier: MIT
# print, summary, as.data.frame, quantile and median of a "tavisk_fit",
# and tidy and autoplot for broom and ggplot2 (registered in NAMESPACE,
# when those packages load).  The numbers are the analysis core's; the
# formats are R's.

# The columns of the table, in order; the Python front end and the command
# line use the same names.
table_columns <- c("time", "n.risk1", "n.event1", "n.censor1", "n.risk2", "n.event2",
                   "n.censor2", "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz")

as.data.frame.tavisk_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- unclass(x)[table_columns]
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(length(x$time)) else row.names
  table
}

# The curve at chosen times, by the core (tavisk_fit_at): the numbers at
# risk at each time, the events and censorings since the time before, and
# the step values in force; NA past where the curve is defined.
curve_at <- function(x, times) {
  if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
  columns <- .Call(C_tavisk_fit_at_times, core_fit(x), as.double(times))
  table <- lapply(stats::setNames(columns, core_columns)[table_columns], as_na)
  class(table) <- "data.frame"
  attr(table, "row.names") <- .set_row_names(length(table$time))
  table
}

summary.tavisk_fit <- function(object, times, ...) {
  table <- if (missing(times)) as.data.frame(object) else curve_at(object, times)
  structure(table, class = c("summary.tavisk_fit", "data.frame"),
            group = object$group, labels = object$labels, pmix = object$pmix,
            conf.int = object$conf.int, conf.type = object$conf.type)
}

print.summary.tavisk_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("tavisk: mixture of %s = %s and %s = %s, pmix = %s; %s%% band (%s)\n\n",
              attr(x, "group"), attr(x, "labels")[1L], attr(x, "group"), attr(x, "labels")[2L],
              format(attr(x, "pmix")), format(100 * attr(x, "conf.int"), digits = 3),
              attr(x, "conf.type")))
  print(as.data.frame(unclass(x)), digits = digits, row.names = FALSE, ...)
  invisible(x)
}

# Quantiles with limits by quantile.survfit's rule, limit curves that rise
# included: the core's (tavisk_fit_quantile).
quantile.tavisk_fit <- function(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...) {
  if (!is.numeric(probs)) stop_argument("probs", "must be probabilities from 0 to 1")
  q <- .Call(C_tavisk_fit_quantiles, core_fit(x), as.double(probs))
  q <- lapply(q, stats::setNames, format(100 * probs))
  if (!conf.int) return(q$quantile)
  q
}

median.tavisk_fit <- function(x, na.rm = FALSE, ...) quantile(x, probs = 0.5, conf.int = FALSE)

# The core's summary (tavisk_fit_summary): the samples, the mixture, the
# median, the check and the notes, with the formula on the first line.
print.tavisk_fit <- function(x, digits = max(3L, getOption("digits") - 3L), rmean = NULL, ...) {
  dropped <- length(x$na.action)
  lines <- strsplit(.Call(C_tavisk_fit_summary_text, core_fit(x), x$group,
                          as.character(x$labels), as.double(dropped)), "\n", fixed = TRUE)[[1L]]
  lines[1L] <- paste0(lines[1L], ", ", deparse1(x$formula))
  cat(paste0(lines, "\n"), sep = "")
  if (!is.null(rmean)) for (text in rmean_lines(rmean(x, rmean))) cat("  ", text, "\n", sep = "")
  invisible(x)
}

# broom's tidy(): the table with a first row at time 0.
tidy.tavisk_fit <- function(x, ...) {
  table <- as.data.frame(x)
  start <- data.frame(time = 0, n.risk1 = x$n[1L], n.event1 = 0, n.censor1 = 0,
                      n.risk2 = x$n[2L], n.event2 = 0, n.censor2 = 0, surv = 1, std.err = 0,
                      lower = 1, upper = 1, cumhaz = 0, std.cumhaz = 0)
  rbind(start, table)
}

# ggplot2's autoplot(): the step curve with its band as a ribbon, from
# time 0 to where the curve is defined.
autoplot.tavisk_fit <- function(object, conf.int = TRUE, ...) {
  steps <- tidy.tavisk_fit(object)
  end <- curve_end(object, steps)
  # Every step as two corners, at its start and at the next step's start,
  # so that the ribbon is step-shaped too.
  n <- nrow(steps)
  corners <- steps[rep(seq_len(n), each = 2L), c("time", "surv", "lower", "upper")]
  corners$time <- rep(c(steps$time, end), each = 2L)[-1L][seq_len(2L * n)]
  columns <- function(...) do.call(ggplot2::aes, lapply(list(...), as.name))
  plot <- ggplot2::ggplot(corners, columns(x = "time", y = "surv"))
  if (conf.int) {
    plot <- plot + ggplot2::geom_ribbon(columns(ymin = "lower", ymax = "upper"), alpha = 0.2)
  }
  plot + ggplot2::geom_path() +
    ggplot2::labs(x = "Time", y = "Survival",
                  title = sprintf("tavisk: %s, pmix = %s", deparse1(object$formula),
                                  format(object$pmix)))
}
