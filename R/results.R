# Accessors shared by the two fit classes, dpm_ggm and ihmm_ggm. A fit keeps
# the label draws of its kept sweeps (thinned when n is large, `label_thin`)
# and the edge counts; the co-clustering is computed from the draws when
# asked for. Fits made with keep_labels = FALSE, and those of chordmix 0.1,
# hold the n x n co-clustering counts instead (or as well), which are read
# as they are.

# Above this many observations the similarity of all of them is refused
# unless asked for a subset: its n x n doubles and the O(M n^2 / K)
# counting, M draws of K clusters, are what a fit avoids. Measured with 1000
# draws of 5 clusters: 0.4 s and 31 MB at n = 2000, 2.3 s and 70 MB at
# 3000, 7 s and 190 MB at 5000, 29 s and 760 MB at 10^4.
max_similarity_n <- 3000

#' Posterior similarity matrix
#'
#' The share of kept draws in which each pair of observations (or time
#' steps) shared a component, counted from the fit's label draws; for a fit
#' that keeps the co-clustering counts (made with `keep_labels = FALSE`, or
#' by chordmix 0.1) those counts divided by the kept sweeps, `n_kept`.
#'
#' The matrix is n x n, so for all observations it is computed only up to
#' 3000 of them (about 2 s with 1000 draws); beyond, give the observations
#' wanted as `i` (any number of
#' them, as the memory for the m x m result allows). O(M m^2 / K) for m
#' observations, M label draws and K clusters per draw, at most O(M m^2).
#'
#' @param fit A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps. A fit
#'   whose fields no longer agree (a field missing, counts that are not whole
#'   numbers from 0 to the kept sweeps, traces or label draws of another
#'   length, ...) is refused with an error of class `chordmix_input_error`
#'   that names the field.
#' @param i `NULL` for every observation (at most 3000 of them), or the
#'   numbers of the observations wanted, whole numbers from 1 to n.
#' @return A symmetric m x m numeric matrix with entries in \[0, 1\] and a
#'   unit diagonal, rows and columns in the order of `i`.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), ]
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' round(similarity_matrix(fit), 2)
#' similarity_matrix(fit, i = c(1, 6))
#' @export
similarity_matrix <- function(fit, i = NULL) {
  call <- sys.call()
  check_fit(fit, uses = estimate_fields, call = call)
  n <- fit$data_dims[1]
  if (!is.null(i)) {
    i <- check_observations(i, n, "i", call)
  }
  counts <- fit$co_clust
  if (!is.null(counts)) {
    if (!is.null(i)) {
      counts <- counts[i, i, drop = FALSE]
    }
    return(counts / kept_sweeps(fit))
  }
  if (is.null(i) && n > max_similarity_n) {
    abort_input(
      sprintf(
        paste(
          "`fit` has %s observations: the similarity of all of them, an n x n matrix, is",
          "computed only up to %s. Give the observations wanted as `i`, e.g.",
          "similarity_matrix(fit, i = 1:1000)."
        ),
        format(n, big.mark = ","), format(max_similarity_n, big.mark = ",")
      ),
      call
    )
  }
  draws <- label_draws(fit)
  co_clustering(draws, if (is.null(i)) seq_len(n) else i) / nrow(draws)
}

# The fit's label draws as the routines read them: an integer matrix.
label_draws <- function(fit) {
  draws <- fit$labels
  storage.mode(draws) <- "integer"
  draws
}

# The co-clustering counts of the observations `i` over the draws.
co_clustering <- function(draws, i) {
  .Call(C_chordmix_subset_co_clustering, draws, as.integer(i))
}

# Numbers of observations, 1 to n, as an integer vector.
check_observations <- function(i, n, arg, call) {
  if (!is.numeric(i) || !is.null(dim(i)) || length(i) == 0) {
    abort_input(
      sprintf("`%s` must be numbers of observations, 1 to %d, not %s.", arg, n, describe_value(i)),
      call
    )
  }
  check_whole_numbers(i, sprintf("`%s`", arg), min = 1, max = n, max_note = " (the observations)",
    call = call
  )
  as.integer(i)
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
#'   draws (Wade and Ghahramani 2018).
#' * `loss = "binder"`: Binder's loss with equal costs,
#'   \deqn{\sum_{i < j} [c_i = c_j] (1 - s_{ij}) + [c_i \ne c_j] s_{ij},}{sum over i < j of [c_i = c_j] (1 - s_ij) + [c_i != c_j] s_ij,}
#'   with `s` the similarity ([similarity_matrix()]).
#'
#' VI penalises splitting a cluster as much as merging two, where Binder's
#' loss tends to split off small clusters and singletons.
#'
#' Both are computed from the label draws without forming the n x n
#' similarity: the change of either loss when one observation joins a
#' cluster is a sum, over the draws, of the contingency counts of the
#' partition being searched against each draw. The search is greedy (Dahl,
#' Johnson and Mueller 2022): each run places the observations one at a
#' time, in a random order, where they least raise the loss, then moves
#' single observations to the cluster (or a new one) that most lowers it
#' until none moves (at most 50 sweeps). Further runs start from up to ten
#' of the draws. The best partition found is returned. The runs use their own
#' random numbers (from `seed`), so the estimate does not depend on, nor
#' change, the session's random stream.
#'
#' The search reads at most `max(20, 2e7 / n)` draws, evenly spaced over the
#' kept ones (all of them for n up to 20,000 with 1000 draws), so that a
#' sweep costs at most about 2e7 K operations for K clusters. Measured on
#' draws of five clusters, the whole estimate (18 runs) takes about 8 s at
#' n = 10^5 (1000 draws kept, 200 read) and 17 s at n = 10^6 (100 draws kept,
#' 20 read), either loss; see also the README's table.
#'
#' A fit without label draws (made with `keep_labels = FALSE`) keeps the
#' co-clustering counts instead: its VI estimate falls back, with a message,
#' to the cut of an average-linkage tree of 1 - similarity that minimises
#' Binder's loss (the estimate of chordmix 0.1.0), and its Binder estimate is
#' searched for from the counts. A fit of chordmix 0.1 that holds both
#' starts one more run from that tree cut.
#'
#' @inheritParams similarity_matrix
#' @param loss `"VI"` or `"binder"`.
#' @param n_runs The number of runs from a random order, at least 1.
#' @param seed The seed of the runs' random numbers, a single whole number.
#' @return An integer vector of n cluster labels, 1..k, numbered in order of
#'   first appearance.
#' @section Complexity: per sweep of the search, O(n k M) for M label draws
#'   read (see above) and k clusters, for either loss; O(n^2) per sweep for
#'   Binder from co-clustering counts, after the O(n^2) to O(n^3)
#'   hierarchical clustering of the tree cut.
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
  check_fit(fit, uses = estimate_fields, call = call)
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

# The most label entries (draws times observations) the search reads, and
# the fewest draws it reads whatever n.
max_search_entries <- 2e7
min_search_draws <- 20

# cluster_estimate() without its checks and message, for the methods: a list
# of the `labels` and the `method` that gave them, the loss or "tree cut".
# Reads `labels`, `co_clust` and the kept sweeps of `fit`, which may be a
# bare list of them.
estimate_clusters <- function(fit, loss = "VI", n_runs = 8L, seed = 1) {
  if (is.null(fit$labels)) {
    return(estimate_from_counts(fit, loss, n_runs, seed))
  }
  draws <- label_draws(fit)
  n <- ncol(draws)
  if (n == 1) {
    return(list(labels = 1L, method = loss))
  }
  starts <- if (!is.null(fit$co_clust)) list(tree_cut(fit$co_clust, kept_sweeps(fit)))
  picked <- unique(round(seq(1, nrow(draws), length.out = min(10, nrow(draws)))))
  starts <- c(starts, lapply(picked, function(m) draws[m, ]))
  read <- min(nrow(draws), max(min_search_draws, floor(max_search_entries / n)))
  if (read < nrow(draws)) {
    draws <- draws[unique(round(seq(1, nrow(draws), length.out = read))), , drop = FALSE]
  }
  orders <- with_local_seed(seed, lapply(seq_len(length(starts) + n_runs), function(r) {
    sample.int(n)
  }))
  out <- .Call(C_chordmix_partition_search, draws, match(loss, c("VI", "binder")) - 1L,
    c(lapply(starts, as.integer), vector("list", n_runs)), orders, 50L
  )
  list(labels = out$labels, method = loss)
}

# The estimate of a fit that keeps co-clustering counts and no label draws:
# for VI the tree cut, for Binder the search over the similarity.
estimate_from_counts <- function(fit, loss, n_runs, seed) {
  counts <- fit$co_clust
  storage.mode(counts) <- "double"
  n <- nrow(counts)
  tree <- tree_cut(counts, kept_sweeps(fit))
  if (loss == "VI") {
    return(list(labels = tree, method = "tree cut"))
  }
  if (n == 1) {
    return(list(labels = 1L, method = loss))
  }
  estimate <- with_local_seed(seed, search_partition(counts / kept_sweeps(fit),
    starts = list(tree), n_runs = n_runs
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
#' The sums over each cluster are counted from the label draws, draw by
#' draw, without forming the similarity: O(n K M) for K clusters and M
#' draws (from the co-clustering counts, O(n^2 K), for a fit that keeps
#' those instead).
#'
#' @inheritParams similarity_matrix
#' @param estimate The cluster labels to score against, by default
#'   [cluster_estimate()] of the fit: n whole numbers from 1.
#' @return An n x K numeric matrix whose rows sum to 1, one column per
#'   estimated cluster (named "1", "2", ...), with the observation names of
#'   the co-clustering counts, if any, as row names.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' round(head(cluster_probabilities(fit)), 2)
#' @export
cluster_probabilities <- function(fit, estimate = cluster_estimate(fit)) {
  call <- sys.call()
  check_fit(fit, uses = estimate_fields, call = call)
  n <- fit$data_dims[1]
  estimate <- check_estimate(estimate, n, call)
  k <- max(estimate)
  members <- outer(estimate, seq_len(k), "==")
  # Sums over the other members of each cluster.
  sums <- if (is.null(fit$labels)) {
    (fit$co_clust / kept_sweeps(fit)) %*% members
  } else {
    .Call(C_chordmix_cluster_affinity, label_draws(fit), estimate)
  }
  sums <- sums - members
  others <- matrix(colSums(members), n, k, byrow = TRUE) - members
  affinity <- ifelse(others > 0, sums / pmax(others, 1), 1)
  probs <- affinity / rowSums(affinity)
  dimnames(probs) <- list(rownames(fit$co_clust), seq_len(k))
  probs
}

# Cluster labels of a point estimate: n whole numbers >= 1, renumbered
# 1..K in order of first appearance.
check_estimate <- function(estimate, n, call) {
  if (!is.numeric(estimate) || !is.null(dim(estimate)) || length(estimate) != n ||
    anyNA(estimate) || any(estimate < 1) || any(estimate != round(estimate))) {
    abort_input(
      sprintf("`estimate` must be %d cluster labels 1, 2, ..., not %s.", n, describe_value(estimate)),
      call
    )
  }
  relabel(estimate)
}
