# SPDX-License-Identifier: MIT
# tavisk_bootstrap(): percentile limits and standard errors of a fit's
# curve from resampled subjects, with the replicates run by
# future.apply::future_lapply under whatever future::plan() the user has
# set.
#
# What makes the bits independent of the plan, the number of workers and
# the chunking: replicate r draws only from its own L'Ecuyer-CMRG stream,
# which future.apply derives from `seed` and the replicate's number; every
# replicate returns its whole curve; and all reductions (quantiles,
# standard errors) run on the calling process, over the replicates in
# their order.
#
# What travels to a worker, once per chunk: the two samples as run-length
# cells (bootstrap_cells) and a few settings, never the fit.  The worker's
# function is a function of this namespace, which serialises as a
# reference: each worker loads its own installed tavisk.

tavisk_bootstrap <- function(fit, R = 1000, seed = 1L, level = 0.95) {
  call <- match.call()
  if (!inherits(fit, "tavisk_fit")) {
    stop_argument("fit", "must be a fit made by tavisk(), not ", class(fit)[1L])
  }
  R <- check_whole(R, "R", 2, "the number of replicates")
  seed <- check_whole(seed, "seed", -max_count, "the seed of the replicates' random streams")
  check_level(level, "level")
  need_package("future.apply", "tavisk_bootstrap()")

  steps <- distinct_steps(fit)
  work <- list(cells = lapply(1:2, bootstrap_cells, risk = fit$risk), n = fit$n,
               pmix = fit$pmix, nmix = fit$nmix, times = steps$time, rows = fit$rows,
               own_band = identical(fit$z, band_multiplier) && fit$conf.type == "log",
               z = fit$z, conf.type = fit$conf.type)
  # progressr reports only where the user has asked for it
  # (progressr::handlers(global = TRUE), or with_progress()).
  progress <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = R)
  }
  # One chunk per worker: the data go to each worker once.
  runs <- future.apply::future_lapply(seq_len(R), bootstrap_replicate, work = work,
                                      progress = progress, future.seed = seed,
                                      future.scheduling = 1)

  # One row per replicate, one column per time: R * 8 bytes per time,
  # built in one allocation.
  replicates <- do.call(rbind, lapply(runs, `[[`, "surv"))
  pmix_drawn <- vapply(runs, `[[`, double(1), "pmix")
  rm(runs)
  probs <- c((1 - level) / 2, 1 - (1 - level) / 2)
  per_time <- vapply(seq_len(ncol(replicates)),
                     function(j) bootstrap_summary(replicates[, j], probs), double(4))
  structure(list(time = steps$time, surv = steps$surv, std.err = steps$std.err,
                 lower = steps$lower, upper = steps$upper,
                 boot.std.err = per_time[2L, ], boot.lower = per_time[3L, ],
                 boot.upper = per_time[4L, ], n.boot = as.integer(per_time[1L, ]),
                 replicates = replicates, pmix.boot = pmix_drawn,
                 R = R, seed = seed, level = level, fit = fit, call = call),
            class = "tavisk_bootstrap")
}

# The subjects of sample s as run-length cells, in time order and, at a
# tied time, censored before events: the cell's time, its status (0/1)
# and its number of subjects, from the fit's counts per distinct time.
# A replicate draws subjects by their position in this order.
bootstrap_cells <- function(s, risk) {
  counts <- rbind(risk[[paste0("n.censor", s)]], risk[[paste0("n.event", s)]])
  used <- counts > 0
  list(time = rep(risk$time, each = 2L)[used],
       status = rep(c(0L, 1L), nrow(risk))[used],
       count = as.integer(counts[used]))
}

# One replicate, drawing from the random stream in force (its own, under
# future_lapply): pmix as Binomial(nmix, pmix) / nmix first, then n1
# subjects of sample 1 with replacement, then n2 of sample 2; then the fit
# with the original settings, read at the original times.  Returns the
# curve there and the replicate's pmix.
bootstrap_replicate <- function(r, work, progress = NULL) {
  pmix <- stats::rbinom(1L, work$nmix, work$pmix) / work$nmix
  drawn <- lapply(1:2, function(s) resample_cells(work$cells[[s]], work$n[s]))
  sorted <- sorted_subjects(c(drawn[[1L]]$time, drawn[[2L]]$time),
                            c(drawn[[1L]]$status, drawn[[2L]]$status),
                            rep.int(1:2, work$n))
  table <- fit_sorted(sorted, pmix, work$nmix, work$rows, work$own_band, work$z,
                      work$conf.type)$table
  surv <- curve_in_force(table, work$times, last_follow_up(sorted, pmix))
  if (!is.null(progress)) progress()
  list(surv = surv, pmix = pmix)
}

# n subjects drawn with replacement from the subjects of the cells: their
# times and statuses, in the cells' order.
resample_cells <- function(cells, n) {
  subject_cell <- rep.int(seq_along(cells$count), cells$count)
  times_drawn <- tabulate(subject_cell[sample.int(n, n, replace = TRUE)], length(cells$count))
  list(time = rep.int(cells$time, times_drawn), status = rep.int(cells$status, times_drawn))
}

# The curve of a fit's table at each of times: the step value in force, 1
# before the first row.  NA where the curve is not defined: past end, the
# last follow-up of the samples of non-zero weight, where nobody who
# counts is at risk any more, and from the first time whose estimate is
# NaN on.
curve_in_force <- function(table, times, end) {
  surv <- c(1, table$surv)[findInterval(times, table$time) + 1L]
  undefined <- times > end | (table$omitted > 0L & times >= table$omitted.from)
  surv[undefined] <- NA_real_
  surv
}

# At one time, over the replicates defined there: their number, the
# standard error (sd, divisor m - 1) and the quantiles at probs, of R's
# default type 7 (NumPy's default "linear" too).  NA where too few.
bootstrap_summary <- function(surv, probs) {
  defined <- surv[!is.na(surv)]
  c(length(defined), stats::sd(defined),
    stats::quantile(defined, probs, names = FALSE, type = 7L))
}

# A single whole number from `least` to the largest R integer, as one.
check_whole <- function(value, arg, least, meaning) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < least ||
      value > max_count || value != trunc(value)) {
    stop_argument(arg, sprintf("must be a whole number from %s to %s, %s; it is %s",
                               format(least, scientific = FALSE), max_count, meaning,
                               describe_value(value)))
  }
  as.integer(value)
}

# Stops, naming the way to install it, when a suggested package is missing.
need_package <- function(package, who) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop(sprintf(paste("%s needs the %s package, which is not installed: install it with",
                       "install.packages(\"%s\"), or on Debian apt-get install r-cran-%s"),
                 who, package, package, tolower(package)), call. = FALSE)
  }
  invisible(TRUE)
}
