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

# Setters of a sequential and a two-worker multisession plan, by name.  Under
# valgrind (CHORDMIX_VALGRIND) the multisession one is left out: the slowed
# session falls out of step with its workers, which breaks the plan's
# protocol.
sequential_and_multisession <- function() {
  plans <- list(
    sequential = function() future::plan(future::sequential),
    multisession = function() future::plan(future::multisession, workers = 2)
  )
  if (nzchar(Sys.getenv("CHORDMIX_VALGRIND"))) plans$multisession <- NULL
  plans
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

# Fabricated fits: the counts are made up, only their structure matters. The
# co-clustering counts are random symmetric matrices so that a transposed or
# misaligned sum would show.
fake_fit <- function(class = c("dpm_ggm", "ihmm_ggm"), n_reps = 4L,
                     n_burn = 2L, n = 4L, p = 3L, fingerprint = "0123abcd",
                     sampler = "gibbs",
                     variables = sprintf("V%d", seq_len(p)),
                     prior = ggm_prior(), standardize = TRUE, thin = 1L,
                     alpha = c(1, 1, 1), labels = TRUE) {
  class <- match.arg(class)
  n_pairs <- (p * (p - 1L)) %/% 2L
  n_kept <- n_reps %/% thin
  top <- min(n_kept, 9L) + 1L
  co <- matrix(sample.int(top, n * n, replace = TRUE) - 1L, n, n)
  co[lower.tri(co)] <- t(co)[lower.tri(co)]
  diag(co) <- n_kept
  pairs <- utils::combn(variables, 2L, paste, collapse = "-")
  edges <- matrix(sample.int(top, n * n_pairs, replace = TRUE) - 1L,
                  n, n_pairs, dimnames = list(NULL, pairs))
  model <- c(resolve_prior(prior, p, standardized = FALSE), list(n_start = 5L, alpha = alpha))
  draws <- if (labels) matrix(sample.int(2L, n_kept * n, replace = TRUE), n_kept, n)
  fields <- list(
    co_clust = co, edge_counts = edges, n_burn = n_burn, n_reps = n_reps,
    variables = variables, call = quote(fabricated()), data_dims = c(n, p),
    data_fingerprint = fingerprint, thin = thin, n_kept = n_kept, prior = prior,
    model = model, standardize = standardize, labels = draws
  )
  if (class == "dpm_ggm") {
    traces <- data.frame(
      n_clusters = sample.int(4L, n_kept, replace = TRUE), alpha = stats::rgamma(n_kept, 1)
    )
    return(do.call(new_dpm_ggm, c(fields, list(sampler = sampler, traces = traces)), quote = TRUE))
  }
  fields$model$gamma <- c(1, 1, 1)
  traces <- data.frame(
    n_states = sample.int(4L, n_kept, replace = TRUE), n_occupied = rep(1L, n_kept),
    alpha = stats::rgamma(n_kept, 1), gamma = stats::rgamma(n_kept, 1)
  )
  do.call(new_ihmm_ggm, c(fields, list(traces = traces)), quote = TRUE)
}

# The three samplers by one name each: "gibbs" and "slice" fit dpm_ggm() to
# a small set of clusters, "ihmm" fits ihmm_ggm() to a short series; `n_start`
# is start_clusters or start_states, and `...` goes to the fitting function.
sampler_names <- c("gibbs", "slice", "ihmm")

sampler_data <- function(sampler) {
  if (sampler == "ihmm") regime_series$x[c(93:100, 101:108), ] else small_clusters()
}

fit_sampler <- function(sampler, x = sampler_data(sampler), ..., n_start = 5, progress = FALSE) {
  if (sampler == "ihmm") {
    return(ihmm_ggm(x, ..., start_states = n_start, progress = progress))
  }
  dpm_ggm(x, sampler = sampler, ..., start_clusters = n_start, progress = progress)
}

# A fit of x in one cluster (or the clusters of `labels`, in every sweep),
# edge pair m kept in edge_share[m] of the sweeps by every observation, or
# in edge_share[i, m] by observation i.
graph_fit <- function(x, edge_share, labels = rep(1L, nrow(x)), standardize = FALSE,
                      prior = ggm_prior(df = 3, scale = 1, mean = 0, mean_weight = 1),
                      class = "dpm_ggm") {
  n <- nrow(x)
  p <- ncol(x)
  # fake_fit() needs a vertex pair; one variable is patched in after.
  fit <- fake_fit(class, n = n, p = max(p, 2L), n_reps = 10L, prior = prior, standardize = standardize,
    fingerprint = chordmix:::data_fingerprint(matrix(as.double(x), n, p)), variables = c(colnames(x), "extra")[1:max(p, 2L)]
  )
  if (p == 1) {
    fit$variables <- colnames(x)
    fit$data_dims <- c(n, 1L)
    fit$edge_counts <- matrix(0L, n, 0)
    fit$model[c("scale", "mean")] <- list(matrix(prior$scale), prior$mean)
  }
  fit$co_clust[] <- 10L * outer(labels, labels, "==")
  if (!is.matrix(edge_share)) {
    edge_share <- matrix(edge_share, n, length(edge_share), byrow = TRUE)
  }
  fit$edge_counts[] <- as.integer(round(10 * edge_share))
  fit$labels <- matrix(labels, 10, n, byrow = TRUE)
  if (standardize) {
    fit$center <- colMeans(x)
    fit$scale <- apply(x, 2, stats::sd)
  }
  fit
}

# Draws `expr` on a null device and returns what it drew: the number of
# panels, their titles, the widths of each call's segments, the labels of
# each axis, the x limits of each plot window and the texts drawn.
drawn <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  grDevices::dev.control("enable")
  force(expr)
  items <- grDevices::recordPlot()[[1]]
  name <- function(item) {
    f <- item[[2]][[1]]
    if (is.list(f) && !is.null(f$name)) f$name else ""
  }
  names <- vapply(items, name, character(1))
  list(
    panels = sum(names == "C_plot_new"),
    titles = unlist(lapply(items[names == "C_title"], function(item) item[[2]][[2]])),
    widths = lapply(items[names == "C_segments"], function(item) item[[2]][[8]]),
    axis_labels = lapply(items[names == "C_axis"], function(item) item[[2]][[4]]),
    xlims = lapply(items[names == "C_plot_window"], function(item) item[[2]][[2]]),
    legends = unlist(lapply(items[names == "C_text"], function(item) item[[2]][[3]])),
    notes = unlist(lapply(items[names == "C_mtext"], function(item) item[[2]][[2]]))
  )
}
