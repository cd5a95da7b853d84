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
