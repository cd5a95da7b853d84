# Which partition the model itself prefers: the fitted clusters, the known
# classes, or mclust's clusters, each scored by its log posterior under the
# fitted model.
#
#   R_LIBS=build/rlib Rscript bench/preference.R
#
# Where the fits and the classes differ (more clusters than classes, wine
# split beyond its three cultivars), the question is whether the sampler
# failed to find the classes or the posterior puts the fitted partition
# ahead.  For each real set with classes this fits the defaults as the
# panel does, with its seeds (4 chains from k-means with 2, 5, 7 and 10
# centres, 500 + 500 sweeps, the point estimate of the chains pooled), and
# scores three partitions by log p(partition) + log p(x | partition): the
# partition prior at the concentration's posterior mean, and the marginal
# likelihood of every cluster under the fitted prior, its graph summed out
# (exactly on up to 5 variables, else by the best graph a search finds; see
# log_marginal()).  A positive difference is the log posterior odds of the
# fitted partition over the other.  Last, the clusters that one chain
# started from the classes holds (its estimate, and the mean over its kept
# sweeps).
#
# Then the simulated mixtures of 3 Gaussian clusters 4 standard deviations
# apart: the true partition against its best merge of two clusters, under
# the default 3 degrees of freedom and under 8, which keeps wine's classes
# together (bench/panel.R's arm "g 10 shape, df 8").  Three to four minutes.
suppressPackageStartupMessages({
  library(chordmix)
  library(mclust)
})
source("bench/data-sets.R")
source("tests/testthat/helper-exact.R")

sweeps <- as.integer(Sys.getenv("PANEL_SWEEPS", "500"))
cores <- as.integer(Sys.getenv("PANEL_CORES", min(8L, max(1L, parallel::detectCores() - 1L))))
enumerated_up_to <- 5L

# log p(x | labels) under `prior` (as exact_prior() holds it).  On up to
# `enumerated_up_to` variables every decomposable graph is summed out.  On
# more, each cluster is scored by the decomposable graph that a greedy
# search finds best, log p(G) + log p(x | G): edges are added one at a time,
# the best that keeps the graph decomposable, while the score rises.  That
# is a lower bound on the cluster's marginal (its prior left unnormalised
# over the decomposable graphs, which on sparse priors hold nearly all the
# mass); each partition gets the same search.
log_marginal <- function(x, labels, prior) {
  p <- ncol(x)
  graphs <- if (p <= enumerated_up_to) graphs_of(p, prior$edge_prob)
  sum(vapply(unique(labels), function(k) {
    rows <- x[labels == k, , drop = FALSE]
    if (!is.null(graphs)) exact_block(rows, prior, graphs)$log_marginal else best_graph(rows, prior)
  }, numeric(1)))
}

# Every decomposable graph on p vertices, enumerated once per p and q.
graph_lists <- new.env()
graphs_of <- function(p, q) {
  key <- paste(p, q)
  if (is.null(graph_lists[[key]])) graph_lists[[key]] <- exact_graphs(p, q)
  graph_lists[[key]]
}

best_graph <- function(rows, prior) {
  p <- ncol(rows)
  m <- nrow(rows)
  post <- exact_post_scale(rows, prior)
  terms <- new.env()
  term <- function(s) {
    key <- paste(s, collapse = ",")
    if (is.null(terms[[key]])) {
      terms[[key]] <- exact_log_i(prior$df + m, post[s, s, drop = FALSE]) -
        exact_log_i(prior$df, prior$scale[s, s, drop = FALSE])
    }
    terms[[key]]
  }
  q <- prior$edge_prob
  n_pairs <- p * (p - 1) / 2
  score <- function(adj) {
    dec <- exact_decompose(adj)
    if (is.null(dec)) return(-Inf)
    edges <- sum(adj) / 2
    edges * log(q) + (n_pairs - edges) * log(1 - q) +
      sum(vapply(dec$cliques, term, 0)) - sum(vapply(dec$separators, term, 0))
  }
  adj <- matrix(FALSE, p, p)
  best <- score(adj)
  pairs <- exact_pairs(p)
  repeat {
    open <- which(!adj[t(pairs)])
    if (length(open) == 0) break
    gains <- vapply(open, function(e) {
      a <- adj
      a[pairs[1, e], pairs[2, e]] <- a[pairs[2, e], pairs[1, e]] <- TRUE
      score(a)
    }, 0)
    if (max(gains) <= best) break
    e <- open[which.max(gains)]
    adj[pairs[1, e], pairs[2, e]] <- adj[pairs[2, e], pairs[1, e]] <- TRUE
    best <- max(gains)
  }
  best - m * p / 2 * log(2 * pi) + p / 2 * log(prior$mean_weight / (prior$mean_weight + m))
}

# The Dirichlet process's partition prior (Antoniak 1974) at concentration
# `alpha`.
log_partition_prior <- function(labels, alpha) {
  sizes <- tabulate(match(labels, unique(labels)))
  length(sizes) * log(alpha) + sum(lgamma(sizes)) + lgamma(alpha) - lgamma(alpha + length(labels))
}

log_posterior <- function(x, labels, prior, alpha) {
  log_partition_prior(labels, alpha) + log_marginal(x, labels, prior)
}

# The fitted prior on the data as fitted (standardised), as exact_prior()
# holds it.
fitted_prior <- function(z, df = NULL) {
  resolved <- chordmix:::resolve_prior(ggm_prior(), ncol(z), TRUE, z)
  if (!is.null(df)) resolved$df <- df
  resolved
}

# The panel's fit of the defaults: its chains, seeds and pooled estimate.
panel_names <- vapply(c(simulated_sets(), real_sets()), `[[`, "", "name")
fit_set <- function(set) {
  chains <- lapply(seq_along(chain_starts), function(chain) {
    set.seed(1000 * match(set$name, panel_names) + chain)
    dpm_ggm(set$x, n_burn = sweeps, n_reps = sweeps, start_clusters = chain_starts[chain],
            progress = FALSE, threads = 1)
  })
  pooled <- do.call(pool_chains, chains)
  list(labels = as.integer(cluster_estimate(pooled)), alpha = mean(pooled$traces$alpha))
}

# One chain of the defaults started from the classes: the number of
# clusters of its estimate and its mean over the kept sweeps.
from_classes <- function(set) {
  set.seed(1000 * match(set$name, panel_names))
  fit <- dpm_ggm(set$x, n_burn = sweeps, n_reps = sweeps, start = set$labels, progress = FALSE,
                 threads = 1)
  sprintf("%d (%.1f)", length(unique(cluster_estimate(fit))), mean(fit$traces$n_clusters))
}

sets <- Filter(function(s) s$family == "mixture" && !is.null(s$labels), real_sets())
rows <- parallel::mclapply(sets, function(set) {
  fitted <- fit_set(set)
  z <- scale(set$x)
  prior <- fitted_prior(z)
  mclust_labels <- mclust::Mclust(set$x, verbose = FALSE)$classification
  score <- function(labels) log_posterior(z, labels, prior, fitted$alpha)
  fit_score <- score(fitted$labels)
  sizes <- sort(tabulate(fitted$labels), decreasing = TRUE)
  data.frame(
    set = set$name, p = ncol(z), classes = length(unique(set$labels)), clusters = length(sizes),
    sizes = paste(sizes, collapse = " "),
    ari = adjusted_rand_index(fitted$labels, set$labels),
    graphs = if (ncol(z) <= enumerated_up_to) "all summed" else "best found",
    over_classes = round(fit_score - score(set$labels)),
    over_mclust = round(fit_score - score(mclust_labels)),
    from_classes = from_classes(set)
  )
}, mc.cores = cores, mc.preschedule = FALSE)
cat(sprintf(paste0("Real sets, the defaults (4 chains of %d + %d sweeps, pooled): log posterior ",
                   "odds of the fitted partition over the classes and over mclust's\n\n"),
            sweeps, sweeps))
options(width = 200)
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)

cat("\nSimulated mixtures, 3 clusters 4 sd apart: log posterior odds of the true partition",
    "over its best merge of two clusters (graphs as above), alpha 1\n\n")
for (set in Filter(function(s) s$family == "mixture", simulated_sets())) {
  if (!grepl("sep=4", set$name)) next
  z <- scale(set$x)
  pairs <- utils::combn(sort(unique(set$labels)), 2, simplify = FALSE)
  odds <- vapply(c(3, 8), function(df) {
    prior <- fitted_prior(z, df)
    score <- function(labels) log_posterior(z, labels, prior, 1)
    merged <- vapply(pairs, function(ab) score(replace(set$labels, set$labels == ab[2], ab[1])),
                     numeric(1))
    score(set$labels) - max(merged)
  }, numeric(1))
  cat(sprintf("%-38s df 3: %5.0f   df 8: %5.0f\n", set$name, odds[1], odds[2]))
}
