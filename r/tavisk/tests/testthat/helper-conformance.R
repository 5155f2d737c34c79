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

# The table's blocks: list(case = , setting = , enum = , problem = ), each a
# list by name of the blocks' fields (character vectors), in their order.
read_conformance_table <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  blocks <- list(case = list(), setting = list(), enum = list(), problem = list())
  current <- NULL
  kind <- NULL
  name <- NULL
  for (line in lines) {
    if (!nzchar(line) || startsWith(line, "#")) next
    parts <- strsplit(line, " ", fixed = TRUE)[[1L]]
    if (parts[1L] %in% names(blocks)) {
      kind <- parts[1L]
      name <- parts[2L]
      current <- list()
    } else if (parts[1L] == "end") {
      blocks[[kind]][[name]] <- current
      current <- NULL
    } else {
      current[[parts[1L]]] <- parts[-1L]
    }
  }
  blocks
}

# The cases alone.
read_conformance <- function(path) read_conformance_table(path)$case

decimal <- function(tokens) as.double(tokens)

# A text of the table: the hexadecimal digits of its UTF-8 bytes.
table_text <- function(hex) {
  hex <- paste(hex, collapse = "")
  if (!nzchar(hex)) return("")
  bytes <- as.raw(strtoi(substring(hex, seq(1L, nchar(hex), 2L), seq(2L, nchar(hex), 2L)), 16L))
  text <- rawToChar(bytes)
  Encoding(text) <- "UTF-8"
  text
}

# The lines of a text.
text_lines <- function(text) strsplit(text, "\n", fixed = TRUE)[[1L]]
