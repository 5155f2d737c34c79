# SPDX-License-Identifier: MIT
# tavisk_bootstrap(): percentile limits and standard errors of a fit's
# curve from resampled subjects, with the replicates run by
# future.apply::future_lapply under whatever future::plan() the user has
# set.
#
# What a replicate is, and the statistics over the replicates, are the
# analysis core's (tavisk_bootstrap_draw and tavisk_bootstrap_summary):
# replicate r draws from Philox streams keyed by the seed at counters that
# carry r, so its bits depend on the seed, r and the data alone.  They are
# the same under every plan, with any number of workers and any chunking,
# and Python's tavisk.bootstrap() gives the same bits for the same data
# and seed.
#
# What travels to a worker, once per chunk (one chunk per worker): the
# fit's counts per distinct time and its settings, never the fit, and the
# chunk's first replicate and count.  The worker's function is a function
# of this namespace, which serialises as a reference: each worker loads its
# own installed tavisk and makes the core's fit again from the counts.

tavisk_bootstrap <- function(fit, R = NULL, seed = NULL, level = NULL, min.boot = NULL) {
  call <- match.call()
  if (!inherits(fit, "tavisk_fit")) {
    stop_argument("fit", "must be a fit made by tavisk(), not ", class(fit)[1L])
  }
  # Each left NULL takes the core's default, and the core checks each given.
  given <- function(value, name) {
    if (is.null(value)) return(core_default(name))
    if (!is.numeric(value) || length(value) != 1L || is.na(value)) {
      stop_argument(r_argument(name), "must be a single number; it is ", describe_value(value))
    }
    .Call(C_tavisk_setting_checked, name, as.double(value))
  }
  R <- as.integer(given(R, "replicates"))
  # A seed past 2^53 is given as its decimal text, which the core reads.
  seed <- if (is.character(seed)) .Call(C_tavisk_seed_checked, seed) else given(seed, "seed")
  level <- given(level, "level")
  min.boot <- given(min.boot, "min_boot")
  need_package("future.apply", "tavisk_bootstrap()")

  # What the core refuses of this fit (an nmix that is not whole), before any
  # worker starts: a draw of no replicates.
  .Call(C_tavisk_bootstrap_replicates, core_fit(fit), seed, 0, 0)
  # A worker's fit is one of many: it runs on the worker's thread alone, and
  # its replicates read its curve alone, never a simultaneous band.
  work <- list(counts = lapply(fit$counts[kept_count_columns], as.double),
               settings = utils::modifyList(pointwise_settings(fit$settings),
                                            list(threads = 1)), seed = seed)
  workers <- max(1L, min(R, future::nbrOfWorkers()))
  bounds <- round(seq(0, R, length.out = workers + 1L))
  chunks <- lapply(seq_len(workers), function(w) c(bounds[w], bounds[w + 1L] - bounds[w]))
  # progressr reports only where the user has asked for it
  # (progressr::handlers(global = TRUE), or with_progress()).
  progress <- if (requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = R)
  }
  runs <- future.apply::future_lapply(chunks, bootstrap_chunk, work = work,
                                      progress = progress, future.seed = NULL,
                                      future.scheduling = 1)
  # One column per replicate, one row per time, in replicate order.
  curves <- do.call(cbind, lapply(runs, `[[`, "curves"))
  pmix_drawn <- unlist(lapply(runs, `[[`, "pmix"))
  ends <- unlist(lapply(runs, `[[`, "defined.to"))
  rm(runs)
  statistics <- .Call(C_tavisk_bootstrap_statistics, curves, as.double(level),
                      as.double(min.boot), core_threads())
  structure(list(time = fit$time, surv = fit$surv, std.err = fit$std.err,
                 lower = fit$lower, upper = fit$upper,
                 boot.std.err = as_na(statistics$boot.std.err),
                 boot.lower = as_na(statistics$boot.lower),
                 boot.upper = as_na(statistics$boot.upper), n.boot = as.integer(statistics$n.boot),
                 curves = curves, pmix.boot = pmix_drawn, defined.to.boot = ends,
                 R = R, seed = seed, level = level, min.boot = min.boot, fit = fit,
                 call = call),
            class = "tavisk_bootstrap")
}

# One chunk of replicates on a worker: the core's fit made again from the
# counts, and its replicates first + 1 .. first + count.
bootstrap_chunk <- function(chunk, work, progress = NULL) {
  pointer <- .Call(C_tavisk_fit_counts, work$counts, work$settings)
  drawn <- .Call(C_tavisk_bootstrap_replicates, pointer, work$seed, chunk[1L], chunk[2L])
  if (!is.null(progress)) progress(amount = chunk[2L])
  drawn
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
