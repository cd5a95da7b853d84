// Single-edge moves between decomposable graphs.  Vertex pairs i < j are
// numbered row by row from 0: pair (i, j) has index i*p - i*(i+1)/2 + (j-i-1).
#ifndef CHORDMIX_GGM_GRAPH_MOVES_H
#define CHORDMIX_GGM_GRAPH_MOVES_H

#include "graph/graph.h"

// Toggles the pair with edge index e; an index out of range changes nothing.
void FlipEdge(Graph* G, int e);
// 1 when the pair with edge index e (in range) is an edge of G, else 0.  O(p).
int EdgePresent(const Graph* G, int e);
// Writes flags[e] = 1 for every single flip that leaves G decomposable (0
// elsewhere) and returns their number; G, decomposable, is not changed.
// Exact local criteria per flip, O(p^4) at worst; from kParallelScanVertices
// vertices on, shared among threads (the same flags for any count).  With
// poll false it never checks for an interrupt, for a caller inside a
// parallel loop.
int FindDecomposableNeighbors(Graph* G, int* flags, int threads = 1, bool poll = true);
// `moves` Metropolis moves of the decomposable G under the graph prior alone
// (edge probability edge_prob): a uniformly drawn pair toggled, rejected
// unless the result is decomposable, accepted with the prior ratio.  Two
// uniforms per move; the lists go stale when one was accepted.  Returns the
// moves accepted.  O(p^2 + moves p^2 / 64) for p <= 64.
int PriorFlipMoves(Graph* G, double edge_prob, int moves);
// Below this many vertices a scan is too short for a team of threads.
constexpr int kParallelScanVertices = 64;

#endif  // CHORDMIX_GGM_GRAPH_MOVES_H
