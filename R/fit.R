# What the two fit classes, dpm_ggm and ihmm_ggm, have in common: the checks
# of the arguments both user functions take, the constructor both class
# constructors extend, and the skeletons of their print and summary methods,
# into which each class puts its own estimate.

# "1 observation", "150 observations".
count_text <- function(n, singular, plural = paste0(singular, "s")) {
  sprintf("%d %s", n, if (n == 1) singular else plural)
}

#' Check the arguments every sampler takes
#'
#' Checks the data and the two sweep counts, in that order, so both user
#' functions refuse the same bad input with the same message. The print
#' interval and any sampler-specific argument are checked by the caller after
#' these, in the order of its arguments. O(n p).
#'
#' @param x,n_burn,n_reps As passed to [dpm_ggm()] or [ihmm_ggm()].
#' @inheritParams check_data_matrix
#' @return A list with `x` (the double matrix the core reads), `variables`,
#'   `n` and `p` (its dimensions), `n_pairs` (the number of vertex pairs,
#'   p (p - 1) / 2) and the checked `n_burn` and `n_reps`.
#' @noRd
check_run_input <- function(x, n_burn, n_reps, min_rows = 1, allow_ts = FALSE,
                            call = sys.call(-1)) {
  data <- check_data_matrix(x, min_rows = min_rows, allow_ts = allow_ts, call = call)
  n_burn <- check_count(n_burn, "n_burn", call = call)
  n_reps <- check_count(n_reps, "n_reps", call = call)
  p <- ncol(data$x)
  list(
    x = data$x,
    variables = data$variables,
    n = nrow(data$x),
    p = p,
    n_pairs = p * (p - 1) / 2,
    n_burn = n_burn,
    n_reps = n_reps
  )
}

# The core writes observation i's P edge counts contiguously; one row each.
edge_count_matrix <- function(counts, n, variables) {
  pairs <- edge_names(variables)
  out <- t(matrix(counts, nrow = length(pairs), ncol = n))
  colnames(out) <- pairs
  out
}

#' Build a fit of either class
#'
#' The constructor that [new_dpm_ggm()] and [new_ihmm_ggm()] extend; checks
#' only the types of the fields both classes hold. The fields come in a fixed
#' order: the counts, the sweep counts, the class's sampler settings, the
#' description of the data and the number of chains, then the class's further
#' results.
#'
#' @param co_clust n x n integer matrix of co-clustering counts.
#' @param edge_counts n x P integer matrix of edge counts, columns named
#'   after the vertex pairs.
#' @param n_burn,n_reps Sweep counts (integers).
#' @param variables Character vector of the p variable names.
#' @param call The call that made the fit.
#' @param data_dims Integer vector `c(n, p)`.
#' @param data_fingerprint md5 sum of the data as passed to the core.
#' @param n_chains Number of chains the counts sum over.
#' @param settings Named list of the class's fields that follow `n_reps`.
#' @param results Named list of the class's fields that follow `n_chains`.
#' @param class The class of the fit.
#' @return A list of class `class`.
#' @noRd
new_ggm_fit <- function(co_clust, edge_counts, n_burn, n_reps, variables, call,
                        data_dims, data_fingerprint, n_chains = 1L,
                        settings = list(), results = list(), class) {
  stopifnot(
    is.matrix(co_clust), is.integer(co_clust),
    is.matrix(edge_counts), is.integer(edge_counts),
    nrow(edge_counts) == nrow(co_clust),
    is.character(variables),
    ncol(edge_counts) == length(variables) * (length(variables) - 1) / 2,
    is.character(data_fingerprint), length(data_fingerprint) == 1,
    is.list(settings), is.list(results)
  )
  structure(
    c(
      list(
        co_clust = co_clust,
        edge_counts = edge_counts,
        n_burn = as.integer(n_burn),
        n_reps = as.integer(n_reps)
      ),
      settings,
      list(
        variables = variables,
        call = call,
        data_dims = as.integer(data_dims),
        data_fingerprint = data_fingerprint,
        n_chains = as.integer(n_chains)
      ),
      results
    ),
    class = class
  )
}

# "100 burn-in and 200 recorded sweeps"; a pooled fit gives each chain's
# burn-in and the recorded sweeps of all chains together. Works on a fit and
# on its summary, which both carry the sweep and chain counts.
sweeps_line <- function(fit) {
  if (fit$n_chains > 1) {
    burn <- unique(fit$n_burn)
    burn_text <- if (length(burn) == 1) format(burn) else paste(fit$n_burn, collapse = "/")
    return(sprintf(
      "%s burn-in sweeps per chain and %d recorded sweeps, pooled over %d chains",
      burn_text, fit$n_reps, fit$n_chains
    ))
  }
  sprintf("%d burn-in and %d recorded sweeps", fit$n_burn, fit$n_reps)
}

# The print method of both classes: the title, the size of the data and the
# sweeps, then the lines `estimate` gives, which need recorded sweeps, and a
# pointer to what summary() adds.
print_ggm_fit <- function(x, title, unit, estimate, summary_hint) {
  cat(title, "\n", sep = "")
  cat(sprintf(
    "%s of %s; %s\n", count_text(x$data_dims[1], unit),
    count_text(x$data_dims[2], "variable"), sweeps_line(x)
  ))
  if (x$n_reps == 0) {
    cat("No recorded sweeps.\n")
  } else {
    cat(paste0(estimate(x), "\n"), sep = "")
    cat(sprintf("Use summary() for %s.\n", summary_hint))
  }
  invisible(x)
}

#' Build the summary of a fit of either class
#'
#' The fields both summaries hold, in a fixed order: the data size (under the
#' class's own name for it), the number of variables, the sweep counts, the
#' class's sampler settings, the number of chains, then the class's estimates,
#' which are left at their `empty` values without recorded sweeps.
#'
#' @param object A fit.
#' @param size_name Name of the field holding the number of rows of the data.
#' @param settings Named list of the class's fields that follow `n_reps`.
#' @param empty Named list of the estimate fields as they are without
#'   recorded sweeps.
#' @param estimate Function of the fit returning the estimate fields (a named
#'   list with the names of `empty`); called only with recorded sweeps.
#' @param class The class of the summary.
#' @return A list of class `class`.
#' @noRd
new_ggm_summary <- function(object, size_name, settings = list(), empty, estimate,
                            class) {
  out <- c(
    stats::setNames(list(object$data_dims[1]), size_name),
    list(
      n_vars = object$data_dims[2],
      n_burn = object$n_burn,
      n_reps = object$n_reps
    ),
    settings,
    list(n_chains = object$n_chains),
    empty
  )
  if (object$n_reps > 0) {
    estimates <- estimate(object)
    out[names(estimates)] <- estimates
  }
  structure(out, class = class)
}

# The print method of both summaries: the title, a block of labelled lines
# (the class's settings, then the data and the sweeps) with the values
# aligned at `label_width`, then what `write_estimate` prints, unless the
# summary is `empty`.
print_ggm_summary <- function(x, title, n, unit, settings = character(), label_width,
                              empty, write_estimate) {
  fields <- c(
    settings,
    data = sprintf("%s of %s", count_text(n, unit), count_text(x$n_vars, "variable")),
    sweeps = sweeps_line(x)
  )
  labels <- formatC(paste0(names(fields), ":"), width = -label_width)
  cat(title, "\n", sep = "")
  cat(sprintf("  %s%s\n", labels, fields), sep = "")
  if (empty) {
    cat("No recorded sweeps: nothing to summarise.\n")
  } else {
    write_estimate(x)
  }
  invisible(x)
}
