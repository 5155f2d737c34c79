# SPDX-License-Identifier: MIT
# Reference values from R's survival for curves over strata with delayed entry
# and for an age-standardised curve, written as CSV for the tests of tavisk's
# curves method to match to 1e-12:
#
#   Rscript tests/survfit/make_fixtures.R [OUTDIR]     (default: this folder)
#
# The inputs (each case's records) are written beside the values, so that no
# test needs R.  Every number is written with 17 significant digits, "Inf",
# "NaN" or "NA".  Before writing, the script checks survfit against the
# formulas it stands for (Kaplan-Meier over the risk sets entry < t <= exit,
# Greenwood's variance, exp(-Nelson-Aalen) with Aalen's variance, survmean's
# restricted mean), so that a survival release that changed one of them stops
# here rather than in a test.
#
# The cases:
#   mgus2   survival's mgus2 on the age scale in months: entry = 12 age,
#           exit = 12 age + futime, status death; the whole cohort (stratum
#           "all", K = 1) and by sex (strata "F" and "M": pmix 0 and 1).
#   hand    nine records by hand with delayed entry (stratum "a": entries at
#           exit times of others, an event and a censoring at one time, three
#           or fewer at risk at every event, and a gap in the risk set after 6
#           while later subjects enter at 8 and 9) and five right-censored
#           records in the counting form (stratum "b", every entry 0).
#   colon   survival's colon, deaths (etype 2), time in days, by ICSS age group:
#           the age-standardised curve with the ICSS 1 weights, known: S = sum_k
#           w_k S_k of survfit's curves of the groups, its standard error
#           sqrt(sum_k w_k^2 V_k), at every distinct event time (stratum
#           "ICSS 1"), and each group's restricted mean to 1825 days.
#
# Files:
#   records_<case>.csv  the records: entry (absent for colon), exit, status,
#                       group.
#   curves.csv          per case (mgus2, hand), stratum and survfit row: time, n.risk,
#                       n.event, n.censor, surv, std.err (of surv), std.chaz
#                       (survfit's std.err: of -log surv), the 95% limits of
#                       each conf.type (log, log-log, plain, logit, arcsin),
#                       surv.na and std.err.na (exp(-Nelson-Aalen), stype 2),
#                       and defined: 1 up to where tavisk's curve is defined (a
#                       gap in the risk set or a censored last exit ends it;
#                       survfit goes on across a gap, tavisk leaves those rows
#                       out).
#   colon_icss1.csv     the standardised curve: time, surv, std.err, defined.
#   rmean.csv           per case, stratum and tau: survfit's restricted mean
#                       and its standard error (print(fit, rmean = tau)).

suppressPackageStartupMessages(library(survival))
args <- commandArgs(trailingOnly = TRUE)
here <- if (length(args)) args[1] else {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  dirname(normalizePath(file))
}
conf_types <- c("log", "log-log", "plain", "logit", "arcsin")
stop_unless <- function(ok, what) if (!isTRUE(ok)) stop("survfit differs from ", what)
close_to <- function(a, b, tol = 1e-13) {
  both <- is.finite(a) & is.finite(b)
  all(is.na(a) == is.na(b)) && all(abs(a[both] - b[both]) <= tol * pmax(1, abs(b[both])))
}

number <- function(x) {
  out <- sprintf("%.17g", x)
  out[is.nan(x)] <- "NaN"
  out[is.na(x) & !is.nan(x)] <- "NA"
  out[is.infinite(x)] <- ifelse(x[is.infinite(x)] > 0, "Inf", "-Inf")
  out
}
write_numbers <- function(frame, file) {
  for (column in names(frame)) if (is.numeric(frame[[column]]))
    frame[[column]] <- number(frame[[column]])
  utils::write.csv(frame, file.path(here, file), row.names = FALSE, quote = FALSE)
}

# Where tavisk's curve of one stratum is defined to: the first exit time after
# which nobody is at risk while someone enters later, and a last exit time
# with a censoring; the last exit otherwise.
defined_to <- function(entry, exit, status) {
  u <- sort(unique(exit))
  after <- vapply(u, function(t) sum(entry <= t & exit > t), numeric(1))
  later <- vapply(u, function(t) any(entry > t), logical(1))
  gap <- u[after == 0 & later]
  last <- max(exit)
  censored_end <- any(exit == last & status == 0)
  min(c(gap, if (censored_end) last else Inf, last))
}

# survfit's curve of one stratum, checked against the formulas.
stratum_rows <- function(case, stratum, entry, exit, status) {
  counting <- !is.null(entry)
  y <- if (counting) Surv(entry, exit, status) else Surv(exit, status)
  fits <- lapply(conf_types, function(type) survfit(y ~ 1, conf.type = type))
  f <- fits[[1]]
  t <- f$time
  at_risk <- vapply(t, function(u)
    if (counting) sum(entry < u & exit >= u) else sum(exit >= u), numeric(1))
  stop_unless(all(at_risk == f$n.risk), "the risk sets entry < t <= exit")
  km <- cumprod(1 - f$n.event / f$n.risk)
  stop_unless(close_to(f$surv, km), "Kaplan-Meier's product")
  green <- cumsum(ifelse(f$n.event > 0, f$n.event / (f$n.risk * (f$n.risk - f$n.event)), 0))
  stop_unless(close_to(f$std.err, sqrt(green)), "Greenwood's variance")
  na <- survfit(y ~ 1, stype = 2, ctype = 1)
  stop_unless(close_to(na$surv, exp(-cumsum(f$n.event / f$n.risk))), "exp(-Nelson-Aalen)")
  aalen <- sqrt(cumsum(f$n.event / f$n.risk^2))
  stop_unless(close_to(na$std.err, aalen), "Aalen's variance of Nelson-Aalen")
  rows <- data.frame(case = case, stratum = stratum, time = t, n.risk = f$n.risk,
                     n.event = f$n.event, n.censor = f$n.censor, surv = f$surv,
                     std.err = f$std.err * f$surv, std.chaz = f$std.err)
  for (i in seq_along(conf_types)) {
    rows[[paste0(conf_types[i], ".lower")]] <- fits[[i]]$lower
    rows[[paste0(conf_types[i], ".upper")]] <- fits[[i]]$upper
  }
  rows$surv.na <- na$surv
  rows$std.err.na <- na$std.err * na$surv
  end <- defined_to(if (counting) entry else rep(0, length(exit)), exit, status)
  rows$defined <- as.integer(t <= end)
  rows
}

# survfit's restricted mean, checked against survmean's sum.
stratum_rmean <- function(case, stratum, entry, exit, status, tau) {
  y <- if (is.null(entry)) Surv(exit, status) else Surv(entry, exit, status)
  f <- survfit(y ~ 1)
  table <- summary(f, rmean = tau)$table
  keep <- f$time <= tau
  t <- f$time[keep]; s <- f$surv[keep]; d <- f$n.event[keep]; n <- f$n.risk[keep]
  rectangles <- diff(c(0, t, tau)) * c(1, s)
  after <- rev(cumsum(rev(rectangles)))[-1]
  hh <- ifelse(d > 0 & n > d, d / (n * (n - d)), 0)
  stop_unless(close_to(unname(table["rmean"]), sum(rectangles)), "survmean's area")
  stop_unless(close_to(unname(table["se(rmean)"]), sqrt(sum(after^2 * hh))),
              "survmean's variance")
  data.frame(case = case, stratum = stratum, tau = tau, rmean = unname(table["rmean"]),
             se = unname(table["se(rmean)"]))
}

curves <- list(); rmeans <- list()

# mgus2 on the age scale, in whole months.
m <- survival::mgus2
mgus <- data.frame(entry = 12 * m$age, exit = 12 * m$age + m$futime, status = m$death,
                   group = as.character(m$sex))
stopifnot(all(mgus$exit > mgus$entry))
write_numbers(mgus, "records_mgus2.csv")
for (s in c("all", "F", "M")) {
  r <- if (s == "all") mgus else mgus[mgus$group == s, ]
  curves[[length(curves) + 1]] <- stratum_rows("mgus2", s, r$entry, r$exit, r$status)
  for (tau in c(900, 1100))
    rmeans[[length(rmeans) + 1]] <- stratum_rmean("mgus2", s, r$entry, r$exit, r$status, tau)
}

# By hand.
hand <- data.frame(
  entry  = c(0, 0, 1, 3, 2, 4, 8, 8, 9,  0, 0, 0, 0, 0),
  exit   = c(2, 3, 3, 5, 6, 6, 10, 12, 11, 1, 2, 4, 4, 7),
  status = c(1, 0, 1, 1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 0),
  group  = rep(c("a", "b"), c(9, 5)))
write_numbers(hand, "records_hand.csv")
for (s in c("a", "b")) {
  r <- hand[hand$group == s, ]
  curves[[length(curves) + 1]] <- stratum_rows("hand", s, r$entry, r$exit, r$status)
  rmeans[[length(rmeans) + 1]] <- stratum_rmean("hand", s, r$entry, r$exit, r$status, 6)
}
a <- curves[[length(curves) - 1]]
stop_unless(identical(a$defined, as.integer(a$time <= 6)), "the hand case's gap after 6")
stop_unless(close_to(a$surv[a$time == 6], (2/3)^3 / 2), "the hand case's curve at 6")

# colon deaths by ICSS age group, and the ICSS 1 standardised curve.
cd <- subset(survival::colon, etype == 2)
icss <- utils::read.table(file.path(here, "..", "..", "r", "tavisk", "data", "icss.csv"),
                          header = TRUE, sep = ";", as.is = TRUE)
groups <- as.character(cut(cd$age, c(15, 45, 55, 65, 75, Inf), right = FALSE,
                           labels = icss$age))
colon <- data.frame(exit = cd$time, status = cd$status, group = groups)
write_numbers(colon, "records_colon.csv")
parts <- list()
for (g in icss$age) {
  r <- colon[colon$group == g, ]
  parts[[g]] <- stratum_rows("colon", g, NULL, r$exit, r$status)  # checked, not written
  rmeans[[length(rmeans) + 1]] <- stratum_rmean("colon", g, NULL, r$exit, r$status, 1825)
}
times <- sort(unique(colon$exit[colon$status == 1]))
step <- function(rows, column, t, before) {
  i <- findInterval(t, rows$time)
  ifelse(i == 0, before, rows[[column]][pmax(i, 1)])
}
w <- icss$icss1
surv <- Reduce(`+`, Map(function(p, wk) wk * step(p, "surv", times, 1), parts, w))
variance <- Reduce(`+`, Map(function(p, wk) wk^2 * step(p, "std.err", times, 0)^2, parts, w))
ends <- vapply(parts, function(p) max(p$time[p$defined == 1]), numeric(1))
standardised <- data.frame(case = "colon", stratum = "ICSS 1", time = times, surv = surv,
                           std.err = sqrt(variance), defined = as.integer(times <= min(ends)))
write_numbers(standardised, "colon_icss1.csv")

write_numbers(do.call(rbind, curves), "curves.csv")
write_numbers(do.call(rbind, rmeans), "rmean.csv")
cat("survival", as.character(utils::packageVersion("survival")), "; wrote", here, "\n")
