# SPDX-License-Identifier: MIT
library(testthat)
library(tavisk)

test_check("tavisk")
