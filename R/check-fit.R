# Checks of a fit before any method reads it: its sweep counts, its fields
# against the kept sweeps and the data's dimensions, and its model.

#' Check a vector of whole numbers
#'
#' Refuses a non-numeric `x` or one holding a missing, fractional or
#' out-of-range value, naming the first such value. Integer storage is whole
#' by type, so only doubles are checked for fractions. O(length(x)).
#'
#' @param x The numbers to check (a vector or matrix).
#' @param min,max The allowed range.
#' @param max_note Words after `max` in the message, e.g. " (the kept sweeps)".
#' @inheritParams check_whole_number
#' @return `x`, invisibly.
#' @noRd
check_whole_numbers <- function(x, subject, min = 0, max = max_core_length, max_note = "",
                                call = sys.call(-1)) {
  if (!is.numeric(x)) {
    abort_input(sprintf("%s must hold whole numbers, not %s.", subject, describe_value(x)), call)
  }
  if (length(x) == 0) {
    return(invisible(x))
  }
  bad <- if (anyNA(x)) {
    NA
  } else {
    range <- range(x)
    if (range[1] < min) {
      range[1]
    } else if (range[2] > max) {
      range[2]
    } else if (is.double(x) && any(x != trunc(x))) {
      x[x != trunc(x)][1]
    }
  }
  if (!is.null(bad)) {
    abort_input(
      sprintf(
        "%s must hold whole numbers from %s to %s%s; it holds %s.", subject,
        format(min), format(max), max_note, describe_value(bad)
      ),
      call
    )
  }
  invisible(x)
}

#' Check a matrix of counts
#'
#' A numeric `rows` x `cols` matrix of whole numbers from 0 to `max`, with
#' `max` all along the diagonal when `full_diagonal` says so. O(rows cols).
#'
#' @param x The matrix to check.
#' @param rows,cols Its expected dimensions.
#' @param shape How the message describes the dimensions, e.g. "n x n".
#' @param full_diagonal Why the diagonal must be `max`, for the message, or
#'   `NULL` when it need not be.
#' @inheritParams check_whole_numbers
#' @return `x`, invisibly.
#' @noRd
check_count_matrix <- function(x, rows, cols, shape, subject, max, max_note,
                               full_diagonal = NULL, call = sys.call(-1)) {
  if (!is.matrix(x) || !is.numeric(x)) {
    abort_input(sprintf("%s must be a numeric matrix, not %s.", subject, describe_value(x)), call)
  }
  if (nrow(x) != rows || ncol(x) != cols) {
    abort_input(
      sprintf(
        "%s must be %d x %d (%s); it is %d x %d.", subject, rows, cols, shape,
        nrow(x), ncol(x)
      ),
      call
    )
  }
  if (!is.null(full_diagonal) && !isTRUE(all(diag(x) == max))) {
    abort_input(sprintf("%s must have %s on its diagonal, %s.", subject, max, full_diagonal), call)
  }
  check_whole_numbers(x, subject, max = max, max_note = max_note, call = call)
}

# The trace columns every fit of a class holds, and which of them count
# (components or states) rather than measure (concentrations).
fit_trace_columns <- list(
  dpm_ggm = c("n_clusters", "alpha"),
  ihmm_ggm = c("n_states", "alpha", "gamma")
)
trace_count_columns <- c("n_clusters", "n_states", "n_occupied")

# The fields that callers of check_fit() read: the point estimate reads the
# counts and the label draws; the methods (print, summary, plot, predict)
# also the traces, the diagnostics, the sampler and the edges; whatever reads
# the fitted data again, the standardisation and the model.
estimate_fields <- c("co_clust", "labels")
method_fields <- c(estimate_fields, "edge_counts", "variables", "traces", "convergence", "sampler")
data_fields <- c("data_fingerprint", "standardize", "center", "model")

# "fit 2" as the start of a sentence.
capitalise <- function(x) {
  paste0(toupper(substr(x, 1L, 1L)), substr(x, 2L, nchar(x)))
}

# The columns of the table of convergence().
convergence_columns <- c("quantity", "rhat", "ess_bulk", "ess_tail", "ari", "status")

#' Check a fit before it is read
#'
#' Refuses an object that is not a fit of either class, or whose fields have
#' been altered so that they no longer describe a run: the sweep counts
#' (`n_burn`, `n_reps`, `thin`, `n_kept`, `n_chains`) and `data_dims`
#' always, then each field in `uses` that the caller reads, each against the
#' kept sweeps and the data's dimensions. `thin` and `n_kept` may be absent,
#' as in fits made before thinning, unless `uses` names them. O(n^2 + n P +
#' M n) for n observations, P vertex pairs and M label draws, O(p^3) more for
#' the model's scale.
#'
#' @param fit The object to check.
#' @param arg The argument's name, for the messages, which name a field as
#'   "`fit$n_reps`".
#' @param uses The fields read besides the sweep counts and `data_dims`:
#'   any of "co_clust", "edge_counts", "variables", "labels", "traces",
#'   "convergence", "sampler", "data_fingerprint", "standardize", "center"
#'   (with "scale", the standardisation), "model", "data" (the kept data,
#'   which may be absent), "thin" and "n_kept".
#' @param need_kept Whether a fit without kept sweeps is refused, as it is by
#'   every estimate.
#' @param label Instead of `arg`, how the fit is named in a list of fits,
#'   e.g. "fit 2"; fields are then named as "`n_reps` of fit 2".
#' @inheritParams check_whole_number
#' @return `fit`, invisibly.
#' @noRd
check_fit <- function(fit, arg = "fit", uses = character(), need_kept = TRUE,
                      call = sys.call(-1), label = NULL) {
  if (is.null(label)) {
    whole <- sprintf("`%s`", arg)
    field <- function(name) sprintf("`%s$%s`", arg, name)
    if (!inherits(fit, c("dpm_ggm", "ihmm_ggm"))) {
      abort_input(
        sprintf("`%s` must be a fit from dpm_ggm() or ihmm_ggm(), not %s.", arg, describe_value(fit)),
        call
      )
    }
  } else {
    whole <- capitalise(label)
    field <- function(name) sprintf("`%s` of %s", name, label)
    check_inherits(fit, c("dpm_ggm", "ihmm_ggm"),
      what = "a chordmix fit (an object of class \"dpm_ggm\" or \"ihmm_ggm\")",
      subject = whole, call = call
    )
  }
  # A fit without label draws or diagnostics may lack the fields; only a
  # mixture has a sampler.
  optional <- c(
    "co_clust", "labels", "convergence", "center", "data",
    if (!inherits(fit, "dpm_ggm")) "sampler"
  )
  check_fields(fit, union(c("n_burn", "n_reps", "n_chains", "data_dims"), setdiff(uses, optional)),
    what = "a complete chordmix fit", subject = whole, call = call
  )
  kept <- check_fit_sweeps(fit, field, call)
  if (need_kept && kept == 0) {
    abort_input(
      sprintf(
        "%s has no kept sweeps (%s = 0), so there is nothing to estimate.", whole,
        if (is.null(fit$n_kept)) "n_reps" else "n_kept"
      ),
      call
    )
  }
  check_length(fit$data_dims, 2, subject = field("data_dims"), call = call)
  check_whole_numbers(fit$data_dims, field("data_dims"), min = 1, call = call)
  n <- fit$data_dims[1]
  p <- fit$data_dims[2]
  kept_note <- " (the kept sweeps)"
  if ("co_clust" %in% uses && is.null(fit$co_clust) && is.null(fit$labels)) {
    abort_input(
      sprintf(
        "%s keeps neither label draws (%s) nor co-clustering counts (%s), so there is nothing to summarise.",
        whole, field("labels"), field("co_clust")
      ),
      call
    )
  }
  if ("co_clust" %in% uses && !is.null(fit$co_clust)) {
    check_count_matrix(fit$co_clust, n, n, "observations by observations",
      subject = field("co_clust"), max = kept, max_note = kept_note,
      full_diagonal = "the kept sweeps, as every observation is in a component in every sweep",
      call = call
    )
  }
  if ("edge_counts" %in% uses) {
    check_count_matrix(fit$edge_counts, n, p * (p - 1) / 2, "observations by vertex pairs",
      subject = field("edge_counts"), max = kept, max_note = kept_note, call = call
    )
  }
  if ("variables" %in% uses &&
    (!is.character(fit$variables) || length(fit$variables) != p || anyNA(fit$variables))) {
    abort_input(
      sprintf("%s must be %d variable names, not %s.", field("variables"), p, describe_value(fit$variables)),
      call
    )
  }
  if ("labels" %in% uses && !is.null(fit$labels)) {
    labels <- fit$labels
    rows <- check_label_thin(fit, kept, field, call)
    if (!is.matrix(labels) || nrow(labels) != rows || ncol(labels) != n) {
      abort_input(
        sprintf(
          "%s must be NULL or a matrix with one column per observation and one row per kept draw (%d x %d), not %s.",
          field("labels"), rows, n,
          if (is.matrix(labels)) sprintf("%d x %d", nrow(labels), ncol(labels)) else describe_value(labels)
        ),
        call
      )
    }
    check_whole_numbers(labels, field("labels"), min = 1, max = n,
      max_note = " (the observations)", call = call
    )
  }
  if ("traces" %in% uses) {
    check_fit_traces(fit, kept, field, call)
  }
  if ("convergence" %in% uses && !is.null(fit$convergence)) {
    check_inherits(fit$convergence, "data.frame",
      what = "a data frame", subject = field("convergence"), call = call
    )
    check_fields(fit$convergence, convergence_columns,
      what = "the table of convergence()", subject = field("convergence"), call = call
    )
  }
  if ("sampler" %in% uses && inherits(fit, "dpm_ggm") &&
    !(is.character(fit$sampler) && length(fit$sampler) == 1 && fit$sampler %in% names(sampler_labels))) {
    abort_input(
      sprintf(
        "%s must be %s, not %s.", field("sampler"),
        paste0('"', names(sampler_labels), '"', collapse = " or "), describe_value(fit$sampler)
      ),
      call
    )
  }
  if ("data_fingerprint" %in% uses &&
    !(is.character(fit$data_fingerprint) && length(fit$data_fingerprint) == 1 &&
      !is.na(fit$data_fingerprint))) {
    abort_input(
      sprintf("%s must be a single string, not %s.", field("data_fingerprint"), describe_value(fit$data_fingerprint)),
      call
    )
  }
  if ("standardize" %in% uses) {
    check_flag(fit$standardize, subject = field("standardize"), call = call)
  }
  if ("center" %in% uses && isTRUE(fit$standardize)) {
    for (name in c("center", "scale")) {
      values <- fit[[name]]
      if (!is.numeric(values) || length(values) != p || !all(is.finite(values)) ||
        (name == "scale" && any(values <= 0))) {
        abort_input(
          sprintf(
            "%s must be %d finite numbers%s, one per variable, as the fit was standardised; not %s.",
            field(name), p, if (name == "scale") " > 0" else "", describe_value(values)
          ),
          call
        )
      }
    }
  }
  if ("model" %in% uses) {
    check_fit_model(fit, p, field, call)
  }
  # Fits made before they kept their data, or with keep_data = FALSE, have none.
  if ("data" %in% uses && !is.null(fit$data) &&
    !(is.matrix(fit$data) && is.double(fit$data) && identical(dim(fit$data), c(n, p)) &&
      all(is.finite(fit$data)))) {
    abort_input(
      sprintf("%s must be NULL or the %d x %d matrix of finite data the fit was made on.", field("data"), n, p),
      call
    )
  }
  invisible(fit)
}

# The sweep counts of a fit, each against the others; returns the number of
# kept sweeps (n_reps for a fit made before thinning, which has no n_kept).
check_fit_sweeps <- function(fit, field, call) {
  n_chains <- check_whole_number(fit$n_chains, min = 1, subject = field("n_chains"), call = call)
  n_reps <- check_count(fit$n_reps, subject = field("n_reps"), call = call)
  # Each chain of a pooled fit keeps its own burn-in and thinning.
  check_length(fit$n_burn, c(1L, n_chains), subject = field("n_burn"), call = call)
  check_whole_numbers(fit$n_burn, field("n_burn"), call = call)
  thin <- fit$thin
  if (!is.null(thin)) {
    check_length(thin, c(1L, n_chains), subject = field("thin"), call = call)
    check_whole_numbers(thin, field("thin"), min = 1, call = call)
  }
  if (is.null(fit$n_kept)) {
    return(n_reps)
  }
  n_kept <- check_count(fit$n_kept, subject = field("n_kept"), call = call)
  thin <- if (is.null(thin)) 1L else thin
  # Of a pooled fit only the total is known, which no chain's thinning can
  # raise above the recorded sweeps thinned by the least interval.
  most <- n_reps %/% min(thin)
  exact <- length(thin) == 1 && n_chains == 1
  if (if (exact) n_kept != most else n_kept > most) {
    abort_input(
      sprintf(
        "%s must be %s%d, the recorded sweeps %s thinned by %s (%d %%/%% %d); it is %d.",
        field("n_kept"), if (exact) "" else "at most ", most, field("n_reps"),
        field("thin"), n_reps, as.integer(min(thin)), n_kept
      ),
      call
    )
  }
  n_kept
}

# The label thinning of each chain, whole numbers >= 1 (absent in fits made
# before it: 1); returns the number of label draws it leaves, each chain's
# kept sweeps (from the traces' chain column) divided by its thinning.
check_label_thin <- function(fit, kept, field, call) {
  thin <- label_thin(fit)
  check_length(thin, c(1L, fit$n_chains), subject = field("label_thin"), call = call)
  check_whole_numbers(thin, field("label_thin"), min = 1, call = call)
  if (all(thin == 1)) {
    return(kept)
  }
  chain <- fit$traces$chain
  per_chain <- if (is.null(chain) || length(chain) != kept) kept else tabulate(chain, fit$n_chains)
  sum(per_chain %/% rep_len(thin, length(per_chain)))
}

# One row per kept sweep and a number in every cell; the class's columns,
# whole counts of components or states, and chains numbered 1 to n_chains.
check_fit_traces <- function(fit, kept, field, call) {
  traces <- fit$traces
  subject <- field("traces")
  check_inherits(traces, "data.frame", what = "a data frame", subject = subject, call = call)
  n_chains <- fit$n_chains
  if (n_chains > 1 && !"chain" %in% names(traces)) {
    abort_input(
      sprintf("%s must have a `chain` column, as the fit holds %d chains.", subject, n_chains),
      call
    )
  }
  columns <- fit_trace_columns[[if (inherits(fit, "ihmm_ggm")) "ihmm_ggm" else "dpm_ggm"]]
  check_fields(traces, columns,
    what = "the traces of the fit", subject = subject, call = call
  )
  if (nrow(traces) != kept) {
    abort_input(
      sprintf("%s must have one row per kept sweep, %d; it has %d.", subject, kept, nrow(traces)),
      call
    )
  }
  for (column in names(traces)) {
    values <- traces[[column]]
    column_subject <- sprintf("The `%s` column of %s", column, subject)
    if (column == "chain") {
      check_whole_numbers(values, column_subject, min = 1, max = n_chains,
        max_note = " (the chains)", call = call
      )
    } else if (column %in% trace_count_columns) {
      check_whole_numbers(values, column_subject, call = call)
    } else if (!is.numeric(values) || !all(is.finite(values))) {
      abort_input(sprintf("%s must hold finite numbers.", column_subject), call)
    }
  }
}

# The model the core read: the prior resolved for the p variables and the
# concentrations' c(start, shape, rate). A `mean_term` field, of fits made
# before it was deprecated, is ignored.
check_fit_model <- function(fit, p, field, call) {
  model <- fit$model
  subject <- field("model")
  if (!is.list(model)) {
    abort_input(sprintf("%s must be a list, not %s.", subject, describe_value(model)), call)
  }
  concentrations <- if (inherits(fit, "ihmm_ggm")) c("alpha", "gamma") else "alpha"
  check_fields(model, c(prior_fields, concentrations),
    what = "the model of a fit", subject = subject, call = call
  )
  part <- function(name) sprintf("`%s` of %s", name, subject)
  check_ggm_prior(model, call = call, field = part)
  if (!is.matrix(model$scale) || !identical(dim(model$scale), c(p, p))) {
    abort_input(
      sprintf("%s must be a %d x %d matrix, one row and column per variable.", part("scale"), p, p),
      call
    )
  }
  check_length(model$mean, p, subject = part("mean"), call = call)
  for (name in concentrations) {
    value <- model[[name]]
    held <- is.numeric(value) && length(value) == 3 && identical(as.double(value[2:3]), c(0, 0))
    if (!is.numeric(value) || length(value) != 3 || !all(is.finite(value)) ||
      value[1] <= 0 || (!held && any(value <= 0))) {
      abort_input(
        sprintf(
          "%s must be three numbers, c(start, shape, rate), all positive or with shape = rate = 0, not %s.",
          part(name), describe_value(value)
        ),
        call
      )
    }
  }
}
