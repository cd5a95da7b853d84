// Sampler state of the infinite hidden Markov model (a hierarchical-Dirichlet-
// process HMM) whose states are Gaussian graphical models, each with its own
// decomposable graph.  The number of states changes as states are emptied and
// created; a sweep resamples every label, both concentrations, the top-level
// weights and every state's graph.
#ifndef CHORDMIX_IHMM_IHMM_STATE_H
#define CHORDMIX_IHMM_IHMM_STATE_H

#include <memory>
#include <utility>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/graph_reservoir.h"
#include "ggm/model.h"
#include "ihmm/transitions.h"
#include "sampler/component_state.h"

// The time steps are the observations: X's row t, xi[t] its state, and
// n_comp = K states in comps.
class iHMMState : public ComponentState {
 public:
  double alpha;               // transition concentration
  double gamma;               // top-level concentration
  double kappa;               // self-transition weight (sticky HDP-HMM); 0: none
  std::vector<double> beta;   // K + 1 top-level weights; beta[K] is the rest weight
  // The caller's log Stirling table, covering counts up to T - 1, which the
  // table-count draws read; it must be set before the first sweep.
  StirlingTable stirling;

  // Builds K0 = model.n_start fresh states and gives every time step a
  // uniformly drawn one, or its label in start; under the HDP-HMM rule the
  // states left without a step are then removed, their weights joining the
  // rest weight.
  //   data: the T x p series, column-major (copied), p = model.dim().
  //   T: the series' length.
  //   model: the run's model, kept by the state.
  //   start: null, or T labels in 0..K0-1, placed without a draw.
  // Draws, in order: each state's random graph (p(p-1)/2 uniforms each),
  // then one uniform per time step without a start.  alpha and gamma start at the model's
  // values and every weight is 1 / (K0 + 1).
  // Time complexity: O(K0 * c(p) + T p^2 + K0^3), c(p) the cost of a random
  // decomposable graph.
  iHMMState(const double* data, int T, GgmModel model, const int* start = nullptr);

  // Log predictive density of time step t under a component with the
  // Normal-G-Wishart posterior of the model's prior (prior mean mu0 with
  // weight kappa0, delta degrees of freedom plus one per member), from the
  // ratio of G-Wishart normalising constants over the component graph's
  // cliques and separators (Dawid and Lauritzen, 1993).
  //   t: the time step whose observation is scored.
  //   k: the state index; the value does not depend on it.
  //   c: the component, which is not changed.
  // The observation-free half is kept in c.terms until c changes.
  // No draws.  Time complexity: O(p^2 + sum over cliques and separators of
  // their size cubed).
  double PredictiveDistribution(int t, int k, const GGM_CLASS& c) const;

  // Resamples the label of each time step in turn (direct-assignment Gibbs
  // sampler of Teh, Jordan, Beal and Blei, 2006): the step leaves its state,
  // every state and a freshly built candidate are scored by predictive
  // density times transition weight, and one is drawn; choosing the
  // candidate makes it a new state and splits the rest weight.
  // Under model.rules.hdp_hmm the weights are hdp_transition_weight's; a
  // state the step empties is then the unseen states' option, with its own
  // graph and the weight of them all (Neal 2000, Algorithm 8), keeps its
  // weight if chosen and goes (its weight to the rest) otherwise; else the
  // candidate is a reservoir graph and the new state's share of the rest
  // weight is Beta(1, gamma), a size-biased pick of GEM(gamma).  Otherwise, as chordmix 0.1.0: transition_weight, the
  // emptied state goes before the scoring, and the share is Beta(gamma, 1).
  // Time complexity: O(T K p^3 + T c(p)) and O(K^2) per state created or
  // removed; the transition weights read kept counts, O(1) each.
  void UpdateXi();

  // Resamples alpha and then gamma by auxiliary variables under the model's
  // gamma priors (a fixed one is left alone): table counts for both
  // (draw_table_counts), a beta and a Bernoulli draw per state with
  // outgoing transitions for alpha (Teh et al., 2006, appendix), and the
  // two-component gamma mixture of Escobar and West (1995) for gamma
  // (draw_dp_concentration) with the K states as components and the tables
  // as customers, plus, under the HDP-HMM, the first state's draw from beta.
  // Time complexity: O(T + K^2 + the table draws).
  void UpdateAlpha();

  // Redraws the top-level weights from the Dirichlet of top_level_dirichlet.
  // Under the HDP-HMM it reads the tables of the UpdateAlpha just before
  // (drawing them only if there was none since the last UpdateXi), so that
  // gamma and beta are one draw given the tables; chordmix 0.1.0 drew
  // tables of its own.
  // Time complexity: O(T + K^2 + the table draws).
  void UpdateGamma();

  // Resamples the whole state sequence at once by the beam sampler (Van
  // Gael, Saatci, Teh and Ghahramani 2008) of the HDP-HMM, sticky when
  // kappa > 0 (Fox, Sudderth, Jordan and Willsky 2011).  Given the labels,
  // beta, alpha and kappa it draws every state's mean and precision given
  // its members and graph (GGM_CLASS::SampleParams); every transition row
  // pi_j ~ Dirichlet(alpha beta_1 + n(j,1) + kappa [j = 1], ...,
  // alpha beta_K + n(j,K) + kappa [j = K], alpha beta_rest); slices
  // u_1 ~ U(0, beta_z1) (z_1 ~ beta) and u_t ~ U(0, pi(z_(t-1), z_t)); then
  // represents further states, each a Beta(1, gamma) share of the rest
  // weight with its rows split by beta draws and its own row from the
  // Dirichlet above, its graph from the reservoir and its parameters from
  // the prior, until no row nor beta leaves more unrepresented mass than the
  // smallest slice.  Forward filtering with the normal densities over the
  // transitions above their slice and backward sampling draw all labels;
  // states left without a step go, their graphs to the reservoir.  No
  // truncation: the represented states cover every transition a slice
  // allows, so the sweep leaves the exact posterior invariant.  Rows and
  // slices are kept as logs, so that tiny Dirichlet shares cannot underflow.
  // Time complexity: O(T K^2 + T K p^2 + K (p^3 + graph draw)), K the
  // represented states.
  void UpdateXiBeam();

  // Moves whole runs of equal labels between states at once, so that a
  // state that holds two regimes can be split and two states of one regime
  // merged, which one step at a time would take the chain through
  // improbable segmentations.  Each of model.split_merge moves chooses one
  // maximal run uniformly among the runs and draws its state given every
  // other label, beta and the graphs, among the states other than its
  // neighbours': the run stays a maximal run and the runs stay the same
  // intervals, so the choice of run is the same in the reverse move and
  // each move is a Gibbs step on the label of a fixed block.  The listed
  // states (the run's own if it has other steps) weigh the collapsed
  // transition likelihood, a Dirichlet-multinomial per row under the sticky
  // weights alpha beta + kappa e_j (Fox, Sudderth, Jordan and Willsky 2011),
  // of the rows the run's transitions touch, times the ratio of the states'
  // marginal likelihoods with and without the run (Dawid and Lauritzen
  // 1993).  The unseen states, given the listed weights the rest weight
  // times GEM(gamma) (Teh, Jordan, Beal and Blei 2006), are one option: a
  // polynomial in an unseen state's weight, integrated in closed form over
  // the mean measure of GEM(gamma)'s atoms, times the marginal likelihood
  // under one graph, as in Neal's (2000) Algorithm 8 with one auxiliary
  // state: the run's own state's graph and weight when the run alone held
  // it (its weight then counts in the rest), otherwise a reservoir graph
  // and a weight drawn given the run.  A state the run empties goes, as in
  // UpdateXi.  Only under model.rules.hdp_hmm.
  // Draws per move: one uniform for the run, a graph offer unless the run
  // alone holds its state, one uniform for the state, and for a new state
  // one uniform and a beta.  Time per move: O(T) to find the runs, then
  // O(K (L p^2 + c(p) + K) + L^2) for a run of L steps, c(p) the cost of a
  // marginal likelihood.
  void UpdateRuns();

  // One sweep: UpdateXi (UpdateXiBeam under the beam sampler), UpdateAlpha,
  // UpdateGamma, the run moves (UpdateRuns), then one move of every state's
  // graph (ComponentState::UpdateG), in this order.
  // Time complexity: the sum of the five.
  void UpdateState();

 private:
  // Removes state k, which has no time step, and adds its weight to the
  // rest weight.  O(T + K^2).
  void DropState(int k);
  // Rebuilds the counts and draws the table counts from them (sticky:
  // with the overrides, whose number goes to overrides_).
  TableCounts Tables();
  // Beam sampler: represents one more state (see UpdateXiBeam).  O(K p^2 +
  // a graph offer + a parameter draw).
  void AddBeamState();
  // Moves the maximal run a..b (see UpdateRuns).
  void MoveRun(int a, int b);
  // log of the Dirichlet-multinomial likelihood of row j's transition
  // counts under the sticky weights alpha w_k + kappa [j = k], k < K.  O(K).
  double RowLogLikelihood(int j, int K, const double* weights) const;
  // The log of the normal density of time step t under state c's drawn mean
  // and precision, log|K| given.  O(p^2).
  double LogNormal(int t, const GGM_CLASS& c, double k_log_det) const;

  int overrides_ = 0;
  // Beam sampler: log pi(j, k) for the K represented states, the rest last,
  // the log slices, and the forward probabilities (T x K, row-major).
  std::vector<std::vector<double>> log_pi_;
  std::vector<double> log_u_, forward_, emit_;
  // The run moves' scratch.
  std::vector<double> run_score_, run_mass_;
  // The log coefficients of the unseen states' polynomial by run length,
  // for the current alpha and kappa (MoveRun).
  static constexpr std::size_t kPolyCache = 8;
  std::vector<std::pair<int, std::vector<double>>> poly_cache_;
  std::vector<int> run_ok_, run_starts_;

  // The tables UpdateAlpha drew, for UpdateGamma's HDP-HMM draw.
  TableCounts tables_;
  bool tables_valid_ = false;
  // Transition counts of xi, rebuilt at the start of each update and kept
  // in step with every label change inside UpdateXi.
  TransitionCounts counts_;
  // Scratch of the predictive density, sized once.
  mutable Mat d2_{0, 0};
  mutable std::vector<double> x_, m2_, work_;
  std::unique_ptr<GGM_CLASS> spare_;     // the last candidate that lost, redrawn next
  GraphReservoir reservoir_;             // the unseen states' graphs (HDP-HMM rule)
  const GGM_CLASS* candidate_ = nullptr;  // the new-state candidate being scored
  mutable PriorTermMemo candidate_terms_;  // prior terms of the candidates' scale
  mutable NcPartsTable parts_;
};

#endif  // CHORDMIX_IHMM_IHMM_STATE_H
