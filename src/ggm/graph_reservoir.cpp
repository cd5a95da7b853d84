// The reservoir of prior-distributed graphs.
#include "ggm/graph_reservoir.h"

#include <cstddef>
#include <utility>

#include "foundation/random.h"
#include "ggm/graph_moves.h"

void GraphReservoir::Save(const Graph& graph, Kept& kept) {
  const int p = graph.nVertices;
  Edges& edges = kept.edges;
  // One byte per pair i < j, so p = 4 gives 6. Load walks the pairs in this same order, so the two
  // loops must change together.
  edges.resize(static_cast<std::size_t>(p) * (p - 1) / 2);
  std::size_t e = 0;
  for (int i = 0; i < p; i++)
    for (int j = i + 1; j < p; j++) edges[e++] = static_cast<unsigned char>(graph.Edge[i][j]);
  SaveLists(graph, kept.lists);
}

// Writes both triangles of Edge but not the clique and separator lists, which stay those of
// target's earlier graph until LoadLists or ListCliques replaces them.
void GraphReservoir::Load(const Kept& kept, Graph& graph) {
  const int p = graph.nVertices;
  std::size_t e = 0;
  for (int i = 0; i < p; i++) {
    for (int j = i + 1; j < p; j++) {
      graph.Edge[i][j] = kept.edges[e];
      graph.Edge[j][i] = kept.edges[e];
      e++;
    }
  }
}

namespace {

// Flattens the sets as their count, then each one's size and members: {0, 2} and {1} become 2, 2,
// 0, 2, 1, 1. An empty set leaves just its size 0.
void append_sets(int count, int* const* sets, const int* dims, std::vector<int>& out) {
  out.push_back(count);
  for (int c = 0; c < count; c++) {
    out.push_back(dims[c]);
    out.insert(out.end(), sets[c], sets[c] + dims[c]);
  }
}

// Reads what append_sets wrote from position at; returns the count.
int read_sets(const std::vector<int>& in, std::size_t& at, int* const* sets, int* dims) {
  const int count = in[at++];
  for (int c = 0; c < count; c++) {
    dims[c] = in[at++];
    for (int t = 0; t < dims[c]; t++) sets[c][t] = in[at++];
  }
  return count;
}

}  // namespace

void GraphReservoir::SaveLists(const Graph& graph, std::vector<int>& lists) {
  lists.clear();
  append_sets(graph.nCliques, graph.Cliques, graph.CliquesDimens, lists);
  append_sets(graph.nSeparators, graph.Separators, graph.SeparatorsDimens, lists);
}

void GraphReservoir::LoadLists(const std::vector<int>& lists, Graph& graph) {
  std::size_t at = 0;
  graph.nCliques = read_sets(lists, at, graph.Cliques, graph.CliquesDimens);
  // at now stands just past the cliques, so the separators must be read second, as SaveLists wrote
  // them.
  graph.nSeparators = read_sets(lists, at, graph.Separators, graph.SeparatorsDimens);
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
  // Clears what a failed try left behind: PriorFlipMoves needs a decomposable graph to start from,
  // and the empty one is.
  for (int i = 0; i < p; i++)
    for (int j = 0; j < p; j++) graph.Edge[i][j] = 0;
  PriorFlipMoves(&graph, target.model->edge_prob, StartMoves(p));
  target.ListCliques();
}

// A kept graph that no move changed takes its kept lists back; any other is
// listed once, after the moves.
void GraphReservoir::LoadAndMove(int slot, GGM_CLASS& target) const {
  const bool loaded = slot < kept();
  if (loaded)
    Load(kept_[slot], *target.graph);
  else
    DrawStart(target);
  const int moved =
      PriorFlipMoves(target.graph.get(), model_->edge_prob, RefreshMoves(target.dim));
  if (loaded && moved == 0 && !kept_[slot].lists.empty()) {
    // Reached only with no move accepted, since an accepted one changes the edges that the kept
    // lists describe.
    LoadLists(kept_[slot].lists, *target.graph);
    target.ForgetPredictive();
  } else if (loaded || moved > 0) {
    // Skipped for a fresh start graph that no move changed, because DrawStart has already listed
    // it.
    target.ListCliques();
  }
}

int GraphReservoir::Offer(int size, GGM_CLASS& target) {
  int slot = rand_int(size);
  // Every graph not yet looked at is alike, so the one chosen is kept next.
  if (slot >= kept()) slot = kept();
  LoadAndMove(slot, target);
  // Added only after LoadAndMove, which takes slot == kept() as the sign to draw a start graph.
  // The entry is empty until Return fills it or Take removes it, so one of them must follow before
  // the next Offer.
  if (slot == kept()) kept_.emplace_back();
  return slot;
}

void GraphReservoir::Take(int slot) {
  // The order of the kept graphs is of no account: the choice is uniform.
  kept_[slot] = std::move(kept_.back());
  // The last graph now sits in slot, so a slot number held for it from before is no longer valid.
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
    // Slots are visited in ascending order, so a new one is always exactly kept() and one append
    // makes room for Save.
    if (slot == kept()) kept_.emplace_back();
    Save(*scratch.graph, kept_[slot]);
  }
}
