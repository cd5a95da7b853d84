// Metropolis-Hastings moves over decomposable graphs by single edge flips.
#include "ggm/graph_moves.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/host.h"
#include "foundation/mat.h"
#include "foundation/random.h"
#include "ggm/ggm_component.h"
#include "ggm/gwish_constants.h"

// Toggles the vertex pair with edge index e (pairs i < j numbered row by row
// from 0) in both halves of G's adjacency matrix.  An index outside
// 0..p(p-1)/2-1 changes nothing, so a "no flip" result (-1) can be passed on.
//   G: graph; e: edge index.
// Time: O(p).
void FlipEdge(Graph* G, int e) {
  const int p = G->nVertices;
  if (e < 0 || e >= p * (p - 1) / 2) return;
  int i = 0;
  int first = 0;  // index of pair (i, i+1)
  while (e >= first + (p - i - 1)) {
    first += p - i - 1;
    i++;
  }
  const int j = i + 1 + (e - first);
  G->Edge[i][j] = 1 - G->Edge[i][j];
  G->Edge[j][i] = 1 - G->Edge[j][i];
}

// The decomposable neighbourhood of G: flags[e] = 1 for every single edge
// flip that leaves the graph decomposable, 0 otherwise, and the number of
// such flips.  Flips and restores each pair on one private copy, testing
// decomposability by maximum cardinality search (Tarjan & Yannakakis 1984).
//   G: graph (not modified); flags: caller's array of p(p-1)/2 ints.
// Time: O(p^2) decomposability tests.
int FindDecomposableNeighbors(Graph* G, int* flags) {
  const std::unique_ptr<Graph> W = std::make_unique<Graph>(G);
  const int p = G->nVertices;
  const int m = p * (p - 1) / 2;
  int count = 0;
  for (int e = 0; e < m; e++) flags[e] = 0;
  for (int e = 0; e < m; e++) {
    FlipEdge(W.get(), e);
    if (W->GenerateAllCliques() != 0) {
      count = count + 1;
      flags[e] = 1;
    }
    FlipEdge(W.get(), e);
  }
  return count;
}

// One Metropolis-Hastings move of the component's graph over decomposable
// graphs under a uniform graph prior: a flip drawn uniformly from the
// current graph's decomposable neighbourhood (size a) is accepted with
// probability min(1, [J(G') / b] / [J(G) / a]), b the candidate's
// neighbourhood size and J the marginal likelihood of the members (the
// model's degrees of freedom and prior scale, D_post as posterior scale).
// Follows the add/delete edge sampler
// of Giudici & Green (1999), "Decomposable graphical Gaussian model
// determination".
// Exactly two uniform draws, the flip's then the acceptance draw, also when
// there is no flip to make (fewer than two vertices), which is rejected.
// The graph held afterwards carries current clique and separator lists.
// Time: two neighbourhood scans, O(p^2) decomposability tests each.
void GGM_CLASS::UpdateG() {
  const int p = dim;
  const int m = p * (p - 1) / 2;
  std::vector<int> flags(m);
  const Mat& D0 = model->prior_scale;
  const double delta = model->delta;

  const int a = FindDecomposableNeighbors(graph.get(), flags.data());
  const int e = sample_from(flags.data(), m, a);
  if (a == 0) {
    // No admissible flip: nothing to score, the draw is still made and the
    // graph is kept (scoring would compare -log(0) with itself).
    unif_rand();
  } else {
    std::unique_ptr<Graph> cand = std::make_unique<Graph>(graph.get());
    FlipEdge(cand.get(), e);
    cand->GenerateAllCliques();
    const int b = FindDecomposableNeighbors(cand.get(), flags.data());
    Mat scratch(0, 0);
    const Mat& Dn = PosteriorScale(scratch);
    double r = j_g_decomposable(cand.get(), D0, Dn, delta, n_obs) - std::log(b);
    r = r - (j_g_decomposable(graph.get(), D0, Dn, delta, n_obs) - std::log(a));
    const double u = unif_rand();
    if (std::log(u) < r) {
      graph = std::move(cand);
      terms.valid = false;
    }
  }
}
