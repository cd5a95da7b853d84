# Loss-based point estimates of a partition: a greedy, sequentially
# allocated search with random restarts (Dahl, Johnson and Mueller 2022).
# The search over label draws, for either loss, is the core's
# (src/sampler/partitions.h), linear in n; this one is for fits that keep
# only the co-clustering counts, searched for Binder's loss with equal costs:
# sum_{i<j} s_ij plus, over the pairs in a common cluster, 1 - 2 s_ij, so
# that adding item i to cluster k changes it by sum_{j in k} (1 - 2 s_ij), at
# O(n) a move; opening a new cluster changes it by 0.

#' Search for the partition of least expected Binder loss
#'
#' @param similarity The n x n similarity matrix.
#' @param starts A list of starting partitions, each swept to a local
#'   optimum.
#' @param n_runs The number of further runs that start from a random-order
#'   sequential allocation.
#' @return The best labels found, numbered by first appearance.
#' @noRd
search_partition <- function(similarity, starts = list(), n_runs = 8L, max_sweeps = 50L) {
  n <- nrow(similarity)
  scorer <- binder_scorer(similarity)
  best <- NULL
  best_loss <- Inf
  keep_best <- function(labels) {
    labels <- relabel(labels)
    value <- scorer$expected(labels)
    if (value < best_loss - 1e-12) {
      best <<- labels
      best_loss <<- value
    }
  }
  for (start in starts) {
    keep_best(sweep_partition(scorer, start, sample.int(n), max_sweeps))
  }
  for (run in seq_len(n_runs)) {
    order <- sample.int(n)
    labels <- allocate_sequentially(scorer, order, n)
    keep_best(sweep_partition(scorer, labels, order, max_sweeps))
  }
  structure(best, expected_loss = best_loss)
}

relabel <- function(labels) match(labels, unique(labels))

# Adds the items one at a time, in `order`, each where it least raises the
# loss of the items placed so far.
allocate_sequentially <- function(scorer, order, n) {
  scorer$reset()
  labels <- integer(n)
  n_clusters <- 0L
  for (i in order) {
    delta <- c(scorer$gains(i, n_clusters), 0)
    k <- which.min(delta)
    n_clusters <- max(n_clusters, k)
    labels[i] <- k
    scorer$add(i, k)
  }
  labels
}

# Moves each item in turn to the cluster (or a new one) that most lowers
# the loss, until a sweep moves none.
sweep_partition <- function(scorer, labels, order, max_sweeps) {
  labels <- relabel(labels)
  scorer$reset()
  for (i in seq_along(labels)) {
    scorer$add(i, labels[i])
  }
  for (sweep in seq_len(max_sweeps)) {
    moved <- FALSE
    for (i in order) {
      current <- labels[i]
      scorer$add(i, current, -1L)
      n_clusters <- max(labels)
      delta <- c(scorer$gains(i, n_clusters), 0)
      # The item's own cluster wins ties, so that the sweeps end.
      target <- which.min(delta)
      if (delta[target] >= delta[current] - 1e-12) {
        target <- current
      }
      scorer$add(i, target)
      if (target != current) {
        moved <- TRUE
        labels[i] <- target
      }
    }
    if (!moved) {
      break
    }
    # Close the gaps left by emptied clusters.
    old <- labels
    labels <- relabel(labels)
    scorer$renumber(old, labels)
  }
  labels
}

# A scorer keeps, in its environment, the counts of the partition being
# searched (changed in place), and gives the change of the loss for each
# cluster that item i could join.
new_scorer <- function(n_rows, n_columns, columns_of, gains, expected) {
  state <- new.env(parent = emptyenv())
  list(
    reset = function() {
      state$sizes <- integer(n_rows)
      state$table <- matrix(0, n_rows, n_columns)
    },
    add = function(i, k, by = 1L) {
      cols <- columns_of(i)
      state$sizes[k] <- state$sizes[k] + by
      # Taken out of the environment so that the change is made in place.
      table <- state$table
      state$table <- NULL
      table[k, cols] <- table[k, cols] + by * attr(cols, "weight")
      state$table <- table
    },
    gains = function(i, n_clusters) {
      if (n_clusters == 0) {
        return(numeric())
      }
      gains(state, i, seq_len(n_clusters))
    },
    renumber = function(old, new) {
      # Cluster j of `new` was cluster from[j] of `old`.
      k <- max(new)
      from <- old[match(seq_len(k), new)]
      state$sizes[seq_len(k)] <- state$sizes[from]
      state$table[seq_len(k), ] <- state$table[from, , drop = FALSE]
      state$sizes[-seq_len(k)] <- 0L
      state$table[-seq_len(k), ] <- 0
    },
    expected = expected
  )
}

# For Binder's loss the table holds, per cluster, the summed cost of every
# item to its members.
binder_scorer <- function(similarity) {
  n <- nrow(similarity)
  cost <- 1 - 2 * similarity
  all_items <- seq_len(n)
  new_scorer(n, n,
    columns_of = function(i) structure(all_items, weight = cost[, i]),
    gains = function(state, i, ks) state$table[ks, i],
    expected = function(labels) expected_binder(labels, similarity)
  )
}

# The expected Binder loss of `labels`.
expected_binder <- function(labels, similarity) {
  same <- outer(labels, labels, "==")
  sum(ifelse(same, 1 - similarity, similarity)[upper.tri(similarity)])
}
