# The accessors on fits with fabricated counts, so every expected value is
# known exactly.
# The counts are over n_kept kept sweeps of n_kept * thin recorded ones.
fabricated_fit <- function(co_clust, edge_counts, n_kept, variables, class = "dpm_ggm",
                           thin = 1L) {
  storage.mode(co_clust) <- "integer"
  storage.mode(edge_counts) <- "integer"
  colnames(edge_counts) <- edge_names(variables)
  n <- nrow(co_clust)
  fields <- list(co_clust, edge_counts, n_burn = 0L, n_reps = n_kept * thin,
    variables = variables, call = quote(fabricated()), data_dims = c(n, length(variables)),
    data_fingerprint = "0", thin = thin, n_kept = n_kept
  )
  if (class == "dpm_ggm") {
    traces <- data.frame(n_clusters = rep(2L, n_kept), alpha = rep(1, n_kept))
    do.call(new_dpm_ggm, c(fields, list(sampler = "gibbs", traces = traces)), quote = TRUE)
  } else {
    traces <- data.frame(
      n_states = rep(2L, n_kept), n_occupied = rep(2L, n_kept),
      alpha = rep(1, n_kept), gamma = rep(1, n_kept)
    )
    do.call(new_ihmm_ggm, c(fields, list(traces = traces)), quote = TRUE)
  }
}

# Observations 1 and 3 usually together, as are 2 and 4.
co_four <- matrix(c(
  10, 1, 8, 0,
  1, 10, 2, 9,
  8, 2, 10, 1,
  0, 9, 1, 10
), 4, 4)

test_that("similarity_matrix() and edge_probabilities() divide the counts by the kept sweeps", {
  edges <- rbind(c(10, 5, 0), c(2, 0, 7), c(0, 0, 0), c(10, 10, 10))
  old <- fabricated_fit(co_four, edges, n_kept = 10L, variables = c("a", "b", "c"))
  old$thin <- NULL
  old$n_kept <- NULL
  fits <- list(
    fabricated_fit(co_four, edges, n_kept = 10L, variables = c("a", "b", "c")),
    fabricated_fit(co_four, edges, n_kept = 10L, variables = c("a", "b", "c"), thin = 3L),
    fabricated_fit(co_four, edges, n_kept = 10L, variables = c("a", "b", "c"), class = "ihmm_ggm"),
    # A fit made before thinning kept all its n_reps sweeps.
    old
  )
  for (fit in fits) {
    expect_equal(similarity_matrix(fit), co_four / 10)
    probs <- edge_probabilities(fit)
    expect_equal(unname(probs), edges / 10)
    expect_identical(colnames(probs), c("a-b", "a-c", "b-c"))
    # Observation 2: a-b 0.2, a-c 0, b-c 0.7.
    expect_equal(
      edge_probabilities(fit, i = 2),
      matrix(c(0, 0.2, 0, 0.2, 0, 0.7, 0, 0.7, 0), 3, 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
    )
  }
})

test_that("edge_probabilities() places every pair of a larger graph", {
  p <- 5
  variables <- paste0("v", 1:p)
  edges <- matrix(seq_len(p * (p - 1) / 2), 1)
  fit <- fabricated_fit(matrix(100, 1, 1), edges, n_kept = 100L, variables = variables)
  one <- edge_probabilities(fit, i = 1)
  expect_equal(one, t(one))
  expect_equal(diag(one), rep(0, p), ignore_attr = TRUE)
  # Pair (a, b), a < b, is entry a p - a (a + 1) / 2 + (b - a - 1) (0-based).
  for (a in 0:(p - 2)) {
    for (b in (a + 1):(p - 1)) {
      m <- a * p - a * (a + 1) / 2 + (b - a - 1)
      expect_equal(one[a + 1, b + 1], (m + 1) / 100)
    }
  }
})

# Expected losses computed from their definitions.
binder_loss <- function(labels, s) {
  same <- outer(labels, labels, "==")
  sum((same * (1 - s) + (!same) * s)[upper.tri(s)])
}
vi_loss <- function(labels, draws) {
  entropy <- function(counts) {
    p <- counts[counts > 0] / sum(counts)
    -sum(p * log(p))
  }
  mean(apply(draws, 1, function(d) {
    2 * entropy(table(labels, d)) - entropy(table(labels)) - entropy(table(d))
  }))
}

# A fit whose counts and label draws come from the draws given, one per row.
draws_fit <- function(draws, class = "dpm_ggm") {
  n <- ncol(draws)
  co <- Reduce(`+`, lapply(seq_len(nrow(draws)), function(m) outer(draws[m, ], draws[m, ], "==")))
  fit <- fabricated_fit(co, matrix(0, n, 0), n_kept = nrow(draws), variables = "a", class = class)
  fit$labels <- draws
  fit
}

# Every partition of n items, as restricted growth strings.
all_partitions <- function(n) {
  grow <- function(prefix) {
    if (length(prefix) == n) {
      return(list(prefix))
    }
    unlist(lapply(seq_len(max(prefix) + 1), function(k) grow(c(prefix, k))), recursive = FALSE)
  }
  grow(1L)
}

test_that("without label draws, the VI estimate falls back to the Binder cut of the tree and says so", {
  cases <- list(
    # Observations 1 and 3 usually together, as are 2 and 4; labels are
    # numbered by first appearance.
    list(co_four, c(1L, 2L, 1L, 2L)),
    # Every pair shared half the time: every cut has the same loss, and the
    # one with the fewest clusters is kept.
    list(`diag<-`(matrix(5, 4, 4), 10), rep(1L, 4)),
    # Never together: singletons.
    list(diag(10, 3), 1:3),
    list(matrix(10, 1, 1), 1L)
  )
  for (case in cases) {
    fit <- fabricated_fit(case[[1]], matrix(0, nrow(case[[1]]), 0), n_kept = 10L, variables = "a")
    expect_message(estimate <- cluster_estimate(fit), "keeps no label draws")
    expect_identical(estimate, case[[2]])
    # Binder's loss needs only the similarities, so it is searched for.
    expect_identical(expect_silent(cluster_estimate(fit, loss = "binder")), case[[2]])
  }
})

test_that("the tree cut is the best cut and the Binder search does no worse", {
  set.seed(10)
  n <- 9
  n_reps <- 20L
  for (trial in 1:5) {
    groups <- sample(1:3, n, replace = TRUE)
    co <- matrix(rbinom(n * n, n_reps, ifelse(outer(groups, groups, "=="), 0.7, 0.25)), n, n)
    co[lower.tri(co)] <- t(co)[lower.tri(co)]
    diag(co) <- n_reps
    s <- co / n_reps
    tree <- stats::hclust(stats::as.dist(1 - s), method = "average")
    losses <- vapply(1:n, function(k) binder_loss(stats::cutree(tree, k), s), numeric(1))
    fit <- fabricated_fit(co, matrix(0, n, 0), n_reps, "a", thin = 2L)
    cut <- suppressMessages(cluster_estimate(fit))
    expect_equal(binder_loss(cut, s), min(losses))
    expect_identical(cut, match(cut, unique(cut)))
    expect_lte(binder_loss(cluster_estimate(fit, loss = "binder"), s), min(losses) + 1e-9)
  }
})

test_that("both losses find the partition the draws concentrate on", {
  set.seed(3)
  truth <- rep(c(1L, 2L, 3L), c(20, 15, 5))
  draws <- t(replicate(60, {
    d <- truth
    moved <- sample(length(d), 3)
    d[moved] <- sample(1:5, 3, replace = TRUE)
    match(d, unique(d))
  }))
  for (class in c("dpm_ggm", "ihmm_ggm")) {
    fit <- draws_fit(draws, class)
    for (loss in c("VI", "binder")) {
      expect_identical(cluster_estimate(fit, loss = loss), truth)
    }
  }
})

test_that("the search attains the least expected loss over every partition of six", {
  set.seed(4)
  partitions <- all_partitions(6)
  for (trial in 1:3) {
    base <- sample(1:2, 6, replace = TRUE)
    draws <- t(replicate(15, {
      d <- ifelse(runif(6) < 0.3, sample(1:4, 6, replace = TRUE), base)
      match(d, unique(d))
    }))
    fit <- draws_fit(draws)
    s <- similarity_matrix(fit)
    best_vi <- min(vapply(partitions, vi_loss, numeric(1), draws = draws))
    best_binder <- min(vapply(partitions, binder_loss, numeric(1), s = s))
    expect_equal(vi_loss(cluster_estimate(fit), draws), best_vi)
    expect_equal(binder_loss(cluster_estimate(fit, loss = "binder"), s), best_binder)
  }
})

test_that("VI keeps together the group whose every split is uncertain, where Binder splits it into singletons", {
  # Items 1-4 always together; items 5-10 split into two halves of three,
  # each of the ten ways equally often, so each of their pairs is together
  # 40% of the time.
  halves <- utils::combn(6, 3)
  halves <- halves[, halves[1, ] == 1]
  draws <- t(apply(halves, 2, function(h) c(rep(1L, 4), ifelse(1:6 %in% h, 2L, 3L))))
  fit <- draws_fit(draws)
  expect_identical(cluster_estimate(fit), rep(1:2, c(4, 6)))
  expect_identical(cluster_estimate(fit, loss = "binder"), c(rep(1L, 4), 2:7))
})

test_that("cluster_estimate() leaves the session's random numbers alone and refuses bad options", {
  fit <- draws_fit(rbind(c(1L, 1L, 2L), c(1L, 2L, 2L)))
  set.seed(5)
  before <- .Random.seed
  first <- cluster_estimate(fit)
  expect_identical(.Random.seed, before)
  expect_identical(cluster_estimate(fit), first)
  expect_error(cluster_estimate(fit, loss = "vi"), '`loss` must be one of "VI" or "binder", not "vi"')
  expect_error(cluster_estimate(fit, n_runs = 0), "`n_runs` must be at least 1, not 0")
})

test_that("cluster_probabilities() averages the similarities to each cluster's other members", {
  fit <- fabricated_fit(co_four, matrix(0, 4, 0), n_kept = 10L, variables = "a")
  probs <- cluster_probabilities(fit, estimate = c(1, 2, 1, 2))
  # Observation 1: 0.8 to its partner 3, mean(0.1, 0) to cluster 2.
  expect_equal(probs[1, ], c(`1` = 0.8, `2` = 0.05) / 0.85)
  expect_equal(probs[2, ], c(`1` = 0.15, `2` = 0.9) / 1.05)
  # Alone in its cluster, an observation scores 1 there.
  alone <- cluster_probabilities(fit, estimate = c(1, 2, 1, 3))
  expect_equal(alone[4, ], c(`1` = 0.05, `2` = 0.9, `3` = 1) / 1.95)
  expect_error(cluster_probabilities(fit, estimate = 1:3), "`estimate` must be 4 cluster labels")
  expect_error(cluster_probabilities(fit, estimate = c(0, 1, 1, 2)), "`estimate` must be 4 cluster labels")
})

test_that("cluster_probabilities() rows sum to 1 and pick the estimate where the draws agree", {
  set.seed(6)
  truth <- rep(1:3, c(8, 6, 4))
  # Observations 17 and 18 flip between clusters 3 and 2.
  draws <- t(vapply(1:30, function(m) {
    d <- truth
    d[sample(18, 1)] <- 4L
    if (m <= 12) d[17:18] <- 2L
    match(d, unique(d))
  }, integer(18)))
  for (class in c("dpm_ggm", "ihmm_ggm")) {
    fit <- draws_fit(draws, class)
    probs <- cluster_probabilities(fit)
    expect_identical(dim(probs), c(18L, 3L))
    expect_equal(rowSums(probs), rep(1, 18))
    expect_identical(max.col(probs), truth)
    expect_true(all(apply(probs[1:16, ], 1, max) > 0.8))
    # They share 40% of the draws with cluster 2: about 0.4 / (0.73 + 0.4).
    expect_true(all(probs[17:18, 2] > 0.3 & probs[17:18, 3] < 0.7))
  }
})

test_that("adjusted_rand_index() matches worked values", {
  cases <- list(
    list(c(1, 1, 2, 2), c("b", "b", "a", "a"), 1),
    list(c(1, 1, 1, 2, 2, 2), c(1, 1, 2, 2, 3, 3), 8 / 33),
    list(c(1, 1, 2, 2), c(1, 2, 1, 2), -0.5),
    list(rep(1, 5), 1:5, 0),
    list(rep(1, 5), rep(2, 5), 1),
    list(1:5, 5:1, 1),
    list(7, "a", 1)
  )
  for (case in cases) {
    expect_equal(adjusted_rand_index(case[[1]], case[[2]]), case[[3]])
    expect_equal(adjusted_rand_index(case[[2]], case[[1]]), case[[3]])
  }
  expect_equal(adjusted_rand_index(factor(c("x", "y", "x")), c(2L, 1L, 2L)), 1)
  # 10^5 objects in clusters of 2 against clusters of 5: a full table would
  # have 10^9 cells. Four of every five pairs of `a` lie within a cluster of
  # `b` (the fifth, 10j + 5 and 10j + 6, straddles two), so the index is
  # known.
  n <- 1e5
  a <- rep(seq_len(n / 2), each = 2)
  b <- rep(seq_len(n / 5), each = 5)
  pairs_a <- n / 2
  pairs_b <- n / 5 * 10
  expected <- pairs_a * pairs_b / choose(n, 2)
  together <- 4 / 5 * n / 2
  elapsed <- system.time(ari <- adjusted_rand_index(a, b))[["elapsed"]]
  expect_equal(ari, (together - expected) / ((pairs_a + pairs_b) / 2 - expected))
  expect_lt(elapsed, 2)
})

test_that("the accessors refuse fits without kept sweeps and non-fits", {
  empty <- fabricated_fit(matrix(0, 2, 2), matrix(0, 2, 0), n_kept = 0L, variables = "a")
  for (accessor in list(similarity_matrix, edge_probabilities, cluster_estimate)) {
    expect_error(accessor(empty), "`fit` has no kept sweeps \\(n_kept = 0\\)", class = "chordmix_input_error")
    expect_error(accessor(list(co_clust = diag(2))), "`fit` must be a fit from dpm_ggm\\(\\) or ihmm_ggm\\(\\), not a list")
  }
  fit <- fabricated_fit(co_four, matrix(0, 4, 0), n_kept = 10L, variables = "a")
  expect_error(edge_probabilities(fit, i = 5), "`i` must be at most 4, not 5")
  expect_error(edge_probabilities(fit, i = 0), "`i` must be at least 1, not 0")
  expect_error(adjusted_rand_index(1:3, 1:4), "`a` and `b` must have the same length, not 3 and 4")
  expect_error(adjusted_rand_index(c(1, NA), 1:2), "`a` must not contain missing values")
  expect_error(adjusted_rand_index(integer(), integer()), "`a` must be a vector of cluster labels")
})
