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
#' [ggm_prior()]), computed as the samplers compute it; a fit whose model
#' says `mean_term = FALSE`, made before that argument was deprecated, is
#' scored with the full scale too. A new cluster is scored by the prior
#' predictive density averaged over 32 graphs drawn from the graph prior
#' (each edge with probability `edge_prob`, restricted to decomposable
#' graphs), the law of the samplers' new-cluster graphs, drawn with random
#' numbers of their own: the caller's stream is left as it was.
#'
#' The predictive densities are read from the data the fit keeps
#' (`object$data`), or from `data` for a fit made with `keep_data = FALSE`
#' (checked against the fit's fingerprint); `newdata` is in the data's
#' units and standardised as the fit's data were. Its columns are matched to
#' the fit's variables by name when it has column names (a missing, extra or
#' repeated name is an error), else taken in order, as many as the fit has.
#' Values more than 1e6 (standard deviations, for a standardised fit) from
#' the fitted data's centre are refused, as are rows whose densities are not
#' finite numbers, with errors of class `chordmix_input_error` and
#' `chordmix_numeric_error`.
#'
#' @param object A fit from [dpm_ggm()] with kept sweeps, refused as in [similarity_matrix()] when its fields no longer agree.
#' @param newdata New observations: a matrix or data frame with the fit's
#'   variables as columns, matched by name when named.
#' @param data `NULL` to use the data the fit keeps; or the data the fit was
#'   made on, needed when it keeps none.
#' @param type `"prob"` for the probabilities, `"class"` for the most
#'   probable cluster.
#' @param ... Not used.
#' @return With `type = "prob"`, a matrix of one row per new observation and
#'   one column per estimated cluster ("1", "2", ...) and a last column
#'   "new", whose rows sum to 1. With `type = "class"`, an integer vector of
#'   the most probable clusters, K + 1 standing for a new cluster.
#'   O((K + 32) m p^3 + 32 p^4) for m new observations and K clusters.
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
  new <- check_newdata(newdata, object, call = call)
  labels <- estimate_clusters(object)$labels
  log_dens <- component_log_densities(object, x, new, labels)
  log_weights <- log(c(tabulate(labels), mean(object$traces$alpha)))
  probs <- normalise_scores(sweep(log_dens, 2, log_weights, "+"), call)
  dimnames(probs) <- list(rownames(newdata), c(seq_len(max(labels)), "new"))
  if (type == "class") {
    return(max.col(probs, ties.method = "first"))
  }
  probs
}

# New observations as a double matrix in the units the fit saw (centred and
# scaled as its data were), their columns put in the fit's order: by name
# when they have names, else by position, which needs the fit's width.
# Values the core could not score faithfully are refused: beyond
# `max_data_magnitude` in those units the scatter of a cluster and a new row
# loses the precision of its log-determinants (and from about 1e154 on,
# overflows).
check_newdata <- function(newdata, fit, allow_ts = FALSE, call = sys.call(-1)) {
  named <- if (is.data.frame(newdata)) names(newdata) else colnames(newdata)
  new <- check_data_matrix(newdata, "newdata", allow_ts = allow_ts, call = call)$x
  variables <- fit$variables
  p <- length(variables)
  if (!is.null(named)) {
    missing <- setdiff(variables, named)
    extra <- setdiff(named, variables)
    if (length(missing) > 0 || length(extra) > 0 || anyDuplicated(named) > 0) {
      problems <- c(
        if (length(missing) > 0) sprintf("lacks %s", format_names(missing)),
        if (length(extra) > 0) sprintf("has %s, not a variable of the fit", format_names(extra)),
        if (anyDuplicated(named) > 0) sprintf("repeats %s", format_names(unique(named[duplicated(named)])))
      )
      abort_input(
        sprintf(
          "`newdata` must have the fit's %d variables as its column names (%s): it %s.",
          p, format_names(variables), paste(problems, collapse = " and ")
        ),
        call
      )
    }
    new <- new[, match(variables, named), drop = FALSE]
  } else if (ncol(new) != p) {
    abort_input(
      sprintf("`newdata` must have the fit's %d variables, not %d.", p, ncol(new)),
      call
    )
  }
  standardized <- isTRUE(fit$standardize)
  if (standardized) {
    new <- sweep(sweep(new, 2, fit$center), 2, fit$scale, "/")
  }
  size <- apply(abs(new), 2, max)
  far <- !is.finite(size) | size > max_data_magnitude
  if (any(far)) {
    abort_input(
      sprintf(
        paste(
          "`newdata` has values %s (in %s), too far outside the fitted data's range",
          "to score (at most %s%s)."
        ),
        if (all(is.finite(size[far]))) {
          sprintf(
            "as large as %.3g%s", max(size[far]),
            if (standardized) " standard deviations from the data's centre" else ""
          )
        } else {
          "beyond the largest double once standardised"
        },
        format_names(variables[far]), format(max_data_magnitude),
        if (standardized) " standard deviations" else ""
      ),
      call
    )
  }
  new
}

# The m x (K + 1) log predictive densities of the new rows under the K
# clusters (or states) of the point estimate `labels`, each on its members
# and its median-probability graph, and under a new one: the prior
# predictive averaged over graphs drawn from the graph prior.
component_log_densities <- function(fit, x, new, labels) {
  graphs <- cluster_graphs(fit, estimate = labels)
  known <- vapply(graphs, function(g) {
    predictive_log_density(new, x[g$members, , drop = FALSE], g$graph, fit$model)
  }, numeric(nrow(new)))
  fresh <- vapply(prior_graphs(ncol(x), fit$model$edge_prob), function(graph) {
    predictive_log_density(new, x[0, , drop = FALSE], graph, fit$model)
  }, numeric(nrow(new)))
  fresh <- matrix(fresh, nrow(new))
  top <- apply(fresh, 1, max)
  cbind(matrix(known, nrow(new)), top + log(rowMeans(exp(fresh - top))))
}

# Probabilities from log scores, one row per new observation. A row without
# a finite best score (a density the core could not evaluate) is refused
# rather than handed back as NaN.
normalise_scores <- function(scores, call) {
  top <- apply(scores, 1, max)
  if (!all(is.finite(top))) {
    abort_numeric(
      sprintf(
        "`newdata` row %d could not be scored: its predictive densities are not finite numbers.",
        which(!is.finite(top))[1]
      ),
      call
    )
  }
  probs <- exp(scores - top)
  probs / rowSums(probs)
}

# Graphs from the prior of a new component's graph, independent edges of
# probability `edge_prob` restricted to decomposable graphs (the law of the
# samplers' new-component graphs): a Metropolis chain of single-edge flips
# from the empty graph, a graph kept every p(p - 1)/2 flips after as many
# again of warm-up, with its own random numbers so that a prediction does
# not depend on the caller's stream. O(n_graphs p^4) at worst.
prior_graphs <- function(p, edge_prob, n_graphs = 32L, seed = 1L) {
  graph <- matrix(0L, p, p)
  pairs <- which(upper.tri(graph), arr.ind = TRUE)
  if (nrow(pairs) == 0) {
    return(list(graph))
  }
  odds <- edge_prob / (1 - edge_prob)
  with_local_seed(seed, {
    flips <- nrow(pairs)
    out <- vector("list", n_graphs)
    for (step in seq_len((n_graphs + 1) * flips)) {
      pair <- pairs[sample.int(flips, 1), ]
      edge <- graph[pair[1], pair[2]]
      ratio <- if (edge == 0L) odds else 1 / odds
      if (stats::runif(1) < ratio) {
        proposal <- graph
        proposal[pair[1], pair[2]] <- proposal[pair[2], pair[1]] <- 1L - edge
        if (.Call(C_chordmix_decompose_graph, proposal, NULL)$decomposable) {
          graph <- proposal
        }
      }
      if (step > flips && step %% flips == 0) {
        out[[step %/% flips - 1]] <- graph
      }
    }
    out
  })
}

# The log posterior predictive density of each row of `new` under a
# component with members `x` and decomposable `graph`, by the samplers' own
# computation: the ratio of the normal G-Wishart normalising constants with
# and without the row, under the full posterior scale.
predictive_log_density <- function(new, x, graph, model) {
  storage.mode(graph) <- "integer"
  .Call(C_chordmix_log_predictive, x, new, unname(graph), model)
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
#'   new state's is the prior predictive density averaged over the graph
#'   prior.
#'
#' @param object A fit from [ihmm_ggm()] with kept sweeps.
#' @param newdata The new time steps, in time order, continuing the series:
#'   a matrix, data frame or `ts` with the fit's variables as columns, in the
#'   series' units, checked and matched to the fit's variables as in
#'   [predict.dpm_ggm()].
#' @param series `NULL` to use the series the fit keeps; or the fitted series,
#'   needed when the fit keeps none (`keep_data = FALSE`).
#' @param type `"prob"` for the filtered probabilities, `"class"` for the
#'   most probable state.
#' @param ... Not used.
#' @return With `type = "prob"`, a matrix of one row per new time step and
#'   one column per estimated state ("1", "2", ...) and a last column "new",
#'   whose rows sum to 1. With `type = "class"`, an integer vector of the
#'   most probable states, K + 1 standing for a new state. O(M T + (K + 32) m p^3 + 32 p^4)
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
  new <- check_newdata(newdata, object, allow_ts = TRUE, call = call)
  labels <- estimate_clusters(object)$labels
  k <- max(labels)
  log_dens <- component_log_densities(object, x, new, labels)
  transition <- transition_estimate(object, labels)
  filtered <- c(cluster_probabilities(object, estimate = labels)[length(labels), ], 0)
  probs <- matrix(0, nrow(new), k + 1)
  for (t in seq_len(nrow(new))) {
    predicted <- drop(filtered %*% transition)
    filtered <- drop(normalise_scores(matrix(log(predicted) + log_dens[t, ], 1), call))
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
