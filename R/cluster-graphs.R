# Per-cluster graphs and parameters of a point estimate, read from the edge
# counts and, for the parameters, from the data the fit was made on (kept in
# the fit, or given again).

#' Graphs and parameters of the estimated clusters
#'
#' For each cluster (or state) of a point estimate ([cluster_estimate()]):
#' * `size`, its number of members, and `members`, their numbers;
#' * `edge_probabilities`, the p x p edge-inclusion probabilities averaged
#'   over its members (see [edge_probabilities()]);
#' * `graph`, the median-probability graph (the edges of probability above
#'   0.5) made decomposable by [fill_in()], as a p x p 0/1 integer matrix;
#' * with the data, the posterior mean of the component's parameters given its
#'   members and `graph`, under the fit's prior (`fit$model`): `mean`, the
#'   mean vector, `precision`, the mean of the precision matrix, which is zero
#'   exactly off `graph`, and `partial_correlations`,
#'   \eqn{-K_{ij} / \sqrt{K_{ii} K_{jj}}}{-K_ij / sqrt(K_ii K_jj)} with a unit
#'   diagonal. Without the data these three are `NULL`.
#'
#' The parameters need the data the fit was made on: those the fit keeps
#' (`fit$data`, unless it was made with `keep_data = FALSE`), or `data`,
#' which must be exactly those data (checked against the fit's
#' `data_fingerprint`). With `standardize = TRUE` the fit's prior applies to
#' the standardised data; the mean and precision are given back in the data's
#' own units (the partial correlations are the same in both).
#'
#' For a decomposable graph G with cliques C and separators S, the posterior
#' of the precision is G-Wishart with df + n degrees of freedom and the full
#' posterior scale
#' \eqn{D^* = D + S + \frac{n \kappa_0}{n + \kappa_0} (\bar x - m_0)(\bar x - m_0)^T}{D* = D + S + (n k0 / (n + k0)) (xbar - m0)(xbar - m0)^T},
#' the scale the samplers use (see [ggm_prior()]), whose mean is
#' \deqn{\sum_C [(\delta^* + |C| - 1) (D^*_C)^{-1}]^0 - \sum_S [(\delta^* + |S| - 1) (D^*_S)^{-1}]^0,}{sum over C of [(df* + |C| - 1) (D*_C)^-1]^0 - sum over S of [(df* + |S| - 1) (D*_S)^-1]^0,}
#' \eqn{[A]^0} padding a block with zeros to p x p (Roverato 2002). The mean
#' is \eqn{(n \bar x + \kappa_0 m_0) / (n + \kappa_0)}{(n xbar + k0 m0) / (n + k0)}.
#' A fit made before `mean_term` was deprecated, whose model says
#' `mean_term = FALSE`, is read with the full scale too: it is the model the
#' samplers of this version fit.
#'
#' @inheritParams cluster_probabilities
#' @param data `NULL` to use the data the fit keeps, if any; or the data the
#'   fit was made on, as passed to [dpm_ggm()] or [ihmm_ggm()].
#' @return An object of class `cluster_graphs`: a list with one element per
#'   cluster as above, printed as a short table of sizes and edges.
#'   O(n p^2) and O(p^3) per cluster.
#' @references Roverato, A. (2002). Hyper inverse Wishart distribution for
#'   non-decomposable graphs and its application to Bayesian inference for
#'   Gaussian graphical models. *Scandinavian Journal of Statistics*, 29(3),
#'   391--411.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' graphs <- cluster_graphs(fit)
#' graphs
#' round(graphs[[1]]$partial_correlations, 2)
#' @export
cluster_graphs <- function(fit, data = NULL, estimate = cluster_estimate(fit)) {
  call <- sys.call()
  check_fit(fit, uses = c("edge_counts", "variables"), call = call)
  has_data <- !is.null(data) || !is.null(fit$data)
  if (has_data) {
    check_fit(fit, uses = c(data_fields, "data"), call = call)
  }
  labels <- check_estimate(estimate, fit$data_dims[1], call)
  x <- if (has_data) fitted_data(fit, data, call)
  probs <- edge_probabilities(fit)
  p <- length(fit$variables)
  out <- lapply(seq_len(max(labels)), function(k) {
    members <- which(labels == k)
    edge_probs <- pair_matrix(colMeans(probs[members, , drop = FALSE]), fit$variables)
    graph <- fill_in(1L * (edge_probs > 0.5))
    cluster <- list(
      size = length(members), members = members, edge_probabilities = edge_probs,
      graph = graph, mean = NULL, precision = NULL, partial_correlations = NULL
    )
    if (!is.null(x)) {
      cluster[c("mean", "precision", "partial_correlations")] <-
        posterior_parameters(x[members, , drop = FALSE], graph, fit)
    }
    cluster
  })
  structure(out, class = "cluster_graphs")
}

# A symmetric p x p matrix from one value per vertex pair, zero diagonal.
pair_matrix <- function(values, variables) {
  p <- length(variables)
  out <- matrix(0, p, p, dimnames = list(variables, variables))
  pairs <- pair_index(p)
  out[pairs] <- values
  out[pairs[, 2:1, drop = FALSE]] <- values
  out
}

# The data as the fit saw them (standardised with the fit's centre and
# scale): `data` when given, else those the fit keeps, after checking they
# are the data it was made on.
fitted_data <- function(fit, data, call, arg = "data") {
  if (is.null(data)) {
    data <- fit$data
    if (is.null(data)) {
      abort_input(
        sprintf(
          "`%s` must be given: the data the fit was made on (the fit keeps none, as made with keep_data = FALSE).",
          arg
        ),
        call
      )
    }
  }
  checked <- check_data_matrix(data, arg, allow_ts = inherits(fit, "ihmm_ggm"), call = call)
  if (!identical(data_fingerprint(checked$x), fit$data_fingerprint)) {
    abort_input(sprintf("`%s` must be the data the fit was made on.", arg), call)
  }
  x <- checked$x
  if (isTRUE(fit$standardize)) {
    x <- sweep(sweep(x, 2, fit$center), 2, fit$scale, "/")
  }
  x
}

# The posterior means of the mean, the precision (on `graph`) and the
# partial correlations of a component with members x, in the data's units.
posterior_parameters <- function(x, graph, fit) {
  post <- component_posterior(x, fit$model)
  post_scale <- post$scale
  df <- post$df
  parts <- decompose_graph(graph)
  p <- ncol(x)
  precision <- matrix(0, p, p)
  add_block <- function(precision, set, sign) {
    set <- unname(set)
    block <- (df + length(set) - 1) * solve(post_scale[set, set, drop = FALSE])
    precision[set, set] <- precision[set, set] + sign * block
    precision
  }
  for (clique in parts$cliques) precision <- add_block(precision, clique, 1)
  for (separator in parts$separators) precision <- add_block(precision, separator, -1)
  precision[graph == 0 & row(graph) != col(graph)] <- 0
  mean <- post$location
  if (isTRUE(fit$standardize)) {
    mean <- fit$center + fit$scale * mean
    precision <- precision / tcrossprod(fit$scale)
  }
  dimnames(precision) <- dimnames(graph)
  names(mean) <- colnames(graph)
  partial <- -stats::cov2cor(precision)
  diag(partial) <- 1
  list(mean, precision, partial)
}

# The normal G-Wishart posterior of a component with members x (none for
# the prior): its degrees of freedom, scale D* (the full posterior scale, as
# in the samplers, whatever an old model's `mean_term` says), mean location
# and mean weight.
component_posterior <- function(x, model) {
  n <- nrow(x)
  k0 <- model$mean_weight
  xbar <- if (n > 0) colMeans(x) else model$mean
  scale <- model$scale
  if (n > 0) {
    scale <- scale + crossprod(sweep(x, 2, xbar)) + n * k0 / (n + k0) * tcrossprod(xbar - model$mean)
  }
  list(
    df = model$df + n, scale = scale, location = (n * xbar + k0 * model$mean) / (n + k0),
    weight = k0 + n
  )
}

#' @export
print.cluster_graphs <- function(x, ...) {
  cat(sprintf("<cluster_graphs> %s\n", count_text(length(x), "cluster")))
  for (k in seq_along(x)) {
    edges <- graph_edge_names(x[[k]]$graph)
    cat(sprintf(
      "  cluster %d (%s): %s\n", k, count_text(x[[k]]$size, "member"),
      if (length(edges) == 0) "no edges" else count_text(length(edges), "edge")
    ))
  }
  if (length(x) > 0 && is.null(x[[1]]$precision)) {
    cat("The fit keeps no data: pass them as `data` for each cluster's mean and precision.\n")
  }
  invisible(x)
}

graph_edge_names <- function(graph) {
  pairs <- which(graph != 0 & upper.tri(graph), arr.ind = TRUE)
  names <- colnames(graph)
  paste(names[pairs[, 1]], names[pairs[, 2]], sep = "-")
}

#' Coefficients and fitted values are not defined for these fits
#'
#' A mixture or hidden Markov model of graphical models has no single vector
#' of coefficients nor one fitted value per observation, so `coef()` and
#' `fitted()` stop with an error that names what to use instead:
#' [cluster_graphs()] for each cluster's graph, mean, precision and partial
#' correlations, and [cluster_estimate()] or [cluster_probabilities()] for
#' each observation's cluster.
#'
#' @param object A fit from [dpm_ggm()] or [ihmm_ggm()].
#' @param ... Not used.
#' @return None: always an error of class `chordmix_input_error`.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), ]
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' try(coef(fit))
#' @name coef.ggm_fit
#' @export
coef.dpm_ggm <- function(object, ...) {
  abort_input(
    paste(
      "A fit has no single set of coefficients: use cluster_graphs(fit) for each",
      "cluster's graph, mean, precision and partial correlations."
    ),
    sys.call()
  )
}

#' @rdname coef.ggm_fit
#' @export
coef.ihmm_ggm <- coef.dpm_ggm

#' @rdname coef.ggm_fit
#' @export
fitted.dpm_ggm <- function(object, ...) {
  abort_input(
    paste(
      "A fit has no fitted values: use cluster_estimate(fit) for each observation's",
      "cluster and cluster_probabilities(fit) for its probabilities."
    ),
    sys.call()
  )
}

#' @rdname coef.ggm_fit
#' @export
fitted.ihmm_ggm <- fitted.dpm_ggm
