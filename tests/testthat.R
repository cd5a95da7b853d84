library(testthat)
library(chordmix)

test_check("chordmix")
