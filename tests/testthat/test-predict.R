# predict() for mixtures and series: recovery of held-out clusters and
# states, the predictive densities against the textbook's t densities, and
# the checks of new observations.

test_that("predict() gives held-out points of the shipped clusters their true clusters", {
  set.seed(8)
  train <- c(1:30, 51:80, 101:130)
  test <- setdiff(seq_len(150), train)
  x <- gmm_clusters$x[train, ]
  fit <- dpm_ggm(x, n_burn = 100, n_reps = 100, progress = FALSE)
  probs <- predict(fit, gmm_clusters$x[test, ], data = x)
  expect_equal(rowSums(probs), rep(1, length(test)), ignore_attr = TRUE)
  expect_identical(colnames(probs), c(as.character(seq_len(ncol(probs) - 1)), "new"))
  classes <- predict(fit, gmm_clusters$x[test, ], data = x, type = "class")
  expect_identical(classes, max.col(probs, ties.method = "first"))
  expect_gte(adjusted_rand_index(classes, gmm_clusters$labels[test]), 0.9)
})

# The multivariate t density of the normal G-Wishart predictive on one set
# of variables, written out as the textbook gives it: the oracle that the
# samplers' ratio of normalising constants is held to.
t_log_density <- function(new, set, location, shape, df) {
  d <- length(set)
  centred <- sweep(new[, set, drop = FALSE], 2, location[set])
  chol_shape <- chol(shape[set, set, drop = FALSE])
  q <- colSums(backsolve(chol_shape, t(centred), transpose = TRUE)^2)
  lgamma((df + d) / 2) - lgamma(df / 2) - d / 2 * log(df * pi) -
    sum(log(diag(chol_shape))) - (df + d) / 2 * log1p(q / df)
}

# Cliques' t densities over separators' on the posterior that
# cluster_graphs() reads its parameters from.
oracle_log_predictive <- function(new, x, graph, model) {
  post <- chordmix:::component_posterior(x, model)
  shape <- (post$weight + 1) / (post$weight * post$df) * post$scale
  parts <- decompose_graph(graph)
  total <- numeric(nrow(new))
  for (set in parts$cliques) total <- total + t_log_density(new, set, post$location, shape, post$df)
  for (set in parts$separators) total <- total - t_log_density(new, set, post$location, shape, post$df)
  total
}

undirected <- function(p, edges) {
  g <- matrix(0L, p, p)
  g[edges] <- 1L
  g + t(g)
}

test_that("the predictive density is the samplers' and agrees with the t densities on a table of graphs", {
  set.seed(3)
  scale3 <- matrix(c(2, 0.5, 0, 0.5, 1, 0.3, 0, 0.3, 1.5), 3)
  cases <- list(
    list(p = 1, n = 0, graph = matrix(0L, 1, 1)),
    list(p = 2, n = 4, graph = matrix(0L, 2, 2)),
    list(p = 2, n = 1, graph = undirected(2, cbind(1, 2))),
    list(p = 3, n = 6, graph = undirected(3, cbind(1:2, 2:3)), scale = scale3, mean = c(1, -1, 0.5)),
    list(p = 4, n = 1, graph = undirected(4, cbind(c(1, 1, 2, 2, 3), c(2, 3, 3, 4, 4)))),
    list(p = 4, n = 0, graph = undirected(4, cbind(c(1, 1, 1, 2, 2, 3), c(2, 3, 4, 3, 4, 4))), df = 0.5),
    list(p = 5, n = 12, graph = undirected(5, cbind(c(1, 3), c(2, 4))), weight = 3)
  )
  for (case in cases) {
    p <- case$p
    model <- list(
      df = if (is.null(case$df)) 3 else case$df,
      scale = if (is.null(case$scale)) diag(p) else case$scale,
      mean = if (is.null(case$mean)) numeric(p) else case$mean,
      mean_weight = if (is.null(case$weight)) 0.5 else case$weight
    )
    x <- matrix(stats::rnorm(case$n * p), case$n, p)
    new <- rbind(matrix(stats::rnorm(3 * p), 3, p), rep(30, p))
    expect_equal(
      chordmix:::predictive_log_density(new, x, case$graph, model),
      oracle_log_predictive(new, x, case$graph, model),
      tolerance = 1e-10, info = sprintf("p = %d, n = %d", p, case$n)
    )
  }
  # A graph that is not decomposable is scored on its minimal fill-in.
  cycle <- undirected(4, cbind(1:4, c(2:4, 1)))
  x <- matrix(stats::rnorm(20), 5, 4)
  model <- list(df = 3, scale = diag(4), mean = numeric(4), mean_weight = 1)
  expect_equal(
    chordmix:::predictive_log_density(x[1:2, ], x, cycle, model),
    oracle_log_predictive(x[1:2, ], x, fill_in(cycle), model)
  )
})

test_that("a new cluster's graphs come from the graph prior, with random numbers of their own", {
  set.seed(5)
  before <- .Random.seed
  graphs <- chordmix:::prior_graphs(3, 0.3, n_graphs = 2000)
  expect_identical(.Random.seed, before)
  expect_identical(chordmix:::prior_graphs(3, 0.3, n_graphs = 2000), graphs)
  # Every graph on three vertices is decomposable: the edges are independent.
  expect_equal(mean(vapply(graphs, function(g) g[1, 2], numeric(1))), 0.3, tolerance = 0.1)
  # The 4-cycle, the one graph on four vertices that is not, never appears.
  on_four <- chordmix:::prior_graphs(4, 0.5, n_graphs = 300)
  expect_true(all(vapply(on_four, function(g) decompose_graph(g)$decomposable, logical(1))))
  expect_identical(chordmix:::prior_graphs(1, 0.5), list(matrix(0L, 1, 1)))
})

test_that("predict() weighs the clusters' product-of-t predictive densities as the Dirichlet process does", {
  # One cluster of four, two variables without an edge: each density is a
  # product of univariate t's; a graph prior without edges makes the new
  # cluster's one too.
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  fit <- graph_fit(x, 0)
  fit$traces$alpha <- rep(0.5, nrow(fit$traces))
  fit$model$edge_prob <- 1e-12
  new <- rbind(c(1.5, 2), c(40, -30))
  n <- 4
  xbar <- colMeans(x)
  post_scale <- diag(2) + crossprod(sweep(x, 2, xbar)) + n / (n + 1) * tcrossprod(xbar)
  t_density <- function(y, location, scale2, df) stats::dt((y - location) / sqrt(scale2), df) / sqrt(scale2)
  by_hand <- function(y) {
    cluster <- prod(t_density(y, n * xbar / (n + 1), (n + 2) / ((n + 1) * (3 + n)) * diag(post_scale), 3 + n))
    fresh <- prod(t_density(y, 0, 2 / 3, 3))
    weighted <- c(n * cluster, 0.5 * fresh)
    weighted / sum(weighted)
  }
  probs <- predict(fit, new, data = x)
  expect_equal(unname(probs), rbind(by_hand(new[1, ]), by_hand(new[2, ])))
  # The scale is the full one, as in the samplers, also for a fit made while
  # `mean_term = FALSE` asked for D + S.
  old <- fit
  old$model$mean_term <- FALSE
  expect_equal(unname(predict(old, new, data = x)), unname(probs))
  expect_identical(predict(fit, new, data = x, type = "class"), c(1L, 2L))
  # With edges in the prior the new cluster averages over graphs, and
  # leaves the caller's random numbers alone.
  fit$model$edge_prob <- 0.5
  set.seed(2)
  before <- .Random.seed
  mixed <- predict(fit, new, data = x)
  expect_identical(.Random.seed, before)
  expect_false(isTRUE(all.equal(mixed, probs)))
  expect_error(predict(fit, new), "`data` must be given")
  expect_error(predict(fit, new, data = x + 1), "`data` must be the data the fit was made on")
  # Each message names the argument that is wrong.
  expect_error(predict(fit, replace(new, 1, NA), data = x), "^`newdata` must not contain missing",
    class = "chordmix_input_error"
  )
  expect_error(predict(fit, new, data = "x"), "^`data` must be a numeric matrix",
    class = "chordmix_input_error"
  )
})

test_that("new observations are matched to the fit's variables by name and refused far outside the data", {
  set.seed(4)
  x <- cbind(a = c(1, 2, 0, 3, 1), b = c(2, 1, 1, 4, 0), c = c(0, 1, 3, 1, 2))
  mixture <- graph_fit(x, c(1, 0, 0), standardize = TRUE)
  mixture$data <- x
  series <- graph_fit(x, c(1, 0, 0), standardize = TRUE, class = "ihmm_ggm")
  series$data <- x
  series$traces[c("alpha", "gamma")] <- 1
  new <- rbind(c(a = 1.5, b = 2, c = 1), c(0, 3, 2), c(2, 2, 2))
  for (fit in list(mixture, series)) {
    info <- class(fit)[1]
    probs <- predict(fit, new)
    expect_equal(predict(fit, new[, c(3, 1, 2)]), probs, info = info)
    expect_equal(predict(fit, as.data.frame(new[, c(2, 3, 1)])), probs, ignore_attr = TRUE, info = info)
    expect_equal(predict(fit, unname(new)), probs, ignore_attr = TRUE, info = info)
    refused <- list(
      list(new[, 1:2], "it lacks `c`\\.$"),
      list(cbind(new, d = 1), "it has `d`, not a variable of the fit"),
      list(`colnames<-`(new, c("a", "b", "a")), "it lacks `c` and repeats `a`"),
      list(unname(new[, 1:2]), "`newdata` must have the fit's 3 variables, not 2\\."),
      list(new * 1e160, "`newdata` has values as large as 1.98e\\+160 standard deviations .* \\(in `a`, `b` and `c`\\)"),
      list(new[, c(1, 1, 1)], "lacks `b` and `c` and repeats `a`"),
      list(replace(new, 4, 1e7), "as large as 6.59e\\+06 standard deviations from the data's centre \\(in `b`\\)")
    )
    for (case in refused) {
      expect_error(predict(fit, case[[1]]), case[[2]], class = "chordmix_input_error", info = info)
    }
  }
  tiny <- graph_fit(x * 1e-10, c(1, 0, 0), standardize = TRUE)
  tiny$data <- x * 1e-10
  expect_error(predict(tiny, new * 1e300), "values beyond the largest double once standardised",
    class = "chordmix_input_error"
  )
  # Unstandardised, the limit is on the values themselves.
  plain <- graph_fit(x, c(1, 0, 0))
  plain$data <- x
  expect_error(predict(plain, replace(new, 1, -2e6)), "as large as 2e\\+06 \\(in `a`\\), too far outside",
    class = "chordmix_input_error"
  )
  expect_error(
    chordmix:::normalise_scores(rbind(c(0, 1), c(NaN, -Inf)), quote(predict())),
    "`newdata` row 2 could not be scored", class = "chordmix_numeric_error"
  )
})

test_that("predict() on a segmentation filters new steps into the state of their regime", {
  set.seed(1)
  x <- regime_series$x
  fit <- ihmm_ggm(x[1:250, ], n_burn = 100, n_reps = 100, progress = FALSE)
  states <- cluster_estimate(fit)[c(250, 1, 101)]
  # The series continues in its last regime, then jumps to the first two.
  new <- x[c(251:253, 1:3, 101:103), ]
  probs <- predict(fit, new)
  expect_identical(colnames(probs), c(as.character(seq_len(ncol(probs) - 1)), "new"))
  expect_equal(rowSums(probs), rep(1, 9))
  expect_identical(predict(fit, new, type = "cl"), rep(states, each = 3))
  expect_gt(min(probs[cbind(1:9, rep(states, each = 3))]), 0.99)
  expect_identical(predict(fit, new, series = x[1:250, ]), probs)
  bare <- fit
  bare$data <- NULL
  expect_error(predict(bare, new), "`series` must be given", class = "chordmix_input_error")
  expect_error(predict(fit, unname(new[, 1:2])), "`newdata` must have the fit's 4 variables, not 2")
})

test_that("the transition estimate adds the draws' mean counts, mapped to the estimated states, to the HDP's mass", {
  labels <- c(1L, 1L, 2L, 2L)
  # The second draw numbers the states the other way round: the same counts.
  fit <- list(labels = rbind(labels, 3L - labels), traces = data.frame(alpha = 1, gamma = 1))
  beta <- (c(2, 2, 0) + 1 / 3) / 5
  mass <- rbind(c(1, 1, 0), c(0, 1, 0), 0) + matrix(beta, 3, 3, byrow = TRUE)
  expect_equal(chordmix:::transition_estimate(fit, labels), mass / rowSums(mass))
  # kappa adds to the diagonal.
  fit$traces$kappa <- 2
  sticky <- mass + diag(2, 3)
  expect_equal(chordmix:::transition_estimate(fit, labels), sticky / rowSums(sticky))
})

test_that("choices take unique abbreviations and refuse others", {
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  fit <- graph_fit(x, 1)
  fit$data <- x
  expect_identical(predict(fit, rbind(c(1, 2)), type = "c"), predict(fit, rbind(c(1, 2)), type = "class"))
  expect_identical(cluster_estimate(fit, loss = "bin"), cluster_estimate(fit, loss = "binder"))
  expect_error(predict(fit, rbind(c(1, 2)), type = ""), "`type` must be one of \"prob\" or \"class\", not \"\"")
  expect_error(predict(fit, rbind(c(1, 2)), type = "classes"), "not \"classes\"")
})
