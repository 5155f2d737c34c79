% SPDX-License-Identifier: MIT
\name{tavisk}
\alias{tavisk}
\alias{tavisk_fit}
\title{Survival Curve of a Mixture of Two Samples, from a Formula}
\description{
  Fits the survival curve of a population that mixes two samples, a share
  \code{1 - pmix} like sample 1 and a share \code{pmix} like sample 2,
  from one record per subject: \code{Surv(time, status) ~ group}.  The
  result feels like a \code{survfit} object, with a table of the curve,
  its standard error and band, the numbers at risk of both samples, and
  \code{print}, \code{summary}, \code{quantile}, \code{median},
  \code{plot}, \code{tidy} and \code{autoplot} methods
  (\code{\link{plot.tavisk_fit}}).
}
\usage{
tavisk(formula, data, pmix, nmix, reference = NULL, subset, na.action,
       conf.int, conf.type = NULL, rows = NULL, method = NULL, stype = NULL,
       weights, min.count = NULL, count.round = NULL)
}
\arguments{
  \item{formula}{\code{Surv(time, status) ~ group}: a right-censored
    \code{\link[survival]{Surv}} response, with any status coding that
    \code{Surv} accepts (0/1, 1/2, logical), and one group variable with
    exactly two distinct values.}
  \item{data, subset, na.action}{as for \code{survfit}: the formula is
    evaluated in \code{data} with \code{model.frame}, rows are selected
    by \code{subset}, and rows with missing values go to \code{na.action},
    by default \code{getOption("na.action")}.  Rows dropped for missing
    values are counted and printed.}
  \item{pmix}{the weight of sample 2 in the mixture, a number from 0 to 1.
    Named by a group, \code{c(placebo = 0.3)}, it is that group's weight,
    and that group is sample 2 whatever the order of the labels.  Several
    weights, \code{seq(0.3, 0.5, 0.05)} or \code{list(placebo = seq(0.3,
    0.5, 0.05))}, fit each and give a \code{"tavisk_range"} (see
    \code{\link{plot.tavisk_range}}).}
  \item{nmix}{the number of trials behind \code{pmix}, a whole number of
    at least 1: the variance of \code{pmix} is taken as
    \code{pmix * (1 - pmix) / nmix}.  \code{Inf} declares \code{pmix}
    known: the term of \code{pmix} in the variance is zero, and the
    bootstrap keeps \code{pmix} fixed.}
  \item{reference}{the label of the group that is sample 1.  By default
    sample 1 is the first level of a factor group (after unused levels are
    dropped), and otherwise the first value in sorted order: numeric order
    for numbers, \code{FALSE} before \code{TRUE}, and byte (C-locale) order
    for strings, never the locale's collation.}
  \item{conf.int}{the level of the band.  By default the library's own
    band, whose multiplier is the single-precision value of 1.96 (its z
    and level: \code{tavisk_estimate()$z} and \code{$conf.int}).  Any
    other level uses \code{z = qnorm(1 - (1 - conf.int) / 2)}.}
  \item{conf.type}{\code{"log"}, the library's scale, \code{"log-log"},
    \code{"plain"}, \code{"logit"} or \code{"arcsin"}, as \code{survfit}
    names them.}
  \item{rows}{\code{"time"}: one row of the table per distinct event time;
    \code{"event"}: one row per grid row, that is per event, the
    library's own output.}
  \item{method}{\code{"hazard"}: the library's estimate (below).
    \code{"curves"}: the mixture \code{(1 - pmix) * S1 + pmix * S2} of
    the two samples' own curves, whose variance is
    \code{(1 - pmix)^2 Var S1 + pmix^2 Var S2 + (S1 - S2)^2 pmix (1 -
    pmix) / nmix}.}
  \item{stype}{for \code{method = "curves"}: 1, each sample's
    Kaplan-Meier curve with Greenwood's variance; 2, \code{exp(-H)} of
    its Nelson-Aalen hazard, with variance \code{S^2 Var H}, as
    \code{survfit(stype = , ctype = 1)} forms them.  Where a Kaplan-Meier
    curve reaches 0 its variance is taken as 0 (\code{survfit} has none
    there), so that a mixture keeps its band when one sample dies out.

    \code{conf.type}, \code{rows}, \code{method} and \code{stype} left
    \code{NULL} take the analysis core's defaults, which
    \code{tavisk_settings()} lists with every bound; the core checks every
    value given.}
  \item{weights}{frequency weights, as \code{survfit}'s argument and
    evaluated in \code{data} as it evaluates them: each record's number
    of subjects, a whole number \eqn{\ge 0} (0 leaves the record out).
    The fit, and every band, quantile, check, restricted mean, contrast
    and bootstrap of it, has the bits of the fit of the records repeated
    that many times, so that a counts table
    (\code{\link{tavisk_counts}}) is fitted with \code{weights = n}.
    Negative, fractional, infinite or missing weights, and a sample of
    more than 2147483647 subjects, stop with the subject named.  Case
    weights (a survey's, or inverse-probability weights) are not frequency
    weights: their variance would need another form, and \code{survfit}'s
    robust variance is not what tavisk computes.}
  \item{min.count, count.round}{counts safe to release from a trusted
    research environment: every count of subjects that the fit shows (the
    \code{n.risk}, \code{n.event} and \code{n.censor} columns of
    \code{as.data.frame()}, \code{summary()} and \code{tidy()}, the
    printed summary, the paper table and the risk tables of figures) from 1
    to \code{min.count - 1} is shown as \code{"<K"} (K =
    \code{min.count}), and the others rounded to a multiple of
    \code{count.round} (5 in many environments; halves up); those columns
    are then text.  The estimates are not changed, and \code{fit$n},
    \code{fit$n.risk1} and the other elements of the object keep the
    counts: release the tables, never the object.  This does not protect
    against tables of overlapping subsets differenced, nor the numbers at
    risk read back from the estimate's steps (a Kaplan-Meier step of
    1 - 1/n tells n); choose \code{min.count} a multiple of
    \code{count.round}.  \code{tavisk_settings()} gives their bounds.}
}
\details{
  Every number of the fit comes from tavisk's analysis core, which
  Python and the command line call too: the same data and settings give
  the same bits in all three.

  The records become the library's input: a table per sample of each
  subject's time and number at risk, and a grid of one row per event (see
  \code{\link{tavisk_tables}}, whose rules are the same), and the library
  routine \code{estimator_} runs once, forming its variance only at the
  rows that the table keeps.

  \strong{The table.}  With \code{rows = "time"} it has one row per
  distinct event time, in time order, holding the library's values after
  the last event at that time; with \code{rows = "event"}, one row per
  grid row.  Its columns are \code{time}, \code{n.risk1},
  \code{n.event1}, \code{n.censor1}, \code{n.risk2}, \code{n.event2},
  \code{n.censor2}, \code{surv}, \code{std.err}, \code{lower},
  \code{upper}, \code{cumhaz} and \code{std.cumhaz} (the Python front
  end uses the same).
  \itemize{
    \item The library's values, bit for bit: \code{surv}; \code{std.err},
      the standard error of \code{surv}; \code{cumhaz} and
      \code{std.cumhaz}, the cumulative hazard \eqn{H} and its standard
      error (\code{surv = exp(-cumhaz)} and \code{std.err = std.cumhaz *
      surv}); and, with the default band, \code{lower} and the uncapped
      upper limit, kept as \code{upper.uncapped}.
    \item \code{upper} = \code{min(upper.uncapped, 1)}, as \code{survfit}
      caps it.  For any other \code{conf.int} or \code{conf.type}, both
      limits are computed from \code{surv} and \code{std.cumhaz} as
      \code{survfit} computes them.
    \item \code{n.risk1}, \code{n.risk2}: the subjects of that sample
      whose time is at least that time.  \code{n.event1}, \code{n.event2},
      \code{n.censor1}, \code{n.censor2}: that sample's events and
      censorings at that time (with \code{rows = "event"}, its share of
      that one event, 0 or 1, and no censorings).
  }

  \strong{The rows.}  A sample of non-zero weight whose last record is a
  censoring has a curve that is unknown after it, and so is the mixture.
  A sample whose last records are all events has a curve of zero after
  them, and the mixture goes on with the other sample.  Past the last
  time of every sample of non-zero weight nothing is known either.  The
  curve is therefore defined from 0 up to \code{defined.to}, and the
  rows after it are left out (\code{rows.left.out} counts them);
  \code{print} says from which time and why.  \code{summary(times =)}
  gives \code{NA} past \code{defined.to}, never the last value carried
  forward.

  With \code{pmix = 0} the curve is sample 1's own
  \code{survfit(..., stype = 2, ctype = 1)} curve (Nelson-Aalen hazard,
  survival \eqn{\exp(-H)}), with \code{survfit}'s standard error and, at
  \code{conf.int = 2 * pnorm(z) - 1}, its band; \code{pmix = 1} gives
  sample 2's.  With \code{method = "curves"} it is that sample's
  \code{survfit} curve of \code{stype}.

  \strong{Warnings.}  The fit signals \code{warning()}s of its own
  classes: \code{tavisk_censoring_warning} when the check of the weights
  finds them unlike the samples' own curves (p < 0.01; see the next
  section), and \code{tavisk_pmix_warning} when \code{pmix} is 0 or 1 with
  a finite \code{nmix}, whose binomial variance is then zero.  A sample
  of one subject, or one with no event, gets a line in \code{print} that
  says what cannot be estimated.

  \strong{The check of the weights.}  The estimate weights each sample's
  hazard by its share at risk; the mixture \code{(1 - pmix) * S1 + pmix *
  S2} weights it by \code{(1 - pmix) * S1(t-)} against \code{pmix *
  S2(t-)}.  Under equal censoring the two agree in expectation; where they
  do not, the estimate is biased.  The check compares the estimate's
  cumulative hazard with the one weighted by the samples' own
  Kaplan-Meier curves, at up to 8 event times spread over the defined
  rows where each sample has 5 or more at risk after 10 or more
  censorings, each difference in its own standard error.  The standard
  errors and the p-value come from the urns of equal censoring: at each
  time, the censorings fall to the samples as a hypergeometric draw from
  those at risk (20000 draws, or correlated normals in large samples).
  Times at which a sample has both events and censorings are taken as
  intervals, so that grouped times alone seldom make it fire (1.03\% at the
  1\% level with times grouped to 0.25 and exponential censoring, 1.35\%
  with staggered entry, at 1,000 per sample).  \code{print} gives
  the largest difference, its time and the p-value, or why no test was
  made (\code{pmix} 0 or 1, too few at risk or censored).  It looks at
  the weights only: censoring that depends on a subject's own risk is out
  of its sight, as of any comparison of the samples.  Where it fires,
  \code{method = "curves"} estimates the mixture whatever the censoring;
  in the study its band covered better than the default's at 1,000 per
  sample, alike at 100 (better with censoring in one sample only), and
  worse at 50 (see the next sections).
}
\section{What it estimates}{
  At each event the library weights each sample's hazard increment by that
  sample's part of the mixture still at risk, \code{(1 - pmix) * y1 / n1}
  and \code{pmix * y2 / n2}, where \code{y} is the number at risk and
  \code{n} the sample's size.  Censoring, as well as death, takes
  subjects out of those shares.  The curve is therefore the mixture
  \code{(1 - pmix) * S1 + pmix * S2} of the two samples' survival curves
  only when both samples have the same censoring distribution.  When the
  censoring differs, the sample that is censored more loses weight faster
  than its survival alone would take away, and the curve moves towards the
  other sample.

  Measured with 200,000 subjects per sample, S1 = Exp(1), S2 = Exp(2.5),
  \code{pmix = 0.3}, at t = 1, where the mixture is 0.2821 (the script
  \code{r/censoring-assumption.R} of the tavisk repository):
  \tabular{lll}{
    censoring \tab estimate \tab \code{(1 - pmix) * KM1 + pmix * KM2} \cr
    none \tab 0.2816 \tab 0.2816 \cr
    equal, U(0, 3) in both samples \tab 0.2808 \tab 0.2808 \cr
    U(0, 3) in sample 2 only \tab 0.2904 \tab 0.2817 \cr
    U(0, 3) in sample 1 only \tab 0.2707 \tab 0.2808 \cr
  }
  This is the estimator as it is defined, and its results do not change.
  Where the check of the weights fires, the estimate mixes the two censoring
  patterns into the curve.  The mixture of the two Kaplan-Meier curves
  (\code{survfit} per sample) estimates \code{(1 - pmix) * S1 + pmix * S2}
  whatever the censoring, as long as it is independent of survival within
  each sample and the times are not grouped with censorings at the times
  of events (there it is biased too; see the next section).
}
\section{Choosing the method and the band}{
  From the simulation study of the tavisk repository
  (\code{examples/study.py}; its tables, with their Monte Carlo errors, in
  \code{docs/study.md}; S1 = Weibull(1.5, 1), S2 = Exp(0.4), and in Tables
  8--16 other curves, sizes and censoring).  Each statement holds where
  the study tried it:
  \itemize{
    \item \strong{Continuous times}: either method.  Their log and log-log
      bands cover 93.9--96.0\% at the quartiles from 50 per sample up, with
      crossing hazards, a log-normal curve, pmix 0.02 and 0.98; with 50 in
      sample 1 beside 500 in sample 2 the curves method's covers 91.6\% at
      the 75th percentile (Table 8).
    \item \strong{Grouped times without censoring} (days, weeks, rounded
      times): use \code{method = "curves"}.  The library's \code{exp(-H)}
      form is biased upward at every tied step, and the bias does not
      shrink with n: with times rounded to 0.25, no censoring and 500 per
      sample, +0.030 at the median, where its band covers 44\%; the
      mixture of the Kaplan-Meier curves has no bias there and covers 95\%
      (Table 9).
    \item \strong{Grouped times with censoring}: no method of this version
      covers.  Censorings on the same times as events are counted at risk
      for all of the time, and with heavy censoring the curves method's
      band covers 74--93\% at 500 per sample and 32--87\% at 2,000 (Table
      9).
    \item \strong{Small samples}: use \code{conf.type = "log-log"}.  At 20
      per sample the log band covers 86--97\% at the quartiles, most of its
      misses below its lower limit; the log-log band covers 93--97\% for
      the default method.  The bootstrap band is no better than the log
      band there.
    \item \strong{A thin sample}: where a sample of non-zero weight has no
      event yet (50 beside 500 at early times), every band covers 0--2.4\%;
      with fewer than 3 events at most 87\% (Table 10).
    \item \strong{A known pmix} is \code{nmix = Inf}; an estimated one
      takes the number of trials behind it.  Declaring a known pmix as
      estimated from 50 trials gives a band far too wide (100\% coverage at
      the median at 1,000 per sample); declaring an estimated one as known,
      a band too narrow (62\%).  From 20 trials the band covers
      91.3--93.8\% at the median and 75th percentile at 1,000 per sample
      (Table 13).
    \item \strong{The check of the weights} keeps its size with continuous
      times, with follow-up ending at different times and with staggered
      entry (0.75--0.87\% at the 1\% level up to 5,000 per sample), and
      finds early censoring that the log-rank test of censoring cannot
      see.  It is above its size with times grouped to 0.25 and staggered
      entry (1.35\% at the 1\% level) and with 50 beside 500 (1.33\%)
      (Table 12).  It has less power than that test where the censoring
      hazards are proportional (84\% against 92\% at the 5\% level,
      exponential censoring at rates 0.5 and 1, 100 per sample), it makes
      no test where too few are at risk, nor at \code{pmix} 0 or 1, and it
      does not see the bias of grouped times, which comes from the
      \code{exp(-H)} form and not from the weights.
    \item \strong{Where the check fires}, \code{method = "curves"} covers
      94.4--95.6\% at 1,000 per sample and at 100 with censoring in one
      sample only, where the default covers 0--94.9\%; but at 50 per sample
      its log band covers 87.0--89.7\% at the 75th percentile where the
      default's covers 93.6--99.5\% (Table 11): at that size keep the
      default.
  }
}
\value{
  For several values of \code{pmix}, an object of class
  \code{"tavisk_range"}: a list with \code{fits} (one
  \code{"tavisk_fit"} per value), \code{pmix}, \code{labels},
  \code{group}, \code{formula} and \code{call}.  Otherwise an object of
  class \code{"tavisk_fit"}, a list with the table's columns (above) and
  \item{upper.uncapped}{the upper limit before the cap at 1.}
  \item{rows, method, stype}{as given.}
  \item{defined.to, rows.left.out, follow.up.end}{where the curve is
    defined (from 0 up to and including \code{defined.to}), the rows left
    out after it, and the last follow-up time of the samples of non-zero
    weight.}
  \item{labels, group}{the two group labels, sample 1's first, and the
    group variable's name.}
  \item{n, events, censored}{per sample.}
  \item{pmix, nmix, conf.int, conf.type, z}{the mixture and the band.}
  \item{median}{the median with its lower and upper limit.}
  \item{check}{the check of the weights, of class \code{"tavisk_check"}
    (which prints the summary's line): \code{statistic}, the largest
    difference in its own standard errors; \code{p.value}, \code{NA}
    where no test is made; \code{time}, where it is largest;
    \code{difference}, that difference with its sign;
    \code{surv.difference}, the estimate's survival there less the one
    weighted by the samples' curves; \code{times}, the number of times
    checked.}
  \item{notes}{a data frame of the lines that \code{print} adds after the
    median: \code{kind} and \code{text}.}
  \item{counts}{the events and censorings of each sample at every
    distinct time, from which the fit can be made again with the same
    bits (as after \code{saveRDS} and \code{readRDS}).}
  \item{formula, na.action, call}{as given, and the rows dropped for
    missing values.}
}
\seealso{\code{\link{plot.tavisk_fit}} for the methods;
  \code{\link{tavisk_bootstrap}} for bootstrap limits of the curve;
  \code{\link{tavisk_estimate}} and \code{\link{tavisk_tables}} for the
  library's call itself.}
\examples{
library(survival)
fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0.4, nmix = 228)
fit
head(as.data.frame(fit))
quantile(fit)
summary(fit, times = c(180, 365, 730))
plot(fit, mark.time = TRUE, risk.table = TRUE)

## pmix = 0 is the first sample's Nelson-Aalen curve.
men <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = 0, nmix = Inf)
sf <- survfit(Surv(time, status) ~ 1, data = lung, subset = sex == 1,
              stype = 2, ctype = 1)
all.equal(men$surv[men$n.event1 > 0], summary(sf)$surv)
}
\keyword{survival}
