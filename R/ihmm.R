# The infinite hidden Markov model of Gaussian graphical models: the user
# function, the class constructor and its methods.

#' Segment a time series with an infinite hidden Markov model of Gaussian
#' graphical models
#'
#' Fits a hierarchical-Dirichlet-process hidden Markov model (Beal,
#' Ghahramani and Rasmussen 2002; Teh, Jordan, Beal and Blei 2006) whose
#' states are multivariate normal distributions with a precision matrix that
#' is zero off a decomposable graph, each state carrying its own graph. The
#' number of states, the state of every time step, the transition and
#' top-level concentrations, the top-level weights and the graphs are all
#' sampled. Each sweep resamples the state of every time step in turn (an
#' existing state or a new one, weighted by the transition counts and the
#' predictive density under a G-Wishart prior), then both concentrations by
#' auxiliary variables (Escobar and West 1995), the top-level weights from
#' the auxiliary table counts of the transitions, and every state's graph by
#' a Metropolis-Hastings move over decomposable graphs scored by their
#' marginal likelihood (Dawid and Lauritzen 1993). The prior is fixed as in
#' [dpm_ggm()], with five states to start with and gamma(1, 1) priors on both
#' concentrations.
#'
#' The table counts are drawn from the unsigned Stirling numbers of the first
#' kind, which the function computes first: a table of (T - 1)^2 doubles
#' (8 (T - 1)^2 bytes, 200 MB for T = 5000). A series whose table would not
#' fit in memory, or in an R vector, is refused.
#'
#' The run draws from R's random-number generator, so [set.seed()] makes it
#' reproducible draw for draw. It can be interrupted; the generator state is
#' then still advanced.
#'
#' @param x The series: a numeric matrix, a data frame of numeric columns or
#'   a time series (`ts` or `mts`), one time step per row in time order, with
#'   at least two rows and no missing or infinite values.
#' @inheritParams dpm_ggm
#' @return An object of class `ihmm_ggm`, a list with
#'   * `co_clust`: T x T integer matrix; entry (s, t) counts the recorded
#'     sweeps in which time steps s and t were in the same state (the
#'     diagonal is `n_reps`);
#'   * `edge_counts`: T x P integer matrix, P = p (p - 1) / 2; entry (t, m)
#'     counts the recorded sweeps in which the graph of time step t's state
#'     contained edge m, columns named "a-b" as in [dpm_ggm()];
#'   * `n_burn`, `n_reps`: the sweep counts;
#'   * `variables`: the column names of `x` ("V1", "V2", ... where absent);
#'   * `call`: the call;
#'   * `data_dims`: `c(T, p)`;
#'   * `data_fingerprint`: the md5 sum of the series as the sampler read it;
#'   * `n_chains`: 1, the number of chains the counts sum over;
#'   * `traces`: a data frame with one row per recorded sweep and the columns
#'     `alpha` (transition concentration), `gamma` (top-level concentration)
#'     and `n_states` (number of states) at the end of that sweep.
#'
#'   [similarity_matrix()], [edge_probabilities()] and [cluster_estimate()]
#'   read it as for [dpm_ggm()]; `coda::as.mcmc()` turns the traces into an
#'   `mcmc` object.
#' @section Complexity: one sweep costs O(T^2 K) for K states, since every
#'   transition weight recounts the transitions of the label sequence, plus
#'   O(T K c(p)) for the predictive densities and a fresh candidate state per
#'   time step; building the table costs O(T^2) time and 8 (T - 1)^2 bytes.
#' @references
#' Beal, M. J., Ghahramani, Z. and Rasmussen, C. E. (2002). The infinite
#' hidden Markov model. *Advances in Neural Information Processing Systems
#' 14*, 577--584.
#'
#' Teh, Y. W., Jordan, M. I., Beal, M. J. and Blei, D. M. (2006).
#' Hierarchical Dirichlet processes. *Journal of the American Statistical
#' Association*, 101(476), 1566--1581.
#'
#' Escobar, M. D. and West, M. (1995). Bayesian density estimation and
#' inference using mixtures. *Journal of the American Statistical
#' Association*, 90(430), 577--588.
#'
#' Dawid, A. P. and Lauritzen, S. L. (1993). Hyper Markov laws in the
#' statistical analysis of decomposable graphical models. *The Annals of
#' Statistics*, 21(3), 1272--1317.
#' @seealso [similarity_matrix()], [cluster_estimate()], [dpm_ggm()].
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0)
#' fit
#' @export
ihmm_ggm <- function(x, n_burn = 1000, n_reps = 1000, print_every = 100) {
  call <- match.call()
  run <- check_run_input(x, n_burn, n_reps, min_rows = 2, allow_ts = TRUE)
  print_every <- check_print_every(print_every)
  n <- run$n
  p <- run$p
  d <- n - 1L
  check_sizes(
    c(
      "data" = as.double(n) * p,
      "table of log Stirling numbers" = as.double(d) * d,
      "co-clustering counts" = as.double(n) * n,
      "edge counts" = as.double(n) * run$n_pairs,
      "work array" = as.double(p) * p * n,
      "traces" = 3 * as.double(run$n_reps)
    ),
    bytes = c(8, 8, 4, 4, 8, 8),
    arg = c("x", "x", "x", "x", "x", "n_reps")
  )
  stirling <- log_stirling_table(d)
  out <- .C(C_run_iHMM_routine,
    x = run$x,
    n = n,
    p = p,
    n_burn = run$n_burn,
    n_reps = run$n_reps,
    stirling_table = stirling,
    stirling_dim = d,
    co_clust = integer(n * n),
    edge_counts = integer(n * run$n_pairs),
    alpha_trace = double(run$n_reps),
    gamma_trace = double(run$n_reps),
    n_comp_trace = integer(run$n_reps),
    reserved_int_1 = 0L,
    reserved_1 = 0,
    reserved_2 = 0,
    reserved_3 = 0,
    print_every = print_every,
    reserved_int_2 = 0L,
    reserved_4 = double(p * p * n)
  )
  new_ihmm_ggm(
    co_clust = matrix(out$co_clust, n, n),
    edge_counts = edge_count_matrix(out$edge_counts, n, run$variables),
    n_burn = run$n_burn,
    n_reps = run$n_reps,
    variables = run$variables,
    call = call,
    data_dims = c(n, p),
    data_fingerprint = data_fingerprint(run$x),
    traces = data.frame(
      alpha = out$alpha_trace,
      gamma = out$gamma_trace,
      n_states = out$n_comp_trace
    )
  )
}

#' Build an ihmm_ggm object
#'
#' The one constructor of the class, an extension of [new_ggm_fit()] by the
#' traces; checks only the types of its fields.
#'
#' @inheritParams new_ggm_fit
#' @param traces Data frame with columns `alpha`, `gamma` and `n_states`,
#'   one row per recorded sweep.
#' @return An object of class `ihmm_ggm`.
#' @noRd
new_ihmm_ggm <- function(co_clust, edge_counts, n_burn, n_reps, variables, call,
                         data_dims, data_fingerprint, traces, n_chains = 1L) {
  stopifnot(is.data.frame(traces), all(c("alpha", "gamma", "n_states") %in% names(traces)))
  new_ggm_fit(co_clust, edge_counts, n_burn, n_reps, variables, call,
    data_dims, data_fingerprint, n_chains,
    results = list(traces = traces), class = "ihmm_ggm"
  )
}

# Runs of equal labels, as segments with their time ranges.
label_segments <- function(labels) {
  runs <- rle(labels)
  end <- cumsum(runs$lengths)
  data.frame(
    segment = seq_along(end),
    state = runs$values,
    start = end - runs$lengths + 1L,
    end = end,
    length = runs$lengths
  )
}

#' @export
print.ihmm_ggm <- function(x, ...) {
  print_ggm_fit(x,
    title = "<ihmm_ggm> infinite hidden Markov model of Gaussian graphical models",
    unit = "time step",
    estimate = function(x) {
      states <- x$traces$n_states
      c(
        sprintf(
          "States per recorded sweep: mean %.2f (range %d to %d)",
          mean(states), min(states), max(states)
        ),
        segmentation_line(label_segments(cluster_estimate(x)))
      )
    },
    summary_hint = "the segments"
  )
}

# "Estimated segmentation: 2 states in 3 segments", from the segments table.
segmentation_line <- function(segments) {
  sprintf(
    "Estimated segmentation: %s in %s",
    count_text(length(unique(segments$state)), "state"), count_text(nrow(segments), "segment")
  )
}

#' Summarise an infinite hidden Markov model fit
#'
#' Tabulates the number of states over the recorded sweeps and gives the
#' estimated segmentation: the states of [cluster_estimate()] as segments of
#' consecutive time steps with their time ranges. O(T^2) for T time steps.
#'
#' @param object A fit from [ihmm_ggm()].
#' @param ... Not used.
#' @return An object of class `summary.ihmm_ggm`, a list with `n_steps`,
#'   `n_vars`, `n_burn`, `n_reps`, `n_chains`, `n_states` (a table of the
#'   number of states over the recorded sweeps) and `segments` (a data frame
#'   with columns `segment`, `state`, `start`, `end` and `length`, time steps
#'   numbered from 1; `NULL` without recorded sweeps). It prints as a table.
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' summary(ihmm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0))
#' @export
summary.ihmm_ggm <- function(object, ...) {
  new_ggm_summary(object,
    size_name = "n_steps",
    empty = list(n_states = NULL, segments = NULL),
    estimate = function(object) {
      states <- object$traces$n_states
      list(
        n_states = table(factor(states, levels = sort(unique(states))), dnn = NULL),
        segments = label_segments(cluster_estimate(object))
      )
    },
    class = "summary.ihmm_ggm"
  )
}

#' @export
print.summary.ihmm_ggm <- function(x, ...) {
  print_ggm_summary(x,
    title = "Infinite hidden Markov model of Gaussian graphical models",
    n = x$n_steps,
    unit = "time step",
    label_width = 9,
    empty = is.null(x$segments),
    write_estimate = function(x) {
      cat("Number of states over the recorded sweeps:\n")
      print(data.frame(states = names(x$n_states), sweeps = as.vector(x$n_states)), row.names = FALSE)
      cat(segmentation_line(x$segments), "\n", sep = "")
      print(x$segments, row.names = FALSE)
    }
  )
}

#' Plot an infinite hidden Markov model fit
#'
#' Draws the traces of the two concentrations and of the number of states
#' over the recorded sweeps and, in a fourth panel, the series coloured by
#' its estimated state (when `series` is given) or else the estimated state
#' of every time step. O(T^2) for T time steps.
#'
#' @param x A fit from [ihmm_ggm()] with recorded sweeps.
#' @param series Optionally the series that was fitted (as passed to
#'   [ihmm_ggm()]), to draw it coloured by estimated state.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, print_every = 0)
#' plot(fit, series = x)
#' @export
plot.ihmm_ggm <- function(x, series = NULL, ...) {
  check_fit(x, "x")
  if (!is.null(series)) {
    series <- check_data_matrix(series, "series", min_rows = 2, allow_ts = TRUE)$x
    if (!identical(dim(series), x$data_dims)) {
      abort_input(
        sprintf(
          "`series` must be the fitted series of %d time steps and %d variables, not %d and %d.",
          x$data_dims[1], x$data_dims[2], nrow(series), ncol(series)
        ),
        sys.call()
      )
    }
  }
  states <- cluster_estimate(x)
  colours <- grDevices::hcl.colors(max(states), "Dark 3")
  old <- graphics::par(mfrow = c(2, 2), mar = c(4, 4, 2.5, 1))
  on.exit(graphics::par(old), add = TRUE)
  trace_panel(x$traces, "alpha", "alpha", "Transition concentration", type = "l")
  trace_panel(x$traces, "gamma", "gamma", "Top-level concentration", type = "l")
  trace_panel(x$traces, "n_states", "states", "Number of states", type = "s")
  time <- seq_along(states)
  if (is.null(series)) {
    graphics::plot(time, states, type = "s", col = "grey60", xlab = "time step",
      ylab = "state", main = "Estimated state", yaxt = "n")
    graphics::points(time, states, col = colours[states], pch = 16, cex = 0.6)
    graphics::axis(2, at = seq_len(max(states)))
  } else {
    graphics::matplot(time, series, type = "l", lty = 1, col = "grey75",
      xlab = "time step", ylab = "value", main = "Series by estimated state")
    for (j in seq_len(ncol(series))) {
      graphics::points(time, series[, j], col = colours[states], pch = 16, cex = 0.5)
    }
  }
  invisible(x)
}

# One trace against the recorded sweep; the chains of a pooled fit are drawn
# over each other in their own colours.
trace_panel <- function(traces, column, ylab, main, type) {
  chain <- if ("chain" %in% names(traces)) traces$chain else rep(1L, nrow(traces))
  values <- split(traces[[column]], chain)
  sweeps <- max(lengths(values))
  graphics::plot(c(1, max(sweeps, 1)), range(traces[[column]]), type = "n",
    xlab = "recorded sweep", ylab = ylab, main = main)
  colours <- if (length(values) > 1) grDevices::hcl.colors(length(values), "Dark 3") else "black"
  for (k in seq_along(values)) {
    graphics::lines(seq_along(values[[k]]), values[[k]], type = type, col = colours[k])
  }
}

#' Traces of an infinite hidden Markov model fit as an mcmc object
#'
#' Turns the traces of the two concentrations and of the number of states
#' into a `coda` `mcmc` object for convergence diagnostics, its iterations
#' numbered from the first recorded sweep (`n_burn + 1`). The chains of a fit
#' pooled by [pool_chains()] become an `mcmc.list` with one `mcmc` object per
#' chain; they must have recorded the same number of sweeps, and when their
#' burn-ins differ every chain is numbered from 1. Needs the coda package.
#' O(n_reps).
#'
#' @param x A fit from [ihmm_ggm()] with recorded sweeps.
#' @param ... Not used.
#' @return An `mcmc` object with the columns `alpha`, `gamma` and
#'   `n_states`, or an `mcmc.list` of them for a pooled fit.
#' @examplesIf requireNamespace("coda", quietly = TRUE)
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 20, print_every = 0)
#' summary(coda::as.mcmc(fit))
#' @exportS3Method coda::as.mcmc
as.mcmc.ihmm_ggm <- function(x, ...) {
  check_fit(x, "x")
  if (!requireNamespace("coda", quietly = TRUE)) {
    stop("The coda package is needed to turn traces into an mcmc object.", call. = FALSE)
  }
  columns <- c("alpha", "gamma", "n_states")
  one_chain <- function(traces, start) {
    coda::mcmc(as.matrix(traces[columns]), start = start, end = start + nrow(traces) - 1)
  }
  if (!"chain" %in% names(x$traces)) {
    return(one_chain(x$traces, x$n_burn[1] + 1))
  }
  chains <- split(x$traces, x$traces$chain)
  lengths <- vapply(chains, nrow, integer(1))
  if (length(unique(lengths)) > 1) {
    abort_input(
      sprintf(
        "The chains of `x` recorded %s sweeps; an mcmc.list needs chains of equal length.",
        paste(lengths, collapse = " and ")
      ),
      sys.call()
    )
  }
  burn <- unique(x$n_burn)
  start <- if (length(burn) == 1) burn + 1 else 1
  coda::mcmc.list(lapply(chains, one_chain, start = start))
}
