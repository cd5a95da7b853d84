// Cholesky factors of a component's predictive scale on the cliques and
// separators of its graph, kept as members move in and out, so that a log
// predictive density costs triangular solves instead of factorisations.
#ifndef CHORDMIX_GGM_FACTOR_CACHE_H
#define CHORDMIX_GGM_FACTOR_CACHE_H

#include <cstddef>
#include <vector>

#include "foundation/mat.h"
#include "ggm/gwish_constants.h"
#include "graph/graph.h"

class FactorCache {
 public:
  // Whether the factors stand for the scale of members() members on the
  // graph's current lists.
  bool valid() const { return valid_; }
  int members() const { return n_; }
  // Forgets the factors: the graph changed, or the scale was reset.  O(1).
  void Invalidate() { valid_ = false; }

  // Factors D[B, B] for every clique and separator B of G (cholesky_upper,
  // held as the lower factor L, D[B, B] = L L^T), for a scale of n members.
  // A separator of the clique tree is a subset of its child clique, which
  // lists it first, so that the separator's factor is the leading block of
  // the clique's: its solves and updates are the first columns' of the
  // clique's, and cost nothing of their own.  Returns false, leaving the
  // cache invalid, when a block is not positive definite.
  // Time: O(sum over cliques of k^3), O(k^2) for a diagonal block.
  bool Refresh(const Graph& G, const Mat& D, int n);
  // D := D + w v v^T on every block, the members now n: a rank-one update
  // (w > 0) or downdate (w < 0) of each lower factor by plane rotations
  // (Golub and Van Loan 2013, section 6.5.4; Seeger 2004).  v has the
  // graph's p entries.  The blocks' log-determinants move with the
  // rotations, summed by block size.  A downdate that leaves a block not
  // positive definite invalidates the cache.  Time: O(sum over blocks of
  // k^2), one logarithm per block size.
  void RankOne(const double* v, double w, int n);

  // The constant half of the log ratio below, set by the caller from the
  // normalising constants' parts (see PrepareTerms): valid until the next
  // Refresh or RankOne.
  bool terms_ready() const { return terms_ready_; }
  // From the parts rows of delta + n and delta + n + 1 (indexable up to the
  // largest block's size): sum over cliques minus sum over separators of
  //   log I(delta + n + 1, D_B) - log I(delta + n, D_B)
  // with the log-determinants kept by block size.  O(largest block).
  void PrepareTerms(const std::vector<NcParts>& now, const std::vector<NcParts>& next);
  // The largest block's size.  O(1).
  int max_block() const { return k_max_; }
  // The sum over blocks of their size squared: what one LogRatio costs.
  // O(1).
  long work() const { return work_; }

  // log I_G(delta + n + 1, D + r v v^T) - log I_G(delta + n, D) factorised
  // over the graph's cliques and separators (Dawid and Lauritzen 1993), each
  // block's log|D_B + r v_B v_B^T| = log|D_B| + log(1 + r v_B^T D_B^-1 v_B)
  // by the matrix determinant lemma, one forward solve per block, and one
  // logarithm per block size.  Needs terms_ready().  work is scratch
  // (2 p + 1 entries); safe to call from several
  // threads at once with their own work.  Time: O(sum over blocks of k^2).
  double LogRatio(const double* v, double r, std::vector<double>& work) const;

  // The same ratio for a member leaving: with the factors standing for n
  // members, one of them x, and leave_terms_ready(),
  //   log I_G(delta + n, D) - log I_G(delta + n - 1, D - r v v^T),
  // each block's log|D_B - r v_B v_B^T| = log|D_B| + log(1 - r v_B^T D_B^-1 v_B)
  // by the lemma, so the factors are read and never downdated.  NaN when a
  // block's factor 1 - r v_B^T D_B^-1 v_B is below kMinLeaveFactor: the member
  // carries so much of the block that the difference loses digits, and the
  // caller downdates instead.  Thread-safe as LogRatio.  Time: as LogRatio.
  double LogRatioLeaving(const double* v, double r, std::vector<double>& work) const;
  static constexpr double kMinLeaveFactor = 1e-2;
  // The constant half of LogRatioLeaving from the parts rows of delta + n - 1
  // and delta + n, as PrepareTerms.  O(largest block).
  void PrepareLeaveTerms(const std::vector<NcParts>& before, const std::vector<NcParts>& now);
  bool leave_terms_ready() const { return leave_ready_; }

 private:
  struct Block {
    int k = 0;
    int s = 0;  // a clique's leading vertices that are a separator, or 0
    std::vector<int> list;
    std::vector<double> L;    // k x k column-major, the factor below the diagonal
    std::vector<double> inv;  // 1 / L_jj, so that solves multiply
  };
  // The cliques, and the separators none of them leads with.
  std::vector<Block> cliques_, seps_;
  std::vector<int> lead_;   // load's: the separator each clique leads with
  std::vector<char> mark_;  // ... and the vertices of a clique
  std::vector<double> x_;  // RankOne's scratch
  // By block size k (entry k): the blocks, cliques minus separators, and the
  // sum of log|D_B| over the cliques minus that over the separators, formed
  // by Refresh and carried along by RankOne.
  std::vector<int> size_blocks_, size_count_;
  std::vector<double> size_log_det_;
  // The halves of the constants of LogRatio, (delta + n + 1 + k - 1) / 2,
  // and of LogRatioLeaving, (delta + n - 1 + k - 1) / 2, by size.
  std::vector<double> half_next_, half_before_;
  // Products by size, cliques' then separators', with binary exponents:
  // of the diagonals in Refresh, of the rotations' c in RankOne.  take
  // multiplies f in, the exponent taken out whenever the product leaves
  // [2^-500, 2^500], so that only a factor beyond 2^+-500 could carry it out
  // of a double's range.
  std::vector<double> prod_;
  std::vector<long> exponent_;
  void start_products();
  void take(double f, int k, bool clique) {
    const std::size_t at = clique ? k : static_cast<std::size_t>(k_max_) + 1 + k;
    prod_[at] *= f;
    if (!(prod_[at] < 0x1p500 && prod_[at] > 0x1p-500)) renormalise(at);
  }
  void renormalise(std::size_t at);  // the exponent out of prod_[at]
  void add_product_logs();  // into size_log_det_
  double constant_ = 0.0;
  double leave_constant_ = 0.0;
  int n_ = -1;
  int k_max_ = 0;
  long work_ = 0;
  bool valid_ = false;
  bool terms_ready_ = false;
  bool leave_ready_ = false;

  // The blocks of G: each separator to its child clique when that clique
  // holds it and leads with no other, else a block of its own.  O(p +
  // sum of block sizes).
  void load(const Graph& G);
  static bool factor(Block& b, const Mat& D);
  // L L^T + sign x x^T on block b, x = scale v on its vertices.
  bool rank_one(Block& b, const double* v, double scale, double sign, bool clique);
  // Sum over cliques minus separators of log I(to, D_B) - log I(from, D_B),
  // rows indexed by block size; half by size from half_row.  O(k_max).
  double block_terms(const std::vector<NcParts>& from, const std::vector<NcParts>& to,
                     const std::vector<NcParts>& half_row, std::vector<double>& half);
  // LogRatio's sum: constant plus sign times sum over cliques minus sum over
  // separators of half[k] * log(1 + r q_B), one logarithm per block size;
  // NaN when a factor is below floor.
  double lemma_sum(const double* v, double r, double constant, double sign, double floor,
                   const std::vector<double>& half, std::vector<double>& work) const;
};

#endif  // CHORDMIX_GGM_FACTOR_CACHE_H
