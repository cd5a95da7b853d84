# Several chains of one fit: they run as futures wherever the user's
# future::plan() sends them, each on its own L'Ecuyer-CMRG stream, and are
# pooled into one fit that carries its convergence diagnostics.

#' Run the chains of a fit and pool them
#'
#' One chain runs in-process on the session's generator, exactly as a fit
#' always did. More chains run through [future.apply::future_lapply()] with
#' `future.seed = TRUE`, so that the same seed gives the same chains under
#' every plan; their start is dispersed (see [chain_start_counts()]), their
#' progress is reported through one progressor, and the pooled fit keeps the
#' table of [convergence()] and warns when it finds disagreement.
#'
#' @param chains The number of chains.
#' @param n_start The number of starting components asked for.
#' @param prepared What [prepare_run()] returned.
#' @param options What [check_fit_options()] returned.
#' @param total The number of sweeps of one chain.
#' @param run_chain Function of a chain's [prepare_chain()] and a progress
#'   callback (or `NULL`) that runs the core.
#' @param build_fit Function of the core's output and the chain's
#'   [prepare_chain()] that builds the chain's fit.
#' @param advice What to try when the chains disagree, for the warning.
#' @param call The call of the user function.
#' @return The fit of the one chain, or the pooled fit.
#' @noRd
fit_chains <- function(chains, n_start, prepared, options, total, run_chain, build_fit,
                       advice, call) {
  run_chain <- explain_numeric_stop(run_chain, prepared, options, call)
  if (chains == 1) {
    chain <- prepare_chain(prepared, options$start, n_start)
    out <- run_with_progress(options$progress, total, function(callback) run_chain(chain, callback))
    return(build_fit(out, chain))
  }
  for (package in c("future", "future.apply")) {
    if (!requireNamespace(package, quietly = TRUE)) {
      abort_input(sprintf("More than one chain needs the %s package; install it.", package), call)
    }
  }
  counts <- chain_start_counts(options$start, n_start, chains)
  start <- options$start
  # Any exit of this frame before the chains are back (an interrupt, an
  # elapsed-time limit, an error in a progress handler) leaves this file
  # behind, in the session's temporary directory, for the chains on workers
  # that see this file system: they stop at their next report.
  stop_file <- tempfile("chordmix-stop-")
  finished <- FALSE
  on.exit(if (!finished) file.create(stop_file), add = TRUE)
  fits <- withCallingHandlers(
    run_with_chain_progress(options$progress, as.double(total) * chains, function(step) {
      future.apply::future_lapply(seq_len(chains), function(k) {
        chain <- prepare_chain(prepared, start, counts[[k]])
        build_fit(run_chain(chain, chain_callback(step, k, stop_file)), chain)
      }, future.seed = TRUE, future.packages = "chordmix")
    }),
    # At once, before future unwinds: the chains stop while the session
    # still cleans up.
    interrupt = function(cond) file.create(stop_file)
  )
  finished <- TRUE
  pooled <- pool_chains(fits)
  pooled$model$n_start <- vapply(fits, function(f) as.integer(f$model$n_start), integer(1))
  if (options$n_kept > 0 && requireNamespace("posterior", quietly = TRUE)) {
    pooled$convergence <- convergence_table(pooled$traces, lapply(fits, cluster_estimate))
    warn_convergence(pooled$convergence, advice, call)
  }
  pooled
}

#' The starting numbers of components of the chains
#'
#' From k-means, chain k looks for `round(seq(min(2, n_start), 2 n_start,
#' length.out = chains))[k]` centres, so the chains start from two components
#' (a chain started from a single one rarely leaves it) up to twice as many as
#' asked for; from a random start every chain places the
#' observations in `n_start` components, each on its own stream.
#'
#' @param start "random", "kmeans" or the starting labels.
#' @param n_start The number of starting components asked for.
#' @param chains The number of chains.
#' @return An integer vector, one count per chain.
#' @noRd
chain_start_counts <- function(start, n_start, chains) {
  if (!identical(start, "kmeans")) {
    return(rep(as.integer(n_start), chains))
  }
  as.integer(round(seq(min(2, n_start), 2 * n_start, length.out = chains)))
}

# One progressor over the sweeps of all chains, made in the calling session
# so that chains on workers signal to it; `run` takes it (or NULL).
run_with_chain_progress <- function(progress, total, run) {
  if (!progress || total == 0) {
    return(run(NULL))
  }
  with_progress_bar(function() {
    run(progressr::progressor(steps = total, on_exit = FALSE, enable = TRUE))
  })
}

# The core's callback for chain k, which it calls a few times a second: ends
# the chain once `stop_file` exists, else reports the sweeps done since its
# last report to the progressor `step` (if any).
chain_callback <- function(step, k, stop_file) {
  last_done <- 0
  function(done, total, phase) {
    if (file.exists(stop_file)) {
      stop("The session that started this chain was interrupted.", call. = FALSE)
    }
    if (!is.null(step)) {
      step(amount = done - last_done, message = sprintf("chain %d: %s", k, phase))
    }
    last_done <<- done
    invisible(NULL)
  }
}
