# SPDX-License-Identifier: MIT
# as_survfit(): a fit as survival's "survfit" object, so that tools made
# for survfit (survminer's ggsurvplot, surv_median, surv_summary; survival's
# own plot and summary) draw and read the mixture's curve.  survminer
# tests for the class "survfit" before anything else, so a method of its
# own cannot be reached; the adapter is the one way in.
#
# Every number comes from the core's fit at every distinct time up to
# where the curve is defined (defined_rows()); the counts are those of the
# two samples together.  survfit's std.err is the standard error of the
# cumulative hazard, which is the fit's std.cumhaz.  Its conf.int is the
# level as printed (the fit keeps that of its multiplier z, 0.950004 for
# z = 1.96), since survfit's summary names the limits' columns by it.

as_survfit <- function(x, ...) UseMethod("as_survfit")

as_survfit.tavisk_fit <- function(x, ...) {
  refuse_unknown("as_survfit", ...)
  rows <- defined_rows(x)
  structure(list(n = sum(x$n), time = rows$time,
                 n.risk = rows$n.risk1 + rows$n.risk2,
                 n.event = rows$n.event1 + rows$n.event2,
                 n.censor = rows$n.censor1 + rows$n.censor2,
                 surv = rows$surv, std.err = rows$std.cumhaz,
                 cumhaz = rows$cumhaz, std.chaz = rows$std.cumhaz,
                 upper = rows$upper, lower = rows$lower,
                 type = "right", logse = TRUE, conf.int = signif(x$conf.int, 3), conf.type = x$conf.type,
                 call = x$call),
            class = "survfit")
}
