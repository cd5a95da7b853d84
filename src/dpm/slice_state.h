// The slice sampler for the stick-breaking form of a Dirichlet-process
// mixture of Gaussian graphical models: every component carries drawn
// parameters and a stick weight, every observation a slice variable, and an
// observation may join only the components whose weight exceeds its slice.
#ifndef CHORDMIX_DPM_SLICE_STATE_H
#define CHORDMIX_DPM_SLICE_STATE_H

#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/model.h"
#include "sampler/component_state.h"

class DPMSliceState_CLASS : public ComponentState {
 public:
  // n_comp never decreases: a component left empty stays listed.
  std::vector<double> w;  // stick-breaking weight of each component
  std::vector<double> u;  // slice variable of each observation
  double alpha;           // concentration of the Dirichlet process

  DPMSliceState_CLASS(const double* data, int n, GgmModel model, const int* start = nullptr);

  double PredictiveDistribution(int i, const GGM_CLASS& comp) const;
  void UpdateAlpha();
  void UpdateXi();
  void UpdateGGM();
  void UpdateW();
  void UpdateU();
  void ExpandModel();
  void UpdateState();

 private:
  // Scratch of the label update's densities, sized once.
  mutable Mat d_{0, 0};
  mutable std::vector<double> work_;
};

#endif  // CHORDMIX_DPM_SLICE_STATE_H
