#include "sampler/record.h"

#include <memory>
#include <vector>

#include "test_host.h"

class Record : public HostTest {};

TEST_F(Record, AddsOneSweepOfCoClusteringAndEdgeCounts) {
  // Two components on 4 vertices with known graphs: A has the edges (0, 1)
  // and (1, 3), B the edge (2, 3).  Labels 0 1 0.  Pairs in order: (0,1),
  // (0,2), (0,3), (1,2), (1,3), (2,3).
  host::script_uniforms(std::vector<double>(12, 0.9));  // start without edges
  const GgmModel model = GgmModel::defaults(4);
  ComponentList comps;
  comps.push_back(std::make_unique<GGM_CLASS>(model));
  comps.push_back(std::make_unique<GGM_CLASS>(model));
  GGM_CLASS* A = comps[0].get();
  GGM_CLASS* B = comps[1].get();
  auto connect = [](GGM_CLASS* c, int a, int b) {
    c->graph->Edge[a][b] = 1;
    c->graph->Edge[b][a] = 1;
  };
  connect(A, 0, 1);
  connect(A, 1, 3);
  connect(B, 2, 3);
  const std::vector<int> labels = {0, 1, 0};

  // The record adds to what is there.
  std::vector<int> co(9, 5);
  std::vector<int> edges(18, 1);
  add_co_clustering(3, labels, co.data());
  add_edge_counts(3, 4, labels, comps, edges.data());
  EXPECT_EQ(co, (std::vector<int>{6, 5, 6,  //
                                  5, 6, 5,  //
                                  6, 5, 6}));
  EXPECT_EQ(edges, (std::vector<int>{2, 1, 1, 1, 2, 1,  // observation 0: A
                                     1, 1, 1, 1, 1, 2,  // observation 1: B
                                     2, 1, 1, 1, 2, 1}));  // observation 2: A

  // With one vertex there are no pairs and nothing is written.
  host::reset();
  const GgmModel model1 = GgmModel::defaults(1);
  ComponentList one;
  one.push_back(std::make_unique<GGM_CLASS>(model1));
  const std::vector<int> zero_labels = {0, 0, 0};
  int sentinel = -7;
  add_edge_counts(3, 1, zero_labels, one, &sentinel);
  EXPECT_EQ(sentinel, -7);
}
