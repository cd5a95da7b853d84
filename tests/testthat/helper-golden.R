# The golden table: fixed inputs of the six native routines and their exact
# outputs for fixed seeds.  Inputs are stored with the outputs, so the table
# does not depend on how the inputs were simulated.  tools/make-golden.R
# writes golden.rds once; test-golden.R replays every case.

golden_path <- function() test_path("golden.rds")

# What the stored doubles depend on besides the package itself.
golden_platform <- function() {
  list(
    r_version = R.version.string,
    blas = unname(extSoftVersion()["BLAS"]),
    lapack = La_library(),
    lapack_version = La_version()
  )
}

# A symmetric 0/1 adjacency with edge probability `prob`, zero diagonal.
golden_random_graph <- function(n, prob) {
  a <- matrix(0L, n, n)
  up <- upper.tri(a)
  a[up] <- as.integer(stats::runif(sum(up)) < prob)
  a + t(a)
}

# Observations drawn around `k` well-separated centres.
golden_data <- function(n, p, k = 3) {
  centres <- matrix(stats::rnorm(k * p, sd = 3), k, p)
  z <- rep_len(seq_len(k), n)
  centres[z, , drop = FALSE] + matrix(stats::rnorm(n * p), n, p)
}

golden_dmp_args <- function(x, n_burn, n_reps, print_every) {
  n <- nrow(x)
  p <- ncol(x)
  list(
    x = as.double(x), n = as.integer(n), p = as.integer(p),
    n_burn = as.integer(n_burn), n_reps = as.integer(n_reps),
    co_clust = integer(n * n), edge_counts = integer(n * p * (p - 1) / 2),
    print_every = as.integer(print_every)
  )
}

golden_graph_args <- function(routine, adj) {
  n <- nrow(adj)
  adj <- as.integer(adj)
  switch(routine,
    make_fill_in = list(adj = adj, n = n),
    is_decomposable = list(
      adj = adj, n = n, decomposable = 0L, cliques = integer(n * n),
      clique_sizes = integer(n), n_cliques = 0L, separators = integer(n * n),
      separator_sizes = integer(n), n_separators = 0L
    ),
    get_mpsub_R = list(
      adj = adj, n = n, subgraphs = integer(n * n), subgraph_sizes = integer(n),
      unused = 0L, n_subgraphs = 0L, separators = integer(n * n),
      separator_sizes = integer(n), n_separators = 0L
    )
  )
}

# The cases, inputs included.  Only the generator calls this: it draws the
# inputs from the generator's state.
golden_make_cases <- function() {
  set.seed(20261222)
  cases <- list()
  add <- function(name, routine, args, seed) {
    cases[[name]] <<- list(routine = routine, args = args, seed = seed)
  }
  samplers <- list(
    list(n = 36, p = 10, burn = 4, reps = 4, every = 2),
    list(n = 30, p = 12, burn = 2, reps = 3, every = 0),
    list(n = 40, p = 8, burn = 3, reps = 5, every = 1),
    list(n = 12, p = 1, burn = 3, reps = 3, every = 0),
    list(n = 2, p = 3, burn = 3, reps = 3, every = 1),
    list(n = 20, p = 5, burn = 0, reps = 0, every = 1)
  )
  for (s in samplers) {
    x <- golden_data(s$n, s$p)
    tag <- sprintf("n%d_p%d", s$n, s$p)
    for (routine in c("run_dmp_routine", "run_dmp_slice_routine", "run_iHMM_routine")) {
      args <- if (routine == "run_iHMM_routine") {
        ihmm_call_args(x, s$burn, s$reps, s$every)
      } else {
        golden_dmp_args(x, s$burn, s$reps, s$every)
      }
      add(paste(routine, tag, sep = "/"), routine, args, sample.int(1e6, 1))
    }
  }
  # The series corner: two time steps.
  x <- golden_data(2, 4, k = 2)
  add("run_iHMM_routine/T2_p4", "run_iHMM_routine", ihmm_call_args(x, 3, 3, 1),
      sample.int(1e6, 1))
  x <- golden_data(1, 3, k = 1)
  add("run_iHMM_routine/T1_p3", "run_iHMM_routine", ihmm_call_args(x, 2, 2, 0),
      sample.int(1e6, 1))

  graphs <- list(
    list(n = 1, prob = 0), list(n = 6, prob = 0.5), list(n = 12, prob = 0.2),
    list(n = 20, prob = 0.15), list(n = 30, prob = 0.1), list(n = 45, prob = 0.08),
    list(n = 60, prob = 0.05), list(n = 60, prob = 0.12)
  )
  for (g in graphs) {
    adj <- golden_random_graph(g$n, g$prob)
    tag <- sprintf("n%d_prob%g", g$n, g$prob)
    for (routine in c("is_decomposable", "make_fill_in", "get_mpsub_R")) {
      add(paste(routine, tag, sep = "/"), routine, golden_graph_args(routine, adj), NA)
    }
    # The filled graph is decomposable, so its cliques and separators are
    # listed as well.
    filled <- .C("make_fill_in", adj = as.integer(adj), n = as.integer(g$n),
                 PACKAGE = "chordmix")$adj
    add(paste("is_decomposable", paste0(tag, "_filled"), sep = "/"), "is_decomposable",
        golden_graph_args("is_decomposable", matrix(filled, g$n)), NA)
  }
  cases
}

# Runs one case from its stored inputs: the routine's whole output list, the
# console text, and the generator state after the call.
golden_run <- function(case) {
  if (!is.na(case$seed)) set.seed(case$seed)
  console <- utils::capture.output(
    out <- do.call(.C, c(list(case$routine), case$args, list(PACKAGE = "chordmix")))
  )
  list(
    out = out,
    console = console,
    # The graph routines draw nothing.
    seed_after = if (!is.na(case$seed)) get(".Random.seed", globalenv())
  )
}
