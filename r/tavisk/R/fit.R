# SPDX-License-Identifier: MIT
# tavisk(): from a Surv(time, status) ~ group formula to the fitted mixture
# curve, in one call.
#
# What is R's own here: the formula and its model frame (data, subset and
# na.action, as survfit builds it), the Surv response, which factor level
# or value is sample 1, and the R forms of the results.  Every rule of the
# analysis (the library's tables, the rows kept and where the curve is
# defined, the bands, quantiles, the check and the notes) is the analysis
# core's, called through src/analysis.c.

tavisk <- function(formula, data, pmix, nmix, reference = NULL, subset, na.action,
                   conf.int, conf.type = NULL, rows = NULL, method = NULL, stype = NULL,
                   weights, min.count = NULL, count.round = NULL, band = NULL,
                   band.times = NULL, seed = NULL, band.draws = NULL) {
  call <- match.call()
  if (missing(formula)) stop_argument("formula", "is required: Surv(time, status) ~ group")
  # A missing pmix or nmix is the core's to name: it has no default for them.
  if (missing(pmix)) pmix <- NULL
  if (missing(nmix)) nmix <- NULL
  weights <- pmix_weights(pmix)
  level <- if (missing(conf.int)) NULL else conf.int
  simultaneous <- band_settings(band, band.times, seed, band.draws)
  settings <- lapply(weights$values, function(value) {
    fit_settings(value, nmix, method, stype, rows, conf.type, level,
                 min.count = min.count, count.round = count.round, band = simultaneous)
  })

  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop_argument("formula", "must be a two-sided formula, Surv(time, status) ~ group")
  }
  # weights are evaluated in data, as survfit evaluates them: model.frame's
  # "(weights)" column, which it keeps last.
  frame_call <- call[c(1L, match(c("formula", "data", "subset", "weights"), names(call), 0L))]
  frame_call[[1L]] <- quote(stats::model.frame)
  action <- if (missing(na.action)) getOption("na.action") else na.action
  frame_call$na.action <- when_incomplete(action, parent.frame())
  plain <- plain_surv(formula)
  frame <- NULL
  if (!is.null(plain)) {
    # The time, the status and the group as three columns of the frame.
    frame_call$formula <- plain$formula
    frame <- eval(frame_call, parent.frame())
    if (ncol(frame) - has_weights(frame) == 3L && is_plain_column(frame[[1L]], "numeric") &&
        is_plain_column(frame[[2L]], c("numeric", "logical"))) {
      response <- check_columns(as.double(unclass(frame[[1L]])), as.double(unclass(frame[[2L]])))
      # A logical status is read, and said to be read, as false/true.
      if (is.logical(frame[[2L]])) response$coding <- "logical"
      frame[1:2] <- NULL
    } else {
      frame <- NULL  # not what Surv() takes as they are: Surv() decides
      frame_call$formula <- formula
    }
  }
  if (is.null(frame)) {
    frame <- eval(frame_call, parent.frame())
    if (ncol(frame) - has_weights(frame) != 2L ||
        length(attr(stats::terms(frame), "term.labels")) != 1L) {
      stop_argument("formula", "must have one group variable on its right side, ",
                    "Surv(time, status) ~ group; it has ", ncol(frame) - has_weights(frame) - 1L)
    }
    response <- check_response(frame[[1L]])
    frame[1L] <- NULL
  }
  group_name <- names(frame)[1L]
  groups <- group_labels(frame[[1L]], group_name)
  case_weights <- frequency_weights(stats::model.weights(frame))

  fits <- lapply(settings, function(each) {
    made <- labelled_fit(response$time, response$status, response$coding %||% "numbers", groups,
                         group_name, reference, weights$label, each, case_weights)
    fit <- fit_object(made$pointer, each)
    fit$labels <- groups$labels[made$chosen]
    fit$group <- group_name
    fit$formula <- formula
    fit$na.action <- attr(frame, "na.action")
    fit$call <- call
    signal_notes(fit)
    fit
  })
  if (!weights$range) return(fits[[1L]])
  structure(list(fits = fits, pmix = vapply(fits, `[[`, double(1), "pmix"),
                 labels = fits[[1L]]$labels, group = group_name, formula = formula,
                 na.action = attr(frame, "na.action"), call = call),
            class = "tavisk_range")
}

# pmix as given: a weight, weights (a range), either named by the group it
# weights (c(placebo = 0.3), list(placebo = seq(0.3, 0.5, 0.05))).
pmix_weights <- function(pmix) {
  label <- NULL
  if (is.list(pmix)) {
    if (length(pmix) != 1L || is.null(names(pmix)) || !nzchar(names(pmix))) {
      stop_argument("pmix", "as a list names one group, the one it weights: ",
                    "list(label = weights); it is ", describe_value(pmix))
    }
    label <- names(pmix)
    pmix <- pmix[[1L]]
  } else if (!is.null(names(pmix))) {
    label <- unique(names(pmix))
    if (length(label) != 1L || !nzchar(label)) {
      stop_argument("pmix", "may name one group only, the one it weights; it names ",
                    paste0('"', label, '"', collapse = ", "))
    }
  }
  if (is.null(pmix)) return(list(label = NULL, values = list(NULL), range = FALSE))
  if (!is.numeric(pmix) || !length(pmix)) {
    stop_argument("pmix", "must be a number or numbers; it is ", describe_value(pmix))
  }
  list(label = label, values = as.list(unname(pmix)), range = length(pmix) > 1L)
}

# The settings as given, by the core's names, each value checked by the
# core before any data are read (a choice by its name); those not given
# take the core's defaults.  The R object keeps them, and makes the same
# fit again from them.
fit_settings <- function(pmix, nmix, method, stype, rows, conf.type, conf.int,
                         threads = core_threads(), min.count = NULL, count.round = NULL,
                         band = list()) {
  given <- c(list(pmix = pmix, nmix = nmix, method = method, stype = stype, rows = rows,
                  conf_type = conf.type, conf_int = conf.int, threads = threads,
                  min_count = min.count, count_round = count.round), band)
  for (name in names(given)) {
    value <- given[[name]]
    if (is.null(value)) next
    arg <- r_argument(name)
    if (name == "seed") {
      given[[name]] <- .Call(C_tavisk_seed_checked, value)  # a number, or its digits as text
    } else if (!is.null(core_setting(name)$choices)) {
      # A choice is a name; anything else goes to the core as text, which it
      # refuses with its choices.
      if (!is.character(value) || length(value) != 1L || is.na(value)) {
        .Call(C_tavisk_setting_checked, name, paste(format(value), collapse = " "))
      }
    } else if (!is.numeric(value) || length(value) != 1L || is.na(value)) {
      stop_argument(arg, "must be a single number; it is ",
                    if (identical(length(value), 1L) && is.na(value)) "NA" else describe_value(value))
    } else {
      given[[name]] <- as.double(value)
    }
  }
  given <- given[!vapply(given, is.null, logical(1))]
  .Call(C_tavisk_fit_settings, given)  # each checked by the core
  given
}

# The band's settings as given, by the core's names: band, band.times =
# c(from, to) as band_from and band_to, the seed and the draws; the values
# are the core's to check, the shape R's.
band_settings <- function(band, band.times, seed, band.draws) {
  out <- list(band = band, seed = seed, band_draws = band.draws)
  if (!is.null(band.times)) {
    if (!is.numeric(band.times) || length(band.times) != 2L || anyNA(band.times)) {
      stop_argument("band.times", "must be two times, c(from, to); it is ",
                    describe_value(band.times))
    }
    out$band_from <- band.times[[1L]]
    out$band_to <- band.times[[2L]]
  }
  if (!is.null(seed) && (length(seed) != 1L || is.na(seed))) {
    stop_argument("seed", "must be a single whole number; it is ", describe_value(seed))
  }
  out[!vapply(out, is.null, logical(1))]
}

# A fit's settings without its simultaneous band, for the fits made from
# it whose band nothing reads (the bootstrap's workers, the contrast's
# rows in force).
pointwise_settings <- function(settings) {
  settings[setdiff(names(settings), c("band", "band_from", "band_to", "band_draws", "seed"))]
}

# The effective settings of a fit (the core's codes of its choices).
effective_settings <- function(given) .Call(C_tavisk_fit_settings, given)

# The R object of a fit: the core's table, numbers and notes, the counts
# and settings that make the same fit again, and the core's fit itself
# (core_fit() makes it again when it is gone, as after readRDS()).
fit_object <- function(pointer, settings) {
  # The numbers at risk follow from the rest: the core gives them at any
  # time (curve_at), so the object keeps the five columns that make the
  # same fit again, the counts as integers.
  contents <- .Call(C_tavisk_fit_contents, pointer, kept_count_columns)  # the table's NaN NA
  table <- contents$table
  values <- contents$values
  effective <- effective_settings(settings)
  counts <- contents$counts
  notes <- data.frame(kind = contents$note.kind, text = contents$note.text,
                      stringsAsFactors = FALSE)
  cache <- new.env(parent = emptyenv())
  cache$pointer <- pointer
  table$thin <- table$thin == 1
  simultaneous <- core_names("band")[effective$band + 1L] == "simultaneous"
  structure(c(table[table_columns()],
              list(upper.uncapped = table$upper.uncapped,
                   n = as.integer(values[c("n1", "n2")]),
                   events = as.integer(values[c("events1", "events2")]),
                   censored = as.integer(values[c("censored1", "censored2")]),
                   pmix = effective$pmix, nmix = effective$nmix,
                   method = core_names("method")[effective$method + 1L],
                   stype = as.integer(effective$stype),
                   rows = core_names("rows")[effective$rows + 1L],
                   conf.int = unname(values["conf_int"]),
                   conf.type = core_names("conf.type")[effective$conf_type + 1L],
                   z = unname(values["z"]),
                   band = core_names("band")[effective$band + 1L],
                   band.times = if (simultaneous) unname(values[c("band_from", "band_to")]),
                   band.critical = unname(values["band_critical"]),
                   band.draws = if (simultaneous) unname(values[["band_draws"]]),
                   seed = if (simultaneous) settings$seed %||% core_default("seed"),
                   ties = ties_list(values),
                   thin.until = as_na(unname(values[["thin_until"]])),
                   defined.to = unname(values["defined_to"]),
                   rows.left.out = unname(values["rows_left_out"]),
                   follow.up.end = unname(values["follow_up_end"]),
                   drawn.end = unname(values["drawn_end"]),
                   check = check_list(values, notes),
                   median = unname(values[c("median", "median_lower", "median_upper")]),
                   values = values,
                   notes = notes, counts = counts, settings = settings, core = cache)),
            class = "tavisk_fit")
}

# Counts of subjects as the fit shows them: as they are, or, where the fit
# was given min.count or count.round, as the core releases them ("<10",
# multiples of 5), as text.
released_counts <- function(fit, counts) {
  settings <- effective_settings(fit$settings)
  if (settings$min_count <= 1 && settings$count_round <= 1) return(counts)
  .Call(C_tavisk_count_texts, as.double(counts), settings$min_count, settings$count_round)
}

# The columns of counts of subjects of a table, each released.
count_columns <- paste0(c("n.risk", "n.event", "n.censor"), rep(1:2, each = 3L))
release <- function(fit, table) {
  for (column in count_columns) table[[column]] <- released_counts(fit, table[[column]])
  table
}

# The counts that a fit keeps to be made again.
kept_count_columns <- c("time", "n.event1", "n.censor1", "n.event2", "n.censor2")

# The core's fit of a tavisk_fit: the one it was made with, or the same
# fit made again from its counts.
core_fit <- function(x) {
  cache <- x$core
  if (is.environment(cache) && !is.null(cache$pointer) &&
      .Call(C_tavisk_pointer_alive, cache$pointer)) {
    return(cache$pointer)
  }
  pointer <- .Call(C_tavisk_fit_counts, lapply(x$counts[kept_count_columns], as.double),
                   x$settings)
  if (is.environment(cache)) cache$pointer <- pointer
  pointer
}

# The columns of a fit's table as every front end names them: the core's,
# less its uncapped upper limit, which the object keeps beside them, and
# the early mark of delayed entry, which two samples never have.
table_columns <- function() {
  columns <- core_names("column")
  columns[!columns %in% c("upper.uncapped", "small.risk")]
}
# The check of the weights (see the analysis core's header): its statistic,
# p-value (NA where no test is made), the time of the largest difference,
# that difference in its own standard errors, and the estimate's survival
# there less that weighted by the samples' own curves.
check_list <- function(values, notes) {
  value <- function(name) as_na(unname(values[[name]]))
  structure(list(statistic = value("check_statistic"), p.value = value("check_p_value"),
                 time = value("check_time"), difference = value("check_difference"),
                 surv.difference = value("check_surv_difference"),
                 harm = value("check_harm"), times = unname(values[["check_times"]]),
                 warns = any(notes$kind == "censoring differs")),
            class = "tavisk_check", text = notes$text[notes$kind == "check"][1L])
}

# The tie statistics (see the analysis core's header, "Tied times"), in
# standard errors of the fit: form (the hazard method's, NA otherwise) and
# at.risk (NA for method = "grouped"), each with the time of its largest.
ties_list <- function(values) {
  value <- function(name) as_na(unname(values[[name]]))
  list(form = value("ties_form"), form.time = value("ties_form_time"),
       at.risk = value("ties_at_risk"), at.risk.time = value("ties_at_risk_time"))
}

# Prints the core's line for the check, as print(fit) shows it.
print.tavisk_check <- function(x, ...) {
  cat(attr(x, "text"), "\n", sep = "")
  invisible(x)
}

# The warnings of a fit's notes, each of its own condition class:
# tavisk_censoring_warning when the check finds the at-risk weights unlike
# the samples' own curves by enough to harm the band, tavisk_ties_warning
# when tied times bias the estimate, tavisk_pmix_warning when pmix is 0 or
# 1 with a finite nmix, tavisk_group_order_warning when an unlabelled pmix
# weighs a group chosen by an order the user may not have meant.
signal_notes <- function(fit) {
  classes <- c("censoring differs" = "tavisk_censoring_warning",
               "ties" = "tavisk_ties_warning", "pmix at edge" = "tavisk_pmix_warning",
               "group order" = "tavisk_group_order_warning")
  for (i in seq_len(nrow(fit$notes))) {
    class <- classes[fit$notes$kind[i]]
    if (is.na(class)) next
    message <- sub("^warning: ", "", fit$notes$text[i])
    # How R names the group that pmix weighs: pmix = c(f = 0.3).
    if (fit$notes$kind[i] == "group order") {
      label <- fit$labels[2L]
      if (make.names(label) != label) label <- paste0("`", label, "`")
      message <- sprintf("%s: pmix = c(%s = %s)", message, label, number_text(fit$pmix))
    }
    warning(structure(class = c(class, "warning", "condition"),
                      list(message = message, call = NULL)))
  }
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

# R's NA for the core's NaN, in the columns of values: R users and
# survfit write a value that is not there as NA.
as_na <- function(column) {
  if (anyNA(column)) column[is.nan(column)] <- NA_real_
  column
}

describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (length(value) != 1L) return(sprintf("%s of length %d", class(value)[1L], length(value)))
  if (is.character(value)) return(sprintf('"%s"', value))
  format(value, digits = 15)
}

# Time and status (0/1, as doubles) of a right-censored Surv response;
# Surv has read the status's coding already.  The core checks the values.
# The time's and the status's names as the formula gives them, for the
# summary's line of what it read: Surv(futime, death) gives "futime" and
# "death" (and Surv(time, status == 2) "status == 2"); a response that is
# no Surv() call is named as a whole, its status by the same.
surv_columns <- function(formula) {
  left <- formula[[2L]]
  if (is.call(left) && length(left) >= 3L) {
    return(c(deparse1(left[[2L]]), deparse1(left[[3L]])))
  }
  rep(deparse1(left), 2L)
}

# A formula Surv(time, status) ~ group, with survival's Surv() and two
# arguments given by position, as the formula ~ time + status + group whose
# model frame has the two as columns of their own: building the Surv matrix
# (its checks, ifelse() and cbind()) took a third of a fit's time at 10^6
# subjects per sample, and survfit pays it too.  NULL for any other formula,
# which goes through Surv() as written.
plain_surv <- function(formula) {
  left <- formula[[2L]]
  right <- formula[[3L]]
  if (!is.call(left) || length(left) != 3L || !is.null(names(left))) return(NULL)
  surv <- left[[1L]]
  from_survival <- identical(surv, quote(survival::Surv)) ||
    (identical(surv, as.name("Surv")) &&
       identical(get0("Surv", envir = environment(formula) %||% baseenv(), mode = "function"),
                 survival::Surv))
  # One group variable: a name or a call that is not a formula operator.
  operators <- c("+", "-", "*", ":", "/", "^", "%in%", "|", "(", ".")
  one_term <- is.name(right) && !identical(right, as.name(".")) ||
    is.call(right) && !(as.character(right[[1L]])[1L] %in% operators)
  if (!from_survival || !one_term) return(NULL)
  # An argument that is not a name is wrapped in I(), so that its own
  # operators (time - 100) are arithmetic, not formula terms.
  as_term <- function(e) if (is.name(e)) e else call("I", e)
  columns <- stats::as.formula(call("~", call("+", call("+", as_term(left[[2L]]),
                                                         as_term(left[[3L]])), right)),
                               env = environment(formula) %||% parent.frame())
  list(formula = columns)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# Whether model.frame() added the weights' column, "(weights)".
has_weights <- function(frame) "(weights)" %in% names(frame)

# The frequency weights of the model frame as doubles, or NULL without
# them.  Which numbers are weights (whole, >= 0, finite; NA missing) is the
# core's rule, and its problems name the subject.
frequency_weights <- function(w) {
  if (is.null(w)) return(NULL)
  if (!(is.numeric(w) || is.logical(w)) || !is.null(dim(w)) || is.factor(w)) {
    stop_argument("weights", "must be numbers, the subjects each record stands for; it is ",
                  class(w)[1L])
  }
  as.double(w)
}

# A column that Surv() would read as it is: a plain vector of one of the
# modes, no factor, matrix or class of its own.
is_plain_column <- function(x, modes) {
  if (identical(attributes(x), list(class = "AsIs"))) x <- unclass(x)  # from as_term()
  is.null(attributes(x)) && (("numeric" %in% modes && is.numeric(x)) ||
                               ("logical" %in% modes && is.logical(x)))
}

# The times and statuses of a plain Surv(time, status) as Surv() would
# give them: a logical status as 0/1; the codings themselves are the
# core's to check.
check_columns <- function(time, status) {
  if (anyNA(time) || anyNA(status)) {
    stop_argument("formula", "has missing times or statuses (subject ",
                  which(is.na(time) | is.na(status))[1L], "); drop them with na.action = na.omit")
  }
  list(time = time, status = status)
}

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
  y <- unclass(y)
  check_columns(as.double(y[, "time"]), as.double(y[, "status"]))
}

# The labels of a group variable in R's order, and each subject's label as
# an index into them: the levels of a factor (unused ones included: the
# core passes over them), otherwise the values sorted, numerically for
# numbers, FALSE before TRUE, and in byte (C-locale) order for strings,
# never the locale's collation.  Which two labels are the samples (the
# first of them sample 1, or reference, and the one that pmix names sample
# 2) is the core's rule (tavisk_samples_from_labels).
group_labels <- function(group, name) {
  if (is.factor(group)) {
    label <- as.integer(group)
    labels <- levels(group)
  } else if (is.atomic(group) && is.null(dim(group)) &&
             (is.character(group) || is.numeric(group) || is.logical(group))) {
    values <- sort(unique(group[!is.na(group)]), method = "radix")
    label <- match(group, values)
    labels <- as.character(values)
  } else {
    stop_group(name, "must be a factor or a character, numeric or logical vector, not ",
               class(group)[1L])
  }
  if (anyNA(label)) {
    stop_group(name, "has missing values (subject ", which(is.na(label))[1L],
               "); drop them with na.action = na.omit")
  }
  list(label = as.integer(label), labels = labels)
}

# The fit of the records with their labels: list(pointer, chosen), chosen
# the indices of the labels of sample 1 and sample 2.  The core's problems
# of the labels name the group variable.
labelled_fit <- function(time, status, coding, groups, name, reference, weighted, settings,
                         weights = NULL) {
  text <- function(x) if (is.null(x)) NULL else as.character(x)
  if (!is.null(reference) && (length(reference) != 1L || is.na(reference))) {
    stop_argument("reference", "must be one label of the groups of ", name, "; it is ",
                  describe_value(reference))
  }
  tryCatch(.Call(C_tavisk_fit_labelled, time, status, groups$label, groups$labels,
                 text(reference), text(weighted), coding, settings, weights),
           error = function(e) {
             message <- conditionMessage(e)
             if (startsWith(message, "'group' ")) {
               stop_group(name, substring(message, nchar("'group' ") + 1L))
             }
             stop(e)
           })
}

stop_group <- function(name, ...) {
  stop(sprintf("the group, %s, %s", name, paste0(...)), call. = FALSE)
}
