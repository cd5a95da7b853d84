// The slice sampler for the stick-breaking form of a Dirichlet-process
// mixture of Gaussian graphical models: every component carries drawn
// parameters and a stick weight, every observation a slice variable, and an
// observation may join only the components whose weight exceeds its slice.
#ifndef CHORDMIX_DPM_SLICE_STATE_H
#define CHORDMIX_DPM_SLICE_STATE_H

#include "foundation/mat.h"
#include "ggm/ggm_component.h"

class DPMSliceState_CLASS {
 public:
  int n_data;          // number of observations n
  int dim;             // dimension p
  Mat X;               // n x p copy of the data, one observation per row
  int* xi;             // label of each observation: its position in comps
  int* counts;         // number of observations carrying each label
  int n_comp;          // number M of listed components; never decreases
  GGM_CLASS** comps;   // the components, in list order
  double* w;           // stick-breaking weight of each component
  double* u;           // slice variable of each observation
  double alpha;        // concentration of the Dirichlet process

  DPMSliceState_CLASS(const double* data, int K0, int n, int p);
  ~DPMSliceState_CLASS();
  DPMSliceState_CLASS(const DPMSliceState_CLASS&) = delete;
  DPMSliceState_CLASS& operator=(const DPMSliceState_CLASS&) = delete;

  double PredictiveDistribution(int i, GGM_CLASS* comp);
  void UpdateAlpha();
  void UpdateXi();
  void UpdateGGM();
  void UpdateW();
  void UpdateU();
  void ExpandModel();
  void UpdateState();
};

#endif  // CHORDMIX_DPM_SLICE_STATE_H
