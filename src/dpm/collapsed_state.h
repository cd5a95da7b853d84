// The collapsed Gibbs sampler for a Dirichlet-process mixture of Gaussian
// graphical models: component means and precisions are integrated out, and an
// observation joins a component with probability proportional to its
// Chinese-restaurant weight times its posterior predictive density there.
#ifndef CHORDMIX_DPM_COLLAPSED_STATE_H
#define CHORDMIX_DPM_COLLAPSED_STATE_H

#include <memory>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/graph_reservoir.h"
#include "ggm/gwish_constants.h"
#include "ggm/model.h"
#include "sampler/component_state.h"

class DPMState_CLASS : public ComponentState {
 public:
  double alpha;  // concentration of the Dirichlet process

  DPMState_CLASS(const double* data, int n, GgmModel model, const int* start = nullptr);

  // log n_k for a component with members, log alpha for a new one: the
  // Chinese restaurant's weight beside each predictive density.  O(1).
  double LogPriorWeight(const GGM_CLASS& comp) const;
  double PredictiveDistribution(int i, const GGM_CLASS& comp) const;
  void SplitMerge();
  void Merge(int i, int j);
  void UpdateAlpha();
  void UpdateXi();
  void UpdateState();

 private:
  std::unique_ptr<GGM_CLASS> spare_;  // the last candidate that lost, redrawn next
  GraphReservoir reservoir_;          // graphs of the empty tables (sound rules)
  std::vector<double> lw_;  // the label update's weights
  std::vector<const GGM_CLASS*> list_;  // ScoreLabels' components but its own
  std::vector<double> row_, others_;    // ScoreLabels' scores: all, and list_'s
  // Under the rule cached_factors: lw_[k] for every listed component and
  // lw_[K] for the candidate spare_, PredictiveDistribution's doubles, the
  // densities scored on the model's threads (ScorePredictives).
  // With own >= 0, i is still a member of comps[own] (two members at
  // least), whose weight is that of the component without i
  // (ScoreLeaving); false, with lw_ unset, when that score lost digits.
  // Time: (K + 1) O(p + sum over blocks of k^2), more after graph changes.
  bool ScoreLabels(int i, int own = -1);
  // On several threads: the densities of the observations first ..
  // first + count - 1 under every listed component as it stands (their
  // own without them, ScoreLeaving), scored at once, to be read while no
  // component changes.  Every density is the double ScoreLabels would form,
  // so the draws are those of one thread.  Not used on one thread.
  struct Ahead {
    bool valid = false;
    int first = 0, count = 0, batch = kAheadMin;
    std::vector<double> scores;  // count x K, row by observation
  };
  static constexpr int kAheadMin = 8, kAheadMax = 512;
  Ahead ahead_;
  void ScoreAhead(int first);
  // Forgets the scores ahead once a component changed; the next batch is
  // half as long.  O(1).
  void DropAhead();
  bool reads_ahead(int i) const {
    return ahead_.valid && i >= ahead_.first && i < ahead_.first + ahead_.count;
  }
  SplitLaunch launch_;         // SplitMerge's launch ...
  std::unique_ptr<GGM_CLASS> merged_;  // ... and Merge's merged component
  std::vector<double> draws_;  // ... and its allocation's uniforms
};

#endif  // CHORDMIX_DPM_COLLAPSED_STATE_H
