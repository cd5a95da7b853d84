// What the states of the three samplers share: a copy of the data, one label
// per observation, and the list of components the labels point into, with the
// few list operations that must keep labels and list in step.
#ifndef CHORDMIX_SAMPLER_COMPONENT_STATE_H
#define CHORDMIX_SAMPLER_COMPONENT_STATE_H

#include <memory>
#include <vector>

#include "foundation/mat.h"
#include "foundation/random.h"
#include "ggm/ggm_component.h"
#include "ggm/gwish_constants.h"
#include "ggm/model.h"

class ComponentState {
 public:
  const GgmModel model;  // the run's model; every component points at it
  int n_data;            // number of observations (time steps) n
  int dim;               // dimension p
  Mat X;                 // n x p copy of the data, one observation per row
  std::vector<int> xi;   // n labels, positions in comps; -1 while one is redrawn
  int n_comp;            // number of listed components, always comps.size()
  ComponentList comps;   // the components, in list order, owned by the list

  ComponentState(const ComponentState&) = delete;
  ComponentState& operator=(const ComponentState&) = delete;

  // One Metropolis-Hastings move of every component's graph, in list order
  // (see GGM_CLASS::UpdateG).  Draws: two uniforms per component.
  // Time: K graph moves.
  void UpdateG();

  // The log posterior predictive density of row i of X under the model's
  // Normal-G-Wishart prior on comp's graph given comp's members, the means
  // and precisions integrated out.  With candidate, the prior terms are
  // looked up in the memo kept for the new-component candidates, which all
  // share the empty component's scale.  Draws nothing.
  // Time: O(p^2 + sum over cliques and separators of their size cubed).
  // Under the rule cached_factors, PreparePredictive then ScorePredictive.
  double LogPredictive(int i, const GGM_CLASS& comp, bool candidate = false) const;
  // One thread's scratch for ScorePredictive.
  struct PredictiveScratch {
    std::vector<double> centred, work, block;
  };
  // Under the rule cached_factors: makes comp's kept factors those of its
  // scale and its normalising constants' parts current (GGM_CLASS::factors),
  // so that ScorePredictive reads comp only.  Draws nothing; not thread-safe.
  // Time: O(p^2 + sum over blocks of k^3) after a change of graph, O(number
  // of blocks) after a member moved, O(1) otherwise.
  void PreparePredictive(const GGM_CLASS& comp) const;
  // LogPredictive(i, comp) from comp's prepared factors: the log ratio of
  // normalising constants by the matrix determinant lemma (FactorCache::
  // LogRatio).  Reads comp and X only and writes scratch only, so several
  // threads may score at once; NaN when comp's scale was not positive
  // definite.  Time: O(p + sum over cliques and separators of their size
  // squared).
  double ScorePredictive(int i, const GGM_CLASS& comp, PredictiveScratch& scratch) const;
  // out[k] = ScorePredictive(i, *list[k]) for k < count, the components
  // prepared first (in list order, the interrupt checked before each), then
  // scored on model.threads threads when the solves are long enough for that
  // to pay (kParallelScoreWork): the same doubles for any count.  Needs the
  // rule cached_factors.  Time: count times PreparePredictive's and
  // ScorePredictive's.
  void ScorePredictives(int i, const GGM_CLASS* const* list, int count, double* out) const;
  // Under the rule cached_factors: LogPredictive(i, comp without i) for a
  // member i of comp with at least two members, from comp's factors as they
  // stand (FactorCache::LogRatioLeaving), so that an observation that stays
  // where it is leaves its component untouched.  NaN when the lemma would
  // lose digits (the caller then drops i and scores as usual).  Draws
  // nothing; not thread-safe (it prepares comp).  Time: that of
  // PreparePredictive and ScorePredictive.
  double ScoreLeaving(int i, const GGM_CLASS& comp) const;
  // Its two halves: PrepareLeaving makes comp's factors and both halves of
  // its terms current (not thread-safe); the scoring then reads comp and X
  // only and writes scratch only, so several threads may score at once.
  void PrepareLeaving(const GGM_CLASS& comp) const;
  double ScoreLeaving(int i, const GGM_CLASS& comp, PredictiveScratch& scratch) const;
  // From this sum over the components' blocks of their size squared on
  // (FactorCache::work), some tens of microseconds of solves, the
  // predictive densities of one observation are scored in parallel: below,
  // starting the team costs about what it saves.
  static constexpr long kParallelScoreWork = 1L << 16;
  // log m(X_c | G_c) of comp's members under its graph, in closed form.
  // Time: as LogPredictive.
  double LogMarginal(const GGM_CLASS& comp) const;

  // The launch of a split-merge move (Dahl 2003, sequential allocation):
  // two parts, i's and j's, each with its graph, the other members of their
  // components in the order allocated, which part each joined, the marginal
  // likelihood of both parts as the product of the predictive densities
  // (fit), and the log probability of the allocation (log_q).
  struct SplitLaunch {
    std::unique_ptr<GGM_CLASS> a, b;
    std::vector<int> order;
    std::vector<char> to_b;
    double fit = 0.0;
    double log_q = 0.0;
  };
  // Two observations i != j uniformly, and the other members of their
  // components in a uniformly random order.  Draws: two uniforms, then one
  // per member but one, from next() (the host's generator without it).
  // Time: O(n).
  void ChoosePair(int& i, int& j, std::vector<int>& order) const;
  template <class Uniform>
  void ChoosePair(int& i, int& j, std::vector<int>& order, Uniform next) const {
    i = index_of_uniform(next(), n_data);
    j = index_of_uniform(next(), n_data - 1);
    if (j >= i) j++;
    order.clear();
    for (int k = 0; k < n_data; k++)
      if (k != i && k != j && (xi[k] == xi[i] || xi[k] == xi[j])) order.push_back(k);
    for (int t = static_cast<int>(order.size()) - 1; t > 0; t--)
      std::swap(order[t], order[index_of_uniform(next(), t + 1)]);
  }
  // One thread's scratch for the predictive densities: the scale and mean
  // PreparePredictive forms, a table of the normalising constants' parts
  // and ScorePredictive's vectors.  The state keeps its own; launches
  // allocated on several threads at once under the rule cached_factors
  // each have one (the same doubles).
  struct LaunchScratch {
    Mat dm{0, 0};
    std::vector<double> mean;
    NcPartsTable parts;
    PredictiveScratch predictive;
  };
  // Adds i to launch.a and j to launch.b (each holding its graph, no
  // members), then each observation of launch.order in turn: drawn with
  // probability proportional to the part's size times its predictive
  // density, by the uniform draws[t] for the t-th, with draws, else to the
  // part its label says (j's component: b).  Under the rule cached_factors
  // the parts' D_post waits (GGM_CLASS::AddObsDeferred): SettleScatter a
  // part before keeping it.  Without scratch the state's own scratch is
  // used and the interrupt checked; with it (cached_factors only) the call
  // reads the state and writes launch and scratch only, so several threads
  // may allocate at once.  Draws nothing.  Time: O(s (p^2 + c_J)) for s
  // members.
  void Allocate(int i, int j, const double* draws, SplitLaunch& launch,
                LaunchScratch* scratch = nullptr) const;
  // The accept test of a merge of i's and j's components, given s, the log
  // ratio of the reverse split without its allocation's probability q: one
  // uniform u, and the reverse allocation (launch, Allocate without draws)
  // only when log u < -s, as fl(-s + log q) <= -s for log q <= 0 makes
  // log u >= -s a rejection whatever q.  Time: O(1), else that of Allocate.
  bool MergeAccepted(int i, int j, double s, SplitLaunch& launch) const;
  // The same with u given, and Allocate's scratch.  Draws nothing.
  bool MergeAccepted(int i, int j, double s, double u, SplitLaunch& launch,
                     LaunchScratch* scratch) const;
  // A component without members on a copy of c's graph, its lists current,
  // into part: the component part holds, reset (GGM_CLASS::ResetOn), when
  // this state made it, so that a launch's parts cost no allocation from one
  // attempt to the next.  Time: O(p^2) and the clique search.
  void CopyGraphInto(std::unique_ptr<GGM_CLASS>& part, const GGM_CLASS& c) const;
  // The members of components ci and cj together on a copy of ci's graph,
  // their statistics pooled (GGM_CLASS::Pool), into merged as
  // CopyGraphInto.  Split-merge moves, its only callers, run under the
  // sound rules alone.  Time: O(p^2) and the clique search.
  void MergedOn(int ci, int cj, std::unique_ptr<GGM_CLASS>& merged) const;

 protected:
  // Copies the n x p column-major data, p = model.dim(), and keeps the
  // model; no component and no label yet.  Time: O(n p).
  ComponentState(const double* data, int n, GgmModel model);
  ~ComponentState() = default;

  // The start of every sampler: K0 = model.n_start new components, each
  // handed to prepare(GGM_CLASS&) as soon as it is made, then one label per
  // observation, added to its component's statistics: start[i] when the
  // caller gives a starting partition (labels in 0..K0-1, placed without a
  // draw), else drawn uniformly from the K0 (one uniform each).  Draws: the
  // components' (and prepare's), in list order, then n uniforms without a
  // start.  Time: K0 component constructions and n O(p^2) updates.
  template <class Prepare>
  void populate(Prepare prepare, const int* start) {
    for (int k = 0; k < model.n_start; k++) prepare(append(new_component()));
    for (int i = 0; i < n_data; i++) {
      xi[i] = start != nullptr ? start[i] : rand_int(n_comp);
      comps[xi[i]]->AddObs(X, i);
    }
  }

  // A new component with no members, not yet listed (its graph's draws).
  std::unique_ptr<GGM_CLASS> new_component() const;
  // Lists c last and returns it.  Amortised O(1).
  GGM_CLASS& append(std::unique_ptr<GGM_CLASS> c);
  // Removes component c from the list and lowers every label above c by one,
  // so that labels keep pointing at the same components.  Time: O(n + K).
  void remove(int c);

 private:
  // A component without members, under the rule cached_factors, is scored
  // from the prior scale D alone, without kept factors (ScoreEmpty).  Under
  // a diagonal D each block B of its graph is diagonal, log|D_B| a sum of
  // the kept logs and v_B^T D_B^-1 v_B a sum of squares.  Under a full D
  // each block is factored on the spot, which is cheaper than forming and
  // refreshing the component's factors for every graph it is offered, as
  // long as its blocks are small (at most kEmptyBlockMax vertices; larger
  // ones go through the factors).  By block size k = 0..p: the difference
  // of the normalising constants' parts of delta + 1 and delta (without the
  // log-determinant), and the half of delta + 1.
  static constexpr int kEmptyBlockMax = 12;
  bool diagonal_prior_ = false;
  std::vector<double> log_prior_diag_, empty_constant_, empty_half_;
  // PreparePredictive on scratch.
  void PrepareFactors(const GGM_CLASS& comp, LaunchScratch& scratch) const;
  // LogPredictive under the rule cached_factors, on scratch.
  double LaunchPredictive(int i, const GGM_CLASS& comp, LaunchScratch& scratch) const;
  // ScorePredictive for a component without members when scores_empty.
  // Reads comp and X only, writes scratch only.  Time: O(p + sum over blocks
  // of k) under a diagonal D, O(p + sum over blocks of k^3) under a full
  // one; one logarithm per block size, and one per vertex of each block
  // under a full D.
  double ScoreEmpty(int i, const GGM_CLASS& comp, PredictiveScratch& scratch) const;
  bool scores_empty(const GGM_CLASS& comp) const {
    return model.rules.cached_factors && comp.n_obs == 0 &&
           (diagonal_prior_ || small_blocks(*comp.graph));
  }
  static bool small_blocks(const Graph& G) {
    for (int c = 0; c < G.nCliques; c++)
      if (G.CliquesDimens[c] > kEmptyBlockMax) return false;
    return true;
  }

  // Scratch and caches of LogPredictive.
  mutable std::vector<double> work_;
  mutable PriorTermMemo candidate_terms_;  // prior terms of the candidates' scale
  mutable LaunchScratch own_;  // LogPredictive's own scratch and parts table

 protected:
  mutable std::vector<PredictiveScratch> thread_scratch_;  // ScorePredictives', one a thread
};

#endif  // CHORDMIX_SAMPLER_COMPONENT_STATE_H
