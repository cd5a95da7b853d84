// The reservoir of prior-distributed graphs.
#include "ggm/graph_reservoir.h"

#include <cstddef>
#include <utility>

#include "foundation/random.h"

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
  for (int tries = 1;; tries++) {
    target.DrawEdges();
    if (target.graph->GenerateAllCliques() == 1) break;
    if (tries == kRejectionTries) {
      FillInAndListCliques(target.graph.get());
      break;
    }
  }
  target.ForgetPredictive();
}

int GraphReservoir::Offer(int size, GGM_CLASS& target) {
  int slot = rand_int(size);
  if (slot < kept()) {
    Load(kept_[slot], *target.graph);
    target.ListCliques();
  } else {
    // Every graph not yet looked at is alike, so the one chosen is kept next.
    DrawStart(target);
    slot = kept();
    kept_.emplace_back();
  }
  for (int m = 0; m < kRefreshMoves; m++) target.UpdateG();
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
    if (slot < kept()) {
      Load(kept_[slot], *scratch.graph);
      scratch.ListCliques();
    } else {
      DrawStart(scratch);
      kept_.emplace_back();
    }
    scratch.UpdateG();
    Save(*scratch.graph, kept_[slot]);
  }
}
