// One Gaussian graphical model component: a cluster of the Dirichlet-process
// mixtures or a state of the infinite HMM.  It keeps the sufficient statistics
// of its members (so that observations can move in and out one at a time), its
// decomposable graph, and, for the slice sampler, a drawn mean and precision.
#ifndef CHORDMIX_GGM_GGM_COMPONENT_H
#define CHORDMIX_GGM_GGM_COMPONENT_H

#include <memory>
#include <vector>

#include "foundation/mat.h"
#include "ggm/factor_cache.h"
#include "ggm/gwish_constants.h"
#include "ggm/model.h"
#include "ggm/wishart_sampling.h"
#include "graph/graph.h"

struct ParamDraw;

class GGM_CLASS {
 public:
  const GgmModel* model;         // the prior and start graph's model; outlives the component
  Mat D_post;                    // dim x dim: prior scale plus the members' centred scatter
  std::vector<double> mean;      // sample mean of the members; zeros when there are none
  int n_obs;                     // number of members
  int dim;                       // dimension p
  std::unique_ptr<Graph> graph;  // decomposable, with current clique and separator lists
  Mat K;                         // last drawn precision matrix; identity until the first draw
  // K's factor from its exact draw under the rule factored_densities or
  // mean_by_factor, else not valid.  Whoever writes K otherwise than by DrawParams clears valid.
  PrecisionFactor k_factor;
  std::vector<double> mu;        // last drawn mean; zeros until the first draw

  // What a state's predictive density needs that does not depend on the
  // observation scored (a scale, a mean and the prior half of the
  // normalising-constant ratio), kept between calls: it is the same double
  // every time until the members or the graph change.  AddObs, DropObs,
  // ListCliques, DrawStartGraph, DrawCandidateGraph and an accepted UpdateG
  // clear it.
  struct PredictiveTerms {
    bool valid = false;
    Mat D{0, 0};
    std::vector<double> mean;
    JgPrior jg;
  };
  mutable PredictiveTerms terms;
  // The factors of the same scale on the graph's cliques and separators,
  // under the rule cached_factors: built by the first predictive density
  // after a change of graph, then carried along by AddObs and DropObs with
  // one rank-one update or downdate each.
  mutable FactorCache factors;
  // The graph changed (or the scale otherwise than by one member): the kept
  // predictive terms and factors go.  O(1).
  void ForgetPredictive() {
    terms.valid = false;
    factors.Invalidate();
  }

  // log|K| of the current K, computed once per drawn K: the cache is
  // checked against a copy of K, so a K written from outside is seen too.
  // O(p^2) when K is unchanged, O(p^3) otherwise.
  double KLogDet() const;

  // No members and a random decomposable graph (p(p-1)/2 uniform draws, then
  // minimal fill-in).
  // With draw_graph false: no draws, and a graph of p vertices, no edges and
  // no lists, to be drawn by DrawCandidateGraph.
  explicit GGM_CLASS(const GgmModel& model, bool draw_graph = true);
  // The component keeps a pointer to its model, which a temporary would not
  // outlive.
  explicit GGM_CLASS(const GgmModel&& model, bool draw_graph = true) = delete;
  // No members, on graph (of the model's p vertices), its lists as they
  // are: no draws.  O(p^2).
  GGM_CLASS(const GgmModel& model, std::unique_ptr<Graph> graph);

  // Draws the random start graph of a component without members, as the
  // constructor does, in the graph already sized: the infinite HMM redraws
  // its new-state candidate this way instead of building one per step.
  // Time: one fill-in search and the prime-subgraph pass.
  void DrawStartGraph();
  // Redraws the graph of a component without members as the constructor
  // draws it (the same p(p-1)/2 uniforms in the same order, the same
  // minimal fill-in), but lists its cliques and separators by maximum
  // cardinality search only, as ListCliques would after the constructor:
  // the prime-subgraph pass and the graph's allocation are skipped.  The
  // mixtures' new-component candidate, drawn once per observation.
  // Time: one fill-in search and one clique search, no allocation.
  void DrawCandidateGraph();

  // Relists the graph's cliques and separators by maximum cardinality search.
  // O(p^2).
  void ListCliques();
  // This component made one without members on a copy of source's edges
  // and vertex sets, its lists current: what GGM_CLASS(model, a copy of
  // source) and ListCliques make, in the storage this one holds, so that a
  // split-merge launch reuses its parts rather than allocating them anew.
  // Draws nothing.  Time: O(p^2) and the clique search.
  void ResetOn(const Graph& source);
  // Adds row i of X to the members (running mean and scatter).  O(p^2).
  void AddObs(const Mat& X, int i);
  // AddObs for a component built up from no members whose density is read
  // through its factors alone (rule cached_factors): the mean, the count and
  // the factors move, and D_post waits for SettleScatter, unless the factors
  // are missing or fail, when the scatter is settled at once.  The
  // split-merge launch parts, which are mostly dropped unread.
  // O(sum of the blocks' squared sizes), O(p^2) for an ordinary AddObs.
  void AddObsDeferred(const Mat& X, int i);
  // D_post after deferred additions: the prior scale plus the members'
  // centred scatter, summed afresh.  O(s p^2) for s members deferred, O(1)
  // when none is.
  void SettleScatter(const Mat& X);
  // The statistics of the given rows of X as the members, formed afresh: the
  // mean, then the prior scale plus the centred scatter; the kept
  // predictive terms and factors go.  Statistics formed by the last call
  // from the same rows, which no other update has changed since, are kept
  // as they are (the same doubles).  O(s p^2) for s rows, O(s) when kept.
  void Restate(const Mat& X, const std::vector<int>& rows);
  // Removes row i of X, which must be a member.  O(p^2).
  void DropObs(const Mat& X, int i);
  // The members of a and b together (a and b with members, the same model),
  // by the pooled scatter S = S_a + S_b + (n_a n_b / (n_a + n_b)) (m_a - m_b)
  // (m_a - m_b)^T (Chan, Golub and LeVeque 1979): the statistics AddObs
  // would reach member by member, up to rounding.  The graph is kept.
  // O(p^2).
  void Pool(const GGM_CLASS& a, const GGM_CLASS& b);
  // The scale behind the graph move and the parameter draw: D_post itself in
  // the form without the prior mean's term (model->mean_term false), else the
  // full posterior scale D_post + (n kappa0 / (n + kappa0)) (mean - m0)(mean - m0)^T
  // (Dawid and Lauritzen, 1993), by which the prior mean reaches the graph
  // score.  scratch holds the sum when one is formed.  O(p^2).
  const Mat& PosteriorScale(Mat& scratch) const;
  // Draws K and mu from their Normal-G-Wishart posterior given the graph and
  // the members.  O(p^4) at worst.
  void SampleParams();
  // SampleParams's draws, in its order, into draw, leaving K and mu to
  // finish_params (wishart_sampling.h).  O(p^2) besides the draws and any
  // clique factor not cached.
  void DrawParams(ParamDraw& draw);
  // The part of DrawParams that draws nothing (an exact draw's posterior
  // mean, scale and plan), formed ahead on any thread for a DrawParams that
  // follows before the members or the graph change: the same doubles and
  // draws.  Nothing under rules without exact draws.  O(p^2).
  void PlanParams(ParamDraw& draw) const;
  // One Metropolis-Hastings move of the graph over decomposable graphs
  // (Giudici & Green 1999).  One or two neighbourhood scans.
  void UpdateG();
  // UpdateG in two parts: DrawMove makes its two uniform draws (the flip's,
  // the acceptance), and nothing else, so that the moves of many components
  // may draw before any is scored; DecideMove then forms the current
  // graph's part (PrepareUpdateG), chooses the flip by the first uniform,
  // scores it and makes or rejects it, drawing nothing, with the scans on
  // threads threads and interrupt checks when poll.  It reads the
  // component's graph and statistics and writes its move's part, kept
  // terms and graph only, so the decisions of several components may run
  // on several threads.
  // Time: DrawMove O(1); DecideMove one neighbourhood scan (two unless the
  // current graph's is kept), one clique search and O(k^3) per list not
  // kept.
  void DrawMove();
  void DecideMove(int threads, bool poll);
  // Each vertex pair an edge with the model's edge probability, in row
  // order (p(p-1)/2 uniforms); the lists are left stale.  O(p^2).
  void DrawEdges();

 private:
  // The part of a move that depends on the current graph and the members
  // alone: the graph's decomposable neighbourhood (on threads threads) and
  // its score; poll false makes no interrupt check.  The neighbourhood is
  // kept with the graph it belongs to, so a graph no move or draw has
  // changed since is not scanned again.  Draws nothing.
  // Time: one neighbourhood scan unless kept, O(p^2) besides, O(k^3) per
  // list not kept.
  void PrepareUpdateG(int threads, bool poll);

  // PrepareUpdateG's results for DecideMove, and DrawMove's draws.
  struct MoveStart {
    std::vector<int> flags;  // the decomposable flips of the graph ...
    int a = 0;               // ... (their number) ...
    std::vector<unsigned char> scanned;  // ... whose pairs these are, in row order
    std::vector<int> cand_flags;         // DecideMove's scan of its candidate
    double flip_u = 0.0;     // DrawMove's uniform for the flip ...
    double u = 0.0;          // ... and its acceptance uniform
    int flip = -1;           // the flip, chosen by DecideMove
    double score = 0.0;      // log J(G) - log a, when a > 0 ...
    Mat scale{0, 0};         // ... on PosteriorScale's sum, if one was formed,
    const Mat* dn = nullptr;  // ... which is *dn
  };
  MoveStart move_start_;
  mutable Mat k_seen_{0, 0};     // the K behind k_log_det_
  mutable double k_log_det_ = 0.0;
  // Terms and clique factors of the graphs lately scored and drawn on, and
  // log-determinant scratch: UpdateG and SampleParams.
  ListTermCache list_terms_;
  std::vector<double> work_;
  std::vector<int> deferred_;  // the members D_post still lacks (AddObsDeferred)
  // The rows of the last Restate, while no other update has changed the
  // statistics since (restated_).
  std::vector<int> restated_rows_;
  bool restated_ = false;
  std::vector<double> mean_before_;  // AddObs and DropObs: the mean they replace
  std::vector<double> row_;          // ... and the observation's row
  std::vector<double> centred_;      // ... and its offset from the predictive mean
  std::vector<double> scaled_, scaled_old_;  // ... and the means' products with counts
  // factors += w (x - mu_m)(x - mu_m)^T, mu_m the predictive mean of m
  // members with the mean mean_m, w = +-kappa_m / (kappa_m + 1): the change
  // of the predictive scale when x joins m members or leaves m + 1.  O(p^2)
  // when the factors stand, O(1) otherwise.
  void move_factors(const std::vector<double>& x, const std::vector<double>& mean_m, int m,
                    bool joins);
  // D_post = the prior scale plus the rows' scatter about mean.  O(s p^2).
  void add_centred_scatter(const Mat& X, const std::vector<int>& rows);
  // Row i of X in row_, contiguous.  O(p).
  const std::vector<double>& row_of(const Mat& X, int i);
};

// The components of a state, in list order, each owned by the list.
using ComponentList = std::vector<std::unique_ptr<GGM_CLASS>>;

#endif  // CHORDMIX_GGM_GGM_COMPONENT_H
