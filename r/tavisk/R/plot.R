# SPDX-License-Identifier: MIT
# Base-graphics step curves with their band: plot methods of tavisk_fit
# (from tavisk()), of tavisk_bootstrap (from tavisk_bootstrap()) and of
# tavisk (from tavisk_estimate()).

plot.tavisk_fit <- function(x, conf.int = TRUE, mark.time = FALSE, pch = 3,
                            col = "black", fill = NULL, lty = 1, lwd = 1,
                            add = FALSE, legend = FALSE, label = NULL,
                            risk.table = FALSE, risk.times = NULL,
                            fun = c("surv", "event", "cumhaz"), cumhaz = FALSE, xscale = 1,
                            censor.bins = 75L, xlim = NULL, ylim = NULL,
                            xlab = "Time", ylab = NULL, ...) {
  fun <- if (isTRUE(cumhaz)) "cumhaz" else match.arg(fun)
  if (!is.numeric(xscale) || length(xscale) != 1L || !is.finite(xscale) || xscale <= 0) {
    stop_argument("xscale", "must be one positive number, the time units per unit drawn")
  }
  curve <- steps_of(x)
  end <- x$drawn.end
  drawn <- drawn_values(curve, fun)
  if (!add) {
    if (risk.table) reserve_risk_margins(x)
    if (is.null(xlim)) xlim <- c(0, end / xscale)
    if (is.null(ylim)) {
      ylim <- if (fun == "cumhaz") c(0, max(0, drawn$y, if (conf.int) drawn$upper, na.rm = TRUE))
              else c(0, 1)
    }
    if (is.null(ylab)) {
      ylab <- c(surv = "Survival", event = "Cumulative incidence",
                cumhaz = "Cumulative hazard")[[fun]]
    }
    graphics::plot(NA, xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab, ...)
    new_legend()
  }
  starts <- c(0, curve$time) / xscale
  band <- band_steps(x)
  if (conf.int) {
    if (is.null(fill)) fill <- grDevices::adjustcolor(col, alpha.f = 0.2)
    if (is.null(band)) {
      draw_band(curve$time / xscale, drawn$lower, drawn$upper, end / xscale, fill)
    } else if (nrow(band$rows)) {
      shown <- drawn_values(band$rows, fun)
      draw_band(band$rows$time / xscale, shown$lower, shown$upper, band$end / xscale, fill)
    }
  }
  values <- c(drawn$start, drawn$y)
  path <- step_path(c(starts, end / xscale), c(values, values[length(values)]))
  graphics::lines(path$x, path$y, col = col, lty = lty, lwd = lwd)
  if (mark.time) {
    usr <- graphics::par("usr")
    marks <- censor_marks(x, max(0, usr[1L] * xscale), max(0, usr[2L] * xscale), censor.bins)
    if (nrow(marks)) {
      y <- if (fun == "surv") marks$surv else drawn_values(curve_at(x, marks$time), fun)$y
      graphics::points(marks$time / xscale, y, pch = pch, col = col)
    }
  }
  if (!isFALSE(legend)) {
    if (is.null(label)) label <- sprintf("pmix = %s", format(x$pmix))
    position <- if (is.character(legend)) legend else "topright"
    add_legend_entry(position, list(label = label, col = col, lty = lty, lwd = lwd,
                                    fill = if (conf.int && is.null(band)) fill else NA))
    if (conf.int && !is.null(band)) {
      add_legend_entry(position, list(label = band_legend(x), col = NA, lty = 0, lwd = lwd,
                                      fill = fill))
    }
  }
  if (risk.table) risk_table(x, times = risk.times, xscale = xscale)
  invisible(x)
}

# A simultaneous band's steps over its range only: list(rows, end), rows
# the curve's values in force at band.times[1] and at each step after it up
# to band.times[2] (curve_at's columns), end where the band ends, its range
# or the curve's drawn end if sooner.  NULL for a pointwise band.
band_steps <- function(x) {
  if (!identical(x$band, "simultaneous")) return(NULL)
  range <- x$band.times
  end <- min(range[2L], x$drawn.end)
  curve <- steps_of(x)
  inside <- curve$time > range[1L] & curve$time <= end
  times <- if (range[1L] <= end) c(range[1L], curve$time[inside]) else numeric(0)
  list(rows = curve_at(x, times), end = end)
}

# The legend of a simultaneous band: "95% simultaneous band, [6, 14]".
band_legend <- function(x) {
  sprintf("%s%% simultaneous band, [%s, %s]", format(100 * x$conf.int, digits = 3),
          format(x$band.times[1L]), format(x$band.times[2L]))
}

# The values a plot draws for each of fun's scales: the curve from its value
# at time 0 (start) and its band, lower below upper.
drawn_values <- function(curve, fun) {
  switch(fun,
         surv = list(start = 1, y = curve$surv, lower = curve$lower, upper = curve$upper),
         event = list(start = 0, y = 1 - curve$surv, lower = 1 - curve$upper,
                      upper = 1 - curve$lower),
         cumhaz = list(start = 0, y = curve$cumhaz, lower = -log(curve$upper),
                       upper = -log(curve$lower)))
}

# The legend of the current plot, kept so that each call with legend = TRUE
# draws it again with every entry so far: the legend's box is opaque and
# grows with the entries, so it covers the one it replaces.  The plot is
# told by its device and its user coordinates, so that a plot made since
# by other means starts a legend of its own.
legend_state <- new.env(parent = emptyenv())

new_legend <- function() {
  legend_state$entries <- list()
  legend_state$device <- grDevices::dev.cur()
  legend_state$usr <- graphics::par("usr")
}

add_legend_entry <- function(position, entry) {
  if (!identical(legend_state$device, grDevices::dev.cur()) ||
      !identical(legend_state$usr, graphics::par("usr"))) {
    new_legend()
  }
  legend_state$entries <- c(legend_state$entries, list(entry))
  entries <- legend_state$entries
  pick <- function(name) unlist(lapply(entries, `[[`, name))
  fills <- pick("fill")
  graphics::legend(position, legend = pick("label"), col = pick("col"), lty = pick("lty"),
                   lwd = pick("lwd"), fill = if (any(!is.na(fills))) fills,
                   border = if (any(!is.na(fills))) NA, bg = "white", box.col = "white",
                   inset = 0.01)
  invisible(entries)
}

# The labels of a fit's risk table, one per sample.
risk_labels <- function(x) paste(x$group, "=", x$labels)

# Room under the time axis for the heading and a line per sample, and at
# the left for the labels, set before the plot is made; left set, so that
# curves added later share the plot region.  A character is about half a
# line wide.
reserve_risk_margins <- function(x) {
  margins <- graphics::par("mar")
  left <- 0.8 * 0.55 * max(nchar(c(risk_labels(x), "Number at risk"))) + 2
  graphics::par(mar = c(max(margins[1L], 7.1), max(margins[2L], left, 4.1), margins[3:4]))
}

# The numbers at risk of each sample under the time axis: at times (in the
# units drawn), by default the axis's ticks; with a custom axis (xaxt =
# "n" then axis(1, at = )) give the same times.  Each count is centred on
# its time, and the labels end left of the widest count at the first
# time, so that no count runs into them.
risk_table <- function(x, times = NULL, xscale = 1, line = 4, cex = 0.8) {
  if (!inherits(x, "tavisk_fit")) stop_argument("x", "must be a fit made by tavisk()")
  if (is.null(times)) times <- graphics::axTicks(1L)
  if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
  usr <- graphics::par("usr")
  times <- sort(unique(times[times >= min(usr[1:2]) & times <= max(usr[1:2])]))
  at <- curve_at(x, times * xscale)
  counts <- list(format_count(at$n.risk1), format_count(at$n.risk2))
  widest <- max(0, graphics::strwidth(c(counts[[1L]][1L], counts[[2L]][1L]), cex = cex))
  gap <- graphics::strwidth("  ", cex = cex)
  right <- min(usr[1L], if (length(times)) times[1L] - widest / 2) - gap
  graphics::mtext("Number at risk", side = 1, line = line, at = right, adj = 1, cex = cex)
  labels <- risk_labels(x)
  for (s in 1:2) {
    graphics::mtext(labels[s], side = 1, line = line + s, at = right, adj = 1, cex = cex)
    graphics::mtext(counts[[s]], side = 1, line = line + s, at = at$time / xscale, cex = cex)
  }
  invisible(data.frame(time = at$time / xscale, n.risk1 = at$n.risk1, n.risk2 = at$n.risk2))
}

# The curve as a step function, one row per distinct time: the table, or
# with rows = "event" the last row of each time.
steps_of <- function(x) {
  if (x$rows == "time") as.data.frame(x) else curve_at(x, unique(x$time))
}

# The distinct times at which a sample of non-zero weight has a censoring,
# up to where the curve is defined (the core's marks, none thinned).
censor_times <- function(x) censor_marks(x, -Inf, Inf, 0L)$time

# Where the last step of a fit's curve ends is the core's rule: the fit's
# drawn.end (TAVISK_VALUE_DRAWN_END).

# The fit's plot, with the bootstrap's percentile limits over it as step
# lines.  Where too few replicates are defined for a limit the line breaks.
plot.tavisk_bootstrap <- function(x, conf.int = TRUE, col = "black", lty = 1, lwd = 1,
                                  boot.col = col, boot.lty = 2, legend = FALSE, ...) {
  fit <- x$fit
  plot(fit, conf.int = conf.int, col = col, lty = lty, lwd = lwd, legend = FALSE, ...)
  end <- fit$drawn.end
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
