# SPDX-License-Identifier: MIT
# The analysis core's conformance cases through tavisk(), summary(times =),
# quantile() and tavisk_bootstrap(): every value the bits of the
# independent model (tests/conformance/model.py), as Python and the
# command line give them too.  from_bits and expect_same_bits come from
# helper-bits.R.

library(survival)

note_codes <- c(check = "CHECK", "censoring differs" = "CENSORING_DIFFERS",
                undefined = "UNDEFINED", "thin sample" = "THIN_SAMPLE",
                "no events" = "NO_EVENTS", "pmix at edge" = "PMIX_AT_EDGE")
table_keys <- c(time = "time", n.risk1 = "n.risk1", n.event1 = "n.event1",
                n.censor1 = "n.censor1", n.risk2 = "n.risk2", n.event2 = "n.event2",
                n.censor2 = "n.censor2", surv = "surv", std.err = "std.err", lower = "lower",
                upper = "upper", cumhaz = "cumhaz", std.cumhaz = "std.cumhaz")

boot_keys <- c(boot.std.err = "boot.std_err", boot.lower = "boot.lower",
               boot.upper = "boot.upper", n.boot = "boot.n_boot")

conformance_fit <- function(case) {
  status <- switch(case$coding,
                   "01" = , "12" = decimal(case$status),
                   logical = case$status == "TRUE")
  d <- data.frame(time = decimal(case$time), status = status, group = case$group)
  conf_int <- decimal(case$conf_int)
  arguments <- list(Surv(time, status) ~ group, data = d, pmix = decimal(case$pmix),
                    nmix = decimal(case$nmix), method = case$method,
                    stype = as.integer(case$stype), rows = case$rows,
                    conf.type = case$conf_type)
  if (!is.nan(conf_int)) arguments$conf.int <- conf_int
  suppressWarnings(do.call(tavisk, arguments))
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

test_that("every conformance case gives the model's bits in R", {
  cases <- read_conformance(conformance_path())
  expect_gt(length(cases), 30L)
  for (name in names(cases)) {
    case <- cases[[name]]
    fit <- conformance_fit(case)
    table <- as.data.frame(fit)
    for (column in names(table_keys)) {
      expect_bits_of(table[[column]], case, paste0("table.", table_keys[[column]]), name)
    }
    expect_bits_of(fit$upper.uncapped, case, "table.upper_uncapped", name)
    for (key in grep("^value\\.", names(case), value = TRUE)) {
      expect_bits_of(fit$values[[sub("^value\\.", "", key)]], case, key, name)
    }
    for (field in names(check_keys)) {
      expect_bits_of(fit$check[[field]], case, paste0("value.", check_keys[[field]]), name)
    }
    expect_identical(sort(unique(unname(note_codes[fit$notes$kind]))), sort(case$notes),
                     label = paste(name, "notes"))
    if (length(case$times)) {
      at <- summary(fit, times = decimal(case$times))
      for (column in names(table_keys)) {
        expect_bits_of(at[[column]], case, paste0("at.", table_keys[[column]]), name)
      }
    }
    if (length(case$probs)) {
      q <- quantile(fit, decimal(case$probs))
      expect_bits_of(q$quantile, case, "quantile", name)
      expect_bits_of(q$lower, case, "quantile.lower", name)
      expect_bits_of(q$upper, case, "quantile.upper", name)
    }
    taus <- decimal(case$rmean)
    means <- rmean(fit, taus)
    for (column in names(rmean_keys)) {
      expect_bits_of(means[[column]], case, paste0("rmean.", rmean_keys[[column]]), name)
    }
    expect_identical(tavisk:::rmean_lines(means), case_lines(case, "rmean.text", taus),
                     label = paste(name, "rmean lines"))
    difference <- contrast(fit, pmix = decimal(case$contrast))
    for (column in names(contrast_keys)) {
      expect_bits_of(difference[[column]], case, paste0("contrast.", contrast_keys[[column]]),
                     name)
    }
    if (!is.null(case$boot_seed)) {
      levels <- decimal(case$boot_level)
      shares <- decimal(case$boot_min_boot)
      rows <- length(fit$time)
      for (k in seq_along(levels)) {
        boot <- tavisk_bootstrap(fit, R = as.integer(case$boot_replicates),
                                 seed = decimal(case$boot_seed), level = levels[k],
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
        at_taus <- (k - 1L) * length(taus) + seq_along(taus)
        for (column in c(names(rmean_keys)[-1L], "n.boot")) {
          key <- paste0("boot.rmean.", c(rmean_keys, n.boot = "n_boot")[[column]])
          expect_same_bits(as.double(boot_means[[column]]), from_bits(case[[key]])[at_taus],
                           paste(name, key, "pair", k))
        }
        part <- (k - 1L) * rows + seq_len(rows)
        for (column in names(boot_keys)) {
          expect_same_bits(as.double(boot[[column]]), from_bits(case[[boot_keys[[column]]]])[part],
                           paste(name, boot_keys[[column]], "pair", k))
        }
      }
    }
  }
})
