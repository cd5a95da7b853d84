// A component's parameter draw: the precision an exact G-Wishart draw on its
// decomposable graph (the sound rule exact_gwishart), or under the .C
// routines' rule two block Gibbs passes over the cliques, whose products may
// wait until K is read.
#ifndef CHORDMIX_GGM_WISHART_SAMPLING_H
#define CHORDMIX_GGM_WISHART_SAMPLING_H

#include <vector>

#include "foundation/mat.h"
#include "ggm/gwish_constants.h"
#include "graph/graph.h"

// chol(D[C, C]^-1) for each clique C of G in list order (the factor of the
// Bartlett draw of scale D[C, C]^-1), each taken from cache when it is there
// for the scale the cache is synced to (D).  O(k^2) per factor found, O(k^3)
// per one computed.
std::vector<Mat> clique_factors(Graph* G, const Mat& D, ListTermCache& cache);
// The Bartlett factor of one Wishart draw of dimension k with G-Wishart df
// (df + k - 1 degrees of freedom; Bartlett 1933, Odell and Feiveson 1966),
// into Z (its storage reused): Z(i, i)^2 ~ chi-square(df + k - 1 - i), then
// Z(r, c) ~ N(0, 1) for r < c row by row.  O(k^2).
void draw_bartlett(double df, int k, Mat& Z);

// A precision matrix as the sum K = sum_i l_i l_i^T of the exact draw's
// columns, each nonzero on its vertex i and on the neighbours N_i drawn
// before it only (a Cholesky factor of K in the draw's order), with valid
// set when it is K's.  Column c holds the entries start[c] .. start[c + 1]
// - 1 of row and value, the vertex's own first.  O(p + |E|) doubles.
struct PrecisionFactor {
  bool valid = false;
  std::vector<int> start;
  std::vector<int> row;
  std::vector<double> value;
  double log_det = 0.0;  // log|K| = 2 sum_i log l_i(i)
};
// d^T K d = sum_i (l_i . d)^2 for the K of factor (valid), d of length p:
// a sum of squares, with no cancellation between K's entries.
// O(p + |E|) multiply-adds.
double factor_quad_form(const PrecisionFactor& factor, const double* d);

// An exact G-Wishart(df, D) draw on the decomposable graph G (its adjacency
// only), through the Cholesky factor of K along a perfect elimination
// order; the factor into *factor when given (valid unless the draw failed).
// Draws per vertex one chi-square and one normal per earlier neighbour.
// O(p^2 + sum of d_i^3), d_i the neighbours before vertex i.
Mat gwish_exact_decomposable(const Graph& G, double df, const Mat& D,
                             PrecisionFactor* factor = nullptr);
// Its parts.  The plan of the products, which draws nothing: the
// elimination order and each vertex's earlier neighbours, O(p^2).  The
// variates in the draw's order, vertex by vertex in the plan's order, O(p +
// |E|) draws.  Then the products from them, which draw nothing and, with
// poll false, make no interrupt check, so that they may run inside a
// parallel loop: the same doubles as the draw made at once.  All variates
// are drawn before the products, so a D that is not positive definite takes
// them all.
struct ExactPlan {
  std::vector<int> order;       // the vertices, in the search's order
  std::vector<int> start;       // vertex order[k]'s earlier neighbours are
  std::vector<int> neighbours;  // neighbours[start[k] .. start[k + 1])
};
void gwish_exact_plan(const Graph& G, ExactPlan& plan);
void gwish_exact_variates(const ExactPlan& plan, double df, std::vector<double>& variates);
Mat gwish_exact_from(const ExactPlan& plan, const Mat& D, const std::vector<double>& variates,
                     PrecisionFactor* factor, bool poll);

class GGM_CLASS;

// The draws of one parameter draw of a component (GGM_CLASS::DrawParams) and
// all else that K and mu are formed from, so that the products can wait
// until K is read: most listed components of the slice sampler are empty,
// and many of them are redrawn before any observation looks at them.  The
// products made later are those of an immediate draw, on the same doubles.
struct ParamDraw {
  bool pending = false;   // drawn, K and mu not yet formed
  // An exact draw (rule exact_gwishart): its plan, variates and posterior
  // scale (gwish_exact_plan, gwish_exact_variates).
  bool exact = false;
  // GGM_CLASS::PlanParams formed the mean, scale and plan for the next
  // DrawParams, which uses them and clears this.
  bool planned = false;
  ExactPlan plan;
  std::vector<double> variates;
  Mat scale{0, 0};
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
// does after its draws (the exact draw's products, or the Bartlett
// products and on a graph of several cliques the two block Gibbs passes of
// Piccioni 2000), and marks the draw done.  Draws nothing; with poll false
// no interrupt check either, for a loop over components on threads.
// Time: O(sum over cliques of p^3) for the block Gibbs passes.
void finish_params(ParamDraw& draw, GGM_CLASS& comp, bool poll = true);
// The mean's part of finish_params: mu = m + z chol(((n + kappa0) K)^-1) from
// the draw's normals and comp.K, or under the rule mean_by_solve m + R^-1 z
// with R^T R = (n + kappa0) K, or under the rule mean_by_factor, when K has
// its factor F, m + ((n + kappa0)^(1/2) F^T)^-1 z; marks the draw done.
// O(p^3), a third of it by solve; O(p + |E|) by the factor.
void form_mean(ParamDraw& draw, GGM_CLASS& comp);

#endif  // CHORDMIX_GGM_WISHART_SAMPLING_H
