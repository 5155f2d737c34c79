# SPDX-License-Identifier: MIT
# broom's tidy() and glance() of a fit and of a range of pmix, registered
# on the generics package's generics (which broom re-exports) when that
# package loads, so that neither is needed to install tavisk.  The values
# are the analysis core's; only the column names and the layout are
# broom's.

# Stops naming every argument that a method was given and does not use, so
# that a misspelt or foreign option (survminer's mark.time, say) is never
# silently dropped.  allowed names those that go on to a call that uses
# them (print.data.frame's, say); hints, by name, say what to write
# instead, for the names that survfit, survminer and broom users try.
refuse_unknown <- function(who, ..., allowed = character(), hints = character()) {
  extra <- list(...)
  if (!length(extra)) return(invisible(NULL))
  named <- names(extra)
  if (is.null(named)) named <- rep("", length(extra))
  unknown <- !nzchar(named) | !(named %in% allowed)
  if (!any(unknown)) return(invisible(NULL))
  named <- named[unknown]
  shown <- unique(ifelse(nzchar(named), paste0("'", named, "'"), "an unnamed argument"))
  said <- hints[intersect(unique(named), names(hints))]
  stop(sprintf("%s: unknown argument%s %s%s", who, if (length(shown) > 1L) "s" else "",
               paste(shown, collapse = ", "),
               if (length(said)) paste0("; ", paste(said, collapse = "; ")) else ""),
       call. = FALSE)
}

# The arguments that print.data.frame takes, for the print methods that
# print a table through it.
print_table_arguments <- c("digits", "quote", "right", "row.names", "max")

# The arguments that a base-graphics call of a plot method uses: the
# graphical parameters and those of plot.default, plot.window, title and
# axis.  Anything else would be warned about by each routine in turn, or
# dropped by one that does not draw.
graphics_arguments <- function() {
  pars <- tryCatch(get(".Pars", envir = asNamespace("graphics")), error = function(e) character())
  unique(c(pars, names(formals(graphics::plot.default)), names(formals(graphics::plot.window)),
           names(formals(graphics::title)), names(formals(graphics::axis))))
}

refuse_non_graphical <- function(who, ...) {
  refuse_unknown(who, ..., allowed = setdiff(graphics_arguments(), c("x", "y", "...")))
}

# The curve at every distinct time of the data up to where it is defined,
# censoring times included, whatever rows the fit keeps in its table.
defined_rows <- function(x) {
  times <- x$counts$time
  curve_at(x, times[times <= x$defined.to])
}

# The numbers at risk, events and censorings are each sample's: the curve
# is one, but its subjects are two samples, and their sum would count a
# sample of no weight as if it were part of the curve.
tidy.tavisk_fit <- function(x, ...) {
  refuse_unknown("tidy.tavisk_fit", ...,
                 hints = c(conf.int = "the limits are always there (conf.low, conf.high)"))
  rows <- release(x, defined_rows(x))
  data.frame(time = rows$time,
             n.risk1 = rows$n.risk1, n.event1 = rows$n.event1, n.censor1 = rows$n.censor1,
             n.risk2 = rows$n.risk2, n.event2 = rows$n.event2, n.censor2 = rows$n.censor2,
             estimate = rows$surv, std.error = rows$std.cumhaz,
             conf.high = rows$upper, conf.low = rows$lower,
             pmix = rep(x$pmix, length(rows$time)))
}

tidy.tavisk_range <- function(x, ...) {
  refuse_unknown("tidy.tavisk_range", ...)
  out <- do.call(rbind, lapply(x$fits, tidy.tavisk_fit))
  rownames(out) <- NULL
  out
}

glance.tavisk_fit <- function(x, rmean = NULL, ...) {
  refuse_unknown("glance.tavisk_fit", ...)
  q <- quantile.tavisk_fit(x, probs = 0.5)
  row <- data.frame(n = sum(x$n), events = sum(x$events), censored = sum(x$censored),
                    median = unname(q$quantile), conf.low = unname(q$lower),
                    conf.high = unname(q$upper))
  if (!is.null(rmean)) {
    if (length(rmean) != 1L) stop_argument("rmean", "must be one time, the tau of the mean")
    area <- rmean.tavisk_fit(x, rmean)
    row <- cbind(row, rmean = area$rmean, rmean.std.error = area$se,
                 rmean.conf.low = area$lower, rmean.conf.high = area$upper, rmean.tau = area$tau)
  }
  cbind(row, statistic = x$check$statistic, p.value = x$check$p.value, pmix = x$pmix,
        nmix = x$nmix, nobs = sum(x$n))
}

glance.tavisk_range <- function(x, rmean = NULL, ...) {
  refuse_unknown("glance.tavisk_range", ...)
  out <- do.call(rbind, lapply(x$fits, glance.tavisk_fit, rmean = rmean))
  rownames(out) <- NULL
  out
}

# A bootstrap's rows: the fit's (tidy.tavisk_fit), with the replicates'
# statistics of the table row in force at each time (the core's rule):
# boot.std.error, boot.conf.low, boot.conf.high and n.boot.
tidy.tavisk_bootstrap <- function(x, ...) {
  refuse_unknown("tidy.tavisk_bootstrap", ...)
  fit <- x$fit
  rows <- tidy.tavisk_fit(fit)
  statistics <- .Call(C_tavisk_bootstrap_at_times, core_fit(fit),
                      lapply(unclass(x)[c("boot.std.err", "boot.lower", "boot.upper", "n.boot")],
                             as.double),
                      as.double(x$R), as.double(rows$time))
  statistics <- lapply(statistics, as_na)
  cbind(rows, boot.std.error = statistics[["boot.std.err"]],
        boot.conf.low = statistics[["boot.lower"]], boot.conf.high = statistics[["boot.upper"]],
        n.boot = as.integer(statistics[["n.boot"]]))
}
