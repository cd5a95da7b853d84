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

  double PredictiveDistribution(int i, const GGM_CLASS& comp) const;
  double LogPredictive(int i, const GGM_CLASS& comp) const;
  // log m(X_c | G_c) of comp's members under its graph.
  double LogMarginal(const GGM_CLASS& comp) const;
  void SplitMerge();
  void UpdateAlpha();
  void UpdateXi();
  void UpdateState();

 private:
  std::unique_ptr<GGM_CLASS> spare_;  // the last candidate that lost, redrawn next
  GraphReservoir reservoir_;          // graphs of the empty tables (sound rules)
  // Scratch of the label update, sized once.
  mutable Mat dm1_{0, 0};
  mutable std::vector<double> mu_m1_, work_;
  std::vector<double> lw_;
  std::vector<int> order_;   // SplitMerge: the members to allocate ...
  std::vector<char> to_b_;   // ... and which go to j's part
  mutable PriorTermMemo candidate_terms_;  // prior terms of the candidates' scale
  mutable NcPartsTable parts_;
};

#endif  // CHORDMIX_DPM_COLLAPSED_STATE_H
