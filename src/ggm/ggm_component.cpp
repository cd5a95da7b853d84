// Construction and the running sufficient statistics of one Gaussian
// graphical model component.
#include "ggm/ggm_component.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/host.h"
#include "foundation/parallel.h"

// A component of the model's dimension p with no members: D_post the prior
// scale, K the identity (a placeholder until the first draw), mean = mu = 0,
// and a random decomposable start graph: each vertex pair an edge with the
// model's edge probability, then made decomposable by minimal fill-in
// (vertex elimination, Rose, Tarjan & Lueker 1976), with its cliques and
// separators listed.
//   model: the run's model, which must outlive the component.
// Draws p(p-1)/2 uniforms, pairs (r, j), r < j, in row order.
// Time: dominated by the fill-in search on the start graph.
GGM_CLASS::GGM_CLASS(const GgmModel& model_, bool draw_graph)
    : model(&model_), D_post(model_.prior_scale), mean(model_.dim(), 0.0), n_obs(0),
      dim(model_.dim()), graph(std::make_unique<Graph>()), K(Mat::identity(model_.dim())),
      mu(model_.dim(), 0.0) {
  graph->InitGraph(dim);
  if (draw_graph) DrawStartGraph();
}

GGM_CLASS::GGM_CLASS(const GgmModel& model_, std::unique_ptr<Graph> graph_)
    : model(&model_), D_post(model_.prior_scale), mean(model_.dim(), 0.0), n_obs(0),
      dim(model_.dim()), graph(std::move(graph_)), K(Mat::identity(model_.dim())),
      mu(model_.dim(), 0.0) {}

void GGM_CLASS::DrawStartGraph() {
  DrawEdges();
  TurnFillInGraph(graph.get());
  // On a decomposable graph the maximal prime subgraphs are the cliques.
  graph->GetMPSubgraphs();
  ForgetPredictive();
}

// Each pair (r, j), r < j, in row order an edge with the edge probability.
void GGM_CLASS::DrawEdges() {
  const int p = dim;
  for (int r = 0; r < p - 1; r++) {
    for (int j = r + 1; j < p; j++) {
      const double u = unif_rand();
      const int present = u < model->edge_prob ? 1 : 0;
      graph->Edge[r][j] = present;
      graph->Edge[j][r] = present;
    }
  }
}

// The clique search lists a graph by its edges alone, so relisting the
// filled graph gives the lists that the constructor's fill, prime-subgraph
// pass and ListCliques give.  A drawn graph is seldom decomposable, so it is
// filled without being searched first (the fill of a decomposable graph is
// empty).
void GGM_CLASS::DrawCandidateGraph() {
  DrawEdges();
  FillInAndListCliques(graph.get());
  ForgetPredictive();
}

// Relists the cliques and separators of the (decomposable) graph by maximum
// cardinality search (Tarjan & Yannakakis 1984), after a fill-in that leaves a
// decomposable graph as it is.  The mixtures list their start components this
// way, so the clique order, which sets the order of the block Gibbs draws, is
// the search's rather than the prime-subgraph decomposition's.  No draws.
// Time: O(p^2) for the search.
void GGM_CLASS::ListCliques() {
  // A decomposable graph's lists are current after the first search; a
  // second one would write the same lists again.
  if (graph->GenerateAllCliques() != 1) FillInAndListCliques(graph.get());
  ForgetPredictive();
}

void GGM_CLASS::ResetOn(const Graph& source) {
  const int p = dim;
  Graph& G = *graph;
  for (int i = 0; i < p; i++) std::memcpy(G.Edge[i], source.Edge[i], sizeof(int) * p);
  if (source.nMss > 0 || G.nMss > 0) {
    std::vector<std::vector<int>> sets(source.nMss);
    for (int k = 0; k < source.nMss; k++)
      sets[k].assign(source.Mss[k], source.Mss[k] + std::max(source.MssDimens[k], 0));
    G.SetMss(sets);
  }
  D_post = model->prior_scale;
  mean.assign(p, 0.0);
  n_obs = 0;
  std::fill(K.data.begin(), K.data.end(), 0.0);
  for (int i = 0; i < p; i++) K.set(i, i, 1.0);
  k_factor.valid = false;
  mu.assign(p, 0.0);
  deferred_.clear();
  restated_ = false;
  ListCliques();
}

const std::vector<double>& GGM_CLASS::row_of(const Mat& X, int i) {
  row_.resize(dim);
  for (int k = 0; k < dim; k++) row_[k] = X.get(i, k);
  return row_;
}

// Adds row i of X to the members with the running update
//   S' = S + n m m^T + x x^T - (n+1) m' m'^T   (m' the new mean),
// evaluated in this fixed order so that results are reproducible.
//   X: data, one observation per row, dim columns; i: row index.
// Time: O(p^2).
void GGM_CLASS::AddObs(const Mat& X, int i) {
  restated_ = false;
  const int p = dim;
  const int n = n_obs;
  std::vector<double>& m_old = mean_before_;
  m_old = mean;
  for (int k = 0; k < p; k++) mean[k] = (mean[k] * n + X.get(i, k)) / (n + 1);
  const std::vector<double>& x = row_of(X, i);
  // Each entry is its own expression, so the order of the loops is free:
  // down each column of D_post, with the observation's row copied once and
  // the products mean[a] * (n + 1), the first of each entry's last term,
  // formed once per row.
  scaled_.resize(p);
  for (int a = 0; a < p; a++) scaled_[a] = mean[a] * (n + 1);
  const double* __restrict__ xr = x.data();
  const double* __restrict__ mo = m_old.data();
  const double* __restrict__ mn = mean.data();
  const double* __restrict__ sc = scaled_.data();
  for (int b = 0; b < p; b++) {
    double* __restrict__ col = D_post.data.data() + static_cast<std::size_t>(b) * p;
    const double xb = xr[b];
    const double mob = mo[b];
    const double mnb = mn[b];
    CHORDMIX_SIMD
    for (int a = 0; a < p; a++)
      col[a] = xr[a] * xb + ((mo[a] * mob * n + col[a]) - sc[a] * mnb);
  }
  n_obs = n + 1;
  move_factors(x, m_old, n, true);
  terms.valid = false;
}

void GGM_CLASS::AddObsDeferred(const Mat& X, int i) {
  restated_ = false;
  if (deferred_.empty() && (n_obs != 0 || !factors.valid())) {
    AddObs(X, i);
    return;
  }
  const int p = dim;
  const int n = n_obs;
  std::vector<double>& m_old = mean_before_;
  m_old = mean;
  for (int k = 0; k < p; k++) mean[k] = (mean[k] * n + X.get(i, k)) / (n + 1);
  n_obs = n + 1;
  deferred_.push_back(i);
  move_factors(row_of(X, i), m_old, n, true);
  terms.valid = false;
  if (!factors.valid()) SettleScatter(X);
}

void GGM_CLASS::SettleScatter(const Mat& X) {
  if (deferred_.empty()) return;
  add_centred_scatter(X, deferred_);
  deferred_.clear();
}

void GGM_CLASS::Restate(const Mat& X, const std::vector<int>& rows) {
  // The same rows on statistics nothing has changed since: the same doubles.
  if (restated_ && rows == restated_rows_) {
    n_obs = static_cast<int>(rows.size());
    return;
  }
  const int p = dim;
  const int n = static_cast<int>(rows.size());
  for (int k = 0; k < p; k++) mean[k] = 0.0;
  for (const int i : rows)
    for (int k = 0; k < p; k++) mean[k] += X.get(i, k);
  for (int k = 0; k < p; k++) mean[k] = n > 0 ? mean[k] / n : 0.0;
  n_obs = n;
  deferred_.clear();
  add_centred_scatter(X, rows);
  ForgetPredictive();
  restated_rows_ = rows;
  restated_ = true;
}

// D_post = prior scale + sum over rows of (x - mean)(x - mean)^T, the upper
// triangle summed row by row and then mirrored: the doubles of the whole
// square, as the prior scale is symmetric and c_a c_b = c_b c_a.
void GGM_CLASS::add_centred_scatter(const Mat& X, const std::vector<int>& rows) {
  const int p = dim;
  D_post = model->prior_scale;
  centred_.resize(p);
  double* __restrict__ d = D_post.data.data();
  const double* __restrict__ c = centred_.data();
  for (const int i : rows) {
    for (int k = 0; k < p; k++) centred_[k] = X.get(i, k) - mean[k];
    for (int b = 0; b < p; b++) {
      double* __restrict__ col = d + static_cast<std::size_t>(b) * p;
      const double cb = c[b];
      CHORDMIX_SIMD
      for (int a = 0; a <= b; a++) col[a] += c[a] * cb;
    }
  }
  for (int b = 0; b < p; b++)
    for (int a = 0; a < b; a++)
      d[b + static_cast<std::size_t>(a) * p] = d[a + static_cast<std::size_t>(b) * p];
}

// Removes row i of X, which the caller guarantees to be a member; the
// inverse of AddObs.  With the last member gone the mean is set to exact
// zeros rather than divided by zero.
//   X: data, one observation per row, dim columns; i: row index.
// Time: O(p^2).
void GGM_CLASS::DropObs(const Mat& X, int i) {
  restated_ = false;
  const int p = dim;
  const int n = n_obs;
  std::vector<double>& m_old = mean_before_;
  m_old = mean;
  if (n == 1) {
    for (int k = 0; k < p; k++) mean[k] = 0.0;
  } else {
    for (int k = 0; k < p; k++)
      mean[k] = (mean[k] * n - X.get(i, k)) / (n - 1);
  }
  const std::vector<double>& x = row_of(X, i);
  // As in AddObs, the first products of the two mean terms, m_old[a] * n and
  // mean[a] * (n - 1), once per row.
  scaled_old_.resize(p);
  scaled_.resize(p);
  for (int a = 0; a < p; a++) {
    scaled_old_[a] = m_old[a] * n;
    scaled_[a] = mean[a] * (n - 1);
  }
  const double* __restrict__ xr = x.data();
  const double* __restrict__ so = scaled_old_.data();
  const double* __restrict__ sc = scaled_.data();
  for (int b = 0; b < p; b++) {
    double* __restrict__ col = D_post.data.data() + static_cast<std::size_t>(b) * p;
    const double xb = xr[b];
    const double mob = m_old[b];
    const double mnb = mean[b];
    CHORDMIX_SIMD
    for (int a = 0; a < p; a++) col[a] = ((so[a] * mob + col[a]) - sc[a] * mnb) - xr[a] * xb;
  }
  n_obs = n - 1;
  // Under the sound rules an emptied component is a draw from the prior
  // again (it joins the reservoir, or stays listed in the slice sampler), so
  // its scale is the prior's itself, free of the downdates' rounding.
  if (n_obs == 0 && model->rules.reservoir_graphs) D_post = model->prior_scale;
  if (n_obs == 0)
    factors.Invalidate();
  else
    move_factors(x, mean, n_obs, false);
  terms.valid = false;
}

void GGM_CLASS::Pool(const GGM_CLASS& a, const GGM_CLASS& b) {
  restated_ = false;
  const int p = dim;
  const int na = a.n_obs;
  const int nb = b.n_obs;
  const int n = na + nb;
  const double c = static_cast<double>(na) * nb / n;
  const Mat& D0 = model->prior_scale;
  for (int k = 0; k < p; k++) mean[k] = (a.mean[k] * na + b.mean[k] * nb) / n;
  for (int col = 0; col < p; col++) {
    const double dc = a.mean[col] - b.mean[col];
    for (int r = 0; r < p; r++) {
      const double dr = a.mean[r] - b.mean[r];
      D_post.set(r, col, (a.D_post.get(r, col) - D0.get(r, col)) + b.D_post.get(r, col) +
                             c * (dr * dc));
    }
  }
  n_obs = n;
  ForgetPredictive();
}

// v = x - mu_m with mu_m formed as the predictive density forms it.
void GGM_CLASS::move_factors(const std::vector<double>& x, const std::vector<double>& mean_m,
                             int m, bool joins) {
  if (!factors.valid()) return;
  const double kappa0 = model->kappa0;
  const double kappa_m = m + kappa0;
  const double kappa_m1 = (m + 1) + kappa0;
  const std::vector<double>& mu0 = model->prior_mean;
  centred_.resize(dim);
  for (int j = 0; j < dim; j++) centred_[j] = x[j] - (mean_m[j] * m + mu0[j] * kappa0) / kappa_m;
  const double w = kappa_m / kappa_m1;
  factors.RankOne(centred_.data(), joins ? w : -w, joins ? m + 1 : m);
}

// See the header.  The term is added entry by entry as c * (d_a * d_b), d the
// members' mean minus the prior mean, c = n kappa0 / (n + kappa0); with no
// members c is 0 and the sum is D_post.
// Time: O(p^2) when the term is formed, O(1) otherwise.
const Mat& GGM_CLASS::PosteriorScale(Mat& scratch) const {
  if (!model->mean_term) return D_post;
  const int p = dim;
  const int n = n_obs;
  const double c = n * model->kappa0 / (n + model->kappa0);
  std::vector<double> d(p);
  for (int k = 0; k < p; k++) d[k] = mean[k] - model->prior_mean[k];
  scratch = D_post;
  for (int b = 0; b < p; b++)
    for (int a = 0; a < p; a++) scratch.set(a, b, scratch.get(a, b) + c * (d[a] * d[b]));
  return scratch;
}

double GGM_CLASS::KLogDet() const {
  if (k_seen_.nrow != K.nrow || k_seen_.data != K.data) {
    k_log_det_ = K.log_det();
    k_seen_ = K;
  }
  return k_log_det_;
}
