# SPDX-License-Identifier: MIT
# tavisk_tables(): the library's inputs from one record per subject, as the
# analysis core builds them for every front end (tavisk_samples_tables).

tavisk_tables <- function(time, status, group) {
  check_records(time, status, group)
  # Sample 1 the first label in sorted order: the core's rule for the two
  # labels of the records (tavisk_samples_from_labels).
  labels <- sort(unique(group), method = "radix")
  coding <- if (is.logical(status)) "logical" else "numbers"
  tables <- .Call(C_tavisk_labelled_tables, as.double(time), as.double(status),
                  match(group, labels), as.character(labels), coding)
  labels <- labels[tables$chosen]
  named <- function(table, value) {
    dimnames(table) <- list(NULL, c("time", value))
    table
  }
  list(tab1 = named(tables$tab1, "n.risk"), tab2 = named(tables$tab2, "n.risk"),
       grid = named(tables$grid, "share2"), groups = labels)
}

check_records <- function(time, status, group) {
  n <- length(time)
  lengths <- c(status = length(status), group = length(group))
  for (arg in names(lengths)) {
    if (lengths[[arg]] != n) {
      stop_argument(arg, "has ", lengths[[arg]], " values but 'time' has ", n,
                    "; give one value per subject")
    }
  }
  if (!is.numeric(time)) {
    stop_argument("time", "must be numeric, not ", class(time)[1L])
  }
  if (anyNA(time)) {
    stop_argument("time", "must not be NA or NaN (subject ", which(is.na(time))[1L], ")")
  }
  if (!(is.numeric(status) || is.logical(status))) {
    stop_argument("status", "must be 0/1 (1 = event), 1/2 (2 = event) or logical, not ",
                  class(status)[1L])
  }
  if (!is.atomic(group) || is.null(group)) {
    stop_argument("group", "must be a vector or factor of labels, not ", class(group)[1L])
  }
  if (anyNA(group)) {
    stop_argument("group", "must not be NA (subject ", which(is.na(group))[1L], ")")
  }
}
