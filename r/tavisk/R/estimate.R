# SPDX-License-Identifier: MIT
# tavisk_estimate(): the library's estimator on tables the caller builds.
# Its band is the library's own, whose multiplier and level the analysis
# core states (tavisk_library_band).

tavisk_estimate <- function(tab1, tab2, pmix, nmix, grid) {
  # Every argument is checked before the library is called, so a refused
  # call never reaches it.
  t1 <- as_table(tab1, "tab1", "time, number at risk")
  t2 <- as_table(tab2, "tab2", "time, number at risk")
  g <- as_table(grid, "grid", "time, share of sample 2")
  pmix <- as_real(pmix, "pmix")
  nmix <- as_count(nmix, "nmix")

  out <- run_estimator(t1$values, t1$rows, t2$values, t2$rows, pmix, nmix,
                       g$values, g$rows)
  time <- g$values[seq_len(g$rows)]
  band <- .Call(C_tavisk_library_band_of)
  structure(
    list(time = time,
         share2 = g$values[g$rows + seq_len(g$rows)],
         surv = out$surv,
         std.err = out$sesurv,
         lower = out$lower,
         upper = out$upper,
         infl1 = out$infl1,
         infl2 = out$infl2,
         n1 = t1$rows,
         n2 = t2$rows,
         pmix = pmix,
         nmix = nmix,
         conf.int = band[2L],
         conf.type = "log",
         z = band[1L],
         call = match.call()),
    class = "tavisk")
}

# The one place that calls the library's estimator_.  The arguments are
# already in the library's frame: tables flattened column by column, row
# counts and nmix as R integers (32-bit).  The C entry point checks every
# type and length again before the call; values, NaN and infinities
# included, go through unchanged.
run_estimator <- function(tab1, n1, tab2, n2, pmix, nmix, grid, ngrid) {
  .Call(C_estimator_, tab1, n1, tab2, n2, pmix, nmix, grid, ngrid)
}
