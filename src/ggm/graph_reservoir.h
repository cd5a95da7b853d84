// Graphs distributed as the graph prior, for the new-component option of the
// samplers under the sound rules.
//
// The prior of a component's graph is independent edges of probability q
// restricted to decomposable graphs.  For p >= 4 it has no cheap exact draw
// (rejection from independent edges fails almost always at p = 50), and
// filling a random graph in is not a draw from it.  The samplers therefore
// keep a reservoir: graphs that, under the posterior, are independent draws
// from the prior, and that are only ever moved by graph moves that leave the
// prior invariant.  The collapsed sampler's reservoir holds the graphs of the
// empty tables of a restaurant with L = n + 1 tables in all (occupied ones
// carry the clusters' graphs), so a graph is never made or lost, only passed
// between the clusters and the reservoir; offering one reservoir graph,
// chosen uniformly, with the whole new-cluster weight is Neal's (2000)
// Algorithm 8 over all the empty tables, thinned to one of them at random,
// which keeps the same stationary law (see DPMState_CLASS::UpdateXi).  A
// table not yet looked at holds a graph from the start law: an exact prior
// draw by rejection on few vertices, else the end of a chain of prior moves
// from the empty graph (see DrawStart).
#ifndef CHORDMIX_GGM_GRAPH_RESERVOIR_H
#define CHORDMIX_GGM_GRAPH_RESERVOIR_H

#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/model.h"
#include "graph/graph.h"

class GraphReservoir {
 public:
  // Prior moves (PriorFlipMoves) that refresh an offered graph: one.  Any
  // number fixed in advance keeps the prior invariant.  A kept graph is
  // offered about once a sweep, and under a sparse prior most single moves
  // are rejected, which leaves the graph's clique and separator lists, kept
  // beside its edges, standing: listing them again cost more than every
  // other part of an offer.
  static int RefreshMoves(int /*p*/) { return 1; }
  // The start law: on at most kRejectionVertices vertices, independent
  // edges until one is decomposable, at most kRejectionTries times (exact
  // for p <= 3, nearly so up to 8 vertices); above, or when every try
  // failed, the empty graph moved by StartMoves(p) prior moves, two
  // proposals per vertex pair.  Any law of fresh draws alone will do for a
  // table not yet looked at (it is the chain's start there), and the prior
  // moves keep the prior invariant and start from one of its graphs;
  // rejection at p = 50 fails almost always, and the fill-in of a random
  // graph is far denser than the prior.
  static constexpr int kRejectionVertices = 8;
  static constexpr int kRejectionTries = 20;
  static int StartMoves(int p) { return p * (p - 1); }

  explicit GraphReservoir(const GgmModel& model) : model_(&model) {}
  explicit GraphReservoir(const GgmModel&& model) = delete;

  // Graphs looked at so far (the others still hold their start graph).
  int kept() const { return static_cast<int>(kept_.size()); }

  // Chooses one of the reservoir's `size` graphs uniformly (one uniform
  // draw), loads it into target, a component without members, refreshes it
  // by RefreshMoves(p) prior moves (their draws), lists its cliques and
  // returns its slot for Take or Return.  A graph not yet looked at is drawn
  // from the start law first (its uniforms).  size >= kept(), size >= 1.
  // A kept graph that no move changed gets its kept clique and separator
  // lists back rather than a clique search; the graph's other derived fields
  // (labels, components, clique tree) are then not current, and the
  // samplers read none of them.
  // Time: O(p^2) to load, one start draw at most, the prior moves, and a
  // clique search only when a move was taken or no lists were kept.
  int Offer(int size, GGM_CLASS& target);
  // The offered graph of slot now belongs to a component: the slot is freed.
  // O(1).
  void Take(int slot);
  // The offered graph was not taken: target's graph goes back to slot.  O(p^2).
  void Return(int slot, const GGM_CLASS& target);
  // Adds the graph of a component that lost its last member.  O(p^2).
  void Put(const Graph& graph);
  // RefreshMoves(p) prior moves for each of the reservoir's first `size`
  // graphs, through scratch (a component without members); those not yet
  // looked at are drawn from the start law first.  For a reservoir whose
  // graphs are taken as soon as offered (the slice sampler's unlisted
  // components), so that they approach the prior between offers.
  // Time: size times the prior moves and a clique search.
  void Refresh(int size, GGM_CLASS& scratch);

  // Draws a start graph into target's graph (sized, no members) from the
  // start law above, with its clique and separator lists.  Draws p(p-1)/2
  // uniforms per try, two per prior move.
  // Time: a clique search per try; O(p^2) per prior move at worst (O(p^4 /
  // 64) for all), and one clique search.
  static void DrawStart(GGM_CLASS& target);

 private:
  using Edges = std::vector<unsigned char>;  // upper triangle, row by row
  // A graph's edges and its clique and separator lists (count, sizes,
  // members; cliques then separators), or no lists.
  struct Kept {
    Edges edges;
    std::vector<int> lists;
  };
  static void Save(const Graph& graph, Kept& kept);
  static void Load(const Kept& kept, Graph& graph);
  static void SaveLists(const Graph& graph, std::vector<int>& lists);
  static void LoadLists(const std::vector<int>& lists, Graph& graph);
  // Slot's graph (kept, or a start draw for slot kept()) into target, moved
  // under the prior and listed.
  void LoadAndMove(int slot, GGM_CLASS& target) const;

  const GgmModel* model_;
  std::vector<Kept> kept_;
};

#endif  // CHORDMIX_GGM_GRAPH_RESERVOIR_H
