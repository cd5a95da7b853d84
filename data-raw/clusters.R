# Makes data/gmm_clusters.rda: 150 observations of 6 variables in three
# clusters of 50, each drawn from a Gaussian graphical model with its own
# decomposable graph. Run from the package root: Rscript data-raw/clusters.R

source(file.path("data-raw", "simulate-ggm.R"))

set.seed(20240611)
p <- 6
n_per_cluster <- 50
variables <- paste0("x", seq_len(p))

graphs <- list(
  # a chain x1 - x2 - x3 - x4 - x5 - x6
  adjacency(p, cbind(1:5, 2:6), variables),
  # two triangles {x1, x2, x3} and {x4, x5, x6}
  adjacency(p, rbind(c(1, 2), c(1, 3), c(2, 3), c(4, 5), c(4, 6), c(5, 6)), variables),
  # a star around x1 with leaves x4, x5, x6, and the edge x2 - x3
  adjacency(p, rbind(c(1, 4), c(1, 5), c(1, 6), c(2, 3)), variables)
)
means <- list(rep(c(4, -4), p / 2), rep(0, p), rep(c(-4, 4), p / 2))
# Negative off-diagonal precision entries: positive partial correlations.
precisions <- lapply(graphs, graph_precision, weight = -0.45)

x <- do.call(rbind, Map(function(mean, precision) {
  draw_ggm(n_per_cluster, mean, precision)
}, means, precisions))
colnames(x) <- variables

gmm_clusters <- list(
  x = x,
  labels = rep(seq_along(graphs), each = n_per_cluster),
  graphs = graphs
)

save(gmm_clusters, file = file.path("data", "gmm_clusters.rda"), compress = "xz")
