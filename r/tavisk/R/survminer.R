# SPDX-License-Identifier: MIT
# as_survfit(): a fit as survival's "survfit" object, so that tools made
# for survfit (survminer's ggsurvplot, surv_median, surv_summary; survival's
# own plot and summary) draw and read the mixture's curve.  survminer
# tests for the class "survfit" before anything else, so a method of its
# own cannot be reached; the adapter is the one way in.
#
# The curve is one, but its subjects are two samples: a survfit's numbers
# at risk belong to a curve, and the sum of the two samples would show a
# curve of 138 men as having 228 at risk.  So each sample of non-zero
# weight is a stratum, named as survfit names one ("sex=1"), holding that
# sample's numbers at risk, events and censorings and the mixture's curve:
# survminer's risk table then has a row per sample, and its curves (one per
# stratum) lie on one another.  A sample of no weight adds nothing to the
# curve and is left out.
#
# Every number comes from the core's fit at every distinct time up to
# where the curve is defined (defined_rows()).  survfit's std.err is the
# standard error of the cumulative hazard, which is the fit's std.cumhaz.
# Its conf.int is the level as printed (the fit keeps that of its
# multiplier z, 0.950004 for z = 1.96), since survfit's summary names the
# limits' columns by it.

as_survfit <- function(x, ...) UseMethod("as_survfit")

as_survfit.tavisk_fit <- function(x, ...) {
  refuse_unknown("as_survfit", ...)
  rows <- defined_rows(x)
  kept <- weighted_samples(x)
  each <- function(column) unlist(lapply(kept, function(s) rows[[paste0(column, s)]]),
                                  use.names = FALSE)
  curve <- function(column) rep(rows[[column]], length(kept))
  structure(list(n = x$n[kept], time = curve("time"),
                 n.risk = each("n.risk"), n.event = each("n.event"), n.censor = each("n.censor"),
                 surv = curve("surv"), std.err = curve("std.cumhaz"),
                 cumhaz = curve("cumhaz"), std.chaz = curve("std.cumhaz"),
                 upper = curve("upper"), lower = curve("lower"),
                 strata = stats::setNames(rep(length(rows$time), length(kept)),
                                          paste0(x$group, "=", x$labels[kept])),
                 type = "right", logse = TRUE, conf.int = signif(x$conf.int, 3),
                 conf.type = x$conf.type, call = x$call),
            class = "survfit")
}

# The samples (1, 2) that have weight in a fit's mixture: 1 - pmix and pmix.
weighted_samples <- function(x) which(c(1 - x$pmix, x$pmix) > 0)
