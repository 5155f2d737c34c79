% SPDX-License-Identifier: MIT
\name{tavisk_counts}
\alias{tavisk_counts}
\alias{tavisk_counts.data.frame}
\alias{tavisk_counts.DBIConnection}
\alias{tavisk_counts.default}
\title{Counts Table of One Record per Subject, from a Data Frame or a Database}
\description{
  The subjects of each cell (group, time, status): all that an estimate of
  tavisk uses of the records.  A database counts them itself, with one
  \code{GROUP BY}, so that only the cells leave it.
}
\usage{
tavisk_counts(x, ...)

\method{tavisk_counts}{data.frame}(x, time, event, group, coding = NULL, ...)

\method{tavisk_counts}{DBIConnection}(x, table, time, event, group, where = NULL,
              coding = NULL, ...)
}
\arguments{
  \item{x}{a data frame of one record per subject, or a DBI connection
    (\pkg{RSQLite}, \pkg{RPostgreSQL}, ...).}
  \item{table}{the table (or view) of records: a name, or a
    \code{DBI::Id(schema = , table = )}.}
  \item{time, event, group}{the names of the columns, each one string:
    follow-up times (numbers >= 0; \code{Inf} is a time), statuses and
    group labels.  The statuses are 0/1 (1 = event), 1/2 (1 = censored, 2
    = event, as \code{Surv()} reads a status whose largest value is 2) or
    logical (\code{TRUE} = event).  No column is guessed.}
  \item{where}{\code{NULL}, or the caller's own SQL condition on the
    table's records, one string such as \code{"diagnosis_year >= 2010"},
    put into the query as written (\code{WHERE (condition)}).  It is SQL
    run with the connection's rights: never pass text from someone you
    would not let run a query.}
  \item{coding}{\code{NULL}: the statuses are read as their values say.
    \code{"01"} or \code{"12"}: every status in that coding, for records
    whose values cannot tell (a 1/2 column whose statuses are all 1, after
    a filter, is everyone censored, not everyone dead), as the command
    line's \code{--coding}.}
  \item{...}{nothing: any other argument is refused.}
}
\details{
  The counts table has one row per cell that holds at least one subject,
  sorted by group, time and event:
  \describe{
    \item{\code{time}}{the time (double; -0 is 0);}
    \item{\code{event}}{1L for an event, 0L for a censoring;}
    \item{\code{group}}{the label, of the column's own type: a factor keeps
      its levels, integers stay integers;}
    \item{\code{n}}{the number of subjects (double, so that a cell may
      hold more than \code{.Machine$integer.max}).}
  }
  Groups are ordered as everywhere in tavisk: a factor's levels in their
  order, otherwise numbers numerically, \code{FALSE} before \code{TRUE}
  and strings in byte (C-locale) order, never a database's collation.
  Later versions may add columns (delayed entry adds one): select the
  columns by name.

  The statuses are read once every cell is together, by the analysis
  core, under the rule of \code{\link{tavisk}}: the coding looks at all of
  them.

  On a connection the query is
  \preformatted{SELECT "group", "time", "status", COUNT(*)
FROM "table"
WHERE (
condition
)
GROUP BY "group", "time", "status"}
  with every name quoted by \code{DBI::dbQuoteIdentifier()}, the
  connection's own rule, never pasted in as it is (so an \code{SQL()}
  object is refused as a name).  The values are read as the driver gives
  them (a NUMERIC as its nearest double), and cells that become one after
  that are added.  Python's \code{tavisk.counts()} and
  \code{tavisk.counts_sql()} give the same table for the same records,
  bit for bit in \code{time}.
}
\value{
  A data frame with the columns \code{time}, \code{event}, \code{group}
  and \code{n}.  A missing value (\code{NA}, \code{NULL}), a negative or
  non-numeric time, or a status outside its coding stops with one line
  naming the argument, the column and the row (for a database, the number
  of records).
}
\seealso{\code{\link{tavisk}}, whose records these count.}
\examples{
counts <- tavisk_counts(remission, time = "time", event = "status", group = "group")
head(counts)
if (requireNamespace("RSQLite", quietly = TRUE)) {
  con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  DBI::dbWriteTable(con, "subjects", remission)
  from_sql <- tavisk_counts(con, "subjects", time = "time", event = "status",
                            group = "group", where = "time > 1")
  DBI::dbDisconnect(con)
  from_sql
}
}
