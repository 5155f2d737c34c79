# SPDX-License-Identifier: MIT
# print, summary, as.data.frame, quantile and median of a "tavisk_fit";
# tidy and glance are in tidy.R, autoplot in autoplot.R.  The numbers are
# the analysis core's; the formats are R's.

as.data.frame.tavisk_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  refuse_unknown("as.data.frame.tavisk_fit", ..., allowed = data_frame_arguments)
  table <- release(x, unclass(x)[table_columns()])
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

# The arguments that data.frame() and cbind() pass on to as.data.frame().
data_frame_arguments <- c("stringsAsFactors", "cut.names", "col.names", "fix.empty.names",
                          "check.names")

# survfit's names that summary() users try, and what tavisk's summary does
# with what they ask for.
summary_hints <- c(
  extend = "summary(times =) gives a row at every time asked for, NA past where the curve is defined",
  censored = "summary() without times gives every row of the table, censoring times included",
  rmean = "rmean(fit, tau) gives the restricted mean")

# The curve at times (in the data's units), as summary.survfit(times =,
# scale =) gives it: the time column divided by scale, so that a fit in
# days reads in years with scale = 365.25.
summary.tavisk_fit <- function(object, times, scale = 1, ...) {
  refuse_unknown("summary.tavisk_fit", ..., hints = summary_hints)
  check_scale(scale)
  table <- if (missing(times)) as.data.frame(object) else release(object, curve_at(object, times))
  table$time <- table$time / scale
  # The paper table's headings, the core's, for format().
  headings <- strsplit(.Call(C_tavisk_paper_headings_of, core_fit(object), object$group,
                             as.character(object$labels), FALSE), "\n", fixed = TRUE)[[1L]]
  structure(table, class = c("summary.tavisk_fit", "data.frame"),
            group = object$group, labels = object$labels, pmix = object$pmix,
            conf.int = object$conf.int, conf.type = object$conf.type, scale = scale,
            headings = headings)
}

check_scale <- function(scale) {
  if (!is.numeric(scale) || length(scale) != 1L || !is.finite(scale) || scale <= 0) {
    stop_argument("scale", "must be one positive number, the time units per unit shown ",
                  "(365.25 shows days as years); it is ", describe_value(scale))
  }
}

# The line that says the units of a summary's times, when they are scaled.
scale_note <- function(scale) {
  if (is.null(scale) || scale == 1) "" else sprintf("; time in units of %s", format(scale))
}

print.summary.tavisk_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  refuse_unknown("print.summary.tavisk_fit", ..., allowed = print_table_arguments)
  cat(sprintf("tavisk: mixture of %s = %s and %s = %s, pmix = %s; %s%% band (%s)%s\n\n",
              attr(x, "group"), attr(x, "labels")[1L], attr(x, "group"), attr(x, "labels")[2L],
              format(attr(x, "pmix")), format(100 * attr(x, "conf.int"), digits = 3),
              attr(x, "conf.type"), scale_note(attr(x, "scale"))))
  print_unwrapped(as.data.frame(unclass(x)), digits = digits, ...)
  invisible(x)
}

# A table printed with all its columns side by side, however many (a
# bootstrap's summary has 13): R's print wraps at the option width, which
# splits a row's numbers from its time.
print_unwrapped <- function(table, digits, ...) {
  options <- list(...)
  if (is.null(options$row.names)) options$row.names <- FALSE
  text <- utils::capture.output(do.call(print, c(list(table, digits = digits, width = 10000L),
                                                 options)))
  cat(text, sep = "\n")
}

# Quantiles with limits by quantile.survfit's rule, limit curves that rise
# included: the core's (tavisk_fit_quantile).
quantile.tavisk_fit <- function(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...) {
  refuse_unknown("quantile.tavisk_fit", ...)
  if (!is.numeric(probs)) stop_argument("probs", "must be probabilities from 0 to 1")
  q <- .Call(C_tavisk_fit_quantiles, core_fit(x), as.double(probs))
  # NA where a quantile is not reached, as quantile.survfit gives it.
  q <- lapply(q, function(v) stats::setNames(as_na(v), format(100 * probs)))
  if (!conf.int) return(q$quantile)
  q
}

median.tavisk_fit <- function(x, na.rm = FALSE, ...) {
  refuse_unknown("median.tavisk_fit", ...)
  quantile(x, probs = 0.5, conf.int = FALSE)
}

# The core's summary (tavisk_fit_summary): the samples, the mixture, the
# median, the check and the notes, with the formula on the first line.
# The summary's lines are the core's, in its one format; digits, as in
# print.survfit, gives the significant digits of survfit's table of n,
# events, the median and its limits (and the restricted mean with rmean),
# printed under them when it is given.
print.tavisk_fit <- function(x, digits = NULL, rmean = NULL, ...) {
  refuse_unknown("print.tavisk_fit", ...,
                 hints = c(scale = "summary(fit, times =, scale =) shows the times scaled"))
  if (!is.null(digits) && (!is.numeric(digits) || length(digits) != 1L || is.na(digits) ||
                           digits < 1 || digits > 22 || digits != trunc(digits))) {
    stop_argument("digits", "must be a whole number from 1 to 22; it is ", describe_value(digits))
  }
  dropped <- length(x$na.action)
  lines <- strsplit(.Call(C_tavisk_fit_summary_text, core_fit(x), x$group,
                          as.character(x$labels), surv_columns(x$formula), as.double(dropped)),
                    "\n", fixed = TRUE)[[1L]]
  lines[1L] <- paste0(lines[1L], ", ", deparse1(x$formula))
  cat(paste0(lines, "\n"), sep = "")
  area <- if (!is.null(rmean)) rmean(x, rmean)
  if (!is.null(area)) for (text in rmean_lines(area)) cat("  ", text, "\n", sep = "")
  if (!is.null(digits)) {
    q <- quantile.tavisk_fit(x, probs = 0.5)
    level <- format(signif(x$conf.int, 2))
    numbers <- c(n = sum(x$n), events = sum(x$events), median = unname(q$quantile),
                 stats::setNames(unname(c(q$lower, q$upper)), paste0(level, c("LCL", "UCL"))))
    if (!is.null(area)) {
      numbers <- c(numbers, stats::setNames(c(area$rmean[1L], area$se[1L]),
                                            c("rmean", "se(rmean)")))
    }
    cat("\n")
    print(numbers, digits = digits)
  }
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
  refuse_unknown("print.tavisk_paper_table", ...)
  body <- unclass(x)
  text <- rbind(colnames(body), body)
  widths <- apply(nchar(text, type = "width"), 2L, max)
  rows <- apply(text, 1L, function(row) paste(mapply(formatC, row, width = widths),
                                               collapse = "  "))
  cat(rows, sep = "\n")
  invisible(x)
}
