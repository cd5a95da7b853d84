#include <vector>

#include "ihmm/ihmm_results.h"
#include "test_host.h"

class IhmmResults : public HostTest {};

TEST_F(IhmmResults, RecordAddsCountsAndWritesTraces) {
  // Two states on p = 3 built without edges (uniforms 0.9), labels 0 1 0
  // (rand_int(2) of 0.1, 0.9, 0.1); then state 0 is given the edge (1, 2)
  // and state 1 the edge (0, 2).
  const double series[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
  host::script_uniforms({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.1, 0.9, 0.1});
  GgmModel model = GgmModel::defaults(3);
  model.n_start = 2;
  iHMMState* state = new iHMMState(series, 3, model);
  ASSERT_EQ(state->xi, (std::vector<int>{0, 1, 0}));
  Graph* g0 = state->comps[0]->graph.get();
  Graph* g1 = state->comps[1]->graph.get();
  g0->Edge[1][2] = g0->Edge[2][1] = 1;
  g1->Edge[0][2] = g1->Edge[2][0] = 1;
  state->alpha = 0.7;
  state->gamma = 2.5;

  std::vector<int> co(9, 0), edges(9, 0), n_comp(2, -7);
  std::vector<double> alpha(2, -7.0), gamma(2, -7.0);
  iHMMResults* results =
      new iHMMResults{co.data(), edges.data(), alpha.data(), gamma.data(), n_comp.data()};

  results->UpdateResults(1, state);
  EXPECT_EQ(co, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1}));
  // Blocks of the pairs (0, 1), (0, 2), (1, 2) for steps 0, 1, 2.
  EXPECT_EQ(edges, (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(alpha, (std::vector<double>{-7.0, 0.7}));
  EXPECT_EQ(gamma, (std::vector<double>{-7.0, 2.5}));
  EXPECT_EQ(n_comp, (std::vector<int>{-7, 2}));

  // Recording the same index again adds to the counts but overwrites the
  // traces.
  state->alpha = 0.9;
  results->UpdateResults(1, state);
  EXPECT_EQ(co, (std::vector<int>{2, 0, 2, 0, 2, 0, 2, 0, 2}));
  EXPECT_EQ(edges, (std::vector<int>{0, 0, 2, 0, 2, 0, 0, 0, 2}));
  EXPECT_EQ(alpha, (std::vector<double>{-7.0, 0.9}));
  EXPECT_EQ(gamma, (std::vector<double>{-7.0, 2.5}));
  EXPECT_EQ(n_comp, (std::vector<int>{-7, 2}));

  delete results;
  delete state;
}
