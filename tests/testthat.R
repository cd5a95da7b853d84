library(testthat)
library(chordmix)

test_check("chordmix", reporter = ProgressReporter$new(show_praise = FALSE))
