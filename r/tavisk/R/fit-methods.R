# SPDX-License-Identifier: MIT
# print, summary, as.data.frame, quantile and median of a "tavisk_fit",
# and tidy and autoplot for broom and ggplot2 (registered in NAMESPACE,
# when those packages load).

# The columns of the table, in order; the Python front end and the command
# line use the same names.
table_columns <- c("time", "n.risk1", "n.event1", "n.risk2", "n.event2", "surv",
                   "std.err", "lower", "upper", "cumhaz", "std.cumhaz")

as.data.frame.tavisk_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- unclass(x)[table_columns]
  class(table) <- "data.frame"
  attr(table, "row.names") <- if (is.null(row.names)) .set_row_names(length(x$time)) else row.names
  table
}

# The curve at its distinct times: the table itself for rows = "time", the
# last row of each time for rows = "event".
distinct_steps <- function(x) {
  n <- length(x$time)
  last <- if (x$rows == "time") seq_len(n) else which(c(x$time[-1L] != x$time[-n], n > 0L))
  lapply(unclass(x)[c("time", "surv", "std.err", "lower", "upper", "cumhaz", "std.cumhaz")],
         function(column) column[last])
}

# The value of a step column in force at each of times: that of the last
# step at or before it, and before_first before the first step.
value_in_force <- function(steps, column, times, before_first) {
  i <- findInterval(times, steps$time)
  values <- rep(before_first, length(times))
  values[i > 0L] <- steps[[column]][i[i > 0L]]
  values
}

# Numbers at risk of each sample at each of times: the subjects whose time
# is at least that time, from the counts at every distinct time.
numbers_at_risk <- function(risk, times) {
  first_at_or_after <- findInterval(times, risk$time, left.open = TRUE) + 1L
  inside <- first_at_or_after <= nrow(risk)
  lapply(list(risk$n.risk1, risk$n.risk2), function(column) {
    counts <- numeric(length(times))
    counts[inside] <- column[first_at_or_after[inside]]
    counts
  })
}

summary.tavisk_fit <- function(object, times, ...) {
  table <- if (missing(times)) as.data.frame(object) else table_at(object, times)
  structure(table, class = c("summary.tavisk_fit", "data.frame"),
            group = object$group, labels = object$labels, pmix = object$pmix,
            conf.int = object$conf.int, conf.type = object$conf.type)
}

# The table at chosen times, as summary.survfit(times = ) gives it: the
# numbers at risk at each time, the events since the previous one, and the
# step values in force; NA where the estimate is not defined.
table_at <- function(object, times) {
  if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
  times <- sort(unique(as.double(times)))
  steps <- distinct_steps(object)
  risk <- object$risk
  at_risk <- numbers_at_risk(risk, times)
  through <- findInterval(times, risk$time)
  events_since <- function(column) diff(c(0, c(0, cumsum(column))[through + 1L]))
  table <- data.frame(time = times,
                      n.risk1 = at_risk[[1L]], n.event1 = events_since(risk$n.event1),
                      n.risk2 = at_risk[[2L]], n.event2 = events_since(risk$n.event2))
  start <- c(surv = 1, std.err = 0, lower = 1, upper = 1, cumhaz = 0, std.cumhaz = 0)
  undefined <- object$omitted > 0L & times >= object$omitted.from
  for (column in names(start)) {
    values <- value_in_force(steps, column, times, start[[column]])
    values[undefined] <- NA
    table[[column]] <- values
  }
  table
}

print.summary.tavisk_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(sprintf("tavisk: mixture of %s = %s and %s = %s, pmix = %s; %s%% band (%s)\n\n",
              attr(x, "group"), attr(x, "labels")[1L], attr(x, "group"), attr(x, "labels")[2L],
              format(attr(x, "pmix")), format(100 * attr(x, "conf.int"), digits = 3),
              attr(x, "conf.type")))
  print(as.data.frame(unclass(x)), digits = digits, row.names = FALSE, ...)
  invisible(x)
}

quantile.tavisk_fit <- function(x, probs = c(0.25, 0.5, 0.75), conf.int = TRUE, ...) {
  if (!is.numeric(probs) || anyNA(probs) || any(probs < 0 | probs > 1)) {
    stop_argument("probs", "must be probabilities from 0 to 1")
  }
  steps <- distinct_steps(x)
  quantiles <- function(surv) {
    q <- vapply(probs, first_time_at_or_below, double(1), time = c(0, steps$time),
                reached = c(0, 1 - surv), end = max(x$last.time, steps$time))
    stats::setNames(q, format(100 * probs))
  }
  if (!conf.int) return(quantiles(steps$surv))
  list(quantile = quantiles(steps$surv), lower = quantiles(steps$lower),
       upper = quantiles(steps$upper))
}

median.tavisk_fit <- function(x, na.rm = FALSE, ...) quantile(x, probs = 0.5, conf.int = FALSE)

# quantile.survfit's rule for one probability p on the curve 1 - S, given
# at its step times (time[1] = 0, reached[1] = 0): the first time at which
# the curve is at or below 1 - p.  Where it sits at 1 - p (within survfit's
# tolerance, sqrt of the double epsilon) over an interval, the midpoint of
# that interval, which ends at the next step or, after the last step, at
# the end of follow-up.  NA if it never gets there.
first_time_at_or_below <- function(p, time, reached, end) {
  if (p == 0) return(time[1L])
  tol <- sqrt(.Machine$double.eps)
  at <- which(reached >= p - tol)[1L]
  if (is.na(at)) return(NA_real_)
  if (reached[at] >= p + tol) return(time[at])
  later <- at + which(reached[-seq_len(at)] >= p + tol)[1L]
  (time[at] + if (is.na(later)) end else time[later]) / 2
}

print.tavisk_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  number <- function(v) ifelse(is.na(v), "NA", format(v, digits = digits))
  cat("tavisk: mixture of two samples, ", deparse1(x$formula), "\n", sep = "")
  labels <- format(paste(x$group, "=", x$labels))
  count <- function(v) format(v, scientific = FALSE)
  for (s in 1:2) {
    cat(sprintf("  sample %d: %s   n = %s   events = %s   censored = %s\n", s, labels[s],
                count(x$n)[s], count(x$events)[s], count(x$censored)[s]))
  }
  cat(sprintf("  mixture: pmix = %s (weight of sample 2), nmix = %d\n",
              format(x$pmix, digits = digits), x$nmix))
  if (length(x$na.action)) cat("  ", stats::naprint(x$na.action), "\n", sep = "")
  if (x$omitted > 0L) {
    cat(sprintf(paste("  not defined from time %s on, where a sample of non-zero weight",
                      "has no one at risk: %d %s left out\n"),
                number(x$omitted.from), x$omitted, if (x$rows == "time") "event times" else "rows"))
  }
  q <- quantile(x, 0.5)
  band <- if (x$conf.type == "log") "" else paste0(" ", x$conf.type)
  cat(sprintf("  median %s (%s%%%s CI %s to %s)\n", number(q$quantile),
              format(100 * x$conf.int, digits = 3), band, number(q$lower), number(q$upper)))
  test <- x$censoring
  if (is.na(test$statistic)) {
    cat("  censoring alike? no log-rank test: no censoring where both samples are at risk\n")
  } else {
    p <- test$p.value
    cat(sprintf("  censoring alike? log-rank chi-square %.2f on 1 df, p %s\n", test$statistic,
                if (p < 1e-4) "< 0.0001" else paste("=", format(signif(p, 2)))))
    if (p < 0.01) {
      cat("  censoring differs between the samples, so the mixture weights mix it into the",
          "\n  estimate: see ?tavisk, section \"What it estimates\"\n")
    }
  }
  invisible(x)
}

# broom's tidy(): the table with a first row at time 0.
tidy.tavisk_fit <- function(x, ...) {
  table <- as.data.frame(x)
  start <- data.frame(time = 0, n.risk1 = x$n[1L], n.event1 = 0, n.risk2 = x$n[2L],
                      n.event2 = 0, surv = 1, std.err = 0, lower = 1, upper = 1,
                      cumhaz = 0, std.cumhaz = 0)
  rbind(start, table)
}

# ggplot2's autoplot(): the step curve with its band as a ribbon, from
# time 0 to the end of follow-up.
autoplot.tavisk_fit <- function(object, conf.int = TRUE, ...) {
  steps <- tidy.tavisk_fit(object)
  end <- max(object$last.time, steps$time)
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
