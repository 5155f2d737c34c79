# SPDX-License-Identifier: MIT
# Builds the library's inputs from one record per subject, by the rules
# that every front end of tavisk follows and that the repository's
# README.md states once ("From subjects to tables").

tavisk_tables <- function(time, status, group) {
  check_records(time, status, group)
  labels <- sort(unique(group), method = "radix")
  if (length(labels) != 2L) {
    stop_argument("group", "must have exactly 2 distinct values; it has ",
                  length(labels), describe_labels(labels))
  }
  sorted <- sorted_subjects(as.double(time), as.integer(status), match(group, labels))
  list(tab1 = sorted$tab1, tab2 = sorted$tab2, grid = sorted$grid, groups = labels)
}

# The subjects in time order (radix ordering is stable: ties keep their
# input order), and from them, in one pass in C (src/subjects.c): the two
# sample tables and the grid as matrices, the numbers at risk, of events
# and of censorings of each sample at every distinct time, and the
# log-rank sums of the censoring check.  time is double without NaN,
# status integer 0/1, sample integer 1/2.
sorted_subjects <- function(time, status, sample) {
  .Call(C_subject_tables, time, status, sample, order(time, method = "radix"))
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
  if (any(time < 0)) {
    stop_argument("time", "must not be negative (subject ", which(time < 0)[1L], ")")
  }
  if (!(is.numeric(status) || is.logical(status))) {
    stop_argument("status", "must be 0 (censored) or 1 (event), not ", class(status)[1L])
  }
  bad <- which(!(status %in% c(0, 1)))  # NA and NaN are not in the set
  if (length(bad)) {
    stop_argument("status", "must be 0 (censored) or 1 (event); subject ", bad[1L],
                  " has ", format(status[bad[1L]]))
  }
  if (!is.atomic(group) || is.null(group)) {
    stop_argument("group", "must be a vector or factor of labels, not ", class(group)[1L])
  }
  if (anyNA(group)) {
    stop_argument("group", "must not be NA (subject ", which(is.na(group))[1L], ")")
  }
}

describe_labels <- function(labels) {
  if (length(labels) == 0L) return("")
  shown <- as.character(labels)[seq_len(min(length(labels), 5L))]
  paste0(" (", paste(shown, collapse = ", "), if (length(labels) > 5L) ", ...", ")")
}
