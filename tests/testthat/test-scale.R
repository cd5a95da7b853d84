# Fits that grow linearly in n: label draws in place of the co-clustering
# counts, summaries computed from the draws, fits of the earlier form still
# read.

ns <- asNamespace("chordmix")

# Replaces a constant of the package for the rest of the calling test.
local_constant <- function(name, value, env = parent.frame()) {
  old <- swap_binding(name, value, ns)
  withr::defer(swap_binding(name, old, ns), envir = env)
}

scale_data <- function() gmm_clusters$x[c(1:8, 51:58, 101:108), 1:3]

fit_both_forms <- function(fun, x, ...) {
  set.seed(3)
  draws <- fun(x, n_burn = 3, n_reps = 12, progress = FALSE, ...)
  set.seed(3)
  counts <- fun(x, n_burn = 3, n_reps = 12, progress = FALSE, keep_labels = FALSE, ...)
  list(draws = draws, counts = counts)
}

test_that("label draws give exactly the summaries the co-clustering counts gave", {
  x <- scale_data()
  fits <- list(
    gibbs = fit_both_forms(dpm_ggm, x),
    slice = fit_both_forms(dpm_ggm, x, sampler = "slice"),
    ihmm = fit_both_forms(ihmm_ggm, regime_series$x[c(81:100, 181:200), ])
  )
  for (name in names(fits)) {
    draws <- fits[[name]]$draws
    counts <- fits[[name]]$counts
    # What the run keeps does not change the chain.
    expect_identical(draws$traces, counts$traces, label = name)
    expect_identical(draws$edge_counts, counts$edge_counts, label = name)
    expect_null(draws$co_clust)
    expect_null(counts$labels)
    expect_identical(dim(draws$labels), c(12L, draws$data_dims[1]))
    expect_identical(similarity_matrix(draws), counts$co_clust / 12, label = name)
    n <- draws$data_dims[1]
    i <- c(n, 2L, 2L, 5L)
    expect_identical(similarity_matrix(draws, i = i), counts$co_clust[i, i] / 12, label = name)
    expect_identical(similarity_matrix(counts, i = i), counts$co_clust[i, i] / 12, label = name)
    estimate <- cluster_estimate(draws)
    expect_equal(cluster_probabilities(draws, estimate), cluster_probabilities(counts, estimate),
      label = name
    )
  }
})

# Every partition of 1..n, as label vectors numbered by first appearance.
all_partitions <- function(n) {
  out <- list(1L)
  for (i in seq_len(n - 1) + 1L) {
    out <- unlist(lapply(out, function(p) {
      lapply(seq_len(max(p) + 1L), function(k) c(p, k))
    }), recursive = FALSE)
  }
  out
}

expected_vi <- function(labels, draws) {
  h <- function(counts) -sum(counts / sum(counts) * log(counts / sum(counts)))
  mean(apply(draws, 1, function(d) {
    2 * h(table(paste(labels, d))) - h(table(labels)) - h(table(d))
  }))
}

expected_binder <- function(labels, draws) {
  s <- Reduce(`+`, lapply(seq_len(nrow(draws)), function(m) outer(draws[m, ], draws[m, ], "=="))) /
    nrow(draws)
  same <- outer(labels, labels, "==")
  sum(ifelse(same, 1 - s, s)[upper.tri(s)])
}

test_that("the search from label draws finds the partition of least expected loss", {
  set.seed(11)
  n <- 7
  truth <- c(1L, 1L, 1L, 2L, 2L, 3L, 3L)
  draws <- t(replicate(15, {
    d <- truth
    moved <- sample.int(n, 2)
    d[moved] <- sample.int(4, 2, replace = TRUE)
    match(d, unique(d))
  }))
  candidates <- all_partitions(n)
  for (loss in c("VI", "binder")) {
    score <- if (loss == "VI") expected_vi else expected_binder
    losses <- vapply(candidates, score, numeric(1), draws = draws)
    estimate <- ns$estimate_clusters(list(labels = draws), loss = loss)
    expect_identical(estimate$method, loss)
    expect_equal(score(estimate$labels, draws), min(losses), label = loss)
    # The core's own value of the loss is the one the definition gives.
    out <- .Call(ns$C_chordmix_partition_search, draws, match(loss, c("VI", "binder")) - 1L,
      list(estimate$labels), list(seq_len(n)), 50L
    )
    expect_identical(out$labels, estimate$labels)
    expect_equal(out$expected_loss, score(estimate$labels, draws), label = loss)
  }
})

test_that("the draws of a large fit are thinned to the documented most, and say so", {
  x <- scale_data()
  set.seed(5)
  all_draws <- dpm_ggm(x, n_burn = 2, n_reps = 10, progress = FALSE)
  local_constant("min_label_draws", 3)
  local_constant("max_label_entries", 10)
  set.seed(5)
  fit <- dpm_ggm(x, n_burn = 2, n_reps = 10, progress = FALSE)
  # At most 3 draws of 10 kept sweeps: those of every 4th.
  expect_identical(fit$label_thin, 4L)
  expect_identical(fit$labels, all_draws$labels[c(4, 8), ])
  expect_identical(fit$traces, all_draws$traces)
  expect_output(print(fit), "the labels of every 4th kept sweep kept, 2 draws")
  expect_equal(similarity_matrix(fit, i = 1:3), ns$co_clustering(fit$labels, 1:3) / 2)
  # Two chains share the most; pooled, each keeps its thinning.
  set.seed(5)
  pooled <- suppressWarnings(dpm_ggm(x, n_burn = 2, n_reps = 10, chains = 2, progress = FALSE))
  expect_identical(pooled$label_thin, c(10L, 10L))
  expect_identical(nrow(pooled$labels), 2L)
  expect_identical(ns$label_draw_chains(pooled), 1:2)
  expect_length(cluster_estimate(pooled), nrow(x))
  again <- pool_chains(fit, all_draws)
  expect_identical(again$label_thin, c(4L, 1L))
  expect_identical(ns$label_draw_chains(again), rep(1:2, c(2, 10)))
  skip_if_not_installed("posterior")
  expect_identical(convergence(again)$quantity[3], "estimates")
})

test_that("similarity of every observation is refused beyond the line, a subset never", {
  local_constant("max_similarity_n", 20)
  fit <- dpm_ggm(scale_data(), n_burn = 1, n_reps = 3, progress = FALSE)
  expect_error(similarity_matrix(fit), "24 observations.*only up to 20.*`i`",
    class = "chordmix_input_error"
  )
  expect_identical(dim(similarity_matrix(fit, i = 1:24)), c(24L, 24L))
  # The heat map draws the fit, or a sample of it with a title that says so.
  local_constant("max_heat_map_n", 10)
  shown <- ns$heat_map_sample(rep(1:3, c(20, 3, 1)), 10)
  expect_true(all(c(21, 24) %in% shown) && length(shown) <= 10 && !is.unsorted(shown))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_invisible(plot(fit))
})

test_that("fits of the earlier form, with co-clustering counts, are still read and pooled", {
  old <- readRDS(test_path("fixtures", "old-fits.rds"))
  x <- scale_data()
  for (name in c("with_labels", "counts_only")) {
    fit <- old[[name]]
    expect_false(is.null(fit$co_clust))
    expect_identical(similarity_matrix(fit), fit$co_clust / fit$n_kept)
    expect_length(cluster_estimate(fit, loss = "binder"), nrow(x))
    expect_s3_class(summary(fit), "summary.dpm_ggm")
    expect_equal(unname(rowSums(cluster_probabilities(fit, rep(1:2, 12)))), rep(1, nrow(x)))
  }
  expect_message(cluster_estimate(old$counts_only), "keeps no label draws")
  expect_identical(cluster_estimate(old$with_labels), cluster_estimate(old$with_labels))
  # Chains pool only under one prior: the earlier fits' (the defaults then).
  earlier <- old$with_labels$model
  prior <- ggm_prior(scale = earlier$scale, mean_weight = earlier$mean_weight,
                     edge_prob = earlier$edge_prob)
  new <- dpm_ggm(x, n_burn = 3, n_reps = 12, progress = FALSE, prior = prior)
  # With draws in every fit, the pool keeps the draws.
  pooled <- pool_chains(old$with_labels, new)
  expect_null(pooled$co_clust)
  expect_identical(dim(pooled$labels), c(22L, nrow(x)))
  expect_equal(similarity_matrix(pooled),
    (old$with_labels$co_clust + ns$co_clustering(new$labels, seq_len(nrow(x)))) / 22
  )
  # Counts and draws: the draws are counted.
  mixed <- pool_chains(old$counts_only, new)
  expect_identical(mixed$co_clust, old$counts_only$co_clust + ns$co_clustering(new$labels, 1:24))
  expect_null(mixed$labels)
  local_constant("max_label_entries", 0)
  local_constant("min_label_draws", 4)
  thinned <- dpm_ggm(x, n_burn = 3, n_reps = 12, progress = FALSE, prior = prior)
  expect_error(pool_chains(old$counts_only, thinned), "cannot be pooled.*keep_labels",
    class = "chordmix_input_error"
  )
  expect_output(print(old$ihmm), "Estimated segmentation")
})

test_that("the summaries' arguments are refused with classed errors naming them", {
  fit <- dpm_ggm(scale_data(), n_burn = 1, n_reps = 3, progress = FALSE)
  cases <- list(
    list(quote(cluster_graphs(fit, estimate = list(1, 2))), "`estimate` must be 24 cluster labels"),
    list(quote(cluster_graphs(fit, estimate = NULL)), "`estimate` must be 24 cluster labels.*NULL"),
    list(quote(cluster_graphs("a")), "`fit` must be a fit from dpm_ggm\\(\\) or ihmm_ggm\\(\\)"),
    list(quote(cluster_probabilities(fit, estimate = matrix(1, 24, 1))), "`estimate`"),
    list(quote(cluster_estimate(fit, seed = "a")), "`seed` must be a single whole number"),
    list(quote(cluster_estimate(fit, seed = NULL)), "`seed` must be a single whole number"),
    list(quote(similarity_matrix(fit, i = 0)), "`i` must hold whole numbers from 1 to 24"),
    list(quote(similarity_matrix(fit, i = "a")), "`i` must be numbers of observations"),
    list(quote(similarity_matrix(fit, i = c(1, NA))), "`i` must hold whole numbers"),
    list(quote(similarity_matrix(fit, i = list(1))), "`i` must be numbers of observations")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "chordmix_input_error")
  }
  broken <- fit
  broken$labels <- NULL
  expect_error(similarity_matrix(broken), "keeps neither label draws.*nor co-clustering counts",
    class = "chordmix_input_error"
  )
  broken <- fit
  broken$label_thin <- 0L
  expect_error(cluster_estimate(broken), "`fit\\$label_thin`", class = "chordmix_input_error")
})

test_that("a series of 10^5 steps is segmented in memory linear in its length", {
  # A (T - 1)^2 table of Stirling numbers would be 80 GB here.
  set.seed(3)
  x <- matrix(c(rnorm(5e4), rnorm(5e4, 4)), ncol = 1)
  fit <- ihmm_ggm(x, n_burn = 0, n_reps = 1, progress = FALSE)
  expect_null(fit$co_clust)
  expect_identical(dim(fit$labels), c(1L, 100000L))
})

test_that("the summaries' native routines refuse malformed draws before reading them", {
  draws <- matrix(c(1L, 1L, 2L, 1L, 2L, 2L), 2)
  order <- list(1:3)
  calls <- list(
    quote(.Call(ns$C_chordmix_subset_co_clustering, draws * 1.0, 1:3)),
    quote(.Call(ns$C_chordmix_subset_co_clustering, replace(draws, 1, 4L), 1:3)),
    quote(.Call(ns$C_chordmix_subset_co_clustering, draws, c(1L, 4L))),
    quote(.Call(ns$C_chordmix_cluster_affinity, draws, c(1L, NA, 1L))),
    quote(.Call(ns$C_chordmix_partition_search, draws, 0L, list(NULL), list(c(1L, 1L, 2L)), 50L)),
    quote(.Call(ns$C_chordmix_partition_search, draws, 2L, list(NULL), order, 50L)),
    quote(.Call(ns$C_chordmix_partition_search, draws, 0L, list(NULL, NULL), order, 50L)),
    quote(.Call(ns$C_chordmix_partition_search, draws, 0L, list(c(0L, 1L, 1L)), order, 50L))
  )
  for (call in calls) {
    expect_error(eval(call), "must", label = deparse(call))
  }
})
