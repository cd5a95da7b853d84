# predict() for mixtures: recovery of held-out clusters, and the predictive
# densities against a case computed by hand.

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

test_that("predict() weighs the clusters' product-of-t predictive densities as the Dirichlet process does", {
  # One cluster of four, two variables without an edge: each density is a
  # product of univariate t's.
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  fit <- graph_fit(x, 0)
  fit$traces$alpha <- rep(0.5, nrow(fit$traces))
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
  expect_error(predict(fit, new), "`data` must be given")
  expect_error(predict(fit, new[, 1, drop = FALSE], data = x), "`newdata` must have the fit's 2 variables, not 1")
  expect_error(predict(fit, new, data = x + 1), "`data` must be the data the fit was made on")
  # Each message names the argument that is wrong.
  expect_error(predict(fit, replace(new, 1, NA), data = x), "^`newdata` must not contain missing",
    class = "chordmix_input_error"
  )
  expect_error(predict(fit, new, data = "x"), "^`data` must be a numeric matrix",
    class = "chordmix_input_error"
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
  expect_error(predict(fit, new[, 1:2]), "`newdata` must have the fit's 4 variables, not 2")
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
