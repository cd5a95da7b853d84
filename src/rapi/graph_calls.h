// The routines R's graph functions call through .Call: each reads the R
// adjacency matrix in place, checks its entries in the pass that loads them,
// runs the same core as the .C routines and hands back R lists or a matrix.
#ifndef CHORDMIX_RAPI_GRAPH_CALLS_H
#define CHORDMIX_RAPI_GRAPH_CALLS_H

#include "foundation/host.h"

extern "C" {

// Decomposability, cliques and separators of the graph adj (a square
// integer, double or logical matrix, its type and shape checked by the
// caller).  vertex_names: NULL or n strings, which name each returned
// vector's elements after their vertices.
// Returns NULL when an entry is missing or not 0/1, the diagonal is not zero
// or the matrix is not symmetric (the caller reports which); else
// list(decomposable = TRUE or FALSE, cliques, separators), each list of
// ascending 1-based integer vectors, both empty when not decomposable.
// Time: O(n^2) to read the matrix, then Graph::GenerateAllCliques.
SEXP chordmix_decompose_graph(SEXP adj, SEXP vertex_names);

// The minimal fill-in of adj (checked as above): NULL for a refused matrix,
// else the filled n x n matrix in the type of adj, without dimnames.
// Time: O(n^2) to read and write the matrices, then TurnFillInGraph.
SEXP chordmix_fill_in(SEXP adj);

// The maximal prime subgraph decomposition of adj (checked as above): NULL
// for a refused matrix, else list(subgraphs, separators), named as
// chordmix_decompose_graph names its lists.
// Time: O(n^2) to read the matrix, then Graph::GetMPSubgraphs.
SEXP chordmix_prime_subgraphs(SEXP adj, SEXP vertex_names);
}

#endif  // CHORDMIX_RAPI_GRAPH_CALLS_H
