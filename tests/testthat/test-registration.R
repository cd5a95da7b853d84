# Every native routine, with the number of arguments it takes.
routines <- data.frame(
  name = character(),
  n_args = integer(),
  stringsAsFactors = FALSE
)

test_that("the package loads and registers exactly its routines", {
  info <- getDLLRegisteredRoutines("chordmix")$.C
  registered <- vapply(info, function(r) r$numParameters, integer(1))
  names(registered) <- vapply(info, function(r) r$name, character(1))
  expect_setequal(names(registered), routines$name)
  expect_equal(unname(registered[routines$name]), routines$n_args)
})
