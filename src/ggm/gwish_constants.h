// G-Wishart normalising constants on the log scale.  With delta degrees of
// freedom and scale D, the density on graph G is proportional to
// |K|^((delta - 2)/2) exp(-trace(K D)/2); I_G(delta, D) is its normalising
// constant.
#ifndef CHORDMIX_GGM_GWISH_CONSTANTS_H
#define CHORDMIX_GGM_GWISH_CONSTANTS_H

#include "foundation/mat.h"
#include "graph/graph.h"

// log I(delta, D) for the complete graph on p vertices (a Wishart constant,
// Roverato 2002); 0 for p = 0.  O(p^3).
double gwish_nc_complete(double delta, int p, const Mat& D);
// log I_G(delta + n, D_post) - log I_G(delta, D_prior) for a decomposable G
// with current clique and separator lists, factorised over cliques and
// separators (Dawid & Lauritzen 1993).  O(sum of clique and separator
// sizes cubed).
double j_g_decomposable(Graph* G, const Mat& D_prior, const Mat& D_post, double delta,
                        int n);

#endif  // CHORDMIX_GGM_GWISH_CONSTANTS_H
