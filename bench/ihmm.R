# Seconds per sweep of the infinite hidden Markov model.
#
#   Rscript bench/ihmm.R
#
# One line per series length T (p = 4): seconds per sweep (the median of 3
# runs of a few burn-in sweeps, the state's construction included; the table
# of log Stirling numbers is built once per T beforehand, and its build time
# is shown too) and the machine's core count. The series has three regimes
# with well-separated means, drawn from a fixed seed.
suppressPackageStartupMessages(library(chordmix))

cores <- parallel::detectCores()
runs <- 3
p <- 4L

simulate_regimes <- function(n) {
  regime <- rep(1:3, each = ceiling(n / 3))[seq_len(n)]
  centres <- rbind(rep(0, p), c(4, -4, 4, -4), c(-4, -4, 4, 4))
  centres[regime, ] + matrix(stats::rnorm(n * p), n, p)
}

for (n in c(200L, 1000L, 5000L)) {
  sweeps <- if (n >= 5000) 2L else if (n >= 1000) 5L else 20L
  set.seed(1)
  x <- simulate_regimes(n)
  d <- n - 1L
  table_seconds <- system.time(stirling <- chordmix:::log_stirling_table(d))[["elapsed"]]
  times <- vapply(seq_len(runs), function(r) {
    set.seed(r)
    system.time(.C("run_iHMM_routine", x, n, p, sweeps, 0L, stirling, d,
      integer(n * n), integer(n * p * (p - 1) / 2), double(0), double(0), integer(0),
      0L, 0, 0, 0, 0L, 0L, double(p * n * p), PACKAGE = "chordmix"))[["elapsed"]] / sweeps
  }, numeric(1))
  cat(sprintf(
    "run_iHMM_routine T = %4d, p = %d: %.4f seconds per sweep (median of %d runs of %d sweeps; table built in %.2f s), %d cores\n",
    n, p, stats::median(times), runs, sweeps, table_seconds, cores
  ))
}
