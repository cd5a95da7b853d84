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
#' marginal likelihood (Dawid and Lauritzen 1993). The states' prior is set
#' by `prior` (see [ggm_prior()]); both concentrations have gamma priors.
#' Standardisation, thinning, the start, the progress bar and several
#' chains (`chains`, with `start_states` in place of `start_clusters`) work
#' as in [dpm_ggm()].
#'
#' The auxiliary table counts of the transitions are drawn by seating each
#' count's customers one at a time in a Chinese restaurant (Antoniak 1974),
#' which takes time and memory linear in T; nothing the fit stores grows
#' faster than T unless `keep_labels = FALSE` asks for the T x T
#' co-segmentation counts.
#'
#' The run draws from R's random-number generator, so [set.seed()] makes it
#' reproducible draw for draw. It can be interrupted (Ctrl-C, or an
#' elapsed-time limit from [setTimeLimit()]) at any moment, also inside a long
#' sweep; the generator state is then still advanced.
#'
#' @param x The series: a numeric matrix, a data frame of numeric columns or
#'   a time series (`ts` or `mts`), one time step per row in time order, with
#'   at least two rows and no missing or infinite values.
#' @inheritParams dpm_ggm
#' @param start Where the chain starts: `"kmeans"` (the default) starts from
#'   [stats::kmeans()] with `start_states` centres on the series as fitted;
#'   `"random"` places the time steps at random in `start_states` states, as
#'   chordmix 0.1.0 did; or a vector of starting states, one per time step, of any type
#'   (renumbered 1..K in order of appearance).
#' @param alpha_prior,gamma_prior The gamma priors of the transition and of
#'   the top-level concentration, `c(shape = , rate = )` (mean shape / rate,
#'   at most 1000), or `NULL` to hold that concentration at its starting
#'   value.
#' @param alpha_start,gamma_start Their starting values, numbers > 0 and at
#'   most 1000.
#' @param start_states The number of starting states (for `start =
#'   "random"` or `"kmeans"`), a whole number from 1 to the number of time
#'   steps (or to 5, the default, when there are fewer).
#' @param sampler How the state sequence is resampled: `"gibbs"` (the
#'   default), the direct-assignment Gibbs sampler, one time step at a time;
#'   or `"beam"`, the beam sampler, the whole sequence at once (see the
#'   section Model). Both leave the exact posterior invariant, sticky or not.
#' @param kappa_prior The beta prior of rho = kappa / (alpha + kappa), the
#'   share of the self-transition weight kappa of the sticky HDP-HMM,
#'   `c(shape1 = , shape2 = )`; or `NULL` to hold rho at its start
#'   `kappa_start / (alpha_start + kappa_start)` (kappa itself when
#'   `alpha_prior` is also `NULL`). With a beta prior, `alpha_prior` is the
#'   gamma prior of alpha + kappa and `alpha_start` the start of alpha.
#' @param kappa_start The starting self-transition weight, a number >= 0;
#'   `kappa_start = 0` with `kappa_prior = NULL` is the plain HDP-HMM.
#' @param run_moves The number of run moves per sweep, a whole number from 0
#'   to 1e5: each moves one maximal run of equal states at once (see the
#'   section Model). 20 by default; 0 turns them off.
#' @return An object of class `ihmm_ggm`, a list with the fields of a
#'   [dpm_ggm()] fit but `sampler`, over time steps instead of observations,
#'   where
#'   * `co_clust`: with `keep_labels = FALSE`, a T x T integer matrix; entry
#'     (s, t) counts the kept sweeps in which time steps s and t were in the
#'     same state; otherwise `NULL`;
#'   * `edge_counts`: T x P integer matrix, P = p (p - 1) / 2; entry (t, m)
#'     counts the kept sweeps in which the graph of time step t's state
#'     contained edge m, columns named "a-b" as in [dpm_ggm()];
#'   * `model` holds `alpha` and `gamma`, each `c(start, shape, rate)`;
#'   * `model` also holds `kappa`, `c(start, shape1, shape2)` (shapes 0 when
#'     rho is held), and `sampler` (0 Gibbs, 1 beam);
#'   * `traces`: a data frame with one row per kept sweep and the columns
#'     `n_states` (states listed), `n_occupied` (states with time steps),
#'     `alpha` (transition concentration), `gamma` (top-level
#'     concentration) and `kappa` (self-transition weight) at the end of
#'     that sweep (fits made before `kappa` existed lack that column);
#'   * `labels`: with `keep_labels`, the integer matrix of the states of the
#'     kept draws, one row each and one column per time step, numbered 1..K
#'     in order of first appearance, thinned by `label_thin` as in
#'     [dpm_ggm()] (section "Memory");
#'   * `data`: with `keep_data`, the series as given, a T x p double matrix
#'     (a `ts` when the series was one), before standardisation; otherwise
#'     `NULL`.
#'
#'   [similarity_matrix()], [edge_probabilities()] and [cluster_estimate()]
#'   read it as for [dpm_ggm()]; `plot(fit, type = "traces")` draws the
#'   traces and `coda::as.mcmc()` turns them into an `mcmc` object.
#' @section Model: The hierarchical-Dirichlet-process HMM of Teh, Jordan,
#'   Beal and Blei (2006), for a series x_1, ..., x_T with states z_1, ...,
#'   z_T:
#'   * top-level weights beta ~ GEM(gamma) (stick-breaking);
#'   * the transition distribution out of each state j, pi_j ~ DP(alpha +
#'     kappa, (alpha beta + kappa delta_j) / (alpha + kappa)), the sticky
#'     HDP-HMM of Fox, Sudderth, Jordan and Willsky (2011): kappa adds weight
#'     to the self-transition, kappa = 0 is the plain HDP-HMM with pi_j ~
#'     DP(alpha, beta);
#'   * the first state z_1 ~ beta, then z_t | z_(t-1) ~ pi_(z_(t-1));
#'   * x_t | z_t = k ~ N(mu_k, K_k^-1), where state k's graph G_k, precision
#'     K_k and mean mu_k have the prior set by `prior` ([ggm_prior()]): each
#'     edge of G_k with probability `edge_prob` among decomposable graphs, K_k
#'     G-Wishart on G_k and mu_k normal given K_k;
#'   * alpha ~ gamma(`alpha_prior`) and gamma ~ gamma(`gamma_prior`)
#'     (shape and rate), each unless held at its start by `NULL`; under a
#'     sticky prior, alpha + kappa ~ gamma(`alpha_prior`) and rho = kappa /
#'     (alpha + kappa) ~ beta(`kappa_prior`).
#'
#'   With `sampler = "gibbs"` the state sequence is drawn by the
#'   direct-assignment Gibbs sampler of Teh et al. (2006) with every pi_j,
#'   K_k and mu_k integrated out: the state of every time step given the
#'   others, the top-level weights and the graphs (an existing state, or
#'   the unused states together under one graph, as in Neal's 2000
#'   Algorithm 8: that of the state the step has just emptied, which then
#'   keeps its weight, or else a freshly drawn one, the new state taking a
#'   Beta(1, gamma) share of the unused states' weight), under the sticky
#'   weights of Fox et al. (2011).
#'
#'   With `sampler = "beam"` it is drawn at once by the beam sampler of Van
#'   Gael, Saatci, Teh and Ghahramani (2008): every state's mean and
#'   precision are drawn given its members and graph, every transition row
#'   pi_j from its Dirichlet given the counts, and a slice u_t under the
#'   probability of each step's transition (under beta_(z_1) for the first);
#'   states are added (a Beta(1, gamma) share of the rest weight, a graph from
#'   the prior, parameters from the prior) until no row leaves more mass to
#'   the unrepresented states than the smallest slice, and forward filtering
#'   and backward sampling over the transitions above their slices draw the
#'   whole sequence. The beam sampler has no truncation level: the states
#'   it represents cover every transition the slices allow, so it is exact
#'   for the infinite model, as the Gibbs sampler is; it moves whole
#'   segments at once, but mixes more slowly over the number of states on
#'   short series.
#'
#'   Either way, given auxiliary table counts of the transitions (with the
#'   override tables of the sticky model, Fox et al. 2011, appendix), each
#'   sweep then draws alpha + kappa (Teh et al. 2006, appendix), rho, gamma
#'   (Escobar and West 1995, the tables that drew their dish from beta as
#'   customers) and the top-level weights (a Dirichlet draw); then one
#'   Metropolis-Hastings move of every state's graph.
#'
#'   Between the weights' draw and the graph moves come `run_moves` run
#'   moves, under either sampler. Each chooses one maximal run of time steps
#'   in one state, uniformly among the runs, and draws the state of the
#'   whole run at once given all else, with the transition distributions,
#'   means and precisions integrated out, among the states other than its
#'   neighbours': so the run stays a maximal run, the runs stay the same,
#'   and the move is a Gibbs step on the run's state. The options are the
#'   existing states (its own if it has other steps) and the unused states
#'   together, whose weight is summed over the unused states' weights
#'   (GEM(gamma) given the others') under one graph, as for a single step:
#'   that of the run's own state when the run alone held it, which then
#'   keeps its weight, or else a freshly drawn one, the new state's weight
#'   then drawn given the run. A state that holds two regimes can so hand
#'   one of them to a new state, and two states of one regime can merge,
#'   which one step at a time would take the chain through improbable
#'   segmentations.
#' @section Defaults: The Gibbs sampler with 20 run moves per sweep, the sticky
#'   prior rho ~ Beta(10, 1) and the emission prior `ggm_prior(scale = 1)`
#'   (the identity scale on the standardised series, the other fields as in
#'   [ggm_prior()]) were chosen on a panel of series run by `bench/ihmm.R` in
#'   the package's sources and shown in the vignette: a simulated well log of
#'   12 segments, whose 11 change points these defaults find within 2 steps,
#'   six variables in three regimes that differ only in their correlations,
#'   and the Seatbelts series. The mixtures' scale, a smaller share of the
#'   variance on few variables, scored lower on both simulated series; the
#'   beam sampler kept short spurious states. Run moves raised the well log's
#'   scores at about twice the cost of a sweep without them (see
#'   `run_moves`).
#'
#'   The states are whatever Gaussian regimes describe the series best. On
#'   monthly data they are often the seasons: remove the seasonal component
#'   first (for example with [stats::decompose()]) when the regimes of what
#'   is left are wanted.
#' @section Complexity: a run move costs O(T) to find the runs and O(K (L
#'   p^2 + c(p) + K) + L^2) for a run of L steps. A beam sweep costs O(T K^2) for the forward pass
#'   over K represented states plus O(T K p^2 + K p^3) for the densities and
#'   parameter draws. A Gibbs sweep costs O(T K) for the transition weights of
#'   K states (the transition counts are kept, so each weight costs O(1)),
#'   plus O(T K c(p)) for the predictive densities and a fresh candidate
#'   state per time step, c(p) the cost of scoring one state, at most
#'   O(p^3), plus O(T + K^2) for the table counts; building the table costs
#'   O(T^2) time and 8 (T - 1)^2 bytes, the one part quadratic in T: a
#'   series longer than memory (or the core's indexing, T = 46,341) allows
#'   for it is refused before the run, saying how to split or coarsen it.
#'   Otherwise the fit holds what [dpm_ggm()] holds (section "Memory").
#' @references
#' Beal, M. J., Ghahramani, Z. and Rasmussen, C. E. (2002). The infinite
#' hidden Markov model. *Advances in Neural Information Processing Systems
#' 14*, 577--584.
#'
#' Teh, Y. W., Jordan, M. I., Beal, M. J. and Blei, D. M. (2006).
#' Hierarchical Dirichlet processes. *Journal of the American Statistical
#' Association*, 101(476), 1566--1581.
#'
#' Fox, E. B., Sudderth, E. B., Jordan, M. I. and Willsky, A. S. (2011). A
#' sticky HDP-HMM with application to speaker diarization. *The Annals of
#' Applied Statistics*, 5(2A), 1020--1056.
#'
#' Van Gael, J., Saatci, Y., Teh, Y. W. and Ghahramani, Z. (2008). Beam
#' sampling for the infinite hidden Markov model. *Proceedings of the 25th
#' International Conference on Machine Learning*, 1088--1095.
#'
#' Escobar, M. D. and West, M. (1995). Bayesian density estimation and
#' inference using mixtures. *Journal of the American Statistical
#' Association*, 90(430), 577--588.
#'
#' Dawid, A. P. and Lauritzen, S. L. (1993). Hyper Markov laws in the
#' statistical analysis of decomposable graphical models. *The Annals of
#' Statistics*, 21(3), 1272--1317.
#' @seealso [ggm_prior()], [similarity_matrix()], [cluster_estimate()],
#'   [dpm_ggm()].
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE)
#' fit
#' # Start from two states found by k-means, with a firmer gamma prior.
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, start = "kmeans", progress = FALSE,
#'   gamma_prior = c(shape = 2, rate = 2), start_states = 2)
#' head(fit$traces)
#' # The plain HDP-HMM, resampled a whole sequence at a time.
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE, sampler = "beam",
#'   kappa_prior = NULL, kappa_start = 0)
#' @export
ihmm_ggm <- function(x, n_burn = 1000, n_reps = 1000, prior = ggm_prior(scale = 1),
                     start = c("kmeans", "random"), standardize = TRUE, thin = 1,
                     keep_labels = TRUE, progress = interactive(), ...,
                     keep_data = TRUE, chains = 1, alpha_prior = c(shape = 1, rate = 1),
                     alpha_start = 1,
                     gamma_prior = c(shape = 1, rate = 1), gamma_start = 1,
                     start_states = 5, print_every, sampler = c("gibbs", "beam"),
                     kappa_prior = c(shape1 = 10, shape2 = 1), kappa_start = 1,
                     run_moves = 20, threads = default_threads(chains)) {
  call <- match.call()
  check_dots_empty(...)
  run <- check_run_input(x, n_burn, n_reps, min_rows = 2, allow_ts = TRUE)
  options <- check_fit_options(run, prior, start, standardize, thin, keep_labels, progress,
    keep_data
  )
  chains <- check_chains(chains, run)
  threads <- check_threads(threads)
  concentrations <- list(
    alpha = check_concentration(alpha_prior, alpha_start, "alpha"),
    gamma = check_concentration(gamma_prior, gamma_start, "gamma"),
    kappa = check_sticky(kappa_prior, kappa_start),
    sampler = match(check_choice(sampler, c("gibbs", "beam"), "sampler"), c("gibbs", "beam")) - 1L
  )
  n_start <- check_start_count(start_states, "start_states", run$n, "time steps")
  run_moves <- check_whole_number(run_moves, "run_moves", min = 0, max = 1e5)
  print_every <- deprecate_print_every(if (!missing(print_every)) print_every, call = call)
  n <- run$n
  p <- run$p
  n_kept <- options$n_kept * chains
  options$label_every <- label_interval(n, options$n_kept, chains, options$keep_labels)
  check_run_sizes(
    c(
      "data" = as.double(n) * p,
      "standardised data" = as.double(n) * p,
      "edge counts" = as.double(n) * run$n_pairs,
      "label draws" = label_entries(n, options, chains),
      "traces" = 5 * as.double(n_kept)
    ),
    bytes = c(8, 8, 4, 4, 8),
    arg = c("x", "x", "x", "n_reps", "n_reps"),
    n = n, keep_labels = options$keep_labels
  )
  prepared <- prepare_run(run, options, concentrations,
    moves = list(split_merge = as.integer(run_moves), threads = threads)
  )
  fit_chains(chains, n_start, prepared, options, run$n_burn + run$n_reps,
    run_chain = function(chain, callback) {
      .Call(C_chordmix_ihmm_fit, chain$x, c(run$n_burn, run$n_reps, options$thin, print_every),
        chain$model, chain$start, options$label_every, callback
      )
    },
    build_fit = function(out, chain) {
      fields <- core_fit_fields(out, run, options, chain, call, ihmm_trace_columns)
      do.call(new_ihmm_ggm, fields, quote = TRUE)
    },
    advice = "more sweeps (`n_burn`, `n_reps`) or another start (`start`, `start_states`)",
    call = call
  )
}

ihmm_trace_columns <- c("n_states", "n_occupied", "alpha", "gamma", "kappa")

#' Check the sticky prior of the infinite HMM
#'
#' @param prior The beta prior of rho = kappa / (alpha + kappa),
#'   `c(shape1 = , shape2 = )`, or `NULL` to hold rho at its start.
#' @param start The starting self-transition weight kappa, a number >= 0.
#' @inheritParams check_whole_number
#' @return `c(start, shape1, shape2)`, shapes 0 for a held rho: the form the
#'   core reads.
#' @noRd
check_sticky <- function(prior, start, call = sys.call(-1)) {
  start <- check_number(start, "kappa_start", above = -Inf, call = call)
  if (start < 0) {
    abort_input(sprintf("`kappa_start` must be a number >= 0, not %s.", format(start)), call)
  }
  if (is.null(prior)) {
    return(c(start, 0, 0))
  }
  if (!is.numeric(prior) || length(prior) != 2 || !is.null(dim(prior)) ||
    !all(is.finite(prior)) || any(prior <= 0) ||
    !(is.null(names(prior)) || setequal(names(prior), c("shape1", "shape2")))) {
    abort_input(
      sprintf(
        "`kappa_prior` must be two positive numbers, c(shape1 = , shape2 = ), or NULL, not %s.",
        describe_value(prior)
      ),
      call
    )
  }
  if (!is.null(names(prior))) {
    prior <- prior[c("shape1", "shape2")]
  }
  unname(c(start, prior))
}

#' Build an ihmm_ggm object
#'
#' The one constructor of the class, an extension of [new_ggm_fit()] whose
#' traces hold at least `n_states`, `alpha` and `gamma`; checks only the
#' types of its fields.
#'
#' @inheritParams new_ggm_fit
#' @param ... Further fields, passed to [new_ggm_fit()].
#' @return An object of class `ihmm_ggm`.
#' @noRd
new_ihmm_ggm <- function(co_clust, edge_counts, n_burn, n_reps, variables, call,
                         data_dims, data_fingerprint, traces, ...) {
  stopifnot(is.data.frame(traces), all(c("alpha", "gamma", "n_states") %in% names(traces)))
  new_ggm_fit(co_clust, edge_counts, n_burn, n_reps, variables, call,
    data_dims, data_fingerprint, traces = traces, ..., class = "ihmm_ggm"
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
  check_fit(x, "x", uses = method_fields, need_kept = FALSE)
  print_ggm_fit(x,
    title = "<ihmm_ggm> infinite hidden Markov model of Gaussian graphical models",
    unit = "time step",
    estimate = function(x) {
      states <- x$traces$n_states
      estimate <- estimate_clusters(x)
      c(
        sprintf(
          "States per kept sweep: mean %.2f (range %d to %d)",
          mean(states), min(states), max(states)
        ),
        segmentation_line(label_segments(estimate$labels), estimate$method)
      )
    },
    summary_hint = "the segments"
  )
}

# "Estimated segmentation (VI loss): 2 states in 3 segments", from the
# segments table, with the states that hold only runs shorter than `short`.
segmentation_line <- function(segments, method, short = 5) {
  table <- state_table(segments, short)
  line <- sprintf(
    "Estimated segmentation (%s): %s in %s", estimate_text(method),
    count_text(nrow(table), "state"), count_text(nrow(segments), "segment")
  )
  n_short <- sum(table$short_only)
  if (n_short > 0) {
    line <- sprintf(
      "%s; %s only runs shorter than %d steps", line,
      if (n_short == 1) "1 state holds" else sprintf("%d states hold", n_short), short
    )
  }
  line
}

# Per state: its time steps and share of time, its number of segments and
# their shortest, median and longest lengths, and whether every run is
# shorter than `short`.
state_table <- function(segments, short) {
  states <- sort(unique(segments$state))
  lengths <- split(segments$length, factor(segments$state, levels = states))
  steps <- vapply(lengths, sum, integer(1))
  data.frame(
    state = states,
    steps = unname(steps),
    share = unname(steps) / sum(steps),
    segments = unname(lengths(lengths)),
    shortest = unname(vapply(lengths, min, integer(1))),
    median = unname(vapply(lengths, stats::median, numeric(1))),
    longest = unname(vapply(lengths, max, integer(1))),
    short_only = unname(vapply(lengths, max, integer(1))) < short
  )
}

#' Summarise an infinite hidden Markov model fit
#'
#' Tabulates the number of states over the kept sweeps and gives the
#' estimated segmentation (the states of [cluster_estimate()], VI loss):
#' per state its share of time, the number of its segments and their
#' lengths, flagging the states that hold only runs shorter than `short`
#' time steps, and, from the series the fit keeps (or `series`), its means
#' and variances; then
#' the segments themselves. O(T K M) for T time steps, K states and M
#' label draws (see [cluster_estimate()]).
#'
#' @param object A fit from [ihmm_ggm()].
#' @param series `NULL` to use the series the fit keeps; or the series that
#'   was fitted (as passed to [ihmm_ggm()]), for a fit made with `keep_data =
#'   FALSE`, for each state's means and variances.
#' @param short Runs shorter than this many time steps are short.
#' @param x A `summary.ihmm_ggm` object.
#' @param max_segments The most segments printed, a whole number >= 0.
#' @param ... Not used.
#' @return An object of class `summary.ihmm_ggm`, a list with `n_steps`,
#'   `n_vars`, `n_burn`, `n_reps`, `thin`, `n_kept`, `label_thin` and
#'   `n_label_draws` (the label thinning and the draws it left), `n_chains`,
#'   `convergence` (for several chains, the table of [convergence()]), `n_states`
#'   (a table of the number of states over the kept sweeps), `estimate` (how
#'   the states were estimated), `short`, `states` (a data frame with
#'   columns `state`, `steps`, `share`, `segments`, `shortest`, `median`,
#'   `longest` and `short_only`), `means` and `variances` (state x variable
#'   matrices in the series' units, or `NULL` without the series) and
#'   `segments` (a data frame with columns `segment`, `state`, `start`, `end`
#'   and `length`, time steps numbered from 1). Without kept sweeps the
#'   estimates are `NULL`. It prints as tables.
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' summary(ihmm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE))
#' @export
summary.ihmm_ggm <- function(object, series = NULL, short = 5, ...) {
  call <- sys.call()
  check_fit(object, "object", uses = c(method_fields, "data"), need_kept = FALSE, call = call)
  if (is.null(series)) {
    series <- object$data
  }
  series <- if (!is.null(series)) check_series(object, series, call)
  short <- check_whole_number(short, "short", min = 1, call = call)
  new_ggm_summary(object,
    size_name = "n_steps",
    empty = list(
      n_states = NULL, estimate = NULL, short = short, states = NULL,
      means = NULL, variances = NULL, segments = NULL
    ),
    estimate = function(object) {
      states <- object$traces$n_states
      estimate <- estimate_clusters(object)
      labels <- estimate$labels
      segments <- label_segments(labels)
      moments <- if (!is.null(series)) {
        by_state <- function(f) {
          out <- do.call(rbind, lapply(split.data.frame(series, labels), function(rows) {
            apply(rows, 2, f)
          }))
          dimnames(out) <- list(seq_len(max(labels)), object$variables)
          out
        }
        list(means = by_state(mean), variances = by_state(function(v) {
          if (length(v) > 1) stats::var(v) else NA_real_
        }))
      }
      list(
        n_states = table(factor(states, levels = sort(unique(states))), dnn = NULL),
        estimate = estimate$method,
        states = state_table(segments, short),
        means = moments$means,
        variances = moments$variances,
        segments = segments
      )
    },
    class = "summary.ihmm_ggm"
  )
}

# The fitted series as a double matrix, checked against the fit's
# dimensions and its fingerprint, as predict() checks its data.
check_series <- function(fit, series, call) {
  series <- check_data_matrix(series, "series", min_rows = 2, allow_ts = TRUE, call = call)$x
  if (!identical(dim(series), fit$data_dims)) {
    abort_input(
      sprintf(
        "`series` must be the fitted series of %d time steps and %d variables, not %d and %d.",
        fit$data_dims[1], fit$data_dims[2], nrow(series), ncol(series)
      ),
      call
    )
  }
  if (!identical(data_fingerprint(series), fit$data_fingerprint)) {
    abort_input("`series` must be the series the fit was made on.", call)
  }
  series
}

#' @rdname summary.ihmm_ggm
#' @export
print.summary.ihmm_ggm <- function(x, max_segments = 20, ...) {
  max_segments <- check_whole_number(max_segments, "max_segments", min = 0)
  print_ggm_summary(x,
    title = "Infinite hidden Markov model of Gaussian graphical models",
    n = x$n_steps,
    unit = "time step",
    label_width = 9,
    empty = is.null(x$segments),
    write_estimate = function(x) {
      cat("Number of states over the kept sweeps:\n")
      print(data.frame(states = names(x$n_states), sweeps = as.vector(x$n_states)), row.names = FALSE)
      cat(segmentation_line(x$segments, x$estimate, x$short), "\n", sep = "")
      states <- x$states
      states$share <- sprintf("%.1f%%", 100 * states$share)
      states$short_only <- ifelse(states$short_only, "short runs only", "")
      names(states)[names(states) == "short_only"] <- ""
      print(states, row.names = FALSE)
      for (moment in c("means", "variances")) {
        if (!is.null(x[[moment]])) {
          cat(sprintf("State %s:\n", moment))
          print(signif(x[[moment]], 3))
        }
      }
      segments <- x$segments
      cat("Segments:\n")
      print(segments[seq_len(min(nrow(segments), max_segments)), ], row.names = FALSE)
      if (nrow(segments) > max_segments) {
        cat(sprintf("... and %d more segments.\n", nrow(segments) - max_segments))
      }
    }
  )
}

#' Plot an infinite hidden Markov model fit
#'
#' With `type = "states"` (the default), draws the estimated state of every
#' time step (the states of [cluster_estimate()]) or, when the fit keeps its
#' series or `series` is given, one panel per variable of the series, its
#' background shaded by the estimated state, with a legend of the states'
#' colours; the time axis is that of the series when it is a `ts`, else the
#' time step. With `type = "graphs"`, draws the graph of each estimated state
#' (at most the `max_states` largest) as [plot.dpm_ggm()] draws clusters'.
#' With `type =
#' "traces"`, draws the traces of the numbers of listed and occupied states
#' and of the concentrations against the sweep number, one panel each, as
#' for [plot.dpm_ggm()]. O(T K M) for T time steps, K states and M label
#' draws.
#'
#' @param x A fit from [ihmm_ggm()] with kept sweeps.
#' @param type `"states"`, `"graphs"` or `"traces"` (or a unique
#'   abbreviation).
#' @param series `NULL` to use the series the fit keeps, if any; or the
#'   series that was fitted (as passed to [ihmm_ggm()]), to draw it coloured
#'   by estimated state.
#' @param max_states For `"graphs"`, the most states drawn.
#' @param ... Graphical arguments, such as `main`, `xlab` or `cex.main`, for
#'   [graphics::plot()] (the states, or each panel of the series, whose `main`
#'   and `xlab` go to the outer margins) or [graphics::matplot()] (each panel
#'   of the traces); they replace the package's defaults.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' x <- regime_series$x[c(81:100, 181:200), ]
#' fit <- ihmm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE)
#' plot(fit, main = "Two regimes")
#' plot(fit, type = "graphs")
#' plot(fit, type = "traces")
#' @export
plot.ihmm_ggm <- function(x, type = c("states", "graphs", "traces"), series = NULL,
                          max_states = 9, ...) {
  call <- sys.call()
  type <- check_choice(type, c("states", "graphs", "traces"), "type", call)
  check_fit(x, "x", uses = c(method_fields, "data"), call = call)
  user <- list(...)
  if (is.null(series)) {
    series <- x$data
  }
  if (type == "traces") {
    plot_traces(x, c(
      n_states = "Number of states", n_occupied = "Occupied states",
      alpha = "Transition concentration", gamma = "Top-level concentration",
      kappa = "Self-transition weight"
    ), user)
    return(invisible(x))
  }
  if (type == "graphs") {
    max_states <- check_whole_number(max_states, "max_states", min = 1, call = call)
    graphs <- cluster_graphs(x, estimate = estimate_clusters(x)$labels)
    plot_cluster_graphs(graphs, max_states, user, title = "State", unit = "time step")
    return(invisible(x))
  }
  time_axis <- list(at = seq_len(x$data_dims[1]), label = "time step")
  if (!is.null(series)) {
    if (stats::is.ts(series)) {
      time_axis <- list(at = as.numeric(stats::time(series)), label = "time")
    }
    names <- colnames(series)
    series <- check_series(x, series, call)
    colnames(series) <- if (is.null(names)) x$variables else names
  }
  states <- estimate_clusters(x)$labels
  colours <- grDevices::hcl.colors(max(states), "Dark 3")
  time <- seq_along(states)
  if (is.null(series)) {
    call_with_defaults(graphics::plot,
      list(x = time, y = states, type = "s", col = "grey60", xlab = "time step",
        ylab = "state", main = "Estimated state", yaxt = "n"),
      user
    )
    graphics::points(time, states, col = colours[states], pch = 16, cex = 0.6)
    graphics::axis(2, at = seq_len(max(states)))
  } else {
    plot_series_by_state(series, time_axis, states, colours, user)
  }
  invisible(x)
}

# One panel per variable, the background shaded by the estimated state of
# each time step, the states' colours in a legend above; `main` and the
# time axis's label go to the outer margins.
plot_series_by_state <- function(series, time_axis, states, colours, user) {
  p <- ncol(series)
  main <- if (is.null(user$main)) "Series by estimated state" else user$main
  xlab <- if (is.null(user$xlab)) time_axis$label else user$xlab
  user[c("main", "xlab")] <- NULL
  old <- graphics::par(mfrow = c(p, 1), mar = c(0.4, 4.5, 0.4, 1), oma = c(4, 0, 5, 0))
  on.exit(graphics::par(old), add = TRUE)
  # Text as large as in one panel, though there are several.
  graphics::par(cex = 0.85)
  time <- time_axis$at
  segments <- label_segments(states)
  step <- if (length(time) > 1) diff(time[1:2]) else 1
  shades <- grDevices::adjustcolor(colours, alpha.f = 0.25)
  for (j in seq_len(p)) {
    call_with_defaults(graphics::plot,
      list(x = time, y = series[, j], type = "n", xaxt = "n", xlab = "", ylab = colnames(series)[j],
        las = 1),
      user
    )
    usr <- graphics::par("usr")
    graphics::rect(time[segments$start] - step / 2, usr[3], time[segments$end] + step / 2, usr[4],
      col = shades[segments$state], border = NA
    )
    graphics::lines(time, series[, j])
    graphics::box()
    graphics::axis(1, labels = j == p)
  }
  graphics::title(main = main, outer = TRUE, line = 3.3)
  graphics::mtext(xlab, side = 1, outer = TRUE, line = 2.5)
  graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  graphics::plot.new()
  graphics::legend("top", legend = sprintf("state %d", seq_along(colours)),
    fill = shades, border = colours, horiz = TRUE, bty = "n", inset = c(0, 0.04)
  )
}

#' @rdname as.mcmc.ggm_fit
#' @exportS3Method coda::as.mcmc
as.mcmc.ihmm_ggm <- function(x, ...) {
  traces_mcmc(x, sys.call())
}
