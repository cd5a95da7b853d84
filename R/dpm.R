# Dirichlet-process mixtures of Gaussian graphical models: the user function,
# the class constructor and its print, summary and plot methods.

sampler_labels <- c(gibbs = "collapsed Gibbs", slice = "slice")

#' Cluster observations with a Dirichlet-process mixture of Gaussian
#' graphical models
#'
#' Fits a Dirichlet-process mixture whose components are multivariate normal
#' distributions with a precision matrix that is zero off a decomposable
#' graph, each component carrying its own graph. The number of clusters, the
#' clustering and the graphs are all sampled. Two samplers are offered:
#'
#' * `"gibbs"`: a collapsed Gibbs sampler (Neal 2000, algorithm 3) in which
#'   each observation in turn is reassigned to an existing component or to a
#'   new one, weighted by its predictive density under a G-Wishart prior
#'   (Roverato 2002; Atay-Kayis and Massam 2005), with the concentration
#'   redrawn every sweep (Escobar and West 1995);
#' * `"slice"`: a slice sampler for the stick-breaking form of the mixture
#'   (Walker 2007; Kalli, Griffin and Walker 2011), which draws the
#'   components' parameters (Bartlett decomposition, Smith and Hocking 1972).
#'
#' In both, each component's graph is updated every sweep by a
#' Metropolis-Hastings move over single-edge changes that keep it
#' decomposable, scored by the marginal likelihood of the hyper inverse
#' Wishart model (Dawid and Lauritzen 1993). The prior is fixed: 3 degrees of
#' freedom and the identity scale for the precision, prior mean 0 with weight
#' 0.01 for the component means, a gamma(1, 1) prior on the concentration,
#' edges of a new component's graph present with probability 1/2, and five
#' components to start with.
#'
#' The run draws from R's random-number generator, so [set.seed()] makes it
#' reproducible draw for draw. It can be interrupted; the generator state is
#' then still advanced.
#'
#' @param x The data: a numeric matrix or a data frame of numeric columns,
#'   one observation per row, with at least one row and one column and no
#'   missing or infinite values.
#' @param n_burn Number of burn-in sweeps, not recorded: a whole number >= 0.
#' @param n_reps Number of recorded sweeps: a whole number >= 0.
#' @param sampler `"gibbs"` (the default) or `"slice"`.
#' @param print_every Interval of the progress lines: a line is printed
#'   before every sweep whose 0-based index within its phase (burn-in or
#'   recorded) is a multiple of `print_every`. 0 prints nothing; a negative
#'   value acts like its absolute value.
#' @return An object of class `dpm_ggm`, a list with
#'   * `co_clust`: n x n integer matrix; entry (i, j) counts the recorded
#'     sweeps in which observations i and j shared a component (the diagonal
#'     is `n_reps`);
#'   * `edge_counts`: n x P integer matrix, P = p (p - 1) / 2; entry (i, m)
#'     counts the recorded sweeps in which the graph of observation i's
#'     component contained edge m. The columns are named "a-b" after the
#'     variables, in the order 1-2, 1-3, ..., 1-p, 2-3, ..., (p-1)-p;
#'   * `n_burn`, `n_reps`: the sweep counts;
#'   * `sampler`: `"gibbs"` or `"slice"`;
#'   * `variables`: the column names of `x` ("V1", "V2", ... where absent);
#'   * `call`: the call;
#'   * `data_dims`: `c(n, p)`;
#'   * `data_fingerprint`: the md5 sum of the data as the sampler read them
#'     (the numbers and dimensions, without names), so that fits of the same
#'     data can be recognised;
#'   * `n_chains`: 1, the number of chains the counts sum over.
#'
#'   Use [similarity_matrix()], [edge_probabilities()] and
#'   [cluster_estimate()] to read it.
#' @section Complexity: each collapsed Gibbs sweep costs O(n K c(p)) for K
#'   components and c(p) the cost of one predictive density (a sum over the
#'   cliques and separators of the component graph of log-determinants, at
#'   most O(p^3) each), plus one graph move per component; the slice sampler
#'   adds the draws of the component parameters. Recording a sweep costs
#'   O(n^2 + n p^2), and the result holds n^2 + n p (p - 1) / 2 integers.
#' @references
#' Neal, R. M. (2000). Markov chain sampling methods for Dirichlet process
#' mixture models. *Journal of Computational and Graphical Statistics*, 9(2),
#' 249--265.
#'
#' Escobar, M. D. and West, M. (1995). Bayesian density estimation and
#' inference using mixtures. *Journal of the American Statistical
#' Association*, 90(430), 577--588.
#'
#' Walker, S. G. (2007). Sampling the Dirichlet mixture model with slices.
#' *Communications in Statistics - Simulation and Computation*, 36(1),
#' 45--54.
#'
#' Kalli, M., Griffin, J. E. and Walker, S. G. (2011). Slice sampling mixture
#' models. *Statistics and Computing*, 21(1), 93--105.
#'
#' Dawid, A. P. and Lauritzen, S. L. (1993). Hyper Markov laws in the
#' statistical analysis of decomposable graphical models. *The Annals of
#' Statistics*, 21(3), 1272--1317.
#'
#' Roverato, A. (2002). Hyper inverse Wishart distribution for
#' non-decomposable graphs and its application to Bayesian inference for
#' Gaussian graphical models. *Scandinavian Journal of Statistics*, 29(3),
#' 391--411.
#'
#' Atay-Kayis, A. and Massam, H. (2005). A Monte Carlo method for computing
#' the marginal likelihood in nondecomposable Gaussian graphical models.
#' *Biometrika*, 92(2), 317--335.
#'
#' Smith, W. B. and Hocking, R. R. (1972). Algorithm AS 53: Wishart variate
#' generator. *Journal of the Royal Statistical Society, Series C (Applied
#' Statistics)*, 21(3), 341--345.
#' @seealso [similarity_matrix()], [edge_probabilities()],
#'   [cluster_estimate()], [ihmm_ggm()] for time series.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0)
#' fit
#' cluster_estimate(fit)
#' @export
dpm_ggm <- function(x, n_burn = 1000, n_reps = 1000, sampler = c("gibbs", "slice"),
                    print_every = 100) {
  call <- match.call()
  run <- check_run_input(x, n_burn, n_reps)
  sampler <- check_sampler(sampler)
  print_every <- check_print_every(print_every)
  n <- run$n
  check_sizes(
    c("data" = as.double(n) * run$p, "co-clustering counts" = as.double(n) * n,
      "edge counts" = as.double(n) * run$n_pairs),
    bytes = c(8, 4, 4), arg = "x"
  )
  routine <- switch(sampler,
    gibbs = C_run_dmp_routine,
    slice = C_run_dmp_slice_routine
  )
  out <- .C(routine,
    x = run$x,
    n = n,
    p = run$p,
    n_burn = run$n_burn,
    n_reps = run$n_reps,
    co_clust = integer(n * n),
    edge_counts = integer(n * run$n_pairs),
    print_every = print_every
  )
  new_dpm_ggm(
    co_clust = matrix(out$co_clust, n, n),
    edge_counts = edge_count_matrix(out$edge_counts, n, run$variables),
    n_burn = run$n_burn,
    n_reps = run$n_reps,
    sampler = sampler,
    variables = run$variables,
    call = call,
    data_dims = c(n, run$p),
    data_fingerprint = data_fingerprint(run$x)
  )
}

check_sampler <- function(sampler, call = sys.call(-1)) {
  choices <- names(sampler_labels)
  if (identical(sampler, choices)) {
    return(choices[1])
  }
  if (!is.character(sampler) || length(sampler) != 1 || is.na(sampler) ||
    !sampler %in% choices) {
    abort_input(
      sprintf(
        "`sampler` must be one of %s, not %s.",
        paste0('"', choices, '"', collapse = " or "),
        if (is.character(sampler) && length(sampler) == 1 && !is.na(sampler)) {
          paste0('"', sampler, '"')
        } else {
          describe_value(sampler)
        }
      ),
      call
    )
  }
  sampler
}

#' Build a dpm_ggm object
#'
#' The one constructor of the class, an extension of [new_ggm_fit()] by the
#' sampler; checks only the types of its fields.
#'
#' @inheritParams new_ggm_fit
#' @param sampler `"gibbs"` or `"slice"`.
#' @return An object of class `dpm_ggm`.
#' @noRd
new_dpm_ggm <- function(co_clust, edge_counts, n_burn, n_reps, sampler, variables,
                        call, data_dims, data_fingerprint, n_chains = 1L) {
  stopifnot(is.character(sampler), length(sampler) == 1)
  new_ggm_fit(co_clust, edge_counts, n_burn, n_reps, variables, call,
    data_dims, data_fingerprint, n_chains,
    settings = list(sampler = sampler), class = "dpm_ggm"
  )
}

#' @export
print.dpm_ggm <- function(x, ...) {
  print_ggm_fit(x,
    title = sprintf(
      "<dpm_ggm> Dirichlet-process mixture of Gaussian graphical models (%s sampler)",
      sampler_labels[[x$sampler]]
    ),
    unit = "observation",
    estimate = function(x) {
      sizes <- tabulate(cluster_estimate(x))
      sprintf("Estimated clusters: %d (sizes %s)", length(sizes), paste(sizes, collapse = ", "))
    },
    summary_hint = "the edges of each cluster"
  )
}

#' Summarise a Dirichlet-process mixture fit
#'
#' Estimates the clustering with [cluster_estimate()] and lists, for each
#' estimated cluster, its size and the edges whose inclusion probability,
#' averaged over the cluster's observations, exceeds 0.5.
#'
#' @param object A fit from [dpm_ggm()].
#' @param ... Not used.
#' @return An object of class `summary.dpm_ggm`, a list with `n_obs`,
#'   `n_vars`, `n_burn`, `n_reps`, `sampler`, `n_chains`, `clusters` (a data
#'   frame with columns `cluster` and `size`, or `NULL` without recorded
#'   sweeps) and `edges` (a list with one named numeric vector per cluster:
#'   the average inclusion probabilities of its edges above 0.5).
#'   It prints as a table. O(n^2) for n observations.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' summary(dpm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0))
#' @export
summary.dpm_ggm <- function(object, ...) {
  new_ggm_summary(object,
    size_name = "n_obs",
    settings = list(sampler = object$sampler),
    empty = list(clusters = NULL, edges = list()),
    estimate = function(object) {
      labels <- cluster_estimate(object)
      list(
        clusters = data.frame(cluster = seq_len(max(labels)), size = tabulate(labels)),
        edges = cluster_edges(object, labels)
      )
    },
    class = "summary.dpm_ggm"
  )
}

# For each cluster, the average edge inclusion probability over its members,
# keeping the edges above 0.5.
cluster_edges <- function(fit, labels) {
  probs <- edge_probabilities(fit)
  lapply(seq_len(max(labels)), function(k) {
    mean_probs <- colMeans(probs[labels == k, , drop = FALSE])
    mean_probs[mean_probs > 0.5]
  })
}

format_cluster_edges <- function(edges) {
  vapply(edges, function(e) {
    if (length(e) == 0) {
      return("(none)")
    }
    paste(sprintf("%s (%.2f)", names(e), e), collapse = ", ")
  }, character(1))
}

#' @export
print.summary.dpm_ggm <- function(x, ...) {
  print_ggm_summary(x,
    title = "Dirichlet-process mixture of Gaussian graphical models",
    n = x$n_obs,
    unit = "observation",
    settings = c(sampler = sampler_labels[[x$sampler]]),
    label_width = 14,
    empty = is.null(x$clusters),
    write_estimate = function(x) {
      cat(sprintf(
        "Estimated clusters: %d; edges with average inclusion probability > 0.5:\n",
        nrow(x$clusters)
      ))
      edges <- format_cluster_edges(x$edges)
      cat(sprintf(
        "  cluster %d (%s): %s\n", seq_len(nrow(x$clusters)),
        vapply(x$clusters$size, count_text, character(1), singular = "observation"), edges
      ), sep = "")
    }
  )
}

#' Heat map of the posterior similarity matrix
#'
#' Draws the similarity matrix of a fit (see [similarity_matrix()]) with
#' [graphics::image()], its rows and columns ordered by the estimated
#' clusters of [cluster_estimate()], with lines between the clusters.
#' O(n^2) for n observations.
#'
#' @param x A fit from [dpm_ggm()].
#' @param ... Further arguments for [graphics::image()].
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' plot(dpm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0))
#' @export
plot.dpm_ggm <- function(x, ...) {
  check_fit(x, "x")
  similarity <- similarity_matrix(x)
  labels <- cluster_estimate(x)
  similarity_heat_map(similarity, labels,
    main = "Posterior similarity", xlab = "observations by estimated cluster", ...
  )
  invisible(x)
}

# Draws the similarity matrix ordered by the labels, first observation top
# left, with lines between consecutive clusters.
similarity_heat_map <- function(similarity, labels, main, xlab, ...) {
  n <- nrow(similarity)
  ord <- order(labels)
  index <- seq_len(n)
  graphics::image(index, index, similarity[ord, rev(ord), drop = FALSE],
    zlim = c(0, 1), col = grDevices::hcl.colors(64, "YlOrRd", rev = TRUE),
    axes = FALSE, main = main, xlab = xlab, ylab = "", ...
  )
  ends <- cumsum(tabulate(labels))
  bounds <- ends[-length(ends)]
  if (length(bounds) > 0) {
    graphics::abline(v = bounds + 0.5, h = n - bounds + 0.5, col = "grey30")
  }
  centres <- (c(0, bounds) + ends) / 2 + 0.5
  graphics::axis(1, at = centres, labels = seq_along(ends), tick = FALSE)
  graphics::axis(2, at = n + 1 - centres, labels = seq_along(ends), tick = FALSE, las = 1)
  graphics::box()
}
