// The collapsed Gibbs mixture state.
#include "dpm/collapsed_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/log_gamma.h"
#include "foundation/parallel.h"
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

double DPMState_CLASS::LogPriorWeight(const GGM_CLASS& comp) const {
  const int m = comp.n_obs;
  return (m == 0) ? std::log(alpha) : std::log(static_cast<double>(m));
}

double DPMState_CLASS::PredictiveDistribution(int i, const GGM_CLASS& comp) const {
  return LogPriorWeight(comp) + LogPredictive(i, comp, &comp == spare_.get());
}

// lw_[k] = PredictiveDistribution(i, *comps[k]) for k < K and lw_[K] that of
// the candidate, through ScorePredictives; comps[own] weighed without i.
// The components' scores are read from the batch ahead when it holds i.
bool DPMState_CLASS::ScoreLabels(int i, int own) {
  const int K = n_comp;
  const double* row;
  if (own >= 0 && reads_ahead(i)) {
    row = ahead_.scores.data() + static_cast<std::size_t>(i - ahead_.first) * K;
  } else {
    row_.resize(K);
    if (own >= 0) row_[own] = ScoreLeaving(i, *comps[own]);
    list_.clear();
    for (int k = 0; k < K; k++)
      if (k != own) list_.push_back(comps[k].get());
    others_.resize(list_.size());
    ScorePredictives(i, list_.data(), static_cast<int>(list_.size()), others_.data());
    for (int k = 0, t = 0; k < K; k++)
      if (k != own) row_[k] = others_[t++];
    row = row_.data();
  }
  if (own >= 0 && std::isnan(row[own])) return false;
  for (int k = 0; k < K; k++)
    lw_[k] = (k == own ? std::log(static_cast<double>(comps[k]->n_obs - 1))
                       : LogPriorWeight(*comps[k])) +
             row[k];
  const GGM_CLASS* candidate = spare_.get();
  ScorePredictives(i, &candidate, 1, lw_.data() + K);
  lw_[K] = LogPriorWeight(*spare_) + lw_[K];
  return true;
}

void DPMState_CLASS::ScoreAhead(int first) {
  const int K = n_comp;
  const int count = std::min(ahead_.batch, n_data - first);
  for (int k = 0; k < K; k++) {
    poll_interrupt();
    PrepareLeaving(*comps[k]);
  }
  ahead_.first = first;
  ahead_.count = count;
  ahead_.scores.resize(static_cast<std::size_t>(count) * K);
  const int threads = std::min(std::max(1, model.threads), kMaxParallelTeam);
  if (static_cast<int>(thread_scratch_.size()) < threads) thread_scratch_.resize(threads);
  parallel_for(threads, count, [&](int t, int r) {
    const int i = first + r;
    double* row = ahead_.scores.data() + static_cast<std::size_t>(r) * K;
    for (int k = 0; k < K; k++) {
      const GGM_CLASS& comp = *comps[k];
      row[k] = xi[i] == k ? ScoreLeaving(i, comp, thread_scratch_[t])
                          : ScorePredictive(i, comp, thread_scratch_[t]);
    }
  });
  ahead_.valid = true;
  // A batch read to its end: the next may be longer.
  ahead_.batch = std::min(kAheadMax, 2 * ahead_.batch);
}

void DPMState_CLASS::DropAhead() {
  if (!ahead_.valid) return;
  ahead_.valid = false;
  ahead_.batch = std::max(kAheadMin, ahead_.batch / 4);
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
  const bool kept = model.rules.cached_factors;
  // On several threads the densities of the observations ahead are scored
  // in batches while the components stand; any change of a component drops
  // the batch (the graphs moved since the last sweep).
  const bool ahead = kept && sound && model.threads > 1;
  ahead_.valid = false;
  for (int i = 0; i < n_data; i++) {
    const int c = xi[i];
    // With kept factors, an observation that is not alone is weighed
    // against its own component without it by the lemma, and the
    // component is changed only if the observation leaves: most stay, and
    // their components keep their factors and their exact scatter.
    bool staying = kept && sound && comps[c]->n_obs > 1;
    if (!staying) {
      DropAhead();
      xi[i] = -1;
      comps[c]->DropObs(X, i);
    } else if (ahead && !reads_ahead(i)) {
      ScoreAhead(i);
    }
    const bool alone = comps[c]->n_obs == 0;
    if (alone && sound) {
      spare_ = std::move(comps[c]);
      spare_->terms.valid = false;
    }
    if (alone) remove(c);

    const int K = n_comp;
    std::vector<double>& lw = lw_;
    lw.resize(K + 1);
    // With kept factors every density is scored after the candidate's draw,
    // all at once; they draw nothing, so the draws stay in their order.
    if (!kept) {
      for (int k = 0; k < K; k++) {
        poll_interrupt();
        lw[k] = PredictiveDistribution(i, *comps[k]);
      }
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
    if (staying && !ScoreLabels(i, c)) {
      staying = false;
      DropAhead();
      xi[i] = -1;
      comps[c]->DropObs(X, i);
    }
    if (kept && !staying) {
      ScoreLabels(i);
    } else if (!kept) {
      lw[K] = PredictiveDistribution(i, *spare_);
    }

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
    if (staying && z == c) continue;
    DropAhead();
    if (staying) comps[c]->DropObs(X, i);
    if (z == K) append(std::move(spare_));
    comps[z]->AddObs(X, i);
  }
}

// One split-merge move (Dahl 2003, the sequentially allocated merge-split
// sampler; Jain and Neal 2004 for the move set), over labels and graphs with
// the means and precisions integrated out.  Two observations i != j are
// drawn.  In one component, the split proposal keeps the component's graph
// for i's part and gives j's part a reservoir graph (chosen uniformly, after
// a graph move under the prior); the other members, in a random order, join
// i's or j's part with probability proportional to the part's size times the
// predictive density there.  In two components, the merge proposal keeps
// i's graph and passes j's to the reservoir.  With m(.) the marginal
// likelihood and q the probability of the allocation, a split is accepted
// with probability
//   min(1, alpha Gamma(n_a) Gamma(n_b) / Gamma(n_a + n_b)
//          m(X_a | G) m(X_b | G') / (m(X_a + X_b | G) q)),
// a merge with the reciprocal of that ratio for the split that would undo
// it.  The graph prior's factor of the new part cancels against the
// reservoir's, whose graph it was, and the uniform choice of a reservoir
// graph against the uniform place it returns to, so no normalising constant
// of the graph prior enters.
// Draws: two uniforms for the pair, one per member but one for the order,
// the reservoir's for a split and one uniform per allocation, then one
// uniform to accept.
// Time: O(s (p^2 + c_J(p))) for s members of the components involved.
void DPMState_CLASS::SplitMerge() {
  if (n_data < 2) return;
  SplitLaunch& launch = launch_;
  int i, j;
  ChoosePair(i, j, launch.order);
  const int ci = xi[i];
  const int cj = xi[j];
  if (ci != cj) {
    Merge(i, j);
    return;
  }
  // The launch parts: i's with i's graph, j's with a reservoir graph.
  CopyGraphInto(launch.a, *comps[ci]);
  launch.b = std::make_unique<GGM_CLASS>(model, false);
  const int table = reservoir_.Offer(n_data + 1 - n_comp, *launch.b);
  std::vector<double>& draws = draws_;
  draws.resize(launch.order.size());
  for (double& u : draws) u = unif_rand();
  Allocate(i, j, draws.data(), launch);
  const int na = launch.a->n_obs;
  const int nb = launch.b->n_obs;
  const double log_split = std::log(alpha) + log_gamma(na) + log_gamma(nb) -
                           log_gamma(na + nb) + launch.fit - LogMarginal(*comps[ci]) -
                           launch.log_q;
  sampler::check_log_weights(&log_split, 1, nullptr, "observation", i);
  if (std::log(unif_rand()) < log_split) {
    launch.a->SettleScatter(X);
    launch.b->SettleScatter(X);
    reservoir_.Take(table);
    comps[ci] = std::move(launch.a);
    const int new_label = n_comp;
    append(std::move(launch.b));
    xi[j] = new_label;
    for (std::size_t t = 0; t < launch.order.size(); t++)
      if (launch.to_b[t]) xi[launch.order[t]] = new_label;
  } else {
    reservoir_.Return(table, *launch.b);
  }
}

// The merge of i's and j's components.  Its reverse split would keep both
// graphs and allocate every member to the part it is in, so the parts'
// marginal likelihood is that of the two components, in closed form, and
// the log acceptance is -(s - log q) with
//   s = log alpha + log Gamma(n_a) + log Gamma(n_b) - log Gamma(n_a + n_b)
//       + log m(X_a | G_a) + log m(X_b | G_b) - log m(X_a + X_b | G_a)
// and q <= 1 the probability of the reverse allocation.  A uniform u with
// log u >= -s rejects whatever q is, so q, the one part that costs a pass
// over the members, is computed only when the move might be taken: most
// merges of well-separated clusters end after three marginal likelihoods.
// Draws: the accept uniform, as a merge that computes q.
// Time: O(p^2 + c_J(p)), plus O(s (p^2 + c_J(p))) for s members when q is
// needed.
void DPMState_CLASS::Merge(int i, int j) {
  SplitLaunch& launch = launch_;
  const int ci = xi[i];
  const int cj = xi[j];
  std::unique_ptr<GGM_CLASS>& merged = merged_;
  MergedOn(ci, cj, merged);
  const int na = comps[ci]->n_obs;
  const int nb = comps[cj]->n_obs;
  const double s = std::log(alpha) + log_gamma(na) + log_gamma(nb) - log_gamma(na + nb) +
                   LogMarginal(*comps[ci]) + LogMarginal(*comps[cj]) - LogMarginal(*merged);
  sampler::check_log_weights(&s, 1, nullptr, "observation", i);
  if (!MergeAccepted(i, j, s, launch)) return;
  reservoir_.Put(*comps[cj]->graph);
  comps[ci] = std::move(merged);
  for (int k = 0; k < n_data; k++)
    if (xi[k] == cj) xi[k] = ci;
  remove(cj);
}

// One sweep: the concentration, the labels, the model's split-merge
// attempts (none under the rules of chordmix 0.1.0), the graphs.
//
// Time complexity: that of UpdateXi and UpdateG.
void DPMState_CLASS::UpdateState() {
  UpdateAlpha();
  UpdateXi();
  for (int t = 0; t < model.split_merge; t++) SplitMerge();
  UpdateG();
}
