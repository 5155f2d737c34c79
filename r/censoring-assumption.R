# SPDX-License-Identifier: MIT
# What the mixture curve estimates when the samples are censored unlike
# each other: the numbers of the help page, ?tavisk, "What it estimates".
#
# The weights of the library's increments are each sample's share still at
# risk, and censoring enters those shares.  This compares, at t = 1, the
# curve of tavisk() with (1 - pmix) KM1 + pmix KM2, the mixture of the two
# Kaplan-Meier curves, and with the truth (1 - pmix) S1(1) + pmix S2(1),
# for S1 = Exp(1), S2 = Exp(2.5), pmix = 0.3 and four kinds of censoring.
#
# Usage: Rscript r/censoring-assumption.R [SUBJECTS-PER-SAMPLE]   (default 2e5)
# with the package installed (R_LIBS=... if it is in a private library).
suppressPackageStartupMessages({
  library(survival)
  library(tavisk)
})

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args)) as.numeric(args[1L]) else 2e5
pmix <- 0.3
at <- 1
truth <- (1 - pmix) * exp(-1 * at) + pmix * exp(-2.5 * at)

set.seed(20240601)
event1 <- rexp(n, 1)
event2 <- rexp(n, 2.5)
censor1 <- runif(n, 0, 3)
censor2 <- runif(n, 0, 3)

# Records of both samples, with censoring in the samples named.
records <- function(censored) {
  c1 <- if (1 %in% censored) censor1 else Inf
  c2 <- if (2 %in% censored) censor2 else Inf
  data.frame(time = c(pmin(event1, c1), pmin(event2, c2)),
             status = c(event1 <= c1, event2 <= c2),
             group = rep(1:2, each = n))
}

km_at <- function(d, g) {
  summary(survfit(Surv(time, status) ~ 1, data = d[d$group == g, ]), times = at)$surv
}

cases <- list("none" = integer(), "equal, U(0, 3) in both samples" = 1:2,
              "U(0, 3) in sample 2 only" = 2L, "U(0, 3) in sample 1 only" = 1L)
cat(sprintf("%d subjects per sample, S1 = Exp(1), S2 = Exp(2.5), pmix = %g, t = %g, truth %.4f\n\n",
            n, pmix, at, truth))
cat("| censoring | estimate | (1 - pmix) KM1 + pmix KM2 | censoring check p |\n")
cat("|---|---|---|---|\n")
for (name in names(cases)) {
  d <- records(cases[[name]])
  fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = pmix, nmix = 2 * n)
  estimate <- summary(fit, times = at)$surv
  mixed_km <- (1 - pmix) * km_at(d, 1) + pmix * km_at(d, 2)
  p <- fit$censoring$p.value
  cat(sprintf("| %s | %.4f | %.4f | %s |\n", name, estimate, mixed_km,
              if (is.na(p)) "no censoring" else format(signif(p, 2))))
}
