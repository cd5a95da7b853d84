#' chordmix: mixtures and hidden Markov models of decomposable Gaussian
#' graphical models
#'
#' Bayesian nonparametric models whose components are Gaussian graphical
#' models on decomposable graphs, each component carrying its own graph:
#'
#' * [dpm_ggm()] clusters observations with a Dirichlet-process mixture,
#'   fitted by a collapsed Gibbs sampler or by a slice sampler;
#' * [ihmm_ggm()] segments a multivariate time series with an infinite hidden
#'   Markov model whose states are such models;
#' * [decompose_graph()], [fill_in()] and [prime_subgraphs()] give the
#'   chordal-graph algorithms the models rest on.
#'
#' [ggm_prior()] sets the prior of the components of both models.
#'
#' Both fit classes share the accessors [similarity_matrix()],
#' [edge_probabilities()] and [cluster_estimate()]; [adjusted_rand_index()]
#' compares two clusterings. Every run takes its randomness from R's
#' generator, so results are reproducible from [set.seed()].
#'
#' @keywords internal
#' @importFrom cli cli_progress_bar
#' @useDynLib chordmix, .registration = TRUE, .fixes = "C_"
"_PACKAGE"

# cli draws the default progress bar (progressr's cli handler, whose format
# names cli's fields), so it is imported although no function calls it by name.
