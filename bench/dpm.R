# Seconds per sweep of dpm_ggm()'s two samplers beside the peers, in one run.
#
#   bash bench/install-peers.sh          # once: BNPmix and BDgraph, privately
#   R_LIBS=build/rlib:build/peers Rscript bench/dpm.R
#
# Workloads: three Gaussian clusters, standardised, drawn from a fixed seed.
# Per configuration one line: dpm_ggm()'s collapsed Gibbs (or slice) sweep on
# 1 and 4 threads, BNPmix's PYdensity marginal (or slice) sampler per
# iteration on the same data (a Dirichlet process, location-scale Gaussian
# kernels), the two ratios, and BDgraph's bdmcmc per iteration (one graph
# over all the data) for scale.  Every figure is the median of `runs`
# differences between a long and a short run divided by the extra sweeps, so
# construction, argument copies and the peers' set-up do not count.  Then
# the growth of each sampler in n (p = 10) and in p (n = 300), and each
# sampler's scaling over 1, 2, 4 and 8 threads.  Peers are
# optional: without them their columns say NA.  The table's runs alternate
# between chordmix and the peer, and each ratio is the median of the ratios
# within a run.
suppressPackageStartupMessages(library(chordmix))
have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
has_bnp <- have("BNPmix")
has_bd <- have("BDgraph")

cores <- parallel::detectCores()
runs <- 3
# The table against the peer: its runs interleaved, more of them, since a
# shared machine's load moves by tens of percent within minutes.
main_runs <- 7

simulate_clusters <- function(n, p) {
  set.seed(1)
  labels <- rep_len(1:3, n)
  centres <- rbind(rep(0, p), rep(c(4, -4), length.out = p), rep(c(-4, 4), length.out = p))
  scale(centres[labels, ] + matrix(stats::rnorm(n * p), n, p))
}

# (time(long) - time(short)) / (long - short) of run r.
one_sweep <- function(run, short, long, r) {
  set.seed(r)
  a <- system.time(run(short))[["elapsed"]]
  set.seed(r)
  b <- system.time(run(long))[["elapsed"]]
  max(b - a, 0) / (long - short)
}

# Its median over runs.
per_sweep <- function(run, short, long) {
  stats::median(vapply(seq_len(runs), function(r) one_sweep(run, short, long, r), numeric(1)))
}

# Several timings side by side: run r of every entry of `timings` (each a
# list of run, short, long) before run r + 1 of any, so that a change in the
# machine's load falls on all of them alike; the medians of the times and of
# each time's ratio to the last entry's within the same run.
side_by_side <- function(timings, runs) {
  times <- vapply(seq_len(runs), function(r) {
    vapply(timings, function(t) if (is.null(t)) NA_real_ else one_sweep(t$run, t$short, t$long, r),
           numeric(1))
  }, numeric(length(timings)))
  last <- times[length(timings), ]
  list(time = apply(times, 1, stats::median),
       ratio = apply(times, 1, function(row) stats::median(row / last)))
}

chordmix_run <- function(sampler, x, threads) {
  function(sweeps) {
    dpm_ggm(x, n_burn = sweeps, n_reps = 1, sampler = sampler, threads = threads,
            keep_labels = FALSE, progress = FALSE)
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

# A slice sweep costs a fraction of a collapsed one, so it gets five times
# the extra sweeps: a difference of a fraction of a second drowns in the
# noise of a shared machine.
samplers <- list(
  list(name = "collapsed Gibbs", sampler = "gibbs", peer = "MAR", scale = 1L),
  list(name = "slice", sampler = "slice", peer = "SLI", scale = 5L)
)

cat(sprintf("chordmix %s from %s; %d cores; BLAS %s\n", utils::packageVersion("chordmix"),
            dirname(system.file(package = "chordmix")), cores, extSoftVersion()[["BLAS"]]))
cat(sprintf("%-16s %5s %3s %11s %11s %11s %8s %8s %11s\n", "sampler", "n", "p",
            "1 thread s", "4 threads s", "BNPmix s", "ratio 1", "ratio 4", "BDgraph s"))
for (cfg in list(c(500L, 10L), c(300L, 50L))) {
  n <- cfg[[1]]
  p <- cfg[[2]]
  x <- simulate_clusters(n, p)
  extra <- if (p >= 50) 100L else 400L
  bd <- if (has_bd) per_sweep(bd_run(x), 20L, 20L + 5L * extra) else NA
  for (s in samplers) {
    long <- 2L + extra * s$scale
    timed <- side_by_side(list(
      list(run = chordmix_run(s$sampler, x, 1L), short = 2L, long = long),
      list(run = chordmix_run(s$sampler, x, 4L), short = 2L, long = long),
      if (has_bnp) list(run = bnp_run(s$peer, x), short = 20L, long = 20L + 5L * extra)
    ), main_runs)
    cat(sprintf("%-16s %5d %3d %11.5f %11.5f %11.5f %8.2f %8.2f %11.5f\n", s$name, n, p,
                timed$time[1], timed$time[2], timed$time[3], timed$ratio[1], timed$ratio[2], bd))
  }
}

# The exponent of seconds per sweep in the size, by least squares on the
# log scale.
growth <- function(label, sizes, make_x, sweeps) {
  for (s in samplers) {
    secs <- vapply(sizes, function(size) {
      per_sweep(chordmix_run(s$sampler, make_x(size), 1L), 2L, 2L + sweeps * s$scale)
    }, numeric(1))
    slope <- stats::coef(stats::lm(log(secs) ~ log(sizes)))[[2]]
    cat(sprintf("%-16s %s s per sweep: exponent %.2f\n", s$name,
                paste(sprintf("%.4f", secs), collapse = " / "), slope))
  }
}
cat("\ngrowth over n = 250, 500, 1000 at p = 10, one thread\n")
growth("n", c(250L, 500L, 1000L), function(n) simulate_clusters(n, 10L), 300L)
cat("\ngrowth over p = 10, 20, 40, 80 at n = 300, one thread\n")
growth("p", c(10L, 20L, 40L, 80L), function(p) simulate_clusters(300L, p), 60L)

cat("\nthreads: s per sweep (speed-up over one thread)\n")
for (s in samplers) {
  for (cfg in list(c(500L, 10L, 400L), c(300L, 50L, 100L), c(300L, 80L, 40L))) {
    x <- simulate_clusters(cfg[[1]], cfg[[2]])
    secs <- vapply(c(1L, 2L, 4L, 8L), function(t) {
      per_sweep(chordmix_run(s$sampler, x, t), 2L, 2L + cfg[[3]] * s$scale)
    }, numeric(1))
    cat(sprintf("%-16s n = %d, p = %d: %s\n", s$name, cfg[[1]], cfg[[2]],
                paste(sprintf("%d: %.4f (%.2fx)", c(1L, 2L, 4L, 8L), secs, secs[[1]] / secs),
                      collapse = ", ")))
  }
}
