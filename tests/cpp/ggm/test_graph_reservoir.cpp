// The reservoir's graphs follow the graph prior: the start draw and the
// refreshing prior moves, measured against the exact prior on four vertices,
// where three graphs (the 4-cycles) are not decomposable.
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/graph_reservoir.h"
#include "ggm/model.h"
#include "test_host.h"

namespace {

class GraphReservoirTest : public HostTest {};

GgmModel model_with(double q, SamplerRules rules) {
  GgmModel model = GgmModel::defaults(4);
  model.edge_prob = q;
  model.mean_term = true;
  model.rules = rules;
  return model;
}

// The six pairs of four vertices as a 6-bit code, pair (0,1) lowest.
int code_of(const Graph& g) {
  int code = 0;
  int bit = 0;
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++, bit++)
      if (g.Edge[i][j]) code |= 1 << bit;
  return code;
}

// The three 4-cycles: 0-1-2-3, 0-1-3-2 and 0-2-1-3, each pair by its bit
// (01:0 02:1 03:2 12:3 13:4 23:5).
bool is_four_cycle(int code) {
  return code == ((1 << 0) | (1 << 3) | (1 << 5) | (1 << 2)) ||
         code == ((1 << 0) | (1 << 4) | (1 << 5) | (1 << 1)) ||
         code == ((1 << 1) | (1 << 3) | (1 << 4) | (1 << 2));
}

// The prior q^|E| (1 - q)^(6 - |E|) on the 61 decomposable graphs, normalised.
std::map<int, double> exact_prior(double q) {
  std::map<int, double> prior;
  double total = 0.0;
  for (int code = 0; code < 64; code++) {
    if (is_four_cycle(code)) continue;
    const int edges = __builtin_popcount(code);
    prior[code] = std::pow(q, edges) * std::pow(1 - q, 6 - edges);
    total += prior[code];
  }
  for (auto& entry : prior) entry.second /= total;
  return prior;
}

double total_variation(const std::map<int, int>& counts, int n, const std::map<int, double>& p) {
  double tv = 0.0;
  for (const auto& entry : p) {
    const auto found = counts.find(entry.first);
    const double f = found == counts.end() ? 0.0 : static_cast<double>(found->second) / n;
    tv += std::fabs(f - entry.second);
  }
  for (const auto& entry : counts)
    if (p.find(entry.first) == p.end()) tv += static_cast<double>(entry.second) / n;
  return tv / 2;
}

TEST_F(GraphReservoirTest, StartDrawsAndRefreshedGraphsFollowThePrior) {
  // 40,000 draws put the total variation of an exact sampler near 0.02.
  const int draws = 40000;
  for (double q : {0.3, 0.7}) {
    const GgmModel model = model_with(q, SamplerRules::sound());
    const std::map<int, double> prior = exact_prior(q);
    GGM_CLASS target(model, false);
    std::map<int, int> starts;
    for (int d = 0; d < draws; d++) {
      GraphReservoir::DrawStart(target);
      starts[code_of(*target.graph)]++;
    }
    EXPECT_LT(total_variation(starts, draws, prior), 0.02) << "start draws, q = " << q;

    // One kept graph moved again and again: the chain of prior moves, which
    // must leave the prior invariant and never reach a 4-cycle.
    GraphReservoir reservoir(model);
    std::map<int, int> moved;
    for (int d = 0; d < draws; d++) {
      const int slot = reservoir.Offer(1, target);
      ASSERT_EQ(slot, 0);
      moved[code_of(*target.graph)]++;
      reservoir.Return(slot, target);
    }
    EXPECT_LT(total_variation(moved, draws, prior), 0.03) << "graph moves, q = " << q;
  }
}

TEST_F(GraphReservoirTest, GraphsPassBetweenTablesWithoutBeingMadeOrLost) {
  const GgmModel model = model_with(0.5, SamplerRules::sound());
  GraphReservoir reservoir(model);
  GGM_CLASS target(model, false);
  // A table not looked at is drawn and kept; one looked at is loaded again.
  host::script_uniforms({0.99});
  const int first = reservoir.Offer(3, target);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(reservoir.kept(), 1);
  reservoir.Return(first, target);
  const int code = code_of(*target.graph);
  host::script_uniforms({0.1});  // slot 0
  GGM_CLASS other(model, false);
  EXPECT_EQ(reservoir.Offer(3, other), 0);
  // The kept graph, after the refreshing prior moves.
  EXPECT_LE(__builtin_popcount(code_of(*other.graph) ^ code), GraphReservoir::RefreshMoves(4));
  // Taken: the table leaves the reservoir; an emptied component's graph joins it.
  reservoir.Take(0);
  EXPECT_EQ(reservoir.kept(), 0);
  reservoir.Put(*other.graph);
  EXPECT_EQ(reservoir.kept(), 1);
  EXPECT_GT(other.graph->nCliques, 0);
}

// Offered graphs carry the clique and separator lists a fresh search gives
// their edges, in the same order, whether the kept lists came back (no move
// taken) or the graph was listed again; five tables on twelve vertices
// under a sparse prior, so that both happen often.
TEST_F(GraphReservoirTest, OfferedGraphsCarryTheListsOfTheirEdges) {
  GgmModel model = GgmModel::defaults(12);
  model.edge_prob = 0.2;
  model.rules = SamplerRules::sound();
  GraphReservoir reservoir(model);
  GGM_CLASS target(model, false);
  GGM_CLASS fresh(model, false);
  const auto lists_of = [](const Graph& g) {
    std::vector<std::vector<int>> out;
    for (int c = 0; c < g.nCliques; c++) out.emplace_back(g.Cliques[c], g.Cliques[c] + g.CliquesDimens[c]);
    out.emplace_back();  // cliques, then separators
    for (int s = 0; s < g.nSeparators; s++)
      out.emplace_back(g.Separators[s], g.Separators[s] + g.SeparatorsDimens[s]);
    return out;
  };
  for (int d = 0; d < 400; d++) {
    const int slot = reservoir.Offer(5, target);
    for (int a = 0; a < 12; a++)
      for (int b = 0; b < 12; b++) fresh.graph->Edge[a][b] = target.graph->Edge[a][b];
    fresh.ListCliques();
    ASSERT_EQ(lists_of(*target.graph), lists_of(*fresh.graph)) << "offer " << d;
    reservoir.Return(slot, target);
  }
}

}  // namespace
