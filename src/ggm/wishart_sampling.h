// Wishart draws by the Bartlett decomposition and G-Wishart draws on a
// decomposable graph by block Gibbs sampling over its cliques.
#ifndef CHORDMIX_GGM_WISHART_SAMPLING_H
#define CHORDMIX_GGM_WISHART_SAMPLING_H

#include "foundation/mat.h"
#include "graph/graph.h"

// One Wishart draw with df + p - 1 degrees of freedom and scale D^-1.
Mat rwish(double df, const Mat& D);
// One block Gibbs pass over the cliques of G, updating K in place.
void gwish_blgibbs_iterate(Graph* G, double df, const Mat& D, Mat& K);
// Two block Gibbs passes started from the identity.
Mat gwish_blgibbs_decomposable(Graph* G, double df, const Mat& D);

#endif  // CHORDMIX_GGM_WISHART_SAMPLING_H
