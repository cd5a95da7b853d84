// The infinite HMM's sampler state.  The order of the random draws in every
// update is fixed, so that a run is reproducible draw for draw from the seed.
#include "ihmm/ihmm_state.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/interrupt_poll.h"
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

}  // namespace

iHMMState::iHMMState(const double* data, int T, GgmModel model, const int* start)
    : ComponentState(data, T, std::move(model)),
      alpha(this->model.alpha.start),
      gamma(this->model.gamma.start),
      beta(this->model.n_start + 1, 1.0 / (this->model.n_start + 1)) {
  populate([](GGM_CLASS&) {}, start);
}

double iHMMState::PredictiveDistribution(int t, int /* k */, const GGM_CLASS& c) const {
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
  counts_.Build(xi.data(), T, n_comp);
  for (int t = 0; t < T; t++) {
    int K = n_comp;
    const int old = xi[t];
    counts_.Unlink(xi.data(), T, t);
    xi[t] = -1;
    comps[old]->DropObs(X, t);

    if (comps[old]->n_obs == 0) {
      // The emptied state goes at once; its weight joins the rest weight.
      const double rest = beta[K] + beta[old];
      remove(old);
      counts_.EraseState(old);
      beta.erase(beta.begin() + old);
      K = K - 1;
      beta[K] = rest;
    }

    std::vector<double> w(K + 1);
    for (int k = 0; k < K; k++) {
      poll_interrupt();
      w[k] = PredictiveDistribution(t, k, *comps[k]) +
             std::log(transition_weight(counts_, xi.data(), T, t, k, K, beta.data(), alpha));
    }
    // Drawn at every step, chosen or not: its graph's draws come here.  A
    // candidate that lost is redrawn in place rather than built anew.
    if (!spare_) spare_ = std::make_unique<GGM_CLASS>(model, false);
    poll_interrupt();
    spare_->DrawStartGraph();
    poll_interrupt();
    const GGM_CLASS& c = *spare_;
    candidate_ = &c;
    w[K] = PredictiveDistribution(t, K, c) +
           std::log(transition_weight(counts_, xi.data(), T, t, K, K, beta.data(), alpha));
    candidate_ = nullptr;

    sampler::check_log_weights(w.data(), K + 1, nullptr, "time step", t);
    logs_to_probs(w.data(), K + 1);
    sampler::check_probabilities(w.data(), K + 1, nullptr, "time step", t);
    const int s = draw_index(K + 1, w.data());
    xi[t] = s;

    if (s == K) {
      // The new state takes a Beta(gamma, 1) share of the rest weight.
      append(std::move(spare_));
      counts_.AddState();
      const double b = Rf_rbeta(gamma, 1.0);
      const double rest = beta[K];
      beta[K] = b * rest;
      beta.push_back((1 - b) * rest);
      K = K + 1;
    }

    counts_.Link(xi.data(), T, t);
    comps[s]->AddObs(X, t);
  }
}

void iHMMState::UpdateAlpha() {
  const int T = n_data;
  const int K = n_comp;

  counts_.Build(xi.data(), T, K);
  int M = 0;
  for (int j = 0; j < K; j++)
    for (int k = 0; k < K; k++) M += sample_m(counts_.at(j, k), alpha, beta[k]);

  double L = 0.0;
  double S = 0.0;
  for (int j = 0; j < K; j++) {
    const int n_j = counts_.row_total(j);
    if (n_j == 0) continue;
    const double w_j = Rf_rbeta(alpha + 1, n_j);
    L = L + std::log(w_j);
    const double s_j = Rf_rbinom(1, n_j / (alpha + n_j));
    S = S + s_j;
  }
  // M >= K * K >= 1 (a count of 0 still gives one table), so with a shape
  // of at least 1 both shapes below are positive.
  const GammaPrior& a_prior = model.alpha.prior;
  if (!model.alpha.fixed) alpha = Rf_rgamma(a_prior.shape + M - S, 1 / (a_prior.rate - L));

  // gamma is the concentration of the top-level process, whose K components
  // are the states and whose M customers are the tables.
  if (!model.gamma.fixed) gamma = draw_dp_concentration(gamma, K, M, model.gamma.prior);
}

void iHMMState::UpdateGamma() {
  const int T = n_data;
  const int K = n_comp;
  std::vector<double> v(K + 1, 0.0);
  counts_.Build(xi.data(), T, K);
  // Row sums: the tables behind the transitions out of j, over destinations.
  for (int j = 0; j < K; j++)
    for (int k = 0; k < K; k++) v[j] = v[j] + sample_m(counts_.at(j, k), alpha, beta[k]);
  v[K] = gamma;
  rdirichlet(v.data(), K + 1, beta.data());
}

void iHMMState::UpdateState() {
  UpdateXi();
  UpdateAlpha();
  UpdateGamma();
  UpdateG();
}

void iHMMState::Print() const {
  for (int k = 0; k < n_comp; k++) {
    Rprintf("Model %d of %d\n", k + 1, n_comp);
    comps[k]->PrintInfo();
  }
}
