// Wishart draws by the Bartlett decomposition and G-Wishart draws on a
// decomposable graph by block Gibbs sampling over its cliques.
#ifndef CHORDMIX_GGM_WISHART_SAMPLING_H
#define CHORDMIX_GGM_WISHART_SAMPLING_H

#include <vector>

#include "foundation/mat.h"
#include "ggm/gwish_constants.h"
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
// clique_factors(G, D), each factor taken from cache when it is there for
// the scale the cache is synced to (D).  The same doubles.  O(k^2) per
// factor found, O(k^3) per one computed.
std::vector<Mat> clique_factors(Graph* G, const Mat& D, ListTermCache& cache);
// One block Gibbs pass of gwish_blgibbs_iterate with the clique factors
// given.  The same draws and doubles.
void gwish_blgibbs_pass(Graph* G, double df, const std::vector<Mat>& U, Mat& K);
// The Bartlett factor of one rwish draw of dimension k with G-Wishart df,
// into Z (its storage reused): k chi-squares, then k(k-1)/2 normals row by
// row.  O(k^2).
void draw_bartlett(double df, int k, Mat& Z);
// A G-Wishart(df, D) draw on G: two block Gibbs passes started from the
// identity.  O(sum over cliques of p^3).
Mat gwish_blgibbs_decomposable(Graph* G, double df, const Mat& D);
// The same draw with its clique factors from clique_factors(G, D, cache).
Mat gwish_blgibbs_decomposable(Graph* G, double df, const Mat& D, ListTermCache& cache);

// An exact G-Wishart(df, D) draw on the decomposable graph G (its adjacency
// only), through the Cholesky factor of K along a perfect elimination
// order.  Draws per vertex one chi-square and one normal per earlier
// neighbour.  O(p^2 + sum of d_i^3), d_i the neighbours before vertex i.
Mat gwish_exact_decomposable(const Graph& G, double df, const Mat& D);

class GGM_CLASS;

// The draws of one parameter draw of a component (GGM_CLASS::DrawParams) and
// all else that K and mu are formed from, so that the products can wait
// until K is read: most listed components of the slice sampler are empty,
// and many of them are redrawn before any observation looks at them.  The
// products made later are those of an immediate draw, on the same doubles.
struct ParamDraw {
  bool pending = false;   // drawn, K and mu not yet formed
  bool complete = false;  // one Wishart draw: the graph had one clique
  std::vector<int> clique_size;      // the graph's cliques in list order ...
  std::vector<int> clique_vertices;  // ... and their lists, one after another
  std::vector<Mat> factors;   // per clique, chol(D[C, C]^-1)
  std::vector<Mat> bartlett;  // per pass and clique, pass 0's cliques first
  Mat normals{1, 0};          // the mean's standard normals
  std::vector<double> mean;   // the posterior mean
  double precision_scale = 0.0;  // n + kappa0: the mean's precision over K
};
// Forms comp.K and comp.mu from a pending draw, exactly as SampleParams
// does after its draws (the Bartlett products, and on a graph of several
// cliques the two block Gibbs passes of Piccioni 2000), and marks the draw
// done.  Draws nothing.
// Time: O(sum over cliques of p^3) for the block Gibbs passes.
void finish_params(ParamDraw& draw, GGM_CLASS& comp);
// The mean's part of finish_params: mu = m + z chol(((n + kappa0) K)^-1) from
// the draw's normals and comp.K; marks the draw done.  O(p^3).
void form_mean(ParamDraw& draw, GGM_CLASS& comp);

#endif  // CHORDMIX_GGM_WISHART_SAMPLING_H
