// The clique and separator factors of a component's predictive scale, and
// the log predictive density's normalising-constant ratio taken from them.
#include "ggm/factor_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/constants.h"

namespace {

// prod *= L_jj down the diagonal of the k x k lower factor L; the binary
// exponent is taken out into exponent whenever the product leaves
// [2^-500, 2^500], so that only a single factor beyond 2^+-500 could carry
// it out of a double's range.  O(k).
void take_diagonal(const double* L, int k, double& prod, long& exponent) {
  constexpr double kHigh = 0x1p500;
  constexpr double kLow = 0x1p-500;
  for (int j = 0; j < k; j++) {
    prod *= L[j + static_cast<std::size_t>(j) * k];
    if (!(prod < kHigh && prod > kLow)) {
      int e = 0;
      prod = std::frexp(prod, &e);
      exponent += e;
    }
  }
}

}  // namespace

void FactorCache::load(std::vector<Block>& blocks, int count, int* const* lists,
                       const int* dims) {
  blocks.resize(count);
  for (int b = 0; b < count; b++) {
    blocks[b].k = dims[b];
    blocks[b].list.assign(lists[b], lists[b] + dims[b]);
  }
}

// The block's sub-matrix factored in place as the upper factor U, then
// mirrored below the diagonal as L = U^T, whose columns the updates and
// solves run down.
bool FactorCache::factor(Block& b, const Mat& D) {
  const int k = b.k;
  b.L.resize(static_cast<std::size_t>(k) * k);
  for (int j = 0; j < k; j++)
    for (int i = 0; i < k; i++)
      b.L[i + static_cast<std::size_t>(j) * k] = D.get(b.list[i], b.list[j]);
  if (cholesky_upper(b.L.data(), k) != 0) return false;
  for (int j = 0; j < k; j++)
    for (int i = 0; i < j; i++)
      b.L[j + static_cast<std::size_t>(i) * k] = b.L[i + static_cast<std::size_t>(j) * k];
  b.inv.resize(k);
  for (int j = 0; j < k; j++) b.inv[j] = 1.0 / b.L[j + static_cast<std::size_t>(j) * k];
  return true;
}

bool FactorCache::Refresh(const Graph& G, const Mat& D, int n) {
  valid_ = false;
  terms_ready_ = false;
  leave_ready_ = false;
  load(cliques_, G.nCliques, G.Cliques, G.CliquesDimens);
  load(seps_, G.nSeparators, G.Separators, G.SeparatorsDimens);
  k_max_ = 0;
  work_ = 0;
  for (std::vector<Block>* blocks : {&cliques_, &seps_}) {
    for (Block& b : *blocks) {
      if (!factor(b, D)) return false;
      k_max_ = std::max(k_max_, b.k);
      work_ += static_cast<long>(b.k) * b.k;
    }
  }
  n_ = n;
  valid_ = true;
  return true;
}

// L L^T + w x x^T = L' L'^T by one plane rotation per column (the LINPACK
// dchud/dchdd recurrences): column j's diagonal d becomes
// r = sqrt(d^2 + w x_j^2), and the entries below it and x's rest are rotated
// by c = r / d and s = x_j / d.  One division per column, of d r, gives 1/c,
// s and the new 1/r; the last column, with nothing below, needs only 1/r.
bool FactorCache::rank_one(Block& b, const double* v, double w) {
  const int k = b.k;
  x_.resize(k);
  const double scale = std::sqrt(std::fabs(w));
  const double sign = w < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < k; i++) x_[i] = scale * v[b.list[i]];
  for (int j = 0; j < k; j++) {
    double* col = b.L.data() + static_cast<std::size_t>(j) * k;
    const double d = col[j];
    const double r2 = d * d + sign * x_[j] * x_[j];
    if (!(r2 > 0.0)) return false;
    const double r = std::sqrt(r2);
    col[j] = r;
    if (j == k - 1) {
      b.inv[j] = 1.0 / r;
      break;
    }
    const double t = 1.0 / (d * r);
    const double c = r2 * t;
    const double s = x_[j] * r * t;
    const double inv_c = d * d * t;
    b.inv[j] = d * t;
    for (int i = j + 1; i < k; i++) {
      col[i] = (col[i] + sign * s * x_[i]) * inv_c;
      x_[i] = c * x_[i] - s * col[i];
    }
  }
  return true;
}

void FactorCache::RankOne(const double* v, double w, int n) {
  if (!valid_) return;
  terms_ready_ = false;
  leave_ready_ = false;
  for (Block& b : cliques_)
    if (!rank_one(b, v, w)) valid_ = false;
  for (Block& b : seps_)
    if (!rank_one(b, v, w)) valid_ = false;
  n_ = n;
}

// Each block's term is c_k - d_k log|D_B| (gwish_nc_from_parts), so the
// sum over cliques minus separators is, by block size k,
//   (cliques - separators of size k) c_k
//     - 2 d_k (log prod_cliques diag L - log prod_separators diag L),
// two logarithms per size of the factors' diagonals multiplied: the
// log-determinants are never formed one by one, which would cost a
// logarithm per block after every update.
double FactorCache::block_terms(const std::vector<NcParts>& from, const std::vector<NcParts>& to,
                                const std::vector<NcParts>& half_row, double Block::*half) {
  const std::size_t sizes = static_cast<std::size_t>(k_max_) + 1;
  // By size, for cliques then separators: the product and its exponent.
  size_prod_.assign(2 * sizes, 1.0);
  size_exponent_.assign(2 * sizes, 0);
  size_count_.assign(sizes, 0);
  for (std::vector<Block>* blocks : {&cliques_, &seps_}) {
    const bool clique = blocks == &cliques_;
    const std::size_t at = clique ? 0 : sizes;
    for (Block& b : *blocks) {
      b.*half = half_row[b.k].a;
      if (b.k == 0) continue;
      take_diagonal(b.L.data(), b.k, size_prod_[at + b.k], size_exponent_[at + b.k]);
      size_count_[b.k] += clique ? 1 : -1;
    }
  }
  const auto log_of = [&](std::size_t i) {
    return std::log(size_prod_[i]) + static_cast<double>(size_exponent_[i]) * kLn2;
  };
  double s = 0.0;
  for (int k = 1; k <= k_max_; k++) {
    const std::size_t sep = sizes + k;
    const bool seen = size_count_[k] != 0 || size_prod_[k] != 1.0 || size_prod_[sep] != 1.0 ||
                      size_exponent_[k] != 0 || size_exponent_[sep] != 0;
    if (!seen) continue;  // no block of size k
    const double c = (to[k].head0 + to[k].tail) - (from[k].head0 + from[k].tail);
    const double d = to[k].a - from[k].a;
    s += size_count_[k] * c - 2.0 * d * (log_of(k) - log_of(sep));
  }
  return s;
}

void FactorCache::PrepareTerms(const std::vector<NcParts>& now,
                               const std::vector<NcParts>& next) {
  constant_ = block_terms(now, next, next, &Block::half_next);
  terms_ready_ = true;
}

namespace {

// 1 + r v_B^T (L L^T)^-1 v_B: L y = v_B forward, column by column, inv
// holding 1 / L_jj.
double lemma_factor(int k, const int* list, const double* L, const double* inv, const double* v,
                    double r, double* y) {
  for (int i = 0; i < k; i++) y[i] = v[list[i]];
  double q = 0.0;
  for (int j = 0; j < k; j++) {
    const double* col = L + static_cast<std::size_t>(j) * k;
    const double yj = y[j] * inv[j];
    q += yj * yj;
    for (int i = j + 1; i < k; i++) y[i] -= col[i] * yj;
  }
  return 1.0 + r * q;
}

}  // namespace

void FactorCache::PrepareLeaveTerms(const std::vector<NcParts>& before,
                                    const std::vector<NcParts>& now) {
  leave_constant_ = block_terms(before, now, before, &Block::half_before);
  leave_ready_ = true;
}

// Blocks of one size share their constant's half, so their lemma factors
// are multiplied (cliques) and divided (separators) per size and take one
// logarithm each; a product far from 1 is taken out early, so that none
// overflows.  The logarithms of the factors, never below 1 for a member
// joining, lose nothing that matters beside the densities' own size; a
// member leaving is held to factors above floor.
template <class Half>
double FactorCache::lemma_sum(const double* v, double r, double constant, double sign,
                              double floor, Half half, std::vector<double>& work) const {
  const std::size_t need = 2 * static_cast<std::size_t>(k_max_) + 1;
  if (work.size() < need) work.resize(need);
  double* y = work.data();
  double* prod = y + k_max_;  // prod[k], k = 0..k_max
  for (int k = 0; k <= k_max_; k++) prod[k] = 1.0;
  double s = constant;
  bool lost = false;
  constexpr double kFar = 1e150;
  const auto take = [&](const Block& b, bool clique) {
    const double f = lemma_factor(b.k, b.list.data(), b.L.data(), b.inv.data(), v, r, y);
    if (!(f >= floor)) lost = true;
    double& part = prod[b.k];
    part = clique ? part * f : part / f;
    if (part > kFar || part < 1 / kFar) {
      s += sign * half(b) * std::log(part);
      part = 1.0;
    }
  };
  for (const Block& b : cliques_) take(b, true);
  for (const Block& b : seps_) take(b, false);
  if (lost) return std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<Block>* blocks : {&cliques_, &seps_}) {
    for (const Block& b : *blocks) {
      if (prod[b.k] != 1.0) s += sign * half(b) * std::log(prod[b.k]);
      prod[b.k] = 1.0;
    }
  }
  return s;
}

double FactorCache::LogRatio(const double* v, double r, std::vector<double>& work) const {
  return lemma_sum(v, r, constant_, -1.0, 0.0, [](const Block& b) { return b.half_next; }, work);
}

double FactorCache::LogRatioLeaving(const double* v, double r, std::vector<double>& work) const {
  return lemma_sum(v, -r, leave_constant_, 1.0, kMinLeaveFactor,
                   [](const Block& b) { return b.half_before; }, work);
}
