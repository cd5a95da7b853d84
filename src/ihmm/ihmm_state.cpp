// The infinite HMM's sampler state.  The order of the random draws in every
// update is fixed, so that a run is reproducible draw for draw from the seed.
#include "ihmm/ihmm_state.h"

#include <cmath>
#include <vector>

#include "foundation/constants.h"
#include "foundation/host.h"
#include "foundation/random.h"
#include "ggm/gwish_constants.h"
#include "ihmm/transitions.h"

namespace {

const double kKappa0 = 0.01;                   // prior weight of a state's mean

// D += c * u u^T, element by element.
void add_outer(Mat& D, double c, const double* u, int p) {
  for (int j = 0; j < p; j++)
    for (int i = 0; i < p; i++) D.set(i, j, D.get(i, j) + c * (u[i] * u[j]));
}

}  // namespace

iHMMState::iHMMState(const double* data, int K0, int T, int p)
    : X(T, p, data) {
  n_data = T;
  dim = p;
  n_comp = K0;
  comps = new GGM_CLASS*[K0];
  for (int k = 0; k < K0; k++) comps[k] = new GGM_CLASS(p);
  xi = new int[T];
  beta = new double[K0 + 1];
  for (int t = 0; t < T; t++) {
    xi[t] = rand_int(K0);
    comps[xi[t]]->AddObs(X, t);
  }
  for (int k = 0; k <= K0; k++) beta[k] = 1.0 / (K0 + 1);
  alpha = 1.0;
  gamma = 1.0;
}

iHMMState::~iHMMState() {
  delete[] xi;
  for (int k = 0; k < n_comp; k++) delete comps[k];
  delete[] comps;
  delete[] beta;
}

double iHMMState::PredictiveDistribution(int t, int /* k */, GGM_CLASS* c) {
  const int p = dim;
  const int n = c->n_obs;
  const double* m = c->mean.data();
  std::vector<double> mu0(p, 0.0), m1(p), m2(p), x(p);
  for (int i = 0; i < p; i++) x[i] = X.get(t, i);

  const double nk = n + kKappa0;
  for (int i = 0; i < p; i++) m1[i] = (n * m[i] + kKappa0 * mu0[i]) / nk;
  Mat D1 = c->D_post;
  add_outer(D1, n, m, p);
  add_outer(D1, kKappa0, mu0.data(), p);
  add_outer(D1, -nk, m1.data(), p);

  const double nk1 = nk + 1;
  for (int i = 0; i < p; i++) m2[i] = (nk * m1[i] + x[i]) / nk1;
  Mat D2 = D1;
  add_outer(D2, 1.0, x.data(), p);
  add_outer(D2, nk, m1.data(), p);
  add_outer(D2, -nk1, m2.data(), p);

  const double J = j_g_decomposable(c->graph.get(), D1, D2, n + 3, 1);
  const double half_p = p / 2.0;
  const double result = J - half_p * kLog2Pi + half_p * std::log(nk / nk1);
  return result;
}

void iHMMState::UpdateXi() {
  const int T = n_data;
  for (int t = 0; t < T; t++) {
    int K = n_comp;
    const int old = xi[t];
    xi[t] = -1;
    comps[old]->DropObs(X, t);

    if (comps[old]->n_obs == 0) {
      // The emptied state goes at once; its weight joins the rest weight.
      GGM_CLASS** kept = new GGM_CLASS*[K - 1];
      double* kept_beta = new double[K];
      for (int k = 0, j = 0; k <= K; k++) {
        if (k == old) continue;
        if (k < K) kept[j] = comps[k];
        kept_beta[j] = beta[k];
        j++;
      }
      kept_beta[K - 1] = beta[K] + beta[old];
      delete comps[old];
      delete[] comps;
      delete[] beta;
      comps = kept;
      beta = kept_beta;
      for (int s = 0; s < T; s++)
        if (xi[s] > old) xi[s]--;
      K = K - 1;
      n_comp = K;
    }

    double* w = new double[K + 1];
    for (int k = 0; k < K; k++)
      w[k] = PredictiveDistribution(t, k, comps[k]) +
             std::log(transition_coefficient(xi, T, t, k, K, beta, alpha));
    // Built at every step, chosen or not: its graph's draws come here.
    GGM_CLASS* c = new GGM_CLASS(dim);
    w[K] = PredictiveDistribution(t, K, c) +
           std::log(transition_coefficient(xi, T, t, K, K, beta, alpha));

    logs_to_probs(w, K + 1);
    const int s = draw_index(K + 1, w);
    xi[t] = s;

    if (s == K) {
      GGM_CLASS** grown = new GGM_CLASS*[K + 1];
      for (int k = 0; k < K; k++) grown[k] = comps[k];
      grown[K] = c;
      const double b = Rf_rbeta(gamma, 1.0);
      double* grown_beta = new double[K + 2];
      for (int k = 0; k < K; k++) grown_beta[k] = beta[k];
      grown_beta[K] = b * beta[K];
      grown_beta[K + 1] = (1 - b) * beta[K];
      delete[] comps;
      delete[] beta;
      comps = grown;
      beta = grown_beta;
      K = K + 1;
      n_comp = K;
    } else {
      delete c;
    }

    delete[] w;
    comps[s]->AddObs(X, t);
  }
}

void iHMMState::UpdateAlpha() {
  const int T = n_data;
  const int K = n_comp;

  int M = 0;
  for (int j = 0; j < K; j++)
    for (int k = 0; k < K; k++) M += sample_m(transition_count(xi, T, j, k), alpha, beta[k]);

  double L = 0.0;
  double S = 0.0;
  for (int j = 0; j < K; j++) {
    const int n_j = transition_out_count(xi, T, j) + transition_count(xi, T, j, j);
    if (n_j == 0) continue;
    const double w_j = Rf_rbeta(alpha + 1, n_j);
    L = L + std::log(w_j);
    const double s_j = Rf_rbinom(1, n_j / (alpha + n_j));
    S = S + s_j;
  }
  // M >= K * K >= 1 (a count of 0 still gives one table), so both shapes
  // below are positive.
  alpha = Rf_rgamma(M + 1 - S, 1 / (1 - L));

  const double eta = Rf_rbeta(gamma + 1, M);
  const double odds = K / (M * (1 - std::log(eta)));
  const double pi = odds / (1 + odds);
  const double u = unif_rand();
  if (pi > u)
    gamma = Rf_rgamma(K + 1, 1 / (1 - std::log(eta)));
  else
    gamma = Rf_rgamma(K, 1 / (1 - std::log(eta)));
}

void iHMMState::UpdateGamma() {
  const int T = n_data;
  const int K = n_comp;
  double* v = new double[K + 1];
  for (int j = 0; j <= K; j++) v[j] = 0.0;
  // Row sums: the tables behind the transitions out of j, over destinations.
  for (int j = 0; j < K; j++)
    for (int k = 0; k < K; k++) v[j] = v[j] + sample_m(transition_count(xi, T, j, k), alpha, beta[k]);
  v[K] = gamma;
  rdirichlet(v, K + 1, beta);
  delete[] v;
}

void iHMMState::UpdateG() {
  for (int k = 0; k < n_comp; k++) comps[k]->UpdateG();
}

void iHMMState::UpdateState() {
  UpdateXi();
  UpdateAlpha();
  UpdateGamma();
  UpdateG();
}

void iHMMState::Print() {
  for (int k = 0; k < n_comp; k++) {
    Rprintf("Model %d of %d\n", k + 1, n_comp);
    comps[k]->PrintInfo();
  }
}
