# SPDX-License-Identifier: MIT
# The R rows of tests/conformance/frontend_cases.tsv, the table of what
# the front ends do with what a user says and how their figures name what
# they draw; the Python tests run its Python and command-line rows.

frontend_cases_path <- function() {
  conformance <- Sys.getenv("TAVISK_CONFORMANCE")
  candidates <- c(if (nzchar(conformance)) file.path(dirname(conformance), "frontend_cases.tsv"),
                  file.path(testthat::test_path(), "..", "..", "..", "..", "tests",
                            "conformance", "frontend_cases.tsv"))
  found <- candidates[file.exists(candidates)]
  if (length(found)) return(normalizePath(found[1L]))
  if (identical(Sys.getenv("TAVISK_REQUIRE_VECTORS"), "1")) {
    stop("TAVISK_REQUIRE_VECTORS is set but frontend_cases.tsv is not beside TAVISK_CONFORMANCE")
  }
  skip("frontend_cases.tsv not found: set TAVISK_CONFORMANCE to tests/conformance/cases.txt")
}

read_frontend_cases <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  lines <- lines[nzchar(lines) & !startsWith(lines, "#")]
  fields <- strsplit(lines, "\t", fixed = TRUE)
  data.frame(frontend = vapply(fields, `[`, "", 1L), item = vapply(fields, `[`, "", 2L),
             call = vapply(fields, `[`, "", 3L), expect = vapply(fields, `[`, "", 4L),
             text = vapply(fields, function(f) if (length(f) >= 5L) f[5L] else "", ""),
             stringsAsFactors = FALSE)
}

# The fixtures that the table's header describes, and the readers of what
# a figure draws.
frontend_fixtures <- function() {
  env <- new.env(parent = asNamespace("tavisk"))
  lung <- survival::lung
  fitted <- function(pmix, data = lung) {
    suppressWarnings(tavisk(Surv(time, status) ~ sex, data = data, pmix = pmix, nmix = Inf))
  }
  env$fit <- fitted(0.3)
  env$men <- fitted(0)
  env$range <- fitted(c(0.2, 0.5))
  env$boot <- tavisk_bootstrap(env$fit, R = 20, seed = 1)
  long <- lung
  long$sex <- ifelse(long$sex == 1, strrep("a long name ", 9000), "b")
  env$long_fit <- fitted(0.5, long)
  # sex as a factor of levels m, f: not the order of its labels' characters.
  env$mf <- transform(lung, sex = factor(ifelse(sex == 1, "m", "f"), levels = c("m", "f")))
  env$autoplot <- ggplot2::autoplot
  env$tidy <- generics::tidy
  env$risk_rows_of <- function(plot) {
    unique(gg_risk_table(plot, ggplot2::ggplot_build(plot))$data$row)
  }
  env$legend_of <- function(plot) {
    ggplot2::ggplot_build(plot)$plot$scales$get_scales("colour")$get_limits()
  }
  env$legend_title_of <- function(plot) {
    ggplot2::ggplot_build(plot)$plot$scales$get_scales("colour")$name
  }
  # An SVG of the plot holds its words as text: ggsave writes SVG through
  # svglite.
  env$svg_text_of <- function(plot) {
    testthat::skip_if_not_installed("svglite")
    file <- tempfile(fileext = ".svg")
    on.exit(unlink(file))
    ggplot2::ggsave(file, plot, width = 7, height = 6)
    paste(readLines(file, encoding = "UTF-8"), collapse = "\n")
  }
  env$renders <- function(plot) {
    file <- tempfile(fileext = ".png")
    on.exit(unlink(file))
    ggplot2::ggsave(file, plot, width = 6, height = 5, dpi = 72)
    file.size(file) > 0
  }
  env
}

test_that("the R rows of the front ends' table of cases", {
  skip_if_not_installed("ggplot2")
  skip_if_not_installed("generics")
  skip_if_not_installed("future.apply")
  cases <- read_frontend_cases(frontend_cases_path())
  cases <- cases[cases$frontend == "R", ]
  expect_gt(nrow(cases), 0L)
  env <- frontend_fixtures()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    code <- parse(text = case$call)
    label <- sprintf("item %s: %s", case$item, case$call)
    switch(case$expect,
           true = expect_true(isTRUE(eval(code, env)), label = label),
           error = expect_error(eval(code, env), case$text, fixed = TRUE, label = label),
           prints = expect_match(paste(utils::capture.output(eval(code, env)), collapse = "\n"),
                                 case$text, fixed = TRUE, label = label),
           warns = expect_warning(eval(code, env), case$text, fixed = TRUE, label = label),
           stop("unknown expectation '", case$expect, "' in ", label))
  }
})
