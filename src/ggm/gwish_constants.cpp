// Log normalising constants of Wishart and decomposable G-Wishart
// distributions, and the decomposable marginal likelihood built from them.
#include "ggm/gwish_constants.h"

#include <cmath>

#include "foundation/constants.h"

// Log normalising constant of the G-Wishart distribution on the complete
// graph (a Wishart constant):
//   log[ 2^((delta+p-1)p/2) |D|^(-(delta+p-1)/2) Gamma_p((delta+p-1)/2) ]
// with Gamma_p(a) = pi^(p(p-1)/4) prod_{i<p} Gamma(a - i/2), following the
// parametrisation of Roverato (2002), "Hyper inverse Wishart distribution for
// non-decomposable graphs".
//   delta: degrees of freedom; p: dimension; D: p x p symmetric positive
//   definite scale (not modified).
// The terms are summed in a fixed order so that results agree bit for bit
// between builds; with an integer-valued delta every product of integers
// below is exact, so they round as integer arithmetic would.  Time: O(p^3) for the log-determinant.
double gwish_nc_complete(double delta, int p, const Mat& D) {
  if (p <= 0) return 0.0;
  const double ld = D.log_det();
  const double a = (delta + p - 1) / 2.0;
  const double head = (delta + p - 1) * p * 0.5 * kLn2 - ld * a;
  double tail = (p - 1) * p * 0.25 * kLnPi;
  for (int i = 0; i < p; i++) tail += std::lgamma(a - 0.5 * i);
  return head + tail;
}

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
  double s = 0.0;
  for (int c = 0; c < G->nCliques; c++) {
    const int k = G->CliquesDimens[c];
    const int* list = G->Cliques[c];
    s = s + gwish_nc_complete(delta + n, k, D_post.sub_mat(k, list));
    s = s - gwish_nc_complete(delta, k, D_prior.sub_mat(k, list));
  }
  for (int t = 0; t < G->nSeparators; t++) {
    const int k = G->SeparatorsDimens[t];
    const int* list = G->Separators[t];
    s = s - gwish_nc_complete(delta + n, k, D_post.sub_mat(k, list));
    s = s + gwish_nc_complete(delta, k, D_prior.sub_mat(k, list));
  }
  return s;
}
