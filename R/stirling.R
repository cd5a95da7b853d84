# The table of log Stirling numbers that the infinite HMM reads when it draws
# the auxiliary table counts of its transitions.

#' Table of log unsigned Stirling numbers of the first kind
#'
#' The natural logs of the unsigned Stirling numbers of the first kind
#' s(n, m), the number of permutations of n elements with exactly m cycles,
#' for 1 <= m <= n <= d, laid out row-major as the infinite HMM reads it:
#' the entry for (n, m) stands at 0-based offset (n - 1) d + (m - 1), so an R
#' matrix `S[n, m]` corresponds to `as.double(t(S))`. Entries with m > n are
#' 0: they are never read, and .C refuses non-finite values.
#'
#' The rows follow the recurrence s(n + 1, m) = n s(n, m) + s(n, m - 1),
#' evaluated in log space by a stable log-sum-exp over each whole row, so
#' nothing overflows: log s(5000, 1) is about 37,000.
#'
#' @param d The largest n (and m), a whole number >= 0, with d^2 entries no
#'   more than the largest R integer (the caller checks both).
#' @return A double vector of length d^2.
#' @section Complexity: O(d^2) time, and memory of one preallocated vector of
#'   d^2 doubles filled row by row (8 d^2 bytes: 200 MB for d = 5000).
#' @noRd
log_stirling_table <- function(d) {
  table <- numeric(d * d)
  if (d == 0) {
    return(table)
  }
  row <- 0 # log s(1, 1)
  table[1] <- 0
  for (n in seq_len(d - 1)) {
    # row holds log s(n, 1..n); the next row is log s(n + 1, 1..n + 1), where
    # s(n, 0) = 0 and s(n, n + 1) = 0 enter as -Inf.
    from_same <- c(log(n) + row, -Inf)
    from_fewer <- c(-Inf, row)
    high <- pmax(from_same, from_fewer)
    row <- high + log1p(exp(-abs(from_same - from_fewer)))
    table[n * d + seq_len(n + 1)] <- row
  }
  table
}
