# Accessors shared by the two fit classes, dpm_ggm and ihmm_ggm: both hold
# raw co-clustering and edge counts over their kept sweeps (n_kept; n_reps in
# fits made before thinning).

check_fit <- function(fit, arg = "fit", call = sys.call(-1)) {
  if (!inherits(fit, c("dpm_ggm", "ihmm_ggm"))) {
    abort_input(
      sprintf("`%s` must be a fit from dpm_ggm() or ihmm_ggm(), not %s.", arg, describe_value(fit)),
      call
    )
  }
  if (kept_sweeps(fit) == 0) {
    abort_input(
      sprintf(
        "`%s` has no kept sweeps (%s = 0), so there is nothing to estimate.", arg,
        if (is.null(fit$n_kept)) "n_reps" else "n_kept"
      ),
      call
    )
  }
  invisible(fit)
}

#' Posterior similarity matrix
#'
#' The share of kept sweeps in which each pair of observations (or time
#' steps) shared a component: the co-clustering counts divided by the number
#' of kept sweeps, `n_kept`. O(n^2).
#'
#' @param fit A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps.
#' @return A symmetric n x n numeric matrix with entries in \[0, 1\] and a
#'   unit diagonal.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), ]
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' round(similarity_matrix(fit), 2)
#' @export
similarity_matrix <- function(fit) {
  check_fit(fit)
  fit$co_clust / kept_sweeps(fit)
}

#' Posterior edge inclusion probabilities
#'
#' For every observation (or time step), the share of kept sweeps in
#' which the graph of its component contained each edge. O(n p^2), or O(p^2)
#' for one observation.
#'
#' @inheritParams similarity_matrix
#' @param i `NULL` for all observations, or the number of one observation.
#' @return Without `i`, an n x P numeric matrix, P = p (p - 1) / 2, one row
#'   per observation and one column per vertex pair, named "a-b" in the order
#'   1-2, 1-3, ..., (p-1)-p. With `i`, the symmetric p x p matrix of that
#'   observation's edge probabilities with the variable names as dimnames and
#'   a zero diagonal.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), ]
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' edge_probabilities(fit, i = 1)
#' @export
edge_probabilities <- function(fit, i = NULL) {
  check_fit(fit)
  probs <- fit$edge_counts / kept_sweeps(fit)
  if (is.null(i)) {
    return(probs)
  }
  i <- check_whole_number(i, "i", min = 1, max = nrow(probs))
  variables <- fit$variables
  p <- length(variables)
  out <- matrix(0, p, p, dimnames = list(variables, variables))
  pairs <- pair_index(p)
  out[pairs] <- probs[i, ]
  out[pairs[, 2:1, drop = FALSE]] <- probs[i, ]
  out
}

#' Point estimate of the clustering
#'
#' Summarises the posterior over clusterings by one clustering: the cut of an
#' average-linkage hierarchical clustering of 1 - similarity (see
#' [similarity_matrix()]) that minimises Binder's loss with equal costs
#' against the similarity matrix,
#' \deqn{\sum_{i < j} [c_i = c_j] (1 - s_{ij}) + [c_i \ne c_j] s_{ij}.}{sum over i < j of [c_i = c_j] (1 - s_ij) + [c_i != c_j] s_ij.}
#' Every cut, from n singletons to one cluster, is scored; among cuts of
#' equal loss the one with the fewest clusters is kept. The loss is computed
#' from the integer counts, so ties are exact.
#'
#' @inheritParams similarity_matrix
#' @return An integer vector of n cluster labels, 1..k, numbered in order of
#'   first appearance.
#' @section Complexity: O(n^2) for the losses of all cuts (each merge of the
#'   tree adds the loss of the pairs it joins), after the O(n^2) to O(n^3)
#'   hierarchical clustering.
#' @references Binder, D. A. (1978). Bayesian cluster analysis.
#'   *Biometrika*, 65(1), 31--38.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE)
#' table(cluster_estimate(fit), gmm_clusters$labels[c(1:10, 51:60, 101:110)])
#' @export
cluster_estimate <- function(fit) {
  check_fit(fit)
  counts <- fit$co_clust
  storage.mode(counts) <- "double"
  n_kept <- kept_sweeps(fit)
  n <- nrow(counts)
  if (n == 1) {
    return(1L)
  }
  tree <- stats::hclust(stats::as.dist(1 - counts / n_kept), method = "average")
  # Binder's loss is sum_{i<j} s_ij plus, over the pairs in a common cluster,
  # (1 - 2 s_ij). Merge m of the tree joins clusters A and B and so adds
  # sum over A x B of (1 - 2 s_ij); in counts that is an exact integer.
  members <- vector("list", n - 1)
  side <- function(node) if (node < 0) -node else members[[node]]
  added <- numeric(n - 1)
  for (m in seq_len(n - 1)) {
    a <- side(tree$merge[m, 1])
    b <- side(tree$merge[m, 2])
    added[m] <- n_kept * length(a) * length(b) - 2 * sum(counts[a, b])
    members[[m]] <- c(a, b)
  }
  loss <- c(0, cumsum(added))
  merges <- max(which(loss == min(loss))) - 1
  labels <- stats::cutree(tree, k = n - merges)
  match(labels, unique(labels))
}

#' Adjusted Rand index of two clusterings
#'
#' Agreement of two clusterings of the same objects, corrected for chance
#' (Hubert and Arabie 1985): 1 for identical clusterings up to the names of
#' the clusters, about 0 for independent ones. When the correction leaves
#' nothing to compare (both clusterings put everything in one cluster, or
#' both put every object alone, or there is one object) the clusterings are
#' identical and the index is 1. O(n + k1 k2) for n objects and k1, k2
#' clusters.
#'
#' @param a,b Cluster labels, one per object: vectors (integer, character,
#'   factor, ...) of equal length, at least one, without missing values.
#' @return A single number, at most 1.
#' @references Hubert, L. and Arabie, P. (1985). Comparing partitions.
#'   *Journal of Classification*, 2(1), 193--218.
#' @examples
#' adjusted_rand_index(c(1, 1, 2, 2), c("a", "a", "b", "b"))
#' adjusted_rand_index(c(1, 1, 2, 2), c(1, 2, 1, 2))
#' @export
adjusted_rand_index <- function(a, b) {
  for (arg in c("a", "b")) {
    labels <- get(arg)
    if (!is.atomic(labels) || !is.null(dim(labels)) || length(labels) == 0) {
      abort_input(
        sprintf("`%s` must be a vector of cluster labels, not %s.", arg, describe_value(labels)),
        sys.call()
      )
    }
    if (anyNA(labels)) {
      abort_input(sprintf("`%s` must not contain missing values.", arg), sys.call())
    }
  }
  if (length(a) != length(b)) {
    abort_input(
      sprintf("`a` and `b` must have the same length, not %d and %d.", length(a), length(b)),
      sys.call()
    )
  }
  if (length(a) < 2) {
    return(1)
  }
  pairs <- function(counts) sum(choose(as.double(counts), 2))
  contingency <- table(a, b)
  together <- pairs(contingency)
  pairs_a <- pairs(rowSums(contingency))
  pairs_b <- pairs(colSums(contingency))
  expected <- pairs_a * pairs_b / choose(length(a), 2)
  best <- (pairs_a + pairs_b) / 2
  if (best == expected) {
    return(1)
  }
  (together - expected) / (best - expected)
}
