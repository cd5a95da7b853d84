# Short calls of every native routine for `make valgrind`: both DPM samplers,
# the infinite HMM and the three graph functions, each on a small input so
# that the run under valgrind stays within minutes.  Any memory error makes
# valgrind's exit status non-zero.
library(chordmix)

set.seed(1)
x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
for (sampler in c("gibbs", "slice")) {
  fit <- dpm_ggm(x, n_burn = 5, n_reps = 5, sampler = sampler, progress = FALSE)
  cat(sampler, ": ", nrow(fit$traces), " kept sweeps\n", sep = "")
}

series <- regime_series$x[c(81:100, 181:200), ]
fit <- ihmm_ggm(series, n_burn = 5, n_reps = 5, progress = FALSE)
cat("ihmm: ", nrow(fit$traces), " kept sweeps\n", sep = "")

# A 4-cycle with a pendant vertex: not decomposable, filled by one chord,
# and split into the prime cycle and the pendant edge.
adj <- matrix(0L, 5, 5)
adj[cbind(c(1, 2, 3, 4, 4), c(2, 3, 4, 1, 5))] <- 1L
adj <- adj + t(adj)
stopifnot(
  !decompose_graph(adj)$decomposable,
  decompose_graph(fill_in(adj))$decomposable,
  length(prime_subgraphs(adj)$subgraphs) == 2
)
cat("graphs: done\n")
