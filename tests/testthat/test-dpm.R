# The two mixture routines share their arguments, outputs and sweep loop, so
# every check of the .C interface runs over both.
dmp_routines <- c("run_dmp_routine", "run_dmp_slice_routine")

for (routine in dmp_routines) {
  local({
    routine <- routine
    x <- small_clusters()
    n <- nrow(x)

    test_that(paste(routine, "is reproducible from the seed and advances it"), {
      set.seed(42)
      first <- run_dmp(routine, x, n_burn = 3, n_reps = 5)
      seed_after_first <- .Random.seed
      set.seed(42)
      second <- run_dmp(routine, x, n_burn = 3, n_reps = 5)
      expect_identical(second, first)
      expect_identical(.Random.seed, seed_after_first)
      # Without set.seed() the next call continues the stream and differs.
      third <- run_dmp(routine, x, n_burn = 3, n_reps = 5)
      expect_false(identical(.Random.seed, seed_after_first))
      expect_false(identical(third[c("co_clust", "edge_counts")], first[c("co_clust", "edge_counts")]))
    })

    test_that(paste(routine, "zeroes its outputs and counts every recorded sweep"), {
      set.seed(1)
      out <- run_dmp(routine, x, n_burn = 2, n_reps = 4,
        co_clust = rep(sentinel, n * n), edge_counts = rep(sentinel, n * 3)
      )
      co <- matrix(out$co_clust, n, n)
      expect_equal(co, t(co))
      expect_equal(diag(co), rep(4L, n))
      expect_true(all(co >= 0 & co <= 4))
      expect_true(all(out$edge_counts >= 0 & out$edge_counts <= 4))
    })

    test_that(paste(routine, "with n_reps = 0 records nothing but still burns in"), {
      set.seed(1)
      lines <- capture.output(
        out <- run_dmp(routine, x, n_burn = 2, n_reps = 0, print_every = 1,
          co_clust = rep(sentinel, n * n), edge_counts = rep(sentinel, n * 3)
        )
      )
      expect_identical(lines, progress_lines(burn = 0:1))
      expect_true(all(out$co_clust == 0L))
      expect_true(all(out$edge_counts == 0L))
    })

    test_that(paste(routine, "prints a line before every print_every-th sweep of each phase"), {
      cases <- list(
        list(print_every = 3, lines = progress_lines(burn = c(0, 3, 6), reps = c(0, 3))),
        list(print_every = -3, lines = progress_lines(burn = c(0, 3, 6), reps = c(0, 3))),
        list(print_every = 10, lines = progress_lines(burn = 0, reps = 0)),
        list(print_every = 0, lines = character())
      )
      for (case in cases) {
        set.seed(1)
        lines <- capture.output(
          out <- run_dmp(routine, x, n_burn = 7, n_reps = 4, print_every = case$print_every)
        )
        expect_identical(lines, case$lines, label = paste("print_every =", case$print_every))
      }
    })

    test_that(paste(routine, "with one variable writes no edge counts"), {
      set.seed(1)
      out <- run_dmp(routine, x[, 1, drop = FALSE], n_burn = 2, n_reps = 3,
        edge_counts = rep(sentinel, 5)
      )
      expect_identical(out$edge_counts, rep(sentinel, 5))
      expect_equal(diag(matrix(out$co_clust, n, n)), rep(3L, n))
    })

    test_that(paste(routine, "returns to R on an interrupt, with the stream advanced"), {
      set.seed(7)
      before <- .Random.seed
      err <- with_time_limit(run_dmp(routine, gmm_clusters$x, n_burn = 1e6, n_reps = 0), 0.5)
      expect_s3_class(err, "error")
      expect_match(conditionMessage(err), "time limit")
      expect_false(identical(.Random.seed, before))
      # The next run starts cleanly and is reproducible.
      set.seed(7)
      a <- run_dmp(routine, x, n_burn = 1, n_reps = 2)
      set.seed(7)
      expect_identical(run_dmp(routine, x, n_burn = 1, n_reps = 2), a)
    })

    test_that(paste(routine, "passes a user interrupt on once the stream is handed back"), {
      skip_without_signals()
      set.seed(7)
      before <- .Random.seed
      cond <- with_user_interrupt(run_dmp(routine, gmm_clusters$x, n_burn = 1e6, n_reps = 0))
      expect_s3_class(cond, "interrupt")
      expect_false(identical(.Random.seed, before))
    })
  })
}

test_that("a dpm_ggm fit has the documented fields", {
  x <- small_clusters()
  set.seed(1)
  fit <- dpm_ggm(as.data.frame(x), n_burn = 1, n_reps = 2, progress = FALSE)
  expect_s3_class(fit, "dpm_ggm")
  expect_named(fit, c(
    "co_clust", "edge_counts", "n_burn", "n_reps", "thin", "n_kept", "sampler",
    "prior", "model", "start", "standardize", "center", "scale", "variables",
    "call", "data_dims", "data_fingerprint", "n_chains", "traces", "labels", "label_thin",
    "data"
  ))
  expect_identical(fit$n_burn, 1L)
  expect_identical(fit$n_reps, 2L)
  expect_identical(c(fit$thin, fit$n_kept), c(1L, 2L))
  expect_identical(fit$sampler, "gibbs")
  expect_identical(fit$prior, ggm_prior())
  expect_identical(fit$model[c("n_start", "alpha")], list(n_start = 5L, alpha = c(1, 1, 1)))
  expect_identical(fit$start, "kmeans")
  expect_true(fit$standardize)
  expect_equal(fit$center, colMeans(x))
  expect_equal(fit$scale, apply(x, 2, sd))
  expect_named(fit$traces, c("n_clusters", "alpha"))
  expect_type(fit$traces$n_clusters, "integer")
  expect_type(fit$labels, "integer")
  expect_identical(fit$variables, c("x1", "x2", "x3"))
  expect_identical(fit$data_dims, c(12L, 3L))
  expect_identical(fit$n_chains, 1L)
  expect_identical(fit$call[[1]], quote(dpm_ggm))
  expect_null(fit$co_clust)
  expect_identical(fit$label_thin, 1L)
  expect_type(fit$edge_counts, "integer")
  # The fingerprint follows the numbers, not the container or its names.
  set.seed(1)
  unnamed <- dpm_ggm(unname(x), n_burn = 1, n_reps = 2, progress = FALSE)
  expect_identical(unnamed$data_fingerprint, fit$data_fingerprint)
  expect_identical(unnamed$variables, c("V1", "V2", "V3"))
  expect_match(fit$data_fingerprint, "^[0-9a-f]{32}$")
  other <- dpm_ggm(x + 1, n_burn = 0, n_reps = 0, progress = FALSE)
  expect_false(identical(other$data_fingerprint, fit$data_fingerprint))
})

test_that("dpm_ggm() refuses bad arguments before the core runs", {
  x <- small_clusters()
  cases <- list(
    list(list(x = 1:5), "`x` must be a numeric matrix or a data frame of numeric columns, not an integer vector"),
    list(list(x = matrix("a", 2, 2)), "`x` must be a numeric matrix.*not a character matrix"),
    list(list(x = data.frame(a = 1:2, b = c("u", "v"))), "`x` must have only numeric columns; `b` is not"),
    list(list(x = matrix(TRUE, 2, 2)), "`x` must be a numeric matrix"),
    list(list(x = matrix(numeric(), 0, 2)), "`x` must have at least 1 row; it has 0"),
    list(list(x = matrix(numeric(), 3, 0)), "`x` must have at least one column"),
    list(list(x = replace(x, 5, NA)), "`x` must not contain missing values"),
    list(list(x = replace(x, 5, -Inf)), "`x` must not contain infinite values"),
    list(list(x = x, n_burn = -1), "`n_burn` must be at least 0, not -1"),
    list(list(x = x, n_burn = 1.5), "`n_burn` must be a single whole number, not 1.5"),
    list(list(x = x, n_burn = c(1, 2)), "`n_burn` must be a single whole number, not a double vector of length 2"),
    list(list(x = x, n_reps = NA), "`n_reps` must be a single whole number, not NA"),
    list(list(x = x, n_reps = "10"), "`n_reps` must be a single whole number, not \"10\""),
    list(list(x = x, n_reps = 2^31), "`n_reps` must be at most 2147483647"),
    list(list(x = x, sampler = "metropolis"), "`sampler` must be one of \"gibbs\" or \"slice\", not \"metropolis\""),
    list(list(x = x, sampler = c("slice", "gibbs")), "`sampler` must be one of"),
    list(list(x = x, print_every = 0.5), "`print_every` must be a single whole number"),
    list(list(x = x, print_every = -2^31), "`print_every` must be at least -2147483647"),
    list(
      list(x = matrix(0, 46341, 1), keep_labels = FALSE),
      "`keep_labels` = FALSE keeps the 46,341 x 46,341 co-clustering counts.*2,147,488,281 entries"
    ),
    list(list(x = matrix(0, 1, 70000)), "`x` is too large: the edge counts would need")
  )
  for (case in cases) {
    expect_error(do.call(dpm_ggm, case[[1]]), case[[2]], class = "chordmix_input_error")
  }
  err <- tryCatch(dpm_ggm(x, n_burn = -1), error = identity)
  expect_identical(conditionCall(err)[[1]], quote(dpm_ggm))
})

test_that("print, summary and plot describe a dpm_ggm fit", {
  x <- small_clusters()
  set.seed(2)
  fit <- dpm_ggm(x, n_burn = 5, n_reps = 5, progress = FALSE)
  k <- max(cluster_estimate(fit))
  expect_output(print(fit), sprintf("12 observations of 3 variables; 5 burn-in and 5 recorded sweeps"))
  expect_output(print(fit), sprintf("Estimated clusters \\(VI loss\\): %d", k))
  s <- summary(fit)
  expect_s3_class(s, "summary.dpm_ggm")
  expect_identical(sum(s$clusters$size), 12L)
  expect_length(s$edges, k)
  expect_true(all(unlist(s$edges) > 0.5))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(fit), fit)

  thinned <- dpm_ggm(x, n_burn = 1, n_reps = 9, thin = 3, progress = FALSE)
  expect_output(print(thinned), "1 burn-in and 9 recorded sweeps, 3 kept \\(thin = 3\\)")
  expect_identical(summary(thinned)[c("thin", "n_kept")], list(thin = 3L, n_kept = 3L))
  for (sweeps in list(c(1, 0, 1), c(1, 2, 3))) {
    empty <- dpm_ggm(x, n_burn = sweeps[1], n_reps = sweeps[2], thin = sweeps[3], progress = FALSE)
    expect_output(print(empty), "No kept sweeps")
    expect_output(print(summary(empty)), "nothing to summarise")
    expect_error(plot(empty), "`x` has no kept sweeps \\(n_kept = 0\\)")
  }
})

test_that("standardised fits do not depend on the units of the data", {
  x <- gmm_clusters$x
  fit_on <- function(data) {
    set.seed(9)
    dpm_ggm(data, n_burn = 100, n_reps = 60, progress = FALSE)
  }
  reference <- fit_on(x)
  estimate <- cluster_estimate(reference)
  expect_gte(adjusted_rand_index(estimate, gmm_clusters$labels), 0.9)
  # Magnitudes whose squares overflow or underflow a double standardise the
  # same way, and so does a large offset.
  for (data in list(x * 1e8, x + 1e7, x * 1e154, x * 1e-200, x * 1e300, x + 1e15)) {
    fit <- fit_on(data)
    expect_gte(adjusted_rand_index(cluster_estimate(fit), estimate), 0.95)
    expect_identical(colnames(fit$edge_counts), colnames(reference$edge_counts))
  }
  expect_equal(fit_on(x + 1e7)$center, colMeans(x) + 1e7)
  expect_equal(fit_on(x * 1e-200)$scale, apply(x, 2, stats::sd) * 1e-200)
  # A spread beyond the largest double cannot be standardised.
  expect_error(dpm_ggm(cbind(c(-1.7e308, 1.7e308), 1:2), progress = FALSE),
               "`x` cannot be standardised: the standard deviation of `V1` is beyond",
               class = "chordmix_input_error")
  # Unstandardised, such data are refused rather than fitted badly.
  expect_error(dpm_ggm(x * 1e8, standardize = FALSE), "`x` has values as large as",
               class = "chordmix_input_error")
})

test_that("both samplers recover three well-separated clusters and their graphs", {
  x <- gmm_clusters$x
  truth <- gmm_clusters$labels
  pairs <- pair_index(ncol(x))
  # The clusters have unit variances, which the identity scale of the prior
  # fits in the data's own units; the samplers, not the choice of a prior for
  # standardised data, are under test.
  # From some seeds a chain holds one cluster split 13 to 37 for a few
  # hundred sweeps before it merges it: the burn-in outlasts that.
  for (sampler in c("gibbs", "slice")) {
    set.seed(1)
    fit <- dpm_ggm(x, n_burn = 500, n_reps = 200, sampler = sampler, standardize = FALSE,
                   progress = FALSE)
    expect_gte(adjusted_rand_index(cluster_estimate(fit), truth), 0.9)
    probs <- edge_probabilities(fit)
    for (k in 1:3) {
      in_graph <- gmm_clusters$graphs[[k]][pairs]
      expect_gte(auc(colMeans(probs[truth == k, ]), in_graph), 0.8)
    }
  }
})

test_that("split-merge moves take a chain started in one cluster to the three there are", {
  x <- gmm_clusters$x
  truth <- gmm_clusters$labels
  one <- rep(1L, nrow(x))
  for (sampler in c("gibbs", "slice")) {
    # Every chain leaves the one cluster within these 100 sweeps; about 3
    # slice chains in 10 still hold one of the three split in two (ARI near
    # 0.9), so of eight chains several, not all, must have found the three.
    found <- vapply(1:8, function(seed) {
      set.seed(seed)
      fit <- dpm_ggm(x, n_burn = 60, n_reps = 40, sampler = sampler, start = one,
                     standardize = FALSE, progress = FALSE)
      adjusted_rand_index(cluster_estimate(fit), truth)
    }, numeric(1))
    expect_gte(min(found), 0.66, label = paste(sampler, "chains' smallest ARI"))
    expect_gte(sum(found >= 0.95), 3, label = paste(sampler, "chains at the three clusters"))
    # Without them single observations must leave one at a time, which a
    # chain of well-separated clusters rarely does: 20 sweeps leave it where
    # it started (over seeds 1 to 5 at most one chain of each sampler had
    # left it by then, where every chain with the moves had reached 0.66 or
    # more).
    set.seed(2)
    stuck <- dpm_ggm(x, n_burn = 10, n_reps = 10, sampler = sampler, start = one,
                     standardize = FALSE, progress = FALSE, split_merge = 0)
    expect_lt(adjusted_rand_index(cluster_estimate(stuck), truth), 0.6)
  }
})
