// The clique and separator factors of a component's predictive scale, and
// the log predictive density's normalising-constant ratio taken from them.
#include "ggm/factor_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/constants.h"

namespace {

// log|L L^T| = 2 sum_j log L_jj for the k x k lower factor L, as one log of
// the diagonal's product, its binary exponent taken out every eight factors
// so that it can neither overflow nor underflow.  O(k), one log.
double log_det_of_factor(const double* L, int k) {
  double product = 1.0;
  long exponent = 0;
  for (int j = 0; j < k; j++) {
    product *= L[j + static_cast<std::size_t>(j) * k];
    if ((j & 7) == 7) {
      int e = 0;
      product = std::frexp(product, &e);
      exponent += e;
    }
  }
  return 2.0 * (std::log(product) + static_cast<double>(exponent) * kLn2);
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
  b.log_det = log_det_of_factor(b.L.data(), k);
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
// dchud/dchdd recurrences): column j's diagonal becomes
// sqrt(L_jj^2 + w x_j^2), and the entries below it and x's rest are rotated.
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
    const double c = r / d;
    const double s = x_[j] / d;
    col[j] = r;
    for (int i = j + 1; i < k; i++) {
      col[i] = (col[i] + sign * s * x_[i]) / c;
      x_[i] = c * x_[i] - s * col[i];
    }
  }
  b.log_det = log_det_of_factor(b.L.data(), k);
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

double FactorCache::block_terms(const std::vector<NcParts>& from, const std::vector<NcParts>& to,
                                const std::vector<NcParts>& half_row, double Block::*half) {
  double s = 0.0;
  for (Block& b : cliques_) {
    s = s + (gwish_nc_from_parts(to[b.k], b.log_det) - gwish_nc_from_parts(from[b.k], b.log_det));
    b.*half = half_row[b.k].a;
  }
  for (Block& b : seps_) {
    s = s - (gwish_nc_from_parts(to[b.k], b.log_det) - gwish_nc_from_parts(from[b.k], b.log_det));
    b.*half = half_row[b.k].a;
  }
  return s;
}

void FactorCache::PrepareTerms(const std::vector<NcParts>& now,
                               const std::vector<NcParts>& next) {
  constant_ = block_terms(now, next, next, &Block::half_next);
  terms_ready_ = true;
}

namespace {

// 1 + r v_B^T (L L^T)^-1 v_B: L y = v_B forward, column by column.
double lemma_factor(int k, const int* list, const double* L, const double* v, double r,
                    double* y) {
  for (int i = 0; i < k; i++) y[i] = v[list[i]];
  double q = 0.0;
  for (int j = 0; j < k; j++) {
    const double* col = L + static_cast<std::size_t>(j) * k;
    const double yj = y[j] / col[j];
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
    const double f = lemma_factor(b.k, b.list.data(), b.L.data(), v, r, y);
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
