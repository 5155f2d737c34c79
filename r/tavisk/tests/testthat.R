library(testthat)
library(tavisk)

test_check("tavisk")
