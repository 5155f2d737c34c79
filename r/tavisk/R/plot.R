# Base-graphics step curve of a "tavisk" estimate with its band.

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
    upper <- step_path(c(start, x$time), c(1, x$upper))
    lower <- step_path(c(start, x$time), c(1, x$lower))
    if (band == "shade") {
      if (is.null(fill)) fill <- grDevices::adjustcolor(col, alpha.f = 0.2)
      # One closed outline: along the upper limit, back along the lower.
      graphics::polygon(c(upper$x, rev(lower$x)), c(upper$y, rev(lower$y)),
                        col = fill, border = NA)
    } else {
      graphics::lines(upper$x, upper$y, col = col, lty = 2, lwd = lwd)
      graphics::lines(lower$x, lower$y, col = col, lty = 2, lwd = lwd)
    }
  }
  graphics::lines(curve$x, curve$y, col = col, lty = lty, lwd = lwd)
  invisible(x)
}

# Corners of the right-continuous step function that takes value y[i]
# from time t[i] on.  Values that cannot be drawn (NaN, infinite) become
# NA, which breaks the line or outline there.
step_path <- function(t, y) {
  y[!is.finite(y)] <- NA
  m <- length(t)
  list(x = rep(t, each = 2L)[-1L],
       y = rep(y, each = 2L)[-(2L * m)])
}
