% SPDX-License-Identifier: MIT
\name{autoplot.tavisk_fit}
\alias{autoplot.tavisk_fit}
\alias{autoplot.tavisk_range}
\alias{autoplot.list}
\alias{print.tavisk_ggsurvplot}
\alias{plot.tavisk_ggsurvplot}
\alias{grid.draw.tavisk_ggsurvplot}
\alias{tidy.tavisk_fit}
\alias{tidy.tavisk_range}
\alias{glance.tavisk_fit}
\alias{glance.tavisk_range}
\title{ggplot2 and broom Methods for tavisk Fits}
\description{
  \code{autoplot} draws a fit, a range of pmix or a list of fits with
  \pkg{ggplot2}; \code{tidy} and \code{glance} give their numbers as
  \pkg{broom}'s tidiers of a \code{survfit} give them.  They are registered
  on the generics of \pkg{ggplot2} and \pkg{generics} (which \pkg{broom}
  re-exports) when those packages are loaded: call them as
  \code{ggplot2::autoplot(fit)}, \code{broom::tidy(fit)},
  \code{broom::glance(fit)}.
}
\usage{
\method{autoplot}{tavisk_fit}(object, conf.int = TRUE, censor = TRUE,
     risk.table = FALSE, risk.times = NULL, censor.bins = 75L,
     fun = c("surv", "event", "cumhaz"), xlim = NULL, break.time.by = NULL,
     xlab = "Time", ylab = NULL, title = NULL, ...)
\method{autoplot}{tavisk_range}(object, kind = c("curves", "envelope"),
     conf.int = NULL, censor = NULL, risk.table = FALSE, risk.times = NULL,
     censor.bins = 75L, fun = c("surv", "event", "cumhaz"), xlim = NULL,
     break.time.by = NULL, xlab = "Time", ylab = NULL, title = NULL, ...)
\method{autoplot}{list}(object, conf.int = TRUE, censor = TRUE,
     risk.table = FALSE, risk.times = NULL, censor.bins = 75L,
     fun = c("surv", "event", "cumhaz"), xlim = NULL, break.time.by = NULL,
     xlab = "Time", ylab = NULL, title = NULL, ...)
\method{print}{tavisk_ggsurvplot}(x, newpage = is.null(vp), vp = NULL, ...)
\method{plot}{tavisk_ggsurvplot}(x, newpage = is.null(vp), vp = NULL, ...)
\method{tidy}{tavisk_fit}(x, ...)
\method{tidy}{tavisk_range}(x, ...)
\method{glance}{tavisk_fit}(x, rmean = NULL, ...)
\method{glance}{tavisk_range}(x, rmean = NULL, ...)
}
\arguments{
  \item{object}{a fit made by \code{\link{tavisk}}, a range of pmix (a
    \code{tavisk()} with several pmix), or a list of fits; a named list
    names its curves in the legend by its names, otherwise by what each
    mixes.  A list of anything else goes on to \pkg{ggplot2}.}
  \item{kind}{for a range: \code{"curves"}, one curve per pmix, or
    \code{"envelope"}, the envelope of the curves over the range (the
    analysis core's, \code{\link{envelope}}) shaded, with the band of
    each end of the range dashed.}
  \item{conf.int}{draw each curve's band as a ribbon; a simultaneous band
    over its \code{band.times} only, named in the legend ("95\%
    simultaneous band, [from, to]").  For a range's
    curves off by default, as their bands overlap; for its envelope,
    whether to draw the bands of the two ends (by default, yes).}
  \item{censor}{mark the censorings of the samples of non-zero weight on
    each curve.  With more of them on the time axis than
    \code{censor.bins}, marks closer than one bin (a
    \code{censor.bins}-th of the axis) could not be told apart and would
    merge into a solid band, as at 10^6 subjects, so only the first
    censoring time of each bin is marked (the analysis core's
    \code{tavisk_fit_censor_marks}), and the plot's caption says so.
    \code{censor.bins = 0} marks every one.  For a range, on by default
    for its curves; the envelope has none.}
  \item{censor.bins}{see \code{censor}.}
  \item{risk.table}{add the numbers at risk of each sample under the plot,
    at \code{risk.times} (by default the breaks of the time axis), on the
    same time axis.  For a range, whose fits share their samples, one row
    per sample; for a list, one per fit and sample.}
  \item{risk.times}{times for the risk table, labelled with their times
    under the counts (by default the counts stand under the axis's
    breaks, which label them).}
  \item{fun}{the scale, as \code{plot.tavisk_fit}'s: \code{"surv"},
    \code{"event"} (1 - S(t)) or \code{"cumhaz"}.}
  \item{xlim}{the time axis's limits, \code{c(0, 730)}; the censor marks
    are thinned over them.}
  \item{break.time.by}{the step between the time axis's breaks, as
    \pkg{survminer}'s.}
  \item{xlab, ylab, title}{the axis titles (\code{ylab} by default that of
    \code{fun}) and the plot's title.}
  \item{vp}{for \code{print}: a viewport (or its name) to draw in.}
  \item{x}{a fit or a range of pmix; for \code{print}, what
    \code{autoplot(..., risk.table = TRUE)} returns.}
  \item{newpage}{start a new page before drawing.}
  \item{rmean}{for \code{glance}: one time tau, to add the restricted mean
    up to it (see \code{\link{rmean}}).}
  \item{...}{nothing more: any other argument is an error that names it,
    never dropped without a word, with what to write instead for
    \pkg{survminer}'s names (\code{mark.time} is \code{censor} here,
    \code{ggtheme} is \code{+ theme_bw()}).}
}
\details{
  \code{autoplot} draws the step curve from 1 at time 0 to where it is
  defined, its band as a step-shaped ribbon, and the censor marks.  The
  y axis runs from 0 to 1 (\code{coord_cartesian(ylim = c(0, 1))}), or
  as far as the cumulative hazard goes.  A single fit is drawn in black,
  its legend saying what it mixes, each sample with its weight
  (\code{"sex = 1 (weight 0.6), sex = 2 (weight 0.4)"}); a list's fits in
  one colour each; a range's fits along a sequential scale (viridis) of
  pmix, titled by the group that pmix weights (\code{"pmix: the weight
  of sex = 2"}).  Labels longer than 60 characters are cut with an
  ellipsis.  The theme is \code{theme_bw()}, with the legend inside the
  panel where the curves leave room (top right of falling curves, top
  left of rising ones).  All of it is a \code{ggplot}: add layers,
  scales and themes as usual.

  With \code{risk.table = TRUE} the result is still that \code{ggplot},
  of class \code{"tavisk_ggsurvplot"} too, so that \code{autoplot(fit,
  risk.table = TRUE) + theme_classic()} is the plot with that theme.  The
  table is made when the plot is drawn, from the plot as it is then: its
  counts stand under the time axis's breaks (or at \code{risk.times}) and
  it takes the plot's theme.  Printing draws both, the table under the
  plot with the two panels at the same left and right, whatever the
  legend or the labels take; \code{ggplot2::ggsave(file, x)} saves both
  (it has a \code{grid.draw} method).  The rows: one per sample of
  non-zero weight (a sample of no weight adds nothing to the curve),
  named \code{"sex = 2 (weight 0.4)"}; a sample with the same counts in
  several fits (a range, or a list of fits of the same data) is shown
  once with the range of its weights, and fits of other data with the
  same groups are told apart by the list's names.

  \code{tidy} follows \pkg{broom}'s tidier of a \code{survfit}: one row
  per distinct time of the data up to where the curve is defined,
  censoring times included, with \code{time}; each sample's
  \code{n.risk1}, \code{n.event1}, \code{n.censor1}, \code{n.risk2},
  \code{n.event2}, \code{n.censor2} (never their sum, which would count
  a sample of no weight as part of the curve); \code{estimate} (the
  survival), \code{std.error} (as there, survfit's \code{std.err}: the
  standard error of the cumulative hazard, the fit's
  \code{std.cumhaz}), \code{conf.high}, \code{conf.low} and
  \code{pmix}.  A
  range stacks its fits' rows.

  \code{glance} gives one row (one per pmix for a range): \code{n},
  \code{events}, \code{censored}, the \code{median} with its limits
  \code{conf.low} and \code{conf.high}, with \code{rmean} also
  \code{rmean}, \code{rmean.std.error}, \code{rmean.conf.low},
  \code{rmean.conf.high} and \code{rmean.tau}; the censoring check's
  \code{statistic} and \code{p.value}; \code{pmix}, \code{nmix} and
  \code{nobs}.

  For a journal's editor, save a figure as SVG with
  \code{ggplot2::ggsave("figure.svg", plot)}: where the \pkg{svglite}
  package is installed (ggplot2 writes SVG through it) every title, label,
  legend and count is kept as text that can be changed; \code{grDevices::svg()}
  draws the glyphs as outlines instead.
}
\value{
  \code{autoplot}: a \code{ggplot}, or with \code{risk.table = TRUE} a
  \code{"tavisk_ggsurvplot"}.  \code{tidy}, \code{glance}: data frames.
}
\seealso{\code{\link{tavisk}}, \code{\link{plot.tavisk_fit}},
  \code{\link{as_survfit}}}
\examples{
library(survival)
if (requireNamespace("ggplot2", quietly = TRUE)) {
  fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = Inf)
  ggplot2::autoplot(fit, risk.table = TRUE)
  range <- tavisk(Surv(time, status) ~ sex, data = lung,
                  pmix = list("2" = seq(0.2, 0.6, 0.1)), nmix = Inf)
  ggplot2::autoplot(range)
  ggplot2::autoplot(range, kind = "envelope")
  other <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.8, nmix = Inf)
  ggplot2::autoplot(list("40\% women" = fit, "80\% women" = other))
}
if (requireNamespace("broom", quietly = TRUE)) {
  head(broom::tidy(fit))
  broom::glance(fit, rmean = 365)
}
}
\keyword{survival}
\keyword{hplot}
