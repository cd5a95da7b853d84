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

// A kept sweep of the .Call door: counts as above, traces in slot r, and the
// labels renumbered by first appearance, so that label switching between
// sweeps leaves the draws unchanged.
TEST_F(Record, KeptSweepRenumbersLabelsAndFillsItsTraceSlot) {
  host::script_uniforms(std::vector<double>(3, 0.9));
  const GgmModel model = GgmModel::defaults(1);
  ComponentList comps;
  for (int k = 0; k < 3; k++) comps.push_back(std::make_unique<GGM_CLASS>(model));
  comps[0]->n_obs = 1;
  comps[2]->n_obs = 3;  // component 1 listed but empty
  const std::vector<int> xi = {2, 2, 0, 2};
  std::vector<int> co(16, 0), labels(2 * 4, 0), listed(2, 0), occupied(2, 0);
  std::vector<double> alpha(2, 0.0), gamma(2, 0.0);
  int no_edges = 0;
  FitOutputs out;
  out.co_clust = co.data();
  out.edge_counts = &no_edges;
  out.n_kept = 2;
  out.labels = labels.data();
  out.n_listed = listed.data();
  out.n_occupied = occupied.data();
  out.alpha = alpha.data();
  out.gamma = gamma.data();
  record_fit(4, 1, xi, comps, 1, 0.5, 2.5, out);
  // Column-major 2 x 4: kept sweep 1 is the second row.
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 0, 1, 0, 2, 0, 1}));
  EXPECT_EQ(listed, (std::vector<int>{0, 3}));
  EXPECT_EQ(occupied, (std::vector<int>{0, 2}));
  EXPECT_EQ(alpha, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(gamma, (std::vector<double>{0.0, 2.5}));
  EXPECT_EQ(co[0 * 4 + 1], 1);
  EXPECT_EQ(co[0 * 4 + 2], 0);

  // Null trace and label arrays are left alone.
  FitOutputs counts_only;
  counts_only.co_clust = co.data();
  counts_only.edge_counts = &no_edges;
  counts_only.n_kept = 2;
  record_fit(4, 1, xi, comps, 0, 0.5, 2.5, counts_only);
  EXPECT_EQ(co[0 * 4 + 1], 2);

  // Without counts only the labels of every label_every-th kept sweep are
  // written: of 5 kept sweeps thinned by 2, sweeps 1 and 3 as rows 0 and 1.
  std::vector<int> thinned(2 * 4, 0);
  FitOutputs draws_only;
  draws_only.edge_counts = &no_edges;
  draws_only.n_kept = 5;
  draws_only.labels = thinned.data();
  draws_only.label_every = 2;
  for (int r : {0, 1, 2, 4}) record_fit(4, 1, xi, comps, r, 0.5, 2.5, draws_only);
  EXPECT_EQ(draws_only.label_rows(), 2);
  EXPECT_EQ(thinned, (std::vector<int>{1, 0, 1, 0, 2, 0, 1, 0}));
  EXPECT_EQ(co[0 * 4 + 1], 2);
}
