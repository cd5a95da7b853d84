test_that("ggm_prior() keeps its fields, NULL ones included, and prints them", {
  prior <- ggm_prior()
  expect_s3_class(prior, "ggm_prior")
  expect_identical(
    unclass(prior),
    list(df = 3, scale = NULL, mean = NULL, mean_weight = NULL, edge_prob = NULL)
  )
  expect_output(print(prior), "3 degrees of freedom, scale max\\(0.1, 10\\^\\(-2/p\\)\\) times the within-cluster shape on standardised data, else the identity")
  expect_output(print(prior), "weight w / \\(1 - w\\) with w the scale's multiple on standardised data, else 0.01")
  expect_output(print(prior), "probability min\\(1/2, 1 / \\(p - 1\\)\\), about one neighbour per variable")
  # The defaults resolve to about one neighbour per variable and to clusters
  # that each fill 1/10 of the standardised data's volume, the cluster means
  # spread over the rest of its variance; without data the shape is the
  # identity's.
  for (p in c(1, 2, 3, 6, 21)) {
    label <- paste("p =", p)
    resolved <- chordmix:::resolve_prior(prior, p, standardized = TRUE)
    expect_identical(resolved$edge_prob, if (p <= 3) 0.5 else 1 / (p - 1), label = label)
    share <- if (p <= 2) 0.1 else 10^(-2 / p)
    expect_equal(resolved$scale, share * diag(p), label = label)
    expect_equal(resolved$mean_weight, share / (1 - share), label = label)
    raw <- chordmix:::resolve_prior(prior, p, standardized = FALSE)
    expect_identical(raw[c("scale", "mean_weight")], list(scale = diag(p), mean_weight = 0.01), label = label)
  }
  custom <- ggm_prior(df = 5L, scale = 2 * diag(3), mean = 1:3, mean_weight = 0.01, edge_prob = 0.2)
  expect_identical(custom$df, 5)
  expect_identical(custom$mean, c(1, 2, 3))
  expect_output(print(custom), "scale a 3 x 3 matrix")
  expect_output(print(custom), "mean: +a vector of length 3, weight 0.01")
})

test_that("the default scale takes the data's within-cluster shape, not the spread between clusters", {
  # Two tight clusters far apart along (1, 1): the data's correlation is
  # near 1, the rows' about their centres near 0, and the third variable
  # is noise of its own size.
  set.seed(11)
  side <- rep(c(-3, 3), each = 40)
  x <- scale(cbind(side + rnorm(80, sd = 0.3), side + rnorm(80, sd = 0.3), rnorm(80)))
  shape <- chordmix:::default_scale_shape(x)
  expect_gt(cor(x)[1, 2], 0.95)
  expect_lt(abs(shape[1, 2]), 0.2)
  expect_equal(sum(diag(shape)), 3)
  expect_gt(shape[3, 3], 10 * shape[1, 1])
  # A fit resolves it from the standardised data without drawing from the
  # session's stream: the same seed gives the same chain as that scale given.
  fit_default <- function(prior) {
    set.seed(5)
    dpm_ggm(x, n_burn = 5, n_reps = 10, prior = prior, progress = FALSE)
  }
  by_default <- fit_default(ggm_prior())
  expect_equal(by_default$model$scale, 10^(-2 / 3) * shape)
  given <- fit_default(ggm_prior(scale = by_default$model$scale))
  expect_identical(given$labels, by_default$labels)
  # More variables than rows: the shape is singular until shrunk toward the
  # identity, to a smallest eigenvalue of 1e-4, and the fit runs on it.
  wide <- matrix(rnorm(8 * 12), 8, 12)
  shape <- chordmix:::default_scale_shape(scale(wide))
  expect_equal(min(eigen(shape, only.values = TRUE)$values), 1e-4)
  expect_equal(sum(diag(shape)), 12)
  fit <- dpm_ggm(wide, n_burn = 2, n_reps = 3, progress = FALSE)
  expect_true(all(is.finite(fit$traces$n_clusters)))
})

test_that("`mean_term` is deprecated: giving it warns and changes nothing", {
  for (value in list(TRUE, FALSE)) {
    expect_warning(
      prior <- ggm_prior(edge_prob = 0.2, mean_term = value),
      "`mean_term` is deprecated and has no effect: the samplers always use the full posterior scale",
      class = "chordmix_deprecated"
    )
    expect_identical(prior, ggm_prior(edge_prob = 0.2))
  }
  expect_no_warning(ggm_prior())
  # A prior saved by an earlier version carries the field: FALSE asked for
  # D + S, which no sampler offers now, so fitting it warns.
  resolved <- resolve_prior(ggm_prior(), 3, standardized = FALSE)
  old <- ggm_prior()
  old$mean_term <- FALSE
  expect_warning(model <- resolve_prior(old, 3, standardized = FALSE),
                 "`mean_term = FALSE` of `prior`.*is ignored", class = "chordmix_deprecated")
  expect_identical(model, resolved)
  old$mean_term <- TRUE
  expect_no_warning(model <- resolve_prior(old, 3, standardized = FALSE))
  expect_identical(model, resolved)
})

test_that("fits whose model carries the deprecated `mean_term` still work, read with the full scale", {
  # The closed forms of test-predict.R and test-cluster-graphs.R pin the
  # current fit to the full scale, the mean term large here (prior mean 0 of
  # weight 1, member means far from it); an old fit must give the same.
  x <- cbind(a = c(1, 2, 0, 3), b = c(2, 1, 1, 4))
  new <- rbind(c(1.5, 2), c(40, -30))
  cases <- expand.grid(class = c("dpm_ggm", "ihmm_ggm"), mean_term = c(TRUE, FALSE), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    label <- paste(case$class, case$mean_term)
    current <- graph_fit(x, 0.2, class = case$class)
    old <- current
    old$model$mean_term <- case$mean_term
    old$prior$mean_term <- case$mean_term
    expect_identical(cluster_graphs(old, data = x), cluster_graphs(current, data = x), label = label)
    if (case$class == "dpm_ggm") {
      expect_identical(predict(old, new, data = x), predict(current, new, data = x), label = label)
    }
    # Old and current fits pool both ways: they are chains of one posterior
    # (here one chain twice, which pool_chains() points out).
    pool_both <- function(a, b) suppressWarnings(pool_chains(a, b), classes = "chordmix_duplicate_chains")
    expect_identical(pool_both(old, current)$co_clust, 2L * current$co_clust, label = label)
    expect_identical(pool_both(current, old)$edge_counts, 2L * current$edge_counts, label = label)
    expect_output(print(old), paste0("<", case$class, ">"))
    expect_output(print(old$prior), "each edge with probability")
  }
})

test_that("ggm_prior() refuses each bad field, naming it", {
  not_pd <- matrix(c(1, 2, 2, 1), 2)
  cases <- list(
    list(list(df = 0), "`df` must be greater than 0, not 0"),
    list(list(df = c(3, 4)), "`df` must be a single finite number, not a double vector of length 2"),
    list(list(df = Inf), "`df` must be a single finite number, not Inf"),
    list(list(scale = 0), "`scale` must be greater than 0, not 0"),
    list(list(scale = 1:2), "`scale` must be NULL, a positive number or a symmetric positive definite matrix"),
    list(list(scale = "identity"), "`scale` must be NULL, a positive number or a symmetric"),
    list(list(scale = matrix(1, 2, 3)), "`scale` must be a square matrix of finite numbers"),
    list(list(scale = matrix(c(1, NA, NA, 1), 2)), "`scale` must be a square matrix of finite numbers"),
    list(list(scale = matrix(c(2, 1, 0, 2), 2)), "`scale` must be a symmetric matrix"),
    list(list(scale = not_pd), "`scale` must be a positive definite matrix"),
    list(list(mean = c(0, NaN)), "`mean` must be NULL or a vector of finite numbers"),
    list(list(mean = matrix(0, 2, 2)), "`mean` must be NULL or a vector of finite numbers"),
    list(list(mean = numeric()), "`mean` must be NULL or a vector of finite numbers"),
    list(list(mean_weight = -1), "`mean_weight` must be greater than 0, not -1"),
    list(list(edge_prob = 0), "`edge_prob` must be greater than 0, not 0"),
    list(list(edge_prob = 1), "`edge_prob` must be less than 1, not 1")
  )
  for (case in cases) {
    expect_error(do.call(ggm_prior, case[[1]]), case[[2]], class = "chordmix_input_error")
  }
})

test_that("resolve_prior() expands scale and mean to the data's p variables", {
  s <- matrix(c(2, 0.5, 0, 0.5, 2, 0, 0, 0, 1), 3)
  cases <- list(
    # prior, standardised data, scale, mean
    list(ggm_prior(), FALSE, diag(3), c(0, 0, 0)),
    list(ggm_prior(), TRUE, 10^(-2 / 3) * diag(3), c(0, 0, 0)),
    list(ggm_prior(scale = 2.5, mean = -1), TRUE, 2.5 * diag(3), c(-1, -1, -1)),
    list(ggm_prior(scale = s, mean = c(1, 2, 3)), FALSE, s, c(1, 2, 3))
  )
  for (case in cases) {
    model <- resolve_prior(case[[1]], 3, standardized = case[[2]])
    expect_named(model, c("df", "scale", "mean", "mean_weight", "edge_prob"))
    expect_identical(model$scale, case[[3]])
    expect_identical(model$mean, case[[4]])
  }
  # A matrix within rounding of symmetric is made exactly symmetric.
  nearly <- s
  nearly[1, 2] <- nearly[1, 2] + 1e-15
  expect_true(isSymmetric(resolve_prior(ggm_prior(scale = nearly), 3, standardized = FALSE)$scale, tol = 0))
})

test_that("resolve_prior() refuses a prior that does not fit the data, naming `prior`", {
  edited <- ggm_prior()
  edited$edge_prob <- 2
  incomplete <- ggm_prior()
  incomplete$df <- NULL
  cases <- list(
    list(ggm_prior(scale = diag(2)), "`scale` of `prior` must be a 3 x 3 matrix, one row and column per variable of the data; it is 2 x 2"),
    list(ggm_prior(mean = 1:2), "`mean` of `prior` must have length 1 or 3; it has length 2"),
    list(edited, "`edge_prob` of `prior` must be less than 1, not 2"),
    list(incomplete, "`prior` is not a complete prior: it lacks `df`"),
    list(list(df = 3), "`prior` is not a prior made by ggm_prior\\(\\): it has class \"list\"")
  )
  for (case in cases) {
    expect_error(resolve_prior(case[[1]], 3, standardized = FALSE), case[[2]], class = "chordmix_input_error")
  }
})

test_that("every field of the prior, the start and the concentration priors change the fit", {
  # Each case changes one argument of a base run, for data of n rows and p
  # columns. The prior mean reaches the fit through its weight, so the cases
  # of the mean's fields start from a prior where the mean weighs as much as
  # one observation, far from the standardised data's cluster means.
  weighty <- ggm_prior(mean = 3, mean_weight = 1)
  cases <- function(n, p, ihmm) {
    out <- list(
      df = list(list(), list(prior = ggm_prior(df = 8))),
      scale = list(list(), list(prior = ggm_prior(scale = 4))),
      scale_matrix = list(list(), list(prior = ggm_prior(scale = diag(rep_len(c(1, 10), p))))),
      mean = list(list(prior = weighty), list(prior = ggm_prior(mean = -1, mean_weight = 1))),
      mean_weight = list(list(prior = weighty, start = "random"),
                         list(prior = ggm_prior(mean = 3, mean_weight = 20), start = "random")),
      edge_prob = list(list(), list(prior = ggm_prior(edge_prob = 0.05))),
      start_random = list(list(), list(start = "random")),
      start_labels = list(list(), list(start = rep_len(c("a", "b"), n))),
      n_start = list(list(), list(n_start = 1)),
      alpha_prior = list(list(), list(alpha_prior = c(shape = 20, rate = 0.5))),
      alpha_start = list(list(), list(alpha_start = 30))
    )
    if (ihmm) {
      out$gamma_prior <- list(list(), list(gamma_prior = c(shape = 20, rate = 0.5)))
      out$gamma_start <- list(list(), list(gamma_start = 30))
    }
    out
  }
  outputs <- function(fit) fit[c("co_clust", "edge_counts", "traces")]
  for (sampler in sampler_names) {
    x <- sampler_data(sampler)
    run <- function(args) {
      set.seed(9)
      outputs(do.call(fit_sampler, c(list(sampler, x, n_burn = 3, n_reps = 8), args)))
    }
    table <- cases(nrow(x), ncol(x), sampler == "ihmm")
    for (name in names(table)) {
      expect_false(identical(run(table[[name]][[2]]), run(table[[name]][[1]])),
                   label = paste(sampler, name))
    }
    # A prior equal to the default once resolved gives the default's fit;
    # the fit keeps the prior as given and the model as resolved.  The
    # infinite HMM's default scale is the identity, the mixtures' the share
    # times the standardised data's within-cluster shape.
    p <- ncol(x)
    share <- chordmix:::default_variance_share(p)
    scale <- if (sampler == "ihmm") {
      diag(p)
    } else {
      share * chordmix:::default_scale_shape(unname(scale(x)))
    }
    set.seed(9)
    default_fit <- fit_sampler(sampler, x, n_burn = 3, n_reps = 8)
    expect_equal(default_fit$model$scale, scale, label = sampler)
    same <- ggm_prior(scale = default_fit$model$scale, mean = 0, mean_weight = share / (1 - share))
    set.seed(9)
    fit <- fit_sampler(sampler, x, n_burn = 3, n_reps = 8, prior = same)
    expect_identical(outputs(fit), run(list()), label = sampler)
    expect_identical(fit$prior, same)
  }
})
