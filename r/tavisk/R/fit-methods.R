# SPDX-License-Identifier: MIT
# print, summary, as.data.frame, quantile and median of a "tavisk_fit";
# tidy and glance are in tidy.R, autoplot in autoplot.R.  The numbers are
# the analysis core's; the formats are R's.

as.data.frame.tavisk_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- unclass(x)[table_columns()]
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
  table <- lapply(columns[table_columns()], as_na)
  table$thin <- table$thin == 1
  class(table) <- "data.frame"
  attr(table, "row.names") <- .set_row_names(length(table$time))
  table
}

summary.tavisk_fit <- function(object, times, ...) {
  table <- if (missing(times)) as.data.frame(object) else curve_at(object, times)
  # The paper table's headings, the core's, for format().
  headings <- strsplit(.Call(C_tavisk_paper_headings_of, core_fit(object), object$group,
                             as.character(object$labels), FALSE), "\n", fixed = TRUE)[[1L]]
  structure(table, class = c("summary.tavisk_fit", "data.frame"),
            group = object$group, labels = object$labels, pmix = object$pmix,
            conf.int = object$conf.int, conf.type = object$conf.type, headings = headings)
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

# The summary at chosen times as a table for a paper: a row per time, under
# the core's headings (tavisk_paper_headings): the time, then for each
# sample, headed by its group and label, the number at risk and the events
# and censorings since the time before, and last the estimate with its
# limits in one cell, "0.72 (0.67 to 0.78)" (tavisk_estimate_text).
format.summary.tavisk_fit <- function(x, decimals = NULL, ...) {
  refuse_unknown("format.summary.tavisk_fit", ...)
  if (is.null(decimals)) decimals <- core_default("decimals")
  if (!is.numeric(decimals) || length(decimals) != 1L || is.na(decimals)) {
    stop_argument("decimals", "must be a single number; it is ", describe_value(decimals))
  }
  headings <- attr(x, "headings")
  cells <- .Call(C_tavisk_estimate_cells, as.double(x$surv), as.double(x$lower),
                 as.double(x$upper), as.double(decimals))
  table <- cbind(format(x$time, trim = TRUE, scientific = FALSE))
  for (s in 1:2) {
    for (column in paste0(c("n.risk", "n.event", "n.censor"), s)) {
      table <- cbind(table, format_count(x[[column]]))
    }
  }
  table <- cbind(table, cells)
  dimnames(table) <- list(NULL, headings)
  structure(table, class = "tavisk_paper_table")
}

# The paper table, its headings over their columns.
print.tavisk_paper_table <- function(x, ...) {
  body <- unclass(x)
  text <- rbind(colnames(body), body)
  widths <- apply(nchar(text, type = "width"), 2L, max)
  rows <- apply(text, 1L, function(row) paste(mapply(formatC, row, width = widths),
                                               collapse = "  "))
  cat(rows, sep = "\n")
  invisible(x)
}
