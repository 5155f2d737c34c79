# SPDX-License-Identifier: MIT
# Reads the analysis core's conformance cases, tests/conformance/cases.txt
# of the tavisk repository, which the Python tests and the command line run
# too.  tests/run.sh gives its path in TAVISK_CONFORMANCE (and sets
# TAVISK_REQUIRE_VECTORS=1, so that a missing file fails instead of
# skipping); inside the repository it is found beside the package.

conformance_path <- function() {
  path <- Sys.getenv("TAVISK_CONFORMANCE")
  if (nzchar(path) && file.exists(path)) return(path)
  here <- file.path(testthat::test_path(), "..", "..", "..", "..", "tests", "conformance",
                    "cases.txt")
  if (file.exists(here)) return(normalizePath(here))
  if (identical(Sys.getenv("TAVISK_REQUIRE_VECTORS"), "1")) {
    stop("TAVISK_REQUIRE_VECTORS is set but TAVISK_CONFORMANCE ('", path,
         "') does not name the conformance cases file")
  }
  skip(paste("conformance cases not found: set TAVISK_CONFORMANCE to",
             "tests/conformance/cases.txt of the tavisk repository"))
}

# The cases: a list of fields (character vectors) per case, by name.
read_conformance <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  cases <- list()
  current <- NULL
  name <- NULL
  for (line in lines) {
    if (!nzchar(line) || startsWith(line, "#")) next
    parts <- strsplit(line, " ", fixed = TRUE)[[1L]]
    if (parts[1L] == "case") {
      name <- parts[2L]
      current <- list()
    } else if (parts[1L] == "end") {
      cases[[name]] <- current
      current <- NULL
    } else {
      current[[parts[1L]]] <- parts[-1L]
    }
  }
  cases
}

decimal <- function(tokens) as.double(tokens)
