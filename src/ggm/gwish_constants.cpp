// Log normalising constants of Wishart and decomposable G-Wishart
// distributions, and the decomposable marginal likelihood built from them.
#include "ggm/gwish_constants.h"

#include <algorithm>
#include <cmath>

#include "foundation/constants.h"
#include "foundation/log_gamma.h"

// The parametrisation of Roverato (2002), "Hyper inverse Wishart distribution
// for non-decomposable graphs": on the complete graph of dimension k,
//   log I(delta, D) = log[ 2^((delta+k-1)k/2) |D|^(-(delta+k-1)/2) Gamma_k((delta+k-1)/2) ]
// with Gamma_k(a) = pi^(k(k-1)/4) prod_{i<k} Gamma(a - i/2).  The terms are
// summed in a fixed order so that results agree bit for bit between builds;
// with an integer-valued delta every product of integers below is exact, so
// they round as integer arithmetic would.
NcParts gwish_nc_parts(double delta, int k) {
  NcParts parts{k, 0.0, 0.0, 0.0};
  if (k <= 0) return parts;
  parts.a = (delta + k - 1) / 2.0;
  parts.head0 = (delta + k - 1) * k * 0.5 * kLn2;
  parts.tail = (k - 1) * k * 0.25 * kLnPi;
  for (int i = 0; i < k; i++) parts.tail += log_gamma(parts.a - 0.5 * i);
  return parts;
}

double gwish_nc_from_parts(const NcParts& parts, double log_det) {
  if (parts.k <= 0) return 0.0;
  const double head = parts.head0 - log_det * parts.a;
  return head + parts.tail;
}

namespace {

// One term of the sum below, log I(delta, D[list, list]) on the complete
// graph of the list, from the parts of delta and k: the one way every term
// is computed, cached or not.  O(k^3).
double list_term(const NcParts& parts, const Mat& D, int k, const int* list,
                 std::vector<double>& work) {
  return gwish_nc_from_parts(parts, log_det_sub(D, k, list, work));
}

// The sum of j_g_decomposable in its one order: per clique, in list order,
// the posterior term added and then the prior term subtracted; then per
// separator the posterior term subtracted and the prior term added.
// terms(k, list, index, clique, post, prior) gives the two terms of a list.
template <class Terms>
double jg_sum(const Graph* G, Terms terms) {
  double s = 0.0;
  double post, prior;
  for (int c = 0; c < G->nCliques; c++) {
    terms(G->CliquesDimens[c], G->Cliques[c], c, true, post, prior);
    s = s + post;
    s = s - prior;
  }
  for (int t = 0; t < G->nSeparators; t++) {
    terms(G->SeparatorsDimens[t], G->Separators[t], t, false, post, prior);
    s = s - post;
    s = s + prior;
  }
  return s;
}

}  // namespace

// log I_G(delta + n, D_post) - log I_G(delta, D_prior) for a decomposable
// graph G, factorised over its cliques (added) and separators (subtracted)
// as in Dawid & Lauritzen (1993), "Hyper Markov laws in the statistical
// analysis of decomposable graphical models".
//   G: decomposable graph with current clique and separator lists;
//   D_prior, D_post: nVertices x nVertices scales indexed by vertex;
//   delta: prior degrees of freedom; n: number of observations behind D_post.
// A separator listed twice counts twice; an empty separator counts 0.
// Time: O(sum over cliques and separators of k^3).
double j_g_decomposable(Graph* G, const Mat& D_prior, const Mat& D_post, double delta,
                        int n) {
  std::vector<double> work;
  return jg_sum(G, [&](int k, const int* list, int, bool, double& post, double& prior) {
    post = list_term(gwish_nc_parts(delta + n, k), D_post, k, list, work);
    prior = list_term(gwish_nc_parts(delta, k), D_prior, k, list, work);
  });
}

const std::vector<NcParts>& NcPartsTable::row(double delta, int k_max) {
  std::vector<NcParts>& row = by_delta_[delta];
  while (static_cast<int>(row.size()) <= k_max)
    row.push_back(gwish_nc_parts(delta, static_cast<int>(row.size())));
  return row;
}

std::size_t PriorTermMemo::ListHash::operator()(const std::vector<int>& list) const {
  std::size_t h = 14695981039346656037ull;
  for (int v : list) h = (h ^ static_cast<unsigned>(v)) * 1099511628211ull;
  return h;
}

namespace {

// The parts of one degrees of freedom by dimension: a row of the table, or
// computed afresh per dimension without one.
class PartsRow {
 public:
  PartsRow(NcPartsTable* table, double delta, int k_max)
      : delta_(delta), row_(table != nullptr ? &table->row(delta, k_max) : nullptr) {}
  NcParts operator[](int k) const {
    return row_ != nullptr ? (*row_)[k] : gwish_nc_parts(delta_, k);
  }

 private:
  double delta_;
  const std::vector<NcParts>* row_;
};

// The prior term of list, through the caches given; parts is the row of
// delta and work the log-determinant scratch.
double prior_term(const Mat& D_prior, int k, const int* list, const JgCaches& caches,
                  const PartsRow& parts, std::vector<double>& work) {
  PriorTermMemo* memo = caches.prior;
  if (memo != nullptr) {
    memo->key.assign(list, list + k);
    const auto found = memo->terms.find(memo->key);
    if (found != memo->terms.end()) return found->second;
  }
  const double term = list_term(parts[k], D_prior, k, list, work);
  if (memo != nullptr && memo->terms.size() < PriorTermMemo::kMaxEntries)
    memo->terms.emplace(memo->key, term);
  return term;
}

}  // namespace

// The two rows of parts are looked up once per call rather than per term.
void jg_prepare(Graph* G, const Mat& D_prior, double delta, int n, JgPrior& out,
                JgCaches caches) {
  int k_max = 0;
  for (int c = 0; c < G->nCliques; c++) k_max = std::max(k_max, G->CliquesDimens[c]);
  for (int t = 0; t < G->nSeparators; t++) k_max = std::max(k_max, G->SeparatorsDimens[t]);
  const PartsRow prior_parts(caches.parts, delta, k_max);
  const PartsRow post_parts(caches.parts, delta + n, k_max);
  std::vector<double> local;
  std::vector<double>& work = caches.work != nullptr ? *caches.work : local;
  out.clique_prior.resize(G->nCliques);
  out.clique_post.resize(G->nCliques);
  for (int c = 0; c < G->nCliques; c++) {
    const int k = G->CliquesDimens[c];
    out.clique_post[c] = post_parts[k];
    out.clique_prior[c] = prior_term(D_prior, k, G->Cliques[c], caches, prior_parts, work);
  }
  out.sep_prior.resize(G->nSeparators);
  out.sep_post.resize(G->nSeparators);
  for (int t = 0; t < G->nSeparators; t++) {
    const int k = G->SeparatorsDimens[t];
    out.sep_post[t] = post_parts[k];
    out.sep_prior[t] = prior_term(D_prior, k, G->Separators[t], caches, prior_parts, work);
  }
}

double jg_with_prior(Graph* G, const JgPrior& prior, const Mat& D_post,
                     std::vector<double>& work) {
  return jg_sum(G, [&](int k, const int* list, int i, bool clique, double& post, double& pr) {
    post = list_term(clique ? prior.clique_post[i] : prior.sep_post[i], D_post, k, list, work);
    pr = clique ? prior.clique_prior[i] : prior.sep_prior[i];
  });
}

namespace {

bool same_mat(const Mat& A, const Mat& B) {
  return A.nrow == B.nrow && A.ncol == B.ncol && A.data == B.data;
}

}  // namespace

void ListTermCache::sync(const Mat& D_prior, double delta, const Mat& D, int n) {
  // A NaN delta never equals itself, so such a prior is never trusted.
  if (!(delta == delta_seen_) || !same_mat(D_prior, prior_seen_)) {
    entries_.clear();
    prior_seen_ = D_prior;
    delta_seen_ = delta;
  }
  if (n == n_seen_ && same_mat(D, seen_)) return;
  seen_ = D;
  n_seen_ = n;
  epoch_++;
}

ListTermCache::Entry& ListTermCache::at(int k, const int* list) {
  key_.assign(list, list + k);
  Entry& e = entries_[key_];
  e.round = round_;
  return e;
}

void ListTermCache::next_round(std::size_t limit) {
  if (entries_.size() > limit) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.round != round_)
        it = entries_.erase(it);
      else
        ++it;
    }
  }
  round_++;
}

double jg_cached(Graph* G, const Mat& D_prior, const Mat& D_post, double delta, int n,
                 ListTermCache& cache, std::vector<double>& work) {
  return jg_sum(G, [&](int k, const int* list, int, bool, double& post, double& prior) {
    ListTermCache::Entry& e = cache.at(k, list);
    if (e.post_epoch != cache.epoch()) {
      e.post = list_term(gwish_nc_parts(delta + n, k), D_post, k, list, work);
      e.post_epoch = cache.epoch();
    }
    if (!e.has_prior) {
      e.prior = list_term(gwish_nc_parts(delta, k), D_prior, k, list, work);
      e.has_prior = true;
    }
    post = e.post;
    prior = e.prior;
  });
}
