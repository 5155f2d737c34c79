# SPDX-License-Identifier: MIT
# The analysis core's conformance table through tavisk(), summary(times =),
# quantile(), rmean(), contrast(), print(), format(), envelope() and
# tavisk_bootstrap(): every value the bits of the independent model
# (tests/conformance/model.py) and every text its bytes, as the native
# runner, Python, the command line and the page give them too; then the
# settings table, the enumerations' names and the problems with their
# messages.  from_bits and expect_same_bits come from helper-bits.R.

library(survival)

boot_keys <- c(boot.std.err = "std_err", boot.lower = "lower", boot.upper = "upper",
               n.boot = "n_boot")

conformance_data <- function(case) {
  status <- switch(case$coding,
                   "01" = , "12" = decimal(case$status),
                   logical = case$status == "TRUE")
  labels <- vapply(case$labels, table_text, character(1))
  data <- data.frame(time = decimal(case$time), status = status,
                     group = unname(ifelse(case$group == "a", labels[1L], labels[2L])),
                     stringsAsFactors = FALSE)
  # The records' frequency weights, where the case has them, as the column n.
  if (!is.null(case$weights)) data$n <- decimal(case$weights)
  data
}

# weights = n, evaluated in the data as survfit evaluates it, where the
# block has weights.
with_weights <- function(arguments, block) {
  if (!is.null(block$weights)) arguments$weights <- as.name("n")
  arguments
}

conformance_fit <- function(case, pmix = decimal(case$pmix)) {
  conf_int <- decimal(case$conf_int)
  arguments <- list(Surv(time, status) ~ group, data = conformance_data(case), pmix = pmix,
                    nmix = decimal(case$nmix), method = case$method,
                    stype = as.integer(case$stype), rows = case$rows,
                    conf.type = case$conf_type)
  if (!is.nan(conf_int)) arguments$conf.int <- conf_int
  if (!is.null(case$band)) {
    arguments$band <- case$band
    arguments$band.times <- decimal(c(case$band_from, case$band_to))
    arguments$band.draws <- decimal(case$band_draws)
    arguments$seed <- case$band_seed  # its digits, which the core reads
  }
  suppressWarnings(do.call(tavisk, with_weights(arguments, case)))
}

# contrast()'s columns, and the keys of their values.
contrast_keys <- c(time = "time", difference = "difference", std.err = "std_err",
                   lower = "lower", upper = "upper")

# rmean()'s columns, and the keys of their values.
rmean_keys <- c(rmean = "rmean", se = "std_err", lower = "lower", upper = "upper")

# The summary lines stored as words under prefix.1, prefix.2, ...
case_lines <- function(case, prefix, taus) {
  vapply(seq_along(taus), function(k) paste(case[[paste0(prefix, ".", k)]], collapse = " "),
         character(1))
}

# fit$check's fields, and the core's values they show.
check_keys <- c(statistic = "check_statistic", p.value = "check_p_value", time = "check_time",
                difference = "check_difference", surv.difference = "check_surv_difference",
                times = "check_times")

expect_bits_of <- function(actual, case, key, label) {
  expect_same_bits(as.double(actual), from_bits(case[[key]]), paste(label, key))
}

# A text as R prints it: the formula after the first line's title.
with_formula <- function(text) {
  lines <- text_lines(text)
  lines[1L] <- paste0(lines[1L], ", Surv(time, status) ~ group")
  lines
}

printed <- function(x, ...) {
  lines <- utils::capture.output(print(x, ...))
  enc2utf8(lines)
}

test_that("every conformance case gives the model's bits and texts in R", {
  cases <- read_conformance(conformance_path())
  expect_gt(length(cases), 30L)
  columns <- tavisk:::table_columns()
  for (name in names(cases)) {
    case <- cases[[name]]
    fit <- conformance_fit(case)
    table <- as.data.frame(fit)
    for (column in columns) {
      expect_bits_of(table[[column]], case, paste0("table.", column), name)
    }
    expect_bits_of(fit$upper.uncapped, case, "table.upper.uncapped", name)
    for (key in grep("^value\\.", names(case), value = TRUE)) {
      expect_bits_of(fit$values[[sub("^value\\.", "", key)]], case, key, name)
    }
    expect_bits_of(fit$drawn.end, case, "value.drawn_end", name)
    for (field in names(check_keys)) {
      expect_bits_of(fit$check[[field]], case, paste0("value.", check_keys[[field]]), name)
    }
    notes <- list()
    k <- 1L
    while (!is.null(case[[paste0("note.", k)]])) {
      notes[[k]] <- case[[paste0("note.", k)]]
      k <- k + 1L
    }
    expect_identical(toupper(gsub(" ", "_", fit$notes$kind)),
                     vapply(notes, `[[`, character(1), 1L), label = paste(name, "note kinds"))
    expect_identical(enc2utf8(fit$notes$text),
                     vapply(notes, function(n) table_text(n[2L]), character(1)),
                     label = paste(name, "note texts"))
    expect_identical(printed(fit), with_formula(table_text(case$text.summary)),
                     label = paste(name, "print(fit)"))
    times <- decimal(case$times)
    at <- summary(fit, times = times)
    for (column in columns) {
      expect_bits_of(at[[column]], case, paste0("at.", column), name)
    }
    # The paper table: the core's headings and cells.
    paper <- format(at, decimals = decimal(case$decimals))
    expect_identical(enc2utf8(colnames(paper)), text_lines(table_text(case$paper.headings)),
                     label = paste(name, "paper headings"))
    expect_identical(unname(paper[, ncol(paper)]),
                     vapply(case$paper.cells, table_text, character(1), USE.NAMES = FALSE),
                     label = paste(name, "paper cells"))
    expect_bits_of(.Call(tavisk:::C_tavisk_fit_default_times_of, tavisk:::core_fit(fit)), case,
                   "default_times", name)
    risk <- tavisk:::risk_rows(list(fit), times)
    expect_identical(enc2utf8(unique(risk$row)), text_lines(table_text(case$risk.rows)),
                     label = paste(name, "risk rows"))
    expect_bits_of(as.double(risk$n), case, "risk.counts", name)
    marks <- tavisk:::censor_marks(fit, decimal(case$censor_from), decimal(case$censor_to),
                                   as.integer(case$censor_bins))
    expect_bits_of(marks$time, case, "censor.time", name)
    expect_bits_of(marks$surv, case, "censor.surv", name)
    expect_identical(as.character(attr(marks, "all")), case$censor.all,
                     label = paste(name, "censor marks before thinning"))
    q <- quantile(fit, decimal(case$probs))
    expect_bits_of(q$quantile, case, "quantile", name)
    expect_bits_of(q$lower, case, "quantile.lower", name)
    expect_bits_of(q$upper, case, "quantile.upper", name)
    taus <- decimal(case$rmean)
    means <- rmean(fit, taus)
    for (column in names(rmean_keys)) {
      expect_bits_of(means[[column]], case, paste0("rmean.", rmean_keys[[column]]), name)
    }
    expect_identical(tavisk:::rmean_lines(means), case_lines(case, "rmean.text", taus),
                     label = paste(name, "rmean lines"))
    difference <- contrast(fit, pmix = decimal(case$contrast))
    expect_bits_of(attr(difference, "critical"), case, "contrast.critical", name)
    for (column in names(contrast_keys)) {
      expect_bits_of(difference[[column]], case, paste0("contrast.", contrast_keys[[column]]),
                     name)
    }
    difference <- contrast(fit, pmix = decimal(case$contrast), times = times)
    for (column in names(contrast_keys)) {
      expect_bits_of(difference[[column]], case, paste0("contrast_at.", contrast_keys[[column]]),
                     name)
    }
    if (!is.null(case$range_pmix)) {
      range <- conformance_fit(case, pmix = decimal(case$range_pmix))
      expect_s3_class(range, "tavisk_range")
      expect_identical(printed(range, times = times, decimals = decimal(case$decimals)),
                       with_formula(table_text(case$range.summary)),
                       label = paste(name, "print(range)"))
      shape <- envelope(range)
      for (column in c("time", "low", "high")) {
        expect_bits_of(shape[[column]], case, paste0("range.envelope.", column), name)
      }
    }
    if (!is.null(case$boot_seed)) {
      levels <- decimal(case$boot_level)
      shares <- decimal(case$boot_min_boot)
      rows <- length(fit$time)
      distinct <- length(unique(times))
      for (k in seq_along(levels)) {
        # The seed as its digits: a seed past 2^53 is exact only so.
        boot <- tavisk_bootstrap(fit, R = as.integer(case$boot_replicates),
                                 seed = case$boot_seed, level = levels[k],
                                 min.boot = shares[k])
        boot_means <- rmean(boot, taus)
        if (k == 1L) {
          expect_bits_of(boot$pmix.boot, case, "boot.pmix", name)
          expect_bits_of(boot$defined.to.boot, case, "boot.defined_to", name)
          expect_bits_of(as.vector(boot$curves), case, "boot.curves", name)
          expect_identical(tavisk:::rmean_lines(boot_means),
                           case_lines(case, "boot.rmean.text", taus),
                           label = paste(name, "bootstrap rmean lines"))
        }
        text <- with_formula(table_text(case[[paste0("boot.text.", k)]]))
        expect_identical(printed(boot)[seq_along(text)], text,
                         label = paste(name, "print(boot), pair", k))
        at_taus <- (k - 1L) * length(taus) + seq_along(taus)
        for (column in c(names(rmean_keys)[-1L], "n.boot")) {
          key <- paste0("boot.rmean.", c(rmean_keys, n.boot = "n_boot")[[column]])
          expect_same_bits(as.double(boot_means[[column]]), from_bits(case[[key]])[at_taus],
                           paste(name, key, "pair", k))
        }
        part <- (k - 1L) * rows + seq_len(rows)
        for (column in names(boot_keys)) {
          key <- c(boot.std.err = "boot.std_err", boot.lower = "boot.lower",
                   boot.upper = "boot.upper", n.boot = "boot.n_boot")[[column]]
          expect_same_bits(as.double(boot[[column]]), from_bits(case[[key]])[part],
                           paste(name, key, "pair", k))
        }
        at_boot <- summary(boot, times = times)
        at_part <- (k - 1L) * distinct + seq_len(distinct)
        expect_same_bits(at_boot$time, from_bits(case$boot.at.time)[at_part],
                         paste(name, "boot.at.time pair", k))
        boot_q <- quantile(boot, decimal(case$probs))
        q_part <- (k - 1L) * length(case$probs) + seq_along(case$probs)
        for (column in names(boot_keys)) {
          expect_same_bits(as.double(at_boot[[column]]),
                           from_bits(case[[paste0("boot.at.", boot_keys[[column]])]])[at_part],
                           paste(name, "boot.at", column, "pair", k))
          got <- boot_q[[c(boot.std.err = "std.err", boot.lower = "lower", boot.upper = "upper",
                           n.boot = "n.boot")[[column]]]]
          expect_same_bits(as.double(got),
                           from_bits(case[[paste0("boot.quantile.", boot_keys[[column]])]])[q_part],
                           paste(name, "boot.quantile", column, "pair", k))
        }
      }
    }
  }
})

test_that("the settings table and the enumerations' names are the table's", {
  table <- read_conformance_table(conformance_path())
  for (name in names(table$setting)) {
    block <- table$setting[[name]]
    setting <- tavisk:::core_setting(name)
    choices <- block$choices
    default <- decimal(block$default)
    expect_identical(setting$default, if (is.null(choices)) default else choices[default + 1L],
                     label = paste(name, "default"))
    expect_identical(setting$lowest, decimal(block$lowest), label = paste(name, "lowest"))
    expect_identical(setting$highest, decimal(block$highest), label = paste(name, "highest"))
    expect_identical(setting$choices, choices, label = paste(name, "choices"))
  }
  for (name in names(table$enum)) {
    block <- table$enum[[name]]
    expect_identical(tavisk:::core_names(gsub("_", ".", name, fixed = TRUE)),
                     vapply(block, paste, character(1), collapse = " ", USE.NAMES = FALSE),
                     label = paste("enum", name))
  }
})

# The problems that R reaches through its own calls, each by the call the
# table names.  R's own rules come first where R has them: a missing value
# (NA or NaN) is R's to find (na.action for the records, "must be a single
# number" for a setting), and a seed is a number or its digits.
problem_fit <- function(block) {
  settings <- block[grep("^set\\.", names(block))]
  names(settings) <- sub("^set\\.", "", names(settings))
  arguments <- list(Surv(time, status) ~ group,
                    data = data.frame(time = decimal(block$time), status = decimal(block$status),
                                      group = block$group, stringsAsFactors = FALSE),
                    na.action = stats::na.fail)
  if (!is.null(block$weights)) arguments$data$n <- decimal(block$weights)
  arguments <- with_weights(arguments, block)
  for (name in setdiff(names(settings), c("band_from", "band_to"))) {
    value <- settings[[name]]
    choice <- !is.null(tavisk:::core_setting(name)$choices)
    arguments[[tavisk:::r_argument(name)]] <- if (choice) value else decimal(value)
  }
  # R's band.times = c(from, to) holds both ends.
  if (!is.null(settings$band_from)) {
    arguments$band.times <- decimal(c(settings$band_from, settings$band_to))
  }
  if (!is.null(block$weighted)) {
    arguments$pmix <- stats::setNames(arguments$pmix, block$weighted)
  }
  if (!is.null(block$reference)) arguments$reference <- block$reference
  suppressWarnings(do.call(tavisk, arguments))
}

run_problem <- function(block) {
  call <- block$call
  numbers <- function(key) decimal(block[[key]])
  if (call == "seed_text") {
    return(.Call(tavisk:::C_tavisk_seed_checked, table_text(block$text)))
  }
  if (call == "estimate_text") {
    e <- numbers("estimate")
    return(.Call(tavisk:::C_tavisk_estimate_cells, e[1L], e[2L], e[3L], numbers("decimals")))
  }
  if (call == "count_text") {
    # How a fit of min.count and count.round shows each count (released_counts()).
    return(.Call(tavisk:::C_tavisk_count_texts, numbers("count"), numbers("min_count"),
                 numbers("count_round")))
  }
  fit <- problem_fit(block)
  switch(call,
         fit = fit,
         at = summary(fit, times = numbers("times")),
         quantile = quantile(fit, numbers("probs")),
         rmean = rmean(fit, numbers("tau")),
         contrast = contrast(fit, pmix = numbers("contrast")),
         bootstrap = tavisk_bootstrap(fit, R = if (is.null(block$replicates)) 2L
                                      else numbers("replicates"),
                                      level = if (is.null(block$level)) NULL else numbers("level"),
                                      min.boot = if (is.null(block$min_boot)) NULL
                                      else numbers("min_boot")))
}

# What R says of the table's problem.
expected_message <- function(block) {
  argument <- block$argument
  message <- table_text(block$message)
  record <- as.double(block$record)
  at <- if (record >= 0) sprintf(" (subject %.0f)", record + 1) else ""
  if (argument == "group") return(sprintf("the group, group, %s", message))
  sprintf("'%s' %s%s", tavisk:::r_argument(argument), message, at)
}

# Where R's own rule answers first (see above): also band.times, which
# holds both ends or none.
r_own <- function(block) {
  (!is.null(block$set.band_to) && is.null(block$set.band_from)) ||
    (block$call == "fit" && any(vapply(block[grep("^set\\.", names(block))],
                                     function(v) v == "nan", logical(1)))) ||
    (block$call == "at" && "nan" %in% block$times) ||
    (!is.null(block$message) && table_text(block$message) == "is missing")
}

test_that("every problem of the table is refused with its message in R", {
  problems <- read_conformance_table(conformance_path())$problem
  expect_gt(length(problems), 30L)
  for (name in names(problems)) {
    block <- problems[[name]]
    # R's range of pmix is a vector, seq() made: FROM:TO:STEP is the command line's.
    if (block$call == "pmix_range") next
    if (identical(block$code, "ok")) {
      got <- run_problem(block)
      switch(block$call,
             seed_text = expect_identical(format(got, scientific = FALSE, digits = 22),
                                          block$seed, label = name),
             estimate_text = ,
             count_text = expect_identical(got, table_text(block$text), label = name))
      next
    }
    if (r_own(block)) {
      expect_error(run_problem(block), label = name)
      next
    }
    # The whole message: nothing added after it (a problem of no record has no
    # "(subject 1)").
    got <- tryCatch({
      run_problem(block)
      "no error"
    }, error = function(e) conditionMessage(e))
    expect_identical(enc2utf8(got), expected_message(block), label = name)
  }
})
