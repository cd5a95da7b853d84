# Fabricated fits: the counts are made up, only their structure matters. The
# co-clustering counts are random symmetric matrices so that a transposed or
# misaligned sum would show.
fake_fit <- function(class = c("dpm_ggm", "ihmm_ggm"), n_reps = 4L,
                     n_burn = 2L, n = 4L, p = 3L, fingerprint = "0123abcd",
                     sampler = "gibbs",
                     variables = sprintf("V%d", seq_len(p))) {
  class <- match.arg(class)
  n_pairs <- (p * (p - 1L)) %/% 2L
  top <- min(n_reps, 9L) + 1L
  co <- matrix(sample.int(top, n * n, replace = TRUE) - 1L, n, n)
  co[lower.tri(co)] <- t(co)[lower.tri(co)]
  diag(co) <- n_reps
  pairs <- utils::combn(variables, 2L, paste, collapse = "-")
  edges <- matrix(sample.int(top, n * n_pairs, replace = TRUE) - 1L,
                  n, n_pairs, dimnames = list(NULL, pairs))
  fit <- list(
    co_clust = co, edge_counts = edges, n_burn = n_burn, n_reps = n_reps
  )
  if (class == "dpm_ggm") fit$sampler <- sampler
  fit <- c(fit, list(
    variables = variables, call = quote(fabricated()),
    data_dims = c(n, p), data_fingerprint = fingerprint, n_chains = 1L
  ))
  if (class == "ihmm_ggm") {
    fit$traces <- data.frame(
      alpha = stats::rgamma(n_reps, 1), gamma = stats::rgamma(n_reps, 1),
      n_states = sample.int(4L, n_reps, replace = TRUE)
    )
  }
  structure(fit, class = class)
}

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
  expect_identical(pooled$n_burn, c(2L, 5L, 0L))
  expect_identical(pooled$n_chains, 3L)
  kept <- c("sampler", "variables", "data_dims", "data_fingerprint", "call")
  expect_identical(pooled[kept], a[kept])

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
  expect_identical(names(traces), c("alpha", "gamma", "n_states", "chain"))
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
})

test_that("pool_chains() refuses what it cannot pool", {
  set.seed(13)
  a <- fake_fit()
  ih <- fake_fit("ihmm_ggm")
  incomplete <- a
  incomplete$data_fingerprint <- NULL
  pooled_ih <- pool_chains(ih, ih)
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
    list(list(ih, pooled_ih),
         "`traces` of fit 2 must have a `chain` column, as the fit holds 2 chains"),
    list(list(fake_fit(n_reps = .Machine$integer.max), fake_fit(n_reps = 1L)),
         "total `n_reps` of the fits must be at most 2147483647, not 2147483648")
  )
  for (case in cases) {
    expect_error(do.call(pool_chains, case[[1]]), case[[2]],
                 class = "chordmix_input_error")
  }
})

test_that("two real mixture chains pool into one fit the accessors read", {
  x <- gmm_clusters$x[c(1:12, 51:62), 1:3]
  set.seed(21)
  a <- dpm_ggm(x, n_burn = 3, n_reps = 6, print_every = 0)
  b <- dpm_ggm(x, n_burn = 5, n_reps = 4, print_every = 0)

  pooled <- pool_chains(a, b)
  expect_identical(pooled$co_clust, a$co_clust + b$co_clust)
  expect_identical(pooled$edge_counts, a$edge_counts + b$edge_counts)
  expect_identical(pooled$n_burn, c(3L, 5L))
  expect_equal(similarity_matrix(pooled), (a$co_clust + b$co_clust) / 10,
               ignore_attr = TRUE)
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
    dpm_ggm(x, n_burn = 1, n_reps = 1, print_every = 0, ...)
  }
  expect_error(pool_chains(a, quick(x[-1, ])),
               "dimensions 24 x 3, not on data of dimensions 23 x 3")
  expect_error(pool_chains(a, quick(x + 1)), "fingerprints differ")
  expect_error(pool_chains(a, quick(x, sampler = "slice")),
               "not \"slice\"")
})

test_that("two real infinite-HMM chains pool with their traces apart", {
  x <- regime_series$x[c(1:15, 101:115), 1:3]
  set.seed(22)
  a <- ihmm_ggm(x, n_burn = 2, n_reps = 4, print_every = 0)
  b <- ihmm_ggm(x, n_burn = 2, n_reps = 3, print_every = 0)

  pooled <- pool_chains(a, b)
  expect_identical(pooled$co_clust, a$co_clust + b$co_clust)
  expect_identical(pooled$edge_counts, a$edge_counts + b$edge_counts)
  expect_identical(pooled$traces$chain, rep(1:2, c(4L, 3L)))
  expect_identical(pooled$traces[c("alpha", "gamma", "n_states")],
                   rbind(a$traces, b$traces), ignore_attr = TRUE)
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

  other <- ihmm_ggm(x[-1, ], n_burn = 1, n_reps = 1, print_every = 0)
  expect_error(pool_chains(a, other), "dimensions 30 x 3, not on data of dimensions 29 x 3")
})
