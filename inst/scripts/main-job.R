# The main job: clusters the shipped data set gmm_clusters (three simulated
# clusters, each with its own decomposable graph) with dpm_ggm(), prints the
# summary, the adjusted Rand index against the true clusters and, per true
# cluster, the recovered edges beside the true ones (at the defaults, and
# with the small mean weight that suits the graphs), and writes the heat map
# of the similarity matrix to a PNG file.
#
#   Rscript inst/scripts/main-job.R [output.png]
#
# The PNG goes to the first command-line argument, or to
# chordmix-similarity.png in the working directory.
suppressPackageStartupMessages(library(chordmix))

args <- commandArgs(trailingOnly = TRUE)
png_path <- if (length(args) >= 1) args[1] else "chordmix-similarity.png"

data <- chordmix::gmm_clusters
cat(sprintf(
  "Data: %d observations of %d variables in %d true clusters\n\n",
  nrow(data$x), ncol(data$x), length(data$graphs)
))

set.seed(2024)
started <- proc.time()[["elapsed"]]
# The defaults: standardised columns, a k-means start and the prior the
# package's panel chose for standardised data.
fit <- dpm_ggm(data$x, n_burn = 500, n_reps = 1000, sampler = "gibbs", progress = TRUE)
cat(sprintf("\nSampling took %.1f seconds.\n\n", proc.time()[["elapsed"]] - started))

print(summary(fit))

estimate <- cluster_estimate(fit)
cat(sprintf(
  "\nAdjusted Rand index of the estimate against the true clusters: %.3f\n",
  adjusted_rand_index(estimate, data$labels)
))
cat("Estimated (rows) against true (columns) clusters:\n")
print(table(estimated = estimate, true = data$labels))

# Edges of each true cluster: the inclusion probabilities averaged over its
# observations, against the graph the cluster was drawn from.
print_edges <- function(fit) {
  probs <- edge_probabilities(fit)
  pairs <- colnames(probs)
  pair_vertices <- strsplit(pairs, "-", fixed = TRUE)
  for (k in seq_along(data$graphs)) {
    truth <- vapply(pair_vertices, function(v) data$graphs[[k]][v[1], v[2]] == 1L, logical(1))
    mean_probs <- colMeans(probs[data$labels == k, , drop = FALSE])
    recovered <- mean_probs > 0.5
    cat(sprintf("\nTrue cluster %d\n", k))
    cat(sprintf("  true edges:      %s\n", paste(pairs[truth], collapse = ", ")))
    cat(sprintf("  recovered edges: %s\n", paste(pairs[recovered], collapse = ", ")))
    cat(sprintf(
      "  true edges recovered: %d of %d; recovered edges not in the true graph: %d\n",
      sum(truth & recovered), sum(truth), sum(recovered & !truth)
    ))
  }
}
cat("\nEdges per true cluster (recovered: average inclusion probability > 0.5)\n")
print_edges(fit)

# The defaults are chosen for finding clusters. Their mean weight ties each
# cluster's mean to its precision, which on clusters this far apart costs
# the graphs; a small one gives them back.
set.seed(2024)
graph_fit <- dpm_ggm(data$x, n_burn = 500, n_reps = 1000, sampler = "gibbs",
                     prior = ggm_prior(mean_weight = 0.05), progress = FALSE)
cat(sprintf(
  "\nWith a small mean weight, ggm_prior(mean_weight = 0.05): adjusted Rand index %.3f\n",
  adjusted_rand_index(cluster_estimate(graph_fit), data$labels)
))
cat("Edges per true cluster\n")
print_edges(graph_fit)

grDevices::png(png_path, width = 900, height = 900, res = 120)
plot(fit)
invisible(grDevices::dev.off())
cat(sprintf("\nHeat map of the similarity matrix written to %s\n", normalizePath(png_path)))
