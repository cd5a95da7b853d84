// The collapsed Gibbs mixture state.
#include "dpm/collapsed_state.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/constants.h"
#include "foundation/host.h"
#include "foundation/random.h"
#include "ggm/gwish_constants.h"
#include "graph/graph.h"
#include "sampler/concentration.h"
#include "sampler/run_stop.h"

// Builds the sampler state.
//
// data: the n x p observations, column-major (copied, never written), p =
// model.dim(); n >= 1; model: the run's model (kept by the state), with
// K0 = model.n_start >= 1 starting components and alpha starting at
// model.alpha.start.  Each component gets a random decomposable graph,
// relisted by the clique search, then every observation a uniformly drawn
// label, or its label in start (0-based, below K0) when the caller gives a
// starting partition.  Draws: the graphs' uniforms, component 0 first, then
// one uniform per observation without a start.
//
// Time complexity: O(K0 c(p) + n p^2), c(p) the cost of making one random
// graph decomposable.
DPMState_CLASS::DPMState_CLASS(const double* data, int n, GgmModel model, const int* start)
    : ComponentState(data, n, std::move(model)), alpha(this->model.alpha.start),
      reservoir_(this->model) {
  populate([](GGM_CLASS& c) { c.ListCliques(); }, start);
  // An empty listed component would weigh alpha as a second new-cluster
  // option; the sound rules drop them.
  if (this->model.rules.reservoir_graphs) {
    for (int k = n_comp - 1; k >= 0; k--)
      if (comps[k]->n_obs == 0) remove(k);
  }
}

// Log weight of observation i joining comp: the log Chinese-restaurant weight
// (ln of the member count, or ln alpha for a component without members) plus
// the log posterior predictive density of the observation under the model's
// Normal-G-Wishart prior on comp's graph.
//
// i: the observation (a row of X, not a member of comp); comp: a component
// with current clique and separator lists.  The density is the ratio of
// G-Wishart normalising constants of the posterior scales with and without the
// observation (Dawid and Lauritzen, 1993; Roverato, 2000), times
// (2 pi)^(-p/2) (kappa_m / kappa_{m+1})^(p/2), kappa_m = m + kappa0.  kappa at
// m + 1 is formed twice, as (m + 1) + kappa0 and as 1 + kappa_m: the two
// differ in the last bit for some m, and each stands where it always has.
// Draws nothing.  The parts that do not depend on the observation (the
// scale and mean without it and the prior half of the ratio) are kept in
// comp.terms until comp's members or graph change.
//
// Time complexity: O(p^2 + sum over cliques and separators of their size^3),
// half of it only when comp.terms must be rebuilt.
double DPMState_CLASS::PredictiveDistribution(int i, const GGM_CLASS& comp) const {
  const int m = comp.n_obs;
  const int p = dim;
  const double w0 = (m == 0) ? std::log(alpha) : std::log(static_cast<double>(m));
  const double kappa0 = model.kappa0;
  const double kappa_m = m + kappa0;
  GGM_CLASS::PredictiveTerms& terms = comp.terms;
  if (!terms.valid) {
    const std::vector<double>& xbar = comp.mean;
    const std::vector<double>& mu0 = model.prior_mean;
    std::vector<double>& mu_m = terms.mean;
    mu_m.resize(p);
    for (int j = 0; j < p; j++) mu_m[j] = (xbar[j] * m + mu0[j] * kappa0) / kappa_m;
    Mat& Dm = terms.D;
    Dm = comp.D_post;
    // Each entry is its own expression: down the columns, as stored.
    for (int b = 0; b < p; b++)
      for (int a = 0; a < p; a++)
        Dm.set(a, b, Dm.get(a, b) - kappa_m * mu_m[a] * mu_m[b] + m * xbar[a] * xbar[b] +
                         kappa0 * mu0[a] * mu0[b]);
    // Every candidate has the same scale without the observation, so its
    // prior terms are looked up by vertex list.
    JgCaches caches{(&comp == spare_.get()) ? &candidate_terms_ : nullptr, &parts_, &work_};
    jg_prepare(comp.graph.get(), Dm, m + model.delta, 1, terms.jg, caches);
    terms.valid = true;
  }
  const std::vector<double>& mu_m = terms.mean;
  const Mat& Dm = terms.D;

  const double kappa_m1 = (m + 1) + kappa0;
  mu_m1_.resize(p);
  for (int j = 0; j < p; j++) mu_m1_[j] = (mu_m[j] * kappa_m + X.get(i, j)) / (1 + kappa_m);

  if (dm1_.nrow != p) dm1_ = Mat(p, p);
  for (int b = 0; b < p; b++) {
    const double xb = X.get(i, b);
    for (int a = 0; a < p; a++)
      dm1_.set(a, b, Dm.get(a, b) - kappa_m1 * mu_m1_[a] * mu_m1_[b] +
                         X.get(i, a) * xb + kappa_m * mu_m[a] * mu_m[b]);
  }

  const double J = jg_with_prior(comp.graph.get(), terms.jg, dm1_, work_);
  const double half_p = p / 2.0;
  const double result = w0 + (J + (-half_p * kLog2Pi + half_p * std::log(kappa_m / kappa_m1)));
  return result;
}

// Draws a new concentration alpha under the model's gamma prior by the
// auxiliary-variable method of Escobar and West (1995), see
// draw_dp_concentration: alpha given the partition is its conditional, as
// the labels are collapsed.  K counts every listed component, also those the
// start left without members under the rules of chordmix 0.1.0 (the sound
// rules drop them).  Draws: one beta, one uniform, one gamma, in that order;
// none when alpha is fixed.
//
// Time complexity: O(1).
void DPMState_CLASS::UpdateAlpha() {
  if (model.alpha.fixed) return;
  alpha = draw_dp_concentration(alpha, n_comp, n_data, model.alpha.prior);
}

// Reallocates every observation in turn (Neal 2000, Algorithm 8 with one
// auxiliary component; the means and precisions are integrated out, so a
// component's one parameter is its graph).  The observation leaves its
// component; every remaining component is weighed by its member count times
// the predictive density, and one candidate graph by alpha times its
// density; the candidate that wins becomes a new component at the end of the
// list.  Which graph is the candidate is the rule model.rules.reservoir_graphs:
//
// Sound: an observation that was alone offers its own graph (Algorithm 8
// requires it among the candidates), and its component is set aside rather
// than deleted; if it joins another component, its graph goes to the
// reservoir.  Any other observation is offered one of the reservoir's
// L - K graphs, chosen uniformly (L = n + 1 tables, K components), after a
// graph move under the prior.  Algorithm 8 over all L - K empty tables gives
// each alpha / (L - K); drawing one table uniformly and weighing it alpha
// satisfies detailed balance with the same stationary law: a move from
// component k to the table j has probability (1 / (L - K)) alpha f_j / Z_j
// and the reverse n_k f_k / Z_j, with Z_j the weights' sum in both.
//
// Chordmix 0.1.0: the observation's component is removed when it empties
// (its graph lost), and a fresh random graph (independent edges, then
// minimal fill-in) is the candidate.
//
// Draws per observation: sound, one uniform for the table (none for a
// singleton), a start graph's uniforms the first time a table is looked at,
// two uniforms of the graph move, then one uniform for the label; 0.1.0, the
// candidate graph's p(p-1)/2 uniforms, then the label's uniform.
//
// Time complexity: O(n (K + 1) (p^2 + c_J(p)) + n c(p)), c_J the cost of one
// normalising-constant ratio and c(p) that of a candidate graph.
void DPMState_CLASS::UpdateXi() {
  const bool sound = model.rules.reservoir_graphs;
  for (int i = 0; i < n_data; i++) {
    const int c = xi[i];
    xi[i] = -1;
    comps[c]->DropObs(X, i);
    const bool alone = comps[c]->n_obs == 0;
    if (alone && sound) {
      spare_ = std::move(comps[c]);
      spare_->terms.valid = false;
    }
    if (alone) remove(c);

    const int K = n_comp;
    std::vector<double>& lw = lw_;
    lw.resize(K + 1);
    for (int k = 0; k < K; k++) {
      poll_interrupt();
      lw[k] = PredictiveDistribution(i, *comps[k]);
    }

    // A candidate that lost is redrawn for the next observation rather than
    // built anew: the same draws, no allocation.
    if (!spare_) spare_ = std::make_unique<GGM_CLASS>(model, false);
    poll_interrupt();
    int table = -1;
    if (!sound)
      spare_->DrawCandidateGraph();
    else if (!alone)
      table = reservoir_.Offer(n_data + 1 - K, *spare_);
    poll_interrupt();
    lw[K] = PredictiveDistribution(i, *spare_);

    sampler::check_log_weights(lw.data(), K + 1, nullptr, "observation", i);
    logs_to_probs(lw.data(), K + 1);
    sampler::check_probabilities(lw.data(), K + 1, nullptr, "observation", i);
    const int z = draw_index(K + 1, lw.data());
    xi[i] = z;
    if (sound) {
      if (z == K && table >= 0) reservoir_.Take(table);
      if (z < K && table >= 0) reservoir_.Return(table, *spare_);
      if (z < K && alone) reservoir_.Put(*spare_->graph);
    }
    if (z == K) append(std::move(spare_));
    comps[z]->AddObs(X, i);
  }
}

// One sweep: the concentration, the labels, the graphs.
//
// Time complexity: that of UpdateXi and UpdateG.
void DPMState_CLASS::UpdateState() {
  UpdateAlpha();
  UpdateXi();
  UpdateG();
}
