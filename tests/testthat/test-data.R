test_that("the shipped data sets hold what their documentation says", {
  sets <- list(
    list(data = gmm_clusters, rows = 150, p = 6, truth = gmm_clusters$labels),
    list(data = regime_series, rows = 300, p = 4, truth = regime_series$states)
  )
  for (set in sets) {
    expect_identical(dim(set$data$x), as.integer(c(set$rows, set$p)))
    expect_identical(set$truth, rep(1:3, each = set$rows / 3))
    expect_length(set$data$graphs, 3)
    for (adj in set$data$graphs) {
      expect_identical(dimnames(adj), list(colnames(set$data$x), colnames(set$data$x)))
      expect_true(decompose_graph(adj)$decomposable)
    }
  }
})
