// Wishart draws by the Bartlett decomposition, G-Wishart draws on a
// decomposable graph by block Gibbs sampling over its cliques, and the
// component's parameter draw.
#include "ggm/wishart_sampling.h"

#include <cmath>

#include "foundation/host.h"
#include "foundation/random.h"
#include "ggm/ggm_component.h"

// One draw W from the Wishart distribution with df + p - 1 degrees of
// freedom and scale matrix D^-1 (the G-Wishart(df, D) draw on the complete
// graph), by the Bartlett decomposition (Bartlett 1933; Odell & Feiveson
// 1966): W = U^T Z^T Z U with D^-1 = U^T U and Z upper triangular,
// Z(i, i)^2 ~ chi-square(df + p - 1 - i), Z(r, c) ~ N(0, 1) for r < c.
//   df: G-Wishart degrees of freedom; D: p x p symmetric positive definite.
// Draws p chi-squares (i = 0..p-1), then p(p-1)/2 normals row by row.
// Returns a new p x p matrix owned by the caller.  Time: O(p^3).
Mat* rwish(int df, Mat* D) {
  const int p = D->nrow;
  Mat* S = D->invert();
  Mat* U = S->chol();
  Mat* Z = new Mat(p, p);
  for (int i = 0; i < p; i++) Z->set(i, i, std::sqrt(Rf_rchisq(df + p - 1 - i)));
  for (int r = 0; r < p - 1; r++)
    for (int c = r + 1; c < p; c++) Z->set(r, c, Rf_rnorm(0.0, 1.0));
  Mat* M = mult_mats(Z, U);
  Mat* W = square_mat(M);
  delete S;
  delete U;
  delete Z;
  delete M;
  return W;
}

// One block Gibbs pass for the G-Wishart(df, D) distribution on a
// decomposable graph (Piccioni 2000; Wang & Carvalho 2010): for each clique C
// in list order, K[C, C] = W + K[C, Cbar] K[Cbar, Cbar]^-1 K[Cbar, C] with
// W ~ Wishart from rwish(df, D[C, C]).  Each clique sees the blocks written
// by the cliques before it; pairs that share no clique are never written.
//   G: graph with current clique lists; df: degrees of freedom;
//   D: p x p scale; K: p x p current state, updated in place.
// Draws, per clique of size k, k chi-squares then k(k-1)/2 normals.
// Time: O(sum over cliques of p^3) for the conditional terms.
void gwish_blgibbs_iterate(Graph* G, int df, Mat* D, Mat* K) {
  const int p = G->nVertices;
  for (int c = 0; c < G->nCliques; c++) {
    const int k = G->CliquesDimens[c];
    int* C = new int[k > 0 ? k : 1];
    int* Cbar = new int[p - k > 0 ? p - k : 1];
    for (int a = 0; a < k; a++) C[a] = G->Cliques[c][a];
    get_complementary_set(p, k, C, Cbar);
    Mat* DC = D->sub_mat(k, C);
    Mat* W = rwish(df, DC);
    if (k < p) {
      Mat* T = get_cond_matrix(k, C, Cbar, K);
      W->Add(T);
      delete T;
    }
    K->set_sub_mat(k, C, W);
    delete W;
    delete DC;
    delete[] Cbar;
    delete[] C;
  }
}

// A G-Wishart(df, D) draw on the decomposable graph G: two block Gibbs
// passes started from the identity (never from an earlier draw), so every
// entry of a pair without an edge is exactly 0.
//   G: graph with current clique lists; df: degrees of freedom;
//   D: nVertices x nVertices scale.
// Returns a new matrix owned by the caller.  Time: two passes of
// gwish_blgibbs_iterate.
Mat* gwish_blgibbs_decomposable(Graph* G, int df, Mat* D) {
  const int p = G->nVertices;
  Mat* K = new Mat(p, p);
  K->set_iden();
  gwish_blgibbs_iterate(G, df, D, K);
  gwish_blgibbs_iterate(G, df, D, K);
  return K;
}

// Replaces K and mu by a draw from their posterior given the graph and the
// members: K ~ G-Wishart(delta + n, D_post) on the graph (a plain Wishart
// draw when the graph is complete, i.e. has one clique), then
// mu ~ N(m, ((n + 0.01) K)^-1) with m the posterior mean under the prior
// mean 0 of weight 0.01.  An empty component draws from the prior.
// Draws: those of the precision matrix, then dim normals for mu.
// Time: O(p^4) at worst for the block Gibbs passes.
void GGM_CLASS::SampleParams() {
  const int n = n_obs;
  const int p = dim;
  double* m0 = new double[p];
  double* m = new double[p];
  for (int k = 0; k < p; k++) m0[k] = 0.0;
  for (int k = 0; k < p; k++) m[k] = (mean[k] * n + m0[k] * 0.01) / (n + 0.01);

  delete K;
  delete[] mu;
  if (graph->nCliques == 1)
    K = rwish(n + delta, D_post);
  else
    K = gwish_blgibbs_decomposable(graph, n + delta, D_post);

  Mat* P = K->copy();
  P->mult_const(n + 0.01);
  mu = sample_mult_norm(m, P);

  delete P;
  delete[] m0;
  delete[] m;
}
