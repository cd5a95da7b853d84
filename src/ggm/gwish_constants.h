// G-Wishart normalising constants on the log scale.  With delta degrees of
// freedom and scale D, the density on graph G is proportional to
// |K|^((delta - 2)/2) exp(-trace(K D)/2); I_G(delta, D) is its normalising
// constant.
#ifndef CHORDMIX_GGM_GWISH_CONSTANTS_H
#define CHORDMIX_GGM_GWISH_CONSTANTS_H

#include <cstddef>
#include <map>
#include <unordered_map>
#include <vector>

#include "foundation/mat.h"
#include "graph/graph.h"

// log I_G(delta + n, D_post) - log I_G(delta, D_prior) for a decomposable G
// with current clique and separator lists, factorised over cliques and
// separators (Dawid & Lauritzen 1993).  Every term is log I(delta, D[C, C])
// of the list C on its complete graph (a Wishart constant, Roverato 2002),
// from gwish_nc_parts and the log-determinant; this and the prepared and
// cached forms below add the same terms in the same order, so all three give
// the very same double.  O(sum of clique and separator sizes cubed).
double j_g_decomposable(Graph* G, const Mat& D_prior, const Mat& D_post, double delta,
                        int n);

// The pieces of log I(delta, D) on the complete graph of dimension k that do
// not depend on D:
// value = head0 - log|D| * a + tail, formed in exactly that order, so a
// constant rebuilt from its pieces is the very same double.
struct NcParts {
  int k;         // dimension; 0 gives the constant 0
  double head0;  // (delta + k - 1) k ln2 / 2
  double a;      // (delta + k - 1) / 2
  double tail;   // ln Gamma_k(a)
};
// The parts for dimension k and degrees of freedom delta.  O(k) log-gamma calls.
NcParts gwish_nc_parts(double delta, int k);
// The constant from its parts and log|D|.  O(1).
double gwish_nc_from_parts(const NcParts& parts, double log_det);

// The half of j_g_decomposable(G, D_prior, ., delta, n) that does not depend
// on D_post: each prior term, and the posterior terms' parts, per clique and
// separator in G's list order.  Valid while G's lists and D_prior stand.
struct JgPrior {
  std::vector<double> clique_prior, sep_prior;
  std::vector<NcParts> clique_post, sep_post;
};
// Prior terms already computed for one fixed D_prior and delta, by vertex
// list in list order (the order fixes the rounding): the candidate
// components of a run all share the empty component's scale.  Holds at most
// kMaxEntries lists, then stops remembering.
struct PriorTermMemo {
  static constexpr std::size_t kMaxEntries = 1 << 16;
  // The list's entries mixed into one word (FNV-1a): a lookup costs O(k),
  // not the O(k log M) comparisons of an ordered map.
  struct ListHash {
    std::size_t operator()(const std::vector<int>& list) const;
  };
  std::unordered_map<std::vector<int>, double, ListHash> terms;
  std::vector<int> key;  // scratch
};
// gwish_nc_parts by degrees of freedom and dimension, each computed once:
// a pure function of the two, so a part read back is the very same double.
class NcPartsTable {
 public:
  // The row of delta, holding at least k_max + 1 entries: row[k] is
  // gwish_nc_parts(delta, k) for k <= k_max.  A later call for another delta, or for
  // the same delta and no larger k_max, leaves the row where it is.
  // O(log D) once tabulated, D the number of distinct delta seen.
  const std::vector<NcParts>& row(double delta, int k_max);

 private:
  std::map<double, std::vector<NcParts>> by_delta_;
};

// What jg_prepare may reuse: prior terms of one scale, and a parts table.
struct JgCaches {
  PriorTermMemo* prior = nullptr;
  NcPartsTable* parts = nullptr;
  std::vector<double>* work = nullptr;  // log-determinant scratch
};

// Fills out for G, D_prior, delta and n (Dawid and Lauritzen, 1993).  With
// caches.prior, each prior term is looked up first, and remembered when new;
// the caller guarantees that every call with that memo has the same D_prior
// and delta.
// Time: O(sum over cliques and separators of k^3), O(k) for each term
// found in the memo.
void jg_prepare(Graph* G, const Mat& D_prior, double delta, int n, JgPrior& out,
                JgCaches caches = {});
// j_g_decomposable(G, D_prior, D_post, delta, n) bit for bit from the
// prepared half: the same terms added and subtracted in the same order.
// work is scratch, grown as needed.  Time: O(sum of k^3), no allocation once
// work is large enough.
double jg_with_prior(Graph* G, const JgPrior& prior, const Mat& D_post,
                     std::vector<double>& work);

// What one component's graph moves and parameter draws compute per vertex
// list, kept from call to call: the prior term (of the one prior scale and
// degrees of freedom the caller always passes), and for the current
// posterior scale and member count the posterior term and the clique factor
// chol(D[C, C]^-1).  A move changes one edge, so the graphs scored and drawn
// on share most of their lists from one call to the next, and a component
// without members keeps its posterior scale from sweep to sweep.  Each entry
// holds a term computed exactly as without the cache, so a term found is the
// very same double.  Every input is compared bit for bit before use, so no
// change of a scale, a count or the model goes unseen.
class ListTermCache {
 public:
  struct Entry {
    bool has_prior = false;
    double prior = 0.0;
    unsigned long long post_epoch = 0;  // post is current when equal to epoch()
    double post = 0.0;
    unsigned long long factor_epoch = 0;
    Mat factor{0, 0};
    unsigned long long round = 0;
  };
  // Makes D_prior and delta the prior scale and degrees of freedom behind
  // the prior terms, D and n the posterior scale and count behind the
  // posterior terms and factors: when the prior differs from the last one
  // (bit for bit) every entry is forgotten, when D or n differs every
  // posterior term and factor goes stale.  O(p^2).
  void sync(const Mat& D_prior, double delta, const Mat& D, int n);
  unsigned long long epoch() const { return epoch_; }
  // The entry of list[0..k-1], new and empty when the list was not kept.
  // O(k).
  Entry& at(int k, const int* list);
  // Begins a round of lookups; first, when more than limit lists are kept,
  // forgets those not looked up in the round that ends.  O(1), O(M) when
  // it forgets.
  void next_round(std::size_t limit);

 private:
  std::unordered_map<std::vector<int>, Entry, PriorTermMemo::ListHash> entries_;
  std::vector<int> key_;
  Mat prior_seen_{0, 0};
  double delta_seen_ = 0.0;
  Mat seen_{0, 0};
  int n_seen_ = -1;
  unsigned long long epoch_ = 1;
  unsigned long long round_ = 1;
};

// j_g_decomposable(G, D_prior, D_post, delta, n) bit for bit, the same terms
// added and subtracted in the same order, each taken from cache when it is
// there and current.  The caller has synced the cache to D_prior, delta,
// D_post and n.
// Time: O(sum of k) for the terms found, O(k^3) for each one computed.
double jg_cached(Graph* G, const Mat& D_prior, const Mat& D_post, double delta, int n,
                 ListTermCache& cache, std::vector<double>& work);

#endif  // CHORDMIX_GGM_GWISH_CONSTANTS_H
