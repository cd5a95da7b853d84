# Makes data/regime_series.rda: a series of 300 time steps of 4 variables with
# regime changes after steps 100 and 200; within each regime the steps are
# independent draws from a Gaussian graphical model with its own decomposable
# graph and mean. Run from the package root: Rscript data-raw/regimes.R

source(file.path("data-raw", "simulate-ggm.R"))

set.seed(20240612)
p <- 4
steps_per_regime <- 100
variables <- paste0("y", seq_len(p))

graphs <- list(
  # a chain y1 - y2 - y3 - y4
  adjacency(p, cbind(1:3, 2:4), variables),
  # a triangle {y1, y2, y3}, y4 on its own
  adjacency(p, rbind(c(1, 2), c(1, 3), c(2, 3)), variables),
  # the edges y1 - y4 and y2 - y3
  adjacency(p, rbind(c(1, 4), c(2, 3)), variables)
)
means <- list(rep(0, p), c(4, -4, 4, -4), c(-4, -4, 4, 4))
precisions <- lapply(graphs, graph_precision, weight = -0.45)

x <- do.call(rbind, Map(function(mean, precision) {
  draw_ggm(steps_per_regime, mean, precision)
}, means, precisions))
colnames(x) <- variables

regime_series <- list(
  x = x,
  states = rep(seq_along(graphs), each = steps_per_regime),
  graphs = graphs
)

save(regime_series, file = file.path("data", "regime_series.rda"), compress = "xz")
