#include <cmath>
#include <vector>

#include "ggm/gwish_constants.h"
#include "ggm/wishart_sampling.h"
#include "ggm_test_util.h"
#include "gwish_reference.h"
#include "test_host.h"

using namespace ggmtest;
using ref::gwish_nc_complete;

class GwishConstants : public HostTest {};

// Closed forms with the multivariate gamma written out, e.g.
// Gamma_2(2) = sqrt(pi) Gamma(2) Gamma(3/2) = pi / 2 and
// Gamma_3(5/2) = pi^(3/2) Gamma(5/2) Gamma(2) Gamma(3/2) = 3 pi^(5/2) / 8.
TEST_F(GwishConstants, CompleteGraphMatchesClosedForms) {
  struct Case {
    int delta;
    std::vector<std::vector<double>> D;
    double expected;
  };
  const std::vector<Case> cases = {
      // p = 1: (delta/2) ln 2 - (delta/2) ln d + lgamma(delta/2)
      {3, {{4.0}}, 1.5 * kLn2 - 1.5 * std::log(4.0) + std::log(std::sqrt(M_PI) / 2)},
      {5, {{4.0}}, 2.5 * kLn2 - 2.5 * std::log(4.0) + std::log(3 * std::sqrt(M_PI) / 4)},
      {4, {{0.5}}, 2.0 * kLn2 - 2.0 * std::log(0.5) + 0.0},  // lgamma(2) = 0
      // Proper below delta = 2 too: delta = 1 gives Gamma(1/2) = sqrt(pi).
      {1, {{4.0}}, 0.5 * kLn2 - 0.5 * std::log(4.0) + 0.5 * kLnPi},
      // p = 2, |D| = 2: log(2^4 |D|^-2 pi / 2) = log(2 pi)
      {3, {{2.0, 1.0}, {1.0, 1.5}}, std::log(2 * M_PI)},
      // p = 3, |D| = 4: log(2^7.5 |D|^-2.5 3 pi^2.5 / 8)
      {3,
       {{2.0, 1.0, 0.0}, {1.0, 2.0, 1.0}, {0.0, 1.0, 2.0}},
       7.5 * kLn2 - 2.5 * std::log(4.0) + std::log(3.0 / 8.0) + 2.5 * kLnPi},
  };
  for (const Case& c : cases) {
    const Mat D = make_mat(c.D);
    const Mat before = D;
    EXPECT_NEAR(gwish_nc_complete(c.delta, D.nrow, D), c.expected, 1e-13)
        << "delta " << c.delta << ", p " << D.nrow;
    // The core forms each term from its parts: the very same double.
    EXPECT_EQ(gwish_nc_from_parts(gwish_nc_parts(c.delta, D.nrow), D.log_det()),
              gwish_nc_complete(c.delta, D.nrow, D));
    EXPECT_EQ(D.data, before.data);
  }
  Mat empty(0, 0);
  EXPECT_EQ(gwish_nc_complete(3, 0, empty), 0.0);
  EXPECT_TRUE(host::log().empty());
}

class JGDecomposable : public HostTest {
 protected:
  // I + scatter of a few points; every principal block is positive definite.
  const Mat post = make_mat({{3.0, 1.2, -0.4, 0.3},
                        {1.2, 2.5, 0.8, -0.2},
                        {-0.4, 0.8, 4.0, 1.1},
                        {0.3, -0.2, 1.1, 1.8}});
  const Mat prior = make_mat({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  // The term of one vertex set: log I(delta + n, post[S]) - log I(delta, prior[S]).
  double term(const std::vector<int>& S, int delta, int n) {
    const int k = static_cast<int>(S.size());
    return gwish_nc_complete(delta + n, k, post.sub_mat(k, S.data())) -
           gwish_nc_complete(delta, k, prior.sub_mat(k, S.data()));
  }
};

TEST_F(JGDecomposable, EdgelessAndCompleteGraphs) {
  Graph* edgeless = make_graph(4, {});
  set_lists(edgeless, {{0}, {1}, {2}, {3}}, {});
  double want = 0.0;
  for (int v = 0; v < 4; v++) {
    // (delta/2) ln 2 - (delta/2) ln d + lgamma(delta/2), delta = 3 + 2 and 3
    const double d = post.get(v, v);
    want += (2.5 * kLn2 - 2.5 * std::log(d) + std::lgamma(2.5)) -
            (1.5 * kLn2 - 0.0 + std::lgamma(1.5));
  }
  EXPECT_NEAR(j_g_decomposable(edgeless, prior, post, 3, 2), want, 1e-12);

  Graph* complete = make_graph(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
  set_lists(complete, {{0, 1, 2, 3}}, {});
  EXPECT_NEAR(j_g_decomposable(complete, prior, post, 3, 2),
              gwish_nc_complete(5, 4, post) - gwish_nc_complete(3, 4, prior), 1e-12);
  delete edgeless;
  delete complete;
}

TEST_F(JGDecomposable, SeparatorsAreSubtractedOncePerEntry) {
  // Path 0-1-2-3: cliques {0,1} {1,2} {2,3}, separators {1} {2}.
  Graph* path = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  set_lists(path, {{0, 1}, {1, 2}, {2, 3}}, {{1}, {2}});
  EXPECT_NEAR(j_g_decomposable(path, prior, post, 3, 5),
              term({0, 1}, 3, 5) + term({1, 2}, 3, 5) + term({2, 3}, 3, 5) -
                  term({1}, 3, 5) - term({2}, 3, 5),
              1e-12);
  // Star around 0: the separator {0} stands in two entries and counts twice;
  // an empty separator (two components) counts nothing.
  Graph* star = make_graph(4, {{0, 1}, {0, 2}, {0, 3}});
  set_lists(star, {{0, 1}, {0, 2}, {0, 3}}, {{0}, {0}, {}});
  EXPECT_NEAR(j_g_decomposable(star, prior, post, 3, 1),
              term({0, 1}, 3, 1) + term({0, 2}, 3, 1) + term({0, 3}, 3, 1) - 2 * term({0}, 3, 1),
              1e-12);
  // No observations and equal scales: the terms cancel exactly.
  EXPECT_EQ(j_g_decomposable(path, post, post, 3, 0), 0.0);
  EXPECT_EQ(j_g_decomposable(star, prior, prior, 3, 0), 0.0);
  delete path;
  delete star;
}

// The prepared half plus the observation's half is the very same double as
// the whole ratio, for every list shape above, also with a separator of
// each size and a clique list longer than the scratch first grown.
TEST_F(JGDecomposable, PreparedHalfGivesTheSameDouble) {
  struct Case {
    Edges edges;
    Sets cliques, seps;
  };
  const std::vector<Case> cases = {
      {{}, {{0}, {1}, {2}, {3}}, {}},
      {{{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}, {{1}, {2}}},
      {{{0, 1}, {0, 2}, {0, 3}}, {{0, 1}, {0, 2}, {0, 3}}, {{0}, {0}, {}}},
      {{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, {{0, 1, 2}, {1, 2, 3}}, {{1, 2}}},
      {{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, {{3, 1, 0, 2}}, {}},
  };
  std::vector<double> work;
  JgPrior prepared;
  for (const Case& c : cases) {
    Graph* G = make_graph(4, c.edges);
    set_lists(G, c.cliques, c.seps);
    for (int n : {0, 1, 7}) {
      jg_prepare(G, prior, 2.5 + n, 1, prepared);
      EXPECT_EQ(jg_with_prior(G, prepared, post, work),
                ref::j_g_decomposable(G, prior, post, 2.5 + n, 1));
      EXPECT_EQ(j_g_decomposable(G, prior, post, 2.5 + n, 1),
                ref::j_g_decomposable(G, prior, post, 2.5 + n, 1));
      jg_prepare(G, post, 3, n, prepared);
      EXPECT_EQ(jg_with_prior(G, prepared, prior, work), ref::j_g_decomposable(G, post, prior, 3, n));
    }
    delete G;
  }
}

// The caches (a memo of prior terms shared by graphs with one scale, a parts
// table, scratch) give the terms a fresh preparation gives, found or new,
// and the memo tells apart lists that differ only in order.  With n = 0 the
// prior and posterior parts come from one row of the table.
TEST_F(JGDecomposable, PriorTermMemoGivesTheFreshTerms) {
  Graph* path = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  set_lists(path, {{0, 1}, {1, 2}, {2, 3}}, {{1}, {2}});
  Graph* reversed = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  set_lists(reversed, {{3, 2}, {2, 1}, {1, 0}}, {{2}, {1}});
  NcPartsTable table;
  std::vector<double> work;
  JgPrior fresh, remembered;
  for (int n : {1, 0}) {
    PriorTermMemo memo;
    for (Graph* G : {path, reversed, path}) {
      jg_prepare(G, post, 3.5, n, fresh);
      jg_prepare(G, post, 3.5, n, remembered, JgCaches{&memo, &table, &work});
      EXPECT_EQ(remembered.clique_prior, fresh.clique_prior);
      EXPECT_EQ(remembered.sep_prior, fresh.sep_prior);
      EXPECT_EQ(jg_with_prior(G, remembered, prior, work), jg_with_prior(G, fresh, prior, work));
    }
    EXPECT_EQ(memo.terms.size(), 8u);  // six ordered pairs, two singletons
  }
  delete path;
  delete reversed;
}

// Parts read back from the table, in any order of requests, are the parts
// computed afresh, down to the bit.
TEST_F(GwishConstants, PartsTableGivesTheFreshParts) {
  NcPartsTable table;
  for (double delta : {3.0, 2.5, 3.0, 17.0, 2.5})
    for (int k : {4, 0, 1, 9, 2}) {
      const NcParts got = table.row(delta, k)[k];
      const NcParts want = gwish_nc_parts(delta, k);
      EXPECT_EQ(got.k, want.k);
      EXPECT_EQ(got.head0, want.head0);
      EXPECT_EQ(got.a, want.a);
      EXPECT_EQ(got.tail, want.tail) << delta << " " << k;
    }
}

// The list cache of a component's moves and draws gives, call after call,
// the ratio and the clique factors computed afresh: across graphs sharing
// lists, after the posterior scale or the count changes (the terms go
// stale), back at an earlier scale, after lists were forgotten, and after
// the prior scale or degrees of freedom change.
TEST_F(JGDecomposable, ListCacheGivesTheFreshTermsAndFactors) {
  Graph* path = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  set_lists(path, {{0, 1}, {1, 2}, {2, 3}}, {{1}, {2}});
  Graph* chord = make_graph(4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}});
  set_lists(chord, {{0, 1, 2}, {1, 2, 3}}, {{1, 2}});
  Mat other = post;
  other.set(1, 2, post.get(1, 2) + 0.5);
  other.set(2, 1, post.get(2, 1) + 0.5);
  struct Step {
    Graph* G;
    const Mat* D0;
    double delta;
    const Mat* D;
    int n;
    std::size_t limit;
  };
  const std::vector<Step> steps = {
      {path, &prior, 3, &post, 2, 100},  {chord, &prior, 3, &post, 2, 100},
      {path, &prior, 3, &post, 2, 100},  {path, &prior, 3, &other, 2, 100},
      {path, &prior, 3, &other, 3, 100}, {chord, &prior, 3, &post, 3, 0},
      {path, &prior, 3, &post, 3, 0},    {path, &other, 3, &post, 3, 100},
      {path, &other, 4, &post, 3, 100},
  };
  ListTermCache cache;
  std::vector<double> work;
  for (std::size_t s = 0; s < steps.size(); s++) {
    const Step& st = steps[s];
    cache.next_round(st.limit);
    cache.sync(*st.D0, st.delta, *st.D, st.n);
    EXPECT_EQ(jg_cached(st.G, *st.D0, *st.D, st.delta, st.n, cache, work),
              ref::j_g_decomposable(st.G, *st.D0, *st.D, st.delta, st.n))
        << "step " << s;
    const std::vector<Mat> got = clique_factors(st.G, *st.D, cache);
    const std::vector<Mat> want = ref::clique_factors(st.G, *st.D);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t c = 0; c < got.size(); c++) EXPECT_EQ(got[c].data, want[c].data) << s;
  }
  delete path;
  delete chord;
}
