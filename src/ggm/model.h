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
struct ConcentrationModel {
  double start;
  GammaPrior prior;
};

struct GgmModel {
  // Prior of a component's precision K and mean mu on its graph G:
  //   K ~ G-Wishart_G(delta, prior_scale),  mu | K ~ N(prior_mean, (kappa0 K)^-1).
  double delta;                    // degrees of freedom, > 2 for a proper prior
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

  // The dimension p.
  int dim() const { return prior_scale.nrow; }

  // The model of the .C entry points, for dimension p: delta = 3, the identity
  // scale, prior mean 0 with weight 0.01, edge probability 1/2, 5 starting
  // components, and every concentration starting at 1 under a gamma(1, 1)
  // prior.  O(p^2).
  static GgmModel defaults(int p) {
    const ConcentrationModel unit = {1.0, {1.0, 1.0}};
    return GgmModel{3.0, Mat::identity(p), std::vector<double>(p, 0.0), 0.01, 0.5, 5,
                    unit, unit, false};
  }
};

#endif  // CHORDMIX_GGM_MODEL_H
