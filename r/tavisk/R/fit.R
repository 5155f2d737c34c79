# SPDX-License-Identifier: MIT
# tavisk(): from a Surv(time, status) ~ group formula to the fitted mixture
# curve, in one call.
#
# The frame is built as survfit builds it (model.frame with data, subset
# and na.action); the subjects are sorted once in R and turned into the
# library's tables, the counts per distinct time and the censoring check's
# sums in one pass in C (sorted_subjects, src/subjects.c); the library
# runs once; the table picks and derives from its outputs.

tavisk <- function(formula, data, pmix, nmix, reference = NULL, subset, na.action,
                   conf.int, conf.type = "log", rows = "time") {
  call <- match.call()
  if (missing(formula)) stop_argument("formula", "is required: Surv(time, status) ~ group")
  if (missing(pmix)) {
    stop_argument("pmix", "is required: the weight of sample 2 in the mixture, from 0 to 1")
  }
  if (missing(nmix)) {
    stop_argument("nmix", "is required: the number of trials behind pmix, ",
                  "a whole number of at least 1")
  }
  pmix <- check_pmix(pmix)
  nmix <- check_nmix(nmix)
  conf.type <- check_choice(conf.type, "conf.type", c("log", "log-log", "plain"))
  rows <- check_choice(rows, "rows", c("time", "event"))
  own_band <- missing(conf.int)
  z <- if (own_band) band_multiplier else check_level(conf.int)

  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop_argument("formula", "must be a two-sided formula, Surv(time, status) ~ group")
  }
  frame_call <- call[c(1L, match(c("formula", "data", "subset"), names(call), 0L))]
  frame_call[[1L]] <- quote(stats::model.frame)
  action <- if (missing(na.action)) getOption("na.action") else na.action
  frame_call$na.action <- when_incomplete(action, parent.frame())
  frame <- eval(frame_call, parent.frame())
  if (ncol(frame) != 2L || length(attr(stats::terms(frame), "term.labels")) != 1L) {
    stop_argument("formula", "must have one group variable on its right side, ",
                  "Surv(time, status) ~ group; it has ", ncol(frame) - 1L)
  }
  response <- check_response(frame[[1L]])
  group_name <- names(frame)[2L]
  groups <- two_samples(frame[[2L]], group_name, reference)

  sorted <- sorted_subjects(response$time, response$status, groups$sample)
  run <- fit_sorted(sorted, pmix, nmix, rows, own_band && conf.type == "log", z, conf.type)
  n <- run$n
  risk <- run$risk
  events <- c(sum(risk$n.event1), sum(risk$n.event2))
  fit <- c(run$table,
           list(labels = groups$labels, group = group_name, formula = formula,
                n = n, events = events, censored = n - events,
                pmix = pmix, nmix = nmix,
                conf.int = if (own_band) 2 * stats::pnorm(z) - 1 else conf.int,
                conf.type = conf.type, z = z,
                last.time = last_follow_up(sorted, pmix),
                censor.time = censoring_times(risk, pmix),
                risk = risk,
                censoring = censoring_test(sorted$logrank.u, sorted$logrank.v),
                infl1 = run$out$infl1, infl2 = run$out$infl2,
                na.action = attr(frame, "na.action"), call = call))
  structure(fit, class = "tavisk_fit")
}

# From the subjects sorted by sorted_subjects() to the fitted curve: the
# library's run, the counts per distinct time and the table.  tavisk() and
# every bootstrap replicate take this one path.
fit_sorted <- function(sorted, pmix, nmix, rows, own_band, z, conf.type) {
  n <- c(nrow(sorted$tab1), nrow(sorted$tab2))
  out <- run_estimator(sorted$tab1, n[1L], sorted$tab2, n[2L], pmix, nmix,
                       sorted$grid, nrow(sorted$grid))
  risk <- data.frame(sorted[c("time", "n.risk1", "n.event1", "n.censor1",
                              "n.risk2", "n.event2", "n.censor2")])
  list(n = n, out = out, risk = risk,
       table = fit_table(risk, sorted$grid, out, rows, own_band, z, conf.type))
}

# The table, one row per distinct event time (rows = "time") or per grid
# row (rows = "event"), without the rows where the library's estimate is
# NaN.  surv, std.err and, with the library's own band, lower and the
# uncapped upper are the library's values; the rest is derived from them.
fit_table <- function(risk, grid, out, rows, own_band, z, conf.type) {
  at_event <- which(risk$n.event1 + risk$n.event2 > 0)
  per_time <- risk$n.event1[at_event] + risk$n.event2[at_event]
  if (rows == "time") {
    # The library's values after the last grid row of each time.
    pick <- cumsum(per_time)
    count_row <- at_event
    n.event1 <- risk$n.event1[at_event]
    n.event2 <- risk$n.event2[at_event]
  } else {
    pick <- seq_len(nrow(grid))
    count_row <- rep.int(at_event, per_time)
    n.event2 <- grid[, "share2"]
    n.event1 <- 1 - n.event2
  }
  surv <- out$surv[pick]
  keep <- !is.na(surv)
  # NaN is the tail, where a sample with non-zero weight has nobody at
  # risk any more: every later estimate is NaN as well.
  omitted <- sum(!keep)
  time <- grid[pick, "time"]
  surv <- surv[keep]
  std.err <- out$sesurv[pick][keep]
  std.cumhaz <- std.err / surv
  limits <- if (own_band) {
    list(lower = out$lower[pick][keep], upper = out$upper[pick][keep])
  } else {
    band_limits(surv, std.cumhaz, z, conf.type)
  }
  count_row <- count_row[keep]
  list(time = time[keep],
       n.risk1 = risk$n.risk1[count_row], n.event1 = n.event1[keep],
       n.risk2 = risk$n.risk2[count_row], n.event2 = n.event2[keep],
       surv = surv, std.err = std.err,
       lower = limits$lower, upper = pmin(limits$upper, 1),
       cumhaz = -log(surv), std.cumhaz = std.cumhaz,
       upper.uncapped = limits$upper,
       rows = rows, omitted = omitted,
       omitted.from = if (omitted > 0L) time[which(!keep)[1L]] else NA_real_)
}

# Limits at level 2 * pnorm(z) - 1 from the standard error of the
# cumulative hazard, as survival::survfit computes them; the upper limit
# is returned uncapped.
band_limits <- function(surv, std.cumhaz, z, conf.type) {
  if (conf.type == "log") {
    s <- ifelse(surv == 0, NA, surv)
    list(lower = exp(log(s) - z * std.cumhaz), upper = exp(log(s) + z * std.cumhaz))
  } else if (conf.type == "log-log") {
    s <- ifelse(surv == 0 | surv == 1, NA, surv)
    spread <- z * std.cumhaz / log(s)
    list(lower = exp(-exp(log(-log(s)) - spread)), upper = exp(-exp(log(-log(s)) + spread)))
  } else {
    spread <- z * std.cumhaz * surv
    list(lower = pmax(surv - spread, 0), upper = surv + spread)
  }
}

# The last time of follow-up of the samples that take part in the curve,
# those of non-zero weight.
last_follow_up <- function(sorted, pmix) {
  last <- function(tab) tab[nrow(tab), "time"]
  max(c(if (pmix < 1) last(sorted$tab1), if (pmix > 0) last(sorted$tab2)))
}

# Distinct times of censoring in the samples of non-zero weight.
censoring_times <- function(risk, pmix) {
  risk$time[(pmix < 1 & risk$n.censor1 > 0) | (pmix > 0 & risk$n.censor2 > 0)]
}

# The log-rank test of equal censoring in the two samples, from the sums
# that src/subjects.c forms: survdiff(Surv(time, 1 - status) ~ group).
censoring_test <- function(u, v) {
  statistic <- if (v > 0) u^2 / v else NA_real_
  list(statistic = statistic, df = 1L,
       p.value = stats::pchisq(statistic, 1, lower.tail = FALSE), u = u, v = v)
}

# ------------------------------------------------------------ the inputs

# The na.action for model.frame: the function given (or named), except
# that R's own na.omit, na.exclude and na.fail are skipped on a frame
# without missing values, which they would return unchanged.  na.omit
# copies every column even then, which at 10^6 subjects costs more than
# the rest of the frame.
when_incomplete <- function(action, env) {
  if (is.null(action)) return(NULL)
  if (is.character(action)) action <- get(action, mode = "function", envir = env)
  if (!is.function(action)) stop_argument("na.action", "must be a function or the name of one")
  standard <- list(stats::na.omit, stats::na.exclude, stats::na.fail)
  if (!any(vapply(standard, identical, logical(1), action))) return(action)
  # The columns that those functions look at; unclass() spares a Surv
  # column its is.na method, which is slow.
  incomplete <- function(column) is.atomic(column) && anyNA(unclass(column))
  function(frame) {
    if (any(vapply(frame, incomplete, logical(1), USE.NAMES = FALSE))) action(frame) else frame
  }
}

check_pmix <- function(pmix) {
  if (!is.numeric(pmix) || length(pmix) != 1L || is.na(pmix) || pmix < 0 || pmix > 1) {
    stop_argument("pmix", "must be a single number from 0 to 1 (the weight of sample 2); it is ",
                  describe_value(pmix))
  }
  as.double(pmix)
}

check_nmix <- function(nmix) {
  if (!is.numeric(nmix) || length(nmix) != 1L || is.na(nmix) || nmix < 1 ||
      nmix != trunc(nmix) || nmix > max_count) {
    stop_argument("nmix", "must be a whole number of at least 1 (and at most ", max_count,
                  "), the number of trials behind pmix; it is ", describe_value(nmix))
  }
  as.integer(nmix)
}

# The normal multiplier of a two-sided level.
check_level <- function(conf.int, arg = "conf.int") {
  if (!is.numeric(conf.int) || length(conf.int) != 1L || is.na(conf.int) ||
      conf.int <= 0 || conf.int >= 1) {
    stop_argument(arg, "must be a single number between 0 and 1, such as 0.9; it is ",
                  describe_value(conf.int))
  }
  stats::qnorm(1 - (1 - conf.int) / 2)
}

check_choice <- function(value, arg, choices) {
  if (!is.character(value) || length(value) != 1L || !(value %in% choices)) {
    stop_argument(arg, "must be one of ", paste0('"', choices, '"', collapse = ", "),
                  "; it is ", describe_value(value))
  }
  value
}

describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (length(value) != 1L) return(sprintf("%s of length %d", class(value)[1L], length(value)))
  if (is.character(value)) return(sprintf('"%s"', value))
  format(value, digits = 15)
}

# Time and status (0/1, integer) of a right-censored Surv response.
check_response <- function(y) {
  if (!inherits(y, "Surv")) {
    stop_argument("formula", "must have a Surv object on its left side, Surv(time, status); ",
                  "it has ", class(y)[1L])
  }
  type <- attr(y, "type")
  if (!identical(type, "right")) {
    stop_argument("formula", "must have right-censored survival times on its left side, ",
                  "Surv(time, status); this Surv object is of type \"", type, "\"")
  }
  time <- as.double(y[, "time"])
  status <- as.integer(y[, "status"])
  if (anyNA(time) || anyNA(status)) {
    stop_argument("formula", "has missing times or statuses (subject ",
                  which(is.na(time) | is.na(status))[1L], "); drop them with na.action = na.omit")
  }
  if (any(time < 0)) {
    stop_argument("formula", "has a negative time (subject ", which(time < 0)[1L],
                  "); times must be 0 or more")
  }
  list(time = time, status = status)
}

# The two samples of a group variable: the sample number (1 or 2) of each
# subject and the two labels, sample 1's first.  Sample 1 is the first
# level of a factor (unused levels dropped), otherwise the first value in
# sorted order: numeric order, FALSE before TRUE, and byte (C-locale) order
# for strings, never the locale's collation.  reference names sample 1.
two_samples <- function(group, name, reference) {
  if (is.factor(group)) {
    codes <- as.integer(group)
    used <- which(tabulate(codes, nlevels(group)) > 0L)
    labels <- levels(group)[used]
    values <- used
  } else if (is.atomic(group) && is.null(dim(group)) &&
             (is.character(group) || is.numeric(group) || is.logical(group))) {
    codes <- group
    values <- sort(unique(group), method = "radix", na.last = TRUE)
    labels <- as.character(values)
  } else {
    stop_group(name, "must be a factor or a character, numeric or logical vector, not ",
               class(group)[1L])
  }
  if (anyNA(codes)) {
    stop_group(name, "has missing values (subject ", which(is.na(codes))[1L],
               "); drop them with na.action = na.omit")
  }
  if (length(values) != 2L) {
    stop_group(name, "must have exactly 2 distinct values; it has ", length(values),
               describe_labels(labels))
  }
  sample <- 1L + (codes == values[2L])
  if (!is.null(reference)) {
    if (length(reference) != 1L || is.na(reference) ||
        !(as.character(reference) %in% labels)) {
      stop_argument("reference", sprintf("must name one of the two groups of %s: %s; it is %s",
                                         name, paste0('"', labels, '"', collapse = " or "),
                                         describe_value(reference)))
    }
    if (as.character(reference) == labels[2L]) {
      sample <- 3L - sample
      labels <- rev(labels)
    }
  }
  list(sample = sample, labels = labels)
}

stop_group <- function(name, ...) {
  stop(sprintf("the group, %s, %s", name, paste0(...)), call. = FALSE)
}
