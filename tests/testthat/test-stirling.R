# The table is read row-major: entry (n, m) at offset (n - 1) d + (m - 1).
table_entry <- function(table, d, n, m) table[(n - 1) * d + m]

test_that("small tables hold the logs of the exact Stirling numbers", {
  d <- 10
  exact <- matrix(0, d, d)
  exact[1, 1] <- 1
  for (n in 1:(d - 1)) {
    exact[n + 1, 1] <- n * exact[n, 1]
    for (m in 2:(n + 1)) exact[n + 1, m] <- n * exact[n, m] + exact[n, m - 1]
  }
  expected <- ifelse(exact > 0, log(exact), 0)
  expect_equal(log_stirling_table(d), as.double(t(expected)), tolerance = 1e-13)
  table <- log_stirling_table(6)
  expect_equal(exp(table_entry(table, 6, 5, 2)), 50)
  expect_equal(exp(table_entry(table, 6, 6, 3)), 225)
  expect_identical(log_stirling_table(1), 0)
  expect_identical(log_stirling_table(0), numeric())
})

test_that("the table for a series of 5000 steps is finite and keeps its identities", {
  d <- 4999
  table <- log_stirling_table(d)
  expect_length(table, d^2)
  expect_true(all(is.finite(table)))
  rows <- matrix(table, d, d, byrow = TRUE)
  expect_true(all(rows[upper.tri(rows)] == 0))
  n <- seq_len(d)
  # Differences within a row are what the sampler uses, so check those.
  last <- rows[cbind(n, n)]
  expect_equal(rows[cbind(n, 1)] - last, lgamma(n), tolerance = 1e-12)
  expect_equal(rows[cbind(n[-1], n[-1] - 1)] - last[-1], log(choose(n[-1], 2)), tolerance = 1e-12)
  expect_equal(exp(rows[5, 2] - rows[5, 5]), 50)
})
