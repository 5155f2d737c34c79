# SPDX-License-Identifier: MIT
# Fits a subjects file with R's tavisk(), bootstraps it with every default
# (the replicates, the seed, the level and min.boot: the core's, as Python
# and the command line take them), and writes the table with the
# bootstrap's columns, every double in C99 hexadecimal ("%a"), which reads
# back to the same bits, and the two sample labels and the version on the
# first lines.
# usage: Rscript r_table.R SUBJECTS.csv PMIX NMIX OUT.csv
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(tavisk))
subjects <- utils::read.csv(args[[1L]], stringsAsFactors = FALSE)
fit <- tavisk(Surv(time, event) ~ group, data = subjects,
              pmix = as.numeric(args[[2L]]), nmix = as.integer(args[[3L]]))
table <- as.data.frame(fit)
boot <- tavisk_bootstrap(fit)
table[c("boot.std.err", "boot.lower", "boot.upper", "n.boot")] <-
  unclass(boot)[c("boot.std.err", "boot.lower", "boot.upper", "n.boot")]
out <- file(args[[4L]], "w")
writeLines(c(paste("version", as.character(utils::packageVersion("tavisk"))),
             paste("labels", paste(fit$labels, collapse = ",")),
             paste(names(table), collapse = ",")), out)
hex <- vapply(table, function(column) sprintf("%a", as.double(column)), character(nrow(table)))
writeLines(apply(matrix(hex, nrow = nrow(table)), 1L, paste, collapse = ","), out)
close(out)
