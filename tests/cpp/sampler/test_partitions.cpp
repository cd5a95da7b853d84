#include "sampler/partitions.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Draws as R stores an M x n integer matrix: entry m + i * M.
std::vector<int> column_major(const std::vector<std::vector<int>>& rows) {
  const int M = static_cast<int>(rows.size());
  const int n = static_cast<int>(rows[0].size());
  std::vector<int> out(static_cast<size_t>(M) * n);
  for (int m = 0; m < M; m++)
    for (int i = 0; i < n; i++) out[m + i * M] = rows[m][i];
  return out;
}

}  // namespace

TEST(Partitions, RelabelsByFirstAppearance) {
  EXPECT_EQ(relabel_by_appearance({4, 4, 0, 7, 0}), (std::vector<int>{0, 0, 1, 2, 1}));
}

// Three draws of five items; the counts of the chosen items, in their order,
// are those of the pairs that share a label draw by draw.
TEST(Partitions, CountsTheCoClusteringOfASubset) {
  const std::vector<int> draws = column_major({{1, 1, 2, 2, 3}, {1, 2, 2, 2, 1}, {1, 1, 1, 1, 1}});
  const std::vector<int> counts = subset_co_clustering(draws.data(), 3, {4, 0, 2, 0});
  // Items 4, 0, 2, 0: 4 and 0 share draws 2 and 3; 0 and 2 draw 3; 4 and 2 draw 3.
  EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 2, 2, 3, 1, 3, 1, 1, 3, 1, 2, 3, 1, 3}));
}

// With every draw the same partition, that partition has zero loss under
// both losses, every search finds it, and the affinity counts its clusters.
TEST(Partitions, DrawsThatAgreeAreTheirOwnEstimate) {
  const std::vector<int> truth = {1, 1, 2, 2, 2, 3};
  const std::vector<int> draws = column_major({truth, truth, truth, truth});
  for (PartitionLoss loss : {PartitionLoss::VI, PartitionLoss::Binder}) {
    PartitionSearch search(draws.data(), 4, 6, loss);
    const std::vector<int> expected = {0, 0, 1, 1, 1, 2};
    EXPECT_NEAR(search.expected_loss(expected), 0.0, 1e-12);
    EXPECT_EQ(search.allocate_and_improve({5, 2, 0, 4, 1, 3}, 50), expected);
    EXPECT_EQ(search.improve({0, 1, 2, 3, 4, 5}, {3, 1, 4, 0, 5, 2}, 50), expected);
    EXPECT_GT(search.expected_loss({0, 0, 0, 0, 0, 0}), 0.5);
  }
  PartitionSearch table(draws.data(), 4, 6, PartitionLoss::Binder);
  const std::vector<double> a = table.affinity({0, 0, 1, 1, 1, 2});
  // Item 2 shares its component with the 3 members of cluster 1 and none else.
  EXPECT_EQ(a[2 + 0 * 6], 0.0);
  EXPECT_EQ(a[2 + 1 * 6], 3.0);
  EXPECT_EQ(a[2 + 2 * 6], 0.0);
}

// Binder's expected loss is the sum over pairs of the similarity where the
// partition splits them and of one minus it where it joins them.
TEST(Partitions, ExpectedBinderLossIsThePairSum) {
  const std::vector<std::vector<int>> rows = {{1, 1, 2}, {1, 2, 2}};
  const std::vector<int> draws = column_major(rows);
  PartitionSearch search(draws.data(), 2, 3, PartitionLoss::Binder);
  // s01 = 0.5, s02 = 0, s12 = 0.5; labels {0, 0, 1}: 0.5 + 0 + 0.5.
  EXPECT_NEAR(search.expected_loss({0, 0, 1}), 1.0, 1e-12);
  // VI of {0, 0, 1} against {0, 0, 1} is 0, against {0, 1, 1} it is
  // 2 H(joint) - H(c) - H(c') = 2 log 3 - 2 (log 3 - 2/3 log 2).
  PartitionSearch vi(draws.data(), 2, 3, PartitionLoss::VI);
  EXPECT_NEAR(vi.expected_loss({0, 0, 1}), (4.0 / 3.0) * std::log(2.0) / 2, 1e-12);
}
