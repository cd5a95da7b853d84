# cluster_graphs() on fabricated fits of one or two clusters whose edge counts
# fix the graphs, with parameters checked against the closed form.

test_that("the precision is the G-Wishart posterior mean in closed form, with and without the edge", {
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  n <- 4
  xbar <- colMeans(x)
  post_scale <- diag(2) + crossprod(sweep(x, 2, xbar)) + n / (n + 1) * tcrossprod(xbar)
  expected <- list(
    # The edge: a Wishart mean on the one clique {a, b}, df 3 + 4.
    list(share = 1, precision = (3 + n + 1) * solve(post_scale)),
    # No edge: two cliques of one vertex.
    list(share = 0.2, precision = diag((3 + n) / diag(post_scale)))
  )
  for (case in expected) {
    graphs <- cluster_graphs(graph_fit(x, case$share), data = x)
    expect_length(graphs, 1)
    one <- graphs[[1]]
    expect_identical(one$size, 4L)
    expect_equal(one$edge_probabilities["a", "b"], case$share)
    expect_identical(unname(one$graph), matrix(c(0L, case$share > 0.5, case$share > 0.5, 0L), 2))
    expect_equal(unname(one$precision), unname(case$precision))
    expect_equal(one$mean, n * xbar / (n + 1))
    # The full scale also for a fit made while `mean_term = FALSE` asked for D + S.
    old <- graph_fit(x, case$share)
    old$model$mean_term <- FALSE
    expect_equal(unname(cluster_graphs(old, data = x)[[1]]$precision), unname(case$precision))
    k <- case$precision
    expect_equal(one$partial_correlations["a", "b"], -k[1, 2] / sqrt(k[1, 1] * k[2, 2]))
    expect_equal(unname(diag(one$partial_correlations)), c(1, 1))
  }
})

test_that("the precision is zero exactly off the filled-in graph, in the data's own units", {
  set.seed(7)
  x <- matrix(rnorm(40 * 4, sd = 3), 40, 4, dimnames = list(NULL, c("p", "q", "r", "s")))
  # A four-cycle p-q-s-r-p of sure edges: not decomposable, so one chord is
  # filled in; p-s or q-r.
  share <- c(`p-q` = 0.9, `p-r` = 0.8, `p-s` = 0.1, `q-r` = 0, `q-s` = 0.7, `r-s` = 1)
  labels <- rep(1:2, c(25, 15))
  fit <- graph_fit(x, share, labels = labels, standardize = TRUE)
  graphs <- cluster_graphs(fit, data = x)
  expect_identical(vapply(graphs, `[[`, integer(1), "size"), c(25L, 15L))
  expect_identical(graphs[[2]]$members, 26:40)
  for (one in graphs) {
    graph <- one$graph
    expect_true(decompose_graph(graph)$decomposable)
    expect_identical(sum(graph) / 2, 5)
    off <- graph == 0 & row(graph) != col(graph)
    expect_true(all(one$precision[off] == 0))
    expect_true(all(one$precision[!off] != 0))
  }
  # In standardised units the same fit without standardisation gives the
  # precision times the scales on both sides.
  z <- scale(x)
  attributes(z) <- attributes(x)
  plain <- cluster_graphs(graph_fit(z, share, labels = labels), data = z)
  s <- apply(x, 2, stats::sd)
  expect_equal(graphs[[1]]$precision * tcrossprod(s), plain[[1]]$precision)
  expect_equal(graphs[[1]]$mean, colMeans(x) + s * plain[[1]]$mean)
  expect_equal(graphs[[1]]$partial_correlations, plain[[1]]$partial_correlations)
})

test_that("cluster_graphs() without data or with other data", {
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  fit <- graph_fit(x, 1)
  graphs <- cluster_graphs(fit)
  expect_null(graphs[[1]]$precision)
  expect_output(print(graphs), "cluster 1 \\(4 members\\): 1 edge\nThe fit keeps no data: pass them as `data`")
  expect_error(cluster_graphs(fit, data = x + 1), "`data` must be the data the fit was made on")
  expect_error(cluster_graphs(fit, data = x[0, ]), "^`data` must have at least 1 row",
    class = "chordmix_input_error"
  )
  # One variable: no pairs, a 1 x 1 precision.
  one <- cluster_graphs(graph_fit(x[, "a", drop = FALSE], numeric()), data = x[, "a", drop = FALSE])
  expect_equal(unname(one[[1]]$precision), matrix((3 + 4) / (1 + sum((x[, 1] - 1.5)^2) + 4 / 5 * 1.5^2)))
  expect_output(print(one), "1 cluster\n  cluster 1 \\(4 members\\): no edges")
})

test_that("coef() and fitted() say what to use instead", {
  for (class in c("dpm_ggm", "ihmm_ggm")) {
    fit <- fake_fit(class)
    expect_error(coef(fit), "use cluster_graphs\\(fit\\)", class = "chordmix_input_error")
    expect_error(fitted(fit), "use cluster_estimate\\(fit\\)", class = "chordmix_input_error")
  }
})
