// The clique and separator factors of a component's predictive scale, and
// the log predictive density's normalising-constant ratio taken from them.
#include "ggm/factor_cache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "foundation/constants.h"

void FactorCache::load(const Graph& G) {
  const int n_cliques = G.nCliques;
  lead_.assign(n_cliques, -1);
  mark_.assign(G.nVertices, 0);
  seps_.clear();
  for (int k = 0; k < G.nSeparators; k++) {
    const int size = G.SeparatorsDimens[k];
    if (size == 0) continue;  // an empty block adds nothing
    // Lists loaded without their tree keep the separators but not always
    // the tree's edges: the child is taken only when it holds the set.
    const int c = k < G.nTreeEdges ? G.TreeEdgeA[k] : -1;
    bool held = c >= 0 && c < n_cliques && lead_[c] < 0 && size < G.CliquesDimens[c];
    if (held) {
      for (int t = 0; t < G.CliquesDimens[c]; t++) mark_[G.Cliques[c][t]] = 1;
      for (int t = 0; t < size && held; t++) held = mark_[G.Separators[k][t]] != 0;
      for (int t = 0; t < G.CliquesDimens[c]; t++) mark_[G.Cliques[c][t]] = 0;
    }
    if (held) {
      lead_[c] = k;
      continue;
    }
    seps_.emplace_back();
    seps_.back().k = size;
    seps_.back().list.assign(G.Separators[k], G.Separators[k] + size);
  }
  cliques_.resize(n_cliques);
  for (int c = 0; c < n_cliques; c++) {
    Block& b = cliques_[c];
    const int* clique = G.Cliques[c];
    b.k = G.CliquesDimens[c];
    b.s = 0;
    b.list.clear();
    if (lead_[c] >= 0) {
      const int* sep = G.Separators[lead_[c]];
      b.s = G.SeparatorsDimens[lead_[c]];
      b.list.assign(sep, sep + b.s);
      for (int t = 0; t < b.s; t++) mark_[sep[t]] = 1;
      for (int t = 0; t < b.k; t++)
        if (!mark_[clique[t]]) b.list.push_back(clique[t]);
      for (int t = 0; t < b.s; t++) mark_[sep[t]] = 0;
    } else {
      b.list.assign(clique, clique + b.k);
    }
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
  load(G);
  k_max_ = 0;
  work_ = 0;
  for (std::vector<Block>* blocks : {&cliques_, &seps_}) {
    for (Block& b : *blocks) {
      if (!factor(b, D)) return false;
      k_max_ = std::max(k_max_, b.k);
      work_ += static_cast<long>(b.k) * b.k;
    }
  }
  const std::size_t sizes = static_cast<std::size_t>(k_max_) + 1;
  size_count_.assign(sizes, 0);
  size_blocks_.assign(sizes, 0);
  size_log_det_.assign(sizes, 0.0);
  start_products();
  for (std::vector<Block>* blocks : {&cliques_, &seps_}) {
    const bool clique = blocks == &cliques_;
    for (Block& b : *blocks) {
      size_count_[b.k] += clique ? 1 : -1;
      size_blocks_[b.k]++;
      for (int j = 0; j < b.k; j++) take(b.L[j + static_cast<std::size_t>(j) * b.k], b.k, clique);
      if (b.s == 0) continue;
      // The leading separator: the first s diagonals.
      size_count_[b.s]--;
      size_blocks_[b.s]++;
      for (int j = 0; j < b.s; j++) take(b.L[j + static_cast<std::size_t>(j) * b.k], b.s, false);
    }
  }
  add_product_logs();
  n_ = n;
  valid_ = true;
  return true;
}

void FactorCache::start_products() {
  const std::size_t slots = 2 * (static_cast<std::size_t>(k_max_) + 1);
  prod_.assign(slots, 1.0);
  exponent_.assign(slots, 0);
}

void FactorCache::renormalise(std::size_t at) {
  int e = 0;
  prod_[at] = std::frexp(prod_[at], &e);
  exponent_[at] += e;
}

// log|D_B| = 2 log prod_j L_jj, so each size's signed sum moves by twice
// the difference of the logarithms of the products taken.
void FactorCache::add_product_logs() {
  const std::size_t sizes = static_cast<std::size_t>(k_max_) + 1;
  const auto log_of = [&](std::size_t i) {
    return std::log(prod_[i]) + static_cast<double>(exponent_[i]) * kLn2;
  };
  for (std::size_t k = 1; k < sizes; k++)
    if (size_blocks_[k] > 0) size_log_det_[k] += 2.0 * (log_of(k) - log_of(sizes + k));
}

// L L^T + w x x^T = L' L'^T by one plane rotation per column (the LINPACK
// dchud/dchdd recurrences): column j's diagonal d becomes
// r = sqrt(d^2 + w x_j^2), and the entries below it and x's rest are rotated
// by c = r / d and s = x_j / d.  One division per column, of d r, gives 1/c,
// s and the new 1/r; the last column, with nothing below, needs only 1/r,
// its c being r times the old 1/d.  Each c is taken into the products of
// the block's size: |D_B| changes by the square of their product, and the
// leading separator's by that of its columns' c.  Blocks
// of one and two vertices, most of a sparse graph's, take the same steps
// without the loop.
bool FactorCache::rank_one(Block& b, const double* v, double scale, double sign, bool clique) {
  const int k = b.k;
  if (k == 1) {
    const double x = scale * v[b.list[0]];
    const double d = b.L[0];
    const double r2 = d * d + sign * x * x;
    if (!(r2 > 0.0)) return false;
    const double r = std::sqrt(r2);
    take(r * b.inv[0], 1, clique);
    b.L[0] = r;
    b.inv[0] = 1.0 / r;
    return true;
  }
  if (k == 2) {
    // The loop below for two columns, without its scratch.
    const double x0 = scale * v[b.list[0]];
    double x1 = scale * v[b.list[1]];
    const double d = b.L[0];
    const double r2 = d * d + sign * x0 * x0;
    if (!(r2 > 0.0)) return false;
    const double r = std::sqrt(r2);
    b.L[0] = r;
    const double t = 1.0 / (d * r);
    const double c = r2 * t;
    const double s = x0 * r * t;
    b.L[1] = (b.L[1] + sign * s * x1) * (d * d * t);
    x1 = c * x1 - s * b.L[1];
    b.inv[0] = d * t;
    if (b.s == 1) take(c, 1, false);
    const double d1 = b.L[3];
    const double r2_1 = d1 * d1 + sign * x1 * x1;
    if (!(r2_1 > 0.0)) return false;
    const double r1 = std::sqrt(r2_1);
    b.L[3] = r1;
    take(c * (r1 * b.inv[1]), 2, clique);
    b.inv[1] = 1.0 / r1;
    return true;
  }
  x_.resize(k);
  for (int i = 0; i < k; i++) x_[i] = scale * v[b.list[i]];
  // The block's c multiplied here, taken into the size's product every
  // eight columns, so that the local product cannot leave a double's range;
  // the leading separator's (never the last column) apart.
  double cs = 1.0;
  double sep = 1.0;
  for (int j = 0; j < k; j++) {
    double* col = b.L.data() + static_cast<std::size_t>(j) * k;
    const double d = col[j];
    const double r2 = d * d + sign * x_[j] * x_[j];
    if (!(r2 > 0.0)) return false;
    const double r = std::sqrt(r2);
    col[j] = r;
    if (j == k - 1) {
      take(cs * (r * b.inv[j]), k, clique);
      b.inv[j] = 1.0 / r;
      break;
    }
    const double t = 1.0 / (d * r);
    const double c = r2 * t;
    const double s = x_[j] * r * t;
    const double inv_c = d * d * t;
    cs *= c;
    if ((j & 7) == 7) {
      take(cs, k, clique);
      cs = 1.0;
    }
    if (j < b.s) {
      sep *= c;
      if (j == b.s - 1 || (j & 7) == 7) {
        take(sep, b.s, false);
        sep = 1.0;
      }
    }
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
  start_products();
  // D + w v v^T = D + sign x x^T with x = |w|^(1/2) v, for every block.
  const double scale = std::sqrt(std::fabs(w));
  const double sign = w < 0.0 ? -1.0 : 1.0;
  for (Block& b : cliques_)
    if (!rank_one(b, v, scale, sign, true)) valid_ = false;
  for (Block& b : seps_)
    if (!rank_one(b, v, scale, sign, false)) valid_ = false;
  add_product_logs();
  n_ = n;
}

// Each block's term is c_k - d_k log|D_B| (gwish_nc_from_parts), so the
// sum over cliques minus separators is, by block size k,
//   (cliques - separators of size k) c_k - d_k (signed sum of log|D_B|),
// the sums kept through the updates: no pass over the blocks, and no
// logarithm per block after every update.
double FactorCache::block_terms(const std::vector<NcParts>& from, const std::vector<NcParts>& to,
                                const std::vector<NcParts>& half_row, std::vector<double>& half) {
  const std::size_t sizes = static_cast<std::size_t>(k_max_) + 1;
  half.resize(sizes);
  double s = 0.0;
  for (std::size_t k = 1; k < sizes; k++) {
    half[k] = half_row[k].a;
    if (size_blocks_[k] == 0) continue;
    const double c = (to[k].head0 + to[k].tail) - (from[k].head0 + from[k].tail);
    const double d = to[k].a - from[k].a;
    s += size_count_[k] * c - d * size_log_det_[k];
  }
  return s;
}

void FactorCache::PrepareTerms(const std::vector<NcParts>& now,
                               const std::vector<NcParts>& next) {
  constant_ = block_terms(now, next, next, half_next_);
  terms_ready_ = true;
}

namespace {

// 1 + r v_B^T (L L^T)^-1 v_B: L y = v_B forward, column by column, inv
// holding 1 / L_jj; the leading s vertices' factor, when s > 0, into *lead
// from the first s entries of y.
double lemma_factor(int k, int s, const int* list, const double* L, const double* inv,
                    const double* v, double r, double* y, double* lead) {
  if (k == 1) {
    const double y0 = v[list[0]] * inv[0];
    return 1.0 + r * (y0 * y0);
  }
  if (k == 2) {
    const double y0 = v[list[0]] * inv[0];
    const double y1 = (v[list[1]] - L[1] * y0) * inv[1];
    if (s == 1) *lead = 1.0 + r * (y0 * y0);
    return 1.0 + r * (y0 * y0 + y1 * y1);
  }
  for (int i = 0; i < k; i++) y[i] = v[list[i]];
  double q = 0.0;
  for (int j = 0; j < k; j++) {
    const double* col = L + static_cast<std::size_t>(j) * k;
    const double yj = y[j] * inv[j];
    q += yj * yj;
    if (j == s - 1) *lead = 1.0 + r * q;
    for (int i = j + 1; i < k; i++) y[i] -= col[i] * yj;
  }
  return 1.0 + r * q;
}

}  // namespace

void FactorCache::PrepareLeaveTerms(const std::vector<NcParts>& before,
                                    const std::vector<NcParts>& now) {
  leave_constant_ = block_terms(before, now, before, half_before_);
  leave_ready_ = true;
}

// Blocks of one size share their constant's half, so their lemma factors
// are multiplied per size, the cliques' and the separators' apart, and take
// one division and one logarithm per size; a product far from 1 is taken
// out early, so that none overflows.  The logarithms of the factors, never
// below 1 for a member joining, lose nothing that matters beside the
// densities' own size; a member leaving is held to factors above floor.
double FactorCache::lemma_sum(const double* v, double r, double constant, double sign,
                              double floor, const std::vector<double>& half,
                              std::vector<double>& work) const {
  const std::size_t sizes = static_cast<std::size_t>(k_max_) + 1;
  const std::size_t need = static_cast<std::size_t>(k_max_) + 2 * sizes;
  if (work.size() < need) work.resize(need);
  double* y = work.data();
  // By size, the cliques' product and the separators': multiplications
  // only, one division per size at the end.
  double* prod = y + k_max_;
  double* prod_sep = prod + sizes;
  for (std::size_t k = 0; k < sizes; k++) prod[k] = prod_sep[k] = 1.0;
  double s = constant;
  bool lost = false;
  constexpr double kFar = 1e150;
  const auto take = [&](double f, int k, double* products, double side) {
    if (!(f >= floor)) lost = true;
    double& part = products[k];
    part *= f;
    if (part > kFar || part < 1 / kFar) {
      s += side * sign * half[k] * std::log(part);
      part = 1.0;
    }
  };
  for (const Block& b : cliques_) {
    double lead = 1.0;
    take(lemma_factor(b.k, b.s, b.list.data(), b.L.data(), b.inv.data(), v, r, y, &lead), b.k,
         prod, 1.0);
    if (b.s > 0) take(lead, b.s, prod_sep, -1.0);
  }
  for (const Block& b : seps_)
    take(lemma_factor(b.k, 0, b.list.data(), b.L.data(), b.inv.data(), v, r, y, nullptr), b.k,
         prod_sep, -1.0);
  if (lost) return std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 1; k < sizes; k++)
    if (prod[k] != prod_sep[k]) s += sign * half[k] * std::log(prod[k] / prod_sep[k]);
  return s;
}

double FactorCache::LogRatio(const double* v, double r, std::vector<double>& work) const {
  return lemma_sum(v, r, constant_, -1.0, 0.0, half_next_, work);
}

double FactorCache::LogRatioLeaving(const double* v, double r, std::vector<double>& work) const {
  return lemma_sum(v, -r, leave_constant_, 1.0, kMinLeaveFactor, half_before_, work);
}
