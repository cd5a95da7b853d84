#' Pool independent chains of the same model
#'
#' Combines fits of one model made on the same data (typically independent
#' chains run in parallel, each with its own random-number stream) into one
#' fit of the same class. The counts are summed, so the similarity matrix and
#' the edge probabilities of the pooled fit average over all kept sweeps of
#' all chains, and the accessors, `print()`, `summary()` and `plot()` work on
#' it as on a single chain.
#'
#' Fits are compatible when they have the same class, were made on data of the
#' same dimensions with the same data fingerprint (an md5 sum of the data as
#' given) and the same variable names, with the same standardisation, the same
#' prior (compared as resolved for the data: `ggm_prior(scale = 1)` and
#' `ggm_prior()` are the same prior) and the same concentration priors, and,
#' for [dpm_ggm()], with the same sampler. Burn-in lengths, thinning, starts
#' and the concentrations' starting values may differ between chains. A
#' pooled fit may itself be pooled again; its chains are then counted one by
#' one.
#'
#' Fits that hold the same draws (the same traces, labels and counts, as
#' when a fit is given twice) are one chain, not two: pooling them warns
#' (class `chordmix_duplicate_chains`).
#'
#' The chains are simply added: whether each chain has converged to the same
#' posterior is for the user to judge, e.g. by comparing the chains'
#' similarity matrices or their traces (`plot(pooled, type = "traces")`)
#' before pooling.
#'
#' @param ... Fits of class `dpm_ggm` or `ihmm_ggm`, as separate arguments, or
#'   a single (unclassed) list of such fits. Each is checked as
#'   [similarity_matrix()] checks a fit, so a fit whose fields no longer agree
#'   (counts that are not whole numbers from 0 to its kept sweeps, among
#'   them) is refused, naming the fit and the field; so are fits whose total
#'   sweeps or chains would not fit in an R integer.
#'
#' @return A fit of the same class as the inputs with the fields of the first
#'   fit, in the same order, where
#'   * `edge_counts` is the sum of the chains' counts;
#'   * `co_clust` is the sum of the chains' co-clustering counts when every
#'     fit keeps them; `NULL` when some fit keeps none and every fit keeps
#'     label draws (the pool keeps those); otherwise the sum, counted from
#'     the draws of a fit that keeps only those (its labels unthinned and at
#'     most 3000 observations; otherwise such fits are refused);
#'   * `n_reps` and `n_kept` are the total numbers of recorded and kept
#'     sweeps;
#'   * `n_burn` and `thin` are integer vectors with the burn-in length and
#'     the thinning of each chain, in chain order;
#'   * `n_chains` is the total number of chains;
#'   * `call`, `start` and `model` are those of the first chain;
#'   * `traces` stacks the chains' traces in chain order and gains a last
#'     column `chain` (integer, 1 to `n_chains`). A fit that is itself pooled
#'     keeps its chains apart: its chain numbers are shifted to follow those
#'     of the fits before it;
#'   * `labels` stacks the chains' label draws in chain order, or is `NULL`
#'     when a chain kept none; `label_thin` gives each chain's label
#'     thinning (1: row k of a chain's draws is the sweep of its row k of
#'     `traces`).
#'
#' @section Complexity: O(k n P + R n) for k fits on n observations with P =
#'   p(p - 1)/2 vertex pairs and R label draws in all, and O(k n^2) more for
#'   fits that keep co-clustering counts.
#'
#'   Fits made by chordmix 0.1, which keep the counts and the draws, pool
#'   with those of this version, which keep only the draws: the pool keeps
#'   the draws.
#' @seealso [dpm_ggm()] and [ihmm_ggm()], whose `chains` runs several chains
#'   on any future plan and pools them itself; [convergence()].
#' @examples
#' x <- gmm_clusters$x[1:40, 1:3]
#' set.seed(1)
#' chains <- lapply(1:2, function(i) {
#'   dpm_ggm(x, n_burn = 5, n_reps = 10, progress = FALSE)
#' })
#' pooled <- pool_chains(chains)
#' pooled$n_reps
#' pooled$n_chains
#' @export
pool_chains <- function(...) {
  call <- sys.call()
  fits <- list(...)
  if (length(fits) == 1L && pool_is_plain_list(fits[[1L]])) {
    fits <- fits[[1L]]
  }
  if (length(fits) == 0L) {
    abort_input("`pool_chains()` needs at least one fit; none was given.", call)
  }
  labels <- pool_fit_labels(fits)
  for (k in seq_along(fits)) {
    pool_check_fit(fits[[k]], labels[[k]], call)
  }
  first <- fits[[1L]]
  for (k in seq_along(fits)[-1L]) {
    pool_check_same_setup(first, fits[[k]], labels[[1L]], labels[[k]], call)
  }

  # check_fit() has seen every count at most its chain's n_kept, so totals
  # that fit in an R integer keep every summed count exact.
  total <- function(field) {
    check_count(
      sum(vapply(fits, function(f) as.double(f[[field]]), double(1))),
      subject = sprintf("The total `%s` of the fits", field), call = call
    )
  }

  pooled <- first
  pooled["co_clust"] <- list(pool_co_clustering(fits, labels, call))
  pooled$edge_counts <- pool_sum_counts(fits, "edge_counts")
  pooled$n_reps <- total("n_reps")
  pooled$n_kept <- total("n_kept")
  pooled$n_burn <- pool_per_chain(fits, "n_burn")
  pooled$thin <- pool_per_chain(fits, "thin")
  pooled$n_chains <- total("n_chains")
  pooled$traces <- pool_stack_traces(fits)
  # The diagnostics of the first fit's chains do not describe the pool.
  pooled$convergence <- NULL
  draws <- lapply(fits, `[[`, "labels")
  pooled["labels"] <- list(
    if (any(vapply(draws, is.null, logical(1)))) NULL else do.call(rbind, draws)
  )
  pooled["label_thin"] <- list(pool_per_chain(lapply(fits, function(f) {
    f$label_thin <- label_thin(f)
    f
  }), "label_thin"))
  pool_warn_duplicates(fits, labels, call)
  # The fits share their data (their fingerprints agree): kept once.
  data <- Filter(Negate(is.null), lapply(fits, `[[`, "data"))
  pooled["data"] <- list(if (length(data) > 0) data[[1L]])
  pooled
}

# Fits of the same data (the setup checks saw their fingerprints agree)
# whose kept draws are the same, traces, labels and counts, are one chain
# given twice: pooled, they would only look like perfect agreement. O(k^2)
# cheap comparisons for k fits, each stopping at the first difference.
pool_warn_duplicates <- function(fits, labels, call) {
  draws <- function(fit) {
    traces <- fit$traces
    traces$chain <- NULL
    list(traces = traces, labels = fit$labels, co_clust = fit$co_clust, edge_counts = fit$edge_counts)
  }
  for (j in seq_along(fits)) {
    for (k in seq_along(fits)[seq_along(fits) > j]) {
      if (kept_sweeps(fits[[j]]) > 0 && isTRUE(all.equal(draws(fits[[j]]), draws(fits[[k]]),
        check.attributes = FALSE, tolerance = 0
      ))) {
        warning(structure(
          class = c("chordmix_duplicate_chains", "warning", "condition"),
          list(
            message = sprintf(
              paste(
                "%s and %s hold the same draws (traces, labels and counts): one chain given",
                "twice adds nothing, and convergence() would see perfect agreement.",
                "Pool independent chains."
              ),
              capitalise(labels[[j]]), labels[[k]]
            ),
            call = call
          )
        ))
      }
    }
  }
}

# Only an unclassed list is unpacked: a fit is itself a list.
pool_is_plain_list <- function(x) {
  is.list(x) && is.null(oldClass(x))
}

# How each fit is named in messages: by its argument name when it has one.
pool_fit_labels <- function(fits) {
  nms <- names(fits)
  labels <- sprintf("fit %d", seq_along(fits))
  if (!is.null(nms)) {
    named <- !is.na(nms) & nzchar(nms)
    labels[named] <- sprintf("fit `%s`", nms[named])
  }
  labels
}

pool_fit_fields <- function(x) {
  common <- c(
    "co_clust", "edge_counts", "n_burn", "n_reps", "thin", "n_kept", "model",
    "standardize", "variables", "data_dims", "data_fingerprint", "n_chains",
    "traces", "labels"
  )
  if (inherits(x, "dpm_ggm")) c(common, "sampler") else common
}

# A fit must have the fields pooling reads, with counts that can be added;
# the messages name it by its label and its fields as "`n_reps` of fit 2".
pool_check_fit <- function(x, label, call) {
  check_fit(x, uses = pool_fit_fields(x), need_kept = FALSE, call = call, label = label)
}

# Chains can be pooled only when made by the same model on the same data;
# each fit is compared with the first.
pool_check_same_setup <- function(a, b, label_a, label_b, call) {
  what <- capitalise(label_b)
  if (!identical(class(a), class(b))) {
    abort_input(
      sprintf(
        paste(
          "%s must have the class of %s, \"%s\", not \"%s\":",
          "fits of different classes cannot be pooled."
        ),
        what, label_a, class(a)[1L], class(b)[1L]
      ),
      call
    )
  }
  dims_a <- as.numeric(a$data_dims)
  dims_b <- as.numeric(b$data_dims)
  if (!identical(dims_a, dims_b)) {
    abort_input(
      sprintf(
        paste(
          "%s must be made on the data of %s, of dimensions %s,",
          "not on data of dimensions %s."
        ),
        what, label_a, paste(dims_a, collapse = " x "),
        paste(dims_b, collapse = " x ")
      ),
      call
    )
  }
  if (!identical(a$data_fingerprint, b$data_fingerprint)) {
    abort_input(
      sprintf(
        "%s must be made on the data of %s; their data fingerprints differ.",
        what, label_a
      ),
      call
    )
  }
  if (!identical(as.character(a$variables), as.character(b$variables))) {
    abort_input(
      sprintf("%s must name its variables as %s does.", what, label_a),
      call
    )
  }
  if ((!is.null(a$co_clust) && !is.null(b$co_clust) && !identical(dim(a$co_clust), dim(b$co_clust))) ||
    !identical(dim(a$edge_counts), dim(b$edge_counts))) {
    abort_input(
      sprintf(
        "The count matrices of %s must have the shapes of those of %s.",
        label_b, label_a
      ),
      call
    )
  }
  if (!identical(a$standardize, b$standardize)) {
    abort_input(
      sprintf(
        "%s must be made with the standardisation of %s (standardize = %s), not standardize = %s.",
        what, label_a, a$standardize, b$standardize
      ),
      call
    )
  }
  prior_a <- pool_posterior_model(a$model)
  prior_b <- pool_posterior_model(b$model)
  fields <- union(names(prior_a), names(prior_b))
  differs <- !vapply(fields, function(k) identical(prior_a[[k]], prior_b[[k]]), logical(1))
  if (any(differs)) {
    abort_input(
      sprintf(
        "%s must be made with the prior of %s; their `%s` differ.",
        what, label_a, fields[differs][1]
      ),
      call
    )
  }
  if (inherits(a, "dpm_ggm") && !identical(a$sampler, b$sampler)) {
    abort_input(
      sprintf(
        "%s must be made with the sampler of %s, \"%s\", not \"%s\".",
        what, label_a, a$sampler, b$sampler
      ),
      call
    )
  }
  invisible(TRUE)
}

# The pooled co-clustering counts: the sum of the fits' counts when every
# fit keeps them; NULL when some fit keeps none and every fit keeps label
# draws (the pool keeps those); else the sum of the counts, those of a fit
# that keeps only draws counted from them, which needs every one of its
# kept sweeps' labels and a small enough n.
pool_co_clustering <- function(fits, labels, call) {
  has_draws <- !vapply(fits, function(f) is.null(f$labels), logical(1))
  has_counts <- !vapply(fits, function(f) is.null(f$co_clust), logical(1))
  if (all(has_counts)) {
    return(pool_sum_counts(fits, "co_clust"))
  }
  if (all(has_draws)) {
    return(NULL)
  }
  n <- fits[[1L]]$data_dims[1]
  for (k in which(vapply(fits, function(f) is.null(f$co_clust), logical(1)))) {
    if (any(label_thin(fits[[k]]) > 1) || n > max_similarity_n) {
      abort_input(
        sprintf(
          paste(
            "%s keeps no label draws, only co-clustering counts, and %s keeps %s: the two",
            "cannot be pooled. Pool fits made with the same `keep_labels`."
          ),
          capitalise(labels[[which(!has_draws)[1]]]), labels[[k]],
          if (n > max_similarity_n) "label draws of too many observations to count" else "thinned label draws"
        ),
        call
      )
    }
    fits[[k]]$co_clust <- co_clustering(label_draws(fits[[k]]), seq_len(n))
  }
  pool_sum_counts(fits, "co_clust")
}

pool_sum_counts <- function(fits, field) {
  total <- fits[[1L]][[field]]
  storage.mode(total) <- "integer"
  for (f in fits[-1L]) {
    total <- total + f[[field]]
  }
  storage.mode(total) <- "integer"
  total
}

pool_chain_count <- function(x) {
  as.integer(x$n_chains)
}

# A field with one value per chain (n_burn, thin), over all the fits.
pool_per_chain <- function(fits, field) {
  unlist(lapply(fits, function(x) as.integer(rep_len(x[[field]], pool_chain_count(x)))))
}

# The parts of a model that define the posterior: the concentrations'
# starting values and the number of starting components may differ between
# chains of one posterior. The `mean_term` of fits made before it was
# deprecated is left out: the samplers fit the same posterior whatever it says.
pool_posterior_model <- function(model) {
  out <- model[prior_fields]
  for (name in intersect(c("alpha", "gamma", "kappa"), names(model))) {
    out[[paste0(name, "_prior")]] <- model[[name]][2:3]
  }
  out
}

# Stacks the traces of the chains in order; a fit that is itself pooled keeps
# its own chain numbers, shifted past the chains of the fits before it.
pool_stack_traces <- function(fits) {
  offset <- 0L
  pieces <- vector("list", length(fits))
  for (k in seq_along(fits)) {
    traces <- fits[[k]]$traces
    n_chains <- pool_chain_count(fits[[k]])
    # check_fit() has seen the chains numbered 1 to n_chains.
    if ("chain" %in% names(traces)) {
      chain <- as.integer(traces$chain)
      traces$chain <- NULL
    } else {
      chain <- rep(1L, nrow(traces))
    }
    traces$chain <- offset + chain
    pieces[[k]] <- traces
    offset <- offset + n_chains
  }
  out <- do.call(rbind, pieces)
  rownames(out) <- NULL
  out
}
