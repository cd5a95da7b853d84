// The slice sampler for the stick-breaking form of a Dirichlet-process
// mixture of Gaussian graphical models: every component carries drawn
// parameters and a stick weight, every observation a slice variable, and an
// observation may join only the components whose weight exceeds its slice.
#ifndef CHORDMIX_DPM_SLICE_STATE_H
#define CHORDMIX_DPM_SLICE_STATE_H

#include <atomic>
#include <cstddef>
#include <exception>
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
  // The model's split-merge attempts.  undecided: components 0 to
  // undecided - 1 have drawn their graph moves (DrawMove) and wait for
  // their decisions, which are made before any attempt reads them: among
  // the first batch's attempts on the threads, else before it.
  void SplitMerges(int undecided = 0);
  double LogLabelPrior(const std::vector<int>& counts) const;
  void SwapLabels();
  void UpdateXi();
  void UpdateGGM();
  void UpdateW();
  void UpdateU();
  void ExpandModel();
  void UpdateState();

 private:
  // One attempt of SplitMerges: planned on this thread, then tried on any.
  struct Attempt {
    int i = 0, j = 0;        // the pair ...
    int ci = 0, cj = 0;      // ... their components ...
    int target = 0;          // ... and where j's part goes (a merge: cj)
    bool split = false;
    bool none = false;       // a merge without a reverse split: no move
    std::size_t draws = 0;   // the tape's index of the allocation's uniforms ...
    std::size_t accept = 0;  // ... of the accept uniform ...
    std::size_t end = 0;     // ... and one past the attempt's last
    double log_empty = 0.0;  // log E, the components j's part may go to
    double prior = 0.0;      // a merge: its reverse split's SplitPriorRatio
    double whole = 0.0;      // a split: log m of the component's members
    double s = 0.0;          // a merge: its reverse split's log ratio without q
    bool accepted = false;   // a merge: the accept test's answer
    SplitLaunch launch;
    std::unique_ptr<GGM_CLASS> merged;  // a merge: both components' members
    std::exception_ptr error;  // thrown while tried, rethrown when decided
  };
  // Attempts planned and tried together; they are tens of microseconds each.
  static constexpr int kSplitMergeBatch = 8;
  std::vector<Attempt> attempts_;
  std::vector<double> tape_;                   // the attempts' uniforms, in order
  std::vector<LaunchScratch> launch_scratch_;  // one a thread
  std::vector<int> empty_;  // PlanAttempt's components a split may fill
  // The team of UpdateGGM's parallel loops: 1 below kParallelMoveWork.
  int GraphMoveThreads() const;
  // The graph moves' draws of every listed component, in list order (two
  // uniforms each); returns their number.  O(M).
  int DrawGraphMoves();
  // Decides the drawn moves of components 0 to count - 1, on
  // GraphMoveThreads() threads with each one's parameter plan (PlanParams),
  // else in order on this thread.  Draws nothing.  O(count) graph moves.
  void DecideGraphs(int count);
  // The parameter draws of every component, in list order, then their
  // products on the threads, then RefreshReservoir.  O(M p^3).
  void UpdateParams();
  // One graph move of each kept unlisted graph (sound rules).
  void RefreshReservoir();
  // Decisions shared by a loop on threads: decision_[k] is 0 until a thread
  // claims component k's, 1 while it decides it, 2 after.
  std::vector<std::atomic<int>> decision_;
  std::vector<std::exception_ptr> decision_error_;  // thrown while deciding
  void StartDecisions(int count);  // none of components 0..count-1 claimed.  O(count)
  // Decides component k's move and plans its parameters unless another
  // thread has claimed it; with wait, returns only once it is decided.
  // Reads and writes component k and draws_[k] only.
  void ClaimDecision(int k, bool wait);
  void FinishDecisions(int count);  // rethrows a decision's error.  O(count)
  std::vector<int> by_work_;     // a batch's attempts, the longest first
  std::vector<int> tasks_;       // its shared loop's items (see SplitMerges)
  std::vector<char> listed_;     // ... and the decisions listed among them
  // Plans attempt a from the tape at pos (advanced past its uniforms): the
  // pair, the split's component for j's part (listing one by ExpandModel,
  // refused with false unless first) or the merge's prior ratio.  O(n + M).
  bool PlanAttempt(Attempt& a, std::size_t& pos, bool first);
  // The allocation and marginal likelihoods of a, and a merge's accept test;
  // reads the state and the tape, writes a and scratch (see Allocate), so
  // attempts may be tried on several threads.  Draws nothing.
  // O(s (p^2 + c_J(p))).
  void TryAttempt(Attempt& a, LaunchScratch* scratch) const;
  // Whether the tried a is accepted; stops the run on a non-finite ratio.
  // O(M).
  bool AttemptAccepted(const Attempt& a) const;
  // The accepted a's members moved.  O(s p^2).
  void MakeMove(const Attempt& a);
  // log p(z') - log p(z) for the split of ci's members into na there and nb
  // in target against all of them in ci.  O(M).
  double SplitPriorRatio(int ci, int target, int na, int nb) const;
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
  // Forms K and mu of component k if its draw is pending.  Draws nothing;
  // with poll false no interrupt check either, for a loop on threads.
  void FinishParams(int k, bool poll = true);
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
