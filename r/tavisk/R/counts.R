# SPDX-License-Identifier: MIT
# tavisk_counts(): the counts table (time, event, group, n) of one record
# per subject, from a data frame or counted by a database through DBI.
#
# What is R's own here: the data frame's columns and the DBI query.  The
# statuses are read by the analysis core (TAVISK_STATUS_* of
# analysis/tavisk_analysis.h), which reads the distinct values, one record
# each, once every cell is together: the rule looks at all of them (a
# status whose largest value is 2 is read as 1/2).  Python's
# tavisk.counts() and counts_sql() make the same table by the same rules.

tavisk_counts <- function(x, ...) UseMethod("tavisk_counts")

tavisk_counts.default <- function(x, ...) {
  stop_argument("x", "must be a data frame or a DBI connection; it is ", class(x)[1L])
}

tavisk_counts.data.frame <- function(x, time, event, group, coding = NULL, ...) {
  no_other_arguments(...)
  roles <- counts_roles(time, event, group, names(x))
  reading <- counts_coding(coding)
  cells <- counts_cells(x[[time]], x[[event]], x[[group]], NULL, roles,
                        function(i) sprintf("row %d", i))
  counts_table(cells, roles, reading)
}

tavisk_counts.DBIConnection <- function(x, table, time, event, group, where = NULL,
                                        coding = NULL, ...) {
  no_other_arguments(...)
  if (missing(table)) stop_argument("table", "is required: the name of the table of records")
  roles <- counts_roles(time, event, group, NULL)
  reading <- counts_coding(coding)
  if (inherits(table, "Id")) {
    source <- DBI::dbQuoteIdentifier(x, table)
  } else {
    source <- quoted_name(x, table, "table")
  }
  keys <- paste(vapply(c(group, time, event), function(name) {
    quoted_name(x, name, names(roles)[match(name, roles)])
  }, character(1)), collapse = ", ")
  query <- paste0("SELECT ", keys, ", COUNT(*)\nFROM ", source, "\n")
  if (!is.null(where)) {
    if (!is.character(where) || length(where) != 1L || is.na(where) || !nzchar(trimws(where))) {
      stop_argument("where", "must be an SQL condition as one string, or NULL for every ",
                    "record; it is ", describe_value(where))
    }
    # On lines of its own, so that a comment ending the condition (--)
    # cannot swallow the closing parenthesis or the GROUP BY.
    query <- paste0(query, "WHERE (\n", where, "\n)\n")
  }
  query <- paste0(query, "GROUP BY ", keys)
  result <- DBI::dbGetQuery(x, query)
  # A NUMERIC may come as text: its nearest double, as read.csv() gives it.
  numbers <- function(v) if (is.character(v) && !anyNA(suppressWarnings(as.double(v[!is.na(v)]))))
    as.double(v) else v
  cells <- counts_cells(numbers(result[[2L]]), numbers(result[[3L]]), result[[1L]],
                        as.double(result[[4L]]), roles, NULL)
  counts_table(cells, roles, reading)
}

# ---------------------------------------------------------------- the cells

# The records' columns as cells: one row per distinct (group, time,
# status), the statuses raw, counting the records or adding the counts n.
# place(i) names record i, or is NULL where records have no place (a
# query's cells).  Missing values and negative times stop here.
counts_cells <- function(time, status, group, n, roles, place) {
  size <- length(time)
  weight <- if (is.null(n)) rep(1, size) else n
  at <- function(bad) {
    held <- sum(weight[bad])
    plural <- if (held == 1) "" else "s"
    if (is.null(place)) return(sprintf(" (%.0f record%s)", held, plural))
    first <- place(which(bad)[1L])
    if (held == 1) sprintf(" (%s)", first) else sprintf(" (%.0f records, the first at %s)", held, first)
  }
  column <- function(role) sprintf("'%s': column \"%s\"", role, roles[[role]])
  if (!is.numeric(time) || is.factor(time)) {
    stop(column("time"), " must hold numbers; it holds ", class(time)[1L], call. = FALSE)
  }
  if (!(is.numeric(status) || is.logical(status)) || is.factor(status)) {
    stop(column("event"), " must hold 0/1 (1 = event), 1/2 (1 = censored, 2 = event) or ",
         "logical values; it holds ", class(status)[1L], call. = FALSE)
  }
  if (!is.atomic(group) || is.null(group)) {
    stop(column("group"), " must hold labels; it holds ", class(group)[1L], call. = FALSE)
  }
  for (role in c("time", "event", "group")) {
    missing <- is.na(list(time = time, event = status, group = group)[[role]])
    if (any(missing)) stop(column(role), " is missing", at(missing), call. = FALSE)
  }
  time <- as.double(time) + 0  # -0 becomes +0, as in the core
  if (any(time < 0)) {
    stop(column("time"), " must be >= 0, got ", format(time[time < 0][1L], digits = 17),
         at(time < 0), call. = FALSE)
  }
  list(time = time, status = status, group = group, n = weight, at = at, column = column)
}

# The counts table of the cells, sorted by group, time and event.
counts_table <- function(cells, roles, reading) {
  status <- cells$status
  if (is.logical(status)) {
    if (identical(reading, explicit_codings[["12"]])) {
      stop(cells$column("event"), " holds logical values (TRUE = event); coding = \"12\" is ",
           "for the numbers 1/2", call. = FALSE)
    }
    reading <- status_coding$logical
  } else if (is.null(reading)) {
    reading <- status_coding$numbers
  }
  status <- as.double(status)
  values <- unique(status)
  codes <- event_codes(values, reading)
  if (is.null(codes)) {
    bad <- first_refused(values, reading)
    stop(cells$column("event"), " holds ", format(bad, digits = 17), ", which its coding ",
         "does not read: 0/1 (1 = event), 1/2 (1 = censored, 2 = event, as Surv() reads a ",
         "status whose largest value is 2) or logical", cells$at(status == bad), call. = FALSE)
  }
  event <- codes[match(status, values)]
  group <- cells$group
  rank <- if (is.factor(group)) as.integer(group) else
    match(group, sort(unique(group), method = "radix"))
  order <- order(rank, cells$time, event, method = "radix")
  rank <- rank[order]
  time <- cells$time[order]
  event <- event[order]
  m <- length(order)
  starts <- which(c(TRUE, rank[-1L] != rank[-m] | time[-1L] != time[-m] | event[-1L] != event[-m]))
  if (m == 0L) starts <- integer(0)
  total <- cumsum(cells$n[order])
  ends <- c(starts[-1L] - 1L, m)
  n <- total[ends] - c(0, total[ends][-length(ends)])
  out <- data.frame(time = time[starts], event = event[starts], n = n)
  out$group <- group[order][starts]  # the column's own type: factor, integer, Date, ...
  out <- out[c("time", "event", "group", "n")]
  rownames(out) <- NULL
  out
}

# The core's reading of each distinct status: 1L for an event, 0L for a
# censoring, or NULL when it refuses one.  Each value is a record at a time
# of its own, so that the core's grid (its events) tells how it read each;
# one more record puts a subject in sample 2, which the core requires.
event_codes <- function(values, reading) {
  k <- length(values)
  if (k == 0L) return(integer(0))
  tables <- tryCatch(.Call(C_tavisk_library_tables, as.double(seq_len(k + 1L) - 1L),
                           c(values, values[1L]), c(rep(1L, k), 2L), reading),
                     error = function(e) NULL)
  if (is.null(tables)) return(NULL)
  grid <- tables$grid
  as.integer((seq_len(k) - 1) %in% grid[grid[, 2L] == 0, 1L])
}

# A value that the core refuses, given the others: the coding depends on
# the largest value alone (read as 1/2 when it is 2), so each value is
# asked about beside the largest.  The largest itself, if refused, is at
# fault whatever the others are.
first_refused <- function(values, reading) {
  largest <- max(values)
  if (is.null(event_codes(largest, reading))) return(largest)
  for (v in values) if (is.null(event_codes(unique(c(v, largest)), reading))) return(v)
  largest  # not reached: some value was refused
}

# ---------------------------------------------------------------- arguments

counts_roles <- function(time, event, group, columns) {
  given <- list(time = if (missing(time)) NULL else time,
                event = if (missing(event)) NULL else event,
                group = if (missing(group)) NULL else group)
  for (role in names(given)) {
    name <- given[[role]]
    if (is.null(name)) stop_argument(role, "is required: the name of a column")
    if (inherits(name, "SQL")) {
      stop_argument(role, "must be a name as a plain string, which is quoted; an SQL() ",
                    "object would be pasted into the query as it is")
    }
    if (!is.character(name) || length(name) != 1L || is.na(name) || !nzchar(name)) {
      stop_argument(role, "must be the name of a column, one string; it is ",
                    describe_value(name))
    }
    if (!is.null(columns) && !(name %in% columns)) {
      stop_argument(role, "names no column of the data: \"", name, "\"; its columns are ",
                    paste0('"', columns[seq_len(min(20L, length(columns)))], '"', collapse = ", "),
                    if (length(columns) > 20L) ", ...")
    }
  }
  if (anyDuplicated(unlist(given))) {
    stop_argument("time", "'event' and 'group' must name three different columns; they are ",
                  paste0('"', unlist(given), '"', collapse = ", "))
  }
  unlist(given)
}

counts_coding <- function(coding) {
  if (is.null(coding)) return(NULL)
  if (!is.character(coding) || length(coding) != 1L || !(coding %in% c("01", "12"))) {
    stop_argument("coding", "must be NULL, \"01\" or \"12\"; it is ", describe_value(coding))
  }
  explicit_codings[[coding]]
}

# The codings a caller may ask for, as the command line's --coding names
# them: TAVISK_STATUS_ZERO_ONE and TAVISK_STATUS_ONE_TWO of the core, which
# read every status in that coding whatever the values.
explicit_codings <- list("01" = 2L, "12" = 3L)

# A name quoted by the connection's own rule; refused where no rule can
# quote it, and never pasted in as it is (an SQL() object would be).
quoted_name <- function(con, name, role) {
  if (inherits(name, "SQL") || !is.character(name) || length(name) != 1L || is.na(name) ||
      !nzchar(name)) {
    stop_argument(role, "must be a name, one non-empty string that is quoted (a DBI::Id() ",
                  "for a table in a schema; an SQL() object would be pasted in as it is); ",
                  "it is ", if (inherits(name, "SQL")) "an SQL() object" else describe_value(name))
  }
  as.character(DBI::dbQuoteIdentifier(con, name))
}

no_other_arguments <- function(...) {
  other <- list(...)
  if (length(other)) {
    shown <- names(other)
    if (is.null(shown)) shown <- rep("", length(other))
    shown[!nzchar(shown)] <- "(unnamed)"
    stop_argument(shown[1L], "is not an argument of tavisk_counts(); it takes time, event, ",
                  "group and coding (and table and where for a database)")
  }
}
