# The sticky HDP-HMM and the beam sampler against the exact posterior of a
# tiny series: every canonical state sequence of T = 4 steps of one
# variable, weighted by its sticky Chinese-restaurant-franchise prior and the
# closed-form marginal likelihood of each state's steps.

# log p(x) of the steps x of one state, p = 1: a normal with precision
# ~ gamma (the one-vertex G-Wishart with df 3, scale 1) and mean ~ N(0,
# (k0 K)^-1), k0 = 1.
sticky_log_ml <- function(x, df = 3, scale = 1, k0 = 1) {
  m <- length(x)
  d <- scale + sum((x - mean(x))^2) + m * k0 / (m + k0) * mean(x)^2
  log_i <- function(b, d) b / 2 * log(2) - b / 2 * log(d) + lgamma(b / 2)
  -m / 2 * log(2 * pi) + 0.5 * log(k0 / (k0 + m)) + log_i(df + m, d) - log_i(df, scale)
}

# The prior of the canonical sequence z: each transition out of z[t] joins a
# table of its restaurant serving z[t + 1] or opens one (weight alpha +
# kappa), whose dish is an override z[t] (share rho) or ordered from the top
# level, which z[1] also joins.
sticky_seq_prior <- function(z, alpha, gamma, kappa) {
  rho <- kappa / (alpha + kappa)
  walk <- function(t, top, tables) {
    if (t == length(z)) return(1)
    j <- z[t]
    k <- z[t + 1]
    here <- tables[[j]]
    denom <- sum(vapply(here, `[`, 0, 1)) + alpha + kappa
    total <- 0
    for (i in seq_along(here)) {
      if (here[[i]][2] != k) next
      seated <- tables
      seated[[j]][[i]][1] <- here[[i]][1] + 1
      total <- total + here[[i]][1] / denom * walk(t + 1, top, seated)
    }
    opened <- tables
    opened[[j]][[length(here) + 1]] <- c(1, k)
    new_table <- (alpha + kappa) / denom
    if (k == j) total <- total + new_table * rho * walk(t + 1, top, opened)
    ordered <- top
    ordered[k] <- if (k > length(top)) 1 else top[k] + 1
    from_top <- if (k > length(top)) gamma else top[k]
    total + new_table * (1 - rho) * from_top / (sum(top) + gamma) * walk(t + 1, ordered, opened)
  }
  walk(1, top = 1, tables = replicate(max(z), list(), simplify = FALSE))
}

sticky_exact <- function(x, alpha, gamma, kappa) {
  seqs <- list(1L)
  for (i in seq_len(length(x) - 1)) {
    seqs <- unlist(lapply(seqs, function(r) lapply(seq_len(max(r) + 1), function(k) c(r, k))),
      recursive = FALSE
    )
  }
  log_post <- vapply(seqs, function(z) {
    log(sticky_seq_prior(z, alpha, gamma, kappa)) +
      sum(vapply(seq_len(max(z)), function(k) sticky_log_ml(x[z == k]), 0))
  }, 0)
  stats::setNames(exp(log_post - max(log_post)) / sum(exp(log_post - max(log_post))),
    vapply(seqs, paste, "", collapse = "")
  )
}

test_that("the sticky prior of a sequence sums to one and kappa favours staying", {
  seqs <- as.matrix(expand.grid(1, 1:2, 1:3, 1:4))
  seqs <- seqs[apply(seqs, 1, function(z) all(z <= cummax(c(1, z[-4])) + c(0, rep(1, 3)))), ]
  for (kappa in c(0, 2)) {
    total <- sum(apply(seqs, 1, sticky_seq_prior, alpha = 1, gamma = 1, kappa = kappa))
    expect_equal(total, 1, tolerance = 1e-12)
  }
  expect_gt(sticky_seq_prior(c(1, 1, 1, 1), 1, 1, 2), sticky_seq_prior(c(1, 1, 1, 1), 1, 1, 0))
})

test_that("both samplers draw the exact sticky and plain posterior of a short series", {
  skip_on_cran()
  x <- c(-1.2, 0.4, 2.1, 1.9)
  cases <- list(
    list(sampler = "beam", kappa = 2), list(sampler = "beam", kappa = 0),
    list(sampler = "gibbs", kappa = 2)
  )
  n_sweeps <- 20000
  chains <- 4
  for (case in cases) {
    exact <- sticky_exact(x, alpha = 1, gamma = 1, kappa = case$kappa)
    freq <- parallel::mclapply(seq_len(chains), function(chain) {
      set.seed(chain)
      fit <- ihmm_ggm(matrix(x), n_burn = 200, n_reps = n_sweeps, sampler = case$sampler,
        prior = ggm_prior(mean_weight = 1), standardize = FALSE, start = "random",
        start_states = 2, alpha_prior = NULL, gamma_prior = NULL, kappa_prior = NULL,
        kappa_start = case$kappa, progress = FALSE
      )
      keys <- apply(fit$labels, 1, paste, collapse = "")
      as.numeric(table(factor(keys, levels = names(exact)))) / n_sweeps
    }, mc.cores = 2)
    freq <- do.call(rbind, freq)
    pooled <- colMeans(freq)
    tv <- 0.5 * sum(abs(pooled - exact))
    # The Monte Carlo yardstick: the TV of an exact sample of the chains'
    # effective size, from the spread between the chains.
    inflation <- sum(apply(freq, 2, stats::var)) / (sum(pooled * (1 - pooled)) / n_sweeps)
    n_eff <- max(1, round(chains * n_sweeps / inflation))
    noise <- mean(0.5 * colSums(abs(stats::rmultinom(200, n_eff, exact) / n_eff - exact)))
    expect_lt(tv, 3 * noise + 0.005, label = sprintf("TV of %s, kappa %g", case$sampler, case$kappa))
  }
  # The sticky and the plain posterior differ by far more than that noise.
  expect_gt(0.5 * sum(abs(sticky_exact(x, 1, 1, 2) - sticky_exact(x, 1, 1, 0))), 0.2)
})

test_that("kappa is traced: held, drawn under its beta prior, and 0 for the plain model", {
  x <- regime_series$x[c(81:100, 181:200), ]
  fits <- list(
    held = ihmm_ggm(x, n_burn = 5, n_reps = 5, alpha_prior = NULL, kappa_prior = NULL,
      kappa_start = 3, sampler = "beam", progress = FALSE),
    drawn = ihmm_ggm(x, n_burn = 5, n_reps = 5, progress = FALSE),
    plain = ihmm_ggm(x, n_burn = 5, n_reps = 5, kappa_prior = NULL, kappa_start = 0,
      sampler = "beam", progress = FALSE)
  )
  expect_identical(fits$held$traces$kappa, rep(3, 5))
  expect_identical(fits$held$traces$alpha, rep(1, 5))
  expect_true(all(fits$drawn$traces$kappa > 0))
  expect_gt(length(unique(fits$drawn$traces$kappa)), 1)
  expect_identical(fits$plain$traces$kappa, rep(0, 5))
  expect_identical(fits$drawn$model$kappa, c(1, 10, 1))
  # A fit without the kappa column, as made before it existed, still reads.
  old <- fits$plain
  old$traces$kappa <- NULL
  expect_output(print(old), "ihmm_ggm")
})
