// The collapsed Gibbs sampler for a Dirichlet-process mixture of Gaussian
// graphical models: component means and precisions are integrated out, and an
// observation joins a component with probability proportional to its
// Chinese-restaurant weight times its posterior predictive density there.
#ifndef CHORDMIX_DPM_COLLAPSED_STATE_H
#define CHORDMIX_DPM_COLLAPSED_STATE_H

#include "foundation/mat.h"
#include "ggm/ggm_component.h"

class DPMState_CLASS {
 public:
  int n_data;          // number of observations n
  int dim;             // dimension p
  Mat X;               // n x p copy of the data, one observation per row
  int* xi;             // label of each observation: its position in comps
  int n_comp;          // number K of listed components
  GGM_CLASS** comps;   // the components, in list order
  double alpha;        // concentration of the Dirichlet process

  DPMState_CLASS(const double* data, int K0, int n, int p);
  ~DPMState_CLASS();
  DPMState_CLASS(const DPMState_CLASS&) = delete;
  DPMState_CLASS& operator=(const DPMState_CLASS&) = delete;

  double PredictiveDistribution(int i, GGM_CLASS* comp);
  void UpdateAlpha();
  void UpdateXi();
  void UpdateG();
  void UpdateState();
};

#endif  // CHORDMIX_DPM_COLLAPSED_STATE_H
