# Shared by the data-raw scripts: draws from Gaussian graphical models with
# known decomposable graphs. Sourced, not run on its own.

# A precision matrix that is zero off the graph: `weight` on every edge, then
# rescaled so that every variable has unit variance (which keeps the zeros).
graph_precision <- function(adj, weight) {
  precision <- diag(nrow(adj)) + weight * adj
  stopifnot(min(eigen(precision, symmetric = TRUE, only.values = TRUE)$values) > 0.05)
  scale <- sqrt(diag(solve(precision)))
  precision * outer(scale, scale)
}

adjacency <- function(p, edges, names) {
  adj <- matrix(0L, p, p, dimnames = list(names, names))
  adj[edges] <- 1L
  adj[edges[, 2:1, drop = FALSE]] <- 1L
  adj
}

draw_ggm <- function(n, mean, precision) {
  p <- length(mean)
  z <- matrix(stats::rnorm(n * p), n, p)
  # Rows with covariance solve(precision): z %*% chol(solve(precision)).
  sweep(z %*% chol(solve(precision)), 2, mean, "+")
}
