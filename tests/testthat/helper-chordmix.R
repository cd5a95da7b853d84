# Direct calls of the sampler routines through .C, with every output array
# overridable so that a test can pass sentinel-filled or oversized arrays.

sentinel <- -7L

run_dmp <- function(routine, x, n_burn, n_reps, print_every = 0L,
                    co_clust = NULL, edge_counts = NULL) {
  n <- nrow(x)
  p <- ncol(x)
  n_pairs <- p * (p - 1) / 2
  .C(routine,
    x = as.double(x), n = as.integer(n), p = as.integer(p),
    n_burn = as.integer(n_burn), n_reps = as.integer(n_reps),
    co_clust = if (is.null(co_clust)) integer(n * n) else co_clust,
    edge_counts = if (is.null(edge_counts)) integer(n * n_pairs) else edge_counts,
    print_every = as.integer(print_every),
    PACKAGE = "chordmix"
  )
}

# The arguments of run_iHMM_routine for the series x, outputs zeroed.
ihmm_call_args <- function(x, n_burn, n_reps, print_every = 0L) {
  n <- nrow(x)
  p <- ncol(x)
  list(
    x = as.double(x), n = as.integer(n), p = as.integer(p),
    n_burn = as.integer(n_burn), n_reps = as.integer(n_reps),
    stirling_table = log_stirling_table(n - 1L), stirling_dim = as.integer(n - 1L),
    co_clust = integer(n * n), edge_counts = integer(n * p * (p - 1) / 2),
    alpha_trace = double(n_reps), gamma_trace = double(n_reps),
    n_comp_trace = integer(n_reps),
    reserved_int_1 = 0L, reserved_1 = 0, reserved_2 = 0, reserved_3 = 0,
    print_every = as.integer(print_every), reserved_int_2 = 0L,
    reserved_4 = double(p * n * p)
  )
}

run_ihmm <- function(x, n_burn, n_reps, print_every = 0L, ...) {
  args <- ihmm_call_args(x, n_burn, n_reps, print_every)
  overrides <- list(...)
  args[names(overrides)] <- overrides
  do.call(.C, c(list("run_iHMM_routine"), args, list(PACKAGE = "chordmix")))
}

# The progress lines the sweep loop prints for sweeps `burn` and `reps`.
progress_lines <- function(burn = integer(), reps = integer()) {
  c(
    sprintf("***************** Burn Step %d *************", burn),
    sprintf("***************** Rep Step %d *************", reps)
  )
}

# Runs `expr` under an elapsed-time limit of `seconds` and returns the error
# it ends with (or NULL), always lifting the limit again.
with_time_limit <- function(expr, seconds) {
  on.exit(setTimeLimit(cpu = Inf, elapsed = Inf, transient = FALSE), add = TRUE)
  tryCatch(
    {
      setTimeLimit(elapsed = seconds, transient = TRUE)
      expr
      NULL
    },
    error = function(e) e
  )
}

# Runs `expr` while a user interrupt (SIGINT, as from Ctrl-C) arrives after
# `seconds`, and returns the condition it ends with (or NULL).  An elapsed-time
# limit ends expr should the signal never come, and a signal that comes after
# expr ended is absorbed here rather than in a later test.
with_user_interrupt <- function(expr, seconds = 0.5) {
  on.exit(setTimeLimit(cpu = Inf, elapsed = Inf, transient = FALSE), add = TRUE)
  # In a subshell: system() appends " &", which would background only the kill.
  system(sprintf("(sleep %s; kill -INT %d)", seconds, Sys.getpid()), wait = FALSE)
  cond <- tryCatch(
    {
      setTimeLimit(elapsed = 30, transient = TRUE)
      expr
      NULL
    },
    interrupt = function(e) e,
    error = function(e) e
  )
  if (!inherits(cond, "interrupt")) tryCatch(Sys.sleep(seconds + 2), interrupt = function(e) NULL)
  cond
}

# A real user interrupt needs a POSIX shell and kill(1), and time.
skip_without_signals <- function() {
  skip_on_os("windows")
  skip_on_cran()
}

# Area under the ROC curve of `score` for the 0/1 `truth`, ties counting half.
auc <- function(score, truth) {
  pos <- score[truth == 1]
  neg <- score[truth == 0]
  mean(outer(pos, neg, ">") + 0.5 * outer(pos, neg, "=="))
}

# A small data set of three clusters (four observations each, three
# variables) taken from the shipped data.
small_clusters <- function() gmm_clusters$x[c(1:4, 51:54, 101:104), 1:3]
