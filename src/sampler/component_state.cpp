// The data, labels and component list shared by the samplers' states.
#include "sampler/component_state.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "foundation/constants.h"
#include "foundation/host.h"
#include "foundation/interrupt_poll.h"
#include "foundation/parallel.h"

namespace {

// The log of the predictive density's Gaussian factor,
// (2 pi)^(-p/2) (kappa_m / kappa_{m+1})^(p/2).  O(1).
double gaussian_term(int p, double kappa_m, double kappa_m1) {
  const double half_p = p / 2.0;
  return -half_p * kLog2Pi + half_p * std::log(kappa_m / kappa_m1);
}

}  // namespace

ComponentState::ComponentState(const double* data, int n, GgmModel model_)
    : model(std::move(model_)),
      n_data(n),
      dim(model.dim()),
      X(n, dim, data),
      xi(n, -1),
      n_comp(0) {
  const Mat& D = model.prior_scale;
  if (!model.rules.cached_factors) return;
  diagonal_prior_ = true;
  for (int b = 0; b < dim; b++)
    for (int a = 0; a < dim; a++)
      if (a != b && D.get(a, b) != 0.0) diagonal_prior_ = false;
  if (diagonal_prior_) {
    log_prior_diag_.resize(dim);
    for (int j = 0; j < dim; j++) log_prior_diag_[j] = std::log(D.get(j, j));
  }
  empty_constant_.assign(dim + 1, 0.0);
  empty_half_.assign(dim + 1, 0.0);
  for (int k = 1; k <= dim; k++) {
    const NcParts now = gwish_nc_parts(model.delta, k);
    const NcParts next = gwish_nc_parts(model.delta + 1, k);
    empty_constant_[k] = (next.head0 + next.tail) - (now.head0 + now.tail);
    empty_half_[k] = next.a;
  }
}

std::unique_ptr<GGM_CLASS> ComponentState::new_component() const {
  return std::make_unique<GGM_CLASS>(model);
}

GGM_CLASS& ComponentState::append(std::unique_ptr<GGM_CLASS> c) {
  comps.push_back(std::move(c));
  n_comp = static_cast<int>(comps.size());
  return *comps.back();
}

void ComponentState::remove(int c) {
  comps.erase(comps.begin() + c);
  n_comp = static_cast<int>(comps.size());
  for (int& label : xi)
    if (label > c) label--;
}

void ComponentState::UpdateG() {
  for (const std::unique_ptr<GGM_CLASS>& c : comps) {
    poll_interrupt();
    c->UpdateG();
    // Once a sweep every kept factor is formed afresh, so that the
    // rounding of the updates cannot build up.
    c->factors.Invalidate();
  }
}

// i: the observation (a row of X, not a member of comp); comp: a component
// with current clique and separator lists.  The density is the ratio of
// G-Wishart normalising constants of the posterior scales with and without the
// observation (Dawid and Lauritzen, 1993; Roverato, 2000), times
// (2 pi)^(-p/2) (kappa_m / kappa_{m+1})^(p/2), kappa_m = m + kappa0.  kappa at
// m + 1 is formed twice, as (m + 1) + kappa0 and as 1 + kappa_m: the two
// differ in the last bit for some m, and each stands where it always has.
// Draws nothing.  The parts that do not depend on the observation (the
// scale and mean without it and the prior half of the ratio) are kept in
// comp.terms until comp's members or graph change.
//
// Time complexity: O(p^2 + sum over cliques and separators of their size^3),
// half of it only when comp.terms must be rebuilt.
double ComponentState::LogPredictive(int i, const GGM_CLASS& comp, bool candidate) const {
  if (scores_empty(comp) || model.rules.cached_factors) return LaunchPredictive(i, comp, own_);
  const int m = comp.n_obs;
  const int p = dim;
  const double kappa0 = model.kappa0;
  const double kappa_m = m + kappa0;
  GGM_CLASS::PredictiveTerms& terms = comp.terms;
  if (!terms.valid) {
    const std::vector<double>& xbar = comp.mean;
    const std::vector<double>& mu0 = model.prior_mean;
    std::vector<double>& mu_m = terms.mean;
    mu_m.resize(p);
    for (int j = 0; j < p; j++) mu_m[j] = (xbar[j] * m + mu0[j] * kappa0) / kappa_m;
    Mat& Dm = terms.D;
    Dm = comp.D_post;
    // Each entry is its own expression: down the columns, as stored.
    for (int b = 0; b < p; b++)
      for (int a = 0; a < p; a++)
        Dm.set(a, b, Dm.get(a, b) - kappa_m * mu_m[a] * mu_m[b] + m * xbar[a] * xbar[b] +
                         kappa0 * mu0[a] * mu0[b]);
    // Every candidate has the same scale without the observation, so its
    // prior terms are looked up by vertex list.
    JgCaches caches{candidate ? &candidate_terms_ : nullptr, &own_.parts, &work_};
    jg_prepare(comp.graph.get(), Dm, m + model.delta, 1, terms.jg, caches);
    terms.valid = true;
  }
  const std::vector<double>& mu_m = terms.mean;
  const Mat& Dm = terms.D;

  const double kappa_m1 = (m + 1) + kappa0;
  std::vector<double>& mu_m1 = own_.mean;
  mu_m1.resize(p);
  for (int j = 0; j < p; j++) mu_m1[j] = (mu_m[j] * kappa_m + X.get(i, j)) / (1 + kappa_m);

  Mat& dm1 = own_.dm;
  if (dm1.nrow != p) dm1 = Mat(p, p);
  for (int b = 0; b < p; b++) {
    const double xb = X.get(i, b);
    for (int a = 0; a < p; a++)
      dm1.set(a, b, Dm.get(a, b) - kappa_m1 * mu_m1[a] * mu_m1[b] +
                         X.get(i, a) * xb + kappa_m * mu_m[a] * mu_m[b]);
  }

  const double J = jg_with_prior(comp.graph.get(), terms.jg, dm1, work_);
  return J + gaussian_term(p, kappa_m, kappa_m1);
}

// The scale D_m without the observation is formed as LogPredictive forms it;
// the members' mean enters the density through v = x - mu_m only, and
// D_m + (kappa_m / kappa_{m+1}) v v^T is the scale with the observation.
void ComponentState::PreparePredictive(const GGM_CLASS& comp) const {
  PrepareFactors(comp, own_);
}

void ComponentState::PrepareFactors(const GGM_CLASS& comp, LaunchScratch& scratch) const {
  FactorCache& f = comp.factors;
  Mat& Dm = scratch.dm;
  std::vector<double>& mu_m = scratch.mean;
  NcPartsTable& parts = scratch.parts;
  const int m = comp.n_obs;
  if (!f.valid() || f.members() != m) {
    const int p = dim;
    const double kappa0 = model.kappa0;
    const double kappa_m = m + kappa0;
    const std::vector<double>& xbar = comp.mean;
    const std::vector<double>& mu0 = model.prior_mean;
    mu_m.resize(p);
    for (int j = 0; j < p; j++) mu_m[j] = (xbar[j] * m + mu0[j] * kappa0) / kappa_m;
    Dm = comp.D_post;
    for (int b = 0; b < p; b++)
      for (int a = 0; a < p; a++)
        Dm.set(a, b, Dm.get(a, b) - kappa_m * mu_m[a] * mu_m[b] + m * xbar[a] * xbar[b] +
                         kappa0 * mu0[a] * mu0[b]);
    if (!f.Refresh(*comp.graph, Dm, m)) return;
  }
  if (!f.terms_ready()) {
    const int k_max = f.max_block();
    const std::vector<NcParts>& now = parts.row(m + model.delta, k_max);
    const std::vector<NcParts>& next = parts.row(m + model.delta + 1, k_max);
    f.PrepareTerms(now, next);
  }
}

double ComponentState::LaunchPredictive(int i, const GGM_CLASS& comp,
                                        LaunchScratch& scratch) const {
  if (scores_empty(comp)) return ScoreEmpty(i, comp, scratch.predictive);
  PrepareFactors(comp, scratch);
  return ScorePredictive(i, comp, scratch.predictive);
}

double ComponentState::ScorePredictive(int i, const GGM_CLASS& comp,
                                       PredictiveScratch& scratch) const {
  const FactorCache& f = comp.factors;
  if (!f.valid() || !f.terms_ready()) return std::numeric_limits<double>::quiet_NaN();
  const int m = comp.n_obs;
  const int p = dim;
  const double kappa0 = model.kappa0;
  const double kappa_m = m + kappa0;
  const double kappa_m1 = (m + 1) + kappa0;
  const std::vector<double>& xbar = comp.mean;
  const std::vector<double>& mu0 = model.prior_mean;
  std::vector<double>& v = scratch.centred;
  v.resize(p);
  for (int j = 0; j < p; j++) v[j] = X.get(i, j) - (xbar[j] * m + mu0[j] * kappa0) / kappa_m;
  const double J = f.LogRatio(v.data(), kappa_m / kappa_m1, scratch.work);
  return J + gaussian_term(p, kappa_m, kappa_m1);
}

// With no members the scale is D and the mean mu0, and the log ratio is,
// over cliques minus separators,
//   c(k) - (a(delta + 1, k) - a(delta, k)) log|D_B| - a(delta + 1, k) log(1 + r q_B)
// with r = kappa0 / (kappa0 + 1), q_B = sum over B of (x_j - mu0_j)^2 / D_jj
// and a(delta + 1, k) - a(delta, k) = 1/2; the factors 1 + r q_B of one
// size are multiplied (divided for separators) before their logarithm, as
// in FactorCache::LogRatio.
double ComponentState::ScoreEmpty(int i, const GGM_CLASS& comp, PredictiveScratch& scratch) const {
  const Graph& G = *comp.graph;
  const int p = dim;
  const double kappa0 = model.kappa0;
  const double kappa1 = 1 + kappa0;
  const double r = kappa0 / kappa1;
  const Mat& D = model.prior_scale;
  // Diagonal D: (x_j - mu0_j)^2 / D_jj; otherwise x_j - mu0_j.
  std::vector<double>& w = scratch.centred;
  w.resize(p);
  for (int j = 0; j < p; j++) {
    const double v = X.get(i, j) - model.prior_mean[j];
    w[j] = diagonal_prior_ ? v * v / D.get(j, j) : v;
  }
  std::vector<double>& prod = scratch.work;
  prod.assign(p + 1, 1.0);
  double s = 0.0;
  double log_det = 0.0;
  constexpr double kFar = 1e150;
  // v_B^T D_B^-1 v_B and log|D_B| of a block B of a full D, from the block's
  // upper Cholesky factor U formed on the spot (blocks have at most
  // kEmptyBlockMax vertices here): U^T y = v_B, so the form is |y|^2.
  std::vector<double>& U = scratch.block;
  const auto full_block = [&](const int* list, int k, double& q, double& ld) {
    U.resize(static_cast<size_t>(k) * (k + 1));
    for (int b = 0; b < k; b++)
      for (int a = 0; a <= b; a++) U[a + b * k] = D.get(list[a], list[b]);
    cholesky_upper(U.data(), k);
    double* y = U.data() + static_cast<size_t>(k) * k;
    for (int a = 0; a < k; a++) {
      double v = w[list[a]];
      for (int t = 0; t < a; t++) v -= U[t + a * k] * y[t];
      y[a] = v / U[a + a * k];
      q += y[a] * y[a];
      ld += 2.0 * std::log(U[a + a * k]);
    }
  };
  const auto take = [&](const int* list, int k, bool clique) {
    if (k == 0) return;
    double q = 0.0;
    double ld = 0.0;
    if (diagonal_prior_) {
      for (int t = 0; t < k; t++) {
        q += w[list[t]];
        ld += log_prior_diag_[list[t]];
      }
    } else {
      full_block(list, k, q, ld);
    }
    const double f = 1.0 + r * q;
    double& part = prod[k];
    part = clique ? part * f : part / f;
    if (part > kFar || part < 1 / kFar) {
      s -= empty_half_[k] * std::log(part);
      part = 1.0;
    }
    s += clique ? empty_constant_[k] : -empty_constant_[k];
    log_det += clique ? ld : -ld;
  };
  for (int c = 0; c < G.nCliques; c++) take(G.Cliques[c], G.CliquesDimens[c], true);
  for (int c = 0; c < G.nSeparators; c++) take(G.Separators[c], G.SeparatorsDimens[c], false);
  for (int k = 1; k <= p; k++)
    if (prod[k] != 1.0) s -= empty_half_[k] * std::log(prod[k]);
  const double J = s - 0.5 * log_det;
  return J + gaussian_term(p, kappa0, kappa1);
}

double ComponentState::ScoreLeaving(int i, const GGM_CLASS& comp) const {
  PrepareLeaving(comp);
  return ScoreLeaving(i, comp, own_.predictive);
}

void ComponentState::PrepareLeaving(const GGM_CLASS& comp) const {
  PreparePredictive(comp);
  FactorCache& f = comp.factors;
  const int m = comp.n_obs;
  if (f.valid() && m >= 2 && !f.leave_terms_ready()) {
    const int k_max = f.max_block();
    f.PrepareLeaveTerms(own_.parts.row(m - 1 + model.delta, k_max),
                        own_.parts.row(m + model.delta, k_max));
  }
}

double ComponentState::ScoreLeaving(int i, const GGM_CLASS& comp, PredictiveScratch& scratch) const {
  const FactorCache& f = comp.factors;
  const int m = comp.n_obs;
  if (!f.valid() || m < 2 || !f.leave_terms_ready())
    return std::numeric_limits<double>::quiet_NaN();
  // Without i, the component has m - 1 members, mean mu_{m-1} and scale
  // D_{m-1}; D_m = D_{m-1} + (kappa_{m-1} / kappa_m) v v^T, v = x_i - mu_{m-1}.
  const int p = dim;
  const double kappa0 = model.kappa0;
  const double kappa_m = (m - 1) + kappa0;
  const double kappa_m1 = m + kappa0;
  const std::vector<double>& xbar = comp.mean;
  const std::vector<double>& mu0 = model.prior_mean;
  std::vector<double>& v = scratch.centred;
  v.resize(p);
  for (int j = 0; j < p; j++) {
    const double x = X.get(i, j);
    v[j] = x - (xbar[j] * m - x + mu0[j] * kappa0) / kappa_m;
  }
  const double J = f.LogRatioLeaving(v.data(), kappa_m / kappa_m1, scratch.work);
  return J + gaussian_term(p, kappa_m, kappa_m1);
}

void ComponentState::ScorePredictives(int i, const GGM_CLASS* const* list, int count,
                                      double* out) const {
  long work = 0;
  for (int k = 0; k < count; k++) {
    poll_interrupt();
    if (scores_empty(*list[k])) continue;
    PreparePredictive(*list[k]);
    work += list[k]->factors.work();
  }
  const int threads =
      work >= kParallelScoreWork ? std::min(std::max(1, model.threads), kMaxParallelTeam) : 1;
  if (static_cast<int>(thread_scratch_.size()) < threads) thread_scratch_.resize(threads);
  parallel_for(threads, count, [&](int t, int k) {
    const GGM_CLASS& comp = *list[k];
    out[k] = scores_empty(comp) ? ScoreEmpty(i, comp, thread_scratch_[t])
                                : ScorePredictive(i, comp, thread_scratch_[t]);
  });
}

// The marginal likelihood in closed form: the normalising constants of the
// prior and of the posterior on the members (Dawid and Lauritzen 1993),
//   log m(X | G) = -(n p / 2) log 2 pi + (p / 2) log(kappa0 / (kappa0 + n))
//                  + log I_G(delta + n, D_n) - log I_G(delta, D),
// D_n the full posterior scale.  The product of the predictive densities of
// the members, added one at a time, gives the same up to rounding.
// Time: O(p^2 + sum over cliques and separators of their size cubed).
double ComponentState::LogMarginal(const GGM_CLASS& comp) const {
  const int n = comp.n_obs;
  const int p = dim;
  Mat scratch(0, 0);
  const Mat& Dn = comp.PosteriorScale(scratch);
  const double J = j_g_decomposable(comp.graph.get(), model.prior_scale, Dn, model.delta, n);
  return J + 0.5 * p * (std::log(model.kappa0) - std::log(model.kappa0 + n)) -
         0.5 * n * p * kLog2Pi;
}


void ComponentState::ChoosePair(int& i, int& j, std::vector<int>& order) const {
  ChoosePair(i, j, order, [] { return unif_rand(); });
}

void ComponentState::Allocate(int i, int j, const double* draws, SplitLaunch& launch,
                              LaunchScratch* scratch) const {
  GGM_CLASS& a = *launch.a;
  GGM_CLASS& b = *launch.b;
  const int cj = xi[j];
  // The parts' densities come from their factors, so their scatter waits
  // until a part is kept (SettleScatter).
  const bool defer = model.rules.cached_factors;
  const auto add = [&](GGM_CLASS& part, int k) {
    if (defer)
      part.AddObsDeferred(X, k);
    else
      part.AddObs(X, k);
  };
  // Deferring needs the parts' factors standing from their first member on;
  // an empty part's density does not form them (ScoreEmpty).
  LaunchScratch& own = scratch != nullptr ? *scratch : own_;
  const auto density = [&](int k, const GGM_CLASS& part) {
    return scratch != nullptr ? LaunchPredictive(k, part, own) : LogPredictive(k, part);
  };
  if (defer) {
    for (const GGM_CLASS* part : {&a, &b}) PrepareFactors(*part, own);
  }
  launch.fit = density(i, a);
  add(a, i);
  launch.fit += density(j, b);
  add(b, j);
  launch.log_q = 0.0;
  launch.to_b.assign(launch.order.size(), 0);
  for (std::size_t t = 0; t < launch.order.size(); t++) {
    if (scratch == nullptr) poll_interrupt();
    const int k = launch.order[t];
    const double fa = density(k, a);
    const double fb = density(k, b);
    const double la = std::log(static_cast<double>(a.n_obs)) + fa;
    const double lb = std::log(static_cast<double>(b.n_obs)) + fb;
    const double top = std::max(la, lb);
    const double log_sum = top + std::log(std::exp(la - top) + std::exp(lb - top));
    const bool to_b = draws != nullptr ? draws[t] * std::exp(log_sum - top) >= std::exp(la - top)
                                       : xi[k] == cj;
    launch.to_b[t] = to_b ? 1 : 0;
    launch.log_q += (to_b ? lb : la) - log_sum;
    launch.fit += to_b ? fb : fa;
    add(to_b ? b : a, k);
  }
}

bool ComponentState::MergeAccepted(int i, int j, double s, SplitLaunch& launch) const {
  return MergeAccepted(i, j, s, unif_rand(), launch, nullptr);
}

bool ComponentState::MergeAccepted(int i, int j, double s, double u, SplitLaunch& launch,
                                   LaunchScratch* scratch) const {
  const double log_u = std::log(u);
  if (log_u >= -s) return false;
  CopyGraphInto(launch.a, *comps[xi[i]]);
  CopyGraphInto(launch.b, *comps[xi[j]]);
  Allocate(i, j, nullptr, launch, scratch);
  return log_u < -s + launch.log_q;
}

void ComponentState::CopyGraphInto(std::unique_ptr<GGM_CLASS>& part, const GGM_CLASS& c) const {
  if (part && part->model == &model) {
    part->ResetOn(*c.graph);
    return;
  }
  part = std::make_unique<GGM_CLASS>(model, std::make_unique<Graph>(c.graph.get()));
  part->ListCliques();
}

void ComponentState::MergedOn(int ci, int cj, std::unique_ptr<GGM_CLASS>& merged) const {
  CopyGraphInto(merged, *comps[ci]);
  merged->Pool(*comps[ci], *comps[cj]);
}
