# Convergence diagnostics of a fit: R-hat and effective sample sizes of the
# traces, chain by chain, and the agreement of the chains' point estimates.

#' Convergence diagnostics of a fit
#'
#' For every traced quantity (the number of clusters or states and each
#' concentration), the rank-normalised split R-hat and the bulk and tail
#' effective sample sizes of Vehtari et al. (2021), computed by the
#' posterior package with the chains kept apart (chains of unequal length
#' are cut to the shortest); then the agreement of the chains' point
#' estimates: the smallest adjusted Rand index (see [adjusted_rand_index()])
#' between the [cluster_estimate()]s of two chains.
#'
#' A trace that is constant within and across the chains has no R-hat and
#' is reported as `"constant"`; one that is constant within each chain at
#' different values across them has an infinite R-hat and is reported as
#' `"stuck"`. R-hat above 1.01 is `"high R-hat"`, and an agreement below 0.9
#' `"disagree"`; a fit of several chains warns of both when it ends.
#'
#' A fit of several chains carries its table; for other fits (such as those
#' of [pool_chains()]) it is computed, each chain's estimate from its label
#' draws. Needs the posterior package. O(R) for R kept sweeps, plus O(R n^2)
#' for estimates from label draws.
#'
#' @param fit A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps,
#'   refused as in [similarity_matrix()] when its fields no longer agree.
#' @return A data frame with one row per traced quantity and a last row
#'   `"estimates"`, and the columns `quantity`, `rhat`, `ess_bulk`,
#'   `ess_tail` (`NA` where undefined), `ari` (the smallest pairwise adjusted
#'   Rand index, on the last row; `NA` with one chain or without label draws)
#'   and `status` (`"ok"`, `"constant"`, `"stuck"`, `"high R-hat"`,
#'   `"disagree"`, `"too few sweeps"`, `"one chain"` or `"no label draws"`).
#' @references Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and
#'   Bürkner, P.-C. (2021). Rank-normalization, folding, and localization: an
#'   improved R-hat for assessing convergence of MCMC. *Bayesian Analysis*,
#'   16(2), 667--718.
#' @examplesIf requireNamespace("posterior", quietly = TRUE) && requireNamespace("future.apply", quietly = TRUE)
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- suppressWarnings(dpm_ggm(x, n_burn = 10, n_reps = 20, chains = 2, progress = FALSE))
#' convergence(fit)
#' @export
convergence <- function(fit) {
  check_fit(fit, uses = c("traces", "labels", "convergence"))
  if (!is.null(fit$convergence)) {
    return(fit$convergence)
  }
  convergence_table(fit$traces, label_estimates(fit))
}

#' The table of convergence()
#'
#' @param traces The traces of a fit, with a `chain` column for several
#'   chains.
#' @param estimates A list of the chains' point estimates, or `NULL`.
#' @param call The call an error names.
#' @return The data frame of [convergence()].
#' @noRd
convergence_table <- function(traces, estimates, call = sys.call(-1)) {
  if (!requireNamespace("posterior", quietly = TRUE)) {
    abort_input("The posterior package is needed for convergence diagnostics; install it.", call)
  }
  chain <- if ("chain" %in% names(traces)) traces$chain else rep(1L, nrow(traces))
  columns <- setdiff(names(traces), "chain")
  rows <- lapply(columns, function(column) {
    trace_diagnostics(split(as.double(traces[[column]]), chain))
  })
  out <- do.call(rbind, rows)
  out <- rbind(
    data.frame(quantity = columns, out, ari = NA_real_, stringsAsFactors = FALSE),
    estimate_agreement(estimates)
  )
  rownames(out) <- NULL
  out[c("quantity", "rhat", "ess_bulk", "ess_tail", "ari", "status")]
}

# R-hat and the effective sample sizes of one trace, split by chain.
trace_diagnostics <- function(values) {
  n <- min(lengths(values))
  draws <- matrix(unlist(lapply(values, `[`, seq_len(n))), nrow = n)
  row <- function(rhat, bulk, tail, status) {
    data.frame(rhat = rhat, ess_bulk = bulk, ess_tail = tail, status = status)
  }
  if (n > 0 && all(draws == draws[1])) {
    return(row(NA_real_, NA_real_, NA_real_, "constant"))
  }
  if (n > 0 && all(apply(draws, 2, function(d) all(d == d[1])))) {
    return(row(Inf, NA_real_, NA_real_, "stuck"))
  }
  # The status says what posterior's warnings of short chains would.
  rhat <- if (n >= 4) suppressWarnings(posterior::rhat(draws)) else NA_real_
  if (is.na(rhat)) {
    return(row(NA_real_, NA_real_, NA_real_, "too few sweeps"))
  }
  row(
    rhat, suppressWarnings(posterior::ess_bulk(draws)),
    suppressWarnings(posterior::ess_tail(draws)),
    if (rhat > rhat_limit) "high R-hat" else "ok"
  )
}

rhat_limit <- 1.01
ari_limit <- 0.9

# `value` with `digits` decimals, or as many more as it takes to differ from
# the `limit` it is compared with: 0.8996 below 0.9 reads "0.8996", never
# "0.90".
format_beside <- function(value, limit, digits) {
  text <- formatC(value, digits = digits, format = "f")
  while (is.finite(value) && value != limit && as.numeric(text) == limit && digits < 15) {
    digits <- digits + 1
    text <- formatC(value, digits = digits, format = "f")
  }
  trimws(text)
}

# The last row: the smallest adjusted Rand index over pairs of chains.
estimate_agreement <- function(estimates) {
  row <- function(ari, status) {
    data.frame(
      quantity = "estimates", rhat = NA_real_, ess_bulk = NA_real_, ess_tail = NA_real_,
      status = status, ari = ari, stringsAsFactors = FALSE
    )
  }
  if (is.null(estimates)) {
    return(row(NA_real_, "no label draws"))
  }
  if (length(estimates) < 2) {
    return(row(NA_real_, "one chain"))
  }
  pairs <- utils::combn(length(estimates), 2)
  ari <- min(apply(pairs, 2, function(p) {
    adjusted_rand_index(estimates[[p[1]]], estimates[[p[2]]])
  }))
  row(ari, if (ari < ari_limit) "disagree" else "ok")
}

# Each chain's cluster_estimate(), from its label draws; NULL without label
# draws.
label_estimates <- function(fit) {
  labels <- fit$labels
  if (is.null(labels)) {
    return(NULL)
  }
  chain <- label_draw_chains(fit)
  lapply(split(seq_len(nrow(labels)), chain), function(rows) {
    estimate_clusters(list(labels = labels[rows, , drop = FALSE]))$labels
  })
}

# The chain of each label draw: chain k keeps its kept sweeps (rows of the
# traces) divided by its label thinning, in chain order.
label_draw_chains <- function(fit) {
  n_chains <- if (is.null(fit$n_chains)) 1L else fit$n_chains
  chain <- if ("chain" %in% names(fit$traces)) fit$traces$chain else rep(1L, nrow(fit$traces))
  kept <- tabulate(chain, n_chains)
  rep(seq_len(n_chains), kept %/% rep_len(label_thin(fit), n_chains))
}

# The one warning of a fit of several chains that disagree, naming what
# disagrees and what to try.
warn_convergence <- function(table, advice, call) {
  high <- table[table$status %in% c("high R-hat", "stuck"), ]
  found <- character()
  if (nrow(high) > 0) {
    found <- sprintf(
      "R-hat of %s (above %s)",
      paste(sprintf(
        "%s is %s", high$quantity,
        vapply(high$rhat, format_beside, character(1), limit = rhat_limit, digits = 3)
      ), collapse = ", "),
      rhat_limit
    )
  }
  agreement <- table[table$quantity == "estimates", ]
  if (agreement$status == "disagree") {
    found <- c(found, sprintf(
      "the chains' point estimates agree only to an adjusted Rand index of %s (below %s)",
      format_beside(agreement$ari, ari_limit, 2), ari_limit
    ))
  }
  if (length(found) == 0) {
    return(invisible(FALSE))
  }
  warning(structure(
    class = c("chordmix_convergence", "warning", "condition"),
    list(
      message = sprintf(
        "The chains have not converged to one posterior: %s. Try %s; see convergence().",
        paste(found, collapse = "; "), advice
      ),
      call = call
    )
  ))
  invisible(TRUE)
}

# The diagnostics print() and summary() show: those of a fit of several
# chains, NULL for one chain or without the posterior package.
chain_diagnostics <- function(fit) {
  if (fit$n_chains < 2 || !requireNamespace("posterior", quietly = TRUE)) {
    return(NULL)
  }
  convergence(fit)
}

# The table of convergence() as lines of text, none for NULL.
convergence_lines <- function(table) {
  if (is.null(table)) {
    return(character())
  }
  describe <- function(row) {
    switch(row$status,
      constant = "constant in every chain",
      stuck = "constant within each chain, at different values (R-hat Inf)",
      "too few sweeps" = "too few sweeps for R-hat",
      "no label draws" = "no label draws to compare",
      "one chain" = "one chain",
      if (row$quantity == "estimates") {
        sprintf(
          "smallest pairwise adjusted Rand index %s%s", format_beside(row$ari, ari_limit, 2),
          if (row$status == "disagree") sprintf(" (below %s)", ari_limit) else ""
        )
      } else {
        sprintf(
          "R-hat %s%s, bulk ESS %.0f, tail ESS %.0f", format_beside(row$rhat, rhat_limit, 3),
          if (row$status == "high R-hat") sprintf(" (above %s)", rhat_limit) else "",
          row$ess_bulk, row$ess_tail
        )
      }
    )
  }
  rows <- split(table, seq_len(nrow(table)))
  c(
    "Convergence of the chains (see convergence()):",
    sprintf("  %s: %s", table$quantity, vapply(rows, describe, character(1)))
  )
}
