# SPDX-License-Identifier: MIT
# The package's shared object exports the four library routines under their
# plain names, and R's entry point; everything else is hidden.

test_that("the shared object exports exactly the routines and R_init_tavisk", {
  skip_on_os("windows")
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm), "nm (binutils) is not installed")
  path <- getLoadedDLLs()[["tavisk"]][["path"]]
  expect_true(file.exists(path))
  lines <- system2(nm, c("-D", "--defined-only", shQuote(path)), stdout = TRUE)
  symbols <- sub("^[0-9a-fA-F]* *[A-Za-z] ", "", lines)
  kinds <- sub("^[0-9a-fA-F]* *([A-Za-z]) .*$", "\\1", lines)
  functions <- sort(symbols[kinds == "T"])
  expect_identical(functions, sort(c("R_init_tavisk", "estimator_", "samplemean_",
                                     "samplevar_", "stepout_")))
  # No data and no other kind of symbol leaves it either.
  expect_identical(setdiff(symbols, functions), character())
})
