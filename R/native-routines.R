# The help page of the six routines that R reaches through .C, kept from
# chordmix 0.1.0. They have no R function of their own.

#' The native routines of chordmix 0.1.0
#'
#' @description
#' Six routines are reached through `.C()`, as in chordmix 0.1.0: the
#' samplers `run_dmp_routine` (collapsed Gibbs) and `run_dmp_slice_routine`
#' (slice) of the Dirichlet-process mixture and `run_iHMM_routine` of the
#' infinite hidden Markov model, and the graph routines `is_decomposable`,
#' `make_fill_in` and `get_mpsub_R`. They are those of chordmix 0.1.0,
#' unchanged: the samplers reproduce it draw for draw for a seed (the same
#' counts, traces, console text and state of the random-number generator
#' afterwards), and the graph routines give its results.
#'
#' Use [dpm_ggm()] and [ihmm_ggm()] instead: their samplers draw from the
#' posterior of the model, where those of the routines depart from it in the
#' ways listed below, and they set the prior ([ggm_prior()]), the start and
#' the standardisation. [decompose_graph()], [fill_in()] and
#' [prime_subgraphs()] give what the graph routines give.
#'
#' @details
#' The samplers fit one fixed model to the data in their own units: every
#' component (cluster or state) a normal distribution whose precision matrix
#' is G-Wishart with 3 degrees of freedom and the identity as scale on a
#' decomposable graph, each edge of that graph present with probability 1/2,
#' and whose mean is normal about 0 with precision 0.01 times the precision
#' matrix; the concentrations (alpha and, for the infinite HMM, gamma) start
#' at 1 under gamma(1, 1) priors, and a run starts from 5 components with
#' random labels. It is the model of
#' `dpm_ggm(x, prior = ggm_prior(edge_prob = 0.5), start = "random", standardize = FALSE)`
#' and the same call of `ihmm_ggm()`, with the other arguments at their
#' defaults.
#'
#' @section How the samplers depart from the posterior:
#' These samplers do not leave the posterior of that model invariant:
#' 1. Collapsed Gibbs discards a singleton's graph: when observation i is
#'    alone in its cluster, a freshly drawn graph is offered as the
#'    new-cluster option, where Algorithm 8 of Neal (2000) needs the
#'    singleton's own graph among the candidates. Start components left
#'    empty also stay listed, each acting as an extra new-cluster option.
#' 2. The graph move accepts by the marginal likelihood under a uniform
#'    graph prior, ignoring the edge probability.
#' 3. A new component's graph has each pair of variables as an edge with
#'    probability 1/2 and is then filled in to a decomposable graph by a
#'    minimal fill-in, which for p >= 4 variables is not a draw from the
#'    graph prior restricted to decomposable graphs.
#' 4. In the slice sampler alpha is redrawn from the count of occupied
#'    clusters before the labels are updated with sticks drawn under the old
#'    alpha, which is not alpha's conditional distribution in the slice
#'    sampler's state.
#' 5. The graph moves and the parameter draws use the scale D + S, while the
#'    label step scores with the full posterior scale
#'    D + S + (n k0 / (n + k0)) (xbar - m0)(xbar - m0)^T.
#' 6. The infinite HMM's transition weights, top-level weight update and
#'    new-state weights are not the conditionals of the HDP-HMM (Teh,
#'    Jordan, Beal and Blei 2006): the second factor of a transition weight
#'    counts the transitions into the state rather than out of it,
#'    self-transitions are left out of the denominator, and the first step
#'    has a rule of its own; the top-level weights take row sums of the
#'    table counts and leave out the first state's table, and a count of 0
#'    customers counts one table; a new state's share of the top-level
#'    weight is drawn from Beta(gamma, 1) instead of Beta(1, gamma); the
#'    top-level weights are drawn from tables of their own rather than those
#'    behind the concentrations' draws; and a state that a step empties
#'    leaves before the step is scored, so that its graph is not among the
#'    options and the step can go back to it only as a new state.
#' 7. The slice sampler draws a component's precision by two block Gibbs
#'    passes over the cliques started from the identity (Piccioni 2000),
#'    which is not a draw from the G-Wishart distribution; the R functions
#'    draw it exactly through its Cholesky factor on a perfect elimination
#'    order.
#'
#' @section Arguments:
#' Every argument is a vector that the routine reads, and writes where
#' marked "out", in place; `.C()` returns them as a list. With n the number
#' of observations (T, the length of the series, for the infinite HMM), p
#' the number of variables and P = p (p - 1) / 2:
#'
#' `run_dmp_routine` and `run_dmp_slice_routine` take
#' * `x`: the n x p data as doubles, column by column;
#' * `n`, `p`, `n_burn`, `n_reps`: integers, the dimensions and the numbers
#'   of burn-in and recorded sweeps;
#' * `co_clust`: n x n integers (out), the recorded sweeps in which two
#'   observations shared a cluster;
#' * `edge_counts`: n P integers (out), for each observation in turn the
#'   recorded sweeps in which its cluster's graph held each edge, in the
#'   order 1-2, 1-3, ..., (p-1)-p;
#' * `print_every`: an integer, the interval of the progress lines (0 for
#'   none).
#'
#' `run_iHMM_routine` takes `x`, `n`, `p`, `n_burn` and `n_reps` as above,
#' then `stirling_table` (doubles, the log unsigned Stirling numbers of the
#' first kind, row by row with rows of `stirling_dim` entries, at least
#' T - 1 rows) and `stirling_dim` (an integer of at least T - 1),
#' `co_clust` and `edge_counts` (out, as above, for the time steps),
#' `alpha_trace`, `gamma_trace` (n_reps doubles each, out) and
#' `n_comp_trace` (n_reps integers, out, the listed states) after each
#' recorded sweep, then `reserved_int_1` (an integer), `reserved_1`,
#' `reserved_2`, `reserved_3` (doubles), `print_every`, `reserved_int_2` (an
#' integer) and `reserved_4` (p T p doubles, set to zero); the reserved
#' arguments have no effect.
#'
#' `is_decomposable` takes the n x n integer adjacency matrix `adj` of a
#' graph on n vertices, `n`, and (out) `decomposable` (1 or 0) and, written
#' only for a decomposable graph, `cliques` (n x n, column c listing clique
#' c's vertices from 0, then zeros), `clique_sizes` (n), `n_cliques`, and
#' `separators`, `separator_sizes` and `n_separators` in the same layout.
#' `get_mpsub_R` takes the same nine arguments, its fifth neither read nor
#' written, and writes the prime subgraphs in the place of the cliques.
#' `make_fill_in` takes `adj` (in and out) and `n`, and replaces `adj` by
#' the adjacency matrix of the graph filled in to a decomposable one.
#' Any nonzero entry of `adj`, at (i, j) or (j, i), is an edge; the diagonal
#' is ignored.
#'
#' @references
#' Neal, R. M. (2000). Markov chain sampling methods for Dirichlet process
#' mixture models. *Journal of Computational and Graphical Statistics*,
#' 9(2), 249--265.
#'
#' Teh, Y. W., Jordan, M. I., Beal, M. J. and Blei, D. M. (2006).
#' Hierarchical Dirichlet processes. *Journal of the American Statistical
#' Association*, 101(476), 1566--1581.
#' @seealso [dpm_ggm()], [ihmm_ggm()], [decompose_graph()], [fill_in()],
#'   [prime_subgraphs()].
#' @examples
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:5, 51:55), 1:3]
#' out <- .C("run_dmp_routine",
#'   x = as.double(x), n = nrow(x), p = ncol(x), n_burn = 5L, n_reps = 10L,
#'   co_clust = integer(nrow(x)^2), edge_counts = integer(nrow(x) * 3L),
#'   print_every = 0L, PACKAGE = "chordmix"
#' )
#' matrix(out$co_clust, nrow(x))
#' # The same model through the sampler of the posterior.
#' fit <- dpm_ggm(x, n_burn = 5, n_reps = 10, start = "random",
#'   standardize = FALSE, progress = FALSE)
#' fit$co_clust
#'
#' # A four-cycle is not decomposable; a chord fills it in.
#' cycle <- matrix(0L, 4, 4)
#' cycle[cbind(1:4, c(2:4, 1))] <- 1L
#' cycle <- cycle + t(cycle)
#' matrix(.C("make_fill_in", adj = cycle, n = 4L, PACKAGE = "chordmix")$adj, 4)
#' @name chordmix-native-routines
#' @aliases run_dmp_routine run_dmp_slice_routine run_iHMM_routine
#'   is_decomposable make_fill_in get_mpsub_R
NULL
