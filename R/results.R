# Accessors shared by the two fit classes, dpm_ggm and ihmm_ggm: both hold
# raw co-clustering and edge counts over their kept sweeps (n_kept; n_reps in
# fits made before thinning).

#' Posterior similarity matrix
#'
#' The share of kept sweeps in which each pair of observations (or time
#' steps) shared a component: the co-clustering counts divided by the number
#' of kept sweeps, `n_kept`. O(n^2).
#'
#' @param fit A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps. A fit
#'   whose fields no longer agree (a field missing, counts that are not whole
#'   numbers from 0 to the kept sweeps, traces or label draws of another
#'   length, ...) is refused with an error of class `chordmix_input_error`
#'   that names the field.
#' @return A symmetric n x n numeric matrix with entries in \[0, 1\] and a
#'   unit diagonal.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), ]
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' round(similarity_matrix(fit), 2)
#' @export
similarity_matrix <- function(fit) {
  check_fit(fit, uses = "co_clust")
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
  check_fit(fit, uses = c("edge_counts", "variables"))
  probs <- fit$edge_counts / kept_sweeps(fit)
  if (is.null(i)) {
    return(probs)
  }
  i <- check_whole_number(i, "i", min = 1, max = nrow(probs))
  pair_matrix(probs[i, ], fit$variables)
}

#' Point estimate of the clustering
#'
#' Summarises the posterior over clusterings by the one clustering that
#' minimises the posterior expected loss, searched for beyond the draws
#' themselves.
#'
#' * `loss = "VI"` (the default): the variation of information (Meila 2007),
#'   \eqn{VI(c, c') = H(c) + H(c') - 2 I(c, c')}, averaged over the label
#'   draws (Wade and Ghahramani 2018). It needs the label draws of the fit
#'   (`keep_labels = TRUE`, the default). A fit without them falls back, with
#'   a message, to the cut of an average-linkage tree of 1 - similarity that
#'   minimises Binder's loss (the estimate of chordmix 0.1.0).
#' * `loss = "binder"`: Binder's loss with equal costs,
#'   \deqn{\sum_{i < j} [c_i = c_j] (1 - s_{ij}) + [c_i \ne c_j] s_{ij},}{sum over i < j of [c_i = c_j] (1 - s_ij) + [c_i != c_j] s_ij,}
#'   whose expectation needs only the similarity matrix `s`
#'   ([similarity_matrix()]), so it is searched for with or without draws.
#'
#' VI penalises splitting a cluster as much as merging two, where Binder's
#' loss tends to split off small clusters and singletons.
#'
#' The search is greedy (Dahl, Johnson and Mueller 2022): each run places the
#' observations one at a time, in a random order, where they least raise the
#' loss, then moves single observations to the cluster (or a new one) that
#' most lowers it until none moves. Further runs start from the tree cut and
#' from up to ten of the draws. The best partition found is returned. The
#' runs use their own random numbers (from `seed`), so the estimate does not
#' depend on, nor change, the session's random stream.
#'
#' @inheritParams similarity_matrix
#' @param loss `"VI"` or `"binder"`.
#' @param n_runs The number of runs from a random order, at least 1.
#' @param seed The seed of the runs' random numbers, a single whole number.
#' @return An integer vector of n cluster labels, 1..k, numbered in order of
#'   first appearance.
#' @section Complexity: per sweep of the search, O(n k M) for VI with M
#'   label draws and k clusters, O(n^2) for Binder; after the O(n^2) to
#'   O(n^3) hierarchical clustering of the tree cut.
#' @references
#'   Binder, D. A. (1978). Bayesian cluster analysis. *Biometrika*, 65(1),
#'   31--38.
#'
#'   Meila, M. (2007). Comparing clusterings: an information based distance.
#'   *Journal of Multivariate Analysis*, 98(5), 873--895.
#'
#'   Wade, S. and Ghahramani, Z. (2018). Bayesian cluster analysis: point
#'   estimation and credible balls. *Bayesian Analysis*, 13(2), 559--626.
#'
#'   Dahl, D. B., Johnson, D. J. and Mueller, P. (2022). Search algorithms
#'   and loss functions for Bayesian clustering. *Journal of Computational and
#'   Graphical Statistics*, 31(4), 1189--1201.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' estimate <- cluster_estimate(fit)
#' table(estimate, gmm_clusters$labels[c(1:10, 51:60, 101:110)])
#' table(cluster_estimate(fit, loss = "binder"), estimate)
#' @export
cluster_estimate <- function(fit, loss = c("VI", "binder"), n_runs = 8, seed = 1) {
  call <- sys.call()
  check_fit(fit, uses = estimate_fields)
  loss <- check_choice(loss, c("VI", "binder"), "loss", call)
  n_runs <- check_whole_number(n_runs, "n_runs", min = 1, call = call)
  seed <- check_whole_number(seed, "seed", call = call)
  estimate <- estimate_clusters(fit, loss, n_runs, seed)
  if (estimate$method == "tree cut") {
    message(
      "`fit` keeps no label draws (keep_labels = FALSE), so the VI estimate is not ",
      "available; using the cut of the similarity tree that minimises Binder's loss."
    )
  }
  estimate$labels
}

# cluster_estimate() without its checks and message, for the methods: a list
# of the `labels` and the `method` that gave them, the loss or "tree cut".

estimate_clusters <- function(fit, loss = "VI", n_runs = 8L, seed = 1) {
  counts <- fit$co_clust
  storage.mode(counts) <- "double"
  n <- nrow(counts)
  similarity <- counts / kept_sweeps(fit)
  draws <- fit$labels
  tree <- tree_cut(counts, kept_sweeps(fit))
  if (loss == "VI" && is.null(draws)) {
    return(list(labels = tree, method = "tree cut"))
  }
  if (n == 1) {
    return(list(labels = 1L, method = loss))
  }
  starts <- list(tree)
  if (!is.null(draws)) {
    picked <- unique(round(seq(1, nrow(draws), length.out = min(10, nrow(draws)))))
    starts <- c(starts, lapply(picked, function(m) draws[m, ]))
  }
  estimate <- with_local_seed(seed, search_partition(loss, n,
    draws = draws, similarity = similarity, starts = starts, n_runs = n_runs
  ))
  list(labels = as.integer(estimate), method = loss)
}

# Runs `code` with its own random numbers, leaving the caller's stream as it
# was.
with_local_seed <- function(seed, code) {
  had_seed <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (had_seed) {
    saved <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  }
  on.exit(
    if (had_seed) {
      assign(".Random.seed", saved, envir = globalenv())
    } else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    },
    add = TRUE
  )
  set.seed(seed)
  code
}

# The cut of an average-linkage tree of 1 - similarity that minimises
# Binder's loss; among cuts of equal loss the one with the fewest clusters.
# The loss is computed from the integer counts, so ties are exact.
tree_cut <- function(counts, n_kept) {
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
  relabel(stats::cutree(tree, k = n - merges))
}

#' Adjusted Rand index of two clusterings
#'
#' Agreement of two clusterings of the same objects, corrected for chance
#' (Hubert and Arabie 1985): 1 for identical clusterings up to the names of
#' the clusters, about 0 for independent ones. When the correction leaves
#' nothing to compare (both clusterings put everything in one cluster, or
#' both put every object alone, or there is one object) the clusterings are
#' identical and the index is 1. O(n) for n objects, whatever the numbers
#' of clusters: only the non-empty cells of the contingency table are
#' counted.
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
  # The contingency table's non-empty cells only, by a key per pair of
  # labels (exact in doubles below 2^53): linear in n, however many labels.
  row <- match(a, unique(a))
  col <- match(b, unique(b))
  cell <- (row - 1) * as.double(max(col)) + col
  together <- pairs(tabulate(match(cell, unique(cell))))
  pairs_a <- pairs(tabulate(row))
  pairs_b <- pairs(tabulate(col))
  expected <- pairs_a * pairs_b / choose(length(a), 2)
  best <- (pairs_a + pairs_b) / 2
  if (best == expected) {
    return(1)
  }
  (together - expected) / (best - expected)
}

#' Posterior probabilities of the estimated clusters
#'
#' For each observation (or time step) i and each cluster k of a point
#' estimate, how strongly the posterior puts i with the members of k:
#' \deqn{a_{ik} = \frac{1}{|C_k \setminus \{i\}|} \sum_{j \in C_k, j \ne i} s_{ij},}{a_ik = mean of s_ij over the members j != i of cluster k,}
#' with `s` the similarity matrix ([similarity_matrix()]) and \eqn{a_{ik} = 1}{a_ik = 1} when
#' i is alone in its cluster, normalised over k to
#' \eqn{p_{ik} = a_{ik} / \sum_l a_{il}}{p_ik = a_ik / sum_l a_il}. As it
#' reads only which observations share a component, it does not depend on
#' how the sampler numbered its components (label switching). For
#' [ihmm_ggm()] fits it gives, per time step, the probability of each
#' estimated state.
#'
#' @inheritParams similarity_matrix
#' @param estimate The cluster labels to score against, by default
#'   [cluster_estimate()] of the fit.
#' @return An n x K numeric matrix whose rows sum to 1, one column per
#'   estimated cluster (named "1", "2", ...), with the observation names of
#'   the similarity matrix, if any, as row names. O(n^2).
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' round(head(cluster_probabilities(fit)), 2)
#' @export
cluster_probabilities <- function(fit, estimate = cluster_estimate(fit)) {
  check_fit(fit, uses = "co_clust")
  similarity <- similarity_matrix(fit)
  n <- nrow(similarity)
  if (!is.numeric(estimate) || length(estimate) != n || anyNA(estimate) ||
    any(estimate < 1) || any(estimate != round(estimate))) {
    abort_input(
      sprintf("`estimate` must be %d cluster labels 1, 2, ..., not %s.", n, describe_value(estimate)),
      sys.call()
    )
  }
  estimate <- relabel(estimate)
  members <- outer(estimate, seq_len(max(estimate)), "==")
  # Sums over the other members of each cluster.
  sums <- similarity %*% members - members
  others <- matrix(colSums(members), n, ncol(members), byrow = TRUE) - members
  affinity <- ifelse(others > 0, sums / pmax(others, 1), 1)
  probs <- affinity / rowSums(affinity)
  dimnames(probs) <- list(rownames(similarity), seq_len(ncol(members)))
  probs
}
