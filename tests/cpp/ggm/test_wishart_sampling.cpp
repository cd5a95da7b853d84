#include <cmath>
#include <string>
#include <vector>

#include "ggm/ggm_component.h"
#include "ggm/model.h"
#include "ggm/wishart_sampling.h"
#include "ggm_test_util.h"
#include "gwish_reference.h"
#include "test_host.h"

using namespace ggmtest;

class Wishart : public HostTest {};

TEST_F(Wishart, OneDimensionIsChiSquareOverScale) {
  Mat D(1, 1);
  D.set(0, 0, 4.0);
  host::script_chisqs({7.0});
  const Mat W = ref::rwish(5, D);
  EXPECT_NEAR(W.get(0, 0), 7.0 / 4.0, 1e-14);
  expect_calls({{"Rf_rchisq", {5.0}}});
}

TEST_F(Wishart, IdentityScaleGivesZTransposeZ) {
  Mat D(3, 3);
  D.set_iden();
  host::script_chisqs({4.0, 9.0, 16.0});
  host::script_normals({0.5, -1.0, 2.0});
  const Mat W = ref::rwish(5, D);
  // Z = [2 0.5 -1; 0 3 2; 0 0 4]
  const double want[3][3] = {{4.0, 1.0, -2.0}, {1.0, 9.25, 5.5}, {-2.0, 5.5, 21.0}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(W.get(i, j), want[i][j], 1e-13) << i << "," << j;
  expect_calls({{"Rf_rchisq", {7.0}},
                {"Rf_rchisq", {6.0}},
                {"Rf_rchisq", {5.0}},
                {"Rf_rnorm", {0.0, 1.0}},
                {"Rf_rnorm", {0.0, 1.0}},
                {"Rf_rnorm", {0.0, 1.0}}});
}

TEST_F(Wishart, ScaleEntersThroughTheCholeskyFactorOfItsInverse) {
  const Mat D = make_mat({{2.0, 0.5}, {0.5, 1.0}});
  host::script_chisqs({4.0, 9.0});
  host::script_normals({0.7});
  const Mat W = ref::rwish(3, D);
  // D^-1 = U^T U, W = (Z U)^T (Z U) with Z = [2 0.7; 0 3].
  const double det = 2.0 - 0.25;
  const double s00 = 1.0 / det, s01 = -0.5 / det, s11 = 2.0 / det;
  const double u00 = std::sqrt(s00), u01 = s01 / u00, u11 = std::sqrt(s11 - u01 * u01);
  const double m00 = 2.0 * u00, m01 = 2.0 * u01 + 0.7 * u11, m11 = 3.0 * u11;
  EXPECT_NEAR(W.get(0, 0), m00 * m00, 1e-13);
  EXPECT_NEAR(W.get(0, 1), m00 * m01, 1e-13);
  EXPECT_NEAR(W.get(1, 0), m00 * m01, 1e-13);
  EXPECT_NEAR(W.get(1, 1), m01 * m01 + m11 * m11, 1e-13);
}

class BlockGibbs : public HostTest {};

TEST_F(BlockGibbs, EachCliqueConditionsOnTheBlocksBeforeIt) {
  Graph* path = make_graph(3, {{0, 1}, {1, 2}});
  set_lists(path, {{0, 1}, {1, 2}}, {{1}});
  Mat D(3, 3), K(3, 3);
  D.set_iden();
  K.set_iden();
  host::script_chisqs({4.0, 9.0, 1.0, 16.0});
  host::script_normals({1.0, 0.5});
  ref::gwish_blgibbs_iterate(path, 4, D, K);
  // Clique {0,1}: W = [4 2; 2 10], nothing to condition on (K02 = K12 = 0).
  // Clique {1,2}: W = [1 0.5; 0.5 16.25] plus K[{1,2},0] K00^-1 K[0,{1,2}]
  // = [1 0; 0 0], using K00 = 4 and K10 = 2 from the first clique.
  const double want[3][3] = {{4.0, 2.0, 0.0}, {2.0, 2.0, 0.5}, {0.0, 0.5, 16.25}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(K.get(i, j), want[i][j], 1e-13) << i << "," << j;
  EXPECT_EQ(K.get(0, 2), 0.0);
  EXPECT_EQ(K.get(2, 0), 0.0);
  std::vector<Expected> calls;
  append_rwish(calls, 2, 4);
  append_rwish(calls, 2, 4);
  expect_calls(calls);
  delete path;
}

TEST_F(BlockGibbs, EdgelessGraphKeepsTheSecondPassDiagonal) {
  Graph* G = make_graph(3, {});
  set_lists(G, {{0}, {1}, {2}}, {});
  const Mat D = make_mat({{2.0, 0.3, 0.1}, {0.3, 4.0, 0.2}, {0.1, 0.2, 5.0}});
  host::script_chisqs({1.0, 1.0, 1.0, 6.0, 8.0, 10.0});
  const Mat K = ref::gwish_blgibbs_decomposable(G, 3, D);
  const double diag[3] = {3.0, 2.0, 2.0};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      if (i == j)
        EXPECT_NEAR(K.get(i, i), diag[i], 1e-14);
      else
        EXPECT_EQ(K.get(i, j), 0.0);
    }
  expect_calls(std::vector<Expected>(6, Expected{"Rf_rchisq", {3.0}}));
  delete G;
}

TEST_F(BlockGibbs, TwoPassesOverThePathFromTheIdentity) {
  Graph* G = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  ASSERT_EQ(G->GenerateAllCliques(), 1);
  const Mat D = make_mat({{3.0, 1.2, -0.4, 0.3},
                     {1.2, 2.5, 0.8, -0.2},
                     {-0.4, 0.8, 4.0, 1.1},
                     {0.3, -0.2, 1.1, 1.8}});
  const Mat K = ref::gwish_blgibbs_decomposable(G, 4, D);
  std::vector<Expected> calls;
  for (int pass = 0; pass < 2; pass++)
    for (int c = 0; c < 3; c++) append_rwish(calls, 2, 4);
  expect_calls(calls);
  // Exact zeros wherever the graph has no edge; symmetric elsewhere.
  for (int i = 0; i < 4; i++) {
    EXPECT_GT(K.get(i, i), 0.0);
    for (int j = 0; j < 4; j++) {
      if (j > i + 1 || i > j + 1)
        EXPECT_EQ(K.get(i, j), 0.0) << i << "," << j;
      else
        EXPECT_NEAR(K.get(i, j), K.get(j, i), 1e-12);
    }
  }
  delete G;
}

class SampleParams : public HostTest {
 protected:
  // The default model of dimension 3 and one with other degrees of freedom,
  // prior mean and weight.
  static std::vector<GgmModel> default_and_other(double delta, double kappa0) {
    GgmModel other = GgmModel::defaults(3);
    other.delta = delta;
    other.prior_mean = {1.0, -2.0, 0.5};
    other.kappa0 = kappa0;
    return {GgmModel::defaults(3), other};
  }
};

TEST_F(SampleParams, CompleteGraphDrawsOneWishartThenTheMean) {
  for (const GgmModel& model : default_and_other(4.5, 0.5)) {
    SCOPED_TRACE(model.delta);
    host::reset();
    host::script_uniforms({0.1, 0.1, 0.1});
    GGM_CLASS comp(model);
    ASSERT_EQ(comp.graph->nCliques, 1);
    const std::vector<double> cols = {1.0, -0.5, 2.0, 0.5, 0.3, -1.2};
    Mat X(2, 3, cols.data());
    comp.AddObs(X, 0);
    comp.AddObs(X, 1);

    host::reset();
    host::script_chisqs({5.0, 4.0, 3.0});
    host::script_normals({0.4, -0.3, 0.8, 0.0, 0.0, 0.0});
    comp.SampleParams();
    // df = n + delta: the rwish pattern of dimension 3, then 3 normals for mu.
    std::vector<Expected> calls;
    append_rwish(calls, 3, 2 + model.delta);
    for (int k = 0; k < 3; k++) calls.push_back({"Rf_rnorm", {0.0, 1.0}});
    expect_calls(calls);
    // With zero normals mu is the posterior mean (n mean + kappa0 mu0) / (n + kappa0).
    for (int k = 0; k < 3; k++)
      EXPECT_DOUBLE_EQ(comp.mu[k], (comp.mean[k] * 2 + model.prior_mean[k] * model.kappa0) /
                                       (2 + model.kappa0));

    // K is exactly what rwish gives for the same draws.
    host::reset();
    host::script_chisqs({5.0, 4.0, 3.0});
    host::script_normals({0.4, -0.3, 0.8});
    EXPECT_EQ(comp.K.data, ref::rwish(2 + model.delta, comp.D_post).data);
  }
}

TEST_F(SampleParams, EmptyComponentDrawsTheMeanWithPrecisionKappa0TimesK) {
  for (const GgmModel& model : default_and_other(5.0, 4.0)) {
    SCOPED_TRACE(model.delta);
    host::reset();
    host::script_uniforms({0.9, 0.9, 0.9});  // edgeless: three one-vertex cliques
    GGM_CLASS comp(model);
    host::reset();
    host::script_chisqs({1.0, 1.0, 1.0, 4.0, 16.0, 25.0});
    host::script_normals({1.0, 1.0, 1.0});
    comp.SampleParams();
    std::vector<Expected> calls(6, Expected{"Rf_rchisq", {model.delta}});
    for (int k = 0; k < 3; k++) calls.push_back({"Rf_rnorm", {0.0, 1.0}});
    expect_calls(calls);
    // K = diag(4, 16, 25); mu = mu0 + z / sqrt(kappa0 K(v, v)).
    const double kdiag[3] = {4.0, 16.0, 25.0};
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(comp.K.get(k, k), kdiag[k], 1e-13);
      EXPECT_NEAR(comp.mu[k], model.prior_mean[k] + 1.0 / std::sqrt(model.kappa0 * kdiag[k]),
                  1e-12);
    }
  }
}

TEST_F(SampleParams, DeferredProductsGiveTheImmediateDrawWhateverMovesInBetween) {
  // Complete, two cliques sharing a vertex, and edgeless graphs of dimension
  // 3 (uniforms below 0.5 are edges: 01, 02, 12), two members each.
  const std::vector<std::vector<double>> graphs = {
      {0.1, 0.1, 0.1}, {0.1, 0.9, 0.1}, {0.9, 0.9, 0.9}};
  const std::vector<double> cols = {1.0, -0.5, 2.0, 0.5, 0.3, -1.2};
  const Mat X(2, 3, cols.data());
  const GgmModel model = GgmModel::defaults(3);
  for (const std::vector<double>& edges : graphs) {
    SCOPED_TRACE(edges[1]);
    std::vector<GGM_CLASS> comps;
    comps.reserve(2);
    for (int twin = 0; twin < 2; twin++) {
      host::reset();
      host::script_uniforms(edges);
      comps.emplace_back(model);
      comps.back().AddObs(X, 0);
      comps.back().AddObs(X, 1);
    }
    host::reset();
    comps[0].SampleParams();
    const std::vector<std::string> immediate = host::draw_names();

    host::reset();
    ParamDraw draw;
    comps[1].DrawParams(draw);
    EXPECT_EQ(host::draw_names(), immediate);
    EXPECT_TRUE(draw.pending);
    EXPECT_EQ(comps[1].K.data, Mat::identity(3).data);  // nothing formed yet
    // A member leaving changes the scale and the mean, not the draw.
    comps[1].DropObs(X, 1);
    host::reset();
    finish_params(draw, comps[1]);
    EXPECT_TRUE(host::draws().empty());
    EXPECT_FALSE(draw.pending);
    EXPECT_EQ(comps[1].K.data, comps[0].K.data);
    EXPECT_EQ(comps[1].mu, comps[0].mu);
  }
}

// Under the .C routines' rule the precision on a graph of several cliques is
// the reference's two block Gibbs passes from the identity, draw for draw and
// to the bit.
TEST_F(SampleParams, LegacyDrawIsTwoBlockGibbsPassesFromTheIdentity) {
  const std::vector<double> cols = {1.0, -0.5, 2.0, 0.5, 0.3, -1.2};
  const Mat X(2, 3, cols.data());
  const GgmModel model = GgmModel::defaults(3);
  host::reset();
  host::script_uniforms({0.1, 0.9, 0.1});  // edges 01 and 12: two cliques
  GGM_CLASS comp(model);
  ASSERT_EQ(comp.graph->nCliques, 2);
  comp.AddObs(X, 0);
  comp.AddObs(X, 1);
  const std::vector<double> chisqs = {4.0, 9.0, 1.0, 16.0, 2.0, 3.0, 5.0, 7.0};
  const std::vector<double> normals = {0.5, -0.7, 1.1, 0.2, -0.3, 0.9, 0.0};
  host::reset();
  host::script_chisqs(chisqs);
  host::script_normals(normals);
  comp.SampleParams();
  host::reset();
  host::script_chisqs(chisqs);
  host::script_normals(normals);
  const Mat want = ref::gwish_blgibbs_decomposable(comp.graph.get(), 2 + model.delta,
                                                   comp.D_post);
  EXPECT_EQ(comp.K.data, want.data);
  EXPECT_EQ(comp.K.get(0, 2), 0.0);
}

// A scale that is not positive definite on some vertex's earlier neighbours
// ends the exact draw as NaN, draws made or not.
TEST_F(Wishart, ExactDrawOnAScaleThatIsNotPositiveDefiniteIsNaN) {
  Graph* G = make_graph(3, {{0, 1}, {1, 2}});
  const Mat D = make_mat({{1.0, 2.0, 0.0}, {2.0, 1.0, 0.5}, {0.0, 0.5, 1.0}});
  host::script_chisqs(std::vector<double>(3, 1.0));
  host::script_normals(std::vector<double>(2, 0.0));
  const Mat K = gwish_exact_decomposable(*G, 3, D);
  for (double v : K.data) EXPECT_TRUE(std::isnan(v));
  delete G;
}

// The factor kept from an exact draw is K's: its columns' outer products
// sum to K, its diagonal gives log|K| and its sum of squares d^T K d, to
// rounding, on a chain of cliques, a graph of two cliques joined by a
// separator, and the complete graph; a failed draw leaves it invalid.
TEST_F(Wishart, ExactDrawsFactorIsItsPrecision) {
  const int p = 5;
  Mat D(p, p);
  for (int a = 0; a < p; a++)
    for (int b = 0; b < p; b++) D.set(a, b, a == b ? 2.0 + 0.3 * a : 0.5 / (1 + std::abs(a - b)));
  Edges all;
  for (int a = 0; a < p; a++)
    for (int b = a + 1; b < p; b++) all.push_back({a, b});
  const std::vector<Edges> graphs = {
      {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}, all};
  const double d[p] = {0.7, -1.2, 0.3, 2.0, -0.4};
  for (const Edges& edges : graphs) {
    Graph* G = make_graph(p, edges);
    PrecisionFactor f;
    const Mat K = gwish_exact_decomposable(*G, 6.0, D, &f);
    ASSERT_TRUE(f.valid);
    ASSERT_EQ(f.start.size(), static_cast<std::size_t>(p + 1));
    Mat sum(p, p);
    for (int c = 0; c < p; c++)
      for (int e = f.start[c]; e < f.start[c + 1]; e++)
        for (int g = f.start[c]; g < f.start[c + 1]; g++)
          sum.set(f.row[e], f.row[g], sum.get(f.row[e], f.row[g]) + f.value[e] * f.value[g]);
    double q = 0.0;
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++) {
        EXPECT_NEAR(sum.get(a, b), K.get(a, b), 1e-12 * (1 + std::abs(K.get(a, b))));
        q += d[a] * K.get(a, b) * d[b];
      }
    EXPECT_NEAR(f.log_det, K.log_det(), 1e-12 * std::abs(K.log_det()));
    EXPECT_NEAR(factor_quad_form(f, d), q, 1e-12 * q);
    delete G;
  }
  Graph* G = make_graph(3, {{0, 1}, {1, 2}});
  const Mat bad = make_mat({{1.0, 2.0, 0.0}, {2.0, 1.0, 0.5}, {0.0, 0.5, 1.0}});
  PrecisionFactor f;
  gwish_exact_decomposable(*G, 3, bad, &f);
  EXPECT_FALSE(f.valid);
  delete G;
}

// The exact draw on a decomposable graph has the G-Wishart's clique
// marginals: Sigma_C = (K^-1)[C, C] is inverse Wishart with mean
// D_C / (df - 2) (Dawid and Lauritzen 1993), and K is zero off the graph.
// A chain of cliques is where two block Gibbs passes from the identity
// fall short.
TEST_F(Wishart, ExactDecomposableDrawHasTheCliqueMarginals) {
  const int p = 6;
  Mat D(p, p);
  for (int a = 0; a < p; a++)
    for (int b = 0; b < p; b++) D.set(a, b, a == b ? 1.0 + 0.2 * a : 0.6 / (1 + std::abs(a - b)));
  const double df = 5.0;
  // Cliques {0, 1}, {1, 2}, ..., {4, 5}, and the complete graph.
  Edges path, all;
  for (int a = 0; a < p; a++)
    for (int b = a + 1; b < p; b++) {
      all.push_back({a, b});
      if (b == a + 1) path.push_back({a, b});
    }
  for (bool complete : {false, true}) {
    Graph* G = make_graph(p, complete ? all : path);
    const int draws = 40000;
    std::vector<double> sum(p * p, 0.0);
    for (int d = 0; d < draws; d++) {
      const Mat K = gwish_exact_decomposable(*G, df, D);
      if (!complete) {
        ASSERT_EQ(K.get(0, 2), 0.0);
      }
      const Mat S = K.invert();
      for (int e = 0; e < p * p; e++) sum[e] += S.data[e];
    }
    // About four standard errors at this many draws.
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++) {
        if (!complete && std::abs(a - b) > 1) continue;
        EXPECT_NEAR(sum[a + p * b] / draws, D.get(a, b) / (df - 2),
                    0.04 * std::sqrt(D.get(a, a) * D.get(b, b)))
            << (complete ? "complete" : "path") << " at (" << a << ", " << b << ")";
      }
    delete G;
  }
}

// Every way to the mean gives m + y with y^T P y = z^T z, P = (n + kappa0) K:
// each is a square root of P^-1 applied to the normals, and the solve is the
// one that is triangular in R, so y's last entry is z's over R's corner.  The
// factor's way reads the factor of an exact draw on the path 0 - 1 - 2.
TEST_F(Wishart, EverySquareRootOfTheCovarianceKeepsTheNormalsLength) {
  const double k[9] = {2.0, 0.5, 0.0, 0.5, 1.5, -0.3, 0.0, -0.3, 1.0};
  Graph* G = make_graph(3, {{0, 1}, {1, 2}});
  for (const char* way : {"inverse", "solve", "factor"}) {
    const bool solve = std::string(way) == "solve";
    const bool factor = std::string(way) == "factor";
    GgmModel model = GgmModel::defaults(3);
    model.rules.mean_by_solve = solve;
    model.rules.mean_by_factor = factor;
    GGM_CLASS comp(model, false);
    comp.K = Mat(3, 3, k);
    if (factor) comp.K = gwish_exact_decomposable(*G, 5.0, Mat(3, 3, k), &comp.k_factor);
    const std::vector<double> K = comp.K.data;
    ParamDraw draw;
    draw.mean = {1.0, -2.0, 0.5};
    draw.normals = Mat(1, 3);
    const double z[3] = {0.3, -1.2, 0.8};
    for (int i = 0; i < 3; i++) draw.normals.set(0, i, z[i]);
    draw.precision_scale = 4.0;
    draw.pending = true;
    form_mean(draw, comp);
    EXPECT_FALSE(draw.pending);
    double quad = 0.0;
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++)
        quad += (comp.mu[a] - draw.mean[a]) * 4.0 * K[a + 3 * b] * (comp.mu[b] - draw.mean[b]);
    EXPECT_NEAR(quad, 0.3 * 0.3 + 1.2 * 1.2 + 0.8 * 0.8, 1e-12) << way;
    if (solve) {
      Mat P(3, 3, k);
      P.mult_const(4.0);
      ASSERT_EQ(cholesky_upper(P.data.data(), 3), 0);
      EXPECT_NEAR(comp.mu[2] - draw.mean[2], z[2] / P.get(2, 2), 1e-14);
    }
  }
  delete G;
}
