library(testthat)
library(briskocrf)

test_check("briskocrf")
