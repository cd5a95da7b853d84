test_that("pooling adds the counts and keeps each chain's burn-in", {
  set.seed(11)
  a <- fake_fit(n_reps = 4L, n_burn = 2L)
  b <- fake_fit(n_reps = 7L, n_burn = 5L)
  c <- fake_fit(n_reps = 1L, n_burn = 0L)

  pooled <- pool_chains(a, b, c)
  expect_s3_class(pooled, "dpm_ggm")
  expect_identical(names(pooled), names(a))
  expect_identical(pooled$co_clust, a$co_clust + b$co_clust + c$co_clust)
  expect_identical(
    pooled$edge_counts,
    a$edge_counts + b$edge_counts + c$edge_counts
  )
  expect_identical(pooled$n_reps, 12L)
  expect_identical(pooled$n_kept, 12L)
  expect_identical(pooled$n_burn, c(2L, 5L, 0L))
  expect_identical(pooled$thin, c(1L, 1L, 1L))
  expect_identical(pooled$n_chains, 3L)
  kept <- c("sampler", "prior", "model", "start", "variables", "data_dims", "data_fingerprint", "call")
  expect_identical(pooled[kept], a[kept])
  # Traces and label draws are stacked in the same chain order.
  expect_identical(pooled$traces$chain, rep(1:3, c(4L, 7L, 1L)))
  expect_identical(pooled$traces$alpha, c(a$traces$alpha, b$traces$alpha, c$traces$alpha))
  expect_identical(pooled$labels, rbind(a$labels, b$labels, c$labels))

  # A list gives the same as separate arguments, and pooling is associative:
  # a pooled fit counts as its chains.
  expect_identical(pool_chains(list(a, b, c)), pooled)
  expect_identical(pool_chains(pool_chains(a, b), c), pooled)
  expect_identical(pool_chains(a, pool_chains(b, c)), pooled)
})

test_that("pooled infinite-HMM traces carry consecutive chain numbers", {
  set.seed(12)
  a <- fake_fit("ihmm_ggm", n_reps = 3L)
  b <- fake_fit("ihmm_ggm", n_reps = 0L)
  c <- fake_fit("ihmm_ggm", n_reps = 2L)

  pooled <- pool_chains(a, b, c)
  expect_s3_class(pooled, "ihmm_ggm")
  traces <- pooled$traces
  expect_identical(names(traces), c("n_states", "n_occupied", "alpha", "gamma", "chain"))
  expect_identical(traces$chain, c(1L, 1L, 1L, 3L, 3L))
  expect_identical(traces$alpha, c(a$traces$alpha, c$traces$alpha))
  expect_identical(traces$n_states, c(a$traces$n_states, c$traces$n_states))
  expect_identical(rownames(traces), as.character(1:5))
  expect_identical(pooled$n_chains, 3L)

  # Pooled fits inside a pool keep their chains apart, renumbered in order.
  expect_identical(
    pool_chains(c, pool_chains(a, b))$traces$chain,
    c(1L, 1L, 2L, 2L, 2L)
  )
  expect_identical(pool_chains(pool_chains(a, b), c), pooled)
  # A single fit gains the column too.
  expect_identical(pool_chains(a)$traces$chain, rep(1L, 3L))
  # A fit given twice, a pool too, is named; distinct chains and chains
  # without kept sweeps are not.
  expect_warning(pool_chains(a, b, a), "Fit 1 and fit 3 hold the same draws",
    class = "chordmix_duplicate_chains"
  )
  expect_warning(pool_chains(first = pool_chains(a, c), again = pool_chains(a, c)),
    "Fit `first` and fit `again` hold the same draws", class = "chordmix_duplicate_chains"
  )
  expect_no_warning(pool_chains(a, b, c))
  empty <- fake_fit(n_reps = 0L)
  expect_no_warning(pool_chains(empty, empty))
})

test_that("pool_chains() refuses what it cannot pool", {
  set.seed(13)
  a <- fake_fit()
  ih <- fake_fit("ihmm_ggm")
  incomplete <- a
  incomplete$data_fingerprint <- NULL
  pooled_ih <- suppressWarnings(pool_chains(ih, ih), classes = "chordmix_duplicate_chains")
  pooled_ih$traces$chain <- NULL
  broken <- function(fit, ...) {
    fields <- list(...)
    fit[names(fields)] <- fields
    fit
  }
  # Arguments, then the pattern the error must match.
  cases <- list(
    list(list(), "at least one fit"),
    list(list(list()), "at least one fit"),
    list(list(a, 1:3), "Fit 2 is not a chordmix fit.*\"integer\""),
    list(list(a, other = lm(dist ~ speed, cars)),
         "Fit `other` is not a chordmix fit.*\"lm\""),
    list(list(a, incomplete),
         "Fit 2 is not a complete chordmix fit.*`data_fingerprint`"),
    list(list(a, broken(a, n_chains = 0L)),
         "`n_chains` of fit 2 must be at least 1, not 0"),
    list(list(a, broken(a, n_reps = "4")),
         "`n_reps` of fit 2 must be a single whole number, not \"4\""),
    list(list(a, broken(a, n_burn = 1:2)),
         "`n_burn` of fit 2 must have length 1; it has length 2"),
    list(list(ih, broken(ih, traces = list())),
         "`traces` of fit 2 is not a data frame: it has class \"list\""),
    list(list(a, ih),
         "Fit 2 must have the class of fit 1, \"dpm_ggm\", not \"ihmm_ggm\": fits of different classes"),
    list(list(a, fake_fit(n = 5L)),
         "Fit 2 must be made on the data of fit 1, of dimensions 4 x 3, not on data of dimensions 5 x 3"),
    list(list(a, fake_fit(p = 4L)), "dimensions 4 x 3, not on data of dimensions 4 x 4"),
    list(list(a, fake_fit(fingerprint = "ffff")),
         "must be made on the data of fit 1; their data fingerprints differ"),
    list(list(a, fake_fit(variables = c("a", "b", "c"))),
         "Fit 2 must name its variables as fit 1 does"),
    list(list(a, fake_fit(sampler = "slice")),
         "the sampler of fit 1, \"gibbs\", not \"slice\""),
    list(list(a, fake_fit(standardize = FALSE)),
         "Fit 2 must be made with the standardisation of fit 1 \\(standardize = TRUE\\), not standardize = FALSE"),
    list(list(a, fake_fit(prior = ggm_prior(edge_prob = 0.2))),
         "Fit 2 must be made with the prior of fit 1; their `edge_prob` differ"),
    list(list(a, fake_fit(prior = ggm_prior(scale = 2))),
         "their `scale` differ"),
    list(list(a, fake_fit(alpha = c(1, 2, 1))), "their `alpha_prior` differ"),
    list(list(a, broken(a, n_kept = -1L)),
         "`n_kept` of fit 2 must be at least 0, not -1"),
    list(list(a, broken(a, thin = 1:3)),
         "`thin` of fit 2 must have length 1; it has length 3"),
    list(list(a, broken(a, labels = matrix(1L, 4, 2))),
         "`labels` of fit 2 must be NULL or a matrix with one column per observation"),
    list(list(ih, pooled_ih),
         "`traces` of fit 2 must have a `chain` column, as the fit holds 2 chains"),
    # Four kept sweeps of 2^31 - 1 recorded ones, thinned to match.
    list(list(broken(a, n_reps = .Machine$integer.max, thin = 536870911L), a),
         "total `n_reps` of the fits must be at most 2147483647, not 2147483651")
  )
  for (case in cases) {
    expect_error(do.call(pool_chains, case[[1]]), case[[2]],
                 class = "chordmix_input_error")
  }
})

test_that("chains of one posterior pool across thinning, starts and kept labels", {
  set.seed(14)
  a <- fake_fit(n_reps = 4L, thin = 1L)
  b <- fake_fit(n_reps = 9L, thin = 3L, alpha = c(5, 1, 1))
  no_labels <- fake_fit(n_reps = 2L, labels = FALSE)
  # Priors equal once resolved pool too.
  same_prior <- fake_fit(prior = ggm_prior(scale = 1, mean = 0))

  pooled <- pool_chains(a, b, same_prior)
  expect_identical(pooled$thin, c(1L, 3L, 1L))
  expect_identical(pooled$n_kept, 4L + 3L + 4L)
  expect_identical(pooled$n_reps, 4L + 9L + 4L)
  expect_equal(similarity_matrix(pooled), (a$co_clust + b$co_clust + same_prior$co_clust) / 11)
  expect_output(print(pooled), "17 recorded sweeps, pooled over 3 chains, 11 kept \\(thin = 1/3/1\\)")
  expect_identical(dim(pooled$labels), c(11L, 4L))
  # A chain without label draws leaves the pooled fit without them.
  pooled <- pool_chains(a, no_labels)
  expect_true("labels" %in% names(pooled))
  expect_null(pooled$labels)
})

test_that("two real mixture chains pool into one fit the accessors read", {
  x <- gmm_clusters$x[c(1:12, 51:62), 1:3]
  set.seed(21)
  a <- dpm_ggm(x, n_burn = 3, n_reps = 6, progress = FALSE)
  b <- dpm_ggm(x, n_burn = 5, n_reps = 4, progress = FALSE)

  pooled <- pool_chains(a, b)
  expect_null(pooled$co_clust)
  expect_identical(pooled$edge_counts, a$edge_counts + b$edge_counts)
  expect_identical(pooled$n_burn, c(3L, 5L))
  expect_identical(pooled$traces$chain, rep(1:2, c(6L, 4L)))
  expect_identical(pooled$labels, rbind(a$labels, b$labels))
  expect_equal(similarity_matrix(pooled),
               (6 * similarity_matrix(a) + 4 * similarity_matrix(b)) / 10)
  expect_equal(edge_probabilities(pooled),
               (a$edge_counts + b$edge_counts) / 10, ignore_attr = TRUE)
  expect_length(cluster_estimate(pooled), nrow(x))
  expect_output(print(pooled), "2 chains")
  expect_output(
    print(summary(pooled)),
    "sweeps: +3/5 burn-in sweeps per chain and 10 recorded sweeps, pooled over 2 chains"
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_silent(plot(pooled))

  # Chains on other data, or of the other sampler, stay apart.
  quick <- function(x, ...) {
    dpm_ggm(x, n_burn = 1, n_reps = 1, progress = FALSE, ...)
  }
  expect_error(pool_chains(a, quick(x[-1, ])),
               "dimensions 24 x 3, not on data of dimensions 23 x 3")
  expect_error(pool_chains(a, quick(x + 1)), "fingerprints differ")
  expect_error(pool_chains(a, quick(x, sampler = "slice")),
               "not \"slice\"")
  expect_error(pool_chains(a, quick(x, prior = ggm_prior(df = 5))), "their `df` differ")
  expect_error(pool_chains(a, quick(x, standardize = FALSE)), "standardize = FALSE")
  # Another start and starting concentration are the same posterior.
  expect_identical(pool_chains(a, quick(x, start = "kmeans", alpha_start = 3))$n_kept, 7L)
})

test_that("two real infinite-HMM chains pool with their traces apart", {
  x <- regime_series$x[c(1:15, 101:115), 1:3]
  set.seed(22)
  a <- ihmm_ggm(x, n_burn = 2, n_reps = 4, progress = FALSE)
  b <- ihmm_ggm(x, n_burn = 2, n_reps = 3, progress = FALSE)

  pooled <- pool_chains(a, b)
  expect_equal(similarity_matrix(pooled),
               (4 * similarity_matrix(a) + 3 * similarity_matrix(b)) / 7)
  expect_identical(pooled$edge_counts, a$edge_counts + b$edge_counts)
  expect_identical(pooled$traces$chain, rep(1:2, c(4L, 3L)))
  expect_identical(pooled$traces[names(a$traces)], rbind(a$traces, b$traces))
  expect_length(cluster_estimate(pooled), nrow(x))
  # The states table counts the recorded sweeps of both chains.
  s <- summary(pooled)
  expect_identical(sum(s$n_states), 7L)
  expect_output(
    print(s),
    "sweeps:  2 burn-in sweeps per chain and 7 recorded sweeps, pooled over 2 chains"
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(withVisible(plot(pooled)), list(value = pooled, visible = FALSE))

  other <- ihmm_ggm(x[-1, ], n_burn = 1, n_reps = 1, progress = FALSE)
  expect_error(pool_chains(a, other), "dimensions 30 x 3, not on data of dimensions 29 x 3")
})
