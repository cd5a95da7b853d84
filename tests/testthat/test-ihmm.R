# A short series of two regimes of eight steps, from the shipped data.
short_series <- function() regime_series$x[c(93:100, 101:108), ]

test_that("run_iHMM_routine is reproducible from the seed and advances it", {
  x <- short_series()
  set.seed(11)
  first <- run_ihmm(x, n_burn = 3, n_reps = 4)
  seed_after_first <- .Random.seed
  set.seed(11)
  expect_identical(run_ihmm(x, n_burn = 3, n_reps = 4), first)
  expect_identical(.Random.seed, seed_after_first)
  third <- run_ihmm(x, n_burn = 3, n_reps = 4)
  expect_false(identical(.Random.seed, seed_after_first))
  expect_false(identical(third$alpha_trace, first$alpha_trace))
})

test_that("run_iHMM_routine zeroes and fills its outputs and leaves the reserved ones", {
  x <- short_series()
  n <- nrow(x)
  set.seed(2)
  out <- run_ihmm(x, n_burn = 2, n_reps = 5,
    co_clust = rep(sentinel, n * n), edge_counts = rep(sentinel, n * 6),
    reserved_1 = c(1.5, -2), reserved_2 = 3.25, reserved_3 = rep(-1, 4),
    reserved_4 = rep(9, 4 * n * 4)
  )
  co <- matrix(out$co_clust, n, n)
  expect_equal(co, t(co))
  expect_equal(diag(co), rep(5L, n))
  expect_true(all(co >= 0))
  expect_true(all(out$edge_counts >= 0 & out$edge_counts <= 5))
  expect_true(all(out$n_comp_trace >= 1))
  expect_true(all(out$alpha_trace > 0 & out$gamma_trace > 0))
  expect_identical(out$reserved_1, c(1.5, -2))
  expect_identical(out$reserved_2, 3.25)
  expect_identical(out$reserved_3, rep(-1, 4))
  expect_identical(out$reserved_4, double(4 * n * 4))
})

test_that("run_iHMM_routine with n_reps = 0 or one variable leaves what it does not write", {
  x <- short_series()
  n <- nrow(x)
  set.seed(3)
  lines <- capture.output(
    out <- run_ihmm(x, n_burn = 7, n_reps = 0, print_every = 3,
      alpha_trace = rep(-1, 3), gamma_trace = rep(-2, 3), n_comp_trace = rep(sentinel, 3),
      co_clust = rep(sentinel, n * n), edge_counts = rep(sentinel, n * 6)
    )
  )
  expect_identical(lines, progress_lines(burn = c(0, 3, 6)))
  expect_identical(out$alpha_trace, rep(-1, 3))
  expect_identical(out$gamma_trace, rep(-2, 3))
  expect_identical(out$n_comp_trace, rep(sentinel, 3))
  expect_true(all(out$co_clust == 0L) && all(out$edge_counts == 0L))

  set.seed(3)
  out <- run_ihmm(x[, 1, drop = FALSE], n_burn = 2, n_reps = 3,
    edge_counts = rep(sentinel, 4), reserved_4 = rep(5, n)
  )
  expect_identical(out$edge_counts, rep(sentinel, 4))
  expect_identical(out$reserved_4, double(n))
  expect_equal(diag(matrix(out$co_clust, n, n)), rep(3L, n))
})

test_that("run_iHMM_routine returns to R on an interrupt, with the stream advanced", {
  set.seed(8)
  before <- .Random.seed
  err <- with_time_limit(run_ihmm(regime_series$x, n_burn = 1e6, n_reps = 0), 0.5)
  expect_s3_class(err, "error")
  expect_match(conditionMessage(err), "time limit")
  expect_false(identical(.Random.seed, before))
  x <- short_series()
  set.seed(8)
  a <- run_ihmm(x, n_burn = 1, n_reps = 2)
  set.seed(8)
  expect_identical(run_ihmm(x, n_burn = 1, n_reps = 2), a)
})

test_that("run_iHMM_routine passes a user interrupt on once the stream is handed back", {
  skip_without_signals()
  set.seed(8)
  before <- .Random.seed
  cond <- with_user_interrupt(run_ihmm(regime_series$x, n_burn = 1e6, n_reps = 0))
  expect_s3_class(cond, "interrupt")
  expect_false(identical(.Random.seed, before))
})

test_that("an ihmm_ggm fit has the documented fields, whatever holds the series", {
  x <- short_series()
  set.seed(4)
  fit <- ihmm_ggm(x, n_burn = 2, n_reps = 6, progress = FALSE)
  expect_s3_class(fit, "ihmm_ggm")
  expect_named(fit, c(
    "co_clust", "edge_counts", "n_burn", "n_reps", "thin", "n_kept", "prior",
    "model", "start", "standardize", "center", "scale", "variables", "call",
    "data_dims", "data_fingerprint", "n_chains", "traces", "labels", "label_thin", "data"
  ))
  expect_identical(colnames(fit$edge_counts), c("y1-y2", "y1-y3", "y1-y4", "y2-y3", "y2-y4", "y3-y4"))
  expect_named(fit$traces, c("n_states", "n_occupied", "alpha", "gamma", "kappa"))
  expect_true(all(fit$traces$n_occupied <= fit$traces$n_states))
  expect_identical(fit$model[c("alpha", "gamma")], list(alpha = c(1, 1, 1), gamma = c(1, 1, 1)))
  expect_identical(fit$data_dims, c(16L, 4L))
  expect_identical(fit$n_chains, 1L)
  expect_identical(fit$variables, c("y1", "y2", "y3", "y4"))

  # A ts, an mts and a data frame of the same numbers are the same series.
  for (same in list(stats::ts(x), as.data.frame(x))) {
    set.seed(4)
    again <- ihmm_ggm(same, n_burn = 2, n_reps = 6, progress = FALSE)
    expect_identical(again$labels, fit$labels)
    expect_identical(again$data_fingerprint, fit$data_fingerprint)
  }
  set.seed(4)
  univariate <- ihmm_ggm(stats::ts(x[, 1]), n_burn = 1, n_reps = 2, progress = FALSE)
  expect_identical(univariate$variables, "V1")
  expect_identical(dim(univariate$edge_counts), c(16L, 0L))
})

test_that("ihmm_ggm() refuses bad arguments before the core runs", {
  x <- short_series()
  cases <- list(
    list(list(x = 1:5), "`x` must be a numeric matrix, a data frame of numeric columns or a time series, not an integer vector"),
    list(list(x = list(1, 2)), "`x` must be a numeric matrix.*not a list"),
    list(list(x = data.frame(a = 1:3, f = factor(1:3))), "`x` must have only numeric columns; `f` is not"),
    list(list(x = x[1, , drop = FALSE]), "`x` must have at least 2 rows; it has 1"),
    list(list(x = stats::ts(1)), "`x` must have at least 2 rows; it has 1"),
    list(list(x = x[, 0]), "`x` must have at least one column"),
    list(list(x = replace(x, 2, NaN)), "`x` must not contain missing values"),
    list(list(x = replace(x, 2, Inf)), "`x` must not contain infinite values"),
    list(list(x = x, n_burn = -5), "`n_burn` must be at least 0, not -5"),
    list(list(x = x, n_reps = Inf), "`n_reps` must be a single whole number, not Inf"),
    list(list(x = x, n_reps = TRUE), "`n_reps` must be a single whole number, not TRUE"),
    list(list(x = x, print_every = "often"), "`print_every` must be a single whole number, not \"often\""),
    list(list(x = x, run_moves = -1), "`run_moves` must be at least 0, not -1"),
    list(list(x = x, run_moves = 2.5), "`run_moves` must be a single whole number, not 2.5")
  )
  for (case in cases) {
    expect_error(do.call(ihmm_ggm, case[[1]]), case[[2]], class = "chordmix_input_error")
  }
})

test_that("print, summary, plot and as.mcmc describe an ihmm_ggm fit", {
  x <- short_series()
  set.seed(5)
  fit <- ihmm_ggm(x, n_burn = 5, n_reps = 8, progress = FALSE)
  expect_output(print(fit), "16 time steps of 4 variables; 5 burn-in and 8 recorded sweeps")
  s <- summary(fit)
  expect_s3_class(s, "summary.ihmm_ggm")
  expect_identical(sum(s$n_states), 8L)
  segments <- s$segments
  expect_identical(segments$start, c(1L, head(segments$end, -1) + 1L))
  expect_identical(tail(segments$end, 1), 16L)
  expect_identical(rep(segments$state, segments$length), cluster_estimate(fit))
  expect_output(print(s), "Estimated segmentation")

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, series = x, main = "Regimes"), fit)
  expect_identical(plot(fit, type = "traces"), fit)
  expect_error(plot(fit, series = x[-1, ]), "`series` must be the fitted series of 16 time steps and 4 variables")
  expect_error(plot(fit, series = 2 * x), "`series` must be the series the fit was made on",
    class = "chordmix_input_error"
  )

  skip_if_not_installed("coda")
  chain <- coda::as.mcmc(fit)
  expect_identical(colnames(chain), c("n_states", "n_occupied", "alpha", "gamma", "kappa"))
  expect_identical(stats::start(chain), 6)
  expect_equal(as.vector(chain[, "gamma"]), fit$traces$gamma)
})

test_that("the point estimate recovers three well-separated regimes", {
  set.seed(1)
  fit <- ihmm_ggm(regime_series$x, n_burn = 100, n_reps = 200, progress = FALSE)
  expect_gte(adjusted_rand_index(cluster_estimate(fit), regime_series$states), 0.9)
})

test_that("run moves split a state that holds two regimes of different correlations", {
  # Three regimes of 100 steps with equal means and variances: two blocks of
  # correlated variables, correlated pairs, none.  The start puts the first
  # and the last in one state, which one step at a time cannot undo.
  blocks <- diag(6)
  blocks[1:3, 1:3] <- blocks[4:6, 4:6] <- 0.7
  diag(blocks) <- 1
  pairs <- diag(6)
  pairs[cbind(1:6, c(4:6, 1:3))] <- 0.8
  sigma <- list(blocks, pairs, diag(6))
  set.seed(1)
  truth <- rep(1:3, each = 100)
  x <- t(vapply(truth, function(k) drop(t(chol(sigma[[k]])) %*% stats::rnorm(6)), numeric(6)))
  start <- rep(c(1L, 2L, 1L), each = 100)
  ari <- vapply(c(0, 20), function(moves) {
    set.seed(1)
    fit <- ihmm_ggm(x, n_burn = 20, n_reps = 20, start = start, run_moves = moves, progress = FALSE)
    adjusted_rand_index(cluster_estimate(fit), truth)
  }, numeric(1))
  expect_lt(ari[1], 0.7)
  expect_gt(ari[2], 0.95)
})
