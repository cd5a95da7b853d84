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

test_that("the core's vertex pairs run row by row over the upper triangle", {
  p <- 5
  pairs <- pair_index(p)
  # Pair (a, b), 0-based, a < b, has index a p - a (a + 1) / 2 + (b - a - 1).
  a <- pairs[, 1] - 1
  b <- pairs[, 2] - 1
  expect_identical(a * p - a * (a + 1) / 2 + (b - a - 1), as.double(seq_len(nrow(pairs)) - 1))
  expect_identical(edge_names(c("u", "v", "w")), c("u-v", "u-w", "v-w"))
  expect_identical(edge_names("u"), character())
})

test_that("data matrices are read as numbers, with names filled in", {
  checked <- check_data_matrix(stats::setNames(data.frame(1:2, 3:4), c("a", "")))
  expect_identical(checked$x, matrix(c(1, 2, 3, 4), 2))
  expect_identical(checked$variables, c("a", "V2"))
  expect_identical(data_fingerprint(checked$x), data_fingerprint(matrix(c(1, 2, 3, 4), 2)))
  expect_false(identical(data_fingerprint(checked$x), data_fingerprint(matrix(c(1, 2, 3, 4), 1))))
})
