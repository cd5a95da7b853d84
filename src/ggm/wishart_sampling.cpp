// G-Wishart draws on a decomposable graph, exact or by block Gibbs sampling
// over its cliques (Piccioni 2000), and the component's parameter draw.
#include "ggm/wishart_sampling.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/host.h"
#include "ggm/ggm_component.h"

void draw_bartlett(double df, int k, Mat& Z) {
  Z.reset(k, k);
  for (int i = 0; i < k; i++) Z.set(i, i, std::sqrt(Rf_rchisq(df + k - 1 - i)));
  for (int r = 0; r < k - 1; r++)
    for (int c = r + 1; c < k; c++) Z.set(r, c, Rf_rnorm(0.0, 1.0));
}

namespace {

// The matrices of a block step, kept from clique to clique.
struct BlockScratch {
  Mat zu{0, 0}, w{0, 0}, cond{0, 0};
  CondScratch cond_work;
};

// One block step of the pass: K[C, C] = (Z U)^T (Z U) plus, unless C holds
// every vertex, K[C, Cbar] K[Cbar, Cbar]^-1 K[Cbar, C], Cbar the other
// K.nrow - k vertices, ascending.  O(p^3).
void block_step(int k, const int* C, const int* Cbar, const Mat& Z, const Mat& U, Mat& K,
                BlockScratch& work) {
  mult_mats(Z, U, work.zu);
  square_mat(work.zu, work.w);
  if (k < K.nrow) {
    get_cond_matrix(k, C, Cbar, K, work.cond_work, work.cond);
    work.w.Add(work.cond);
  }
  K.set_sub_mat(k, C, work.w);
}

// Makes mats hold size matrices, keeping those it has (and their storage).
void size_mats(std::vector<Mat>& mats, std::size_t size) {
  if (mats.size() > size) mats.erase(mats.begin() + static_cast<std::ptrdiff_t>(size), mats.end());
  while (mats.size() < size) mats.emplace_back(0, 0);
}

}  // namespace

std::vector<Mat> clique_factors(Graph* G, const Mat& D, ListTermCache& cache) {
  std::vector<Mat> U;
  U.reserve(G->nCliques);
  for (int c = 0; c < G->nCliques; c++) {
    poll_interrupt();
    ListTermCache::Entry& e = cache.at(G->CliquesDimens[c], G->Cliques[c]);
    if (e.factor_epoch != cache.epoch()) {
      e.factor = D.sub_mat(G->CliquesDimens[c], G->Cliques[c]).invert().chol();
      e.factor_epoch = cache.epoch();
    }
    U.push_back(e.factor);
  }
  return U;
}

namespace {

// A maximum cardinality search of G's adjacency (Tarjan and Yannakakis
// 1984): the vertices in the order visited, each the unvisited vertex with
// the most visited neighbours, the lowest index among ties.  O(p^2).
std::vector<int> cardinality_order(const Graph& G) {
  const int p = G.nVertices;
  std::vector<int> order;
  order.reserve(p);
  std::vector<int> weight(p, 0);
  std::vector<char> seen(p, 0);
  for (int step = 0; step < p; step++) {
    int best = -1;
    for (int v = 0; v < p; v++)
      if (!seen[v] && (best < 0 || weight[v] > weight[best])) best = v;
    seen[best] = 1;
    order.push_back(best);
    for (int v = 0; v < p; v++)
      if (!seen[v] && G.Edge[best][v]) weight[v]++;
  }
  return order;
}

}  // namespace

// An exact G-Wishart(df, D) draw on the decomposable graph G, through the
// Cholesky factor of K along a perfect elimination order (Roverato 2000,
// 2002; Atay-Kayis and Massam 2005).  In the reverse of a maximum
// cardinality search each vertex i's neighbours visited before it, N_i,
// form a clique, so K = sum_i l_i l_i^T with l_i nonzero on {i} and N_i
// only, and K is zero off the graph exactly.  With d_i = |N_i| the density
// |K|^((df - 2)/2) exp(-tr(K D)/2), times the Jacobian 2^p prod a_i^(d_i+1)
// of K in the factor, splits into one independent part per vertex: with
// a_i = l_i(i), b_i = l_i(N_i), A = D on {i} and N_i,
//   a_i^2 s_i ~ chi-square(df + d_i),  s_i = A_ii - A_iN A_NN^-1 A_Ni,
//   b_i | a_i ~ N(-a_i A_NN^-1 A_Ni, A_NN^-1).
// For the complete graph these are the Bartlett decomposition's draws.
// Draws, vertex by vertex in the search's order: one chi-square, then d_i
// normals (gwish_exact_plan, gwish_exact_variates), all before the products
// (gwish_exact_from), which draw nothing.  A D that is not positive
// definite gives NaN.
// Time: O(p^2 + sum over vertices of d_i^3).
Mat gwish_exact_decomposable(const Graph& G, double df, const Mat& D, PrecisionFactor* factor) {
  ExactPlan plan;
  std::vector<double> variates;
  gwish_exact_plan(G, plan);
  gwish_exact_variates(plan, df, variates);
  return gwish_exact_from(plan, D, variates, factor, true);
}

void gwish_exact_plan(const Graph& G, ExactPlan& plan) {
  const int p = G.nVertices;
  plan.order = cardinality_order(G);
  std::vector<int> position(p);
  for (int k = 0; k < p; k++) position[plan.order[k]] = k;
  plan.start.assign(1, 0);
  plan.neighbours.clear();
  for (int k = 0; k < p; k++) {
    const int i = plan.order[k];
    for (int v = 0; v < p; v++)
      if (G.Edge[i][v] && position[v] < k) plan.neighbours.push_back(v);
    plan.start.push_back(static_cast<int>(plan.neighbours.size()));
  }
}

void gwish_exact_variates(const ExactPlan& plan, double df, std::vector<double>& variates) {
  const int p = static_cast<int>(plan.order.size());
  variates.clear();
  for (int k = 0; k < p; k++) {
    const int d = plan.start[k + 1] - plan.start[k];
    variates.push_back(Rf_rchisq(df + d));
    for (int r = 0; r < d; r++) variates.push_back(Rf_rnorm(0.0, 1.0));
  }
}

Mat gwish_exact_from(const ExactPlan& plan, const Mat& D, const std::vector<double>& variates,
                     PrecisionFactor* factor, bool poll) {
  const int p = static_cast<int>(plan.order.size());
  if (factor != nullptr) {
    factor->valid = false;
    factor->start.assign(1, 0);
    factor->row.clear();
    factor->value.clear();
    factor->log_det = 0.0;
  }
  Mat K(p, p);
  std::vector<double> R, w, b;
  std::size_t next = 0;
  for (int k = 0; k < p; k++) {
    if (poll) poll_interrupt();
    const int i = plan.order[k];
    const int* nb = plan.neighbours.data() + plan.start[k];
    const int d = plan.start[k + 1] - plan.start[k];
    // A_NN = R^T R; w = R^-T A_Ni; s = A_ii - w.w.
    R.assign(static_cast<std::size_t>(d) * d, 0.0);
    for (int c = 0; c < d; c++)
      for (int r = 0; r <= c; r++) R[r + c * d] = D.get(nb[r], nb[c]);
    bool ok = cholesky_upper(R.data(), d) == 0;
    w.assign(d, 0.0);
    for (int r = 0; r < d; r++) {
      double t = D.get(nb[r], i);
      for (int q = 0; q < r; q++) t -= R[q + r * d] * w[q];
      w[r] = t / R[r + r * d];
    }
    double s = D.get(i, i);
    for (int r = 0; r < d; r++) s -= w[r] * w[r];
    ok = ok && s > 0.0;
    const double a = std::sqrt(variates[next++] / s);
    // b = R^-1 (z - a w), z standard normal.
    b.assign(d, 0.0);
    for (int r = 0; r < d; r++) b[r] = variates[next++] - a * w[r];
    for (int r = d - 1; r >= 0; r--) {
      double t = b[r];
      for (int q = r + 1; q < d; q++) t -= R[r + q * d] * b[q];
      b[r] = t / R[r + r * d];
    }
    if (!ok) {
      for (double& v : K.data) v = std::numeric_limits<double>::quiet_NaN();
      return K;
    }
    if (factor != nullptr) {
      factor->row.push_back(i);
      factor->value.push_back(a);
      factor->row.insert(factor->row.end(), nb, nb + d);
      factor->value.insert(factor->value.end(), b.begin(), b.end());
      factor->start.push_back(static_cast<int>(factor->row.size()));
      factor->log_det += 2.0 * std::log(a);
    }
    K.set(i, i, K.get(i, i) + a * a);
    for (int r = 0; r < d; r++) {
      const double ab = a * b[r];
      K.set(i, nb[r], K.get(i, nb[r]) + ab);
      K.set(nb[r], i, K.get(nb[r], i) + ab);
      for (int q = 0; q < d; q++) K.set(nb[q], nb[r], K.get(nb[q], nb[r]) + b[q] * b[r]);
    }
  }
  if (factor != nullptr) factor->valid = true;
  return K;
}

double factor_quad_form(const PrecisionFactor& factor, const double* d) {
  const int p = static_cast<int>(factor.start.size()) - 1;
  const int* row = factor.row.data();
  const double* value = factor.value.data();
  double q = 0.0;
  for (int c = 0; c < p; c++) {
    double t = 0.0;
    for (int e = factor.start[c]; e < factor.start[c + 1]; e++) t += value[e] * d[row[e]];
    q += t * t;
  }
  return q;
}

// Replaces K and mu by a draw from their posterior given the graph and the
// members under the model's Normal-G-Wishart prior (Roverato 2002):
// K ~ G-Wishart(delta + n, D_post) on the graph (a plain Wishart draw when the
// graph is complete, i.e. has one clique), then mu ~ N(m, ((n + kappa0) K)^-1)
// with m = (n mean + kappa0 mu0) / (n + kappa0) the posterior mean.  An empty
// component draws from the prior.
// Draws: those of the precision matrix, then dim normals for mu.  The clique
// factors come from the component's list cache when the members have not
// changed since they were formed (a component without members keeps its
// scale from sweep to sweep).
// Time: O(p^4) at worst for the block Gibbs passes.
void GGM_CLASS::SampleParams() {
  ParamDraw draw;
  DrawParams(draw);
  finish_params(draw, *this);
}

namespace {

// The mean's posterior mean m = (n mean + kappa0 mu0) / (n + kappa0) of
// comp's members into out.  O(p).
void posterior_mean(const GGM_CLASS& comp, std::vector<double>& out) {
  const int n = comp.n_obs;
  const std::vector<double>& m0 = comp.model->prior_mean;
  const double kappa0 = comp.model->kappa0;
  out.resize(comp.dim);
  for (int k = 0; k < comp.dim; k++) out[k] = (comp.mean[k] * n + m0[k] * kappa0) / (n + kappa0);
}

}  // namespace

void GGM_CLASS::PlanParams(ParamDraw& draw) const {
  draw.planned = false;
  if (!model->rules.exact_gwishart) return;
  posterior_mean(*this, draw.mean);
  const Mat& Dn = PosteriorScale(draw.scale);
  if (&Dn != &draw.scale) draw.scale = Dn;
  gwish_exact_plan(*graph, draw.plan);
  draw.planned = true;
}

// Everything that depends on the members or the graph is taken now: the
// posterior mean, the scale and plan or the clique factors and lists.
void GGM_CLASS::DrawParams(ParamDraw& draw) {
  const int n = n_obs;
  const int p = dim;
  const double kappa0 = model->kappa0;
  const double df = n + model->delta;
  draw.exact = model->rules.exact_gwishart;
  if (draw.exact) {
    // The variates now; the products, which draw nothing, in finish_params
    // from the draw's plan and scale.
    if (!draw.planned) PlanParams(draw);
    draw.planned = false;
    gwish_exact_variates(draw.plan, df, draw.variates);
    draw.normals.reset(1, p);
    for (int i = 0; i < p; i++) draw.normals.set(0, i, Rf_rnorm(0.0, 1.0));
    draw.precision_scale = n + kappa0;
    draw.pending = true;
    return;
  }
  posterior_mean(*this, draw.mean);
  Mat scratch(0, 0);
  const Mat& Dn = PosteriorScale(scratch);
  k_factor.valid = false;
  const int n_cliques = graph->nCliques;
  draw.complete = n_cliques == 1;
  if (draw.complete) {
    draw.factors.assign(1, Dn.invert().chol());
    size_mats(draw.bartlett, 1);
    draw_bartlett(df, p, draw.bartlett[0]);
  } else {
    list_terms_.sync(model->prior_scale, model->delta, Dn, n);
    draw.factors = clique_factors(graph.get(), Dn, list_terms_);
    draw.clique_size.assign(graph->CliquesDimens, graph->CliquesDimens + n_cliques);
    draw.clique_vertices.clear();
    for (int c = 0; c < n_cliques; c++)
      draw.clique_vertices.insert(draw.clique_vertices.end(), graph->Cliques[c],
                                  graph->Cliques[c] + graph->CliquesDimens[c]);
    size_mats(draw.bartlett, 2 * static_cast<std::size_t>(n_cliques));
    for (int pass = 0; pass < 2; pass++)
      for (int c = 0; c < n_cliques; c++) {
        poll_interrupt();
        draw_bartlett(df, graph->CliquesDimens[c], draw.bartlett[pass * n_cliques + c]);
      }
  }
  draw.normals.reset(1, p);
  for (int i = 0; i < p; i++) draw.normals.set(0, i, Rf_rnorm(0.0, 1.0));
  draw.precision_scale = n + kappa0;
  draw.pending = true;
}

// The block Gibbs passes start from the identity, never from an earlier
// draw, so every entry of a pair without an edge is exactly 0; the mean is
// m + z chol(P^-1) with P = (n + kappa0) K: a normal draw of precision P.
void finish_params(ParamDraw& draw, GGM_CLASS& comp, bool poll) {
  const int p = comp.dim;
  if (!draw.pending) return;
  if (draw.exact) {
    const SamplerRules& rules = comp.model->rules;
    const bool keep = rules.factored_densities || rules.mean_by_factor;
    comp.K = gwish_exact_from(draw.plan, draw.scale, draw.variates,
                              keep ? &comp.k_factor : nullptr, poll);
    form_mean(draw, comp);
    return;
  }
  if (draw.complete) {
    comp.K = square_mat(mult_mats(draw.bartlett[0], draw.factors[0]));
  } else {
    // Each clique's complement, once for both passes.
    const int n_cliques = static_cast<int>(draw.clique_size.size());
    std::vector<int> Cbar(static_cast<std::size_t>(n_cliques) * p);
    const int* C = draw.clique_vertices.data();
    for (int c = 0; c < n_cliques; c++) {
      get_complementary_set(p, draw.clique_size[c], C, &Cbar[static_cast<std::size_t>(c) * p]);
      C += draw.clique_size[c];
    }
    Mat K = Mat::identity(p);
    BlockScratch work;
    for (int pass = 0; pass < 2; pass++) {
      C = draw.clique_vertices.data();
      for (int c = 0; c < n_cliques; c++) {
        if (poll) poll_interrupt();
        const int k = draw.clique_size[c];
        block_step(k, C, &Cbar[static_cast<std::size_t>(c) * p],
                   draw.bartlett[pass * n_cliques + c], draw.factors[c], K, work);
        C += k;
      }
    }
    comp.K = std::move(K);
  }
  form_mean(draw, comp);
}

void form_mean(ParamDraw& draw, GGM_CLASS& comp) {
  const int p = comp.dim;
  const PrecisionFactor& f = comp.k_factor;
  if (comp.model->rules.mean_by_factor && f.valid) {
    // Column c's product with mu - m is z_c / c^(1/2); its other entries sit
    // on vertices solved before its own, which comes first.
    comp.mu.assign(p, 0.0);
    const double root = std::sqrt(draw.precision_scale);
    for (int c = 0; c < p; c++) {
      const int first = f.start[c];
      double t = draw.normals.get(0, c) / root;
      for (int e = first + 1; e < f.start[c + 1]; e++) t -= f.value[e] * comp.mu[f.row[e]];
      comp.mu[f.row[first]] = t / f.value[first];
    }
    for (int i = 0; i < p; i++) comp.mu[i] += draw.mean[i];
    draw.pending = false;
    return;
  }
  Mat P = comp.K;
  P.mult_const(draw.precision_scale);
  comp.mu.resize(p);
  if (comp.model->rules.mean_by_solve) {
    // R^T R = P: R^-1 z has covariance R^-1 R^-T = P^-1.  Back substitution
    // on R, upper, in P's upper triangle.
    if (cholesky_upper(P.data.data(), p) != 0) {
      for (int i = 0; i < p; i++) comp.mu[i] = std::numeric_limits<double>::quiet_NaN();
    } else {
      for (int i = p - 1; i >= 0; i--) {
        double s = draw.normals.get(0, i);
        for (int j = i + 1; j < p; j++) s -= P.get(i, j) * comp.mu[j];
        comp.mu[i] = s / P.get(i, i);
      }
      for (int i = 0; i < p; i++) comp.mu[i] += draw.mean[i];
    }
    draw.pending = false;
    return;
  }
  const Mat U = P.invert().chol();
  const Mat y = mult_mats(draw.normals, U);
  comp.mu.resize(p);
  for (int i = 0; i < p; i++) comp.mu[i] = draw.mean[i] + y.get(0, i);
  draw.pending = false;
}
