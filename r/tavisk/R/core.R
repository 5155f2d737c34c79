# SPDX-License-Identifier: MIT
# The analysis core's names, settings and problems, as R reads them
# (src/analysis.c).  Every default, bound, choice and name of an analysis
# is the core's: R keeps only the numbers of the core's enumerations (its
# interface, as a function's arguments are) and the names of its arguments
# as R users write them.

# The enumerations of analysis/tavisk_analysis.h (TAVISK_ENUM_*).
enumerations <- c(problem = 0L, argument = 1L, hint = 2L, status = 3L, method = 4L, rows = 5L,
                  conf.type = 6L, column = 7L, count.column = 8L, value = 9L, note = 10L,
                  csv.column = 11L, boot.column = 12L, rmean.column = 13L,
                  contrast.column = 14L, envelope.column = 15L, total = 16L)

# The core's names of one of its enumerations, read once per session.
core_names <- local({
  cache <- new.env(parent = emptyenv())
  function(enumeration) {
    key <- as.character(enumeration)
    if (is.null(cache[[key]])) {
      cache[[key]] <- .Call(C_tavisk_enum_names, enumerations[[enumeration]])
    }
    cache[[key]]
  }
})

# The codings of statuses (TAVISK_STATUS_*), as the enumerations' numbers
# are the interface; the core names them (core_names("status")).
status_coding <- list(numbers = 0L, logical = 1L, "01" = 2L, "12" = 3L)

# The flags of a setting (TAVISK_SETTING_*).
setting_flags <- c(whole = 1L, low.open = 2L, high.open = 4L, infinite = 8L, nan = 16L,
                   choice = 32L, required = 64L)

# A setting's entry in the core's table, by the core's name: its default
# (a choice's by name; NA where there is none), bounds and, for a choice,
# its choices.
core_setting <- function(name) {
  entry <- .Call(C_tavisk_setting_of, name)
  if (is.null(entry)) stop(sprintf("tavisk: '%s' is not a setting of the core", name))
  choice <- bitwAnd(entry$flags, setting_flags[["choice"]]) != 0L
  choices <- NULL
  if (choice) {
    choices <- .Call(C_tavisk_enum_names, entry$enumeration)
    entry$default <- choices[entry$default + 1L]
  } else if (is.nan(entry$default)) {
    entry$default <- NA_real_
  }
  list(default = entry$default, lowest = entry$lowest, highest = entry$highest,
       flags = entry$flags, choices = choices)
}

# A setting's default, by the core's name.
core_default <- function(name) core_setting(name)$default

# The settings table of the core: every default and bound that tavisk()
# and tavisk_bootstrap() take, one row per setting.
tavisk_settings <- function() {
  names <- core_names("argument")
  rows <- lapply(names, function(name) {
    entry <- .Call(C_tavisk_setting_of, name)
    if (is.null(entry)) return(NULL)
    setting <- core_setting(name)
    data.frame(setting = r_argument(name),
               default = if (is.character(setting$default)) setting$default
                         else format(setting$default, digits = 15, scientific = FALSE),
               lowest = setting$lowest, highest = setting$highest,
               choices = if (is.null(setting$choices)) NA_character_
                         else paste(setting$choices, collapse = ", "),
               stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows[!vapply(rows, is.null, logical(1))])
  rownames(out) <- NULL
  out
}

# R's name of a core argument: conf_int is conf.int, replicates R.
r_argument <- function(name) {
  special <- c(replicates = "R")
  if (name %in% names(special)) special[[name]] else gsub("_", ".", name, fixed = TRUE)
}

# The arguments whose problems name a record (a subject).
record_arguments <- c("time", "status", "group", "counts", "weights")

# Called by src/analysis.c with a problem of the core: stops with the
# argument's R name and, for a record, its position.  A call that the core
# refuses as the package's own fault (misuse) is an internal error.
tavisk_stop_problem <- function(code, argument, record, hint, message) {
  if (code %in% c("misuse", "too small")) {
    stop(sprintf("tavisk: internal error, please report it: the analysis core refused a call (%s): %s",
                 code, message), call. = FALSE)
  }
  if (code == "no memory") stop(sprintf("tavisk: %s", message), call. = FALSE)
  at <- if (record >= 0 && argument %in% record_arguments) sprintf(" (subject %.0f)", record + 1) else ""
  if (argument == "none") stop(sprintf("%s%s", message, at), call. = FALSE)
  stop(sprintf("'%s' %s%s", r_argument(argument), message, at), call. = FALSE)
}

# The threads for a call that the user makes once (a fit, the statistics of
# a bootstrap), never one made per replicate: the cores R may use, within
# the core's bound.
core_threads <- function() {
  cores <- tryCatch(parallel::detectCores(logical = TRUE), error = function(e) 1L)
  if (is.na(cores)) cores <- 1L
  as.integer(max(1L, min(cores, core_setting("threads")$highest)))
}
