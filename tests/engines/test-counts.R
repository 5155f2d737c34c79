# SPDX-License-Identifier: MIT
# tavisk_counts() on a data frame, on SQLite (RSQLite) and on PostgreSQL
# (RPostgreSQL) against the plainest reference: the records read back
# from a CSV and counted by aggregate(), statuses 1/2 turned into events by
# hand.  Run by the engines stage of tests/run.sh on the installed package,
# with the stage's own server (TAVISK_PGHOST, ...); without it the
# PostgreSQL tests skip, unless TAVISK_REQUIRE_POSTGRES=1 (as in the
# stage) makes that a failure.
#
# The times are multiples of 1/64 (and 0, Inf): R's own reader, the
# drivers and PostgreSQL all read their digits as the same double, so
# every engine must give the same bits.

library(testthat)
library(tavisk)

groups <- c("b", "a", "\u00c4", "c d")  # U+00C4 sorts after "c d" in byte order

make_records <- function(n, seed) {
  set.seed(seed)
  time <- round(rexp(n, 1 / 3) * 64) / 64
  time[1:3] <- c(0, Inf, 1 / 64)
  data.frame(time = time, status = sample(1:2, n, TRUE), arm = sample(groups, n, TRUE),
             age = sample(18:90, n, TRUE), stringsAsFactors = FALSE)
}

csv_file <- tempfile(fileext = ".csv")
write.csv(make_records(5000, 7), csv_file, row.names = FALSE, fileEncoding = "UTF-8")
records <- read.csv(csv_file, encoding = "UTF-8", stringsAsFactors = FALSE)

expected_counts <- function(d) {
  ref <- aggregate(list(n = rep(1, nrow(d))),
                   by = list(group = d$arm, time = d$time, event = d$status - 1L), FUN = sum)
  ref <- ref[order(ref$group, ref$time, ref$event, method = "radix"),
             c("time", "event", "group", "n")]
  rownames(ref) <- NULL
  ref
}

expect_same_table <- function(actual, expected) {
  expect_identical(names(actual), c("time", "event", "group", "n"))
  expect_identical(actual$time, as.double(expected$time))  # identical(): the bits
  expect_identical(actual$event, as.integer(expected$event))
  expect_identical(actual$group, expected$group)
  expect_identical(actual$n, as.double(expected$n))
}

postgres <- function() {
  if (!nzchar(Sys.getenv("TAVISK_PGHOST"))) {
    if (identical(Sys.getenv("TAVISK_REQUIRE_POSTGRES"), "1")) {
      stop("TAVISK_REQUIRE_POSTGRES=1 but no server: TAVISK_PGHOST is not set")
    }
    skip("no PostgreSQL server (tests/run.sh engines starts one)")
  }
  DBI::dbConnect(RPostgreSQL::PostgreSQL(), host = Sys.getenv("TAVISK_PGHOST"),
                 port = as.integer(Sys.getenv("TAVISK_PGPORT", "5432")),
                 user = Sys.getenv("TAVISK_PGUSER", "tavisk"),
                 dbname = Sys.getenv("TAVISK_PGDATABASE", "postgres"))
}

test_that("a data frame gives the aggregate() of the CSV", {
  expect_same_table(tavisk_counts(records, time = "time", event = "status", group = "arm"),
                    expected_counts(records))
  # -0 is the time 0, as in the core: one cell, +0 (write.csv() cannot show a -0).
  zeros <- tavisk_counts(data.frame(t = c(-0, 0), s = 1, g = "x"), time = "t", event = "s",
                         group = "g")
  expect_identical(zeros$n, 2)
  expect_identical(1 / zeros$time, Inf)
})

test_that("a factor keeps its levels and their order; integers stay integers", {
  d <- records
  d$arm <- factor(d$arm, levels = c("c d", "b", "unused", "a", "\u00c4"))
  counts <- tavisk_counts(d, time = "time", event = "status", group = "arm")
  expect_identical(levels(counts$group), levels(d$arm))
  expect_identical(unique(as.character(counts$group)), c("c d", "b", "a", "\u00c4"))
  d$arm <- match(records$arm, groups) - 2L  # -1, 0, 1, 2
  counts <- tavisk_counts(d, time = "time", event = "status", group = "arm")
  expect_type(counts$group, "integer")
  expect_identical(unique(counts$group), -1:2)
})

test_that("SQLite counts the same table, with where = the caller's condition", {
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "subjects", records)
  expect_same_table(tavisk_counts(con, "subjects", time = "time", event = "status",
                                  group = "arm"),
                    expected_counts(records))
  expect_same_table(tavisk_counts(con, "subjects", time = "time", event = "status",
                                  group = "arm", where = "age >= 50 -- the older half"),
                    expected_counts(records[records$age >= 50, ]))
})

test_that("PostgreSQL counts the same table, on the server", {
  con <- postgres()
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "r_subjects", records, overwrite = TRUE, row.names = FALSE)
  expect_same_table(tavisk_counts(con, "r_subjects", time = "time", event = "status",
                                  group = "arm"),
                    expected_counts(records))
  expect_same_table(tavisk_counts(con, DBI::Id(schema = "public", table = "r_subjects"),
                                  time = "time", event = "status", group = "arm",
                                  where = "age >= 50"),
                    expected_counts(records[records$age >= 50, ]))
})

# Names that would change the query if pasted in; each is a real column.
test_that("names are quoted by the connection's rule, never pasted in", {
  frame <- data.frame(a = c(1, 2, 2), b = c(1L, 0L, 1L), c = c("x", "y", "x"))
  expected <- tavisk_counts(frame, time = "a", event = "b", group = "c")
  nasty <- c('we"ird', "x`, 1) --", "GROUP")
  connections <- list(sqlite = function() DBI::dbConnect(RSQLite::SQLite(), ":memory:"),
                      postgresql = postgres)
  for (engine in names(connections)) {
    con <- connections[[engine]]()
    named <- stats::setNames(frame, nasty)
    DBI::dbWriteTable(con, "tab\"le; x", named, overwrite = TRUE, row.names = FALSE)
    got <- tavisk_counts(con, "tab\"le; x", time = nasty[1], event = nasty[2],
                         group = nasty[3])
    expect_identical(got, expected, label = engine)
    expect_error(tavisk_counts(con, DBI::SQL("subjects"), time = nasty[1], event = nasty[2],
                               group = nasty[3]), "an SQL\\(\\) object would be pasted in")
    expect_error(tavisk_counts(con, "tab\"le; x", time = nasty[1], event = nasty[2],
                               group = nasty[3], where = " "), "must be an SQL condition")
    DBI::dbDisconnect(con)
  }
})

# statuses, coding, events read or the start of the refusal
codings <- list(
  list(c(0, 1, 1), NULL, c(0L, 1L, 1L)),
  list(c(1, 2, 2), NULL, c(0L, 1L, 1L)),
  list(c(1, 1, 1), NULL, c(1L, 1L, 1L)),
  list(c(1, 1, 1), "12", c(0L, 0L, 0L)),
  list(c(TRUE, FALSE, TRUE), NULL, c(1L, 0L, 1L)),
  list(c(TRUE, FALSE, TRUE), "12", "holds logical values \\(TRUE = event\\); coding = \"12\""),
  list(c(0, 1, 2), NULL, "'event': column \"s\" holds 0, which its coding does not read"),
  list(c(2, 0, 3), NULL, "'event': column \"s\" holds 3, which its coding does not read.* \\(row 3\\)$"),
  list(c(2, 2, 1), "01", "'event': column \"s\" holds 2, which its coding does not read.* \\(2 records, the first at row 1\\)$")
)

test_that("statuses are read by the rule of every front end", {
  for (case in codings) {
    frame <- data.frame(t = c(1, 2, 3), s = case[[1]], g = "x")
    if (is.character(case[[3]])) {
      expect_error(tavisk_counts(frame, time = "t", event = "s", group = "g",
                                 coding = case[[2]]), case[[3]])
    } else {
      counts <- tavisk_counts(frame, time = "t", event = "s", group = "g", coding = case[[2]])
      expect_identical(counts$event, case[[3]])
    }
  }
})

# The cases that Python's tests read too (see the file's head).
shared <- read.delim(file.path(Sys.getenv("TAVISK_ENGINES_TESTS", "tests/engines"),
                               "counts_cases.tsv"),
                     header = FALSE, comment.char = "#", quote = "", colClasses = "character",
                     encoding = "UTF-8", col.names = c("name", "kind", "time", "status",
                                                       "group", "coding", "expected"))

test_that("the cases that Python gives alike", {
  expect_gt(nrow(shared), 10)
  typed <- function(text, kind) {
    switch(kind, integer = as.integer(text), logical = as.logical(text),
           ifelse(text == "NA", NA_character_, text))
  }
  for (i in seq_len(nrow(shared))) {
    case <- shared[i, ]
    split <- function(x) strsplit(x, ",", fixed = TRUE)[[1L]]
    status <- split(case$status)
    status <- if (any(status %in% c("TRUE", "FALSE"))) as.logical(status) else
      suppressWarnings(as.double(status))
    frame <- data.frame(time = suppressWarnings(as.double(split(case$time))), status = status,
                        arm = typed(split(case$group), case$kind), stringsAsFactors = FALSE)
    coding <- if (case$coding == "-") NULL else case$coding
    if (startsWith(case$expected, "refused ")) {
      words <- strsplit(case$expected, " ", fixed = TRUE)[[1L]]
      name <- c(time = "time", event = "status", group = "arm")[[words[2L]]]
      expect_error(tavisk_counts(frame, time = "time", event = "status", group = "arm",
                                 coding = coding),
                   sprintf("^'%s': column \"%s\" .*row %s\\)$", words[2L], name, words[3L]),
                   label = case$name)
      next
    }
    cells <- do.call(rbind, strsplit(strsplit(case$expected, ";", fixed = TRUE)[[1L]], "/",
                                     fixed = TRUE))
    counts <- tavisk_counts(frame, time = "time", event = "status", group = "arm",
                            coding = coding)
    expect_identical(counts$time, as.double(cells[, 1L]), label = case$name)
    expect_identical(counts$event, as.integer(cells[, 2L]), label = case$name)
    expect_identical(counts$group, typed(cells[, 3L], case$kind), label = case$name)
    expect_identical(counts$n, as.double(cells[, 4L]), label = case$name)
  }
})

test_that("the counts read the statuses as tavisk() does", {
  d <- remission
  d$status <- d$status + 1  # coded 1/2
  fit <- tavisk(Surv(time, status) ~ group, data = d, pmix = 0.5, nmix = Inf)
  counts <- tavisk_counts(d, time = "time", event = "status", group = "group")
  for (k in 1:2) {
    cells <- counts[counts$group == fit$labels[k], ]
    expect_equal(sum(cells$n[cells$event == 1L]), fit$events[k])
    expect_equal(sum(cells$n[cells$event == 0L]), fit$censored[k])
  }
})

test_that("a bad record gets one line naming the argument, the column and the row", {
  base <- data.frame(t = as.double(1:10), s = rep(0:1, 5), g = rep(c("a", "b"), 5))
  bad <- function(column, rows, value) {
    d <- base
    d[[column]][rows] <- value
    d
  }
  cases <- list(
    list(bad("t", c(4, 7), NA), "^'time': column \"t\" is missing \\(2 records, the first at row 4\\)$",
         "^'time': column \"t\" is missing \\(2 records\\)$"),
    list(bad("t", 6, -0.5), "^'time': column \"t\" must be >= 0, got -0.5 \\(row 6\\)$",
         "^'time': column \"t\" must be >= 0, got -0.5 \\(1 record\\)$"),
    list(bad("s", 2, NA), "^'event': column \"s\" is missing \\(row 2\\)$",
         "^'event': column \"s\" is missing \\(1 record\\)$"),
    list(bad("g", 10, NA), "^'group': column \"g\" is missing \\(row 10\\)$",
         "^'group': column \"g\" is missing \\(1 record\\)$"),
    list(bad("t", 1, "soon"), "^'time': column \"t\" must hold numbers; it holds character$",
         "^'time': column \"t\" must hold numbers; it holds character$")
  )
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  on.exit(DBI::dbDisconnect(con))
  for (case in cases) {
    expect_error(tavisk_counts(case[[1]], time = "t", event = "s", group = "g"), case[[2]])
    DBI::dbWriteTable(con, "bad", case[[1]], overwrite = TRUE)
    expect_error(tavisk_counts(con, "bad", time = "t", event = "s", group = "g"), case[[3]])
  }
  expect_error(tavisk_counts(base, time = "T", event = "s", group = "g"),
               "^'time' names no column of the data: \"T\"; its columns are \"t\", \"s\", \"g\"$")
  expect_error(tavisk_counts(base, time = "t", event = "t", group = "g"),
               "must name three different columns")
  expect_error(tavisk_counts(base, time = "t", event = "s", group = "g", wher = "x"),
               "^'wher' is not an argument of tavisk_counts\\(\\)")
  expect_error(tavisk_counts(base, time = "t", event = "s"), "^'group' is required")
  expect_error(tavisk_counts(list(t = 1), time = "t", event = "s", group = "g"),
               "must be a data frame or a DBI connection")
})
