# SPDX-License-Identifier: MIT
# Reads the estimator's worked cases, tests/vectors/estimator_cases.txt of
# the tavisk repository, which the C++ and Python tests read as well.
# tests/run.sh gives its path in TAVISK_VECTORS (and sets
# TAVISK_REQUIRE_VECTORS=1, so that a missing file fails instead of
# skipping); elsewhere, as in R CMD check of a tarball, the test skips.

vectors_path <- function() {
  path <- Sys.getenv("TAVISK_VECTORS")
  if (nzchar(path) && file.exists(path)) return(path)
  if (identical(Sys.getenv("TAVISK_REQUIRE_VECTORS"), "1")) {
    stop("TAVISK_REQUIRE_VECTORS is set but TAVISK_VECTORS ('", path,
         "') does not name the worked cases file")
  }
  skip(paste("worked cases not found: set TAVISK_VECTORS to",
             "tests/vectors/estimator_cases.txt of the tavisk repository"))
}

# Decimal text to double.  R's own conversion reads the value; wherever the
# exact double can be had from one IEEE operation (at most 15 significant
# digits and a decimal exponent within 22, so that both the digits and the
# power of ten are exact doubles), that is formed too and must agree, so a
# conversion that is off by one unit cannot pass unnoticed.
parse_decimal <- function(tokens) {
  vapply(tokens, parse_one_decimal, double(1), USE.NAMES = FALSE)
}

parse_one_decimal <- function(token) {
  special <- c("inf" = Inf, "-inf" = -Inf, "nan" = NaN, "-0" = -0)
  if (token %in% names(special)) return(special[[token]])
  parts <- regmatches(token, regexec("^([-+]?)([0-9]*)(\\.([0-9]*))?([eE]([-+]?[0-9]+))?$", token))[[1L]]
  if (!length(parts) || !nzchar(paste0(parts[3L], parts[5L]))) {
    stop("not a decimal number: '", token, "'")
  }
  value <- as.numeric(token)
  digits <- sub("^0+", "", paste0(parts[3L], parts[5L]))
  exponent <- (if (nzchar(parts[7L])) as.integer(parts[7L]) else 0L) - nchar(parts[5L])
  if (nchar(digits) <= 15L && abs(exponent) <= 22L) {
    # Not the literal 0: R's byte compiler pools constants that are
    # identical(), and identical(0, -0) is TRUE, so a literal 0 here could
    # come back as the -0 of `special` above.
    mantissa <- if (nzchar(digits)) as.numeric(digits) else as.numeric("0")
    exact <- if (exponent >= 0L) mantissa * 10^exponent else mantissa / 10^(-exponent)
    if (parts[2L] == "-") exact <- -exact
    if (to_bits(exact) != to_bits(value)) {
      stop("R reads '", token, "' as ", to_bits(value), ", not as ", to_bits(exact))
    }
  }
  value
}

parse_count <- function(token) {
  stopifnot(length(token) == 1L, grepl("^-?[0-9]+$", token))
  value <- as.numeric(token)
  stopifnot(abs(value) <= .Machine$integer.max)
  as.integer(value)
}

# A list of cases, each with the inputs as R values and the expected bits
# as doubles.
read_cases <- function(path) {
  lines <- readLines(path, warn = FALSE)
  lines <- lines[!grepl("^[[:space:]]*(#|$)", lines)]
  cases <- list()
  current <- NULL
  for (line in lines) {
    fields <- strsplit(line, " ", fixed = TRUE)[[1L]]
    key <- fields[1L]
    if (key == "case") {
      stopifnot(is.null(current), length(fields) == 2L)
      current <- list(name = fields[2L])
    } else if (key == "end") {
      stopifnot(!is.null(current))
      cases[[current$name]] <- convert_case(current)
      current <- NULL
    } else {
      stopifnot(!is.null(current), is.null(current[[key]]))
      current[[key]] <- fields[-1L]
    }
  }
  stopifnot(is.null(current))
  cases
}

convert_case <- function(fields) {
  keys <- c("tab1", "n1", "tab2", "n2", "pmix", "nmix", "grid",
            "cumhaz", "sehaz", "infl1", "infl2")
  unknown <- setdiff(names(fields), c("name", keys))
  if (length(unknown)) stop("case ", fields$name, ": unknown field ", unknown[1L])
  case <- list(name = fields$name)
  for (key in keys) {
    tokens <- fields[[key]]
    if (is.null(tokens)) tokens <- character()
    case[[key]] <- switch(key,
      n1 = , n2 = , nmix = parse_count(tokens),
      tab1 = , tab2 = , grid = , pmix = parse_decimal(tokens),
      from_bits(tokens))
  }
  case$ngrid <- length(case$grid) %/% 2L
  with(case, stopifnot(length(tab1) >= 2L * max(n1, 0L), length(tab2) >= 2L * max(n2, 0L),
                       length(grid) == 2L * ngrid, length(pmix) == 1L,
                       length(cumhaz) == ngrid, length(sehaz) == ngrid,
                       length(infl1) == max(n1, 0L), length(infl2) == max(n2, 0L)))
  case
}

# The band multiplier: the single-precision value nearest to 1.96, widened
# to double.  The tests keep their own copy rather than the package's.
z <- 1.9600000381469727

# The four result vectors that the library must write, from the case's
# cumulative hazard and its standard error, through R's exp (the C
# library's), with the band multiplier z.
expected_results <- function(case) {
  c <- case$cumhaz
  s <- case$sehaz
  list(surv = exp(-c), sesurv = s * exp(-c),
       upper = exp(s * z - c), lower = exp(-c - s * z))
}
