/*
 * Checks the split of a graph into maximal prime subgraphs and separators, through the Graph
 * method GetMPSubgraphs and the C entry point get_mpsub_R. Expected answers come from hand-worked
 * cases, from an exhaustive search over vertex bit masks on graphs of up to 8 vertices, and from a
 * reference implementation on graphs of up to 80. Where a test needs the input adjacency or the
 * reference answer, it takes it before GetMPSubgraphs runs, then reads the results back from the
 * same graph object. The worked cases and the reference also fix the order of the results, while
 * the exhaustive search compares them as sorted sets.
 */
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "reference_graph.h"
#include "test_host.h"

using gt::Edges;
using gt::GraphPtr;
using gt::Sets;
using Ints = std::vector<int>;
using Adj = std::vector<std::vector<int>>;

// The base fixture resets the host log before each test, which the empty-log check on the entry
// point relies on.
class PrimeSubgraphs : public HostTest {};

namespace {

// Grows a reached set from one member until a pass adds nothing, then compares it with the whole
// set. The empty set counts as not connected.
bool connected(const Adj& adj, unsigned set) {
  if (set == 0) return false;
  const int n = static_cast<int>(adj.size());
  // For set 6 (binary 110) the two's complement ends in 010, so the result is 2, which is vertex
  // 1.
  unsigned seen = set & (~set + 1);  // lowest member
  // One pass is not enough when the path goes back to a lower number: on 0-2-1-3, vertex 1 is
  // reached only after its turn, so 3 waits for the second pass.
  for (bool grew = true; grew;) {
    grew = false;
    for (int v = 0; v < n; v++) {
      if (!((seen >> v) & 1)) continue;
      for (int u = 0; u < n; u++) {
        if (((set >> u) & 1) && !((seen >> u) & 1) && adj[v][u]) {
          seen |= 1u << u;
          grew = true;
        }
      }
    }
  }
  return seen == set;
}

Ints members(unsigned set, int n) {
  Ints out;
  for (int v = 0; v < n; v++) {
    if ((set >> v) & 1) out.push_back(v);
  }
  return out;
}

// The maximal prime subgraphs by brute force: the maximal vertex sets that
// induce a connected subgraph with no complete separator.
Sets maximal_prime_sets(const Adj& adj) {
  const int n = static_cast<int>(adj.size());
  // Indexed by bit mask, bit v standing for vertex v. Trying every subset of every set costs about
  // 3^n steps, 6561 for n = 8, so n must stay small.
  std::vector<char> prime(1u << n, 0);
  for (unsigned u = 1; u < (1u << n); u++) {
    if (!connected(adj, u)) continue;
    bool ok = true;
    // Visits the nonempty proper subsets of u in falling order: for u = 5 it gives 4, 1, then
    // stops at 0. Starting below u keeps the remainder nonempty; an empty one would count as
    // disconnected and rule out every complete set.
    for (unsigned s = (u - 1) & u; s != 0 && ok; s = (s - 1) & u) {
      if (gt::complete(adj, members(s, n)) && !connected(adj, u & ~s)) ok = false;
    }
    prime[u] = ok;
  }
  Sets out;
  for (unsigned u = 1; u < (1u << n); u++) {
    if (!prime[u]) continue;
    bool maximal = true;
    // A strict superset has a larger mask than u, so the smaller masks need no look.
    for (unsigned w = u + 1; w < (1u << n) && maximal; w++) {
      if (prime[w] && (w & u) == u) maximal = false;
    }
    if (maximal) out.push_back(members(u, n));
  }
  return gt::sorted_sets(out);
}

}  // namespace

TEST_F(PrimeSubgraphs, WorkedExamples) {
  struct Case {
    std::string name;
    int n;
    Edges edges;
    Sets subgraphs;
    Sets separators;
  };
  const std::vector<Case> cases = {
      {"two triangles sharing 2", 5, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}},
       {{0, 1, 2}, {2, 3, 4}}, {{2}}},
      {"4-cycle", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {{0, 1, 2, 3}}, {}},
      {"4-cycle with a tail", 6, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1}, {0, 5}},
       {{0, 1}, {1, 2, 3, 4}, {0, 5}}, {{1}, {0}}},
      {"no edges", 3, {}, {{0}, {1}, {2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GraphPtr g = gt::make_graph(c.n, c.edges);
    const Adj before = gt::adjacency(g.get());
    // Labels are made first so that the snapshot can show GetMPSubgraphs leaves them unchanged.
    g->GenerateLabels();
    const Ints labels = gt::prefix(g->Labels, c.n);
    g->GetMPSubgraphs();
    // Compared without sorting, so the order of the lists in the table matters.
    EXPECT_EQ(gt::clique_lists(g.get()), c.subgraphs);
    EXPECT_EQ(gt::separator_lists(g.get()), c.separators);
    EXPECT_EQ(g->nTreeEdges, 0);
    for (int v = 0; v < c.n; v++) {
      EXPECT_EQ(g->TreeEdgeA[v] + g->TreeEdgeB[v] + g->EliminationNumbers[v], 0);
    }
    EXPECT_EQ(gt::adjacency(g.get()), before);
    EXPECT_EQ(gt::prefix(g->Labels, c.n), labels);
  }
}

TEST_F(PrimeSubgraphs, AgreeWithBruteForce) {
  std::vector<GraphPtr> graphs;
  for (int n = 1; n <= 5; n++) {
    // One bit per vertex pair: n = 5 has 10 pairs and 1024 graphs, and sizes 1 to 5 give 1099 in
    // all. Trace indices from 1099 up are therefore random graphs.
    for (long bits = 0; bits < (1L << (n * (n - 1) / 2)); bits++) {
      graphs.push_back(gt::graph_from_bits(n, bits));
    }
  }
  std::mt19937 rng(99);
  for (int trial = 0; trial < 150; trial++) {
    graphs.push_back(gt::random_graph(6 + trial % 3, 0.25 + 0.1 * (trial % 5), rng));
  }
  for (size_t i = 0; i < graphs.size(); i++) {
    Graph* g = graphs[i].get();
    const Adj adj = gt::adjacency(g);
    SCOPED_TRACE("graph " + std::to_string(i));
    g->GetMPSubgraphs();
    const Sets subgraphs = gt::clique_lists(g);
    for (const auto& s : subgraphs) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    ASSERT_EQ(gt::sorted_sets(subgraphs), maximal_prime_sets(adj));
    // The kept separators are complete, sorted, and link the subgraphs of each
    // component into a tree.
    g->GenerateLabels();
    // A tree on k subgraphs has k - 1 links: the 4-cycle with a tail gives 3 - 1 = 2, three
    // isolated vertices 3 - 3 = 0.
    EXPECT_EQ(g->nSeparators, g->nCliques - g->nLabels);
    for (const auto& s : gt::separator_lists(g)) {
      EXPECT_TRUE(gt::complete(adj, s));
      EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
  }
}

TEST_F(PrimeSubgraphs, EntryPointWritesTheHostLayoutAndIgnoresItsFifthArgument) {
  int n = 6;
  Ints adj(36, 0);
  for (const auto& e : Edges{{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1}, {0, 5}}) {
    adj[e.first * n + e.second] = adj[e.second * n + e.first] = 1;
  }
  const Ints adj_before = adj;
  // The -7 fill shows which cells get written: the full comparisons below expect zeros, not -7,
  // past the end of each list.
  Ints subgraphs(36, -7), sizes(6, -7), separators(36, -7), separator_sizes(6, -7);
  int unused[3] = {-7, -7, -7};
  int n_subgraphs = -7;
  int n_separators = -7;
  get_mpsub_R(adj.data(), &n, subgraphs.data(), sizes.data(), unused, &n_subgraphs,
              separators.data(), separator_sizes.data(), &n_separators);
  Ints expected(36, 0);
  const Sets lists = {{0, 1}, {1, 2, 3, 4}, {0, 5}};
  for (int c = 0; c < 3; c++) {
    // List c starts at cell c * n, so {1, 2, 3, 4} fills cells 6 to 9.
    for (size_t j = 0; j < lists[c].size(); j++) expected[c * n + j] = lists[c][j];
  }
  EXPECT_EQ(subgraphs, expected);
  EXPECT_EQ(sizes, (Ints{2, 4, 2, 0, 0, 0}));
  EXPECT_EQ(n_subgraphs, 3);
  Ints expected_separators(36, 0);
  expected_separators[0] = 1;
  // The separator {0} looks just like padding here; only its size of 1 tells them apart.
  expected_separators[n] = 0;
  EXPECT_EQ(separators, expected_separators);
  EXPECT_EQ(separator_sizes, (Ints{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(n_separators, 2);
  EXPECT_EQ(unused[0], -7);
  EXPECT_EQ(unused[1], -7);
  EXPECT_EQ(unused[2], -7);
  EXPECT_EQ(adj, adj_before);
  EXPECT_TRUE(host::log().empty());

  // The fifth argument may be anything, even null.
  get_mpsub_R(adj.data(), &n, subgraphs.data(), sizes.data(), nullptr, &n_subgraphs,
              separators.data(), separator_sizes.data(), &n_separators);
  EXPECT_EQ(subgraphs, expected);
}

// Any nonzero entry is an edge: the square with a tail, some of its edges
// given as 2 or -1, splits as the 0/1 graph does.
TEST_F(PrimeSubgraphs, EntryPointTakesEveryNonzeroEntryAsAnEdge) {
  int n = 6;
  Ints ones(36, 0), odd(36, 0);
  const int values[] = {1, 2, -1, 1, 7, INT_MIN};
  int k = 0;
  for (const auto& e : Edges{{1, 2}, {2, 3}, {3, 4}, {4, 1}, {0, 1}, {0, 5}}) {
    ones[e.first * n + e.second] = ones[e.second * n + e.first] = 1;
    odd[e.first * n + e.second] = odd[e.second * n + e.first] = values[k++];
  }
  std::vector<Ints> outputs;
  for (Ints* adj : {&ones, &odd}) {
    Ints subgraphs(36, -7), sizes(6, -7), separators(36, -7), separator_sizes(6, -7);
    int n_subgraphs = -7;
    int n_separators = -7;
    get_mpsub_R(adj->data(), &n, subgraphs.data(), sizes.data(), nullptr, &n_subgraphs,
                separators.data(), separator_sizes.data(), &n_separators);
    // The counts are appended after the 36 cells, subgraphs at index 36 and separators at 37, so
    // one comparison covers them too.
    outputs.push_back(subgraphs);
    outputs.back().push_back(n_subgraphs);
    outputs.back().push_back(n_separators);
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[0][36], 3);  // {0, 1}, {1, 2, 3, 4}, {0, 5}
}

// The heap of ready tree edges against the reference's repeated scans, on
// graphs up to 80 vertices: the same subgraphs and separators, in order.
TEST_F(PrimeSubgraphs, MatchTheDenseReference) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> size(4, 80);
  const double degrees[] = {1.5, 3.0, 6.0};
  for (int trial = 0; trial < 200; trial++) {
    const int n = size(rng);
    // Dividing by n - 1 keeps the average degree near the chosen value at any size. The cap
    // matters for small n: degree 6 with n = 4 would give 2.
    GraphPtr g = gt::random_graph(n, std::min(0.9, degrees[trial % 3] / (n - 1)), rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
    const auto want = ref::prime_subgraphs(g.get());
    g->GetMPSubgraphs();
    ASSERT_EQ(gt::clique_lists(g.get()), want.first);
    ASSERT_EQ(gt::separator_lists(g.get()), want.second);
  }
}
