# The enumerated posterior of helper-exact.R checked against closed forms,
# then the samplers checked against it.

# ---- The enumerator ------------------------------------------------------------

test_that("the enumeration lists the decomposable graphs with their cliques and separators", {
  # Labelled chordal graphs on 1..5 vertices: 1, 2, 8, 61 (all but the three
  # 4-cycles), 822.
  expect_equal(vapply(1:5, function(p) length(exact_graphs(p, 0.3)), integer(1)), c(1, 2, 8, 61, 822))
  for (q in c(0.2, 0.5)) {
    lp <- vapply(exact_graphs(4, q), `[[`, numeric(1), "log_prior")
    expect_equal(sum(exp(lp)), 1)
  }
  # Edges in the order 1-2, 1-3, 1-4, 2-3, 2-4, 3-4.
  shapes <- list(
    list(edges = c(1, 0, 0, 1, 0, 1), cliques = list(1:2, 2:3, 3:4), separators = list(2, 3)),
    list(edges = c(1, 1, 0, 1, 1, 1), cliques = list(1:3, 2:4), separators = list(2:3)),
    list(edges = c(1, 0, 0, 0, 0, 1), cliques = list(1:2, 3:4), separators = list()),
    list(edges = c(1, 1, 1, 0, 0, 0), cliques = list(1:2, c(1, 3), c(1, 4)), separators = list(1, 1)),
    list(edges = rep(1, 6), cliques = list(1:4), separators = list()),
    list(edges = c(1, 0, 1, 1, 0, 1), cliques = NULL, separators = NULL),
    list(edges = c(1, 1, 0, 0, 1, 1), cliques = NULL, separators = NULL)
  )
  for (s in shapes) {
    dec <- exact_decompose(exact_adjacency(s$edges, 4))
    if (is.null(s$cliques)) {
      expect_null(dec, label = paste(s$edges, collapse = ""))
      next
    }
    # Compared as sets of sets: the perfect order may differ.
    as_keys <- function(sets) sort(vapply(sets, exact_key, character(1)))
    expect_equal(as_keys(dec$cliques), as_keys(s$cliques), label = paste(s$edges, collapse = ""))
    expect_equal(as_keys(dec$separators), as_keys(s$separators), label = paste(s$edges, collapse = ""))
  }
})

# log density of the multivariate t with nu degrees of freedom.
log_dmvt <- function(x, location, shape, nu) {
  p <- length(x)
  dev <- x - location
  lgamma((nu + p) / 2) - lgamma(nu / 2) - p / 2 * log(nu * pi) -
    0.5 * as.numeric(determinant(shape)$modulus) -
    (nu + p) / 2 * log1p(sum(dev * solve(shape, dev)) / nu)
}

# The normal-Wishart marginal by the chain rule of its predictive t
# densities, K ~ Wishart(delta + p - 1 degrees of freedom, inverse scale D).
normal_wishart_log_ml <- function(x, prior) {
  p <- ncol(x)
  total <- 0
  for (i in seq_len(nrow(x))) {
    n <- i - 1
    seen <- x[seq_len(n), , drop = FALSE]
    k_n <- prior$mean_weight + n
    nu_n <- prior$df + p - 1 + n
    xbar <- if (n > 0) colMeans(seen) else prior$mean
    m_n <- (prior$mean_weight * prior$mean + n * xbar) / k_n
    d_n <- prior$scale + crossprod(sweep(seen, 2, xbar)) +
      prior$mean_weight * n / k_n * tcrossprod(xbar - prior$mean)
    dof <- nu_n - p + 1
    total <- total + log_dmvt(x[i, ], m_n, d_n * (k_n + 1) / (k_n * dof), dof)
  }
  total
}

test_that("the block marginals agree with closed forms", {
  x <- matrix(c(0.3, -1.2, 2.1, 0.8, 1.5, -0.4, 0.1, 0.9, -2.0), 3, 3)
  scale3 <- matrix(c(2, 0.5, 0.2, 0.5, 1, 0.3, 0.2, 0.3, 1.5), 3)
  for (prior in list(
    exact_prior(3, df = 3, mean_weight = 0.01),
    exact_prior(3, df = 4.5, scale = scale3, mean = c(1, -1, 0.5), mean_weight = 2)
  )) {
    complete <- exact_decompose(exact_adjacency(rep(1, 3), 3))
    for (m in 1:3) {
      rows <- x[seq_len(m), , drop = FALSE]
      expect_equal(exact_log_ml(rows, complete, prior), normal_wishart_log_ml(rows, prior))
    }
    # Without the edges the block factorises into its variables.
    sub <- function(j) exact_prior(1, prior$df, prior$scale[j, j], prior$mean[j], prior$mean_weight)
    empty <- exact_decompose(exact_adjacency(c(0, 0, 0), 3))
    one <- exact_decompose(matrix(FALSE, 1, 1))
    expect_equal(
      exact_log_ml(x, empty, prior),
      sum(vapply(1:3, function(j) exact_log_ml(x[, j, drop = FALSE], one, sub(j)), numeric(1)))
    )
  }
  # The factorised sum over graphs against the sum graph by graph, on five
  # variables.
  x5 <- exact_data(4, 5)
  prior5 <- exact_prior(5, df = 3.5, scale = 0.4, mean = 0.2, mean_weight = 0.6, edge_prob = 0.25)
  graphs5 <- exact_graphs(5, 0.25)
  by_graph <- vapply(graphs5, function(g) g$log_prior + exact_log_ml(x5, g, prior5), numeric(1))
  expect_equal(exact_block(x5, prior5, graphs5)$log_marginal, exact_log_sum_exp(by_graph))
  # One variable, one observation: a scaled Student t with df degrees of
  # freedom, as K ~ gamma(df / 2, rate D / 2) and x | K ~ N(m0, (1 + 1 / k0) / K).
  for (case in list(c(x = 2.3, df = 3, d = 1, m0 = 0, k0 = 0.01), c(x = -0.7, df = 5.5, d = 2.5, m0 = 1, k0 = 3))) {
    s <- sqrt((1 + 1 / case[["k0"]]) * case[["d"]] / case[["df"]])
    prior <- exact_prior(1, case[["df"]], case[["d"]], case[["m0"]], case[["k0"]])
    expect_equal(
      exact_log_ml(matrix(case[["x"]]), exact_decompose(matrix(FALSE, 1, 1)), prior),
      stats::dt((case[["x"]] - case[["m0"]]) / s, case[["df"]], log = TRUE) - log(s)
    )
  }
})

test_that("the partition and sequence priors are distributions", {
  expect_equal(vapply(1:5, function(n) nrow(exact_partitions(n)), numeric(1)), c(1, 2, 5, 15, 52))
  crp <- function(n, ...) {
    parts <- exact_partitions(n)
    sum(apply(parts, 1, function(z) {
      exp(exact_log_crp_k(max(z), n, ...) + sum(lgamma(tabulate(z))))
    }))
  }
  for (n in c(1, 3, 5)) {
    expect_equal(crp(n, alpha = 0.7), 1)
    expect_equal(crp(n, alpha_prior = c(shape = 2, rate = 2)), 1)
  }
  settings <- list(
    list(alpha = 1, gamma = 1, kappa = 0), list(alpha = 0.4, gamma = 3, kappa = 0),
    list(alpha = 1, gamma = 0.5, kappa = 2.5)
  )
  for (s in settings) {
    for (n_steps in c(2, 5)) {
      lp <- exact_hmm_log_priors(n_steps, s$alpha, s$gamma, s$kappa)
      expect_equal(sum(exp(lp)), 1, label = paste(unlist(s), n_steps))
    }
  }
  lp <- exact_hmm_log_priors(4, alpha_prior = c(shape = 2, rate = 2), gamma_prior = c(shape = 1, rate = 1), n_nodes = 40)
  expect_equal(sum(exp(lp)), 1)
})

test_that("the sequence prior matches simulated (sticky) HDP-HMM draws", {
  # A truncated stick-breaking draw of the top-level weights, then
  # Dirichlet rows with the self-transition weight kappa added.
  simulate <- function(n_draws, n_steps, alpha, gamma, kappa, n_atoms = 40) {
    vapply(seq_len(n_draws), function(d) {
      v <- stats::rbeta(n_atoms, 1, gamma)
      beta <- v * cumprod(c(1, 1 - v[-n_atoms]))
      z <- sample.int(n_atoms, 1, prob = beta)
      rows <- list()
      for (t in 2:n_steps) {
        j <- z[t - 1]
        key <- as.character(j)
        if (is.null(rows[[key]])) {
          a <- alpha * beta
          a[j] <- a[j] + kappa
          g <- stats::rgamma(n_atoms, a)
          rows[[key]] <- g / sum(g)
        }
        z[t] <- sample.int(n_atoms, 1, prob = rows[[key]])
      }
      exact_key(match(z, unique(z)))
    }, character(1))
  }
  set.seed(7)
  for (s in list(c(alpha = 0.5, gamma = 2, kappa = 0), c(alpha = 1, gamma = 1, kappa = 2))) {
    ex <- exp(exact_hmm_log_priors(4, s[["alpha"]], s[["gamma"]], s[["kappa"]]))
    counts <- table(factor(simulate(6000, 4, s[["alpha"]], s[["gamma"]], s[["kappa"]]), levels = names(ex)))
    expect_gt(stats::chisq.test(as.numeric(counts), p = ex)$p.value, 1e-3)
  }
})

test_that("the enumeration reproduces the independent figure of one observation", {
  # One observation (2, 2) on two variables under df 3, the identity scale
  # and a prior mean weight of 1.
  exact <- exact_dpm(matrix(c(2, 2), 1), exact_prior(2, mean_weight = 1))
  expect_equal(unname(exact$edge_prob[1, 1]), 0.6306, tolerance = 5e-4)
})

# ---- The samplers ----------------------------------------------------------------

# Each case runs 12 chains on two cores; the cases are those where the
# samplers' known faults showed: singletons (n = 2), the graph prior's
# edge_prob, new components on four variables, five variables under the
# default prior of standardised data (a full scale) and under a diagonal
# one, the concentration's draw,
# and the infinite HMM's conditionals, sticky or not, an emptied state on
# three variables, the run moves and the beam sampler.
sampler_cases <- function() {
  all <- exact_bench_cases()
  names <- vapply(all, function(c) paste(c$name, c$model, c$sampler), character(1))
  all[match(c(
    "n1 p2 x=(2,2) dpm gibbs", "n2 p2 q.5 dpm gibbs", "n5 p3 q.2 dpm gibbs", "n5 p4 q.5 dpm gibbs", "n5 p1 a~G(2,2) dpm gibbs",
    "n6 p5 standardised dpm gibbs", "n6 p5 full scale dpm gibbs",
    "n2 p2 q.5 dpm slice", "n5 p3 q.5 a~G(2,2) dpm slice", "n5 p4 q.5 dpm slice",
    "n6 p5 standardised dpm slice", "n6 p5 full scale dpm slice",
    "T4 p1 a=g=1 ihmm gibbs", "T4 p2 a=g=1 ihmm gibbs", "T4 p1 a,g~G(2,2) ihmm gibbs",
    "T5 p1 a=g=1 kappa=2 ihmm gibbs", "T3 p3 a=g=1 ihmm gibbs", "T4 p2 a=g=1 runs=5 ihmm gibbs",
    "T5 p1 a=g=1 kappa=2 runs=5 ihmm gibbs", "T4 p2 a=g=1 ihmm beam"
  ), names)]
}

test_that("the samplers' posteriors match the enumeration", {
  skip_on_cran()
  skip_on_os("windows") # mclapply forks
  for (case in sampler_cases()) {
    res <- exact_compare(case, chains = 12, n_sweeps = 6000, n_burn = 300, cores = 2)
    expect(res$pass, exact_format(res))
  }
})

# On 100 observations of three clear clusters the whole posterior is out of
# reach, but the odds of each singleton split of the clusters against the
# clusters are exact.  A start of ten clusters leaves the slice sampler's
# clusters on labels with empty ones between them unless its labels are
# swapped, and there it made singletons about five times too often.
test_that("the samplers weigh the singletons of three clusters by their exact odds", {
  skip_on_cran()
  skip_on_os("windows") # mclapply forks
  set.seed(10)
  rows <- sort(sample(150, 100))
  x <- scale(gmm_clusters$x[rows, 1:5])
  z <- gmm_clusters$labels[rows]
  w <- 30^(-2 / 5)
  prior <- ggm_prior(scale = w, mean = 0, mean_weight = w / (1 - w), edge_prob = 0.25)
  exact <- exact_singleton_odds(x, exact_prior(5, 3, w, 0, w / (1 - w), 0.25), z)
  for (sampler in c("gibbs", "slice")) {
    keys <- unlist(parallel::mclapply(1:4, function(chain) {
      set.seed(chain)
      exact_fit_keys(dpm_ggm(x,
        n_burn = 300, n_reps = 2500, sampler = sampler, prior = prior,
        standardize = FALSE, alpha_prior = NULL, alpha_start = 1, start_clusters = 10,
        split_merge = 0, progress = FALSE, threads = 1L
      ))
    }, mc.cores = 2))
    at_z <- mean(keys == exact$key)
    expect_gt(at_z, 0.3)
    odds <- sum(vapply(exact$keys, function(k) mean(keys == k), numeric(1))) / at_z
    expect(abs(log(odds / sum(exact$odds))) < log(1.5), sprintf(
      "%s: singleton odds %.3f against the exact %.3f", sampler, odds, sum(exact$odds)
    ))
  }
})
