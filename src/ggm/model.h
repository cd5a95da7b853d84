// The model every component and state reads: the Normal-G-Wishart prior of a
// component, the random start graph of a new component, how many components
// a run starts with, and the concentrations with their gamma priors.
//
// One record, built once per run by the entry point and owned by the state,
// whose components point at it; nothing else holds a model constant.
#ifndef CHORDMIX_GGM_MODEL_H
#define CHORDMIX_GGM_MODEL_H

#include <vector>

#include "foundation/mat.h"

// A gamma prior with density proportional to x^(shape - 1) exp(-rate x).
struct GammaPrior {
  double shape;
  double rate;
};

// A concentration parameter: the value a run starts from and its prior.
// With fixed set it keeps its start value and nothing draws it.
struct ConcentrationModel {
  double start;
  GammaPrior prior;
  bool fixed = false;
};

// The sticky HDP-HMM's self-transition weight kappa (Fox, Sudderth, Jordan
// and Willsky 2011), through rho = kappa / (alpha + kappa) with a beta
// prior: rho_start is where the run starts and, with fixed set, where it
// stays (kappa_start = 0 with fixed is the plain HDP-HMM).  Under the
// beta prior the model's alpha prior is that of alpha + kappa.
struct StickyModel {
  double kappa_start = 0.0;
  double shape1 = 1.0;
  double shape2 = 1.0;
  bool fixed = true;
};

// How the infinite HMM resamples its state sequence: one time step at a time
// given the others (the direct-assignment Gibbs sampler), or all at once
// (the beam sampler of Van Gael, Saatci, Teh and Ghahramani 2008).
enum class IhmmSampler { Gibbs, Beam };

// The rules by which the samplers of the .C entry points depart from the
// posterior of the model they fit.  Those entry points keep them, so that they
// reproduce chordmix 0.1.0 draw for draw; the R functions run the sound
// rules.  Each rule is read in one place, named beside it.
struct SamplerRules {
  // Collapsed Gibbs and the infinite HMM: the new-component option offers a
  // singleton's own graph (Neal 2000, Algorithm 8), and otherwise a graph
  // from a reservoir that is distributed as the graph prior; empty start
  // components are dropped.  False: a fresh random graph, even for a
  // singleton, whose own graph is discarded.
  bool reservoir_graphs;
  // The graph move's acceptance ratio carries the graph prior's ratio
  // (q / (1 - q))^(+-1).  False: a uniform graph prior.
  bool graph_prior_in_move;
  // Slice sampler draws from their conditionals: alpha given the labelled
  // allocation with the sticks integrated out, after the labels and before
  // the sticks, and the start's parameters given its members.  False: the
  // Escobar-West draw from the count of occupied components, before the
  // labels, and start parameters from the prior, before the labels.
  bool slice_conditionals;
  // Infinite HMM: the direct-assignment conditionals of the HDP-HMM (Teh,
  // Jordan, Beal and Blei 2006) with the first state drawn from the
  // top-level weights.  False: the transition weights and weight updates of
  // chordmix 0.1.0.
  bool hdp_hmm;
  // A component's precision is an exact G-Wishart draw (through its
  // Cholesky factor on a perfect elimination order).  False: two block
  // Gibbs passes over the cliques from the identity (Piccioni 2000), which
  // have not reached the G-Wishart law when the graph has several cliques.
  bool exact_gwishart;
  // Collapsed Gibbs and the infinite HMM: a component's predictive density
  // comes from Cholesky factors of its scale on its cliques and separators,
  // kept through rank-one updates and downdates as members move and
  // refactored with every graph move, by the matrix determinant lemma.
  // False: every block factored afresh for every density, the doubles of
  // chordmix 0.1.0 (the two agree to about 1e-12 relative).
  bool cached_factors;
  // The slice sampler's quadratic forms (x - mu)^T K (x - mu) summed
  // directly over K's upper triangle.  False: two BLAS products, as in
  // chordmix 0.1.0.
  bool direct_quad_forms;
  // Infinite HMM: each auxiliary table count m(j, k) drawn by seating its
  // n(j, k) customers one at a time, the i-th (from 0) opening a table with
  // probability c / (c + i), whose count has the law s(n, m) c^m G(c) /
  // G(c + n) (Antoniak 1974): n uniforms and no table.  False: by inversion
  // from the caller's table of log Stirling numbers, (T - 1)^2 doubles.
  bool seated_table_counts;
  // A drawn component mean mu = m + R^-1 z, R the upper Cholesky factor of
  // its precision (n + kappa0) K and z the normals: one factorisation and a
  // triangular solve.  False: z U with U^T U the inverse of that precision,
  // formed by a full inverse, as in chordmix 0.1.0 (the same law).
  bool mean_by_solve;
  // The slice sampler's label sweep moves members by their counts alone and
  // forms each component's mean and scatter afresh after it (nothing in the
  // sweep reads them).  False: every move updates them in place, as in
  // chordmix 0.1.0.
  bool scatter_per_sweep;
  // The slice sampler's log densities read the Cholesky factor of K kept
  // from its exact draw (rule exact_gwishart): log|K| from its diagonal and
  // the quadratic form as a sum of squares over its nonzeros, O(p + |E|).
  // False: from K itself, O(p^2), and log|K| by a factorisation of K, the
  // doubles of chordmix 0.1.0 (the two agree to about 1e-13 relative).
  bool factored_densities;
  // A drawn mean mu = m + (c^(1/2) F^T)^-1 z, F the Cholesky factor of K kept
  // from its exact draw (K = F F^T, rule exact_gwishart), c = n + kappa0 and
  // z the normals: one triangular solve over F's nonzeros, O(p + |E|), in
  // place of mean_by_solve's factorisation of c K (the same law).
  bool mean_by_factor;
  // The slice sampler's graph moves make their draws for every component
  // first, in list order, are then scored and decided (on the run's
  // threads), and the parameters are drawn after, component by component.
  // False: each component's graph move and then its parameter draw in
  // turn, as in chordmix 0.1.0 (the same law).
  bool batched_graph_moves;
  // The slice sampler's sweep proposes label swaps of listed components
  // (SwapLabels).  Without them the order of the labels, which the
  // stick-breaking prior weighs, moves only as members move one by one: a
  // start that leaves empty labels before large clusters keeps them for
  // ever in practice, and each such gap draws singletons far beyond their
  // posterior share.  False: no swaps, as in chordmix 0.1.0.
  bool label_swaps;

  // The rules of chordmix 0.1.0.
  static SamplerRules legacy() {
    return SamplerRules{false, false, false, false, false, false, false,
                        false, false, false, false, false, false, false};
  }
  // The rules of the R functions.
  static SamplerRules sound() {
    return SamplerRules{true, true, true, true, true, true, true,
                        true, true, true, true, true, true, true};
  }
};

struct GgmModel {
  // Prior of a component's precision K and mean mu on its graph G:
  //   K ~ G-Wishart_G(delta, prior_scale),  mu | K ~ N(prior_mean, (kappa0 K)^-1).
  // degrees of freedom: proper for every delta > 0, as the density is
  // proportional to |K|^((delta - 2)/2) exp(-tr(K D)/2) (Roverato 2002;
  // Atay-Kayis and Massam 2005)
  double delta;
  Mat prior_scale;                 // p x p, symmetric positive definite
  std::vector<double> prior_mean;  // p entries
  double kappa0;                   // weight of the prior mean, in observations
  // Each vertex pair of a new component's random start graph is an edge with
  // this probability, before the graph is filled in to a decomposable one.
  double edge_prob;
  int n_start;               // components (states) a run starts with
  ConcentrationModel alpha;  // the mixtures' Dirichlet process; the HMM's transitions
  ConcentrationModel gamma;  // the HMM's top level; the mixtures do not read it
  // Whether the scale behind the graph move and the parameter draw carries
  // the prior mean's term (n kappa0 / (n + kappa0)) (mean - m0)(mean - m0)^T,
  // the full posterior scale; false is the form of the .C entry points, in
  // which the prior mean does not reach the graph score.
  bool mean_term;
  SamplerRules rules;
  // Split-merge attempts per sweep of the collapsed Gibbs sampler; the
  // infinite HMM's run moves per sweep.
  int split_merge = 0;
  // The infinite HMM's self-transition prior and its sampler; the .C routine
  // reads neither (no stickiness, one step at a time).
  StickyModel sticky = {};
  IhmmSampler ihmm_sampler = IhmmSampler::Gibbs;
  // Threads for the computations that draw nothing (see parallel.h); any
  // count gives the same results.
  int threads = 1;

  // The dimension p.
  int dim() const { return prior_scale.nrow; }

  // The model of the .C entry points, for dimension p: delta = 3, the identity
  // scale, prior mean 0 with weight 0.01, edge probability 1/2, 5 starting
  // components, every concentration starting at 1 under a gamma(1, 1)
  // prior, and the rules of chordmix 0.1.0.  O(p^2).
  static GgmModel defaults(int p) {
    const ConcentrationModel unit = {1.0, {1.0, 1.0}};
    return GgmModel{3.0, Mat::identity(p), std::vector<double>(p, 0.0), 0.01, 0.5, 5,
                    unit, unit, false, SamplerRules::legacy()};
  }
};

#endif  // CHORDMIX_GGM_MODEL_H
