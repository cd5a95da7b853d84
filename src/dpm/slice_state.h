// The slice sampler for the stick-breaking form of a Dirichlet-process
// mixture of Gaussian graphical models: every component carries drawn
// parameters and a stick weight, every observation a slice variable, and an
// observation may join only the components whose weight exceeds its slice.
#ifndef CHORDMIX_DPM_SLICE_STATE_H
#define CHORDMIX_DPM_SLICE_STATE_H

#include <memory>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/graph_reservoir.h"
#include "ggm/model.h"
#include "ggm/wishart_sampling.h"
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
  void UpdateAlphaLabelled();
  void SplitMerge();
  double LogLabelPrior(const std::vector<int>& counts) const;
  void SwapLabels();
  void UpdateXi();
  void UpdateGGM();
  void UpdateW();
  void UpdateU();
  void ExpandModel();
  void UpdateState();

 private:
  SplitLaunch launch_;       // SplitMerge's ...
  std::vector<int> empty_;   // ... and the components a split may fill
  // Moves observation k from its component to component to.  O(p^2).
  void Move(int k, int to);
  // Every component's statistics formed afresh from the labels (rule
  // scatter_per_sweep, after the label sweep), the components shared among
  // model.threads threads.  O(n p^2 + M p^2).
  void Restate();
  std::vector<std::vector<int>> members_;  // Restate's members by component
  // Unlisted components whose graphs are kept and moved (sound rules).
  static constexpr int kUnlistedKept = 4;
  GraphReservoir reservoir_;
  std::unique_ptr<GGM_CLASS> scratch_;  // Refresh's component
  // Scratch of one thread's densities, sized once.
  struct DensityScratch {
    Mat d{0, 0};                       // the observation minus the mean
    std::vector<double> work;          // quad_form's products
    std::vector<double> row, x;        // the observation's row
  };
  std::vector<long> density_cost_;    // ScoreLabels: multiply-adds per density
  std::vector<DensityScratch> density_scratch_{1};
  // ScoreLabels's densities, M per observation of the range, in order.
  std::vector<double> scores_;
  // Multiply-adds of a range's densities (or of Restate) from which they
  // are shared among threads: below, starting the team costs more than it
  // saves.
  static constexpr long kParallelLabelWork = 1L << 16;
  static constexpr long kParallelMoveWork = 1L << 14;  // UpdateGGM's, in M p^2
  // The density of every observation first..end-1 in every component whose
  // weight exceeds its slice, into scores_, on model.threads threads (the
  // same doubles for any count); each candidate's pending K and mu are
  // formed and its log|K| taken first, on this thread.  Draws nothing.
  // O((end - first) M p^2), plus O(p^3) per K new to the sweep.
  void ScoreLabels(int first, int end);
  // log|K| of component k as the sweep took it first (KLogDetOf).  O(p^3)
  // the first time in a sweep, O(1) after.
  double KnownLogDet(int k);
  // log|K| of comp: from its kept factor under the rule factored_densities,
  // else KLogDet.  O(p) from the factor, O(p^3) otherwise.
  double KLogDetOf(const GGM_CLASS& comp) const;
  std::vector<double> lw_;  // UpdateXi: log-weights, then probabilities ...
  std::vector<int> ind_;    // ... and which components are candidates
  // The last parameter draw of each component, by list index, until its K is
  // first read: UpdateGGM and ExpandModel draw, UpdateXi forms K and mu of a
  // candidate only.  A component drawn at construction has none pending.
  std::vector<ParamDraw> draws_;
  // Draws component k's parameters into draws_[k].  The draws of SampleParams.
  void DrawParams(int k);
  // Forms K and mu of component k if its draw is pending.  Draws nothing.
  void FinishParams(int k);
  // log|K| of each component as UpdateXi last took it from KLogDet, valid
  // where log_det_known_ is set: KLogDet compares K with its copy at every
  // call, which costs as much as the density itself.  Cleared at the start
  // of UpdateXi and when FinishParams forms a K.
  std::vector<double> log_det_;
  std::vector<char> log_det_known_;
  // PredictiveDistribution(i, *comps[k]) once component k's K and mu are
  // formed, the same double.  O(p^2), O(p^3) when K is new.
  double Score(int i, int k);
  // The density of PredictiveDistribution with log|K| given, of row i of
  // X or of the row x.  O(p^2); O(p + |E|) from K's factor (rule
  // factored_densities).
  double LogDensity(int i, const GGM_CLASS& comp, double k_log_det,
                    DensityScratch& scratch) const;
  double LogDensity(const double* x, const GGM_CLASS& comp, double k_log_det,
                    DensityScratch& scratch) const;
};

#endif  // CHORDMIX_DPM_SLICE_STATE_H
