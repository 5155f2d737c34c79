# SPDX-License-Identifier: MIT
# Fits a subjects file with R's tavisk() and writes the table with every
# double in C99 hexadecimal ("%a"), which reads back to the same bits, and
# the two sample labels and the version on the first lines.
# usage: Rscript r_table.R SUBJECTS.csv PMIX NMIX OUT.csv
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(tavisk))
subjects <- utils::read.csv(args[[1L]], stringsAsFactors = FALSE)
fit <- tavisk(Surv(time, event) ~ group, data = subjects,
              pmix = as.numeric(args[[2L]]), nmix = as.integer(args[[3L]]))
table <- as.data.frame(fit)
out <- file(args[[4L]], "w")
writeLines(c(paste("version", as.character(utils::packageVersion("tavisk"))),
             paste("labels", paste(fit$labels, collapse = ",")),
             paste(names(table), collapse = ",")), out)
hex <- vapply(table, function(column) sprintf("%a", as.double(column)), character(nrow(table)))
writeLines(apply(matrix(hex, nrow = nrow(table)), 1L, paste, collapse = ","), out)
close(out)
