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
  refuse_non_graphical("plot.tavisk_fit", ...)
  if (add) refuse_new_plot("plot.tavisk_fit", ...)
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
  if (add) {
    graphics::lines(path$x, path$y, col = col, lty = lty, lwd = lwd, ...)
  } else {
    graphics::lines(path$x, path$y, col = col, lty = lty, lwd = lwd)
  }
  if (mark.time) {
    usr <- graphics::par("usr")
    marks <- censor_marks(x, max(0, usr[1L] * xscale), max(0, usr[2L] * xscale), censor.bins)
    if (nrow(marks)) {
      y <- if (fun == "surv") marks$surv else drawn_values(curve_at(x, marks$time), fun)$y
      graphics::points(marks$time / xscale, y, pch = pch, col = col)
    }
  }
  if (!isFALSE(legend)) {
    if (is.null(label)) label <- mixture_label(x)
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

# lines(fit) as survival's lines(survfit): the curve on the plot there,
# without its band unless asked for.
lines.tavisk_fit <- function(x, conf.int = FALSE, mark.time = FALSE, ...) {
  plot.tavisk_fit(x, conf.int = conf.int, mark.time = mark.time, add = TRUE, ...)
}

# The arguments that only a new plot uses, refused when the plot is there
# already (add = TRUE), where nothing would draw them.
refuse_new_plot <- function(who, ...) {
  given <- names(list(...))
  late <- intersect(given, c("main", "sub", "xaxt", "yaxt", "axes", "frame.plot", "ann", "asp",
                             "log", "panel.first", "panel.last", "xaxs", "yaxs"))
  if (length(late)) {
    stop(sprintf("%s: %s %s the new plot's, and add = TRUE draws on the plot there",
                 who, paste0("'", late, "'", collapse = ", "),
                 if (length(late) > 1L) "are" else "is"), call. = FALSE)
  }
}

# ------------------------------------------------------------ names drawn
#
# The rules by which every figure of this package names what it draws,
# the same as the Python package's (tavisk/_plot.py): a sample is named by
# its group and label ("sex = 2"), a curve by its samples of non-zero
# weight and their weights ("sex = 1 (weight 0.6), sex = 2 (weight 0.4)"),
# and any text longer than label_width characters is cut with an ellipsis.

label_width <- 60L

shorten <- function(text, width = label_width) {
  text <- as.character(text)
  long <- !is.na(text) & nchar(text, type = "chars", allowNA = TRUE) > width
  long[is.na(long)] <- FALSE
  text[long] <- paste0(substr(text[long], 1L, width - 1L), "\u2026")
  text
}

# A number as the figures print it, %g: 0.3, 1, 1e+06.
number_text <- function(x) sprintf("%g", x)

sample_label <- function(group, label) shorten(paste(group, "=", label))

# A sample's name with what follows it (" (weight 0.4)"), the name cut so
# that the whole fits in label_width and what follows is never lost.
weighted_label <- function(name, after) {
  paste0(shorten(name, max(8L, label_width - nchar(after))), after)
}

# The weights of a fit's samples, sample 1's first.
sample_weights <- function(x) c(1 - x$pmix, x$pmix)

# sep ",\n" puts each sample on a line of its own, as in a legend.
mixture_label <- function(x, sep = ", ") {
  kept <- weighted_samples(x)
  paste(weighted_label(paste(x$group, "=", x$labels[kept]),
                       sprintf(" (weight %s)", number_text(sample_weights(x)[kept]))),
        collapse = sep)
}

# The rows of a risk table of fits at times, by the analysis core's rule
# (tavisk_risk_rows: a row per sample of non-zero weight, a sample of the
# same data shown once with its weights, rows of other data that share a
# name led by the fit's label, fit_labels).  A data frame: row, time, n
# (the count as text), in the order of the rows.
risk_rows <- function(fits, times, fit_labels = NULL) {
  times <- as.double(times)
  rows <- .Call(C_tavisk_risk_rows_of, lapply(fits, core_fit),
                vapply(fits, function(f) as.character(f$group), character(1)),
                unlist(lapply(fits, function(f) as.character(f$labels)), use.names = FALSE),
                if (!is.null(fit_labels)) as.character(fit_labels), times)
  # A count released by min_count is its text ("<10"), by the first fit's
  # release: a figure's fits share their data.
  counts <- released_counts(fits[[1L]], as.vector(t(rows$counts)))
  data.frame(row = rep(rows$row, each = length(times)), time = rep(times, length(rows$row)),
             n = format_count(counts), stringsAsFactors = FALSE)
}

# Room under the time axis for the heading and a line per sample, and at
# the left for the labels, set before the plot is made; left set, so that
# curves added later share the plot region.  A character is about half a
# line wide.
reserve_risk_margins <- function(fits) {
  if (inherits(fits, "tavisk_fit")) fits <- list(fits)
  rows <- unique(risk_rows(fits, 0)$row)
  margins <- graphics::par("mar")
  left <- 0.8 * 0.55 * max(nchar(c(rows, "Number at risk"))) + 2
  graphics::par(mar = c(max(margins[1L], 5.1 + length(rows)), max(margins[2L], left, 4.1),
                        margins[3:4]))
}

# The numbers at risk of each sample under the time axis: at times (in the
# units drawn), by default the axis's ticks; with a custom axis (xaxt =
# "n" then axis(1, at = )) give the same times.  x is a fit or a list of
# fits (their rows by risk_rows()).  Each count is centred on its time,
# and the labels end left of the widest count at the first time, so that
# no count runs into them.
risk_table <- function(x, times = NULL, xscale = 1, line = 4, cex = 0.8) {
  fits <- if (inherits(x, "tavisk_fit")) list(x) else x
  if (inherits(x, "tavisk_range")) fits <- x$fits
  if (!is.list(fits) || !length(fits) || !all(vapply(fits, inherits, logical(1), "tavisk_fit"))) {
    stop_argument("x", "must be a fit made by tavisk(), or a list of them")
  }
  if (is.null(times)) times <- graphics::axTicks(1L)
  if (!is.numeric(times) || anyNA(times)) stop_argument("times", "must be numeric without NA")
  usr <- graphics::par("usr")
  times <- sort(unique(times[times >= min(usr[1:2]) & times <= max(usr[1:2])]))
  rows <- risk_rows(fits, times * xscale, names(fits))
  labels <- unique(rows$row)
  first <- rows$n[rows$time == times[1L] * xscale]
  widest <- max(0, graphics::strwidth(first, cex = cex))
  gap <- graphics::strwidth("  ", cex = cex)
  right <- min(usr[1L], if (length(times)) times[1L] - widest / 2) - gap
  graphics::mtext("Number at risk", side = 1, line = line, at = right, adj = 1, cex = cex)
  for (k in seq_along(labels)) {
    row <- rows[rows$row == labels[k], ]
    graphics::mtext(labels[k], side = 1, line = line + k, at = right, adj = 1, cex = cex)
    graphics::mtext(row$n, side = 1, line = line + k, at = row$time / xscale, cex = cex)
  }
  # The counts as numbers, or as the texts they were released as (min.count).
  released <- any(vapply(fits, function(fit) is.character(released_counts(fit, 0)), logical(1)))
  invisible(data.frame(row = rows$row, time = rows$time / xscale,
                       n.risk = if (released) rows$n else as.double(rows$n),
                       stringsAsFactors = FALSE))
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
  refuse_unknown("plot.tavisk_bootstrap", ...,
                 allowed = setdiff(c(names(formals(plot.tavisk_fit)), graphics_arguments()),
                                   c("x", "...", "legend", "label")))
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
                     legend = c(sprintf("%s, %s%% band", mixture_label(fit), band[1L]),
                                sprintf("bootstrap %s%% limits, R = %d", band[2L], x$R)))
  }
  invisible(x)
}

plot.tavisk <- function(x, conf.int = TRUE, band = c("shade", "lines"),
                        add = FALSE, col = "black", fill = NULL, lty = 1,
                        lwd = 1, xlim = NULL, ylim = c(0, 1), xlab = "Time",
                        ylab = "Survival", ...) {
  refuse_non_graphical("plot.tavisk", ...)
  if (add) refuse_new_plot("plot.tavisk", ...)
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
  if (add) {
    graphics::lines(curve$x, curve$y, col = col, lty = lty, lwd = lwd, ...)
  } else {
    graphics::lines(curve$x, curve$y, col = col, lty = lty, lwd = lwd)
  }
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
