// The slice-sampler mixture state.
#include "dpm/slice_state.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/log_gamma.h"
#include "foundation/parallel.h"
#include "foundation/constants.h"
#include "foundation/host.h"
#include "foundation/random.h"
#include "graph/graph.h"
#include "sampler/concentration.h"
#include "sampler/run_stop.h"

namespace {

// 1 minus every weight, subtracted in index order: the stick mass that no
// listed component holds.
double unlisted_mass(const std::vector<double>& w) {
  double r = 1.0;
  for (double wk : w) r -= wk;
  return r;
}

// The weights summed in index order.
double listed_mass(const std::vector<double>& w) {
  double s = 0.0;
  for (double wk : w) s += wk;
  return s;
}

}  // namespace

// Builds the sampler state.
//
// data: the n x p observations, column-major (copied, never written), p =
// model.dim(); n >= 1; model: the run's model (kept by the state), with
// K0 = model.n_start >= 1 starting components and alpha starting at
// model.alpha.start.  Each component gets a random decomposable graph and
// parameters; every observation a uniformly drawn label (or its label in
// start, 0-based below K0, without a draw); then the weights and the slice
// variables are drawn.  The parameters are drawn given the start's members
// under the sound rules, from the prior (before the labels) under chordmix
// 0.1.0's.  Draws, in order: per component its graph's uniforms (0.1.0:
// and its parameter draws), one uniform per observation without a start,
// (sound: the parameter draws, component by component,) K0 betas, n
// uniforms.
//
// Time complexity: O(K0 (c(p) + p^3) + n p^2), c(p) the cost of making one
// random graph decomposable.
DPMSliceState_CLASS::DPMSliceState_CLASS(const double* data, int n, GgmModel model,
                                         const int* start)
    : ComponentState(data, n, std::move(model)), u(n), alpha(this->model.alpha.start),
      reservoir_(this->model) {
  if (this->model.rules.slice_conditionals) {
    // The start's parameters given its members, so that the first labels
    // are scored by parameters that fit them, not by prior draws.
    populate([](GGM_CLASS& c) { c.ListCliques(); }, start);
    for (const std::unique_ptr<GGM_CLASS>& c : comps) c->SampleParams();
  } else {
    populate(
        [](GGM_CLASS& c) {
          c.ListCliques();
          c.SampleParams();
        },
        start);
  }
  w.resize(n_comp);
  UpdateW();
  UpdateU();
}

// Log density of observation i under the normal distribution with mean
// comp->mu and precision comp->K:
// 0.5 ln|K| - (p/2) ln(2 pi) - 0.5 (x - mu) K (x - mu)^T, under the rule
// factored_densities from K's factor when it has one.  Draws nothing.
//
// Time complexity: O(p^3); O(p + |E|) from the factor.
double DPMSliceState_CLASS::PredictiveDistribution(int i, const GGM_CLASS& comp) const {
  DensityScratch scratch;
  return LogDensity(i, comp, KLogDetOf(comp), scratch);
}

double DPMSliceState_CLASS::KLogDetOf(const GGM_CLASS& comp) const {
  const bool factored = model.rules.factored_densities && comp.k_factor.valid;
  return factored ? comp.k_factor.log_det : comp.KLogDet();
}

namespace {

// d^T K d for a symmetric K, from its upper triangle: each column's diagonal
// term plus twice its part above the diagonal.  O(p^2 / 2) multiply-adds,
// no BLAS call.
double symmetric_quad_form(const std::vector<double>& d, const Mat& K) {
  const int p = K.nrow;
  double q = 0.0;
  for (int b = 0; b < p; b++) {
    const double* col = K.data.data() + static_cast<std::size_t>(b) * p;
    double above = 0.0;
    for (int a = 0; a < b; a++) above += col[a] * d[a];
    q += d[b] * (col[b] * d[b] + 2.0 * above);
  }
  return q;
}

}  // namespace

double DPMSliceState_CLASS::LogDensity(int i, const GGM_CLASS& comp, double k_log_det,
                                       DensityScratch& scratch) const {
  std::vector<double>& x = scratch.row;
  x.resize(dim);
  for (int j = 0; j < dim; j++) x[j] = X.get(i, j);
  return LogDensity(x.data(), comp, k_log_det, scratch);
}

double DPMSliceState_CLASS::LogDensity(const double* x, const GGM_CLASS& comp, double k_log_det,
                                       DensityScratch& scratch) const {
  const int p = dim;
  Mat& d = scratch.d;
  if (d.ncol != p) d = Mat(1, p);
  for (int j = 0; j < p; j++) d.set(0, j, x[j] - comp.mu[j]);
  double t = 0.5 * k_log_det - (p * 0.5) * kLog2Pi;
  double q;
  if (model.rules.factored_densities && comp.k_factor.valid)
    q = factor_quad_form(comp.k_factor, d.data.data());
  else if (model.rules.direct_quad_forms)
    q = symmetric_quad_form(d.data, comp.K);
  else
    q = quad_form(d, comp.K, scratch.work);
  t = t - 0.5 * q;
  return t;
}

double DPMSliceState_CLASS::KnownLogDet(int k) {
  if (log_det_known_.size() <= static_cast<std::size_t>(k)) {
    log_det_known_.resize(k + 1, 0);
    log_det_.resize(k + 1, 0.0);
  }
  if (log_det_known_[k] == 0) {
    log_det_[k] = KLogDetOf(*comps[k]);
    log_det_known_[k] = 1;
  }
  return log_det_[k];
}

double DPMSliceState_CLASS::Score(int i, int k) {
  FinishParams(k);
  return LogDensity(i, *comps[k], KnownLogDet(k), density_scratch_.at(0));
}

// Draws a new concentration alpha under the model's gamma prior.  The sound
// rules draw it given the labelled allocation (UpdateAlphaLabelled).  Those
// of chordmix 0.1.0 use the auxiliary-variable method of Escobar and West
// (1995), see draw_dp_concentration, counting only the components that have
// members (empty ones stay listed here): that is alpha's conditional given
// the partition, not given the labels the slice sampler keeps.  Draws: one
// beta, one uniform, one gamma; none when alpha is fixed.
//
// Time complexity: O(M).
void DPMSliceState_CLASS::UpdateAlpha() {
  if (model.alpha.fixed) return;
  if (model.rules.slice_conditionals) {
    UpdateAlphaLabelled();
    return;
  }
  int occupied = 0;
  for (const std::unique_ptr<GGM_CLASS>& c : comps)
    if (c->n_obs > 0) occupied++;
  alpha = draw_dp_concentration(alpha, occupied, n_data, model.alpha.prior);
}

// alpha given the labelled allocation z, the sticks integrated out.  With
// n_k members in component k, m_k in the components after it and K* the
// last component with members,
//   p(alpha | z) ∝ p(alpha) prod_{k <= K*} alpha B(1 + n_k, alpha + m_k),
// the stick-breaking law of the labels (Kalli, Griffin and Walker 2011).
// One data-augmentation step leaves it invariant: sticks
// v_k ~ beta(1 + n_k, alpha + m_k) for k <= K*, then
// alpha ~ gamma(a + K*, rate b - sum log(1 - v_k)).  The sticks drawn here
// are auxiliary; UpdateW draws the state's afresh under the new alpha.
// Draws: K* betas (of 1 - v_k), one gamma.  Time: O(M).
void DPMSliceState_CLASS::UpdateAlphaLabelled() {
  int last = -1;
  int later = 0;
  for (int k = 0; k < n_comp; k++) {
    if (comps[k]->n_obs > 0) last = k;
    later += comps[k]->n_obs;
  }
  double log_rest = 0.0;
  for (int k = 0; k <= last; k++) {
    later -= comps[k]->n_obs;
    // 1 - v_k directly: near 1 its complement would round to 0.  A draw
    // that underflows counts as the smallest normal double.
    const double rest = Rf_rbeta(alpha + later, 1.0 + comps[k]->n_obs);
    log_rest += std::log(rest > 0.0 ? rest : DBL_MIN);
  }
  const GammaPrior& prior = model.alpha.prior;
  alpha = Rf_rgamma(prior.shape + (last + 1), 1.0 / (prior.rate - log_rest));
}

// Reallocates every observation in turn (the slice sampler of Walker, 2007,
// in the form of Kalli, Griffin and Walker, 2011).  First the list is extended
// until the unlisted stick mass is at most the observation's slice, so that
// every component that could exceed the slice is listed; then the observation
// leaves its component (which stays listed even when empty) and joins one of
// the components whose weight exceeds its slice, with probability
// proportional to its normal density there.  A candidate's K and mu drawn
// since it was last scored are formed first (FinishParams).  Draws per
// observation: those of any expansions, then one uniform for the label.
// Each candidate's log|K| is taken once per sweep.
//
// The densities read the parameters and weights alone, which only an
// expansion changes: between two observations that expand, every density is
// scored first, on model.threads threads, then the labels are drawn in
// order, the same doubles and draws as one observation at a time.
//
// Time complexity: O(n M p^2 + M p^3) plus the expansions.
void DPMSliceState_CLASS::UpdateXi() {
  // A K written between sweeps is seen: each log-determinant is taken anew
  // from KLogDet once per sweep.
  log_det_known_.assign(n_comp, 0);
  log_det_.resize(n_comp, 0.0);
  // Under the rule scatter_per_sweep the counts alone follow the moves
  // (the scores read the parameters only) and the statistics are formed
  // after the sweep.
  const bool by_count = model.rules.scatter_per_sweep;
  // Once the listed weights add up to 1, a further component would get no
  // mass (the unlisted mass could never fall), so expanding stops there.
  auto expands = [&](int i) { return unlisted_mass(w) > u[i] && listed_mass(w) < 1.0; };
  for (int first = 0; first < n_data;) {
    poll_interrupt();
    while (expands(first)) ExpandModel();
    int end = first + 1;
    while (end < n_data && !expands(end)) end++;
    ScoreLabels(first, end);
    for (int i = first; i < end; i++) {
      poll_interrupt();
      const int c = xi[i];
      xi[i] = -1;
      if (by_count)
        comps[c]->n_obs--;
      else
        comps[c]->DropObs(X, i);

      const int M = n_comp;
      lw_.assign(M, 0.0);
      ind_.assign(M, 0);
      const double* scores = &scores_[static_cast<std::size_t>(i - first) * M];
      int n_candidates = 0;
      for (int k = 0; k < M; k++) {
        if (w[k] > u[i]) {
          ind_[k] = 1;
          lw_[k] = scores[k];
          n_candidates++;
        }
      }
      // u[i] lies below the weight of the observation's own component unless
      // rounding of a vanishing weight made them equal; then that component
      // stays the only candidate rather than the probabilities turning 0/0.
      if (n_candidates == 0) {
        ind_[c] = 1;
        lw_[c] = Score(i, c);
      }

      sampler::check_log_weights(lw_.data(), M, ind_.data(), "observation", i);
      logs_to_probs_ind(lw_.data(), M, ind_.data());
      weights_to_probs(lw_.data(), M);
      sampler::check_probabilities(lw_.data(), M, nullptr, "observation", i);
      const int z = draw_index(M, lw_.data());
      xi[i] = z;
      if (by_count)
        comps[z]->n_obs++;
      else
        comps[z]->AddObs(X, i);
    }
    first = end;
  }
  if (by_count) Restate();
}

void DPMSliceState_CLASS::ScoreLabels(int first, int end) {
  const int M = n_comp;
  const int p = dim;
  double lowest = u[first];
  for (int i = first; i < end; i++) lowest = std::min(lowest, u[i]);
  // Each candidate of some slice in the range formed once, here, so that the
  // loop below only reads the components.
  long work = 0;
  for (int k = 0; k < M; k++) {
    if (w[k] > lowest) {
      poll_interrupt();
      FinishParams(k);
      KnownLogDet(k);
    }
  }
  // Multiply-adds per density: K's upper triangle, or the factor's entries.
  std::vector<long>& cost = density_cost_;
  cost.assign(M, 0);
  for (int k = 0; k < M; k++) {
    const PrecisionFactor& f = comps[k]->k_factor;
    cost[k] = model.rules.factored_densities && f.valid ? static_cast<long>(f.row.size()) + p
                                                        : static_cast<long>(p) * (p + 1) / 2 + p;
  }
  for (int i = first; i < end; i++)
    for (int k = 0; k < M; k++) work += w[k] > u[i] ? cost[k] : 0;
  const int threads = work >= kParallelLabelWork ? std::min(std::max(1, model.threads), kMaxParallelTeam) : 1;
  if (static_cast<int>(density_scratch_.size()) < threads) density_scratch_.resize(threads);
  scores_.resize(static_cast<std::size_t>(end - first) * M);
  parallel_for(threads, end - first, [&](int t, int r) {
    const int i = first + r;
    DensityScratch& scratch = density_scratch_[t];
    scratch.x.resize(p);
    for (int j = 0; j < p; j++) scratch.x[j] = X.get(i, j);
    double* out = &scores_[static_cast<std::size_t>(r) * M];
    for (int k = 0; k < M; k++)
      if (w[k] > u[i]) out[k] = LogDensity(scratch.x.data(), *comps[k], log_det_[k], scratch);
  });
}

void DPMSliceState_CLASS::Restate() {
  members_.resize(n_comp);
  for (std::vector<int>& m : members_) m.clear();
  for (int i = 0; i < n_data; i++) members_[xi[i]].push_back(i);
  // Each component its own statistics from its own rows: the same doubles
  // on any thread count.
  const long work = static_cast<long>(n_data) * dim * dim / 2;
  const int threads = work >= kParallelLabelWork ? model.threads : 1;
  parallel_for(threads, n_comp, [&](int, int k) { comps[k]->Restate(X, members_[k]); });
}

// For each component in list order, one graph move and then fresh
// parameters given the new graph; components without members included.
// Under the rule batched_graph_moves every move draws first (DrawGraphMoves),
// the moves are decided together (DecideGraphs: on several threads, each
// with its parameter draw's part that draws nothing, PlanParams), and the
// parameter draws follow (UpdateParams): the same doubles and draws for any
// thread count.  Under the sound rules the kept unlisted graphs then take
// one graph move each.  The parameters' draws are made here, their
// products when UpdateXi first scores the component: an empty component
// whose weight no slice falls below is drawn again before anything reads
// its K.
//
// Time complexity: O(M) graph moves and parameter draws, O(M p^2) besides
// the draws.
void DPMSliceState_CLASS::UpdateGGM() {
  if (!model.rules.batched_graph_moves) {
    for (int k = 0; k < n_comp; k++) {
      poll_interrupt();
      comps[k]->UpdateG();
      DrawParams(k);
    }
    RefreshReservoir();
    return;
  }
  DecideGraphs(DrawGraphMoves());
  UpdateParams();
}

int DPMSliceState_CLASS::GraphMoveThreads() const {
  // A graph scan costs about p^2 steps and more: below kParallelMoveWork
  // steps over the components, starting the team costs more than it saves.
  const bool shared = static_cast<long>(n_comp) * dim * dim >= kParallelMoveWork;
  return shared ? std::min(std::max(1, model.threads), kMaxParallelTeam) : 1;
}

int DPMSliceState_CLASS::DrawGraphMoves() {
  for (int k = 0; k < n_comp; k++) {
    poll_interrupt();
    comps[k]->DrawMove();
  }
  return n_comp;
}

void DPMSliceState_CLASS::StartDecisions(int count) {
  if (draws_.size() < static_cast<std::size_t>(n_comp)) draws_.resize(n_comp);
  if (decision_.size() < static_cast<std::size_t>(count))
    decision_ = std::vector<std::atomic<int>>(count);
  for (int k = 0; k < count; k++) decision_[k].store(0, std::memory_order_relaxed);
  decision_error_.assign(count, nullptr);
}

void DPMSliceState_CLASS::ClaimDecision(int k, bool wait) {
  int waiting = 0;
  if (decision_[k].compare_exchange_strong(waiting, 1, std::memory_order_acq_rel)) {
    // The plan after the release: nothing in the loop waits for it.
    try {
      comps[k]->DecideMove(1, false);
      decision_[k].store(2, std::memory_order_release);
      comps[k]->PlanParams(draws_[k]);
    } catch (...) {
      decision_error_[k] = std::current_exception();
      decision_[k].store(2, std::memory_order_release);
    }
    return;
  }
  // Claimed by a thread that is deciding it now (the loop hands out its
  // items in order, the decisions an attempt reads before the attempt).
  while (wait && decision_[k].load(std::memory_order_acquire) != 2) std::this_thread::yield();
}

void DPMSliceState_CLASS::FinishDecisions(int count) {
  for (int k = 0; k < count; k++)
    if (decision_error_[k]) std::rethrow_exception(decision_error_[k]);
}

void DPMSliceState_CLASS::DecideGraphs(int count) {
  const int threads = GraphMoveThreads();
  if (threads > 1) {
    StartDecisions(count);
    parallel_for_dynamic(threads, count, [&](int, int k) { ClaimDecision(k, false); });
    FinishDecisions(count);
    return;
  }
  for (int k = 0; k < count; k++) {
    poll_interrupt();
    comps[k]->DecideMove(model.threads, true);
  }
}

void DPMSliceState_CLASS::UpdateParams() {
  for (int k = 0; k < n_comp; k++) {
    poll_interrupt();
    DrawParams(k);
  }
  // The draws' products, which draw nothing, for every component at once;
  // on one thread they wait until a K is read.
  const int threads = GraphMoveThreads();
  if (threads > 1)
    parallel_for_dynamic(threads, n_comp, [&](int, int k) { FinishParams(k, false); });
  RefreshReservoir();
}

void DPMSliceState_CLASS::RefreshReservoir() {
  if (!model.rules.reservoir_graphs) return;
  if (!scratch_) scratch_ = std::make_unique<GGM_CLASS>(model, false);
  reservoir_.Refresh(kUnlistedKept, *scratch_);
}

void DPMSliceState_CLASS::DrawParams(int k) {
  if (draws_.size() <= static_cast<std::size_t>(k)) draws_.resize(k + 1);
  comps[k]->DrawParams(draws_[k]);
}

void DPMSliceState_CLASS::FinishParams(int k, bool poll) {
  if (static_cast<std::size_t>(k) < draws_.size() && draws_[k].pending) {
    finish_params(draws_[k], *comps[k], poll);
    if (static_cast<std::size_t>(k) < log_det_known_.size()) log_det_known_[k] = 0;
  }
}

// Draws the stick-breaking weights given the counts (Sethuraman, 1994):
// v_k ~ beta(1 + n_k, alpha + members of the later components),
// w_k = v_k prod_{j<k} (1 - v_j).  Draws: M betas, in list order.
//
// Time complexity: O(M).
void DPMSliceState_CLASS::UpdateW() {
  const int M = n_comp;
  double S = 0.0;
  for (int k = 0; k < M; k++) S += comps[k]->n_obs;
  std::vector<double> v(M);
  for (int k = 0; k < M; k++) {
    S = S - comps[k]->n_obs;
    v[k] = Rf_rbeta(comps[k]->n_obs + 1, alpha + S);
  }
  double q = 1.0;
  for (int k = 0; k < M; k++) {
    w[k] = v[k] * q;
    q = q * (1 - v[k]);
  }
}

// Draws every slice variable, u_i uniform on (0, w[xi[i]]).  Draws: n
// uniforms.
//
// Time complexity: O(n).
void DPMSliceState_CLASS::UpdateU() {
  for (int i = 0; i < n_data; i++) u[i] = unif_rand() * w[xi[i]];
}

// Appends one component: a beta(1, alpha) share of the remaining stick as its
// weight, a graph, and parameters drawn from the prior (formed when first
// scored); no members.  The graph is one of the reservoir's under the sound
// rules (see GraphReservoir), a fresh random one filled in under chordmix
// 0.1.0's.  Draws, in order: one beta, the graph's (0.1.0: p(p-1)/2
// uniforms; sound: one uniform, a start draw's uniforms when new, the graph
// move's two), the parameter draws.
//
// Time complexity: O(M + c(p) + p^3).
void DPMSliceState_CLASS::ExpandModel() {
  const double S = listed_mass(w);
  w.push_back(Rf_rbeta(1.0, alpha) * (1 - S));
  if (model.rules.reservoir_graphs) {
    // The unlisted components' graphs are independent prior draws, so
    // listing one of kUnlistedKept of them, chosen uniformly, in place of
    // the next one is a permutation that keeps their law.
    std::unique_ptr<GGM_CLASS> c = std::make_unique<GGM_CLASS>(model, false);
    reservoir_.Take(reservoir_.Offer(kUnlistedKept, *c));
    append(std::move(c));
  } else {
    append(new_component());
  }
  DrawParams(n_comp - 1);
}

// The log probability of the labels under the stick-breaking prior with the
// sticks integrated out: sum over k up to the last component with members
// of log(alpha B(1 + n_k, alpha + m_k)), m_k the members of the components
// after k (counts: n_k by list index).  Time: O(M).
double DPMSliceState_CLASS::LogLabelPrior(const std::vector<int>& counts) const {
  int last = -1;
  int later = 0;
  for (std::size_t k = 0; k < counts.size(); k++) {
    if (counts[k] > 0) last = static_cast<int>(k);
    later += counts[k];
  }
  double s = 0.0;
  for (int k = 0; k <= last; k++) {
    later -= counts[k];
    s += std::log(alpha) + log_gamma(1.0 + counts[k]) + log_gamma(alpha + later) -
         log_gamma(1.0 + alpha + counts[k] + later);
  }
  return s;
}

// Split-merge moves on the labels and graphs with the parameters, sticks
// and slices integrated out (Dahl 2003; Jain and Neal 2004); UpdateParams
// (or UpdateGGM), UpdateAlpha, UpdateW and UpdateU then draw those from
// their conditionals,
// so the sweep stays a partially collapsed Gibbs sampler (van Dyk and Park
// 2008).  Each attempt draws two observations i != j.  In one component c,
// the split proposal moves j's part into a component without members,
// chosen uniformly among the E of them up to one past the last component
// with members (listed from the reservoir when it is that one), whose graph
// it takes; the other members join i's part or j's with probability
// proportional to the part's size times its predictive density.  In two
// components, the merge proposal moves j's component's members into i's,
// and j's component stays listed without members.  With m(.) the marginal
// likelihood, p(z) the labels' prior (LogLabelPrior) and q the allocation's
// probability, a split is accepted with probability
//   min(1, [p(z') m(X_a | G_c) m(X_b | G_e)] / [p(z) m(X_a + X_b | G_c)] E / q),
// a merge with the reciprocal for the split that would undo it, whose E
// counts j's component among the open ones of the merged labels (a merge
// whose component lies beyond them has no such split and is not made).
//
// The attempts are made in order, each on the labels the ones before it
// left; as most are rejected, up to kSplitMergeBatch of them are planned at
// once as if those before were (PlanAttempt), tried on model.threads
// threads (TryAttempt), and decided in order (AttemptAccepted): the first
// accepted is made, and those after it are planned again on the new labels.
// Their uniforms come from a tape drawn in order as planning reaches them,
// and an attempt planned again reads the same places of it, so a discarded
// attempt's uniforms are those its successor would have drawn: nothing
// decided ever saw them, and the chain is the sequential one on a stream of
// uniforms that does not depend on the number of threads.  A split that
// lists a component (ExpandModel, which draws) is planned only first in its
// batch, so that it happens only when every attempt before it was rejected.
// The graph moves that wait for their decisions (undecided) share the first
// batch's loop: each is decided by the first thread to reach it, or to
// reach an attempt that reads its component, which waits for it; a
// decision reads and writes its own component only, so the attempts read
// the graphs all the moves made.  A component listed by a split has no
// move this sweep.
// Draws per attempt, from the tape: those of ChoosePair, one uniform for the
// empty component and one per allocation for a split, then one to accept;
// besides, ExpandModel's own.  The tape's unused end is dropped.
// Time: O(s (p^2 + c_J(p)) + M) for s members involved, per attempt.
void DPMSliceState_CLASS::SplitMerges(int undecided) {
  const int total = n_data < 2 ? 0 : model.split_merge;
  const int batch = std::min(std::max(total, 1), kSplitMergeBatch);
  if (static_cast<int>(attempts_.size()) < batch) attempts_.resize(batch);
  tape_.clear();
  std::size_t pos = 0;
  for (int done = 0; done < total;) {
    poll_interrupt();
    int count = 0;
    long work = 0;
    while (count < batch && done + count < total) {
      const std::size_t before = pos;
      if (!PlanAttempt(attempts_[count], pos, count == 0)) {
        pos = before;
        break;
      }
      work += static_cast<long>(attempts_[count].launch.order.size()) + 2;
      count++;
    }
    const int threads = std::min(std::max(1, model.threads), kMaxParallelTeam);
    const bool shared = model.rules.cached_factors && threads > 1;
    const bool attempts_shared =
        shared && count > 1 && work * dim * dim >= kParallelMoveWork;
    // The graph moves waiting for their decisions are decided among the
    // first batch's attempts, each before the attempts that read its
    // component, when either is long enough to share.
    const bool with_decisions =
        undecided > 0 && shared && (attempts_shared || GraphMoveThreads() > 1);
    const bool parallel = attempts_shared || with_decisions;
    if (undecided > 0 && !with_decisions) {
      DecideGraphs(undecided);
      undecided = 0;
    }
    if (parallel) {
      if (static_cast<int>(launch_scratch_.size()) < threads) launch_scratch_.resize(threads);
      // The longest first: splits by their members, then the merges.
      by_work_.resize(count);
      for (int k = 0; k < count; k++) by_work_[k] = k;
      const auto work_of = [&](int k) {
        const Attempt& a = attempts_[k];
        return a.split ? static_cast<long>(a.launch.order.size()) + 1 : 0L;
      };
      std::stable_sort(by_work_.begin(), by_work_.end(),
                       [&](int a, int b) { return work_of(a) > work_of(b); });
      // Items: an attempt k as k, the decision of component c as -1 - c,
      // each attempt after the decisions it reads.
      const auto read_by = [&](const Attempt& a, int side) {
        return a.none ? -1 : side == 0 ? a.ci : a.target;
      };
      tasks_.clear();
      if (with_decisions) {
        StartDecisions(undecided);
        listed_.assign(undecided, 0);
        for (const int k : by_work_) {
          for (int side = 0; side < 2; side++) {
            const int c = read_by(attempts_[k], side);
            if (c >= 0 && c < undecided && !listed_[c]) {
              listed_[c] = 1;
              tasks_.push_back(-1 - c);
            }
          }
          tasks_.push_back(k);
        }
        for (int c = 0; c < undecided; c++)
          if (!listed_[c]) tasks_.push_back(-1 - c);
      } else {
        tasks_ = by_work_;
      }
      const int waiting = with_decisions ? undecided : 0;
      parallel_for_dynamic(threads, static_cast<int>(tasks_.size()), [&](int t, int item) {
        const int task = tasks_[item];
        if (task < 0) {
          ClaimDecision(-1 - task, false);
          return;
        }
        Attempt& a = attempts_[task];
        for (int side = 0; side < 2; side++) {
          const int c = read_by(a, side);
          if (c >= 0 && c < waiting) ClaimDecision(c, true);
        }
        TryAttempt(a, &launch_scratch_[t]);
      });
      if (with_decisions) {
        FinishDecisions(undecided);
        undecided = 0;
      }
    }
    int taken = -1;
    for (int k = 0; k < count && taken < 0; k++) {
      if (!parallel) TryAttempt(attempts_[k], nullptr);
      if (AttemptAccepted(attempts_[k])) taken = k;
    }
    if (taken < 0) {
      done += count;
      continue;
    }
    MakeMove(attempts_[taken]);
    pos = attempts_[taken].end;
    done += taken + 1;
  }
  if (undecided > 0) DecideGraphs(undecided);
}

bool DPMSliceState_CLASS::PlanAttempt(Attempt& a, std::size_t& pos, bool first) {
  const auto next = [&] {
    if (pos == tape_.size()) tape_.push_back(unif_rand());
    return tape_[pos++];
  };
  ChoosePair(a.i, a.j, a.launch.order, next);
  a.ci = xi[a.i];
  a.cj = xi[a.j];
  a.split = a.ci == a.cj;
  a.none = false;
  a.accepted = false;
  a.error = nullptr;
  // The components a split may move j's part into: those without members
  // up to one past the last with members.  The set is the labels' own, not
  // the list's, whose length depends on the run's past.
  // The last component with members, `except` counted as without.
  auto last_with_members = [&](int except) {
    int last = -1;
    for (int k = 0; k < n_comp; k++)
      if (comps[k]->n_obs > 0 && k != except) last = k;
    return last;
  };
  std::vector<int>& empty = empty_;
  // Open labels up to bound, counting `emptied` as without members.
  auto open_labels = [&](int bound, int emptied) {
    empty.clear();
    for (int k = 0; k <= bound; k++)
      if (k >= n_comp || comps[k]->n_obs == 0 || k == emptied) empty.push_back(k);
  };
  if (a.split) {
    open_labels(last_with_members(-1) + 1, -1);
    a.target = empty[index_of_uniform(next(), static_cast<int>(empty.size()))];
    // One past the list: a component from the reservoir, as ExpandModel
    // lists one; its stick and parameters are drawn again before use.
    if (a.target >= n_comp) {
      if (!first) return false;
      ExpandModel();
    }
    a.draws = pos;
    for (std::size_t t = 0; t < a.launch.order.size(); t++) next();
  } else {
    a.target = a.cj;
    // The merge's reverse split must be able to choose j's component among
    // the merged labels' open ones.
    const int merged_last = last_with_members(a.cj);
    if (a.cj > merged_last + 1) {
      a.none = true;
      a.end = pos;
      return true;
    }
    open_labels(merged_last + 1, a.cj);
    // A merge's reverse allocation puts every member where it is, so its
    // parts are i's and j's components: their counts and marginal
    // likelihoods are known before the allocation, whose probability q
    // alone needs the pass over the members (see DPMState_CLASS::Merge).
    a.prior = SplitPriorRatio(a.ci, a.cj, comps[a.ci]->n_obs, comps[a.cj]->n_obs);
  }
  a.log_empty = std::log(static_cast<double>(empty.size()));
  a.accept = pos;
  next();
  a.end = pos;
  return true;
}

double DPMSliceState_CLASS::SplitPriorRatio(int ci, int target, int na, int nb) const {
  std::vector<int> counts(n_comp);
  for (int k = 0; k < n_comp; k++) counts[k] = comps[k]->n_obs;
  std::vector<int> merged = counts;
  counts[ci] = na;
  counts[target] = nb;
  merged[ci] = na + nb;
  merged[target] = 0;
  return LogLabelPrior(counts) - LogLabelPrior(merged);
}

void DPMSliceState_CLASS::TryAttempt(Attempt& a, LaunchScratch* scratch) const {
  if (a.none) return;
  try {
    SplitLaunch& launch = a.launch;
    if (a.split) {
      CopyGraphInto(launch.a, *comps[a.ci]);
      CopyGraphInto(launch.b, *comps[a.target]);
      Allocate(a.i, a.j, tape_.data() + a.draws, launch, scratch);
      a.whole = LogMarginal(*comps[a.ci]);
      return;
    }
    MergedOn(a.ci, a.cj, a.merged);
    const double fit = LogMarginal(*comps[a.ci]) + LogMarginal(*comps[a.cj]);
    a.s = a.prior + fit - LogMarginal(*a.merged) + a.log_empty;
    // AttemptAccepted stops the run on such a ratio.
    if (std::isnan(a.s) || a.s == HUGE_VAL) return;
    a.accepted = MergeAccepted(a.i, a.j, a.s, tape_[a.accept], launch, scratch);
  } catch (...) {
    a.error = std::current_exception();
  }
}

bool DPMSliceState_CLASS::AttemptAccepted(const Attempt& a) const {
  if (a.error) std::rethrow_exception(a.error);
  if (a.none) return false;
  if (!a.split) {
    sampler::check_log_weights(&a.s, 1, nullptr, "observation", a.i);
    return a.accepted;
  }
  const SplitLaunch& launch = a.launch;
  const double log_split_q = SplitPriorRatio(a.ci, a.target, launch.a->n_obs, launch.b->n_obs) +
                             launch.fit - a.whole + a.log_empty;
  const double log_split = log_split_q - launch.log_q;
  sampler::check_log_weights(&log_split, 1, nullptr, "observation", a.i);
  return std::log(tape_[a.accept]) < log_split;
}

// Accepted: the members move between the listed components, which keep
// their graphs; their parameters are drawn again in UpdateGGM.
void DPMSliceState_CLASS::MakeMove(const Attempt& a) {
  // The parameter plans of the two components are of their old members.
  for (const int k : {a.ci, a.target})
    if (static_cast<std::size_t>(k) < draws_.size()) draws_[k].planned = false;
  if (a.split) {
    for (std::size_t t = 0; t < a.launch.order.size(); t++)
      if (a.launch.to_b[t]) Move(a.launch.order[t], a.target);
    Move(a.j, a.target);
  } else {
    for (int k = 0; k < n_data; k++)
      if (xi[k] == a.cj) Move(k, a.ci);
  }
}

// Metropolis label swaps with the sticks and slices integrated out
// (Papaspiliopoulos and Roberts 2008; Hastie, Liverani and Richardson 2015,
// who trace the slow mixing of the slice sampler on large data to the
// label order).  Each of M proposals (M listed components) draws two
// distinct listed labels uniformly, a symmetric proposal, and exchanges the
// two components, members, graphs and parameters together, which leaves
// the likelihood and the parameters' law unchanged; it is accepted with
// probability min(1, p(z') / p(z)), p the labels' stick-breaking prior
// (LogLabelPrior).  UpdateAlpha, UpdateW and UpdateU then draw the
// concentration, sticks and slices given the new labels, as after the
// split-merge moves.  Draws per proposal: two uniforms for the pair, one to
// accept.  Time: O(M^2 + n).
void DPMSliceState_CLASS::SwapLabels() {
  const int M = n_comp;
  if (M < 2) return;
  std::vector<int> counts(M);
  for (int k = 0; k < M; k++) counts[k] = comps[k]->n_obs;
  // where[k]: the label that component k of the list before the swaps holds.
  std::vector<int> where(M);
  for (int k = 0; k < M; k++) where[k] = k;
  std::vector<int> holder = where;  // holder[label]: the component there
  double current = LogLabelPrior(counts);
  bool moved = false;
  for (int t = 0; t < M; t++) {
    const int a = rand_int(M);
    int b = rand_int(M - 1);
    if (b >= a) b++;
    const double log_u = std::log(unif_rand());
    std::swap(counts[a], counts[b]);
    const double proposed = LogLabelPrior(counts);
    if (!(log_u < proposed - current)) {
      std::swap(counts[a], counts[b]);
      continue;
    }
    current = proposed;
    moved = true;
    std::swap(comps[a], comps[b]);
    if (draws_.size() < static_cast<std::size_t>(M)) draws_.resize(M);
    std::swap(draws_[a], draws_[b]);
    std::swap(holder[a], holder[b]);
    where[holder[a]] = a;
    where[holder[b]] = b;
  }
  if (!moved) return;
  for (int i = 0; i < n_data; i++) xi[i] = where[xi[i]];
}

void DPMSliceState_CLASS::Move(int k, int to) {
  comps[xi[k]]->DropObs(X, k);
  xi[k] = to;
  comps[to]->AddObs(X, k);
}

// One sweep: the labels; under the rule batched_graph_moves the graph
// moves, then the model's split-merge attempts, then the parameters; else
// (chordmix 0.1.0, which makes no attempts) each component's graph move and
// parameters in turn; then the label swaps (sound rules), the
// concentration, the weights, the slices (the rules of chordmix 0.1.0 draw
// the concentration first, from the count of occupied components).
// With the parameters integrated out, the graph moves and the attempts are
// each a kernel on the labels and graphs that keeps their posterior, and the
// parameters are drawn after both, so the sweep stays a partially collapsed
// Gibbs sampler in a fixed order.  The order must not depend on the draws:
// moving the graphs of the components a batch's attempts do not read
// between the attempts would choose it by the attempts' own uniforms, and
// for fixed uniforms an attempt is not a kernel that keeps the posterior,
// so that mixture of orders does not keep it (the exact comparison showed
// an edge probability far off).  Every move is decided before the attempts
// that read its component, the rest beside them: the order stays that of
// all moves first.
//
// Time complexity: that of UpdateXi and UpdateGGM.
void DPMSliceState_CLASS::UpdateState() {
  if (!model.rules.slice_conditionals) UpdateAlpha();
  UpdateXi();
  if (model.rules.batched_graph_moves) {
    SplitMerges(DrawGraphMoves());
    UpdateParams();
  } else {
    SplitMerges();
    UpdateGGM();
  }
  if (model.rules.label_swaps) SwapLabels();
  // Given the labels and parameters: alpha, then the sticks, then the
  // slices, each from its conditional, a blocked draw of all three.
  if (model.rules.slice_conditionals) UpdateAlpha();
  UpdateW();
  UpdateU();
}
