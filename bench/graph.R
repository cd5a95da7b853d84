# This package's graph routines beside other implementations, on the same
# random graphs (mean degree 3) over a size ladder.
#
#   R_LIBS=build/rlib Rscript bench/graph.R    (after make r-install)
#
# Peers: igraph (is_chordal, with fillin = TRUE for a fill-in that is not
# minimal) and gRbase (minimal_triang, mpd), each found wherever R looks;
# bench/install-peers.sh puts gRbase into build/peers, which is searched too.
# A peer missing is reported and skipped; each peer call is capped at
# ~30 s by setTimeLimit.  Every line gives seconds per call (the median of
# timed batches, each long enough for the clock to resolve), the peer's,
# the ratio (this package / peer) and the growth exponent of this package's
# time (the log-log slope from the size before).  igraph is timed on a
# graph object made beforehand, its own input, and again with the graph made
# from the matrix in the call ("matrix in"); the others take the matrix.
# "R sum(adj)" is no peer: it reads the matrix once, the least that any
# answer from the dense matrix costs.
suppressPackageStartupMessages(library(chordmix))

peers_lib <- file.path(getwd(), "build", "peers")
if (dir.exists(peers_lib)) .libPaths(c(.libPaths(), peers_lib))
have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
has_igraph <- have("igraph")
has_grbase <- have("gRbase")

cap_seconds <- 30
sizes <- c(125L, 250L, 500L, 1000L)
cores <- parallel::detectCores()

# Median seconds per call of f(): calls are timed in batches that last at
# least min_seconds; a call slower than a second is timed once.  With cap,
# the first call is stopped past cap seconds and NA is returned.
seconds_per_call <- function(f, cap = NULL, runs = 5, min_seconds = 0.1) {
  first <- tryCatch({
    if (!is.null(cap)) setTimeLimit(elapsed = cap, transient = TRUE)
    system.time(f())[["elapsed"]]
  }, error = function(e) NA_real_, finally = setTimeLimit(elapsed = Inf))
  if (is.na(first) || first > 1) return(first)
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

random_graph <- function(p, degree = 3) {
  adj <- matrix(stats::rbinom(p * p, 1, degree / (p - 1)), p, p)
  adj[lower.tri(adj, diag = TRUE)] <- 0
  adj <- adj + t(adj)
  dimnames(adj) <- list(as.character(seq_len(p)), as.character(seq_len(p)))
  adj
}

as_igraph <- function(adj) igraph::graph_from_adjacency_matrix(adj, mode = "undirected")

cat(sprintf("chordmix %s, %d cores, peers: igraph %s, gRbase %s; mean degree 3; peer calls capped at %d s\n",
  utils::packageVersion("chordmix"), cores,
  if (has_igraph) as.character(utils::packageVersion("igraph")) else "missing",
  if (has_grbase) as.character(utils::packageVersion("gRbase")) else "missing",
  cap_seconds))
cat(sprintf("%-29s %5s %11s %8s  %-26s %11s %9s\n",
  "workload", "p", "chordmix s", "growth", "peer", "peer s", "ratio"))

# One line as soon as it is measured; the growth is against the same
# workload's time at the size before.
previous <- list()
report <- function(workload, p, ours, peer, available, peer_seconds) {
  key <- paste(workload, peer)
  growth <- if (is.null(previous[[key]])) "" else {
    sprintf("p^%.2f", log(ours / previous[[key]]$s) / log(p / previous[[key]]$p))
  }
  previous[[key]] <<- list(s = ours, p = p)
  peer_text <- if (!available) "missing" else if (is.na(peer_seconds)) {
    sprintf("> %d", cap_seconds)
  } else {
    sprintf("%.3e", peer_seconds)
  }
  ratio <- if (available && !is.na(peer_seconds)) sprintf("%.3g", ours / peer_seconds) else ""
  cat(sprintf("%-29s %5d %11.3e %8s  %-26s %11s %9s\n",
    workload, p, ours, growth, peer, peer_text, ratio))
}
peer_time <- function(available, f) if (available) seconds_per_call(f, cap_seconds) else NA_real_

set.seed(1)
for (p in sizes) {
  adj <- random_graph(p)
  chordal <- fill_in(adj)
  g <- if (has_igraph) as_igraph(adj)
  g_chordal <- if (has_igraph) as_igraph(chordal)

  ours <- seconds_per_call(function() fill_in(adj))
  report("fill_in", p, ours, "igraph is_chordal(fillin)", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(g, fillin = TRUE)))
  report("fill_in", p, ours, "igraph, matrix in (fillin)", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(as_igraph(adj), fillin = TRUE)))
  report("fill_in", p, ours, "gRbase minimal_triang", has_grbase,
    peer_time(has_grbase, function() gRbase::minimal_triang(adj)))

  ours <- seconds_per_call(function() prime_subgraphs(adj))
  report("prime_subgraphs", p, ours, "gRbase mpd", has_grbase,
    peer_time(has_grbase, function() gRbase::mpd(adj)))

  ours <- seconds_per_call(function() decompose_graph(adj))
  report("decompose_graph, not chordal", p, ours, "igraph is_chordal", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(g)))
  report("decompose_graph, not chordal", p, ours, "igraph, matrix in", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(as_igraph(adj))))
  ours <- seconds_per_call(function() decompose_graph(chordal))
  report("decompose_graph, chordal", p, ours, "igraph is_chordal", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(g_chordal)))
  report("decompose_graph, chordal", p, ours, "igraph, matrix in", has_igraph,
    peer_time(has_igraph, function() igraph::is_chordal(as_igraph(chordal))))
  # The floor of any answer from the dense matrix: one read of it.
  report("decompose_graph, chordal", p, ours, "R sum(adj), one read", TRUE,
    seconds_per_call(function() sum(chordal)))
  # The native routine alone, without the R wrapper's checks of the matrix.
  for (m in list(list("not chordal", adj, g), list("chordal", chordal, g_chordal))) {
    a <- m[[2]]
    storage.mode(a) <- "integer"
    gm <- m[[3]]
    ours <- seconds_per_call(function() {
      .C("is_decomposable", a, p, 0L, integer(p * p), integer(p), 0L, integer(p * p),
        integer(p), 0L, PACKAGE = "chordmix")
    })
    report(paste0(".C is_decomposable, ", m[[1]]), p, ours, "igraph is_chordal", has_igraph,
      peer_time(has_igraph, function() igraph::is_chordal(gm)))
  }
}
