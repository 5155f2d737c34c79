# SPDX-License-Identifier: MIT
# The R package's figures and paper table, made again by
#   Rscript docs/figures/r_figures.R [OUTDIR]
# (OUTDIR defaults to docs/figures; docs/figures/make.sh calls this).
# Needs the tavisk package with ggplot2 and survminer installed.
#
#   r_lung_range.png       lung, one curve per pmix from 0.2 to 0.6 (autoplot)
#   r_lung_risk_table.png  lung at pmix = 0.4 with the numbers at risk (autoplot)
#   r_registry.png         a simulated registry of 10^6 subjects: censor marks thinned
#   r_paper_table.txt      the paper table of lung at 180, 365 and 730 days,
#   r_paper_table.png      and as a figure
#   r_compare_pmix0.png    lung at pmix = 0 beside survminer's ggsurvplot of survfit

suppressPackageStartupMessages({
  library(tavisk)
  library(ggplot2)
})

args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[[1L]] else file.path("docs", "figures")
dir.create(out, recursive = TRUE, showWarnings = FALSE)

# Written beside the target and moved over it, so that a failed run leaves
# the file that was there; a symlink is followed, and anything but a
# regular file is left alone.
target_of <- function(name) {
  target <- file.path(out, name)
  link <- Sys.readlink(target)
  if (!is.na(link) && nzchar(link)) target <- normalizePath(target, mustWork = FALSE)
  if (file.exists(target) && !utils::file_test("-f", target)) {
    stop(target, " is not a regular file; left as it is")
  }
  target
}

replace_with <- function(target, write) {
  partial <- tempfile(pattern = ".partial.", tmpdir = dirname(target),
                      fileext = paste0(".", tools::file_ext(target)))
  on.exit(unlink(partial))
  write(partial)
  if (file.exists(target)) Sys.chmod(partial, file.info(target)$mode)
  if (!file.rename(partial, target)) stop("could not write ", target)
  cat("wrote", target, "\n")
}

save_png <- function(name, plot, width, height) {
  replace_with(target_of(name), function(file) {
    ggsave(file, plot, width = width, height = height, dpi = 150, bg = "white")
  })
}

theme_set(theme_bw(base_size = 11))
lung <- survival::lung
lung$sex <- factor(lung$sex, 1:2, c("male", "female"))
years <- c(0, 182.625, 365.25, 547.875, 730.5, 913.125)

range <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = list(female = seq(0.2, 0.6, 0.1)),
                nmix = Inf)
save_png("r_lung_range.png",
         autoplot(range, xlab = "Days since enrolment",
                  title = "lung: a population with 20% to 60% women") +
           scale_x_continuous(breaks = years, labels = format(years / 365.25)) +
           labs(x = "Years since enrolment"),
         width = 6.5, height = 4.2)

fit <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = c(female = 0.4), nmix = Inf)
save_png("r_lung_risk_table.png",
         autoplot(fit, risk.table = TRUE, xlab = "Days since enrolment",
                  title = "lung: a population with 40% women, 95% band"),
         width = 6.5, height = 5)

# A registry: a million subjects in two regions, followed for up to ten
# years, with censoring at random over the follow-up.
set.seed(2027)
n <- 1e6
region <- rep(c("north", "south"), c(0.6 * n, 0.4 * n))
event <- rexp(n, ifelse(region == "north", 0.12, 0.2))
censor <- runif(n, 0, 10)
registry <- data.frame(time = round(pmin(event, censor), 3), status = as.integer(event <= censor),
                       region = region)
big <- tavisk(Surv(time, status) ~ region, data = registry, pmix = c(south = 0.3), nmix = Inf)
save_png("r_registry.png",
         autoplot(big, risk.table = TRUE, xlab = "Years",
                  title = "A registry of a million subjects, 30% from the south"),
         width = 6.5, height = 5)

paper <- format(summary(fit, times = c(180, 365, 730)))
text <- utils::capture.output(print(paper))
replace_with(target_of("r_paper_table.txt"), function(file) writeLines(text, file))
replace_with(target_of("r_paper_table.png"), function(file) {
  lines <- c("lung, a population with 40% women: survival at 180, 365 and 730 days", "", text, "",
             "Events and censored: since the time before (from 0 in the first row).")
  # As wide as the longest line: a character of 8.5-point mono is about 0.08 inch.
  grDevices::png(file, width = max(6.5, 0.3 + 0.08 * max(nchar(lines))),
                 height = 0.2 + 0.16 * length(lines), units = "in", res = 150, bg = "white")
  on.exit(grDevices::dev.off())
  grid::grid.newpage()
  grid::grid.text(lines, x = 0.02, y = grid::unit(1, "npc") - grid::unit(seq_along(lines), "lines"),
                  just = "left",
                  gp = grid::gpar(fontfamily = "mono", fontsize = 8.5,
                                  fontface = c(2, rep(1, length(lines) - 1L))))
})
cat(text, sep = "\n")

# At pmix = 0 the mixture is the men's curve: with method = "curves" it is
# their Kaplan-Meier curve, which survfit and survminer's ggsurvplot draw
# beside it for comparison, with the same band and numbers at risk.
men <- tavisk(Surv(time, status) ~ sex, data = lung, pmix = c(female = 0), nmix = Inf,
              method = "curves")
ours <- autoplot(men, risk.table = TRUE, xlab = "Days since enrolment",
                 title = "tavisk: autoplot(), pmix = 0")
theirs <- suppressWarnings(survminer::ggsurvplot(
  survival::survfit(Surv(time, status) ~ 1, data = lung[lung$sex == "male", ]),
  risk.table = TRUE, conf.int = TRUE, break.time.by = 250, xlim = c(0, 1022),
  ggtheme = theme_bw(base_size = 11), legend = c(0.8, 0.9), legend.labs = "sex = male",
  legend.title = "", xlab = "Days since enrolment", fontsize = 3.5,
  title = "survminer: ggsurvplot() of survfit()", tables.height = 0.25))
replace_with(target_of("r_compare_pmix0.png"), function(file) {
  grDevices::png(file, width = 12, height = 5, units = "in", res = 150, bg = "white")
  on.exit(grDevices::dev.off())
  grid::grid.newpage()
  grid::pushViewport(grid::viewport(layout = grid::grid.layout(1L, 2L)))
  print(ours, newpage = FALSE, vp = grid::viewport(layout.pos.col = 1L))
  grid::pushViewport(grid::viewport(layout.pos.col = 2L))
  suppressWarnings(print(theirs, newpage = FALSE))
  grid::upViewport()
})
