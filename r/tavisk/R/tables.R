# Builds the library's inputs from one record per subject.  The rules are
# shared with the other front ends of tavisk, which must give the same
# tables for the same records:
#   - group has exactly two distinct labels; the first in sorted order is
#     sample 1, the other sample 2;
#   - tab1 and tab2 hold one row per subject of their sample, sorted by
#     time (stable): the time, and the number of that sample's subjects
#     whose time is at least that time (tied times all get the count of
#     their first row);
#   - grid holds one row per event (status 1), sorted by time, sample 1's
#     events before sample 2's at equal times and input order within one
#     sample: the time, and the share of sample 2 (0 or 1).

tavisk_tables <- function(time, status, group) {
  check_records(time, status, group)
  labels <- sort(unique(group), method = "radix")
  if (length(labels) != 2L) {
    stop_argument("group", "must have exactly 2 distinct values; it has ",
                  length(labels), describe_labels(labels))
  }
  sample <- match(group, labels)
  time <- as.double(time)
  event <- as.integer(status) == 1L

  events <- which(event)
  # Radix ordering is stable: ties keep their input order.
  events <- events[order(time[events], sample[events], method = "radix")]
  grid <- cbind(time = time[events], share2 = as.double(sample[events] == 2L))

  list(tab1 = at_risk_table(time[sample == 1L]),
       tab2 = at_risk_table(time[sample == 2L]),
       grid = grid,
       groups = labels)
}

# One sample's table: its times sorted (stable), and at each the number of
# its times that are at least as large.
at_risk_table <- function(times) {
  times <- times[order(times, method = "radix")]
  # findInterval(..., left.open = TRUE) counts the sorted times strictly
  # below each time.
  below <- findInterval(times, times, left.open = TRUE)
  cbind(time = times, n.risk = as.double(length(times) - below))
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
