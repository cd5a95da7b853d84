// Transition counts, transition weights and table counts of the infinite HMM.
// No count matrix is kept: every weight recounts from the labels, which keeps
// the counts exact whatever states appear or disappear between calls.
#include "ihmm/transitions.h"

#include <cmath>
#include <vector>

#include "foundation/random.h"

extern "C" {
double* GLOBAL_STIRLING = nullptr;
int GLOBAL_STIRLING_DIM = 0;
}

// The two scans below are the infinite HMM's largest cost on long series
// (every transition weight recounts).  They add the comparisons instead of
// branching on them: a branch per step in so tight a loop ran up to half as
// fast again depending on where the linker happened to place the code.
int transition_count(const int* labels, int T, int from, int to) {
  int count = 0;
  for (int t = 0; t + 1 < T; t++) count += (labels[t] == from) & (labels[t + 1] == to);
  return count;
}

int transition_out_count(const int* labels, int T, int k) {
  int count = 0;
  for (int t = 0; t + 1 < T; t++) count += (labels[t] == k) & (labels[t + 1] != k);
  return count;
}

namespace {

// The counts leaving out step t are those of the two pieces on either side
// of it; steps t-1 and t+1 do not form a transition.
int count_without(const int* z, int T, int t, int from, int to) {
  return transition_count(z, t, from, to) +
         transition_count(z + t + 1, T - t - 1, from, to);
}

int out_count_without(const int* z, int T, int t, int k) {
  return transition_out_count(z, t, k) + transition_out_count(z + t + 1, T - t - 1, k);
}

}  // namespace

double transition_coefficient(const int* labels, int T, int t, int k, int K,
                              const double* weights, double alpha) {
  const int* z = labels;
  const double* beta = weights;
  // Checked first: the new-state rule would otherwise read past the end.
  if (t < 0 || t >= T) return -1.0;

  if (k == K) {
    if (t == T - 1) return alpha * beta[K];
    return alpha * beta[K] * beta[z[t + 1]];
  }

  // A single step has neither predecessor nor successor.
  if (T == 1) return alpha * beta[k];

  if (t == 0) {
    const double A0 = count_without(z, T, t, z[1], k) + alpha * beta[k];
    const double B0 = count_without(z, T, t, k, z[1]) + alpha * beta[z[1]];
    const double C0 = out_count_without(z, T, t, k) + alpha + 1;
    return A0 * B0 / C0;
  }

  if (t == T - 1) return count_without(z, T, t, z[T - 2], k) + alpha * beta[k];

  const double A = count_without(z, T, t, z[t - 1], k) + alpha * beta[k];
  const double B = count_without(z, T, t, z[t + 1], k) + alpha * beta[k];
  const double C = out_count_without(z, T, t, k) + alpha;
  if (k != z[t - 1]) return A * B / C;
  if (k != z[t + 1]) return A * B / (C + 1);
  return A * (B + 1) / (C + 1);
}

int sample_m(int n, double alpha, double beta_k) {
  if (n <= 0) return 1;
  std::vector<double> l(n);
  if (alpha > 0.0 && beta_k > 0.0) {
    const double* row = GLOBAL_STIRLING + static_cast<long>(n - 1) * GLOBAL_STIRLING_DIM;
    const double log_alpha = std::log(alpha);
    const double log_beta = std::log(beta_k);
    for (int m = 1; m <= n; m++) l[m - 1] = row[m - 1] + m * log_alpha + m * log_beta;
    logs_to_probs(l.data(), n);
  } else {
    // (alpha beta_k)^m is 0 for every m: all log weights would be -inf and
    // normalising them would give NaN.  The limit puts all mass on one table.
    l[0] = 1.0;
  }
  return draw_index(n, l.data()) + 1;
}
