# Fits from small real runs, made once: one chain with label draws, a thinned
# chain without them, an infinite HMM and two pooled chains. Each keeps the
# data it was fitted on, for the functions that read them again.
set.seed(31)
valid_fits <- local({
  x <- small_clusters()
  series <- sampler_data("ihmm")
  quick <- function(...) dpm_ggm(x, n_burn = 2, n_reps = 6, progress = FALSE, ...)
  list(
    dpm = list(fit = quick(), data = x),
    thin = list(fit = quick(thin = 2, keep_labels = FALSE, sampler = "slice"), data = x),
    ihmm = list(fit = ihmm_ggm(series, n_burn = 2, n_reps = 4, progress = FALSE), data = series),
    pooled = list(fit = pool_chains(quick(), quick(start = "random")), data = x),
    counts = list(fit = quick(keep_labels = FALSE), data = x),
    ihmm_counts = list(
      fit = ihmm_ggm(series, n_burn = 2, n_reps = 4, progress = FALSE, keep_labels = FALSE),
      data = series
    )
  )
})

# Every function that takes a fit, called as a user would; `data` is the
# fitted data.
fit_callers <- list(
  similarity_matrix = function(fit, data) similarity_matrix(fit),
  edge_probabilities = function(fit, data) edge_probabilities(fit),
  cluster_estimate = function(fit, data) cluster_estimate(fit),
  cluster_probabilities = function(fit, data) cluster_probabilities(fit),
  cluster_graphs = function(fit, data) cluster_graphs(fit, data = data),
  convergence = function(fit, data) convergence(fit),
  pool_chains = function(fit, data) pool_chains(fit),
  print = function(fit, data) utils::capture.output(print(fit)),
  summary = function(fit, data) utils::capture.output(print(summary(fit))),
  plot = function(fit, data) plot(fit),
  predict = function(fit, data) predict(fit, newdata = data[1:2, ], data = data),
  as.mcmc = function(fit, data) coda::as.mcmc(fit)
)

test_that("fits from real runs pass every function that takes a fit", {
  skip_if_not_installed("coda")
  skip_if_not_installed("posterior")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (name in names(valid_fits)) {
    fixture <- valid_fits[[name]]
    callers <- fit_callers
    if (inherits(fixture$fit, "ihmm_ggm")) callers$predict <- NULL
    for (caller in names(callers)) {
      expect_no_error(
        suppressMessages(callers[[caller]](fixture$fit, fixture$data)),
        message = sprintf("%s(%s)", caller, name)
      )
    }
  }
})

# One row per tampered fit: the fixture, the tampering (an expression that
# edits `fit`), the function called, the pattern (fixed) its error must hold,
# which names the field, and the class of the error.
tampered <- function(fixture, edit, caller, fragment, class = "chordmix_input_error") {
  list(fixture = fixture, edit = substitute(edit), caller = caller, fragment = fragment, class = class)
}

tampered_fits <- list(
  # The sweep counts and the data's dimensions.
  tampered("dpm", fit$n_reps <- NA, "cluster_estimate", "`fit$n_reps` must be a single whole number, not NA."),
  tampered("dpm", fit$n_chains <- 0, "similarity_matrix", "`fit$n_chains` must be at least 1, not 0."),
  tampered("thin", fit$n_burn <- -1, "print", "`x$n_burn` must hold whole numbers from 0 to 2147483647; it holds -1."),
  tampered("thin", fit$thin <- 2.5, "summary", "`object$thin` must hold whole numbers from 1 to 2147483647; it holds 2.5."),
  tampered("thin", fit$n_reps <- 8L, "as.mcmc",
    "`x$n_kept` must be 4, the recorded sweeps `x$n_reps` thinned by `x$thin` (8 %/% 2); it is 3."),
  tampered("dpm", fit$n_kept <- 5L, "edge_probabilities", "`fit$n_kept` must be 6,"),
  tampered("pooled", fit$n_kept <- 13L, "convergence", "`fit$n_kept` must be at most 12,"),
  tampered("ihmm", fit$data_dims <- c(16, NA), "plot", "`x$data_dims` must hold whole numbers from 1"),
  # The counts: whole, from 0 to the kept sweeps, each observation in every
  # sweep, in the fit's dimensions.
  tampered("counts", fit$co_clust[1, 2] <- NA, "similarity_matrix",
    "`fit$co_clust` must hold whole numbers from 0 to 6 (the kept sweeps); it holds NA."),
  tampered("counts", fit$co_clust[1, 2] <- 2.5, "cluster_probabilities", "`fit$co_clust` must hold whole numbers from 0 to 6 (the kept sweeps); it holds 2.5."),
  tampered("counts", fit$co_clust[1, 2] <- 7L, "cluster_graphs", "`fit$co_clust` must hold whole numbers from 0 to 6 (the kept sweeps); it holds 7."),
  tampered("ihmm_counts", diag(fit$co_clust)[1] <- 3L, "print", "`x$co_clust` must have 4 on its diagonal, the kept sweeps"),
  tampered("counts", fit$co_clust <- fit$co_clust[-1, -1], "predict", "`object$co_clust` must be 12 x 12 (observations by observations); it is 11 x 11."),
  tampered("thin", storage.mode(fit$co_clust) <- "character", "summary", "`object$co_clust` must be a numeric matrix, not a character matrix"),
  tampered("dpm", fit$edge_counts[1] <- -1L, "edge_probabilities", "`fit$edge_counts` must hold whole numbers from 0 to 6 (the kept sweeps); it holds -1."),
  tampered("ihmm", fit$edge_counts <- fit$edge_counts[, -1], "plot", "`x$edge_counts` must be 16 x 6 (observations by vertex pairs); it is 16 x 5."),
  # Names, label draws and traces.
  tampered("dpm", fit$variables <- fit$variables[-1], "edge_probabilities", "`fit$variables` must be 3 variable names"),
  tampered("dpm", fit$labels <- fit$labels[-1, ], "cluster_estimate",
    "`fit$labels` must be NULL or a matrix with one column per observation and one row per kept draw (6 x 12), not 5 x 12."),
  tampered("ihmm", fit$labels[1, 1] <- 0L, "summary", "`object$labels` must hold whole numbers from 1 to 16 (the observations); it holds 0."),
  tampered("dpm", fit$traces <- fit$traces[-1, ], "as.mcmc", "`x$traces` must have one row per kept sweep, 6; it has 5."),
  tampered("ihmm", fit$traces$gamma <- NULL, "as.mcmc", "`x$traces` is not the traces of the fit: it lacks `gamma`."),
  tampered("dpm", fit$traces$alpha[2] <- NA, "predict", "The `alpha` column of `object$traces` must hold finite numbers."),
  tampered("thin", fit$traces$n_clusters[1] <- 1.5, "plot", "The `n_clusters` column of `x$traces` must hold whole numbers"),
  tampered("pooled", fit$traces$chain[1] <- 3L, "pool_chains",
    "The `chain` column of `traces` of fit 1 must hold whole numbers from 1 to 2 (the chains); it holds 3."),
  tampered("pooled", fit$traces$chain <- NULL, "print", "`x$traces` must have a `chain` column, as the fit holds 2 chains."),
  tampered("pooled", fit$convergence <- data.frame(rhat = 1), "convergence",
    "`fit$convergence` is not the table of convergence(): it lacks `quantity`"),
  # The sampler, the data's fingerprint and standardisation, and the model.
  tampered("dpm", fit$sampler <- "metropolis", "print", "`x$sampler` must be \"gibbs\" or \"slice\", not \"metropolis\"."),
  tampered("dpm", fit$data_fingerprint <- NULL, "cluster_graphs", "`fit` is not a complete chordmix fit: it lacks `data_fingerprint`."),
  tampered("dpm", fit$standardize <- NA, "predict", "`object$standardize` must be TRUE or FALSE, not NA."),
  tampered("dpm", fit$scale[1] <- 0, "cluster_graphs", "`fit$scale` must be 3 finite numbers > 0, one per variable"),
  tampered("dpm", fit$center <- NULL, "predict", "`object$center` must be 3 finite numbers, one per variable"),
  tampered("dpm", fit$model$scale <- diag(2), "predict", "`scale` of `object$model` must be a 3 x 3 matrix"),
  tampered("dpm", fit$model$df <- -1, "cluster_graphs", "`df` of `fit$model` must be greater than 0, not -1."),
  tampered("ihmm", fit$model$gamma <- NULL, "pool_chains", "`model` of fit 1 is not the model of a fit: it lacks `gamma`."),
  tampered("dpm", fit$model$alpha <- c(1, 1), "pool_chains", "`alpha` of `model` of fit 1 must be three numbers"),
  # Counts that pooling would wrap past the largest integer, or truncate.
  tampered("counts", fit$co_clust[1, 2] <- .Machine$integer.max, "pool_chains",
    "`co_clust` of fit 1 must hold whole numbers from 0 to 6 (the kept sweeps); it holds 2147483647."),
  tampered("pooled", fit$edge_counts[1] <- 0.5, "pool_chains",
    "`edge_counts` of fit 1 must hold whole numbers from 0 to 12 (the kept sweeps); it holds 0.5."),
  # Label draws the summaries count from, and their thinning.
  tampered("dpm", fit$labels[1, 1] <- 0L, "similarity_matrix",
    "`fit$labels` must hold whole numbers from 1 to 12 (the observations); it holds 0."),
  tampered("pooled", fit$label_thin <- c(2L, 2L), "cluster_estimate",
    "`fit$labels` must be NULL or a matrix with one column per observation and one row per kept draw (6 x 12), not 12 x 12."),
  # A fit made before thinning keeps n_reps sweeps, which the counts must show.
  tampered("counts", fit[c("thin", "n_kept", "n_reps")] <- list(NULL, NULL, 5L), "cluster_estimate",
    "`fit$co_clust` must have 5 on its diagonal, the kept sweeps")
)

test_that("tampered fits are refused with the field named", {
  skip_if_not_installed("coda")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  for (case in tampered_fits) {
    fixture <- valid_fits[[case$fixture]]
    env <- list2env(list(fit = fixture$fit))
    eval(case$edit, env)
    expect_error(
      fit_callers[[case$caller]](env$fit, fixture$data),
      case$fragment,
      fixed = TRUE, class = case$class,
      label = sprintf("%s() of %s after %s", case$caller, case$fixture, deparse(case$edit))
    )
  }
})
