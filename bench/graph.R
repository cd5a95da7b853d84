# Seconds per call of the fill-in and prime-subgraph routines on random graphs.
#
#   Rscript bench/graph.R
#
# One line per configuration: the workload, seconds per call (the median of
# several timed batches, each long enough for the clock to resolve) and the
# machine's core count. The graphs are drawn from a fixed seed.
suppressPackageStartupMessages(library(chordmix))

cores <- parallel::detectCores()

# Median seconds per call of f(): calls are timed in batches that last at
# least min_seconds, so quick calls are not lost in the clock's resolution.
seconds_per_call <- function(f, runs = 5, min_seconds = 0.1) {
  batch <- 1
  repeat {
    elapsed <- system.time(for (i in seq_len(batch)) f())[["elapsed"]]
    if (elapsed >= min_seconds || batch >= 2^16) break
    batch <- batch * 2
  }
  times <- c(elapsed / batch, vapply(seq_len(runs - 1), function(r) {
    system.time(for (i in seq_len(batch)) f())[["elapsed"]] / batch
  }, numeric(1)))
  stats::median(times)
}

random_graph <- function(n, prob) {
  adj <- matrix(stats::rbinom(n * n, 1, prob), n, n)
  adj[lower.tri(adj, diag = TRUE)] <- 0L
  storage.mode(adj) <- "integer"
  adj + t(adj)
}

set.seed(1)
for (n in c(20L, 50L, 100L)) {
  for (prob in c(0.1, 0.3)) {
    adj <- random_graph(n, prob)
    fill <- function() .C("make_fill_in", adj, n, PACKAGE = "chordmix")
    mpsub <- function() {
      .C("get_mpsub_R", adj, n, integer(n * n), integer(n), 0L, 0L,
        integer(n * n), integer(n), 0L, PACKAGE = "chordmix")
    }
    for (routine in list(list("make_fill_in", fill), list("get_mpsub_R", mpsub))) {
      cat(sprintf(
        "%-12s n = %3d, edge probability %.1f: %.3e seconds per call (median of 5 runs), %d cores\n",
        routine[[1]], n, prob, seconds_per_call(routine[[2]]), cores
      ))
    }
  }
}
