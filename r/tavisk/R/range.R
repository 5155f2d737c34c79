# SPDX-License-Identifier: MIT
# A fit over a range of pmix, tavisk(..., pmix = seq(...)): one fit per
# pmix of the same samples.  The summary lines and the envelope are the
# analysis core's (tavisk_range_summary, tavisk_envelope).

print.tavisk_range <- function(x, times = NULL, decimals = NULL, ...) {
  refuse_unknown("print.tavisk_range", ...,
                 hints = c(digits = "decimals = 2 gives the estimates' decimal places"))
  if (is.null(decimals)) decimals <- core_default("decimals")
  # The core's summary, which makes the fits of the range one at a time.
  text <- .Call(C_tavisk_range_summary_text, core_fit(x$fits[[1L]]), as.double(x$pmix), x$group,
                as.character(x$labels), surv_columns(x$formula), as.double(length(x$na.action)),
                as.double(if (is.null(times)) numeric(0) else times), as.double(decimals))
  lines <- strsplit(text, "\n", fixed = TRUE)[[1L]]
  lines[1L] <- paste0(lines[1L], ", ", deparse1(x$formula))
  cat(paste0(lines, "\n"), sep = "")
  invisible(x)
}

length.tavisk_range <- function(x) length(unclass(x)$fits)

# The fits' tables stacked, with a first column pmix.
as.data.frame.tavisk_range <- function(x, row.names = NULL, optional = FALSE, ...) {
  refuse_unknown("as.data.frame.tavisk_range", ..., allowed = data_frame_arguments)
  stack_fits(x, as.data.frame)
}

summary.tavisk_range <- function(object, times, scale = 1, ...) {
  refuse_unknown("summary.tavisk_range", ..., hints = summary_hints)
  if (missing(times)) times <- .Call(C_tavisk_fit_default_times_of, core_fit(object$fits[[1L]]))
  stack_fits(object, function(fit) as.data.frame(summary(fit, times = times, scale = scale)))
}

stack_fits <- function(x, table_of) {
  parts <- lapply(x$fits, function(fit) cbind(pmix = fit$pmix, table_of(fit)))
  out <- do.call(rbind, parts)
  rownames(out) <- NULL
  out
}

# The smallest and largest estimate of the range at every step time.
envelope <- function(x) {
  if (!inherits(x, "tavisk_range")) stop_argument("x", "must be a fit over a range of pmix")
  as.data.frame(lapply(.Call(C_tavisk_range_envelope_of, core_fit(x$fits[[1L]]),
                             as.double(x$pmix)), as_na))
}

contrast.tavisk_range <- function(fit, pmix, ...) contrast(fit$fits[[1L]], pmix = pmix, ...)

# One curve per pmix along a sequential palette, or the envelope shaded
# with the band of each end of the range dashed.
plot.tavisk_range <- function(x, kind = c("curves", "envelope"), conf.int = NULL,
                              col = grDevices::hcl.colors(length(x$fits) + 2L, "viridis")[
                                seq_along(x$fits) + 1L],
                              legend = TRUE, mark.time = FALSE, risk.table = FALSE,
                              risk.times = NULL, xlab = "Time", ylab = "Survival", ylim = c(0, 1),
                              ...) {
  refuse_non_graphical("plot.tavisk_range", ...)
  kind <- match.arg(kind)
  if (is.null(conf.int)) conf.int <- kind == "envelope"
  order <- order(x$pmix)
  ends <- vapply(x$fits, function(fit) fit$drawn.end, double(1))
  if (risk.table) reserve_risk_margins(x$fits)
  graphics::plot(NA, xlim = c(0, max(ends)), ylim = ylim, xlab = xlab, ylab = ylab, ...)
  if (kind == "curves") {
    for (i in order) {
      plot(x$fits[[i]], conf.int = conf.int, col = col[i], add = TRUE, mark.time = mark.time)
    }
    if (legend) {
      graphics::legend("topright", legend = sprintf("pmix = %s", number_text(x$pmix[order])),
                       title = weight_title(x$fits[[1L]]), col = col[order], lty = 1, bty = "n")
    }
  } else {
    band <- envelope(x)
    known <- !is.na(band$low)
    steps <- function(v) rep(v, each = 2L)[-1L]
    t <- band$time[known]
    graphics::polygon(c(steps(t), rev(steps(t))),
                      c(steps(band$low[known])[seq_len(2L * length(t) - 1L)],
                        rev(steps(band$high[known])[seq_len(2L * length(t) - 1L)])),
                      col = grDevices::adjustcolor(col[order[ceiling(length(order) / 2)]], 0.4),
                      border = NA)
    if (conf.int) {
      for (i in c(order[1L], order[length(order)])) {
        fit <- x$fits[[i]]
        graphics::lines(c(0, fit$time), c(1, fit$lower), type = "s", lty = 2, col = col[i])
        graphics::lines(c(0, fit$time), c(1, fit$upper), type = "s", lty = 2, col = col[i])
      }
    }
    if (legend) {
      graphics::legend("topright", bty = "n", title = weight_title(x$fits[[1L]]),
                       legend = c(sprintf("pmix from %s to %s", format(min(x$pmix)),
                                          format(max(x$pmix))),
                                  if (conf.int) sprintf("band at pmix = %s",
                                                        format(range(x$pmix)))),
                       fill = c(grDevices::adjustcolor(col[order[ceiling(length(order) / 2)]], 0.4),
                                if (conf.int) c(NA, NA)),
                       border = NA, lty = c(NA, if (conf.int) c(2, 2)),
                       col = c(NA, if (conf.int) col[c(order[1L], order[length(order)])]))
    }
  }
  # The fits of a range share their samples, and so their numbers at risk:
  # one row per sample, with the range of its weights.
  if (risk.table) risk_table(x$fits, times = risk.times)
  invisible(x)
}
