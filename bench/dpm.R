# Seconds per sweep of the two mixture samplers.
#
#   Rscript bench/dpm.R
#
# One line per configuration: sampler, n observations, p variables, seconds
# per sweep (the median of 3 runs of a few burn-in sweeps, the state's
# construction included) and the machine's core count. The data are three
# well-separated Gaussian clusters drawn from a fixed seed, and every run
# starts from the same seed.
suppressPackageStartupMessages(library(chordmix))

cores <- parallel::detectCores()
sweeps <- 20
runs <- 3

simulate_clusters <- function(n, p) {
  labels <- rep_len(1:3, n)
  centres <- rbind(rep(0, p), rep(c(4, -4), length.out = p), rep(c(-4, 4), length.out = p))
  centres[labels, ] + matrix(stats::rnorm(n * p), n, p)
}

for (p in c(5L, 10L)) {
  for (n in c(200L, 1000L)) {
    set.seed(1)
    x <- simulate_clusters(n, p)
    for (routine in c("run_dmp_routine", "run_dmp_slice_routine")) {
      times <- vapply(seq_len(runs), function(r) {
        set.seed(r)
        system.time(.C(routine, x, n, p, as.integer(sweeps), 0L, integer(n * n),
          integer(n * p * (p - 1) / 2), 0L, PACKAGE = "chordmix"))[["elapsed"]] / sweeps
      }, numeric(1))
      cat(sprintf(
        "%-21s n = %4d, p = %2d: %.4f seconds per sweep (median of %d runs of %d sweeps), %d cores\n",
        routine, n, p, stats::median(times), runs, sweeps, cores
      ))
    }
  }
}
