// The reservoir of prior-distributed graphs.
#include "ggm/graph_reservoir.h"

#include <cstddef>
#include <utility>

#include "foundation/random.h"
#include "ggm/graph_moves.h"

void GraphReservoir::Save(const Graph& graph, Edges& edges) {
  const int p = graph.nVertices;
  edges.resize(static_cast<std::size_t>(p) * (p - 1) / 2);
  std::size_t e = 0;
  for (int i = 0; i < p; i++)
    for (int j = i + 1; j < p; j++) edges[e++] = static_cast<unsigned char>(graph.Edge[i][j]);
}

void GraphReservoir::Load(const Edges& edges, Graph& graph) {
  const int p = graph.nVertices;
  std::size_t e = 0;
  for (int i = 0; i < p; i++) {
    for (int j = i + 1; j < p; j++) {
      graph.Edge[i][j] = edges[e];
      graph.Edge[j][i] = edges[e];
      e++;
    }
  }
}

void GraphReservoir::DrawStart(GGM_CLASS& target) {
  Graph& graph = *target.graph;
  const int p = graph.nVertices;
  if (p <= kRejectionVertices) {
    for (int tries = 0; tries < kRejectionTries; tries++) {
      target.DrawEdges();
      if (graph.GenerateAllCliques() == 1) {
        target.ForgetPredictive();
        return;
      }
    }
  }
  for (int i = 0; i < p; i++)
    for (int j = 0; j < p; j++) graph.Edge[i][j] = 0;
  PriorFlipMoves(&graph, target.model->edge_prob, StartMoves(p));
  target.ListCliques();
}

// A kept graph is loaded without its lists: they are listed once, after the
// moves.
void GraphReservoir::LoadAndMove(int slot, GGM_CLASS& target) const {
  const bool loaded = slot < kept();
  if (loaded)
    Load(kept_[slot], *target.graph);
  else
    DrawStart(target);
  const int moved =
      PriorFlipMoves(target.graph.get(), model_->edge_prob, RefreshMoves(target.dim));
  if (loaded || moved > 0) target.ListCliques();
}

int GraphReservoir::Offer(int size, GGM_CLASS& target) {
  int slot = rand_int(size);
  // Every graph not yet looked at is alike, so the one chosen is kept next.
  if (slot >= kept()) slot = kept();
  LoadAndMove(slot, target);
  if (slot == kept()) kept_.emplace_back();
  return slot;
}

void GraphReservoir::Take(int slot) {
  // The order of the kept graphs is of no account: the choice is uniform.
  kept_[slot] = std::move(kept_.back());
  kept_.pop_back();
}

void GraphReservoir::Return(int slot, const GGM_CLASS& target) { Save(*target.graph, kept_[slot]); }

void GraphReservoir::Put(const Graph& graph) {
  kept_.emplace_back();
  Save(graph, kept_.back());
}

void GraphReservoir::Refresh(int size, GGM_CLASS& scratch) {
  for (int slot = 0; slot < size; slot++) {
    LoadAndMove(slot, scratch);
    if (slot == kept()) kept_.emplace_back();
    Save(*scratch.graph, kept_[slot]);
  }
}
