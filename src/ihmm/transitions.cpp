// Transition counts, transition weights and table counts of the infinite HMM.
// The sampler keeps its counts in a TransitionCounts, updated as labels
// change.
#include "ihmm/transitions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "foundation/host.h"
#include "foundation/random.h"

void TransitionCounts::Build(const int* labels, int T, int K) {
  K_ = K;
  n_.assign(static_cast<std::size_t>(K) * K, 0);
  row_.assign(K, 0);
  for (int t = 0; t + 1 < T; t++) Add(labels[t], labels[t + 1], 1);
}

void TransitionCounts::Add(int from, int to, int sign) {
  if (from < 0 || to < 0) return;
  n_[from * K_ + to] += sign;
  row_[from] += sign;
}

void TransitionCounts::Link(const int* labels, int T, int t, int sign) {
  if (t > 0) Add(labels[t - 1], labels[t], sign);
  if (t + 1 < T) Add(labels[t], labels[t + 1], sign);
}

// Copies the counts into K x K, skipping row and column erased (-1: none).
void TransitionCounts::Resize(int K, int erased) {
  std::vector<int> n(static_cast<std::size_t>(K) * K, 0);
  std::vector<int> row(K, 0);
  const int keep = std::min(K, K_);
  for (int j = 0, jn = 0; j < K_; j++) {
    if (j == erased) continue;
    if (jn < keep) {
      row[jn] = row_[j];
      for (int k = 0, kn = 0; k < K_; k++) {
        if (k == erased) continue;
        if (kn < keep) n[jn * K + kn] = n_[j * K_ + k];
        kn++;
      }
    }
    jn++;
  }
  K_ = K;
  n_.swap(n);
  row_.swap(row);
}

double transition_weight(const TransitionCounts& counts, const int* labels, int T, int t,
                         int k, int K, const double* weights, double alpha) {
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
    const double A0 = counts.at(z[1], k) + alpha * beta[k];
    const double B0 = counts.at(k, z[1]) + alpha * beta[z[1]];
    const double C0 = counts.out(k) + alpha + 1;
    return A0 * B0 / C0;
  }

  if (t == T - 1) return counts.at(z[T - 2], k) + alpha * beta[k];

  const double A = counts.at(z[t - 1], k) + alpha * beta[k];
  const double B = counts.at(z[t + 1], k) + alpha * beta[k];
  const double C = counts.out(k) + alpha;
  if (k != z[t - 1]) return A * B / C;
  if (k != z[t + 1]) return A * B / (C + 1);
  return A * (B + 1) / (C + 1);
}

// Teh, Jordan, Beal and Blei (2006), "Hierarchical Dirichlet processes",
// the direct-assignment sampler applied to the HMM: with pi_k integrated
// out, p(z(t) = k | z(-t), beta) is the chance of the step into k from
// restaurant j times that of the step out of k into l, counted after the
// first was added, so a j = k step adds a customer to k's row and, when
// also k = l, one to n(k, l).  The denominator of the first factor does not
// depend on k and is left out; at the first step z(1) ~ beta replaces it.
double hdp_transition_weight(const TransitionCounts& counts, const int* labels, int T, int t,
                             int k, int K, const double* weights, double alpha, double kappa) {
  const int* z = labels;
  const double* beta = weights;
  if (t < 0 || t >= T) return -1.0;
  if (T == 1) return beta[k];
  const bool sticky = kappa > 0.0;
  if (k == K) {
    // Every unseen state has an empty row: its step out goes to l with
    // alpha beta_l / (alpha + kappa), beta_l without stickiness.
    if (t == T - 1) return alpha * beta[K];
    const double lead = t == 0 ? beta[K] : alpha * beta[K];
    const double b_l = beta[z[t + 1]];
    return sticky ? lead * (alpha * b_l / (alpha + kappa)) : lead * b_l;
  }
  if (t == T - 1) {
    const int j = z[T - 2];
    return counts.at(j, k) + alpha * beta[k] + (sticky && j == k ? kappa : 0.0);
  }
  const int l = z[t + 1];
  const double self_out = (sticky && k == l) ? kappa : 0.0;
  const double out = counts.at(k, l) + alpha * beta[l] + self_out;
  if (t == 0) return beta[k] * out / (counts.row_total(k) + alpha + kappa);
  const int j = z[t - 1];
  const int jk = j == k;
  const double in = counts.at(j, k) + alpha * beta[k] + (sticky && jk ? kappa : 0.0);
  return in * (out + (jk & (k == l))) / (counts.row_total(k) + alpha + kappa + jk);
}

int seat_customers(int n, double c) {
  int tables = 1;
  for (int i = 1; i < n; i++)
    if (unif_rand() * (c + i) < c) tables++;
  return tables;
}

int sample_m(int n, double alpha, double beta_k, const StirlingTable& table) {
  if (n <= 0) return 1;
  if (table.log_s == nullptr) return seat_customers(n, alpha * beta_k);
  std::vector<double> l(n);
  if (alpha > 0.0 && beta_k > 0.0) {
    const double* row = table.row(n);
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

TableCounts draw_table_counts(const TransitionCounts& counts, int K, double alpha,
                              const double* weights, bool hdp_hmm, const StirlingTable& table) {
  TableCounts m;
  m.row.assign(K, 0);
  m.column.assign(K, 0);
  for (int j = 0; j < K; j++) {
    for (int k = 0; k < K; k++) {
      const int n = counts.at(j, k);
      // chordmix 0.1.0 counted a table for every pair, customers or not.
      const int tables = (hdp_hmm && n == 0) ? 0 : sample_m(n, alpha, weights[k], table);
      m.row[j] += tables;
      m.column[k] += tables;
      m.total += tables;
    }
  }
  return m;
}

StickyTables draw_sticky_tables(const TransitionCounts& counts, int K, double alpha,
                                double kappa, const double* weights, const StirlingTable& table) {
  StickyTables out;
  if (!(kappa > 0.0)) {
    out.tables = draw_table_counts(counts, K, alpha, weights, true, table);
    return out;
  }
  TableCounts& m = out.tables;
  m.row.assign(K, 0);
  m.column.assign(K, 0);
  std::vector<int> self(K, 0);
  for (int j = 0; j < K; j++) {
    for (int k = 0; k < K; k++) {
      const int n = counts.at(j, k);
      if (n == 0) continue;
      // Concentration alpha beta_k + kappa [j = k], passed as one product.
      const int tables = sample_m(n, 1.0, alpha * weights[k] + (j == k ? kappa : 0.0), table);
      m.row[j] += tables;
      m.column[k] += tables;
      m.total += tables;
      if (j == k) self[j] = tables;
    }
  }
  const double rho = kappa / (alpha + kappa);
  for (int j = 0; j < K; j++) {
    if (self[j] == 0) continue;
    const int w = static_cast<int>(Rf_rbinom(self[j], rho / (rho + weights[j] * (1 - rho))));
    m.column[j] -= w;
    out.overrides += w;
  }
  return out;
}

std::vector<double> top_level_dirichlet(const TableCounts& tables, int first, double gamma,
                                        bool hdp_hmm) {
  const int K = static_cast<int>(tables.row.size());
  std::vector<double> v(K + 1);
  for (int k = 0; k < K; k++)
    v[k] = hdp_hmm ? tables.column[k] + (k == first) : tables.row[k];
  v[K] = gamma;
  return v;
}
