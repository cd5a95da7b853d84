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
#' @return A list with `x` (the double matrix the core reads), `tsp` (the
#'   time attributes of a series given as a `ts`, else `NULL`), `variables`,
#'   `n` and `p` (its dimensions), `n_pairs` (the number of vertex pairs,
#'   p (p - 1) / 2) and the checked `n_burn` and `n_reps`.
#' @noRd
check_run_input <- function(x, n_burn, n_reps, min_rows = 1, allow_ts = FALSE,
                            call = sys.call(-1)) {
  data <- check_data_matrix(x, min_rows = min_rows, allow_ts = allow_ts, call = call)
  n_burn <- check_count(n_burn, "n_burn", call = call)
  n_reps <- check_count(n_reps, "n_reps", call = call)
  # The core counts the sweeps of a chain in a C int.
  if (as.double(n_burn) + n_reps > max_core_length) {
    abort_input(
      sprintf(
        "`n_burn` + `n_reps` must be at most %s, the sweeps a chain can count; it is %s.",
        format(max_core_length), format(as.double(n_burn) + n_reps, digits = 15)
      ),
      call
    )
  }
  p <- ncol(data$x)
  list(
    x = data$x,
    tsp = if (allow_ts && stats::is.ts(x)) stats::tsp(x),
    variables = data$variables,
    n = nrow(data$x),
    p = p,
    n_pairs = p * (p - 1) / 2,
    n_burn = n_burn,
    n_reps = n_reps
  )
}

#' Check the options both samplers take
#'
#' Checks, in the order of the user functions' arguments, the prior, the
#' start, the standardisation, the thinning and the two flags. O(n).
#'
#' @param run What [check_run_input()] returned.
#' @param prior,start,standardize,thin,keep_labels,progress,keep_data As passed to
#'   [dpm_ggm()] or [ihmm_ggm()].
#' @inheritParams check_whole_number
#' @return A list with the checked options; `start` is "random", "kmeans" or
#'   the integer labels 1..K, and `n_kept` the number of kept sweeps.
#' @noRd
check_fit_options <- function(run, prior, start, standardize, thin, keep_labels,
                              progress, keep_data = TRUE, call = sys.call(-1)) {
  check_inherits(prior, "ggm_prior",
    what = "a prior made by ggm_prior()", subject = "`prior`", call = call
  )
  start <- check_start(start, run$n, call)
  standardize <- check_flag(standardize, "standardize", call = call)
  thin <- check_whole_number(thin, "thin", min = 1, call = call)
  list(
    prior = prior,
    start = start,
    standardize = standardize,
    thin = thin,
    n_kept = run$n_reps %/% thin,
    keep_labels = check_flag(keep_labels, "keep_labels", call = call),
    progress = check_flag(progress, "progress", call = call),
    keep_data = check_flag(keep_data, "keep_data", call = call)
  )
}

# A fit keeps at most this many label entries (draws times observations),
# 400 MB as integers, and at least `min_label_draws` draws whatever n.
max_label_entries <- 1e8
min_label_draws <- 100

#' How often a chain keeps the labels of a kept sweep
#'
#' Every kept sweep's labels while the fit's draws stay within
#' `max(min_label_draws, max_label_entries / n)` over all chains; beyond,
#' every `label_every`-th kept sweep's, so that they do. O(1).
#'
#' @param n The number of observations.
#' @param n_kept The kept sweeps of one chain.
#' @param chains The number of chains.
#' @param keep_labels Whether label draws are kept; without them the chain
#'   keeps the n x n co-clustering counts (0 is returned).
#' @return The interval as an integer, 0 without label draws.
#' @noRd
label_interval <- function(n, n_kept, chains, keep_labels) {
  if (!keep_labels) {
    return(0L)
  }
  per_chain <- max(1, floor(max(min_label_draws, floor(max_label_entries / n)) / chains))
  as.integer(max(1, ceiling(n_kept / per_chain)))
}

# The label entries of a fit: each chain's kept draws times n.
label_entries <- function(n, options, chains) {
  if (options$label_every == 0) {
    return(0)
  }
  as.double(options$n_kept %/% options$label_every) * chains * n
}

#' Refuse what would not fit before a run starts
#'
#' Checks the arrays of a run (see [check_sizes()]); the co-clustering
#' counts of `keep_labels = FALSE`, n x n integers, are refused first with a
#' message that says how to do without them. O(1).
#'
#' @param lengths,bytes,arg As for [check_sizes()], without the counts.
#' @param n The number of observations.
#' @param keep_labels As passed to the user function.
#' @inheritParams check_whole_number
#' @return `NULL`, invisibly.
#' @noRd
check_run_sizes <- function(lengths, bytes, arg, n, keep_labels, call = sys.call(-1)) {
  if (!keep_labels) {
    cells <- as.double(n)^2
    if (cells > max_core_length || 3 * 4 * cells > available_memory()) {
      abort_input(
        sprintf(
          paste(
            "`keep_labels` = FALSE keeps the %s x %s co-clustering counts in place of the",
            "label draws: %s entries, more than %s. Keep the label draws",
            "(keep_labels = TRUE, the default), from which every summary is computed."
          ),
          format(n, big.mark = ","), format(n, big.mark = ","),
          format(cells, big.mark = ",", scientific = FALSE),
          if (cells > max_core_length) {
            sprintf("the %s the core can index", format(max_core_length, big.mark = ","))
          } else {
            sprintf("the %s of memory available can hold", format_bytes(available_memory()))
          }
        ),
        call
      )
    }
    lengths <- c(lengths, "co-clustering counts" = cells)
    bytes <- c(bytes, 4)
    arg <- c(rep_len(arg, length(lengths) - 1), "x")
  }
  check_sizes(lengths, bytes = bytes, arg = arg, call = call)
}

# A start method, or labels of any type that are renumbered 1..K in order of
# first appearance.
check_start <- function(start, n, call) {
  methods <- c("kmeans", "random")
  if (identical(start, methods) || (is.character(start) && length(start) == 1)) {
    return(check_choice(start, methods, "start", call))
  }
  if (!is.atomic(start) || is.null(start) || !is.null(dim(start))) {
    abort_input(
      sprintf(
        "`start` must be \"random\", \"kmeans\" or a vector of starting labels, not %s.",
        describe_value(start)
      ),
      call
    )
  }
  check_length(start, n, subject = "`start`", call = call)
  if (anyNA(start)) {
    abort_input("`start` must not contain missing values.", call)
  }
  match(start, unique(start))
}

# The most chains a fit runs.
max_chains <- 1000

#' Check the number of chains
#'
#' A whole number from 1 to `max_chains`, whose recorded sweeps together, the
#' pooled fit's `n_reps`, fit in an R integer. O(1).
#'
#' @param chains As passed to [dpm_ggm()] or [ihmm_ggm()].
#' @param run What [check_run_input()] returned.
#' @inheritParams check_whole_number
#' @return `chains` as a single integer.
#' @noRd
check_chains <- function(chains, run, call = sys.call(-1)) {
  chains <- check_whole_number(chains, "chains", min = 1, max = max_chains, call = call)
  if (as.double(run$n_reps) * chains > max_core_length) {
    abort_input(
      sprintf(
        paste(
          "`n_reps` times `chains` must be at most %s, the recorded sweeps a pooled fit",
          "can count; it is %s."
        ),
        format(max_core_length), format(as.double(run$n_reps) * chains, digits = 15)
      ),
      call
    )
  }
  chains
}

# The most starting components asked for, beyond the number of rows: the
# default's.
min_start_cap <- 5

#' Check the number of starting components
#'
#' A whole number from 1 to the number of rows n (or `min_start_cap`, the
#' default, when n is smaller): more components than rows would start
#' empty. O(1).
#'
#' @param x As passed, `start_clusters` or `start_states`.
#' @param arg Its name.
#' @param n The number of rows of the data.
#' @param rows What the rows are, for the message, e.g. "observations".
#' @inheritParams check_whole_number
#' @return `x` as a single integer.
#' @noRd
check_start_count <- function(x, arg, n, rows, call = sys.call(-1)) {
  x <- check_whole_number(x, arg, min = 1, call = call)
  most <- max(n, min_start_cap)
  if (x > most) {
    abort_input(
      sprintf(
        "`%s` must be at most %d, %s, not %s.", arg, most,
        if (n < min_start_cap) {
          sprintf("the default (there are only %d %s)", n, rows)
        } else {
          sprintf("the number of %s", rows)
        },
        describe_value(x)
      ),
      call
    )
  }
  x
}

# The largest concentration a run starts from, and the largest prior mean:
# the slice sampler lists about alpha log(n alpha) components, and beyond
# alpha = n every observation is almost surely a cluster of its own.
max_concentration <- 1000

#' Check the prior of a concentration
#'
#' Both the start and the prior mean shape / rate may be at most
#' `max_concentration`.
#'
#' @param prior The gamma prior, `c(shape = , rate = )`: two numbers > 0,
#'   named in either order or unnamed.
#' @param start The starting value, a number > 0.
#' @param name The concentration's name, as in `alpha_prior`.
#' @inheritParams check_whole_number
#' @return `c(start, shape, rate)`, the form the core reads.
#' @noRd
check_concentration <- function(prior, start, name, call = sys.call(-1)) {
  arg <- paste0(name, "_prior")
  start_arg <- paste0(name, "_start")
  if (is.null(prior)) {
    # A shape and rate of 0 tell the core to hold the concentration at its start.
    start <- check_concentration_start(start, start_arg, call)
    return(c(start, 0, 0))
  }
  if (!is.numeric(prior) || length(prior) != 2 || !is.null(dim(prior)) ||
    !all(is.finite(prior)) || any(prior <= 0) ||
    !(is.null(names(prior)) || setequal(names(prior), c("shape", "rate")))) {
    shown <- if (is.numeric(prior) && length(prior) <= 4 && is.null(dim(prior))) {
      paste(deparse(prior), collapse = "")
    } else {
      describe_value(prior)
    }
    abort_input(
      sprintf(
        "`%s` must be two positive numbers, c(shape = , rate = ), or NULL, not %s.",
        arg, shown
      ),
      call
    )
  }
  if (!is.null(names(prior))) {
    prior <- prior[c("shape", "rate")]
  }
  if (prior[[1]] / prior[[2]] > max_concentration) {
    abort_input(
      sprintf(
        "`%s` must have a mean (shape / rate) of at most %s; it has %s.",
        arg, format(max_concentration), format(prior[[1]] / prior[[2]], digits = 6)
      ),
      call
    )
  }
  start <- check_concentration_start(start, start_arg, call)
  unname(c(start, prior))
}

check_concentration_start <- function(start, arg, call) {
  start <- check_number(start, arg, above = 0, call = call)
  if (start > max_concentration) {
    abort_input(
      sprintf("`%s` must be at most %s, not %s.", arg, format(max_concentration), describe_value(start)),
      call
    )
  }
  start
}

# `print_every` of chordmix 0.1.0 still prints its progress lines for one
# release, with a warning that points to the progress bar.  Returns the
# checked interval, 0 (no lines) when it was not given.
deprecate_print_every <- function(print_every, call = sys.call(-1)) {
  if (is.null(print_every)) {
    return(0L)
  }
  print_every <- check_print_every(print_every, call = call)
  warn_deprecated(
    paste(
      "`print_every` is deprecated and will be removed in the next release.",
      "Use `progress = TRUE` for a progress bar."
    ),
    call
  )
  print_every
}

#' Prepare a run for the core
#'
#' Standardises the data (or checks their magnitude) and resolves the prior
#' for their number of variables; [prepare_chain()] then adds each chain's
#' start. O(n p).
#'
#' @param run What [check_run_input()] returned.
#' @param options What [check_fit_options()] returned.
#' @param concentrations Named list of the concentrations' `c(start, shape,
#'   rate)`: `alpha`, and for the infinite HMM `gamma`.
#' @param moves Named list of the sampler's further settings for the core's
#'   model, such as `split_merge` (attempts per sweep).
#' @param magnitude The largest magnitude of data fitted unstandardised,
#'   `most`, and how the message names whose limit it is, `note`.
#' @inheritParams check_whole_number
#' @return A list with `x` (the data as fitted), `center` and `scale` (named
#'   vectors, or `NULL` without standardisation), `prior` (the prior as the
#'   core reads it), `concentrations` and `moves`.
#' @noRd
prepare_run <- function(run, options, concentrations, moves = list(),
                        magnitude = list(most = max_data_magnitude, note = ""),
                        call = sys.call(-1)) {
  x <- run$x
  center <- NULL
  scale <- NULL
  if (options$standardize) {
    standardized <- standardize_columns(x, run$variables, call = call)
    x <- standardized$x
    center <- standardized$center
    scale <- standardized$scale
  } else {
    check_magnitude(x, run$variables, most = magnitude$most, limit_note = magnitude$note, call = call)
  }
  prior <- resolve_prior(options$prior, run$p, options$standardize, x = x, call = call)
  list(
    x = x, center = center, scale = scale, prior = prior, concentrations = concentrations,
    moves = moves
  )
}

#' Add a chain's start to a prepared run
#'
#' Finds the starting labels, which for a k-means start draws from the
#' random-number generator, and completes the core's model. O(n) and, for a
#' k-means start, the cost of [stats::kmeans()].
#'
#' @param prepared What [prepare_run()] returned.
#' @param start "random", "kmeans" or the starting labels 1..K.
#' @param n_start The number of starting components.
#' @return `prepared` with `model` and `start` (the labels, or `NULL` for a
#'   random start).
#' @noRd
prepare_chain <- function(prepared, start, n_start) {
  start <- start_labels(start, prepared$x, n_start)
  # A starting partition brings its own number of components.
  if (!is.null(start)) {
    n_start <- max(start)
  }
  prepared$model <- c(
    prepared$prior, list(n_start = n_start), prepared$concentrations, prepared$moves
  )
  prepared$start <- start
  prepared
}

# The labels the chain starts from: NULL for a random start. k-means looks
# for at most as many centres as there are distinct rows; with no more
# distinct rows than centres, each distinct row is a component (kmeans()
# itself refuses as many centres as rows).
start_labels <- function(start, x, n_start) {
  if (identical(start, "random")) {
    return(NULL)
  }
  if (!identical(start, "kmeans")) {
    return(start)
  }
  distinct <- unique(x)
  if (nrow(distinct) == 1) {
    return(rep(1L, nrow(x)))
  }
  if (n_start < nrow(distinct)) {
    labels <- kmeans_labels(x, n_start)
  } else if (nrow(distinct) < nrow(x)) {
    # Each distinct row its own centre, so each row belongs with the rows
    # equal to it, which is what a failing k-means is replaced by.
    labels <- tryCatch(run_kmeans(x, distinct)$cluster, error = function(e) {
      keys <- do.call(paste, c(as.data.frame(x), sep = "\r"))
      match(keys, unique(keys))
    })
  } else {
    labels <- seq_len(nrow(x))
  }
  match(labels, unique(labels))
}

# stats::kmeans(), through a binding of the package's own.
run_kmeans <- function(x, centers, ...) stats::kmeans(x, centers = centers, ...)

# The labels of a k-means start with `centers` centres. Hartigan and Wong's
# algorithm can fail on awkward data (an emptied cluster, distances that
# overflow) or warn on large data (its quick-transfer stage has a step limit);
# Lloyd's is tried then, its own warning of too few iterations muffled, as a
# start need not be a converged k-means. Should it fail too the start is
# refused, saying why and what to use instead.
kmeans_labels <- function(x, centers) {
  fit <- tryCatch(run_kmeans(x, centers, nstart = 5, iter.max = 50),
    error = identity, warning = identity
  )
  if (!inherits(fit, "condition")) {
    return(fit$cluster)
  }
  failure <- conditionMessage(fit)
  fit <- tryCatch(
    suppressWarnings(run_kmeans(x, centers, nstart = 5, iter.max = 50, algorithm = "Lloyd")),
    error = identity
  )
  if (!inherits(fit, "error")) {
    return(fit$cluster)
  }
  abort_input(
    sprintf(
      paste(
        "The k-means start (`start` = \"kmeans\") failed with %d centres: kmeans() says \"%s\".",
        "Use start = \"random\", give starting labels in `start`, or ask for fewer centres."
      ),
      as.integer(centers), failure
    ),
    call = NULL
  )
}

#' Name the likely cause when the core's numbers leave the range of doubles
#'
#' Wraps `run_chain` so that the core's stop on selection weights that are
#' not finite becomes an error of class `chordmix_numeric_error` that names
#' the likely cause (see [numeric_cause()]). Other conditions pass as they
#' are.
#'
#' @param run_chain Function of a chain and a progress callback that runs
#'   the core.
#' @param prepared What [prepare_run()] returned.
#' @param options What [check_fit_options()] returned.
#' @param call The call of the user function.
#' @return A function like `run_chain`.
#' @noRd
explain_numeric_stop <- function(run_chain, prepared, options, call) {
  force(run_chain)
  function(chain, callback) {
    withCallingHandlers(run_chain(chain, callback), error = function(e) {
      message <- conditionMessage(e)
      if (!inherits(e, "chordmix_numeric_error") &&
        grepl("^the selection weights of .* are not finite", message)) {
        abort_numeric(
          sprintf(
            "The sampler stopped: %s. The likely cause is %s.",
            message, numeric_cause(prepared, options$standardize, !is.null(options$prior$scale))
          ),
          call
        )
      }
    })
  }
}

# How far a prior's numbers may stray from ordinary, as a factor, before
# they are named as the likely cause of a numeric stop.
extreme_ratio <- 1e8

#' The likely cause of a numeric stop
#'
#' From what the run can see: the prior's `df` and `mean_weight` beyond a
#' factor `extreme_ratio` from 1, its `mean` beyond that factor of the
#' data's magnitude (as fitted), a `scale` the user gave whose eigenvalues
#' are beyond that factor of the data's squared magnitude; otherwise the
#' data themselves when fitted unstandardised; otherwise the prior and the
#' concentration in general terms. O(n p + p^3).
#'
#' @param prepared What [prepare_run()] returned.
#' @param standardize Whether the data were standardised.
#' @param scale_given Whether the prior's scale was given (not the default).
#' @return A phrase for the message.
#' @noRd
numeric_cause <- function(prepared, standardize, scale_given) {
  prior <- prepared$prior
  size <- max(abs(prepared$x), 1)
  eigen_range <- range(eigen(prior$scale, symmetric = TRUE, only.values = TRUE)$values)
  mean_size <- max(abs(prior$mean))
  outside <- function(value, unit) value < unit / extreme_ratio || value > unit * extreme_ratio
  shown <- function(value) format(signif(value, 3))
  causes <- c(
    if (outside(prior$df, 1)) sprintf("`df` (%s)", shown(prior$df)),
    if (scale_given && (outside(eigen_range[1], size^2) || outside(eigen_range[2], size^2))) {
      sprintf("`scale` (eigenvalues from %s to %s)", shown(eigen_range[1]), shown(eigen_range[2]))
    },
    if (mean_size > size * extreme_ratio) sprintf("`mean` (as large as %s)", shown(mean_size)),
    if (outside(prior$mean_weight, 1)) sprintf("`mean_weight` (%s)", shown(prior$mean_weight))
  )
  if (length(causes) > 0) {
    return(sprintf(
      "the prior's %s, extreme for data %s: give `prior` values nearer those of ggm_prior()",
      paste(causes, collapse = " and "),
      if (standardize) "in standardised units" else sprintf("as large as %s", shown(size))
    ))
  }
  if (!standardize) {
    return(sprintf(
      paste(
        "the scale of the data, fitted as they are (standardize = FALSE) with values as",
        "large as %s: standardise them (standardize = TRUE), rescale them, or give the",
        "prior a `scale` in their units"
      ),
      shown(size)
    ))
  }
  "the prior (`prior`) or the concentrations' priors and starts, far from their defaults"
}

#' Run the core with or without a progress bar
#'
#' Hands `run` a callback for the core, `function(done, total, phase)`, that
#' signals progressr steps, or `NULL` without progress. Unless the user
#' already reports progress (global progressr handlers, or a call inside
#' [progressr::with_progress()]), the run is wrapped in `with_progress()` with
#' the user's handlers or else a cli bar showing the phase, the percent done
#' and the time left.
#'
#' The progressor is made at the first report, from inside the core, which
#' calls back in the caller's context, so its signals reach the handlers of
#' this session (or, through a future, of the session that waits for it).
#'
#' @param progress Whether to report progress.
#' @param total The number of sweeps in all.
#' @param run A function of the callback that runs the core.
#' @return What `run` returns.
#' @noRd
run_with_progress <- function(progress, total, run) {
  if (!progress || total == 0) {
    return(run(NULL))
  }
  report <- function() {
    step <- NULL
    last_done <- 0
    run(function(done, total, phase) {
      if (is.null(step)) {
        step <<- progressr::progressor(steps = total, on_exit = FALSE, enable = TRUE)
      }
      step(amount = done - last_done, message = phase)
      last_done <<- done
      invisible(NULL)
    })
  }
  with_progress_bar(report)
}

# Calls `report()` where its progressr signals are drawn: with the user's
# handlers or else a cli bar, unless the user already reports progress.
with_progress_bar <- function(report) {
  if (progress_is_reported()) {
    return(report())
  }
  # Handlers read the option when they are made, which outside interactive
  # sessions would disable the bar the user asked for.
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  progressr::with_progress(report(), handlers = progressr::handlers(default = progress_bar_handler()))
}

# Wrapping a run in a second with_progress() would draw a second bar.
progress_is_reported <- function() {
  if (isTRUE(progressr::handlers(global = NA))) {
    return(TRUE)
  }
  frames <- lapply(seq_len(sys.nframe()), sys.function)
  any(vapply(frames, identical, logical(1), progressr::with_progress))
}

# The fields are cli's; the status is the phase, "burn-in" or "sampling".
progress_bar_format <- "{cli::pb_status} {cli::pb_bar} {cli::pb_percent} | {cli::pb_eta_str}"

progress_bar_handler <- function() {
  progressr::handler_cli(format = progress_bar_format)
}

#' The fields a fit takes from the core and the run
#'
#' @param out The core's output.
#' @param run,options What [check_run_input()] and [check_fit_options()]
#'   returned.
#' @param prepared What [prepare_chain()] returned.
#' @param call The call of the user function.
#' @param trace_columns The traced quantities, in order.
#' @return A named list of arguments for the class constructor.
#' @noRd
core_fit_fields <- function(out, run, options, prepared, call, trace_columns) {
  n <- run$n
  traces <- as.data.frame(out$traces, stringsAsFactors = FALSE)[trace_columns]
  rownames(traces) <- NULL
  list(
    # The core's n x n integer matrix as it is, when kept: matrix() would copy it.
    co_clust = out$co_clust,
    edge_counts = edge_count_matrix(out$edge_counts, n, run$variables),
    n_burn = run$n_burn,
    n_reps = run$n_reps,
    variables = run$variables,
    call = call,
    data_dims = c(n, run$p),
    data_fingerprint = data_fingerprint(run$x),
    thin = options$thin,
    n_kept = options$n_kept,
    prior = options$prior,
    model = prepared$model,
    start = options$start,
    standardize = options$standardize,
    center = prepared$center,
    scale = prepared$scale,
    traces = traces,
    labels = out$labels,
    label_thin = max(options$label_every, 1L),
    data = if (options$keep_data) kept_data(run)
  )
}

# The data as given, as the fit keeps them: the double matrix the core read,
# before standardisation, with the variables as column names and, for a
# series given as a `ts`, its time attributes.
kept_data <- function(run) {
  x <- run$x
  colnames(x) <- run$variables
  if (!is.null(run$tsp)) {
    x <- stats::ts(x, start = run$tsp[1], frequency = run$tsp[3])
  }
  x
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
#' model and the start, the standardisation, the description of the data and
#' the number of chains, then the traces and the label draws.
#'
#' @param co_clust n x n integer matrix of co-clustering counts, or `NULL`
#'   for a fit that keeps label draws in their place.
#' @param edge_counts n x P integer matrix of edge counts, columns named
#'   after the vertex pairs.
#' @param n_burn,n_reps Sweep counts (integers).
#' @param variables Character vector of the p variable names.
#' @param call The call that made the fit.
#' @param data_dims Integer vector `c(n, p)`.
#' @param data_fingerprint md5 sum of the data as passed to the fitting
#'   function.
#' @param n_chains Number of chains the counts sum over.
#' @param thin The thinning interval (per chain for a pooled fit).
#' @param n_kept Number of kept sweeps, the denominator of the counts.
#' @param prior The `ggm_prior` as given, or `NULL`.
#' @param model The model the core read (see [prepare_chain()]), or `NULL`.
#' @param start "random", "kmeans" or the starting labels.
#' @param standardize Whether the data were standardised.
#' @param center,scale The columns' means and standard deviations, or `NULL`.
#' @param traces Data frame of the traced quantities, one row per kept sweep.
#' @param labels (n_kept %/% label_thin) x n integer matrix of label draws,
#'   or `NULL`.
#' @param label_thin The labels of every `label_thin`-th kept sweep are kept
#'   (per chain for a pooled fit).
#' @param data The data as given (see [kept_data()]), or `NULL`.
#' @param settings Named list of the class's fields that follow `n_kept`.
#' @param class The class of the fit.
#' @return A list of class `class`.
#' @noRd
new_ggm_fit <- function(co_clust, edge_counts, n_burn, n_reps, variables, call,
                        data_dims, data_fingerprint, n_chains = 1L, thin = 1L,
                        n_kept = n_reps, prior = NULL, model = NULL, start = "random",
                        standardize = FALSE, center = NULL, scale = NULL, traces,
                        labels = NULL, label_thin = 1L, data = NULL, settings = list(),
                        class) {
  n <- data_dims[1]
  stopifnot(
    is.null(co_clust) || (is.matrix(co_clust) && is.integer(co_clust) && nrow(co_clust) == n),
    !is.null(co_clust) || !is.null(labels),
    is.matrix(edge_counts), is.integer(edge_counts),
    nrow(edge_counts) == n,
    is.character(variables),
    ncol(edge_counts) == length(variables) * (length(variables) - 1) / 2,
    is.character(data_fingerprint), length(data_fingerprint) == 1,
    is.null(prior) || inherits(prior, "ggm_prior"),
    is.data.frame(traces),
    is.null(labels) || (is.matrix(labels) && ncol(labels) == n),
    is.null(data) || (is.matrix(data) && nrow(data) == n),
    is.list(settings)
  )
  structure(
    c(
      list(
        co_clust = co_clust,
        edge_counts = edge_counts,
        n_burn = as.integer(n_burn),
        n_reps = as.integer(n_reps),
        thin = as.integer(thin),
        n_kept = as.integer(n_kept)
      ),
      settings,
      list(
        prior = prior,
        model = model,
        start = start,
        standardize = standardize,
        center = center,
        scale = scale,
        variables = variables,
        call = call,
        data_dims = as.integer(data_dims),
        data_fingerprint = data_fingerprint,
        n_chains = as.integer(n_chains),
        traces = traces,
        labels = labels,
        label_thin = as.integer(label_thin),
        data = data
      )
    ),
    class = class
  )
}

# The number of kept sweeps the counts sum over; fits made before thinning
# kept every recorded sweep.
kept_sweeps <- function(fit) {
  if (is.null(fit$n_kept)) fit$n_reps else fit$n_kept
}

# "100 burn-in and 200 recorded sweeps"; a pooled fit gives each chain's
# burn-in and the recorded sweeps of all chains together; thinning adds the
# number kept. Works on a fit and on its summary, which both carry the sweep
# and chain counts.
sweeps_line <- function(fit) {
  burn <- unique(fit$n_burn)
  if (fit$n_chains > 1) {
    burn_text <- if (length(burn) == 1) format(burn) else paste(fit$n_burn, collapse = "/")
    text <- sprintf(
      "%s burn-in sweeps per chain and %d recorded sweeps, pooled over %d chains",
      burn_text, fit$n_reps, fit$n_chains
    )
  } else {
    text <- sprintf("%d burn-in and %d recorded sweeps", fit$n_burn, fit$n_reps)
  }
  thin <- unique(if (is.null(fit$thin)) 1L else fit$thin)
  if (any(thin > 1)) {
    text <- sprintf(
      "%s, %d kept (thin = %s)", text, kept_sweeps(fit),
      if (length(thin) == 1) format(thin) else paste(fit$thin, collapse = "/")
    )
  }
  label_thin <- unique(label_thin(fit))
  n_draws <- if (is.null(fit$n_label_draws)) NROW(fit$labels) else fit$n_label_draws
  if (any(label_thin > 1)) {
    text <- sprintf(
      "%s; the labels of every %s kept sweep kept, %d draws", text,
      paste(ordinal(label_thin), collapse = "/"), n_draws
    )
  }
  text
}

# "2nd", "11th", "23rd".
ordinal <- function(k) {
  tens <- k %% 100
  suffix <- ifelse(tens %in% 11:13, "th",
    c("th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th")[k %% 10 + 1]
  )
  paste0(k, suffix)
}

# Each chain's label thinning; fits made before it kept every kept sweep's.
label_thin <- function(fit) {
  if (is.null(fit$label_thin)) 1L else fit$label_thin
}

# The print method of both classes: the title, the size of the data and the
# sweeps, then the lines `estimate` gives, which need kept sweeps, and a
# pointer to what summary() adds.
print_ggm_fit <- function(x, title, unit, estimate, summary_hint) {
  cat(title, "\n", sep = "")
  cat(sprintf(
    "%s of %s; %s\n", count_text(x$data_dims[1], unit),
    count_text(x$data_dims[2], "variable"), sweeps_line(x)
  ))
  if (kept_sweeps(x) == 0) {
    cat("No kept sweeps.\n")
  } else {
    cat(paste0(estimate(x), "\n"), sep = "")
    writeLines(convergence_lines(chain_diagnostics(x)))
    cat(sprintf("Use summary() for %s.\n", summary_hint))
  }
  invisible(x)
}

#' Build the summary of a fit of either class
#'
#' The fields both summaries hold, in a fixed order: the data size (under the
#' class's own name for it), the number of variables, the sweep counts, the
#' class's sampler settings, the number of chains, then the class's estimates,
#' which are left at their `empty` values without kept sweeps.
#'
#' @param object A fit.
#' @param size_name Name of the field holding the number of rows of the data.
#' @param settings Named list of the class's fields that follow `n_reps`.
#' @param empty Named list of the estimate fields as they are without
#'   kept sweeps.
#' @param estimate Function of the fit returning the estimate fields (a named
#'   list with the names of `empty`); called only with kept sweeps.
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
      n_reps = object$n_reps,
      thin = object$thin,
      n_kept = kept_sweeps(object),
      label_thin = label_thin(object),
      n_label_draws = NROW(object$labels)
    ),
    settings,
    list(n_chains = object$n_chains),
    if (kept_sweeps(object) > 0 && object$n_chains > 1) {
      list(convergence = chain_diagnostics(object))
    },
    empty
  )
  if (kept_sweeps(object) > 0) {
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
    cat("No kept sweeps: nothing to summarise.\n")
  } else {
    write_estimate(x)
    writeLines(convergence_lines(x$convergence))
  }
  invisible(x)
}

# Calls a graphics function with the package's defaults, each replaced by
# the user's argument of the same name, so that e.g. `main` does not clash.
call_with_defaults <- function(fun, defaults, user) {
  defaults[names(user)] <- NULL
  do.call(fun, c(defaults, user))
}

# One panel per traced quantity, titled by `titles` (named by column),
# against the sweep number; the chains of a pooled fit in their own colours
# with a legend below the panels. The user's graphical arguments apply to
# every panel.
plot_traces <- function(fit, titles, user) {
  traces <- fit$traces
  columns <- intersect(names(titles), names(traces))
  chain <- if ("chain" %in% names(traces)) traces$chain else rep(1L, nrow(traces))
  sweeps <- trace_sweeps(fit, chain)
  n_chains <- length(unique(chain))
  colours <- if (n_chains > 1) grDevices::hcl.colors(n_chains, "Dark 3") else "black"
  old <- graphics::par(
    mfrow = panel_grid(length(columns)), mar = c(4.2, 4.5, 2.5, 1),
    oma = c(if (n_chains > 1) 2 else 0, 0, 0, 0), las = 1
  )
  on.exit(graphics::par(old), add = TRUE)
  for (column in columns) {
    trace_panel(split(as.double(traces[[column]]), chain), sweeps, column %in% trace_count_columns,
      colours, titles[[column]], column, user
    )
  }
  if (n_chains > 1) {
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", legend = sprintf("chain %s", sort(unique(chain))), col = colours,
      lty = 1, lwd = 2, horiz = TRUE, bty = "n", cex = 0.9
    )
  }
}

# The sweep number of each kept sweep, per chain: chain k keeps sweeps
# n_burn + thin, n_burn + 2 thin, ... of its own burn-in and thinning.
trace_sweeps <- function(fit, chain) {
  ids <- sort(unique(chain))
  burn <- rep_len(fit$n_burn, length(ids))
  thin <- rep_len(if (is.null(fit$thin)) 1L else fit$thin, length(ids))
  lapply(seq_along(ids), function(k) burn[k] + thin[k] * seq_len(sum(chain == ids[k])))
}

# One trace against the sweep number, the chains over each other; counts as
# steps with whole-number ticks.
trace_panel <- function(values, sweeps, count, colours, main, ylab, user) {
  length_out <- max(lengths(values))
  pad <- function(v) c(v, rep(NA, length_out - length(v)))
  y <- matrix(unlist(lapply(values, pad)), nrow = length_out)
  x <- matrix(unlist(lapply(sweeps, pad)), nrow = length_out)
  call_with_defaults(graphics::matplot,
    list(
      x = x, y = y, type = if (count) "s" else "l", lty = 1, col = colours,
      xlab = "sweep", ylab = ylab, main = main, yaxt = if (count) "n" else "s"
    ),
    user
  )
  if (count) {
    graphics::axis(2, at = whole_ticks(range(y, na.rm = TRUE)))
  }
}

# Tick marks at whole numbers only: every one over a short range, else
# those of pretty().
whole_ticks <- function(range) {
  if (diff(range) <= 6) {
    return(seq(floor(range[1]), ceiling(range[2])))
  }
  ticks <- pretty(range)
  ticks[ticks == round(ticks)]
}

# Rows and columns of a grid of `n` panels on the current device: the grid
# whose panels, square at best, are largest given the device's shape.
panel_grid <- function(n) {
  device <- graphics::par("din")
  cols <- seq_len(max(n, 1))
  rows <- ceiling(n / cols)
  side <- pmin(device[1] / cols, device[2] / rows)
  best <- which(side == max(side))
  # Among equals, the fewest empty cells.
  best <- best[which.min(rows[best] * cols[best] - n)]
  c(rows[best], cols[best])
}

# The traces of a fit as a coda mcmc object, or an mcmc.list for a pooled
# fit (see the documentation of the as.mcmc methods).
traces_mcmc <- function(x, call) {
  check_fit(x, "x", uses = "traces", call = call)
  if (!requireNamespace("coda", quietly = TRUE)) {
    abort_input("The coda package is needed to turn traces into an mcmc object; install it.", call)
  }
  columns <- setdiff(names(x$traces), "chain")
  burn <- unique(x$n_burn)
  thin <- unique(if (is.null(x$thin)) 1L else x$thin)
  if (length(burn) > 1 || length(thin) > 1) {
    burn <- 0L
    thin <- 1L
  }
  one_chain <- function(traces) {
    coda::mcmc(as.matrix(traces[columns]), start = burn + thin, thin = thin)
  }
  if (!"chain" %in% names(x$traces)) {
    return(one_chain(x$traces))
  }
  chains <- split(x$traces, x$traces$chain)
  lengths <- vapply(chains, nrow, integer(1))
  if (length(unique(lengths)) > 1) {
    abort_input(
      sprintf(
        "The chains of `x` kept %s sweeps; an mcmc.list needs chains of equal length.",
        paste(lengths, collapse = " and ")
      ),
      call
    )
  }
  coda::mcmc.list(lapply(chains, one_chain))
}

#' Traces of a fit as posterior draws
#'
#' Turns the traces of a fit into a [posterior::draws_df] object, so that the
#' posterior and bayesplot packages read them as any MCMC output: for
#' [dpm_ggm()] the number of clusters and the concentration, for
#' [ihmm_ggm()] the numbers of listed and occupied states and the
#' concentrations. The chains of a fit pooled by [pool_chains()] (or run with
#' `chains > 1`) stay apart as posterior's chains, their kept sweeps as its
#' iterations. `posterior::as_draws_df()`, `as_draws_array()`,
#' `as_draws_matrix()` and the other converters go through this method.
#' Needs the posterior package. O(n_kept).
#'
#' @param x A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps,
#'   refused as in [similarity_matrix()] when its fields no longer agree.
#' @param ... Not used.
#' @return A `draws_df` with one variable per traced quantity (the columns of
#'   `x$traces` but `chain`).
#' @examplesIf requireNamespace("posterior", quietly = TRUE)
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' posterior::summarise_draws(posterior::as_draws_df(fit))
#' @rdname as_draws.ggm_fit
#' @exportS3Method posterior::as_draws
as_draws.dpm_ggm <- function(x, ...) {
  traces_draws(x, sys.call())
}

#' @rdname as_draws.ggm_fit
#' @exportS3Method posterior::as_draws
as_draws.ihmm_ggm <- function(x, ...) {
  traces_draws(x, sys.call())
}

traces_draws <- function(x, call) {
  check_fit(x, "x", uses = "traces", call = call)
  if (!requireNamespace("posterior", quietly = TRUE)) {
    abort_input("The posterior package is needed to turn traces into draws; install it.", call)
  }
  traces <- x$traces
  chain <- if ("chain" %in% names(traces)) as.integer(traces$chain) else rep(1L, nrow(traces))
  columns <- setdiff(names(traces), "chain")
  draws <- lapply(traces[columns], as.double)
  iteration <- stats::ave(seq_along(chain), chain, FUN = seq_along)
  posterior::as_draws_df(as.data.frame(c(draws, list(.chain = chain, .iteration = iteration))))
}
