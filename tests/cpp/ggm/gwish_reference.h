// The G-Wishart constants and draws written out plainly, each step a fresh
// matrix: the references that the core's prepared, cached and deferred forms
// must match to the bit.
#ifndef CHORDMIX_TESTS_GGM_GWISH_REFERENCE_H
#define CHORDMIX_TESTS_GGM_GWISH_REFERENCE_H

#include <cmath>
#include <vector>

#include "foundation/constants.h"
#include "foundation/mat.h"
#include "../foundation/mat_reference.h"
#include "ggm/wishart_sampling.h"
#include "graph/graph.h"

namespace ref {

// log I(delta, D) on the complete graph of dimension p (Roverato 2002):
// log[2^((delta+p-1)p/2) |D|^(-(delta+p-1)/2) Gamma_p((delta+p-1)/2)], 0 for
// p = 0.  O(p^3).
inline double gwish_nc_complete(double delta, int p, const Mat& D) {
  if (p <= 0) return 0.0;
  const double a = (delta + p - 1) / 2.0;
  double tail = (p - 1) * p * 0.25 * kLnPi;
  for (int i = 0; i < p; i++) tail += std::lgamma(a - 0.5 * i);
  const double head = (delta + p - 1) * p * 0.5 * kLn2 - D.log_det() * a;
  return head + tail;
}

// log I_G(delta + n, D_post) - log I_G(delta, D_prior) over G's cliques
// (added) and separators (subtracted), Dawid and Lauritzen (1993).
inline double j_g_decomposable(const Graph* G, const Mat& D_prior, const Mat& D_post,
                               double delta, int n) {
  double s = 0.0;
  for (int c = 0; c < G->nCliques; c++) {
    const int k = G->CliquesDimens[c];
    s = s + gwish_nc_complete(delta + n, k, D_post.sub_mat(k, G->Cliques[c]));
    s = s - gwish_nc_complete(delta, k, D_prior.sub_mat(k, G->Cliques[c]));
  }
  for (int t = 0; t < G->nSeparators; t++) {
    const int k = G->SeparatorsDimens[t];
    s = s - gwish_nc_complete(delta + n, k, D_post.sub_mat(k, G->Separators[t]));
    s = s + gwish_nc_complete(delta, k, D_prior.sub_mat(k, G->Separators[t]));
  }
  return s;
}

// One Wishart draw with df + p - 1 degrees of freedom and scale D^-1, by the
// Bartlett decomposition: (Z U)^T (Z U) with U = chol(D^-1).  O(p^3).
inline Mat rwish(double df, const Mat& D) {
  Mat Z(0, 0);
  draw_bartlett(df, D.nrow, Z);
  return square_mat(mult_mats(Z, D.invert().chol()));
}

// chol(D[C, C]^-1) per clique C of G, in list order.  O(sum of k^3).
inline std::vector<Mat> clique_factors(const Graph* G, const Mat& D) {
  std::vector<Mat> U;
  for (int c = 0; c < G->nCliques; c++)
    U.push_back(D.sub_mat(G->CliquesDimens[c], G->Cliques[c]).invert().chol());
  return U;
}

// One block Gibbs pass over G's cliques in list order (Piccioni 2000):
// K[C, C] = W + K[C, Cbar] K[Cbar, Cbar]^-1 K[Cbar, C], W the Wishart draw of
// the clique's factor.  O(sum over cliques of p^3).
inline void gwish_blgibbs_pass(const Graph* G, double df, const std::vector<Mat>& U, Mat& K) {
  const int p = G->nVertices;
  for (int c = 0; c < G->nCliques; c++) {
    const int k = G->CliquesDimens[c];
    std::vector<int> Cbar(p - k);
    get_complementary_set(p, k, G->Cliques[c], Cbar.data());
    Mat Z(0, 0);
    draw_bartlett(df, k, Z);
    Mat W = square_mat(mult_mats(Z, U[c]));
    if (k < p) W.Add(ref::get_cond_matrix(k, G->Cliques[c], Cbar.data(), K));
    K.set_sub_mat(k, G->Cliques[c], W);
  }
}

inline void gwish_blgibbs_iterate(const Graph* G, double df, const Mat& D, Mat& K) {
  gwish_blgibbs_pass(G, df, clique_factors(G, D), K);
}

// The .C routines' G-Wishart draw: two passes from the identity, the clique
// factors formed once.  O(sum over cliques of p^3).
inline Mat gwish_blgibbs_decomposable(const Graph* G, double df, const Mat& D) {
  const std::vector<Mat> U = clique_factors(G, D);
  Mat K = Mat::identity(G->nVertices);
  gwish_blgibbs_pass(G, df, U, K);
  gwish_blgibbs_pass(G, df, U, K);
  return K;
}

}  // namespace ref

#endif  // CHORDMIX_TESTS_GGM_GWISH_REFERENCE_H
