// The three graph entry points when memory runs out: whichever allocation
// fails, the call frees everything it made and ends as R's memory error.
#include <algorithm>
#include <string>
#include <vector>

#include "failure_tables.h"
#include "graph/graph.h"
#include "graph_test_util.h"
#include "test_host.h"

using gt::Edges;
using Ints = std::vector<int>;

class GraphEntryPoints : public HostTest {};

namespace {

// The arguments of one call on an n-vertex graph, every output a sentinel.
struct GraphCall {
  int n;
  Ints input, adj, lists, sizes, separators, separator_sizes;
  int decomposable = -7, n_lists = -7, n_separators = -7, unused = -7;

  GraphCall(int n_, const Edges& edges)
      : n(n_), input(n * n, 0), lists(n * n, -7), sizes(n, -7), separators(n * n, -7),
        separator_sizes(n, -7) {
    for (const auto& e : edges) input[e.first * n + e.second] = input[e.second * n + e.first] = 1;
    adj = input;
  }
  // make_fill_in rewrites its input; every run starts from the same graph.
  void refill() { std::copy(input.begin(), input.end(), adj.begin()); }
  std::vector<Ints> outputs() const {
    return {adj, lists, sizes, separators, separator_sizes,
            {decomposable, n_lists, n_separators, unused}};
  }
};

void run_is_decomposable(void* data) {
  GraphCall* c = static_cast<GraphCall*>(data);
  is_decomposable(c->adj.data(), &c->n, &c->decomposable, c->lists.data(), c->sizes.data(),
                  &c->n_lists, c->separators.data(), c->separator_sizes.data(),
                  &c->n_separators);
}

void run_make_fill_in(void* data) {
  GraphCall* c = static_cast<GraphCall*>(data);
  make_fill_in(c->adj.data(), &c->n);
}

void run_get_mpsub(void* data) {
  GraphCall* c = static_cast<GraphCall*>(data);
  get_mpsub_R(c->adj.data(), &c->n, c->lists.data(), c->sizes.data(), &c->unused, &c->n_lists,
              c->separators.data(), c->separator_sizes.data(), &c->n_separators);
}

}  // namespace

// Every allocation of a small call fails in turn; each failed call leaves
// nothing behind, and the call that finally finishes writes what a call that
// never failed writes.
TEST_F(GraphEntryPoints, EveryAllocationFailureFreesWhatWasMade) {
  struct Case {
    const char* name;
    void (*run)(void*);
    int n;
    Edges edges;
  };
  const Edges square = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  const Edges square_and_triangle = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {2, 4}, {3, 4}};
  const Case cases[] = {
      {"is_decomposable, chordal", run_is_decomposable, 5,
       {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}},
      {"is_decomposable, a 4-cycle", run_is_decomposable, 4, square},
      {"make_fill_in, a 5-cycle", run_make_fill_in, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},
      {"get_mpsub_R, a 4-cycle and a triangle", run_get_mpsub, 5, square_and_triangle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphCall reference(c.n, c.edges);
    c.run(&reference);
    GraphCall call(c.n, c.edges);
    const int failures = host::expect_clean_allocation_failures(
        c.run, &call, "not enough memory for the graph", host::Draws::None,
        [&] { call.refill(); });
    EXPECT_GT(failures, 3);  // the graph record alone takes several blocks
    EXPECT_EQ(call.outputs(), reference.outputs());
  }
}
