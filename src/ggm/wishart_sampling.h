// Wishart draws by the Bartlett decomposition and G-Wishart draws on a
// decomposable graph by block Gibbs sampling over its cliques.
#ifndef CHORDMIX_GGM_WISHART_SAMPLING_H
#define CHORDMIX_GGM_WISHART_SAMPLING_H

#include <vector>

#include "foundation/mat.h"
#include "graph/graph.h"

// One Wishart draw with df + p - 1 degrees of freedom and scale D^-1 (the
// G-Wishart(df, D) draw on the complete graph), by the Bartlett
// decomposition.  O(p^3).
Mat rwish(double df, const Mat& D);
// rwish(df, D) from U = chol(D^-1) (Mat::invert then Mat::chol), the same
// draws and doubles.  O(p^3).
Mat rwish_factored(double df, const Mat& U);
// One block Gibbs pass for G-Wishart(df, D) over the cliques of G, updating K
// in place (Piccioni 2000).  O(sum over cliques of p^3).
void gwish_blgibbs_iterate(Graph* G, double df, const Mat& D, Mat& K);
// The factor rwish takes of each clique block D[C, C], in clique order.
// O(sum over cliques of k^3).
std::vector<Mat> clique_factors(Graph* G, const Mat& D);
// One block Gibbs pass of gwish_blgibbs_iterate with the clique factors
// given.  The same draws and doubles.
void gwish_blgibbs_pass(Graph* G, double df, const std::vector<Mat>& U, Mat& K);
// A G-Wishart(df, D) draw on G: two block Gibbs passes started from the
// identity.  O(sum over cliques of p^3).
Mat gwish_blgibbs_decomposable(Graph* G, double df, const Mat& D);

#endif  // CHORDMIX_GGM_WISHART_SAMPLING_H
