# SPDX-License-Identifier: MIT
# ggplot2's autoplot() of a fit, of a range of pmix and of a list of fits:
# the step curve with its band as a ribbon and the censorings as marks,
# and under it, when asked, the numbers at risk at the axis's breaks.
# Registered on ggplot2's generic when ggplot2 loads (NAMESPACE).
#
# The result is always a ggplot, so that + adds to it as to any other.
# With risk.table = TRUE it is also of class "tavisk_ggsurvplot" and
# carries what the table needs; the table is made when the plot is drawn,
# from the plot as it is then (its time axis, its theme), so that
# + theme_bw(), + scale_x_continuous(breaks = ) or + xlim() reach the table
# as well as the curves.

# The names that survminer's ggsurvplot users try, and what to write here.
autoplot_hints <- c(
  mark.time = "censor = TRUE marks the censorings",
  ggtheme = "add the theme: autoplot(fit) + theme_bw()",
  break.x.by = "break.time.by = sets the time axis's breaks",
  legend.labs = "name a list's fits: autoplot(list(a = fit1, b = fit2))",
  palette = "add a scale: + scale_colour_manual(values = ), + scale_fill_manual(values = )",
  xscale = "scale the axis: + scale_x_continuous(labels = function(t) t / 365.25)")

autoplot.tavisk_fit <- function(object, conf.int = TRUE, censor = TRUE, risk.table = FALSE,
                                risk.times = NULL, censor.bins = 75L,
                                fun = c("surv", "event", "cumhaz"), xlim = NULL,
                                break.time.by = NULL, xlab = "Time", ylab = NULL, title = NULL,
                                ...) {
  refuse_unknown("autoplot", ..., hints = autoplot_hints)
  fun <- match.arg(fun)
  gg_curves(list(object), mixture_label(object, ",\n"), "one", conf.int, censor, risk.table,
            risk.times, censor.bins, fun, xlim, break.time.by, xlab, ylab, title)
}

autoplot.tavisk_range <- function(object, kind = c("curves", "envelope"), conf.int = NULL,
                                  censor = NULL, risk.table = FALSE, risk.times = NULL,
                                  censor.bins = 75L, fun = c("surv", "event", "cumhaz"),
                                  xlim = NULL, break.time.by = NULL, xlab = "Time", ylab = NULL,
                                  title = NULL, ...) {
  refuse_unknown("autoplot", ..., hints = autoplot_hints)
  kind <- match.arg(kind)
  fun <- match.arg(fun)
  if (is.null(conf.int)) conf.int <- kind == "envelope"
  if (is.null(censor)) censor <- kind == "curves"
  if (kind == "envelope") {
    if (!isFALSE(censor)) {
      stop_argument("censor", "must be FALSE for the envelope, which has no curve of its own")
    }
    check_flags(conf.int = conf.int, risk.table = risk.table)
    check_axis(xlim, break.time.by)
    plot <- gg_envelope(object, conf.int, fun)
    end <- max(vapply(object$fits, function(fit) fit$drawn.end, double(1)))
    return(gg_finish(plot, object$fits, NULL, "envelope", FALSE, risk.table, risk.times,
                     censor.bins, fun, xlim, break.time.by, end, xlab, ylab, title))
  }
  gg_curves(object$fits, NULL, "pmix", conf.int, censor, risk.table, risk.times, censor.bins,
            fun, xlim, break.time.by, xlab, ylab, title)
}

# A list of fits, one colour each, named in the legend by the list's names
# (by what each mixes where it has none).  Any other list goes on to
# ggplot2.
autoplot.list <- function(object, conf.int = TRUE, censor = TRUE, risk.table = FALSE,
                          risk.times = NULL, censor.bins = 75L,
                          fun = c("surv", "event", "cumhaz"), xlim = NULL, break.time.by = NULL,
                          xlab = "Time", ylab = NULL, title = NULL, ...) {
  if (!length(object) || !all(vapply(object, inherits, logical(1), "tavisk_fit"))) {
    return(NextMethod())
  }
  refuse_unknown("autoplot", ..., hints = autoplot_hints)
  fun <- match.arg(fun)
  labels <- names(object)
  if (is.null(labels)) labels <- rep("", length(object))
  unnamed <- is.na(labels) | !nzchar(labels)
  labels[unnamed] <- vapply(object[unnamed], mixture_label, character(1), sep = ",\n")
  gg_curves(unname(object), make.unique(shorten(labels)), "fit", conf.int, censor, risk.table,
            risk.times, censor.bins, fun, xlim, break.time.by, xlab, ylab, title)
}

# The envelope over the range (the core's, envelope()) as a step ribbon,
# and the band of each end of the range as dashed steps in its colour.
gg_envelope <- function(x, conf.int, fun) {
  band <- envelope(x)
  band <- band[!is.na(band$low), ]
  n <- nrow(band)
  each <- rep(seq_len(n), each = 2L)
  bounds <- on_scale(band$low[each], band$high[each], fun)
  ribbon <- data.frame(time = c(rbind(band$time, c(band$time[-1L], band$time[n]))),
                       low = bounds$low, high = bounds$high)
  ribbon$what <- sprintf("pmix from %s to %s", number_text(min(x$pmix)),
                         number_text(max(x$pmix)))
  plot <- ggplot2::ggplot() +
    ggplot2::geom_ribbon(data = ribbon, columns(x = "time", ymin = "low", ymax = "high",
                                                fill = "what"),
                         alpha = 0.45, na.rm = TRUE) +
    ggplot2::scale_fill_manual(weight_title(x$fits[[1L]]), values = "grey35")
  if (conf.int) {
    ends <- x$fits[c(which.min(x$pmix), which.max(x$pmix))]
    level <- format(100 * ends[[1L]]$conf.int, digits = 3)
    limits <- do.call(rbind, lapply(ends, function(fit) {
      corners <- step_corners(fit, fun)
      what <- sprintf("%s%% band at pmix = %s", level, number_text(fit$pmix))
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

# aes() of column names, so that no column reads as a free variable.
columns <- function(...) do.call(ggplot2::aes, lapply(list(...), as.name))

# Every step of a fit's curve as two corners, at its start and at the next
# step's start (at where the curve ends for the last), from its value at
# time 0: the line and the ribbon are both step-shaped.  fun is the scale
# drawn, as plot()'s.
step_corners <- function(fit, fun = "surv") {
  rows <- defined_rows(fit)
  drawn <- drawn_values(rows, fun)
  time <- c(0, rows$time)
  ends <- c(rows$time, fit$drawn.end)
  each <- rep(seq_along(time), each = 2L)
  data.frame(time = c(rbind(time, ends)), surv = c(drawn$start, drawn$y)[each],
             lower = c(drawn$start, drawn$lower)[each],
             upper = c(drawn$start, drawn$upper)[each])
}

# A band of survival values on the scale drawn: 1 - S and -log(S) both
# fall as S rises, so the low and the high bound change places.
on_scale <- function(low, high, fun) {
  switch(fun,
         surv = list(low = low, high = high),
         event = list(low = 1 - high, high = 1 - low),
         cumhaz = list(low = -log(high), high = -log(low)))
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
# `bins` of them between from and to, the first of each bin of that width,
# since closer marks merge into a solid band.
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

check_axis <- function(xlim, break.time.by) {
  if (!is.null(xlim) && (!is.numeric(xlim) || length(xlim) != 2L || anyNA(xlim) ||
                         xlim[1L] >= xlim[2L])) {
    stop_argument("xlim", "must be two times, from and to, c(0, 730); it is ",
                  describe_value(xlim))
  }
  if (!is.null(break.time.by) && (!is.numeric(break.time.by) || length(break.time.by) != 1L ||
                                  !is.finite(break.time.by) || break.time.by <= 0)) {
    stop_argument("break.time.by", "must be one positive time, the step between the time ",
                  "axis's breaks; it is ", describe_value(break.time.by))
  }
}

gg_curves <- function(fits, labels, key, conf.int, censor, risk.table, risk.times, bins, fun,
                      xlim, break.time.by, xlab, ylab, title) {
  check_flags(conf.int = conf.int, censor = censor, risk.table = risk.table)
  check_axis(xlim, break.time.by)
  simultaneous <- vapply(fits, function(f) identical(f$band, "simultaneous"), logical(1))
  # A simultaneous band is named in the legend: a fit's own entry beside its
  # curve's, each fit's label of a list, or the caption of a range.
  named <- conf.int && any(simultaneous)
  if (named && key == "fit") {
    labels <- ifelse(simultaneous, paste0(labels, "\n", vapply(fits, band_legend, "")), labels)
  }
  keyed <- function(i, frame) {
    if (key == "pmix") frame$key <- rep(fits[[i]]$pmix, nrow(frame))
    if (key %in% c("fit", "one")) frame$key <- factor(rep(labels[i], nrow(frame)), levels = labels)
    frame
  }
  curves <- do.call(rbind, lapply(seq_along(fits), function(i) {
    keyed(i, step_corners(fits[[i]], fun))
  }))
  end <- max(curves$time)
  plot <- ggplot2::ggplot(curves, columns(x = "time", y = "surv", colour = "key", fill = "key",
                                          group = "key"))
  if (conf.int) {
    # A simultaneous band is drawn over its range only.
    ribbons <- do.call(rbind, lapply(seq_along(fits), function(i) keyed(i, band_corners(fits[[i]]))))
    mapping <- if (named && key == "one") columns(ymin = "lower", ymax = "upper", fill = "what")
               else columns(ymin = "lower", ymax = "upper")
    plot <- plot + ggplot2::geom_ribbon(data = ribbons, mapping = mapping, alpha = 0.2,
                                        colour = NA, na.rm = TRUE)
    if (named && key == "one") plot$tavisk_band <- band_legend(fits[[1L]])
  }
  if (named && key == "pmix") {
    plot <- plot + ggplot2::labs(subtitle = paste(unique(vapply(fits[simultaneous], band_legend,
                                                               "")), collapse = "; "))
  }
  plot <- plot + ggplot2::geom_path(na.rm = TRUE)
  thinned <- FALSE
  if (censor) {
    from <- max(0, xlim[1L])
    to <- if (is.null(xlim)) end else min(end, xlim[2L])
    marks <- lapply(seq_along(fits), function(i) {
      m <- if (from <= to) censor_marks(fits[[i]], from, to, bins) else
        structure(data.frame(time = double(), surv = double()), all = 0)
      thinned <<- thinned || nrow(m) < attr(m, "all")
      if (fun != "surv" && nrow(m)) m$surv <- drawn_values(curve_at(fits[[i]], m$time), fun)$y
      keyed(i, m)
    })
    marks <- do.call(rbind, marks)
    if (nrow(marks)) {
      plot <- plot + ggplot2::geom_point(data = marks, shape = 3, size = 1.2, na.rm = TRUE,
                                         show.legend = FALSE)
    }
  }
  gg_finish(plot, fits, labels, key, thinned, risk.table, risk.times, bins, fun, xlim,
            break.time.by, end, xlab, ylab, title)
}

# The scales, legend, axes, theme and titles of autoplot's plots, and what
# the risk table needs when asked for.
gg_finish <- function(plot, fits, labels, key, thinned, risk.table, risk.times, bins, fun, xlim,
                      break.time.by, end, xlab, ylab, title) {
  if (key == "pmix") {
    pmix <- sort(unique(vapply(fits, `[[`, double(1), "pmix")))
    plot <- plot + ggplot2::scale_colour_viridis_c(weight_title(fits[[1L]]), begin = 0.05,
                                                   end = 0.85, breaks = pmix,
                                                   limits = range(pmix),
                                                   aesthetics = c("colour", "fill"))
  }
  if (key == "fit") plot <- plot + ggplot2::labs(colour = NULL, fill = NULL)
  if (key == "one") {
    # A simultaneous band has an entry of its own, the band's, beside the curve's.
    # Without one the curve's and the band's scales are alike, so that
    # ggplot2 merges them into the one entry of the mixture.
    band <- plot$tavisk_band
    if (is.null(band)) {
      plot <- plot + ggplot2::scale_colour_manual(NULL, values = "black", aesthetics = "colour") +
        ggplot2::scale_fill_manual(NULL, values = "grey30", aesthetics = "fill")
    } else {
      plot <- plot +
        ggplot2::scale_colour_manual(NULL, values = "black", aesthetics = "colour",
                                     guide = ggplot2::guide_legend(order = 1L)) +
        ggplot2::scale_fill_manual(NULL, values = stats::setNames(c("grey30", "grey30"),
                                                                  c(labels, band)),
                                   breaks = band, guide = ggplot2::guide_legend(order = 2L))
    }
  }
  if (!is.null(break.time.by)) {
    last <- if (is.null(xlim)) end else xlim[2L]
    plot <- plot + ggplot2::scale_x_continuous(breaks = seq(0, last, by = break.time.by))
  }
  ylim <- if (fun == "cumhaz") NULL else c(0, 1)
  if (is.null(ylab)) {
    ylab <- c(surv = "Survival", event = "Cumulative incidence", cumhaz = "Cumulative hazard")[[fun]]
  }
  # The legend inside the panel, where the curves leave room: at the top
  # right of falling curves, the top left of rising ones.  One at the side
  # would take width from the panel.
  corner <- if (fun == "surv") c(0.99, 0.99) else c(0.01, 0.99)
  plot <- plot + ggplot2::coord_cartesian(xlim = xlim, ylim = ylim) +
    ggplot2::theme_bw() +
    ggplot2::theme(legend.position = corner, legend.justification = corner,
                   legend.background = ggplot2::element_rect(fill = "white", colour = NA),
                   # One white box behind the curve's and the band's entries,
                   # with no grid line showing between them.
                   legend.box.background = ggplot2::element_rect(fill = "white", colour = NA),
                   legend.key = ggplot2::element_rect(fill = NA, colour = NA),
                   # The title clear of a colour bar, which the zero spacing
                   # below would put against it.
                   legend.title = ggplot2::element_text(size = 9, margin = ggplot2::margin(b = 6)),
                   # A simultaneous band's entry just under its curve's.
                   legend.spacing.y = grid::unit(0, "pt"),
                   # Room at the right for half of the last break's label,
                   # which the default margin clips when the break is at the
                   # axis's end.
                   plot.margin = ggplot2::margin(5.5, 14, 5.5, 5.5)) +
    ggplot2::labs(x = xlab, y = ylab, title = title,
                  caption = if (thinned) sprintf("censor marks thinned: the first in each 1/%d of the time axis",
                                                 as.integer(bins)))
  if (!risk.table) return(plot)
  if (!is.null(risk.times) && (!is.numeric(risk.times) || anyNA(risk.times))) {
    stop_argument("risk.times", "must be numeric without NA")
  }
  plot$tavisk_risk <- list(fits = fits, labels = labels, key = key, times = risk.times)
  class(plot) <- c("tavisk_ggsurvplot", class(plot))
  plot
}

# The legend's title of a range: which group pmix weights.
weight_title <- function(fit) {
  shorten(sprintf("pmix: the weight of %s", sample_label(fit$group, fit$labels[2L])))
}

# The numbers at risk under the plot: a ggplot of text, one row per sample
# (risk_rows()), on the plot's time axis, in the plot's theme.  The counts
# stand at the plot's breaks, or at risk.times, which the table then labels
# with their times.
gg_risk_table <- function(plot, built) {
  risk <- plot$tavisk_risk
  panel <- built$layout$panel_params[[1L]]
  span <- panel$x.range
  times <- risk$times
  custom <- !is.null(times)
  if (!custom) {
    times <- panel$x$breaks
    times <- times[is.finite(times)]
  }
  times <- sort(unique(times[times >= span[1L] & times <= span[2L]]))
  rows <- risk_rows(risk$fits, times, if (risk$key == "fit") risk$labels)
  order <- unique(rows$row)
  start <- length(times) && times[1L] - span[1L] < 0.05 * diff(span)
  first_width <- max(0, nchar(rows$n[start & rows$time == times[1L]]))
  table <- ggplot2::ggplot(rows, columns(x = "time", y = "row", label = "n")) +
    ggplot2::geom_text(size = 3.2) +
    ggplot2::scale_y_discrete(limits = rev(order)) +
    ggplot2::scale_x_continuous(breaks = times, labels = if (custom) number_text(times) else NULL) +
    ggplot2::coord_cartesian(xlim = span, ylim = c(0.5, length(order) + 0.5), expand = FALSE,
                             clip = "off") +
    ggplot2::labs(x = NULL, y = NULL, title = "Number at risk")
  if (!is.null(plot$theme) && length(plot$theme)) table <- table + plot$theme
  table <- table + ggplot2::theme(
    # Room between the labels and the counts at the axis's start, which
    # are centred on it: half the widest such count (a digit is about 0.6
    # of the text's size, 3.2 mm).
    axis.text.y = ggplot2::element_text(
      margin = ggplot2::margin(r = 4 + 0.3 * 3.2 * ggplot2::.pt * first_width)),
    axis.text.x = if (custom) ggplot2::element_text(colour = "grey40", size = 8) else
      ggplot2::element_blank(),
    panel.grid = ggplot2::element_blank(), panel.border = ggplot2::element_blank(),
    panel.background = ggplot2::element_blank(),
    axis.line = ggplot2::element_blank(), axis.ticks = ggplot2::element_blank(),
    legend.position = "none", plot.caption = ggplot2::element_blank(),
    plot.title = ggplot2::element_text(size = 10))
  structure(table, rows = length(order))
}

# Counts as whole numbers, never in scientific notation.
format_count <- function(n) ifelse(is.na(n), "", format(n, big.mark = "", scientific = FALSE,
                                                        trim = TRUE))

# The plot and its table as one grob, the table's panel as tall as its
# rows and both panels at the same left and right: each gtable is padded
# at its left and right to the wider of the two, so that a legend at the
# side or longer row labels move neither panel from the other.
ggsurvplot_grob <- function(x) {
  plain <- x
  class(plain) <- setdiff(class(x), "tavisk_ggsurvplot")
  built <- ggplot2::ggplot_build(plain)
  top <- ggplot2::ggplot_gtable(built)
  table <- gg_risk_table(x, built)
  bottom <- ggplot2::ggplotGrob(table)
  panel <- bottom$layout$t[grepl("^panel", bottom$layout$name)]
  bottom$heights[panel] <- grid::unit(1.4 * attr(table, "rows"), "lines")
  sides <- function(g) {
    column <- g$layout$l[grepl("^panel", g$layout$name)][1L]
    list(left = sum(g$widths[seq_len(column - 1L)]),
         right = sum(g$widths[-seq_len(column)]))
  }
  a <- sides(top)
  b <- sides(bottom)
  left <- max(a$left, b$left)
  right <- max(a$right, b$right)
  # Inside the plot's margins, which stay its outermost columns.
  pad <- function(g, s) {
    g <- gtable::gtable_add_cols(g, left - s$left, pos = 1L)
    gtable::gtable_add_cols(g, right - s$right, pos = ncol(g) - 1L)
  }
  top <- pad(top, a)
  bottom <- pad(bottom, b)
  # The titles may use the room at the left that the table's labels make,
  # so that a long title is not pushed out at the right.
  titles <- top$layout$name %in% c("title", "subtitle")
  top$layout$l[titles] <- 2L
  top$layout$r[titles] <- ncol(top) - 1L
  heights <- grid::unit.c(grid::unit(1, "null"), sum(bottom$heights))
  frame <- grid::frameGrob(layout = grid::grid.layout(2L, 1L, heights = heights))
  frame <- grid::placeGrob(frame, top, row = 1L, col = 1L)
  grid::placeGrob(frame, bottom, row = 2L, col = 1L)
}

print.tavisk_ggsurvplot <- function(x, newpage = is.null(vp), vp = NULL, ...) {
  refuse_unknown("print.tavisk_ggsurvplot", ...)
  if (newpage) grid::grid.newpage()
  grob <- ggsurvplot_grob(x)
  if (is.null(vp)) grid::grid.draw(grob) else {
    if (is.character(vp)) grid::seekViewport(vp) else grid::pushViewport(vp)
    grid::grid.draw(grob)
    grid::upViewport()
  }
  ggplot2::set_last_plot(x)
  invisible(x)
}

plot.tavisk_ggsurvplot <- print.tavisk_ggsurvplot

grid.draw.tavisk_ggsurvplot <- function(x, recording = TRUE) {
  grid::grid.draw(ggsurvplot_grob(x))
}

# A bootstrap: the fit's plot (autoplot.tavisk_fit, with its arguments),
# and the replicates' percentile limits as dashed steps from 1 at time 0
# to the fit's drawn end, named in the caption.
autoplot.tavisk_bootstrap <- function(object, ...) {
  fit <- object$fit
  fun <- list(...)$fun
  if (!is.null(fun) && !identical(fun, "surv")) {
    stop_argument("fun", "must be \"surv\" for a bootstrap's plot: its limits are of the curve")
  }
  plot <- autoplot.tavisk_fit(fit, ...)
  end <- fit$drawn.end
  limits <- do.call(rbind, lapply(c("boot.lower", "boot.upper"), function(which) {
    values <- c(1, object[[which]])
    data.frame(time = c(0, object$time, end), y = c(values, values[length(values)]),
               limit = which)
  }))
  plot + ggplot2::geom_step(data = limits, columns(x = "time", y = "y", group = "limit"),
                            inherit.aes = FALSE, linetype = "dashed", na.rm = TRUE) +
    ggplot2::labs(caption = sprintf("dashed: bootstrap %s%% percentile limits, R = %d",
                                    format(100 * object$level, digits = 3), object$R))
}
