// Transition counts over a label sequence, the prior weight of one state at
// one time step of the infinite HMM, and the auxiliary table counts of the
// hierarchical Dirichlet process drawn from the caller's log Stirling table.
//
// A label sequence is an int per time step holding its state, 0..K-1; the
// step being resampled holds -1.  Top-level weights are K + 1 doubles, the
// last one the weight of every state not yet in use.
#ifndef CHORDMIX_IHMM_TRANSITIONS_H
#define CHORDMIX_IHMM_TRANSITIONS_H

#include <cstddef>
#include <vector>

// A table of log unsigned Stirling numbers of the first kind, log s(n, m):
// row-major, row length dim, the entry for n customers and m tables at
// (n - 1) * dim + (m - 1).  The array is the caller's (an R vector, say):
// the run reads it in place and keeps no pointer to it afterwards.
struct StirlingTable {
  const double* log_s = nullptr;
  int dim = 0;

  // log s(n, 1..n) for n >= 1 customers.  O(1).
  const double* row(int n) const { return log_s + static_cast<std::size_t>(n - 1) * dim; }
};

// The transition counts of a label sequence, kept per state pair as labels
// change, so that a weight reads its counts instead of rescanning the
// series: n(j, k), the steps t with labels[t] == j and labels[t+1] == k, and
// the row total, over the pairs of steps that both hold a state (-1 forms no
// transition).
class TransitionCounts {
 public:
  // Counts labels[0..T-1] over K states, every label in -1..K-1.  O(T + K^2).
  void Build(const int* labels, int T, int K);
  int at(int from, int to) const { return n_[from * K_ + to]; }
  // Transitions out of k, to k included.  O(1).
  int row_total(int k) const { return row_[k]; }
  // Transitions out of k to another state.  O(1).
  int out(int k) const { return row_[k] - at(k, k); }
  // Removes (before labels[t] is cleared) or adds (after it is set) the two
  // transitions of step t.  O(1).
  void Unlink(const int* labels, int T, int t) { Link(labels, T, t, -1); }
  void Link(const int* labels, int T, int t) { Link(labels, T, t, 1); }
  // Appends a state with no transitions.  O(K^2).
  void AddState() { Resize(K_ + 1, -1); }
  // Removes state c, which has no transitions; the states above move down
  // one, as the labels do.  O(K^2).
  void EraseState(int c) { Resize(K_ - 1, c); }

 private:
  void Link(const int* labels, int T, int t, int sign);
  void Add(int from, int to, int sign);
  void Resize(int K, int erased);
  int K_ = 0;
  std::vector<int> n_;    // K x K, row-major by origin
  std::vector<int> row_;  // K row totals
};

// Prior weight (not normalised, not a log) of state k at time step t given
// every other label, in the direct-assignment sampler of the hierarchical
// Dirichlet process HMM as chordmix 0.1.0 weighed it; the counts leave out
// every transition of step t (labels[t] is not read).
//   labels: the sequence, T entries; T: its length; t: the time step.
//   k: the candidate state; k == K is a new state.
//   K: the number of states in use.
//   weights: the top-level weights, K + 1 entries.
//   alpha: the transition concentration.
// A step outside 0..T-1 gives -1.0, whatever k.  A sequence of a single step
// has no neighbour to condition on: every state, new or not, then weighs
// alpha * weights[k].
// Time complexity: O(1).
double transition_weight(const TransitionCounts& counts, const int* labels, int T, int t,
                         int k, int K, const double* weights, double alpha);


// The HDP-HMM's prior weight of state k at step t, z(t) | z(-t), beta, with
// the transition distributions integrated out (Teh, Jordan, Beal and Blei
// 2006, direct assignment; the first state drawn from beta).  The counts
// n(j, k) leave out step t's transitions; j = labels[t-1], l = labels[t+1],
// n(k.) the row total with self-transitions, b = weights, a = alpha:
//   interior:  (n(j,k) + a b_k) (n(k,l) + a b_l + [j = k = l]) / (n(k.) + a + [j = k]),
//              new state a b_K b_l;
//   last step: n(j,k) + a b_k, new a b_K;
//   first:     b_k (n(k,l) + a b_l) / (n(k.) + a), new b_K b_l;
//   T = 1:     b_k, new b_K.
// A state with no transitions left weighs as an unseen one of weight b_k.
// With a self-transition weight kappa > 0, the sticky HDP-HMM (Fox, Sudderth,
// Jordan and Willsky 2011), whose row j is DP(a + kappa, (a b + kappa
// delta_j) / (a + kappa)): every a b_x on a j -> x step gains kappa [j = x],
// the denominator is n(k.) + a + kappa + [j = k], and a new state weighs
// a b_K a b_l / (a + kappa) (interior) or b_K a b_l / (a + kappa) (first).
// Arguments as transition_weight's; a step outside 0..T-1 gives -1.0.
// Time complexity: O(1).
double hdp_transition_weight(const TransitionCounts& counts, const int* labels, int T, int t,
                             int k, int K, const double* weights, double alpha,
                             double kappa = 0.0);

// Draws the number of tables m in 1..n for n customers of a Chinese
// restaurant with concentration alpha * beta_k (Antoniak, 1974):
// P(m) proportional to s(n, m) (alpha * beta_k)^m, read from
// table.  A count of 0 gives 1 without a draw; otherwise exactly
// one uniform draw is made.  When alpha * beta_k is 0 the distribution has
// collapsed onto one table, which is returned (the draw is still made).
// A table without entries (log_s null) seats the customers instead
// (seat_customers), the same law by n - 1 uniforms.
//   n: the number of customers (a transition count); n <= table.dim.
//   alpha: the transition concentration.
//   beta_k: the top-level weight of the destination state.
// Time complexity: O(n).
int sample_m(int n, double alpha, double beta_k, const StirlingTable& table);

// The number of tables after seating n >= 1 customers one at a time in a
// Chinese restaurant of concentration c >= 0: the first opens a table, the
// i-th after it (i = 1..n-1) another with probability c / (c + i) (one
// uniform each), which gives P(m) = s(n, m) c^m G(c) / G(c + n) (Antoniak
// 1974; Teh et al. 2006).  Time: O(n), no memory beyond the count.
int seat_customers(int n, double c);

// The auxiliary table counts m(j, k) of the transitions, summed three ways.
struct TableCounts {
  std::vector<int> row;     // m(j.), K entries: tables of restaurant j
  std::vector<int> column;  // m(.k), K entries: tables serving dish k
  int total = 0;            // m(..)
};

// Draws m(j, k) for every pair of the K states, j outer and k inner, each
// from sample_m(n(j, k), alpha, weights[k], table) (Teh et al. 2006, the table
// counts of the direct-assignment sampler).
//   hdp_hmm: a count of 0 gives 0 tables, as a restaurant without customers
//     has no tables; false, 1 table (chordmix 0.1.0).  Neither draws for it.
// Time complexity: O(K^2 + the sum of the counts).
TableCounts draw_table_counts(const TransitionCounts& counts, int K, double alpha,
                              const double* weights, bool hdp_hmm, const StirlingTable& table);

// The sticky HDP-HMM's table counts (Fox, Sudderth, Jordan and Willsky 2011,
// appendix): m(j, k) from sample_m with concentration a b_k + kappa [j = k],
// then the override tables w_j ~ Binomial(m(j, j), rho / (rho + b_j (1 -
// rho))), rho = kappa / (a + kappa), whose dish was the self-transition's
// rather than a draw from beta.  column holds m(.k) less the overrides, the
// tables that drew their dish from beta; row and total count every table.
// With kappa = 0 it is draw_table_counts(hdp_hmm = true), draw for draw.
// Draws: those of draw_table_counts, then one binomial per state with
// m(j, j) > 0 when kappa > 0.  Time: O(K^2 + the sum of the counts).
struct StickyTables {
  TableCounts tables;  // column: the non-override tables per dish
  int overrides = 0;   // the sum of w_j
};
StickyTables draw_sticky_tables(const TransitionCounts& counts, int K, double alpha,
                                double kappa, const double* weights, const StirlingTable& table);

// The K + 1 parameters of the Dirichlet that redraws the top-level weights:
// with hdp_hmm, m(.k) + [first == k] for each state (the tables serving k,
// plus the first state's own draw from beta; Teh et al. 2006) and gamma for
// the rest; false, the row sums m(k.) and gamma (chordmix 0.1.0).
//   first: the state of the first time step.
// Time complexity: O(K).
std::vector<double> top_level_dirichlet(const TableCounts& tables, int first, double gamma,
                                        bool hdp_hmm);

#endif  // CHORDMIX_IHMM_TRANSITIONS_H
