// Random variates and probability vectors; the order of draws in each function
// is part of its contract, since runs must be reproducible from the R seed.
#include "foundation/random.h"

#include <cmath>

#include "foundation/host.h"

// Turns uniforms and gamma variates from R's generator into indices and Dirichlet vectors, and
// rescales weights or log-weights in place to sum to one. Index draws either truncate a scaled
// uniform or walk down the masses, draw_index catching a walk that runs off the end. The rescaling
// functions draw nothing.
int rand_int(int n) { return index_of_uniform(unif_rand(), n); }

int sample_from(const int* flags, int n, int count) {
  return sample_from(unif_rand(), flags, n, count);
}

int sample_from(double u, const int* flags, int n, int count) {
  // With flags {0, 1, 0, 1}, count 2 and u = 0.6, r is 1 and the scan returns 3.
  const int r = index_of_uniform(u, count);
  int seen = 0;
  for (int j = 0; j < n; j++) {
    if (flags[j] != 0) {
      if (seen == r) return j;
      seen++;
    }
  }
  return -1;
}

void rdirichlet(const double* alpha, int n, double* out) {
  if (n <= 0) return;
  for (int i = 0; i < n; i++) out[i] = Rf_rgamma(alpha[i], 1.0);
  double s = 0.0;
  for (int i = 0; i < n; i++) s += out[i];
  for (int i = 0; i < n; i++) out[i] = out[i] / s;
}

int rand_int_weighted(int n, const double* p) {
  double u = unif_rand();
  if (n <= 0) return -1;
  for (int i = 0; i < n; i++) {
    // The strict test never picks a zero mass, even at u = 0.
    if (p[i] > u) return i;
    u = u - p[i];
  }
  return -1;
}

int draw_index(int n, const double* p) {
  const int z = rand_int_weighted(n, p);
  if (z >= 0 || n <= 0) return z;
  for (int i = n - 1; i >= 0; i--)
    if (p[i] > 0.0) return i;
  return n - 1;
}

void logs_to_probs(double* v, int n) {
  if (n <= 0) return;
  double m = v[0];
  for (int i = 1; i < n; i++)
    if (v[i] > m) m = v[i];
  // The largest entry adds exp(0) = 1, so finite logs give s >= 1: {-1000, -1000} becomes 0.5
  // each, not 0 / 0.
  double s = 0.0;
  for (int i = 0; i < n; i++) s += std::exp(v[i] - m);
  for (int i = 0; i < n; i++) v[i] = std::exp(v[i] - m) / s;
}

void logs_to_probs_ind(double* v, int n, const int* ind) {
  if (n <= 0) return;
  // Stays minus infinity, unused, when every indicator is zero.
  double m = R_NegInf;
  for (int i = 0; i < n; i++)
    if (ind[i] != 0 && v[i] > m) m = v[i];
  double s = 0.0;
  for (int i = 0; i < n; i++)
    if (ind[i] != 0) s += std::exp(v[i] - m);
  for (int i = 0; i < n; i++)
    if (ind[i] != 0) v[i] = std::exp(v[i] - m) / s;
}

void weights_to_probs(double* w, int n) {
  if (n <= 0) return;
  double s = 0.0;
  for (int i = 0; i < n; i++) s += w[i];
  for (int i = 0; i < n; i++) w[i] = w[i] / s;
}
