# Dirichlet-process mixtures of Gaussian graphical models: the user function,
# the class constructor and its print, summary and plot methods.

sampler_labels <- c(gibbs = "collapsed Gibbs", slice = "slice")

#' Cluster observations with a Dirichlet-process mixture of Gaussian
#' graphical models
#'
#' Fits a Dirichlet-process mixture whose components are multivariate normal
#' distributions with a precision matrix that is zero off a decomposable
#' graph, each component carrying its own graph. The number of clusters, the
#' clustering and the graphs are all sampled. Two samplers are offered:
#'
#' * `"gibbs"`: a collapsed Gibbs sampler (Neal 2000, algorithm 3) in which
#'   each observation in turn is reassigned to an existing component or to a
#'   new one, weighted by its predictive density under a G-Wishart prior
#'   (Roverato 2002; Atay-Kayis and Massam 2005), with the concentration
#'   redrawn every sweep (Escobar and West 1995);
#' * `"slice"`: a slice sampler for the stick-breaking form of the mixture
#'   (Walker 2007; Kalli, Griffin and Walker 2011), which draws the
#'   components' parameters (Bartlett decomposition, Smith and Hocking 1972).
#'
#' In both, each component's graph is updated every sweep by a
#' Metropolis-Hastings move over single-edge changes that keep it
#' decomposable, scored by the marginal likelihood of the hyper inverse
#' Wishart model (Dawid and Lauritzen 1993). The components' prior is set by
#' `prior` (see [ggm_prior()]); the concentration has a gamma prior,
#' `alpha_prior`.
#'
#' By default every column is centred and scaled to unit standard deviation
#' before the fit (`standardize = TRUE`), so the fit does not depend on the
#' units of the data, and the prior's `scale` and `mean` are in standardised
#' units; the counts, the edges and every result keep the names of the
#' original variables. A constant column cannot be standardised and is
#' refused. Data fitted as they are (`standardize = FALSE`) must not exceed
#' 10^6 in absolute value, beyond which the scatter matrices lose the
#' precision the graph moves need.
#'
#' Of the `n_reps` sweeps after the burn-in, every `thin`-th is kept (sweeps
#' `thin`, `2 thin`, ...), so `n_kept = n_reps %/% thin`; only kept sweeps
#' enter the counts, the traces and the label draws.
#'
#' The run draws from R's random-number generator, so [set.seed()] makes it
#' reproducible draw for draw (a k-means start draws from it too). It can be
#' interrupted (Ctrl-C, or an elapsed-time limit from [setTimeLimit()]) at any
#' moment: the sampler looks for an interrupt several times a second, also
#' inside a long sweep of a wide model, and the generator state is then still
#' advanced.
#'
#' @param x The data: a numeric matrix or a data frame of numeric columns,
#'   one observation per row, with at least one row and one column and no
#'   missing or infinite values.
#' @param n_burn Number of burn-in sweeps, not recorded: a whole number >= 0.
#' @param n_reps Number of sweeps after the burn-in: a whole number >= 0;
#'   `n_burn + n_reps`, and `n_reps * chains`, at most 2147483647 (the largest
#'   R integer).
#' @param sampler `"gibbs"` (the default) or `"slice"`.
#' @param prior The prior of the components, from [ggm_prior()].
#' @param start Where the chain starts: `"kmeans"` (the default) starts from
#'   [stats::kmeans()] with `start_clusters` centres (fewer when there are
#'   fewer distinct rows) on the data as fitted; `"random"` places the
#'   observations at random in `start_clusters` components, as chordmix 0.1.0
#'   did; or a vector of starting
#'   labels, one per row of `x`, of any type (distinct values are distinct
#'   components, renumbered 1..K in order of appearance).
#' @param standardize `TRUE` (the default) to centre and scale every column
#'   before the fit; `FALSE` to fit the data as they are.
#' @param thin The thinning interval: every `thin`-th sweep after the
#'   burn-in is kept; a whole number >= 1.
#' @param keep_labels `TRUE` (the default) to keep the label draws of the
#'   kept sweeps in the fit, from which every summary is computed (see
#'   "Memory"); `FALSE` to keep the n x n co-clustering counts in their
#'   place, as chordmix 0.1 did, which is refused beyond what memory holds.
#' @param progress `TRUE` to show a progress bar with the phase, the percent
#'   done and the estimated time left, drawn by the progressr package with
#'   the user's handlers ([progressr::handlers()]) or else a cli bar; `FALSE`
#'   to print nothing. Defaults to [interactive()].
#' @param ... Not used: the arguments after it must be named in full.
#' @param keep_data `TRUE` (the default) to keep the data in the fit
#'   (`fit$data`), so that [predict()], [cluster_graphs()] and the series'
#'   summary and plot need nothing more; `FALSE` for a fit that must not hold
#'   the data, to which those functions are then given them again.
#' @param chains The number of chains, a whole number from 1 to 1000. One chain (the
#'   default) runs in the session, on its generator. More run as futures
#'   (see the section "Several chains").
#' @param alpha_prior The gamma prior of the concentration,
#'   `c(shape = , rate = )` (mean shape / rate, at most 1000), or `NULL` to
#'   hold the concentration at `alpha_start`.
#' @param alpha_start The starting value of the concentration, a number > 0
#'   and at most 1000 (beyond, the slice sampler would list about alpha
#'   log(n alpha) components, and every observation is almost surely a
#'   cluster of its own once alpha exceeds n).
#' @param start_clusters The number of starting components (for `start =
#'   "random"` or `"kmeans"`), a whole number from 1 to the number of
#'   observations (or to 5, the default, when there are fewer).
#' @param split_merge The number of split-merge moves attempted per sweep, a
#'   whole number >= 0 (see the section "Split-merge moves").
#' @param threads The number of threads for the parts of a sweep that draw
#'   nothing, a whole number from 1 to 1024 (see "Threads" in [dpm_ggm()]). By
#'   default the option `chordmix.threads`, or without it one thread per chain
#'   when `chains > 1` and otherwise the machine's cores, at most 4.
#' @param print_every Deprecated: the interval of the progress lines of
#'   chordmix 0.1.0, still printed for this release, with a warning of class
#'   `chordmix_deprecated`. Use `progress`.
#' @return An object of class `dpm_ggm`, a list with
#'   * `co_clust`: with `keep_labels = FALSE`, an n x n integer matrix; entry
#'     (i, j) counts the kept sweeps in which observations i and j shared a
#'     component (the diagonal is `n_kept`); otherwise `NULL`
#'     ([similarity_matrix()] computes it from the label draws);
#'   * `edge_counts`: n x P integer matrix, P = p (p - 1) / 2; entry (i, m)
#'     counts the kept sweeps in which the graph of observation i's
#'     component contained edge m. The columns are named "a-b" after the
#'     variables, in the order 1-2, 1-3, ..., 1-p, 2-3, ..., (p-1)-p;
#'   * `n_burn`, `n_reps`, `thin`, `n_kept`: the sweep counts;
#'   * `sampler`: `"gibbs"` or `"slice"`;
#'   * `prior`: the [ggm_prior()] as given;
#'   * `model`: the model as the sampler read it: the prior resolved for the
#'     p variables (`df`, `scale` p x p, `mean` of length p, `mean_weight`,
#'     `edge_prob`), `n_start` (the number of starting components; that of
#'     the starting partition when there is one), and `alpha`, the
#'     concentration's `c(start, shape, rate)`;
#'   * `start`: `"random"`, `"kmeans"` or the starting labels 1..K;
#'   * `standardize`: whether the columns were standardised;
#'   * `center`, `scale`: the columns' means and standard deviations used to
#'     standardise them (named vectors), or `NULL`;
#'   * `variables`: the column names of `x` ("V1", "V2", ... where absent);
#'   * `call`: the call;
#'   * `data_dims`: `c(n, p)`;
#'   * `data_fingerprint`: the md5 sum of the data as given (the numbers and
#'     dimensions, without names), so that fits of the same data can be
#'     recognised;
#'   * `n_chains`: 1, the number of chains the counts sum over;
#'   * `traces`: a data frame with one row per kept sweep and the columns
#'     `n_clusters` (components with members) and `alpha` (the
#'     concentration) at the end of that sweep;
#'   * `labels`: with `keep_labels`, an integer matrix of one row per kept
#'     draw and one column per observation, the labels of every
#'     `label_thin`-th kept sweep, numbered 1..K in order of first
#'     appearance; otherwise `NULL`;
#'   * `label_thin`: 1 when the labels of every kept sweep are kept, else the
#'     interval between the kept sweeps whose labels are kept (see
#'     "Memory");
#'   * `data`: with `keep_data`, the data as given, an n x p double matrix
#'     with the variables as column names (before standardisation: `center`
#'     and `scale` say how they were standardised); otherwise `NULL`.
#'
#'   Use [similarity_matrix()], [edge_probabilities()] and
#'   [cluster_estimate()] to read it, `plot(fit, type = "traces")` and
#'   `coda::as.mcmc(fit)` for the traces.
#' @section The samplers: both sample the posterior of the model of
#'   [ggm_prior()] with a Dirichlet-process prior of concentration alpha on
#'   the partition. The collapsed Gibbs sampler integrates out each
#'   component's mean and precision and moves one observation at a time
#'   (Neal 2000, Algorithm 8 with one auxiliary component: an observation
#'   alone in its component offers that component's graph as the new-cluster
#'   option); alpha is drawn by the method of Escobar and West (1995). The
#'   slice sampler keeps the stick-breaking weights, the components'
#'   parameters and a slice per observation (Walker 2007; Kalli, Griffin and
#'   Walker 2011), and draws alpha given the labels with the sticks
#'   integrated out. In both, each component's graph takes one
#'   Metropolis-Hastings edge move per sweep (Giudici and Green 1999) under
#'   the graph prior. The graph prior (independent edges restricted to
#'   decomposable graphs) has no cheap exact draw for p >= 4, so the graph
#'   a new component starts from comes from a reservoir of graphs kept
#'   distributed as that prior: graphs pass between the components and the
#'   reservoir, and a reservoir graph is moved by a graph move under the
#'   prior each time it is offered; both leave the posterior unchanged.
#' @section Split-merge moves: single-observation moves can merge two
#'   clusters but hardly ever split one, so after the label updates of each
#'   sweep (in the slice sampler, after its graph moves too; the component
#'   parameters are then drawn given the result) `split_merge` split-merge
#'   moves are attempted (5 by default, at
#'   most 1000): two observations are drawn at random; if they share a
#'   cluster, it is proposed split in two, the other members allocated one
#'   at a time to the side that fits them (Dahl 2003, the sequentially
#'   allocated merge-split sampler); otherwise their two clusters are
#'   proposed merged. The proposal is accepted by the Metropolis-Hastings
#'   ratio, so the moves leave the posterior unchanged. A split gives the
#'   new part a graph from the reservoir (collapsed Gibbs) or the graph of a
#'   listed component without members (slice sampler). A split attempt
#'   costs about as much as two label updates of each member of the cluster;
#'   a merge costs three marginal likelihoods when its uniform already
#'   rejects it whatever the probability of the reverse split's allocation
#'   (most merges of clusters that lie apart), else as much as a split of
#'   the two clusters. `split_merge = 0` turns them off.
#' @section Several chains: with `chains > 1`, the chains run through
#'   [future.apply::future_lapply()], so they go wherever [future::plan()]
#'   sends them: in sequence (the default plan), on local cores
#'   (`plan(multisession)`), on other machines (`plan(cluster, workers =
#'   ...)`) or through a cluster scheduler (future.batchtools). Each chain
#'   draws from its own L'Ecuyer-CMRG stream derived from the session's seed
#'   (`future.seed = TRUE`), so the same [set.seed()] gives the same fit under
#'   every plan and any number of workers. Workers must have chordmix
#'   installed.
#'
#'   The chains start dispersed: from a k-means start, chain k looks for
#'   `round(seq(min(2, start_clusters), 2 * start_clusters, length.out = chains))[k]` centres;
#'   from a random start each chain draws its own partition; starting labels
#'   are shared by all chains. The fit pools the chains as [pool_chains()]
#'   does: the counts are summed, `traces` gains a `chain` column, `labels`
#'   stacks the chains' draws in the order of the traces, `n_chains` is the
#'   number of chains and `model$n_start` holds each chain's number of
#'   starting components. With the posterior package it also holds
#'   `convergence`, the table of [convergence()], and warns once (class `chordmix_convergence`) when an
#'   R-hat exceeds 1.01 or the chains' point estimates disagree (smallest
#'   pairwise adjusted Rand index below 0.9). Progress is reported over all
#'   chains through progressr.
#'
#'   An interrupt (Ctrl-C) in the session stops the fit and returns nothing.
#'   Under `plan(sequential)` the running chain stops within a sweep and the
#'   rest never start. Under `plan(multisession)`, `plan(multicore)` and
#'   `plan(cluster)` with workers on the same machine, the interrupt leaves a
#'   mark in the session's temporary directory that the chains on the
#'   workers check a few times a second: they stop with an error nobody
#'   collects, and the workers are free for the next futures. Chains on
#'   other machines (`plan(cluster)` with remote workers) do not see the mark
#'   unless they share the file system: they run to the end of their sweeps
#'   and their results are dropped. Under a scheduler (future.batchtools)
#'   the submitted jobs behave the same way; cancel them with the
#'   scheduler's own tools.
#' @section Threads: the threads share only what draws nothing. The
#'   collapsed Gibbs sampler scores the observations ahead under every
#'   cluster as it stands, in batches of up to 512 read while no cluster
#'   changes (most observations of a settled fit stay where they are); the
#'   predictive densities of one observation under every cluster are shared
#'   once the clusters' graphs are wide (some tens of variables in large
#'   cliques), and the scans of a graph's single-edge neighbours from p = 64
#'   on. The slice sampler shares its label densities, the statistics after
#'   the label sweep, the graph moves, the parts of the parameter draws that
#'   draw nothing and its split-merge attempts, tried together and decided
#'   in order (most are rejected); the graph moves are decided beside the
#'   first attempts, each before the attempts that read its cluster. Below some work, a team of threads costs about what it
#'   saves. No loop takes more than 4 threads: the loops are too short for
#'   more to gain. Every draw stays
#'   on the session's generator, in order, so a fit is the same for any
#'   `threads`. A run uses `threads` per chain: with `chains` running side
#'   by side under [future::plan()], `chains * threads` should not exceed
#'   the cores, which the default of one thread per chain ensures. Builds
#'   without OpenMP run on one thread. Interrupts are checked on the
#'   session's thread, as often as with one thread.
#' @section Complexity: each collapsed Gibbs sweep costs O(n K c(p)) for K
#'   components and c(p) the cost of one predictive density (a triangular
#'   solve per clique and separator of the component graph on Cholesky
#'   factors kept as observations move, O(k^2) for a block of k vertices),
#'   plus one graph move per component; the slice sampler
#'   adds the draws of the component parameters. Keeping a sweep costs
#'   O(n p^2) (O(n^2) more with `keep_labels = FALSE`).
#' @section Memory: a fit grows linearly in n. It holds the data (8 n p
#'   bytes, twice with `keep_data`: as given and standardised while it runs),
#'   the edge counts (4 n p (p - 1) / 2 bytes), the traces (16 bytes per kept
#'   sweep) and the label draws, 4 bytes per observation and kept draw. The
#'   draws are those of every kept sweep up to `max(100, 1e8 / n)` draws in
#'   all (over all chains); beyond, the labels of every `label_thin`-th kept
#'   sweep are kept, so that the draws stay within 400 MB (or 100 draws);
#'   `print()` says so. Measured at p = 10 (see README), a whole job peaks at
#'   about 800 bytes per observation besides the draws' 4 bytes per
#'   observation and draw: a 1000-sweep slice fit of 10^6 observations (100
#'   draws) at 1.8 GB, with its estimate and summary. With `keep_labels =
#'   FALSE` the n x n counts (4 n^2 bytes) are kept instead, and refused
#'   when memory cannot hold them.
#' @references
#' Neal, R. M. (2000). Markov chain sampling methods for Dirichlet process
#' mixture models. *Journal of Computational and Graphical Statistics*, 9(2),
#' 249--265.
#'
#' Dahl, D. B. (2003). An improved merge-split sampler for conjugate
#' Dirichlet process mixture models. Technical Report 1086, Department of
#' Statistics, University of Wisconsin.
#'
#' Jain, S. and Neal, R. M. (2004). A split-merge Markov chain Monte Carlo
#' procedure for the Dirichlet process mixture model. *Journal of
#' Computational and Graphical Statistics*, 13(1), 158--182.
#'
#' Giudici, P. and Green, P. J. (1999). Decomposable graphical Gaussian model
#' determination. *Biometrika*, 86(4), 785--801.
#'
#' Escobar, M. D. and West, M. (1995). Bayesian density estimation and
#' inference using mixtures. *Journal of the American Statistical
#' Association*, 90(430), 577--588.
#'
#' Walker, S. G. (2007). Sampling the Dirichlet mixture model with slices.
#' *Communications in Statistics - Simulation and Computation*, 36(1),
#' 45--54.
#'
#' Kalli, M., Griffin, J. E. and Walker, S. G. (2011). Slice sampling mixture
#' models. *Statistics and Computing*, 21(1), 93--105.
#'
#' Dawid, A. P. and Lauritzen, S. L. (1993). Hyper Markov laws in the
#' statistical analysis of decomposable graphical models. *The Annals of
#' Statistics*, 21(3), 1272--1317.
#'
#' Roverato, A. (2002). Hyper inverse Wishart distribution for
#' non-decomposable graphs and its application to Bayesian inference for
#' Gaussian graphical models. *Scandinavian Journal of Statistics*, 29(3),
#' 391--411.
#'
#' Atay-Kayis, A. and Massam, H. (2005). A Monte Carlo method for computing
#' the marginal likelihood in nondecomposable Gaussian graphical models.
#' *Biometrika*, 92(2), 317--335.
#'
#' Smith, W. B. and Hocking, R. R. (1972). Algorithm AS 53: Wishart variate
#' generator. *Journal of the Royal Statistical Society, Series C (Applied
#' Statistics)*, 21(3), 341--345.
#' @seealso [ggm_prior()], [similarity_matrix()], [edge_probabilities()],
#'   [cluster_estimate()], [ihmm_ggm()] for time series.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE)
#' fit
#' cluster_estimate(fit)
#' # A sparser prior, a k-means start and every second sweep kept.
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, prior = ggm_prior(edge_prob = 0.2),
#'   start = "kmeans", thin = 2, progress = FALSE, start_clusters = 3)
#' head(fit$traces)
#' @export
dpm_ggm <- function(x, n_burn = 1000, n_reps = 1000, sampler = c("gibbs", "slice"),
                    prior = ggm_prior(), start = c("kmeans", "random"), standardize = TRUE,
                    thin = 1, keep_labels = TRUE, progress = interactive(), ...,
                    keep_data = TRUE, chains = 1, alpha_prior = c(shape = 1, rate = 1),
                    alpha_start = 1,
                    start_clusters = 5, split_merge = 5, threads = default_threads(chains),
                    print_every) {
  call <- match.call()
  check_dots_empty(...)
  run <- check_run_input(x, n_burn, n_reps)
  sampler <- check_sampler(sampler)
  options <- check_fit_options(run, prior, start, standardize, thin, keep_labels, progress,
    keep_data
  )
  chains <- check_chains(chains, run)
  alpha <- check_concentration(alpha_prior, alpha_start, "alpha")
  n_start <- check_start_count(start_clusters, "start_clusters", run$n, "observations")
  split_merge <- check_whole_number(split_merge, "split_merge", min = 0, max = 1000)
  threads <- check_threads(threads)
  print_every <- deprecate_print_every(if (!missing(print_every)) print_every, call = call)
  n <- run$n
  n_kept <- options$n_kept * chains
  options$label_every <- label_interval(n, options$n_kept, chains, options$keep_labels)
  check_run_sizes(
    c(
      "data" = as.double(n) * run$p, "standardised data" = as.double(n) * run$p,
      "edge counts" = as.double(n) * run$n_pairs,
      "label draws" = label_entries(n, options, chains), "traces" = 2 * as.double(n_kept)
    ),
    bytes = c(8, 8, 4, 4, 8), arg = c("x", "x", "x", "n_reps", "n_reps"),
    n = n, keep_labels = options$keep_labels
  )
  prepared <- prepare_run(run, options, list(alpha = alpha),
    moves = list(split_merge = as.integer(split_merge), threads = threads)
  )
  fit_chains(chains, n_start, prepared, options, run$n_burn + run$n_reps,
    run_chain = function(chain, callback) {
      .Call(C_chordmix_dpm_fit, chain$x, match(sampler, names(sampler_labels)) - 1L,
        c(run$n_burn, run$n_reps, options$thin, print_every), chain$model, chain$start,
        options$label_every, callback
      )
    },
    build_fit = function(out, chain) {
      do.call(new_dpm_ggm, c(
        core_fit_fields(out, run, options, chain, call, c("n_clusters", "alpha")),
        list(sampler = sampler)
      ), quote = TRUE)
    },
    advice = "more sweeps (`n_burn`, `n_reps`), the other sampler (`sampler`) or another start (`start`, `start_clusters`)",
    call = call
  )
}

check_sampler <- function(sampler, call = sys.call(-1)) {
  check_choice(sampler, names(sampler_labels), "sampler", call)
}

#' Build a dpm_ggm object
#'
#' The one constructor of the class, an extension of [new_ggm_fit()] by the
#' sampler; checks only the types of its fields.
#'
#' @inheritParams new_ggm_fit
#' @param ... Further fields, passed to [new_ggm_fit()].
#' @param sampler `"gibbs"` or `"slice"`.
#' @return An object of class `dpm_ggm`.
#' @noRd
new_dpm_ggm <- function(co_clust, edge_counts, n_burn, n_reps, sampler, variables,
                        call, data_dims, data_fingerprint, ...) {
  stopifnot(is.character(sampler), length(sampler) == 1)
  new_ggm_fit(co_clust, edge_counts, n_burn, n_reps, variables, call,
    data_dims, data_fingerprint, ...,
    settings = list(sampler = sampler), class = "dpm_ggm"
  )
}

#' @export
print.dpm_ggm <- function(x, ...) {
  check_fit(x, "x", uses = method_fields, need_kept = FALSE)
  print_ggm_fit(x,
    title = sprintf(
      "<dpm_ggm> Dirichlet-process mixture of Gaussian graphical models (%s sampler)",
      sampler_labels[[x$sampler]]
    ),
    unit = "observation",
    estimate = function(x) {
      estimate <- estimate_clusters(x)
      sizes <- tabulate(estimate$labels)
      sprintf(
        "Estimated clusters (%s): %d (sizes %s)", estimate_text(estimate$method),
        length(sizes), paste(sizes, collapse = ", ")
      )
    },
    summary_hint = "the edges of each cluster"
  )
}

#' Summarise a Dirichlet-process mixture fit
#'
#' Estimates the clustering with [cluster_estimate()] (VI loss) and lists,
#' for each estimated cluster, its size and its strongest edges: those whose
#' inclusion probability, averaged over the cluster's observations, exceeds
#' 0.5, strongest first. The print method shows at most `max_edges` of them
#' per cluster and points to [cluster_graphs()] for the rest.
#'
#' @param object A fit from [dpm_ggm()], refused as in [similarity_matrix()] when its fields no longer agree.
#' @param x A `summary.dpm_ggm` object.
#' @param max_edges The most edges printed per cluster, a whole number >= 0.
#' @param ... Not used.
#' @return An object of class `summary.dpm_ggm`, a list with `n_obs`,
#'   `n_vars`, `n_burn`, `n_reps`, `thin`, `n_kept`, `label_thin` and
#'   `n_label_draws` (the label thinning and the draws it left), `sampler`,
#'   `n_chains`, `convergence` (for several chains, the table of [convergence()]),
#'   `estimate` (how the clusters were estimated: `"VI"`, or `"tree cut"`
#'   for a fit without label draws), `clusters` (a data frame with columns
#'   `cluster`, `size` and `edges`, the number of edges above 0.5, or `NULL`
#'   without kept sweeps) and `edges` (a list with one named numeric vector
#'   per cluster: the average inclusion probabilities of its edges above 0.5,
#'   in decreasing order). It prints as a table. O(n K M) for n observations,
#'   K clusters and M label draws (see [cluster_estimate()]).
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' summary(dpm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE))
#' @export
summary.dpm_ggm <- function(object, ...) {
  check_fit(object, "object", uses = method_fields, need_kept = FALSE)
  new_ggm_summary(object,
    size_name = "n_obs",
    settings = list(sampler = object$sampler),
    empty = list(estimate = NULL, clusters = NULL, edges = list()),
    estimate = function(object) {
      estimate <- estimate_clusters(object)
      labels <- estimate$labels
      edges <- cluster_edges(object, labels)
      list(
        estimate = estimate$method,
        clusters = data.frame(
          cluster = seq_len(max(labels)), size = tabulate(labels), edges = lengths(edges)
        ),
        edges = edges
      )
    },
    class = "summary.dpm_ggm"
  )
}

# For each cluster, the average edge inclusion probability over its members,
# keeping the edges above 0.5, strongest first.
cluster_edges <- function(fit, labels) {
  probs <- edge_probabilities(fit)
  lapply(seq_len(max(labels)), function(k) {
    mean_probs <- colMeans(probs[labels == k, , drop = FALSE])
    sort(mean_probs[mean_probs > 0.5], decreasing = TRUE)
  })
}

# "a-b 0.98, a-c 0.90 and 3 more" for each cluster's edges, or "none".
format_cluster_edges <- function(edges, max_edges) {
  vapply(edges, function(e) {
    if (length(e) == 0) {
      return("none")
    }
    shown <- e[seq_len(min(length(e), max_edges))]
    text <- paste(sprintf("%s %.2f", names(shown), shown), collapse = ", ")
    if (length(e) > max_edges) {
      text <- sprintf("%s and %d more", text, length(e) - max_edges)
    }
    text
  }, character(1))
}

# "VI loss" or the fallback, for the estimate's heading.
estimate_text <- function(method) {
  switch(method,
    "tree cut" = "Binder cut of the similarity tree; the fit keeps no label draws",
    paste(method, "loss")
  )
}

#' @rdname summary.dpm_ggm
#' @export
print.summary.dpm_ggm <- function(x, max_edges = 5, ...) {
  max_edges <- check_whole_number(max_edges, "max_edges", min = 0)
  print_ggm_summary(x,
    title = "Dirichlet-process mixture of Gaussian graphical models",
    n = x$n_obs,
    unit = "observation",
    settings = c(sampler = sampler_labels[[x$sampler]]),
    label_width = 14,
    empty = is.null(x$clusters),
    write_estimate = function(x) {
      cat(sprintf(
        "Estimated clusters (%s): %d\nStrongest edges (average inclusion probability > 0.5):\n",
        estimate_text(x$estimate), nrow(x$clusters)
      ))
      cat(sprintf(
        "  cluster %d (%s): %s\n", x$clusters$cluster,
        vapply(x$clusters$size, count_text, character(1), singular = "observation"),
        format_cluster_edges(x$edges, max_edges)
      ), sep = "")
      if (any(x$clusters$edges > max_edges)) {
        cat("All edge probabilities, graphs and precisions: cluster_graphs(fit).\n")
      }
    }
  )
}

#' Plot a Dirichlet-process mixture fit
#'
#' With `type = "similarity"` (the default), draws the similarity matrix of
#' the fit (see [similarity_matrix()]) as a heat map with
#' [graphics::image()] and a colour key, its rows and columns ordered by the
#' estimated clusters of [cluster_estimate()], with lines between the
#' clusters and the clusters' numbers along the axes (where they do not
#' overlap). With `type = "graphs"`, draws the graph of each estimated
#' cluster (at most the `max_clusters` largest), its variables on a circle
#' and each edge with a width and darkness that follow its inclusion
#' probability (edges below 0.1 are left out), with a key to the
#' probabilities below the panels, which are laid out to suit the device's
#' shape. Variable names are drawn whole inside their nodes, abbreviated only
#' where they cannot fit; a cluster with no more members than variables,
#' too small to inform its graph (which is then mostly the prior's), has
#' its edges faded and says so. igraph draws the graphs where it is
#' installed (unless `options(chordmix.igraph = FALSE)`), base graphics
#' otherwise. With `type = "traces"`, draws the traces of the number of
#' clusters and of the concentration against the sweep number, one panel
#' each, counts with whole-number ticks, the chains of a pooled fit in their
#' own colours with a legend. O(m^2) for the m observations drawn.
#'
#' The heat map of a fit of more than 2000 observations draws 2000 of
#' them, evenly spaced along the observations ordered by estimated cluster
#' (so each cluster keeps its share, and every cluster at least one), and
#' says so in its title.
#'
#' @param x A fit from [dpm_ggm()] with kept sweeps, refused as in [similarity_matrix()] when its fields no longer agree.
#' @param type `"similarity"`, `"graphs"` or `"traces"` (or a unique
#'   abbreviation, as everywhere in the package).
#' @param max_clusters For `"graphs"`, the most clusters drawn.
#' @param ... Graphical arguments, such as `main`, `xlab` or `cex.main`,
#'   for [graphics::image()] (similarity), [graphics::plot()] (each graph)
#'   or [graphics::matplot()] (each panel of the traces); they replace the
#'   package's defaults.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 10, progress = FALSE)
#' plot(fit, main = "Ten kept sweeps")
#' plot(fit, type = "graphs")
#' plot(fit, type = "traces")
#' @export
plot.dpm_ggm <- function(x, type = c("similarity", "graphs", "traces"), max_clusters = 9, ...) {
  type <- check_choice(type, c("similarity", "graphs", "traces"), "type", sys.call())
  check_fit(x, "x", uses = method_fields)
  if (type == "traces") {
    plot_traces(x, c(n_clusters = "Number of clusters", alpha = "Concentration"), list(...))
    return(invisible(x))
  }
  labels <- estimate_clusters(x)$labels
  if (type == "graphs") {
    max_clusters <- check_whole_number(max_clusters, "max_clusters", min = 1, call = sys.call())
    plot_cluster_graphs(cluster_graphs(x, estimate = labels), max_clusters, list(...))
    return(invisible(x))
  }
  n <- length(labels)
  shown <- heat_map_sample(labels, max_heat_map_n)
  user <- list(...)
  if (length(shown) < n && is.null(user$main)) {
    user$main <- sprintf(
      "Posterior similarity (%s of %s observations)",
      format(length(shown), big.mark = ","), format(n, big.mark = ",")
    )
  }
  similarity_heat_map(similarity_matrix(x, i = shown), labels[shown], user)
  invisible(x)
}

# The most observations a heat map draws.
max_heat_map_n <- 2000

# At most `most` observations, evenly spaced along the order by cluster and
# the first of every cluster, in increasing order.
heat_map_sample <- function(labels, most) {
  n <- length(labels)
  if (n <= most) {
    return(seq_len(n))
  }
  ord <- order(labels)
  firsts <- match(seq_len(max(labels)), labels[ord])
  picked <- unique(c(round(seq(1, n, length.out = most - length(firsts))), firsts))
  sort(ord[picked])
}

# Draws the similarity matrix ordered by the labels, first observation top
# left, with lines between consecutive clusters and a colour key on the
# right.
similarity_heat_map <- function(similarity, labels, user) {
  n <- nrow(similarity)
  ord <- order(labels)
  index <- seq_len(n)
  colours <- grDevices::hcl.colors(64, "YlOrRd", rev = TRUE)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old), add = TRUE)
  graphics::layout(matrix(1:2, 1), widths = c(5, 1))
  graphics::par(mar = c(4, 4, 3, 0.5))
  call_with_defaults(graphics::image,
    list(
      x = index, y = index, z = similarity[ord, rev(ord), drop = FALSE],
      zlim = c(0, 1), col = colours,
      axes = FALSE, main = "Posterior similarity",
      xlab = "observations by estimated cluster", ylab = "observations by estimated cluster"
    ),
    user
  )
  ends <- cumsum(tabulate(labels))
  bounds <- ends[-length(ends)]
  if (length(bounds) > 0) {
    graphics::abline(v = bounds + 0.5, h = n - bounds + 0.5, col = "grey30")
  }
  centres <- (c(0, bounds) + ends) / 2 + 0.5
  shown <- spaced_labels(centres, graphics::strwidth("00", cex = 0.9))
  graphics::axis(1, at = centres[shown], labels = seq_along(ends)[shown], tick = FALSE, cex.axis = 0.9)
  graphics::axis(2, at = n + 1 - centres[shown], labels = seq_along(ends)[shown], tick = FALSE,
    las = 1, cex.axis = 0.9)
  graphics::box()
  graphics::par(mar = c(4, 0.5, 3, 3))
  levels <- seq(0, 1, length.out = length(colours) + 1)
  graphics::image(1, levels[-1] - diff(levels) / 2, matrix(levels[-1], 1),
    col = colours, axes = FALSE, xlab = "", ylab = ""
  )
  graphics::axis(4, las = 1, cex.axis = 0.8)
  graphics::mtext("similarity", side = 3, line = 0.5, cex = 0.8)
  graphics::box()
}

# Which of the labels at positions `at` (increasing) to show so that no two
# shown are closer than `width`: the first, then each far enough from the
# last shown.
spaced_labels <- function(at, width) {
  shown <- logical(length(at))
  last <- -Inf
  for (i in seq_along(at)) {
    if (at[i] - last >= width) {
      shown[i] <- TRUE
      last <- at[i]
    }
  }
  shown
}

# igraph draws the graphs where it is installed, unless the option
# chordmix.igraph is FALSE.
use_igraph <- function() {
  isTRUE(getOption("chordmix.igraph", TRUE)) && requireNamespace("igraph", quietly = TRUE)
}

# One cluster's graph drawn by igraph over the panel already set up, its
# vertices at `layout$xy`, as large and labelled as the base drawing's.
igraph_cluster_graph <- function(probs, layout, faded) {
  kept <- probs * (probs >= 0.1)
  graph <- igraph::graph_from_adjacency_matrix(kept, mode = "undirected", weighted = TRUE, diag = FALSE)
  strength <- igraph::E(graph)$weight
  igraph::plot.igraph(graph,
    layout = layout$xy, rescale = FALSE, add = TRUE,
    edge.width = 1 + 5 * strength, edge.color = edge_colour(strength, faded),
    vertex.color = "white", vertex.frame.color = "grey30", vertex.size = 200 * layout$radius,
    vertex.label = layout$labels, vertex.label.color = "black",
    vertex.label.cex = layout$cex, vertex.label.family = "sans"
  )
}

# Edges darker as they are more probable; lighter still in a graph that
# its cluster is too small to inform.
edge_colour <- function(strength, faded = FALSE) {
  if (length(strength) == 0) {
    return(character())
  }
  grDevices::adjustcolor(grDevices::grey(0.85 - 0.75 * strength), alpha.f = if (faded) 0.4 else 1)
}

# The vertices of a p-vertex graph on the unit circle, with the largest
# labels that fit inside nodes that do not overlap: whole names at text size
# 0.9 down to 0.6, abbreviated only when even that is too wide. Reads the
# current plot's coordinates.
graph_layout <- function(names) {
  p <- length(names)
  angle <- pi / 2 - 2 * pi * (seq_len(p) - 1) / p
  xy <- cbind(cos(angle), sin(angle))
  # Half the distance between neighbours, and no larger than a third of the
  # radius of the circle.
  room <- min(if (p > 1) 0.92 * sin(pi / p) else 0.35, 0.35)
  radius_for <- function(labels, cex) {
    max(graphics::strwidth(labels, cex = cex, units = "user")) / 2 + 0.035
  }
  labels <- names
  for (cex in seq(0.9, 0.6, by = -0.05)) {
    if (radius_for(labels, cex) <= room) break
  }
  length_out <- max(nchar(names))
  while (radius_for(labels, cex) > room && length_out > 1) {
    length_out <- length_out - 1
    labels <- abbreviate(names, length_out, named = FALSE)
  }
  list(xy = xy, labels = labels, cex = cex,
    radius = max(min(radius_for(labels, cex), room), 0.1))
}

# One panel per cluster, the largest first, in the grid that suits the
# device: the variables on a circle and the edges of probability at least
# 0.1, wider and darker as they are more probable, with a key to the
# probabilities below. A cluster with no more members than variables is too
# small to inform its graph, which is then mostly the prior's: its edges are
# faded and the panel says so.
plot_cluster_graphs <- function(graphs, max_clusters, user, title = "Cluster",
                                unit = "observation") {
  sizes <- vapply(graphs, `[[`, integer(1), "size")
  drawn <- order(-sizes)[seq_len(min(length(graphs), max_clusters))]
  old <- graphics::par(mfrow = panel_grid(length(drawn)), mar = c(0.5, 0.5, 2.5, 0.5), oma = c(3, 0, 0, 0))
  on.exit(graphics::par(old), add = TRUE)
  any_faded <- FALSE
  for (k in drawn) {
    probs <- graphs[[k]]$edge_probabilities
    p <- nrow(probs)
    faded <- sizes[k] <= p
    any_faded <- any_faded || faded
    main <- sprintf("%s %d (%s)", title, k, count_text(sizes[k], unit))
    call_with_defaults(graphics::plot,
      list(
        x = 0, type = "n", axes = FALSE, xlab = "", ylab = "", asp = 1,
        xlim = c(-1.35, 1.35), ylim = c(-1.35, 1.35), main = main
      ),
      user
    )
    if (faded) {
      graphics::mtext(sprintf("too few %ss to inform its graph", unit), side = 1, line = -0.6,
        cex = 0.75, col = "grey35", font = 3
      )
    }
    layout <- graph_layout(rownames(probs))
    if (use_igraph()) {
      igraph_cluster_graph(probs, layout, faded)
      next
    }
    xy <- layout$xy
    pairs <- which(probs >= 0.1 & upper.tri(probs), arr.ind = TRUE)
    strength <- probs[pairs]
    graphics::segments(xy[pairs[, 1], 1], xy[pairs[, 1], 2], xy[pairs[, 2], 1], xy[pairs[, 2], 2],
      lwd = 1 + 5 * strength, col = edge_colour(strength, faded)
    )
    graphics::symbols(xy[, 1], xy[, 2], circles = rep(layout$radius, p), inches = FALSE, add = TRUE,
      bg = "white", fg = "grey30"
    )
    graphics::text(xy, labels = layout$labels, cex = layout$cex)
  }
  graph_key()
}

# The key below the panels: edge width and darkness against probability.
graph_key <- function() {
  graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  graphics::plot.new()
  levels <- c(0.25, 0.5, 0.75, 1)
  graphics::legend("bottom",
    legend = format(levels), lwd = 1 + 5 * levels, col = edge_colour(levels), horiz = TRUE,
    bty = "n", cex = 0.85, seg.len = 2.5, title = "edge probability (below 0.1 not drawn)"
  )
}

#' Traces of a fit as an mcmc object
#'
#' Turns the traces of a fit into a `coda` `mcmc` object for convergence
#' diagnostics: for [dpm_ggm()] the number of clusters and the
#' concentration, for [ihmm_ggm()] the numbers of listed and occupied states
#' and the two concentrations. The iterations are numbered by sweep, the
#' first kept sweep being `n_burn + thin`. The chains of a fit pooled by
#' [pool_chains()] become an `mcmc.list` with one `mcmc` object per chain;
#' they must have kept the same number of sweeps, and when their burn-ins or
#' thinning differ every chain is numbered 1, 2, .... Needs the coda
#' package. O(n_kept).
#'
#' @param x A fit from [dpm_ggm()] or [ihmm_ggm()] with kept sweeps,
#'   refused as in [similarity_matrix()] when its fields no longer agree.
#' @param ... Not used.
#' @return An `mcmc` object with one column per traced quantity (the columns
#'   of `x$traces` but `chain`), or an `mcmc.list` of them for a pooled fit.
#' @examplesIf requireNamespace("coda", quietly = TRUE)
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE)
#' summary(coda::as.mcmc(fit))
#' @rdname as.mcmc.ggm_fit
#' @exportS3Method coda::as.mcmc
as.mcmc.dpm_ggm <- function(x, ...) {
  traces_mcmc(x, sys.call())
}
