// The infinite HMM's sampler state.  The order of the random draws in every
// update is fixed, so that a run is reproducible draw for draw from the seed.
#include "ihmm/ihmm_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
#include "foundation/log_gamma.h"
#include "foundation/constants.h"
#include "foundation/host.h"
#include "foundation/random.h"
#include "ggm/gwish_constants.h"
#include "ihmm/transitions.h"
#include "sampler/concentration.h"
#include "sampler/run_stop.h"

namespace {

// D += c * u u^T, element by element.
void add_outer(Mat& D, double c, const double* u, int p) {
  for (int j = 0; j < p; j++)
    for (int i = 0; i < p; i++) D.set(i, j, D.get(i, j) + c * (u[i] * u[j]));
}

// The log of a gamma(a, 1) draw, a > 0: below a = 1 as log G' + log(U) / a
// with G' ~ gamma(a + 1, 1), which cannot underflow as G itself would.
// Draws: one gamma, and one uniform below a = 1.
double log_gamma_draw(double a) {
  if (a >= 1.0) return std::log(Rf_rgamma(a, 1.0));
  const double g = std::log(Rf_rgamma(a + 1.0, 1.0));
  return g + std::log(unif_rand()) / a;
}

// log of a Dirichlet(a[0..n-1]) draw into out, from log gamma draws.
void log_dirichlet(const std::vector<double>& a, std::vector<double>& out) {
  const int n = static_cast<int>(a.size());
  out.resize(n);
  double top = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < n; k++) {
    out[k] = log_gamma_draw(a[k]);
    top = std::max(top, out[k]);
  }
  double sum = 0.0;
  for (int k = 0; k < n; k++) sum += std::exp(out[k] - top);
  const double log_sum = top + std::log(sum);
  for (int k = 0; k < n; k++) out[k] -= log_sum;
}

// log(exp(a) + exp(b)), either possibly -inf.
double log_add(double a, double b) {
  if (a == -std::numeric_limits<double>::infinity()) return b;
  if (b == -std::numeric_limits<double>::infinity()) return a;
  const double top = std::max(a, b);
  return top + std::log(std::exp(a - top) + std::exp(b - top));
}

}  // namespace

iHMMState::iHMMState(const double* data, int T, GgmModel model, const int* start)
    : ComponentState(data, T, std::move(model)),
      alpha(this->model.alpha.start),
      gamma(this->model.gamma.start),
      kappa(this->model.sticky.kappa_start),
      beta(this->model.n_start + 1, 1.0 / (this->model.n_start + 1)),
      reservoir_(this->model) {
  populate([](GGM_CLASS&) {}, start);
  // The HDP-HMM's weights cover the states in use: a start state without a
  // time step is one of the unseen ones, its weight part of the rest.
  counts_.Build(xi.data(), n_data, n_comp);
  if (this->model.rules.hdp_hmm)
    for (int k = n_comp - 1; k >= 0; k--)
      if (comps[k]->n_obs == 0) DropState(k);
}

void iHMMState::DropState(int k) {
  // Its graph is a prior draw again: it goes back to the reservoir.
  reservoir_.Put(*comps[k]->graph);
  beta[n_comp] += beta[k];
  beta.erase(beta.begin() + k);
  remove(k);
  counts_.EraseState(k);
}

double iHMMState::PredictiveDistribution(int t, int /* k */, const GGM_CLASS& c) const {
  // The mixtures' density; the .C routine keeps the order of operations of
  // chordmix 0.1.0's, below, whose doubles differ in the last bits.
  if (model.rules.hdp_hmm) return LogPredictive(t, c, &c == candidate_);
  const int p = dim;
  const int n = c.n_obs;
  const double kappa0 = model.kappa0;
  const double nk = n + kappa0;
  GGM_CLASS::PredictiveTerms& terms = c.terms;
  if (!terms.valid) {
    const double* m = c.mean.data();
    const std::vector<double>& mu0 = model.prior_mean;
    std::vector<double>& m1 = terms.mean;
    m1.resize(p);
    for (int i = 0; i < p; i++) m1[i] = (n * m[i] + kappa0 * mu0[i]) / nk;
    Mat& D1 = terms.D;
    D1 = c.D_post;
    add_outer(D1, n, m, p);
    add_outer(D1, kappa0, mu0.data(), p);
    add_outer(D1, -nk, m1.data(), p);
    // Every candidate has the same scale without the observation, so its
    // prior terms are looked up by vertex list.
    JgCaches caches{(&c == candidate_) ? &candidate_terms_ : nullptr, &parts_, &work_};
    jg_prepare(c.graph.get(), D1, n + model.delta, 1, terms.jg, caches);
    terms.valid = true;
  }
  const std::vector<double>& m1 = terms.mean;
  const Mat& D1 = terms.D;

  x_.resize(p);
  m2_.resize(p);
  for (int i = 0; i < p; i++) x_[i] = X.get(t, i);
  const double nk1 = nk + 1;
  for (int i = 0; i < p; i++) m2_[i] = (nk * m1[i] + x_[i]) / nk1;
  // The three outer products of the update, added entry by entry in order.
  if (d2_.nrow != p) d2_ = Mat(p, p);
  for (int j = 0; j < p; j++) {
    for (int i = 0; i < p; i++) {
      double d = D1.get(i, j) + 1.0 * (x_[i] * x_[j]);
      d = d + nk * (m1[i] * m1[j]);
      d2_.set(i, j, d + -nk1 * (m2_[i] * m2_[j]));
    }
  }

  const double J = jg_with_prior(c.graph.get(), terms.jg, d2_, work_);
  const double half_p = p / 2.0;
  const double result = J - half_p * kLog2Pi + half_p * std::log(nk / nk1);
  return result;
}

void iHMMState::UpdateXi() {
  const int T = n_data;
  const bool hdp = model.rules.hdp_hmm;
  tables_valid_ = false;
  counts_.Build(xi.data(), T, n_comp);
  for (int t = 0; t < T; t++) {
    int K = n_comp;
    const int old = xi[t];
    counts_.Unlink(xi.data(), T, t);
    xi[t] = -1;
    comps[old]->DropObs(X, t);
    const bool emptied = comps[old]->n_obs == 0;

    if (emptied && !hdp) {
      // chordmix 0.1.0: the emptied state goes before the step is scored,
      // its weight joining the rest weight.
      const double rest = beta[K] + beta[old];
      remove(old);
      counts_.EraseState(old);
      beta.erase(beta.begin() + old);
      K = K - 1;
      beta[K] = rest;
    }

    // Under the HDP-HMM the emptied state is the unseen states' one option
    // (Neal 2000, Algorithm 8, the singleton's own parameters as the
    // auxiliary): its graph, with the weight of all the unseen states, its
    // own included, and it keeps its weight if chosen.  Offering it apart
    // besides a reservoir graph at the rest weight would not leave the
    // posterior in place once the two graphs' densities differ.
    const bool own_option = emptied && hdp;
    std::vector<double> w(K + 1);
    for (int k = 0; k < K; k++) {
      if (own_option && k == old) continue;
      poll_interrupt();
      const double prior =
          hdp ? hdp_transition_weight(counts_, xi.data(), T, t, k, K, beta.data(), alpha, kappa)
              : transition_weight(counts_, xi.data(), T, t, k, K, beta.data(), alpha);
      w[k] = PredictiveDistribution(t, k, *comps[k]) + std::log(prior);
    }
    const double prior_new =
        hdp ? hdp_transition_weight(counts_, xi.data(), T, t, K, K, beta.data(), alpha, kappa)
            : transition_weight(counts_, xi.data(), T, t, K, K, beta.data(), alpha);
    int table = -1;
    if (own_option) {
      w[old] = PredictiveDistribution(t, old, *comps[old]) +
               std::log(hdp_transition_weight(counts_, xi.data(), T, t, old, K, beta.data(),
                                              alpha, kappa) +
                        prior_new);
    } else {
      // Drawn at every step, chosen or not: its graph's draws come here.  A
      // candidate that lost is redrawn in place rather than built anew.
      // Under the HDP-HMM the candidate is one of the reservoir's L - K
      // graphs (L = T + 1 tables), chosen uniformly, as for the collapsed
      // mixture (DPMState_CLASS::UpdateXi): the unseen states' graphs are
      // prior draws, and so are the reservoir's.
      if (!spare_) spare_ = std::make_unique<GGM_CLASS>(model, false);
      poll_interrupt();
      if (hdp)
        table = reservoir_.Offer(T + 1 - K, *spare_);
      else
        spare_->DrawStartGraph();
      poll_interrupt();
      const GGM_CLASS& c = *spare_;
      candidate_ = &c;
      w[K] = PredictiveDistribution(t, K, c) + std::log(prior_new);
      candidate_ = nullptr;
    }

    const int options = own_option ? K : K + 1;
    sampler::check_log_weights(w.data(), options, nullptr, "time step", t);
    logs_to_probs(w.data(), options);
    sampler::check_probabilities(w.data(), options, nullptr, "time step", t);
    const int s = draw_index(options, w.data());
    xi[t] = s;

    if (hdp && !own_option && s == K) reservoir_.Take(table);
    if (hdp && !own_option && s < K) reservoir_.Return(table, *spare_);
    if (s == K) {
      // The new state is a size-biased pick among the unseen ones, whose
      // share of the rest weight is Beta(1, gamma) under GEM(gamma);
      // chordmix 0.1.0 drew Beta(gamma, 1).
      append(std::move(spare_));
      counts_.AddState();
      const double b = hdp ? Rf_rbeta(1.0, gamma) : Rf_rbeta(gamma, 1.0);
      const double rest = beta[K];
      beta[K] = b * rest;
      beta.push_back((1 - b) * rest);
      K = K + 1;
    }

    counts_.Link(xi.data(), T, t);
    comps[s]->AddObs(X, t);
    if (own_option && s != old) DropState(old);
  }
}

TableCounts iHMMState::Tables() {
  const int K = n_comp;
  counts_.Build(xi.data(), n_data, K);
  overrides_ = 0;
  const StirlingTable table = model.rules.seated_table_counts ? StirlingTable{} : stirling;
  if (!model.rules.hdp_hmm)
    return draw_table_counts(counts_, K, alpha, beta.data(), false, table);
  StickyTables sticky = draw_sticky_tables(counts_, K, alpha, kappa, beta.data(), table);
  overrides_ = sticky.overrides;
  return sticky.tables;
}

void iHMMState::UpdateAlpha() {
  const int K = n_comp;
  const bool hdp = model.rules.hdp_hmm;

  // The HDP-HMM's weights are drawn from the same tables as the
  // concentrations (see UpdateGamma); chordmix 0.1.0 drew them twice.
  const TableCounts m = Tables();
  if (hdp) {
    tables_ = m;
    tables_valid_ = true;
  }
  const int M = m.total;

  // Teh et al. (2006), appendix: one beta and one Bernoulli auxiliary per
  // restaurant with customers.  Under the sticky prior the restaurants'
  // concentration is c = alpha + kappa (Fox et al. 2011, appendix), and
  // rho = kappa / c is drawn given the override tables; without it c = alpha.
  const double c = alpha + kappa;
  double L = 0.0;
  double S = 0.0;
  for (int j = 0; j < K; j++) {
    const int n_j = counts_.row_total(j);
    if (n_j == 0) continue;
    const double w_j = Rf_rbeta(c + 1, n_j);
    L = L + std::log(w_j);
    const double s_j = Rf_rbinom(1, n_j / (c + n_j));
    S = S + s_j;
  }
  // Each restaurant with customers has a table, so M >= S and the shape is
  // at least the prior's.
  const GammaPrior& a_prior = model.alpha.prior;
  double c_new = c;
  if (!model.alpha.fixed) c_new = Rf_rgamma(a_prior.shape + M - S, 1 / (a_prior.rate - L));
  const StickyModel& sp = model.sticky;
  if (!sp.fixed) {
    // Every table overrides with probability rho: a beta-binomial update.
    const double rho = Rf_rbeta(sp.shape1 + overrides_, sp.shape2 + M - overrides_);
    alpha = (1 - rho) * c_new;
    kappa = rho * c_new;
  } else if (!model.alpha.fixed && kappa > 0.0) {
    // rho held at its start.
    const double rho = kappa / c;
    alpha = (1 - rho) * c_new;
    kappa = rho * c_new;
  } else if (!model.alpha.fixed) {
    alpha = c_new;
  }

  // gamma is the concentration of the top-level process, whose K components
  // are the states and whose customers are the tables that drew their dish
  // from beta (all but the overrides), and under the HDP-HMM also the first
  // state's own draw from beta.
  if (!model.gamma.fixed)
    gamma = draw_dp_concentration(gamma, K, M - overrides_ + hdp, model.gamma.prior);
}

void iHMMState::UpdateGamma() {
  const bool hdp = model.rules.hdp_hmm;
  // Given the tables, the weights follow gamma's draw from them: one blocked
  // draw of (gamma, beta) with beta integrated out of gamma's.
  const TableCounts m = (hdp && tables_valid_) ? tables_ : Tables();
  tables_valid_ = false;
  const std::vector<double> v = top_level_dirichlet(m, n_data > 0 ? xi[0] : -1, gamma, hdp);
  rdirichlet(v.data(), n_comp + 1, beta.data());
}

double iHMMState::LogNormal(int t, const GGM_CLASS& c, double k_log_det) const {
  const int p = dim;
  if (d2_.nrow != 1 || d2_.ncol != p) d2_ = Mat(1, p);
  for (int j = 0; j < p; j++) d2_.set(0, j, X.get(t, j) - c.mu[j]);
  return 0.5 * k_log_det - (p * 0.5) * kLog2Pi - 0.5 * quad_form(d2_, c.K, work_);
}

void iHMMState::AddBeamState() {
  const int K = n_comp;
  // The next state of GEM(gamma) takes a Beta(1, gamma) share of the rest.
  const double b = Rf_rbeta(1.0, gamma);
  const double rest = beta[K];
  beta[K] = b * rest;
  beta.push_back((1 - b) * rest);
  // Each row's rest mass splits as alpha beta_new : alpha beta_rest, a beta
  // draw made from two log gammas (a row j <= K - 1 has no kappa on it).
  for (int j = 0; j < K; j++) {
    poll_interrupt();
    const double g1 = log_gamma_draw(alpha * beta[K]);
    const double g2 = log_gamma_draw(alpha * beta[K + 1]);
    const double top = std::max(g1, g2);
    const double log_sum = top + std::log(std::exp(g1 - top) + std::exp(g2 - top));
    const double r = log_pi_[j][K];
    log_pi_[j][K] = r + (g1 - log_sum);
    log_pi_[j].push_back(r + (g2 - log_sum));
  }
  // The new state's own row, which has no transitions yet.
  std::vector<double> a(K + 2);
  for (int k = 0; k <= K + 1; k++) a[k] = alpha * beta[k] + (k == K ? kappa : 0.0);
  log_pi_.emplace_back();
  log_dirichlet(a, log_pi_.back());
  // An unrepresented state's graph is a prior draw, as the reservoir's are;
  // its parameters are drawn from the prior on that graph.
  std::unique_ptr<GGM_CLASS> c = std::make_unique<GGM_CLASS>(model, false);
  poll_interrupt();
  const int size = std::max({n_data + 1 - K, reservoir_.kept(), 1});
  reservoir_.Take(reservoir_.Offer(size, *c));
  c->SampleParams();
  append(std::move(c));
  counts_.AddState();
}

void iHMMState::UpdateXiBeam() {
  const int T = n_data;
  tables_valid_ = false;
  int K = n_comp;
  // Each state's parameters given its members and its graph.
  for (int k = 0; k < K; k++) {
    poll_interrupt();
    comps[k]->SampleParams();
  }
  counts_.Build(xi.data(), T, K);
  log_pi_.assign(K, std::vector<double>());
  std::vector<double> a(K + 1);
  for (int j = 0; j < K; j++) {
    for (int k = 0; k < K; k++) a[k] = alpha * beta[k] + counts_.at(j, k) + (j == k ? kappa : 0.0);
    a[K] = alpha * beta[K];
    log_dirichlet(a, log_pi_[j]);
  }
  log_u_.resize(T);
  double min_u = 0.0;
  for (int t = 0; t < T; t++) {
    const double top = t == 0 ? std::log(beta[xi[0]]) : log_pi_[xi[t - 1]][xi[t]];
    log_u_[t] = top + std::log(unif_rand());
    min_u = std::min(min_u, log_u_[t]);
  }
  // Represent states until no row (nor beta, for the first step) leaves
  // more mass to the unrepresented ones than the smallest slice.
  for (;;) {
    bool more = std::log(beta[K]) > min_u;
    for (int j = 0; j < K && !more; j++) more = log_pi_[j][K] > min_u;
    if (!more) break;
    AddBeamState();
    K = n_comp;
  }

  // Emission log densities under the drawn parameters, T x K by time.
  emit_.assign(static_cast<std::size_t>(T) * K, 0.0);
  for (int k = 0; k < K; k++) {
    poll_interrupt();
    const double log_det = comps[k]->KLogDet();
    for (int t = 0; t < T; t++) emit_[static_cast<std::size_t>(t) * K + k] = LogNormal(t, *comps[k], log_det);
  }
  // Forward filtering: forward_(t, k) = p(z_t = k | x_1..t, u_1..t), the
  // transitions allowed being those above their slice.
  forward_.assign(static_cast<std::size_t>(T) * K, 0.0);
  std::vector<double> w(K);
  std::vector<int> ok(K);
  for (int t = 0; t < T; t++) {
    poll_interrupt();
    const double* prev = t > 0 ? &forward_[static_cast<std::size_t>(t - 1) * K] : nullptr;
    for (int k = 0; k < K; k++) {
      double s = 0.0;
      if (t == 0) {
        s = std::log(beta[k]) > log_u_[0] ? 1.0 : 0.0;
      } else {
        for (int j = 0; j < K; j++)
          if (prev[j] > 0.0 && log_pi_[j][k] > log_u_[t]) s += prev[j];
      }
      ok[k] = s > 0.0;
      w[k] = ok[k] ? std::log(s) + emit_[static_cast<std::size_t>(t) * K + k] : 0.0;
    }
    sampler::check_log_weights(w.data(), K, ok.data(), "time step", t);
    logs_to_probs_ind(w.data(), K, ok.data());
    for (int k = 0; k < K; k++) if (!ok[k]) w[k] = 0.0;
    weights_to_probs(w.data(), K);
    std::copy(w.begin(), w.end(), forward_.begin() + static_cast<std::size_t>(t) * K);
  }
  // Backward sampling of z_T, then z_t given z_(t+1).
  std::vector<int> z(T);
  for (int t = T - 1; t >= 0; t--) {
    const double* f = &forward_[static_cast<std::size_t>(t) * K];
    for (int k = 0; k < K; k++)
      w[k] = (t == T - 1 || log_pi_[k][z[t + 1]] > log_u_[t + 1]) ? f[k] : 0.0;
    weights_to_probs(w.data(), K);
    sampler::check_probabilities(w.data(), K, nullptr, "time step", t);
    z[t] = draw_index(K, w.data());
  }
  for (int t = 0; t < T; t++) {
    if (z[t] == xi[t]) continue;
    comps[xi[t]]->DropObs(X, t);
    xi[t] = z[t];
    comps[z[t]]->AddObs(X, t);
  }
  // The states without a step go back to the unrepresented ones.
  counts_.Build(xi.data(), T, n_comp);
  for (int k = n_comp - 1; k >= 0; k--)
    if (comps[k]->n_obs == 0) DropState(k);
  log_pi_.clear();
}

double iHMMState::RowLogLikelihood(int j, int K, const double* weights) const {
  const double c = alpha + kappa;
  double out = log_gamma(c) - log_gamma(c + counts_.row_total(j));
  for (int k = 0; k < K; k++) {
    const int n = counts_.at(j, k);
    if (n == 0) continue;
    const double a = alpha * weights[k] + (j == k ? kappa : 0.0);
    out += log_gamma(a + n) - log_gamma(a);
  }
  return out;
}

void iHMMState::UpdateRuns() {
  if (!model.rules.hdp_hmm) return;
  const int T = n_data;
  std::vector<int>& starts = run_starts_;
  // The polynomials depend on alpha and kappa, which the moves leave alone.
  poly_cache_.clear();
  for (int attempt = 0; attempt < model.split_merge; attempt++) {
    poll_interrupt();
    starts.clear();
    for (int t = 0; t < T; t++)
      if (t == 0 || xi[t] != xi[t - 1]) starts.push_back(t);
    const int r = rand_int(static_cast<int>(starts.size()));
    const int end = r + 1 < static_cast<int>(starts.size()) ? starts[r + 1] - 1 : T - 1;
    MoveRun(starts[r], end);
  }
}

void iHMMState::MoveRun(int a, int b) {
  const int T = n_data;
  const int L = b - a + 1;
  const int old = xi[a];
  const double minus_inf = -std::numeric_limits<double>::infinity();
  std::vector<double>& score = run_score_;
  std::vector<double>& mass = run_mass_;
  const int K = n_comp;
  // The run leaves its state and its transitions.
  for (int t = a; t <= b; t++) {
    comps[old]->DropObs(X, t);
    xi[t] = -1;
  }
  counts_.Build(xi.data(), T, K);
  // Without the run its state is an unseen one, with the rest weight's.
  const bool alone = comps[old]->n_obs == 0;
  const int j = a > 0 ? xi[a - 1] : -1;
  const int l = b + 1 < T ? xi[b + 1] : -1;

  score.assign(K + 1, 0.0);
  // The run stays one: it may not join the state of either neighbour.
  std::vector<int>& ok = run_ok_;
  ok.assign(K + 1, 1);
  if (j >= 0) ok[j] = 0;
  if (l >= 0) ok[l] = 0;
  if (alone) ok[old] = 0;
  for (int c = 0; c < K; c++) {
    if (!ok[c]) continue;
    poll_interrupt();
    GGM_CLASS& comp = *comps[c];
    const double without = comp.n_obs > 0 ? LogMarginal(comp) : 0.0;
    for (int t = a; t <= b; t++) comp.AddObs(X, t);
    const double with = LogMarginal(comp);
    for (int t = a; t <= b; t++) comp.DropObs(X, t);
    // Only rows j (the step into the run) and c (the steps inside and out
    // of it) change.
    const bool two_rows = j >= 0 && j != c;
    double before = RowLogLikelihood(c, K, beta.data());
    if (two_rows) before += RowLogLikelihood(j, K, beta.data());
    for (int t = a; t <= b; t++) {
      xi[t] = c;
      counts_.Link(xi.data(), T, t);
    }
    double after = RowLogLikelihood(c, K, beta.data());
    if (two_rows) after += RowLogLikelihood(j, K, beta.data());
    for (int t = b; t >= a; t--) {
      counts_.Unlink(xi.data(), T, t);
      xi[t] = -1;
    }
    // The first step is drawn from beta.
    score[c] = with - without + after - before + (a == 0 ? std::log(beta[c]) : 0.0);
  }

  // An unseen state u of weight w: the step in weighs alpha w / (n(j.) +
  // alpha + kappa) (w for the first step), its row's L - 1 steps to itself
  // and one out (alpha w + kappa)^(rising L - 1) alpha beta_l Gamma(alpha +
  // kappa) / Gamma(alpha + kappa + its steps), a polynomial sum_d poly_d
  // w^(d+1).  Given the listed weights, the unseen ones are the rest weight
  // r times GEM(gamma), whose atoms v have the mean measure gamma v^-1 (1 -
  // v)^(gamma - 1) dv, so the unseen states together weigh sum_d poly_d
  // r^(d+1) gamma B(d + 1, gamma); a run of one step gives the linear
  // weight of UpdateXi.  The coefficients are multiplied out in doubles
  // scaled by their largest, whose log is kept: O(L^2) flops, no logarithm
  // inside the loop.  They depend on L, alpha and kappa alone, so the last
  // few are kept for the sweep's other moves of runs as long.
  std::vector<double>* cached = nullptr;
  for (auto& entry : poly_cache_)
    if (entry.first == L) cached = &entry.second;
  if (cached == nullptr) {
    if (poly_cache_.size() >= kPolyCache) poly_cache_.erase(poly_cache_.begin());
    poly_cache_.emplace_back(L, std::vector<double>());
    cached = &poly_cache_.back().second;
    std::vector<double>& c = *cached;
    c.assign(1, 1.0);
    double log_scale = 0.0;
    for (int i = 0; i + 1 < L; i++) {
      const double constant = kappa + i;
      c.push_back(0.0);
      double top = 0.0;
      for (std::size_t d = c.size() - 1; d > 0; d--) {
        c[d] = constant * c[d] + alpha * c[d - 1];
        top = std::max(top, c[d]);
      }
      c[0] *= constant;
      top = std::max(top, c[0]);
      for (double& v : c) v /= top;
      log_scale += std::log(top);
    }
    for (double& v : c) v = v > 0.0 ? std::log(v) + log_scale : minus_inf;
  }
  const std::vector<double>& poly = *cached;
  const double c0 = alpha + kappa;
  const int row_steps = (L - 1) + (l >= 0);
  double lead = log_gamma(c0) - log_gamma(c0 + row_steps);
  if (j >= 0) lead += std::log(alpha) - std::log(counts_.row_total(j) + c0);
  if (l >= 0) lead += std::log(alpha * beta[l]);
  const double rest = beta[K] + (alone ? beta[old] : 0.0);
  const double log_rest = std::log(rest);
  mass.assign(poly.size(), 0.0);
  double unseen = minus_inf;
  for (std::size_t d = 0; d < poly.size(); d++) {
    const double e = d + 1.0;
    mass[d] = poly[d] + e * log_rest + std::log(gamma) + log_gamma(e) + log_gamma(gamma) -
              log_gamma(e + gamma);
    unseen = log_add(unseen, mass[d]);
  }
  // One graph for all the unseen states (Neal 2000, Algorithm 8 with one
  // auxiliary): the run's own state's when the run alone held it, which
  // then keeps its weight if chosen; otherwise one of the reservoir's, as
  // in UpdateXi.  Offering the own state apart at its own weight besides a
  // new one at the rest's would not leave the posterior in place: the
  // unseen states' weight is not linear in w for L > 1, and a kept graph
  // would weigh differently in the reverse move.
  GGM_CLASS* offered = comps[old].get();
  int table = -1;
  if (!alone) {
    if (!spare_) spare_ = std::make_unique<GGM_CLASS>(model, false);
    poll_interrupt();
    table = reservoir_.Offer(T + 1 - K, *spare_);
    offered = spare_.get();
  }
  for (int t = a; t <= b; t++) offered->AddObs(X, t);
  score[K] = LogMarginal(*offered) + lead + unseen;
  for (int t = a; t <= b; t++) offered->DropObs(X, t);

  sampler::check_log_weights(score.data(), K + 1, ok.data(), "time step", a);
  logs_to_probs_ind(score.data(), K + 1, ok.data());
  for (int c = 0; c <= K; c++)
    if (!ok[c]) score[c] = 0.0;
  weights_to_probs(score.data(), K + 1);
  const int chosen = draw_index(K + 1, score.data());

  int target = chosen;
  if (chosen == K && alone) {
    target = old;
  } else if (chosen == K) {
    // The new state's share of the rest given the run: a mixture of
    // Beta(d + 1, gamma) in proportion to the terms of the sum.
    for (double& m : mass) m = std::exp(m - unseen);
    const int d = draw_index(static_cast<int>(mass.size()), mass.data());
    const double w = Rf_rbeta(d + 1.0, gamma) * rest;
    reservoir_.Take(table);
    append(std::move(spare_));
    counts_.AddState();
    beta[K] = w;
    beta.push_back(std::max(rest - w, 0.0));
  } else if (!alone) {
    reservoir_.Return(table, *spare_);
  }
  for (int t = a; t <= b; t++) {
    xi[t] = target;
    comps[target]->AddObs(X, t);
  }
  if (alone && target != old) {
    counts_.Build(xi.data(), T, n_comp);
    DropState(old);
  }
}

void iHMMState::UpdateState() {
  if (model.ihmm_sampler == IhmmSampler::Beam)
    UpdateXiBeam();
  else
    UpdateXi();
  UpdateAlpha();
  UpdateGamma();
  UpdateRuns();
  UpdateG();
}
