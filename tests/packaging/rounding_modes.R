# SPDX-License-Identifier: MIT
# The installed R package gives the library's bits in the rounding mode
# that the session runs in (tests/run.sh starts it under
# rounding_preload.c with TAVISK_TEST_ROUNDING set).
#
# usage: Rscript rounding_modes.R MODE   (MODE: nearest, upward, downward, towardzero)
#
# tavisk(), the analysis core, which forms the estimate only at the rows
# its table keeps, must give at every row the bits that tavisk_estimate(),
# the library's estimator_ over every grid row, gives at that time's last
# grid row: surv and std.err; the two reach the bits by different paths
# through the package's one build.  (With pmix from trials the limits take
# pmix's Wilson interval, not the library's binomial variance: they are the
# core's to derive, and the conformance table checks them.)
# The session must really compute in MODE, which a probe of three
# quotients shows.
library(survival)
library(tavisk)
mode <- commandArgs(TRUE)[1]
bits <- function(x) {
  x[is.nan(x)] <- NaN
  vapply(x, function(v) paste(rev(as.character(writeBin(v, raw()))), collapse = ""), "")
}
# 1/3, -1/3 and 5/3 round differently in each of the four modes.
probe <- paste(bits(c(1 / 3, -1 / 3, 5 / 3)), collapse = " ")
expected <- c(nearest = "3fd5555555555555 bfd5555555555555 3ffaaaaaaaaaaaab",
              upward = "3fd5555555555556 bfd5555555555555 3ffaaaaaaaaaaaab",
              downward = "3fd5555555555555 bfd5555555555556 3ffaaaaaaaaaaaaa",
              towardzero = "3fd5555555555555 bfd5555555555555 3ffaaaaaaaaaaaaa")
if (!identical(probe, expected[[mode]])) {
  stop("the session does not compute in ", mode, ": 1/3, -1/3 and 5/3 are ", probe)
}
failures <- 0L
compared <- 0L
for (case in list(list(pmix = 0.4, nmix = 228), list(pmix = 0.75, nmix = 40),
                  list(pmix = 0.1, nmix = 1000))) {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = case$pmix, nmix = case$nmix)
  tables <- tavisk_tables(lung$time, lung$status, lung$sex)
  est <- tavisk_estimate(tables$tab1, tables$tab2, case$pmix, case$nmix, tables$grid)
  last <- findInterval(fit$time, est$time)
  for (column in list(c("surv", "surv"), c("std.err", "std.err"))) {
    ours <- bits(fit[[column[1]]])
    library_bits <- bits(est[[column[2]]][last])
    compared <- compared + length(ours)
    wrong <- which(ours != library_bits)
    if (length(wrong)) {
      failures <- failures + 1L
      cat(sprintf("FAIL: %s, pmix %g: %s differs at %d of %d rows, first at time %g: %s, library %s\n",
                  mode, case$pmix, column[1], length(wrong), length(ours), fit$time[wrong[1]],
                  ours[wrong[1]], library_bits[wrong[1]]))
    }
  }
}
if (failures) quit(status = 1)
cat(sprintf("%s: tavisk() gives tavisk_estimate()'s bits on %d values\n", mode, compared))
