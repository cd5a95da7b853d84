test_that("check_sizes() refuses arrays past the core's index range or the memory", {
  expect_error(
    check_sizes(c("edge counts" = 2^31), bytes = 4, arg = "x"),
    "`x` is too large: the edge counts would need 2,147,483,648 entries, more than the 2,147,483,647 that the core can index",
    class = "chordmix_input_error"
  )
  expect_silent(check_sizes(c("edge counts" = 2^31 - 1), bytes = 4, arg = "x", available = Inf))
  # 3 copies of 1e6 doubles and 1e6 integers, 36 MB, against 10 MB free.
  expect_error(
    check_sizes(c("data" = 1e6, "counts" = 1e6), bytes = c(8, 4), arg = c("x", "n_reps"), available = 1e7),
    "`x` is too large: the run would need about 34.3 MB of memory \\(most of it for the data\\), and only 9.5 MB is available"
  )
  expect_silent(check_sizes(c("data" = 1e6), bytes = 8, arg = "x", available = 2.5e7))
})
