# Seconds per sweep of the two mixture samplers beside the peers, in one run.
#
#   bash bench/install-peers.sh          # once: BNPmix and BDgraph, privately
#   R_LIBS=build/rlib:build/peers Rscript bench/dpm.R
#
# Workloads: three Gaussian clusters, standardised, drawn from a fixed seed.
# Per configuration one line: this package's collapsed Gibbs (or slice) sweep,
# BNPmix's PYdensity marginal (or slice) sampler per iteration on the same
# data (a Dirichlet process, location-scale Gaussian kernels), the ratio, and
# BDgraph's bdmcmc per iteration (one graph over all the data) for scale.
# Every figure is the median of `runs` differences between a long and a short
# run divided by the extra sweeps, so construction, argument copies and the
# peers' set-up do not count.  Then the growth exponent of each sampler over
# n = 250, 500, 1000 at p = 10.  Peers are optional: without them their
# columns say NA.
suppressPackageStartupMessages(library(chordmix))
have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
has_bnp <- have("BNPmix")
has_bd <- have("BDgraph")

cores <- parallel::detectCores()
runs <- 3

simulate_clusters <- function(n, p) {
  set.seed(1)
  labels <- rep_len(1:3, n)
  centres <- rbind(rep(0, p), rep(c(4, -4), length.out = p), rep(c(-4, 4), length.out = p))
  scale(centres[labels, ] + matrix(stats::rnorm(n * p), n, p))
}

# Median over runs of (time(long) - time(short)) / (long - short).
per_sweep <- function(run, short, long) {
  stats::median(vapply(seq_len(runs), function(r) {
    set.seed(r)
    a <- system.time(run(short))[["elapsed"]]
    set.seed(r)
    b <- system.time(run(long))[["elapsed"]]
    max(b - a, 0) / (long - short)
  }, numeric(1)))
}

chordmix_run <- function(routine, x) {
  n <- nrow(x)
  p <- ncol(x)
  function(sweeps) {
    .C(routine, x, n, p, as.integer(sweeps), 0L, integer(n * n),
       integer(n * p * (p - 1) / 2), 0L, PACKAGE = "chordmix")
  }
}

bnp_run <- function(method, x) {
  function(iter) {
    BNPmix::PYdensity(y = x, mcmc = list(niter = iter, nburn = iter - 1, method = method,
                                         model = "LS", print_message = FALSE),
                      output = list(out_param = FALSE))
  }
}

bd_run <- function(x) {
  function(iter) {
    utils::capture.output(BDgraph::bdgraph(data = x, iter = iter, burnin = 0, method = "ggm",
                                           algorithm = "bdmcmc", save = FALSE, cores = 1,
                                           verbose = FALSE))
  }
}

# A slice sweep costs about a tenth of a collapsed one, so it gets ten times
# the extra sweeps: a difference of a fraction of a second drowns in the
# noise of a shared machine.
samplers <- list(
  list(name = "collapsed Gibbs", routine = "run_dmp_routine", peer = "MAR", scale = 1L),
  list(name = "slice", routine = "run_dmp_slice_routine", peer = "SLI", scale = 10L)
)

cat(sprintf("chordmix %s from %s; %d cores; BLAS %s\n", utils::packageVersion("chordmix"),
            dirname(system.file(package = "chordmix")), cores, extSoftVersion()[["BLAS"]]))
cat(sprintf("%-16s %5s %3s %12s %12s %8s %12s\n", "sampler", "n", "p", "chordmix s",
            "BNPmix s", "ratio", "BDgraph s"))
for (cfg in list(c(500L, 10L), c(300L, 50L))) {
  n <- cfg[[1]]
  p <- cfg[[2]]
  x <- simulate_clusters(n, p)
  extra <- if (p >= 50) 4L else 20L
  bd <- if (has_bd) per_sweep(bd_run(x), 20L, 20L + 10L * extra) else NA
  for (s in samplers) {
    ours <- per_sweep(chordmix_run(s$routine, x), 2L, 2L + extra * s$scale)
    peer <- if (has_bnp) per_sweep(bnp_run(s$peer, x), 20L, 20L + 10L * extra) else NA
    cat(sprintf("%-16s %5d %3d %12.5f %12.5f %8.1f %12.5f\n", s$name, n, p, ours, peer,
                ours / peer, bd))
  }
}

cat("\ngrowth over n = 250, 500, 1000 at p = 10 (exponent of seconds per sweep in n)\n")
ladder <- c(250L, 500L, 1000L)
for (s in samplers) {
  secs <- vapply(ladder, function(n) {
    per_sweep(chordmix_run(s$routine, simulate_clusters(n, 10L)), 2L, 12L)
  }, numeric(1))
  slope <- stats::coef(stats::lm(log(secs) ~ log(ladder)))[[2]]
  cat(sprintf("%-16s %s s per sweep: exponent %.2f\n", s$name,
              paste(sprintf("%.4f", secs), collapse = " / "), slope))
}
