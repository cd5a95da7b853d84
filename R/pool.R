#' Pool independent chains of the same model
#'
#' Combines fits of one model made on the same data (typically independent
#' chains run in parallel, each with its own random-number stream) into one
#' fit of the same class. The recorded counts are summed, so the similarity
#' matrix and the edge probabilities of the pooled fit average over all
#' recorded sweeps of all chains, and the accessors, `print()`, `summary()` and
#' `plot()` work on it as on a single chain.
#'
#' Fits are compatible when they have the same class, were made on data of the
#' same dimensions with the same data fingerprint (an md5 sum of the data as
#' handed to the sampler) and the same variable names, and, for [dpm_ggm()],
#' with the same sampler. Burn-in lengths may differ between chains. A pooled
#' fit may itself be pooled again; its chains are then counted one by one.
#'
#' The chains are simply added: whether each chain has converged to the same
#' posterior is for the user to judge, e.g. by comparing the chains'
#' similarity matrices or, for [ihmm_ggm()], their traces, before pooling.
#'
#' @param ... Fits of class `dpm_ggm` or `ihmm_ggm`, as separate arguments, or
#'   a single (unclassed) list of such fits.
#'
#' @return A fit of the same class as the inputs with the fields of the first
#'   fit, in the same order, where
#'   * `co_clust` and `edge_counts` are the sums of the chains' counts;
#'   * `n_reps` is the total number of recorded sweeps;
#'   * `n_burn` is an integer vector with the burn-in length of each chain, in
#'     chain order;
#'   * `n_chains` is the total number of chains;
#'   * `call` is the call of the first chain;
#'   * for `ihmm_ggm`, `traces` stacks the chains' traces in chain order and
#'     gains a last column `chain` (integer, 1 to `n_chains`). A fit that is
#'     itself pooled keeps its chains apart: its chain numbers are shifted to
#'     follow those of the fits before it.
#'
#' @section Complexity: O(k (n^2 + n P) + R) for k fits on n observations
#'   with P = p(p - 1)/2 vertex pairs and R recorded sweeps in all (the rows
#'   of the traces of an infinite HMM).
#' @seealso [dpm_ggm()], [ihmm_ggm()]; the vignette
#'   `vignette("chordmix", package = "chordmix")` runs chains in parallel with
#'   [parallel::mclapply()] and pools them.
#' @examples
#' x <- gmm_clusters$x[1:40, 1:3]
#' set.seed(1)
#' chains <- lapply(1:2, function(i) {
#'   dpm_ggm(x, n_burn = 5, n_reps = 10, print_every = 0)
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
    pool_abort(
      "`pool_chains()` needs at least one fit; none was given.",
      call = call
    )
  }
  labels <- pool_fit_labels(fits)
  for (k in seq_along(fits)) {
    pool_check_fit(fits[[k]], labels[[k]], call)
  }
  first <- fits[[1L]]
  for (k in seq_along(fits)[-1L]) {
    pool_check_same_setup(first, fits[[k]], labels[[1L]], labels[[k]], call)
  }

  # Every count is at most its chain's n_reps, so a total that fits in an R
  # integer keeps every summed count exact.
  total_reps <- sum(vapply(fits, function(f) as.double(f$n_reps), double(1)))
  if (total_reps > .Machine$integer.max) {
    pool_abort(
      "The fits record ", format(total_reps, big.mark = ","), " sweeps in ",
      "all, more than an R integer can count (", .Machine$integer.max, ").",
      call = call
    )
  }

  pooled <- first
  pooled$co_clust <- pool_sum_counts(fits, "co_clust")
  pooled$edge_counts <- pool_sum_counts(fits, "edge_counts")
  pooled$n_reps <- as.integer(total_reps)
  pooled$n_burn <- unlist(lapply(fits, pool_chain_burn_in), use.names = FALSE)
  pooled$n_chains <- sum(vapply(fits, pool_chain_count, integer(1)))
  if (inherits(first, "ihmm_ggm")) {
    pooled$traces <- pool_stack_traces(fits, labels, call)
  }
  pooled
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
    "co_clust", "edge_counts", "n_burn", "n_reps", "variables",
    "data_dims", "data_fingerprint", "n_chains"
  )
  if (inherits(x, "dpm_ggm")) c(common, "sampler") else c(common, "traces")
}

pool_check_fit <- function(x, label, call) {
  what <- pool_capitalise(label)
  if (!inherits(x, c("dpm_ggm", "ihmm_ggm"))) {
    pool_abort(
      what, " is not a chordmix fit (an object of class \"dpm_ggm\" or ",
      "\"ihmm_ggm\"): it has class \"", paste(class(x), collapse = "\", \""),
      "\".",
      call = call
    )
  }
  missing <- setdiff(pool_fit_fields(x), names(x))
  if (length(missing) > 0L) {
    pool_abort(
      what, " is not a complete chordmix fit: it lacks ",
      paste0("`", missing, "`", collapse = ", "), ".",
      call = call
    )
  }
  n_chains <- x$n_chains
  if (!pool_is_count(n_chains) || n_chains < 1) {
    pool_abort(what, " has an invalid `n_chains`.", call = call)
  }
  if (!pool_is_count(x$n_reps)) {
    pool_abort(what, " has an invalid `n_reps`.", call = call)
  }
  if (!length(x$n_burn) %in% c(1L, n_chains)) {
    pool_abort(
      what, " has ", length(x$n_burn), " burn-in lengths for ", n_chains,
      " chains.",
      call = call
    )
  }
  if (inherits(x, "ihmm_ggm")) {
    if (!is.data.frame(x$traces)) {
      pool_abort(what, " has no data frame of traces.", call = call)
    }
    if (n_chains > 1 && !"chain" %in% names(x$traces)) {
      pool_abort(
        what, " holds ", n_chains, " chains but its traces have no `chain` ",
        "column.",
        call = call
      )
    }
  }
  invisible(x)
}

pool_is_count <- function(x) {
  is.numeric(x) && length(x) == 1L && !is.na(x) && x >= 0 && x == trunc(x)
}

pool_check_same_setup <- function(a, b, label_a, label_b, call) {
  if (!identical(class(a), class(b))) {
    pool_abort(
      "Fits of different classes cannot be pooled: ", label_a, " is of ",
      "class \"", class(a)[1L], "\" and ", label_b, " of class \"",
      class(b)[1L], "\".",
      call = call
    )
  }
  what <- pool_capitalise(label_b)
  same_data <- "; chains can be pooled only when made on the same data."
  dims_a <- as.numeric(a$data_dims)
  dims_b <- as.numeric(b$data_dims)
  if (!identical(dims_a, dims_b)) {
    pool_abort(
      what, " was made on data of dimensions ", paste(dims_b, collapse = " x "),
      ", ", label_a, " on ", paste(dims_a, collapse = " x "), same_data,
      call = call
    )
  }
  if (!identical(a$data_fingerprint, b$data_fingerprint)) {
    pool_abort(
      what, " was made on different data than ", label_a, " (their data ",
      "fingerprints differ)", same_data,
      call = call
    )
  }
  if (!identical(as.character(a$variables), as.character(b$variables))) {
    pool_abort(
      what, " names its variables differently from ", label_a, same_data,
      call = call
    )
  }
  if (!identical(dim(a$co_clust), dim(b$co_clust)) ||
    !identical(dim(a$edge_counts), dim(b$edge_counts))) {
    pool_abort(
      "The count matrices of ", label_b, " and ", label_a, " differ in shape",
      same_data,
      call = call
    )
  }
  if (inherits(a, "dpm_ggm") && !identical(a$sampler, b$sampler)) {
    pool_abort(
      what, " used the \"", b$sampler, "\" sampler and ", label_a, " the \"",
      a$sampler, "\" sampler; chains can be pooled only when made with the ",
      "same sampler.",
      call = call
    )
  }
  invisible(TRUE)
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

pool_chain_burn_in <- function(x) {
  as.integer(rep_len(x$n_burn, pool_chain_count(x)))
}

# Stacks the traces of the chains in order; a fit that is itself pooled keeps
# its own chain numbers, shifted past the chains of the fits before it.
pool_stack_traces <- function(fits, labels, call) {
  offset <- 0L
  pieces <- vector("list", length(fits))
  for (k in seq_along(fits)) {
    traces <- fits[[k]]$traces
    n_chains <- pool_chain_count(fits[[k]])
    if ("chain" %in% names(traces)) {
      chain <- as.integer(traces$chain)
      if (anyNA(chain) || any(chain < 1L | chain > n_chains)) {
        pool_abort(
          "The `chain` column of the traces of ", labels[[k]], " must number ",
          "its chains 1 to ", n_chains, ".",
          call = call
        )
      }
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

# Refusals share the input-error class of the other checks (validate.R).
pool_abort <- function(..., call) {
  abort_input(paste0(...), call)
}

pool_capitalise <- function(x) {
  paste0(toupper(substr(x, 1L, 1L)), substr(x, 2L, nchar(x)))
}
