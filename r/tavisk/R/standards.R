# SPDX-License-Identifier: MIT
# Standard populations for age-standardised survival: the International Cancer
# Survival Standard weights (data set icss, with its source in ?icss), and the
# helpers that put a user's ages or age groups onto them.  Python's
# tavisk.icss_weights and tavisk.icss_group follow the same rules.

.icss_lower <- c(15, 45, 55, 65, 75)

.icss_table <- function() {
  e <- new.env()
  utils::data(list = "icss", package = "tavisk", envir = e)
  e$icss
}

icss_weights <- function(standard = 1, groups = NULL) {
  if (!(is.numeric(standard) && length(standard) == 1L && !is.na(standard) &&
        standard %in% 1:3))
    stop("standard must be 1, 2 or 3 (ICSS 1, 2 or 3), got ",
         paste(deparse(standard), collapse = " "), call. = FALSE)
  table <- .icss_table()
  weights <- stats::setNames(table[[paste0("icss", standard)]], as.character(table$age))
  if (is.null(groups)) return(weights)
  if (!is.character(groups) || is.null(names(groups)) || anyNA(groups))
    stop("groups must be a named character vector: each ICSS group ('15-44', ..., '75+') ",
         "named, and the label of your group that holds it as its value", call. = FALSE)
  unknown <- setdiff(names(groups), names(weights))
  if (length(unknown))
    stop("groups names '", unknown[1], "', which is not an ICSS group; the ICSS groups are ",
         paste0("'", names(weights), "'", collapse = ", "), call. = FALSE)
  twice <- names(groups)[duplicated(names(groups))]
  if (length(twice))
    stop("groups maps the ICSS group '", twice[1], "' twice; map each ICSS group to one ",
         "group of yours", call. = FALSE)
  missing <- setdiff(names(weights), names(groups))
  if (length(missing))
    stop("groups maps no group of yours to the ICSS group '", missing[1], "'; map every ",
         "ICSS group (several may go to one of yours)", call. = FALSE)
  labels <- unique(unname(groups[names(weights)]))
  out <- stats::setNames(numeric(length(labels)), labels)
  first <- stats::setNames(rep(TRUE, length(labels)), labels)
  # Added in the ICSS groups' order, as Python adds them, so both give the same bits.
  for (group in names(weights)) {
    label <- groups[[group]]
    out[[label]] <- if (first[[label]]) weights[[group]] else out[[label]] + weights[[group]]
    first[[label]] <- FALSE
  }
  out
}

icss_group <- function(age) {
  if (!is.numeric(age))
    stop("age must be numeric (years at diagnosis), got ", class(age)[1], call. = FALSE)
  young <- which(!is.na(age) & age < .icss_lower[1])
  if (length(young))
    stop("age ", format(age[young[1]]), " (element ", young[1], ") is under 15: the ICSS ",
         "weights are of patients aged 15 and over; leave younger patients out before ",
         "standardising", call. = FALSE)
  cut(age, c(.icss_lower, Inf), right = FALSE,
      labels = c("15-44", "45-54", "55-64", "65-74", "75+"))
}
