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
  std::vector<const GGM_CLASS*> list_;  // ... and the components they weigh
  // Under the rule cached_factors: lw_[k] for every listed component and
  // lw_[K] for the candidate spare_, PredictiveDistribution's doubles, the
  // densities scored on the model's threads (ScorePredictives).
  // With own >= 0, i is still a member of comps[own] (two members at
  // least), whose weight is that of the component without i
  // (ScoreLeaving); false, with lw_ unset, when that score lost digits.
  // Time: (K + 1) O(p + sum over blocks of k^2), more after graph changes.
  bool ScoreLabels(int i, int own = -1);
  SplitLaunch launch_;  // SplitMerge's
};

#endif  // CHORDMIX_DPM_COLLAPSED_STATE_H
