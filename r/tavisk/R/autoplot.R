# SPDX-License-Identifier: MIT
# ggplot2's autoplot() of a fit, of a range of pmix and of a list of fits:
# the step curve with its band as a ribbon and the censorings as marks,
# and under it, when asked, the numbers at risk at the axis's breaks.
# Registered on ggplot2's generic when ggplot2 loads (NAMESPACE).

autoplot.tavisk_fit <- function(object, conf.int = TRUE, censor = TRUE, risk.table = FALSE,
                                risk.times = NULL, censor.bins = 75L, xlab = "Time",
                                ylab = "Survival", title = NULL, ...) {
  refuse_unknown("autoplot", ...)
  gg_curves(list(object), NULL, "none", conf.int, censor, risk.table, risk.times, censor.bins,
            xlab, ylab, title)
}

autoplot.tavisk_range <- function(object, kind = c("curves", "envelope"), conf.int = NULL,
                                  censor = NULL, risk.table = FALSE, risk.times = NULL,
                                  censor.bins = 75L, xlab = "Time", ylab = "Survival",
                                  title = NULL, ...) {
  refuse_unknown("autoplot", ...)
  kind <- match.arg(kind)
  if (is.null(conf.int)) conf.int <- kind == "envelope"
  if (is.null(censor)) censor <- kind == "curves"
  if (kind == "envelope") {
    if (!isFALSE(censor)) {
      stop_argument("censor", "must be FALSE for the envelope, which has no curve of its own")
    }
    check_flags(conf.int = conf.int, risk.table = risk.table)
    plot <- gg_envelope(object, conf.int)
    return(gg_finish(plot, object$fits, NULL, "envelope", FALSE, risk.table, risk.times, censor.bins,
                     xlab, ylab, title))
  }
  gg_curves(object$fits, NULL, "pmix", conf.int, censor, risk.table, risk.times, censor.bins,
            xlab, ylab, title)
}

# The envelope over the range (the core's, envelope()) as a step ribbon,
# and the band of each end of the range as dashed steps in its colour.
gg_envelope <- function(x, conf.int) {
  band <- envelope(x)
  band <- band[!is.na(band$low), ]
  n <- nrow(band)
  each <- rep(seq_len(n), each = 2L)
  ribbon <- data.frame(time = c(rbind(band$time, c(band$time[-1L], band$time[n]))),
                       low = band$low[each], high = band$high[each])
  ribbon$what <- sprintf("pmix from %s to %s", format(min(x$pmix)), format(max(x$pmix)))
  plot <- ggplot2::ggplot() +
    ggplot2::geom_ribbon(data = ribbon, columns(x = "time", ymin = "low", ymax = "high",
                                                fill = "what"),
                         alpha = 0.45, na.rm = TRUE) +
    ggplot2::scale_fill_manual(NULL, values = "grey35")
  if (conf.int) {
    ends <- x$fits[c(which.min(x$pmix), which.max(x$pmix))]
    level <- format(100 * ends[[1L]]$conf.int, digits = 3)
    limits <- do.call(rbind, lapply(ends, function(fit) {
      corners <- step_corners(fit)
      what <- sprintf("%s%% band at pmix = %s", level, format(fit$pmix))
      rbind(data.frame(time = corners$time, value = corners$lower, what = what, side = "lower"),
            data.frame(time = corners$time, value = corners$upper, what = what, side = "upper"))
    }))
    limits$line <- paste(limits$what, limits$side)
    plot <- plot +
      ggplot2::geom_path(data = limits, columns(x = "time", y = "value", colour = "what",
                                                group = "line"),
                         linetype = "dashed", na.rm = TRUE) +
      ggplot2::scale_colour_manual(NULL, values = grDevices::hcl.colors(7L, "viridis")[c(1L, 6L)])
  }
  plot
}

# A list of fits, one colour each, named in the legend by the list's names
# (by pmix where it has none).  Any other list goes on to ggplot2.
autoplot.list <- function(object, conf.int = TRUE, censor = TRUE, risk.table = FALSE,
                          risk.times = NULL, censor.bins = 75L, xlab = "Time",
                          ylab = "Survival", title = NULL, ...) {
  if (!length(object) || !all(vapply(object, inherits, logical(1), "tavisk_fit"))) {
    return(NextMethod())
  }
  refuse_unknown("autoplot", ...)
  labels <- names(object)
  if (is.null(labels)) labels <- rep("", length(object))
  unnamed <- !nzchar(labels)
  labels[unnamed] <- sprintf("pmix = %s", vapply(object[unnamed], function(f) format(f$pmix),
                                                  character(1)))
  gg_curves(unname(object), make.unique(labels), "fit", conf.int, censor, risk.table,
            risk.times, censor.bins, xlab, ylab, title)
}

# aes() of column names, so that no column reads as a free variable.
columns <- function(...) do.call(ggplot2::aes, lapply(list(...), as.name))

# Every step of a fit's curve as two corners, at its start and at the next
# step's start (at where the curve ends for the last), from 1 at time 0:
# the line and the ribbon are both step-shaped.
step_corners <- function(fit) {
  rows <- tidy.tavisk_fit(fit)
  time <- c(0, rows$time)
  ends <- c(rows$time, fit$drawn.end)
  each <- rep(seq_along(time), each = 2L)
  data.frame(time = c(rbind(time, ends)), surv = c(1, rows$estimate)[each],
             lower = c(1, rows$conf.low)[each], upper = c(1, rows$conf.high)[each])
}

# The corners of a fit's band, as step_corners gives them, and for a
# simultaneous band over its range only (band_steps), with `what` its
# legend.
band_corners <- function(fit) {
  steps <- band_steps(fit)
  if (is.null(steps)) {
    corners <- step_corners(fit)
    corners$what <- rep(sprintf("%s%% band", format(100 * fit$conf.int, digits = 3)),
                        nrow(corners))
    return(corners)
  }
  rows <- steps$rows
  each <- rep(seq_len(nrow(rows)), each = 2L)
  ends <- c(rows$time[-1L], steps$end)
  data.frame(time = c(rbind(rows$time, ends)), surv = rows$surv[each],
             lower = rows$lower[each], upper = rows$upper[each],
             what = rep(band_legend(fit), 2L * nrow(rows)))
}

# The censor marks of a fit on its curve, by the core: with more than
# `bins` of them between 0 and the curve's end, the first of each bin of
# that width, since closer marks merge into a solid band.
censor_marks <- function(fit, from, to, bins) {
  marks <- .Call(C_tavisk_fit_censor_marks_of, core_fit(fit), as.double(from), as.double(to),
                 as.integer(bins))
  structure(data.frame(time = marks$time, surv = marks$surv), all = attr(marks, "all"))
}

check_flags <- function(...) {
  flags <- list(...)
  for (flag in names(flags)) {
    value <- flags[[flag]]
    if (!is.logical(value) || length(value) != 1L || is.na(value)) {
      stop_argument(flag, "must be TRUE or FALSE")
    }
  }
}

gg_curves <- function(fits, labels, key, conf.int, censor, risk.table, risk.times, bins, xlab,
                      ylab, title) {
  check_flags(conf.int = conf.int, censor = censor, risk.table = risk.table)
  keyed <- function(i, frame) {
    if (key == "pmix") frame$key <- rep(fits[[i]]$pmix, nrow(frame))
    if (key == "fit") frame$key <- factor(rep(labels[i], nrow(frame)), levels = labels)
    frame
  }
  curves <- do.call(rbind, lapply(seq_along(fits), function(i) keyed(i, step_corners(fits[[i]]))))
  end <- max(curves$time)
  aesthetic <- if (key == "none") columns(x = "time", y = "surv") else
    columns(x = "time", y = "surv", colour = "key", fill = "key", group = "key")
  plot <- ggplot2::ggplot(curves, aesthetic)
  fixed <- if (key == "none") list(colour = "black") else list()
  if (conf.int) {
    # A simultaneous band is drawn over its range only, and named.
    ribbons <- do.call(rbind, lapply(seq_along(fits), function(i) keyed(i, band_corners(fits[[i]]))))
    simultaneous <- vapply(fits, function(f) identical(f$band, "simultaneous"), logical(1))
    mapping <- columns(ymin = "lower", ymax = "upper")
    fill <- if (key == "none") list(fill = "grey30")
    if (key == "none" && simultaneous[1L]) {
      mapping <- columns(ymin = "lower", ymax = "upper", fill = "what")
      fill <- NULL
    }
    band <- c(list(data = ribbons, mapping = mapping, alpha = 0.2, colour = NA, na.rm = TRUE),
              fill)
    plot <- plot + do.call(ggplot2::geom_ribbon, band)
    if (key == "none" && simultaneous[1L]) {
      plot <- plot + ggplot2::scale_fill_manual(NULL, values = "grey30") +
        ggplot2::theme(legend.position = c(0.99, 0.99), legend.justification = c(1, 1),
                       legend.background = ggplot2::element_rect(fill = "white", colour = NA))
    }
  }
  plot <- plot + do.call(ggplot2::geom_path, c(fixed, list(na.rm = TRUE)))
  thinned <- FALSE
  if (censor) {
    marks <- lapply(seq_along(fits), function(i) {
      m <- censor_marks(fits[[i]], 0, end, bins)
      thinned <<- thinned || nrow(m) < attr(m, "all")
      keyed(i, m)
    })
    marks <- do.call(rbind, marks)
    if (nrow(marks)) {
      plot <- plot + do.call(ggplot2::geom_point,
                             c(fixed, list(data = marks, shape = 3, size = 1.2, na.rm = TRUE)))
    }
  }
  gg_finish(plot, fits, labels, key, thinned, risk.table, risk.times, bins, xlab, ylab, title)
}

# The scales, legend, axes and titles of autoplot's plots, and the risk
# table under them when asked for.
gg_finish <- function(plot, fits, labels, key, thinned, risk.table, risk.times, bins, xlab, ylab,
                      title) {
  if (key == "pmix") {
    weighted <- sprintf("pmix (%s = %s)", fits[[1L]]$group, fits[[1L]]$labels[2L])
    pmix <- sort(unique(vapply(fits, `[[`, double(1), "pmix")))
    plot <- plot + ggplot2::scale_colour_viridis_c(weighted, begin = 0.05, end = 0.85,
                                                   breaks = pmix, limits = range(pmix),
                                                   aesthetics = c("colour", "fill"))
  }
  if (key == "fit") plot <- plot + ggplot2::labs(colour = NULL, fill = NULL)
  # The legend inside the panel's top right, where falling curves leave
  # room; one at the side would also shift the panel from the risk table's.
  if (key != "none") {
    plot <- plot + ggplot2::theme(legend.position = c(0.99, 0.99),
                                  legend.justification = c(1, 1),
                                  legend.background = ggplot2::element_rect(fill = "white",
                                                                            colour = NA))
  }
  # Room at the right for half of the last break's label, which the
  # default margin clips when the break is at the axis's end.
  plot <- plot + ggplot2::coord_cartesian(ylim = c(0, 1)) +
    ggplot2::theme(plot.margin = ggplot2::margin(5.5, 14, 5.5, 5.5)) +
    ggplot2::labs(x = xlab, y = ylab, title = title,
                  caption = if (thinned) sprintf("censor marks thinned: the first in each 1/%d of the time axis",
                                                 as.integer(bins)))
  if (!risk.table) return(plot)
  gg_with_risk_table(plot, fits, labels, key, risk.times)
}

# The plot and, under it, the numbers at risk of each sample at the times
# (the breaks of the plot's time axis by default), on the same time axis.
gg_with_risk_table <- function(plot, fits, labels, key, times) {
  built <- ggplot2::ggplot_build(plot)
  panel <- built$layout$panel_params[[1L]]
  span <- panel$x.range
  if (is.null(times)) {
    times <- panel$x$breaks
    times <- times[is.finite(times)]
  } else if (!is.numeric(times) || anyNA(times)) {
    stop_argument("risk.times", "must be numeric without NA")
  }
  times <- sort(unique(times[times >= span[1L] & times <= span[2L]]))
  # A range's fits share their samples, and so their numbers at risk.
  shown <- if (key %in% c("pmix", "envelope")) fits[1L] else fits
  rows <- do.call(rbind, lapply(seq_along(shown), function(i) {
    fit <- shown[[i]]
    at <- curve_at(fit, times)
    heads <- paste(fit$group, "=", fit$labels)
    if (key == "fit") heads <- paste0(labels[i], ": ", heads)
    data.frame(time = rep(at$time, 2L), row = rep(heads, each = length(at$time)),
               n = format_count(c(at$n.risk1, at$n.risk2)), stringsAsFactors = FALSE)
  }))
  order <- unique(rows$row)
  start <- rows$time == times[1L] & times[1L] - span[1L] < 0.05 * diff(span)
  first_width <- max(0, nchar(rows$n[start]))
  table <- ggplot2::ggplot(rows, columns(x = "time", y = "row", label = "n")) +
    ggplot2::geom_text(size = 3.2) +
    ggplot2::scale_y_discrete(limits = rev(order)) +
    ggplot2::scale_x_continuous(breaks = times) +
    ggplot2::coord_cartesian(xlim = span, ylim = c(0.5, length(order) + 0.5), expand = FALSE,
                             clip = "off") +
    ggplot2::labs(x = NULL, y = NULL, title = "Number at risk") +
    ggplot2::theme_classic() +
    # Room between the labels and the counts at the axis's start, which
    # are centred on it: half the widest such count (a digit is about 0.6
    # of the text's size, 3.2 mm).
    ggplot2::theme(axis.text.y = ggplot2::element_text(
                     margin = ggplot2::margin(r = 4 + 0.3 * 3.2 * ggplot2::.pt * first_width)),
                   plot.margin = ggplot2::margin(5.5, 14, 5.5, 5.5),
                   axis.line = ggplot2::element_blank(),
                   axis.ticks = ggplot2::element_blank(),
                   axis.text.x = ggplot2::element_blank(),
                   plot.title = ggplot2::element_text(size = 10))
  structure(list(plot = plot, table = table, rows = length(order)),
            class = "tavisk_ggsurvplot")
}

# Counts as whole numbers, never in scientific notation.
format_count <- function(n) ifelse(is.na(n), "", format(n, big.mark = "", scientific = FALSE,
                                                        trim = TRUE))

# The plot and its table as one gtable, the table's panel as tall as its
# rows and both panels on one set of column widths, so that the counts sit
# under their times.
ggsurvplot_grob <- function(x) {
  top <- ggplot2::ggplotGrob(x$plot)
  bottom <- ggplot2::ggplotGrob(x$table)
  panel <- bottom$layout$t[grepl("^panel", bottom$layout$name)]
  bottom$heights[panel] <- grid::unit(1.4 * x$rows, "lines")
  if (ncol(top) == ncol(bottom)) return(rbind(top, bottom, size = "max"))
  # A theme that puts the legend at the side gives the plot more columns
  # than the table: then the two are stacked as they are, unaligned.
  heights <- grid::unit.c(grid::unit(1, "null"), sum(bottom$heights))
  frame <- grid::frameGrob(layout = grid::grid.layout(2L, 1L, heights = heights))
  frame <- grid::placeGrob(frame, top, row = 1L, col = 1L)
  grid::placeGrob(frame, bottom, row = 2L, col = 1L)
}

print.tavisk_ggsurvplot <- function(x, newpage = TRUE, ...) {
  if (newpage) grid::grid.newpage()
  grid::grid.draw(ggsurvplot_grob(x))
  invisible(x)
}

grid.draw.tavisk_ggsurvplot <- function(x, recording = TRUE) {
  grid::grid.draw(ggsurvplot_grob(x))
}
