# SPDX-License-Identifier: MIT
# Base-graphics step curves with their band: plot methods of tavisk_fit
# (from tavisk()), of tavisk_bootstrap (from tavisk_bootstrap()) and of
# tavisk (from tavisk_estimate()).

plot.tavisk_fit <- function(x, conf.int = TRUE, mark.time = FALSE, pch = 3,
                            col = "black", fill = NULL, lty = 1, lwd = 1,
                            add = FALSE, legend = FALSE, label = NULL,
                            risk.table = FALSE, xlim = NULL, ylim = c(0, 1),
                            xlab = "Time", ylab = "Survival", ...) {
  curve <- steps_of(x)
  end <- curve_end(x, curve)
  if (!add) {
    if (risk.table) {
      # Three more lines under the axis title: a heading and one line per
      # sample.  Left set, so that curves added later share the plot region.
      margins <- graphics::par("mar")
      graphics::par(mar = c(max(margins[1L], 7.1), max(margins[2L], 6.1), margins[3:4]))
    }
    if (is.null(xlim)) xlim <- c(0, end)
    graphics::plot(NA, xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab, ...)
  }
  starts <- c(0, curve$time)
  if (conf.int) {
    if (is.null(fill)) fill <- grDevices::adjustcolor(col, alpha.f = 0.2)
    draw_band(curve$time, curve$lower, curve$upper, end, fill)
  }
  values <- c(1, curve$surv)
  path <- step_path(c(starts, end), c(values, values[length(values)]))
  graphics::lines(path$x, path$y, col = col, lty = lty, lwd = lwd)
  marks <- censor_times(x)
  if (mark.time && length(marks)) {
    graphics::points(marks, curve_at(x, marks)$surv, pch = pch, col = col)
  }
  if (!isFALSE(legend)) {
    if (is.null(label)) label <- sprintf("mixture, pmix = %s", format(x$pmix))
    position <- if (is.character(legend)) legend else "topright"
    graphics::legend(position, legend = label, col = col, lty = lty, lwd = lwd,
                     fill = if (conf.int) fill, border = NA, bty = "n")
  }
  if (risk.table) draw_risk_table(x)
  invisible(x)
}

# The curve as a step function, one row per distinct time: the table, or
# with rows = "event" the last row of each time.
steps_of <- function(x) {
  if (x$rows == "time") as.data.frame(x) else curve_at(x, unique(x$time))
}

# The distinct times at which a sample of non-zero weight has a censoring,
# up to where the curve is defined.
censor_times <- function(x) {
  counts <- x$counts
  weighed <- (x$pmix < 1 & counts$n.censor1 > 0) | (x$pmix > 0 & counts$n.censor2 > 0)
  times <- counts$time[weighed]
  times[times <= x$defined.to]
}

# Where the last step of a fit's curve ends: where the curve is defined,
# or, if that is infinite, at the last finite time.
curve_end <- function(x, curve) {
  end <- x$defined.to
  if (is.finite(end)) return(end)
  marks <- censor_times(x)
  max(0, curve$time[is.finite(curve$time)], marks[is.finite(marks)])
}

# The fit's plot, with the bootstrap's percentile limits over it as step
# lines.  Where too few replicates are defined for a limit the line breaks.
plot.tavisk_bootstrap <- function(x, conf.int = TRUE, col = "black", lty = 1, lwd = 1,
                                  boot.col = col, boot.lty = 2, legend = FALSE, ...) {
  fit <- x$fit
  plot(fit, conf.int = conf.int, col = col, lty = lty, lwd = lwd, legend = FALSE, ...)
  end <- curve_end(fit, x)
  for (limit in list(x$boot.lower, x$boot.upper)) {
    values <- c(1, limit)
    path <- step_path(c(0, x$time, end), c(values, values[length(values)]))
    graphics::lines(path$x, path$y, col = boot.col, lty = boot.lty, lwd = lwd)
  }
  if (!isFALSE(legend)) {
    position <- if (is.character(legend)) legend else "topright"
    band <- format(100 * c(fit$conf.int, x$level), digits = 3)
    graphics::legend(position, bty = "n", col = c(col, boot.col), lty = c(lty, boot.lty),
                     lwd = lwd,
                     legend = c(sprintf("pmix = %s, %s%% band", format(fit$pmix), band[1L]),
                                sprintf("bootstrap %s%% limits, R = %d", band[2L], x$R)))
  }
  invisible(x)
}

# The numbers at risk of each sample at the ticks of the time axis, in the
# bottom margin.
draw_risk_table <- function(x) {
  ticks <- graphics::axTicks(1L)
  at <- curve_at(x, ticks)
  at_risk <- list(at$n.risk1, at$n.risk2)
  left <- graphics::par("usr")[1L]
  graphics::mtext("Number at risk", side = 1, line = 4, at = left, adj = 1, cex = 0.8)
  for (s in 1:2) {
    graphics::mtext(paste(x$group, "=", x$labels[s]), side = 1, line = 4 + s, at = left,
                    adj = 1, cex = 0.8)
    graphics::mtext(format(at_risk[[s]]), side = 1, line = 4 + s, at = ticks, cex = 0.8)
  }
}

plot.tavisk <- function(x, conf.int = TRUE, band = c("shade", "lines"),
                        add = FALSE, col = "black", fill = NULL, lty = 1,
                        lwd = 1, xlim = NULL, ylim = c(0, 1), xlab = "Time",
                        ylab = "Survival", ...) {
  band <- match.arg(band)
  start <- min(0, x$time[is.finite(x$time)])
  curve <- step_path(c(start, x$time), c(1, x$surv))
  if (!add) {
    if (is.null(xlim)) xlim <- range(curve$x, finite = TRUE)
    graphics::plot(NA, xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab, ...)
  }
  if (conf.int) {
    if (band == "shade") {
      if (is.null(fill)) fill <- grDevices::adjustcolor(col, alpha.f = 0.2)
      draw_band(x$time, x$lower, x$upper, x$time[length(x$time)], fill)
    } else {
      upper <- step_path(c(start, x$time), c(1, x$upper))
      lower <- step_path(c(start, x$time), c(1, x$lower))
      graphics::lines(upper$x, upper$y, col = col, lty = 2, lwd = lwd)
      graphics::lines(lower$x, lower$y, col = col, lty = 2, lwd = lwd)
    }
  }
  graphics::lines(curve$x, curve$y, col = col, lty = lty, lwd = lwd)
  invisible(x)
}

# The band of a step curve whose value from time[i] on is that of row i,
# up to time[i + 1] and, for the last row, up to end: one rectangle per
# step, so that a step whose limits cannot be drawn (NaN, infinite) leaves
# a gap and never bends the outline of the others.
draw_band <- function(time, lower, upper, end, fill) {
  right <- c(time[-1L], end)
  drawn <- is.finite(time) & is.finite(right) & is.finite(lower) & is.finite(upper)
  if (any(drawn)) {
    graphics::rect(time[drawn], lower[drawn], right[drawn], upper[drawn], col = fill,
                   border = NA)
  }
}

# Corners of the right-continuous step function that takes value y[i]
# from time t[i] on.  Values that cannot be drawn (NaN, infinite) become
# NA, which breaks the line there.
step_path <- function(t, y) {
  y[!is.finite(y)] <- NA
  m <- length(t)
  list(x = rep(t, each = 2L)[-1L],
       y = rep(y, each = 2L)[-(2L * m)])
}
