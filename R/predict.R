# Prediction of the clusters of new observations from a mixture fit, by the
# posterior predictive density of each estimated cluster.

#' Cluster probabilities of new observations
#'
#' For each new observation, the probability of each estimated cluster
#' ([cluster_estimate()]) and of a new cluster. Cluster k, with n_k members,
#' is weighted n_k / (n + alpha) and a new cluster alpha / (n + alpha), as
#' the Dirichlet process weighs them, alpha being the posterior mean of the
#' concentration over the kept sweeps. Each is scored by its posterior
#' predictive density under the model: on the cluster's members and its
#' graph (the median-probability graph made decomposable, as in
#' [cluster_graphs()]) the density factorises over the graph's cliques C and
#' separators S, \eqn{\prod_C t(y_C) / \prod_S t(y_S)}, each factor the
#' multivariate t marginal of the normal G-Wishart posterior, with df + n_k
#' degrees of freedom and the full posterior scale of the samplers (see
#' [ggm_prior()]); a fit whose model says `mean_term = FALSE`, made before
#' that argument was deprecated, is scored with the full scale too. A new cluster is scored by the prior predictive
#' density on the prior's median-probability graph (complete when
#' `edge_prob` > 0.5, empty otherwise).
#'
#' The predictive densities are read from the data the fit keeps
#' (`object$data`), or from `data` for a fit made with `keep_data = FALSE`
#' (checked against the fit's fingerprint); `newdata` is in the same units
#' and standardised as the fit's data were.
#'
#' @param object A fit from [dpm_ggm()] with kept sweeps, refused as in [similarity_matrix()] when its fields no longer agree.
#' @param newdata New observations: a matrix or data frame with the fit's
#'   variables as columns.
#' @param data `NULL` to use the data the fit keeps; or the data the fit was
#'   made on, needed when it keeps none.
#' @param type `"prob"` for the probabilities, `"class"` for the most
#'   probable cluster.
#' @param ... Not used.
#' @return With `type = "prob"`, a matrix of one row per new observation and
#'   one column per estimated cluster ("1", "2", ...) and a last column
#'   "new", whose rows sum to 1. With `type = "class"`, an integer vector of
#'   the most probable clusters, K + 1 standing for a new cluster.
#'   O(m K p^3) for m new observations and K clusters.
#' @examples
#' set.seed(1)
#' rows <- c(1:10, 51:60, 101:110)
#' x <- gmm_clusters$x[rows, ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' new <- gmm_clusters$x[c(11, 61, 111), ]
#' round(predict(fit, new), 3)
#' predict(fit, new, type = "class")
#' @export
predict.dpm_ggm <- function(object, newdata, data = NULL, type = c("prob", "class"), ...) {
  call <- sys.call()
  check_fit(object, "object", uses = c(method_fields, data_fields, "data"), call = call)
  type <- check_choice(type, c("prob", "class"), "type", call)
  x <- fitted_data(object, data, call)
  new <- check_data_matrix(newdata, "newdata", call = call)$x
  if (ncol(new) != ncol(x)) {
    abort_input(
      sprintf("`newdata` must have the fit's %d variables, not %d.", ncol(x), ncol(new)),
      call
    )
  }
  if (isTRUE(object$standardize)) {
    new <- sweep(sweep(new, 2, object$center), 2, object$scale, "/")
  }
  labels <- estimate_clusters(object)$labels
  graphs <- cluster_graphs(object, estimate = labels)
  alpha <- mean(object$traces$alpha)
  p <- ncol(x)
  prior_graph <- matrix(1L * (object$model$edge_prob > 0.5), p, p)
  diag(prior_graph) <- 0L
  log_dens <- cbind(
    vapply(graphs, function(g) {
      predictive_log_density(new, x[g$members, , drop = FALSE], g$graph, object$model)
    }, numeric(nrow(new))),
    predictive_log_density(new, x[0, , drop = FALSE], prior_graph, object$model)
  )
  log_dens <- matrix(log_dens, nrow(new))
  log_weights <- log(c(tabulate(labels), alpha))
  scores <- sweep(log_dens, 2, log_weights, "+")
  probs <- exp(scores - apply(scores, 1, max))
  probs <- probs / rowSums(probs)
  dimnames(probs) <- list(rownames(newdata), c(seq_along(graphs), "new"))
  if (type == "class") {
    return(max.col(probs, ties.method = "first"))
  }
  probs
}

# The log posterior predictive density of each row of `new` under a
# component with members `x` and decomposable `graph`: over cliques minus
# over separators of multivariate t log densities.
predictive_log_density <- function(new, x, graph, model) {
  post <- component_posterior(x, model)
  df <- post$df
  location <- post$location
  shape <- (post$weight + 1) / (post$weight * df) * post$scale
  parts <- decompose_graph(graph)
  total <- numeric(nrow(new))
  for (set in parts$cliques) {
    total <- total + t_log_density(new, unname(set), location, shape, df)
  }
  for (set in parts$separators) {
    total <- total - t_log_density(new, unname(set), location, shape, df)
  }
  total
}

t_log_density <- function(new, set, location, shape, df) {
  d <- length(set)
  centred <- sweep(new[, set, drop = FALSE], 2, location[set])
  chol_shape <- chol(shape[set, set, drop = FALSE])
  q <- colSums(backsolve(chol_shape, t(centred), transpose = TRUE)^2)
  lgamma((df + d) / 2) - lgamma(df / 2) - d / 2 * log(df * pi) -
    sum(log(diag(chol_shape))) - (df + d) / 2 * log1p(q / df)
}

#' State probabilities of new time steps continuing a series
#'
#' For new observations that continue the fitted series, the filtered
#' probability of each estimated state ([cluster_estimate()]) and of a new
#' state at each new time step, given the fitted series and the new steps up
#' to it, and the most probable state. The filter is the forward recursion of
#' the hidden Markov model under the posterior's estimates:
#'
#' * the transitions: from state j to state k with probability
#'   \eqn{(n_{jk} + \alpha \beta_k + \kappa [j = k]) / (n_j + \alpha + \kappa)}{(n_jk + alpha beta_k + kappa [j = k]) / (n_j + alpha + kappa)},
#'   \eqn{n_{jk}}{n_jk} being the posterior mean number of transitions from j
#'   to k over the label draws (each draw's states matched to the estimated
#'   ones by their overlap), \eqn{n_j}{n_j} their sum over k, alpha, gamma
#'   and kappa the posterior means of the concentrations over the kept
#'   sweeps, and the top-level weights
#'   \eqn{\beta_k = (m_k + \gamma / (K + 1)) / (T + \gamma)}{beta_k = (m_k + gamma / (K + 1)) / (T + gamma)}
#'   from the states' numbers of steps m_k (a new state has none);
#' * the start: the probabilities of the states at the last fitted step
#'   ([cluster_probabilities()]);
#' * the emissions: each state's posterior predictive density, as in
#'   [predict.dpm_ggm()], on its steps and its median-probability graph; a
#'   new state's is the prior predictive density.
#'
#' @param object A fit from [ihmm_ggm()] with kept sweeps.
#' @param newdata The new time steps, in time order, continuing the series:
#'   a matrix, data frame or `ts` with the fit's variables as columns, in the
#'   series' units.
#' @param series `NULL` to use the series the fit keeps; or the fitted series,
#'   needed when the fit keeps none (`keep_data = FALSE`).
#' @param type `"prob"` for the filtered probabilities, `"class"` for the
#'   most probable state.
#' @param ... Not used.
#' @return With `type = "prob"`, a matrix of one row per new time step and
#'   one column per estimated state ("1", "2", ...) and a last column "new",
#'   whose rows sum to 1. With `type = "class"`, an integer vector of the
#'   most probable states, K + 1 standing for a new state. O(M T + m K p^3)
#'   for M label draws, T fitted and m new time steps and K states.
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 20, n_reps = 20, progress = FALSE)
#' new <- regime_series$x[201:205, ]
#' round(predict(fit, new), 3)
#' predict(fit, new, type = "class")
#' @export
predict.ihmm_ggm <- function(object, newdata, series = NULL, type = c("prob", "class"), ...) {
  call <- sys.call()
  check_fit(object, "object", uses = c(method_fields, data_fields, "data"), call = call)
  type <- check_choice(type, c("prob", "class"), "type", call)
  x <- fitted_data(object, series, call, arg = "series")
  new <- check_data_matrix(newdata, allow_ts = TRUE, arg = "newdata", call = call)$x
  if (ncol(new) != ncol(x)) {
    abort_input(
      sprintf("`newdata` must have the fit's %d variables, not %d.", ncol(x), ncol(new)),
      call
    )
  }
  if (isTRUE(object$standardize)) {
    new <- sweep(sweep(new, 2, object$center), 2, object$scale, "/")
  }
  labels <- estimate_clusters(object)$labels
  graphs <- cluster_graphs(object, estimate = labels)
  k <- length(graphs)
  p <- ncol(x)
  prior_graph <- matrix(1L * (object$model$edge_prob > 0.5), p, p)
  diag(prior_graph) <- 0L
  log_dens <- matrix(cbind(
    vapply(graphs, function(g) {
      predictive_log_density(new, x[g$members, , drop = FALSE], g$graph, object$model)
    }, numeric(nrow(new))),
    predictive_log_density(new, x[0, , drop = FALSE], prior_graph, object$model)
  ), nrow(new))
  transition <- transition_estimate(object, labels)
  filtered <- c(cluster_probabilities(object, estimate = labels)[length(labels), ], 0)
  probs <- matrix(0, nrow(new), k + 1)
  for (t in seq_len(nrow(new))) {
    predicted <- drop(filtered %*% transition)
    score <- log(predicted) + log_dens[t, ]
    filtered <- exp(score - max(score))
    filtered <- filtered / sum(filtered)
    probs[t, ] <- filtered
  }
  dimnames(probs) <- list(rownames(newdata), c(seq_len(k), "new"))
  if (type == "class") {
    return(max.col(probs, ties.method = "first"))
  }
  probs
}

# The (K + 1) x (K + 1) transition matrix between the K estimated states
# and a new one: posterior mean transition counts over the label draws (each
# draw's states mapped to the estimated state they overlap most; the point
# estimate's own transitions without draws), plus the HDP's prior mass from
# the posterior mean concentrations.
transition_estimate <- function(fit, labels) {
  k <- max(labels)
  steps <- length(labels)
  draws <- fit$labels
  if (is.null(draws)) {
    draws <- matrix(labels, 1)
  }
  counts <- matrix(0, k, k)
  if (steps > 1) {
    from <- seq_len(steps - 1)
    for (m in seq_len(nrow(draws))) {
      draw <- draws[m, ]
      overlap <- table(factor(draw, levels = seq_len(max(draw))), factor(labels, levels = seq_len(k)))
      mapped <- max.col(unclass(overlap), ties.method = "first")[draw]
      counts <- counts + table(factor(mapped[from], levels = seq_len(k)), factor(mapped[from + 1], levels = seq_len(k)))
    }
    counts <- unclass(counts) / nrow(draws)
  }
  mean_of <- function(name) if (is.null(fit$traces[[name]])) 0 else mean(fit$traces[[name]])
  alpha <- mean_of("alpha")
  gamma <- mean_of("gamma")
  kappa <- mean_of("kappa")
  beta <- (c(tabulate(labels, k), 0) + gamma / (k + 1)) / (steps + gamma)
  mass <- rbind(cbind(counts, 0), 0) + alpha * matrix(beta, k + 1, k + 1, byrow = TRUE) +
    kappa * diag(k + 1)
  unname(mass / rowSums(mass))
}
