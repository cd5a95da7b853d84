// Undirected graphs on vertices 0..n-1 and the chordal-graph algorithms built
// on them: connected components, maximum cardinality search (cliques,
// separators, clique tree, decomposability), vertex elimination and minimal
// fill-in, the maximal prime subgraph decomposition, and graph text files.
//
// A Graph is a plain record with public fields: a dense 0/1 adjacency matrix
// and the structures the algorithms derive from it and leave in it for their
// callers.  Every array behind those fields is owned by the graph in a
// container, so a graph whose construction or algorithm runs out of memory
// part way frees all of it; nothing is shared with another object.  The
// fields point into that storage: write the entries, not the pointers (the
// vertex-set lists are replaced with SetMss).
#ifndef CHORDMIX_GRAPH_GRAPH_H
#define CHORDMIX_GRAPH_GRAPH_H

#include <cstdio>
#include <memory>
#include <vector>

// The working storage of the clique search (cliques.cpp) and of the fill-in
// (fill_in.cpp), which a graph keeps between calls.
struct CliqueScratch;
struct FillScratch;

class Graph {
 public:
  int nVertices;
  int** Edge;  // n rows of n: 1 when adjacent, else 0; symmetric, zero diagonal
  int* Labels;  // connected-component label of each vertex, 1..nLabels (0: none)
  int nLabels;
  int** Cliques;  // n rows of n: clique c in its first CliquesDimens[c] entries
  int* CliquesDimens;
  int nCliques;
  int** ConnectedComponents;  // nConnectedComponents rows, ascending vertex lists
  int* ConnectedComponentsDimens;
  int nConnectedComponents;
  int** StarComp;  // one row of n side codes (1, 2, 3) per clique-tree edge,
                   // then a null entry that marks the end of the rows
  int* TreeEdgeA;  // clique-tree edge k joins child clique TreeEdgeA[k] ...
  int* TreeEdgeB;  // ... to its parent clique TreeEdgeB[k]
  int nTreeEdges;
  int nMss;  // vertex sets read from a file (minimal sufficient statistics)
  int** Mss;  // nMss rows, row k of MssDimens[k] vertices, 0-based, ascending,
              // then a null entry
  int* MssDimens;
  int* EliminationNumbers;  // search numbering over the whole graph, n-1 first
  int** Separators;  // n rows of n: separator k in its first SeparatorsDimens[k]
  int* SeparatorsDimens;
  int nSeparators;
  int* SearchNumbers;  // numbering of the most recent single-component search

  // Every count 0 and every pointer null; allocates nothing.
  Graph();
  // A copy of other's vertex count, adjacency and Mss lists; nothing derived.
  explicit Graph(Graph* other);
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Sizes a freshly constructed graph: n vertices, no edges, empty results.
  void InitGraph(int n);
  // Prints the adjacency matrix through Rprintf, each entry as "%d, ".
  void PrintA();
  // Replaces the vertex-set lists by copies of sets (as given: the caller
  // keeps them 0-based and ascending).  O(total size of the sets).
  void SetMss(const std::vector<std::vector<int>>& sets);

  // Components, cliques, separators and decomposability.
  void GenerateLabels();
  void AttachLabel(int v, int label);
  void GenerateCliques(int label);
  int CheckCliques();
  int IsClique(int* vertices, int count);
  void GenerateSeparators();
  int GenerateAllCliques();
  // The same from adjacency lists of Edge that the caller has built (the
  // ascending neighbours of v at list[start[v]] .. list[start[v + 1] - 1]),
  // without reading the matrix again; null start reads them from Edge.
  int GenerateAllCliques(const int* start, const int* list);
  int IsDecomposable();

  // Vertex elimination: the lowest vertex that passes the elimination test, or -1.
  int SearchVertex();

  // Maximal prime subgraph decomposition, in place of the clique lists.
  void GetMPSubgraphs();

  // Component lists and a single clique tree with side codes.
  void InitConnectedComponents();
  void FindCliqueTree();

  // The working storage of the clique search and of the fill-in, made on
  // first use and kept (never copied with the graph), so that a graph
  // searched again and again, a sampler's candidate, allocates nothing once
  // its storage has grown to fit.  For the graph routines' own use.
  CliqueScratch& clique_scratch();
  FillScratch& fill_scratch();

  // Graph text files and the text report.
  int ReadGraph(char* path);
  int ReadMss(char* path);
  void InitGraphFromMss();
  int IsSubsetMss(int* vertices, int count);
  void WriteInfo(FILE* out);

 private:
  // Edge, Cliques and Separators each live in one zeroed block (rows point
  // into it): pages a run never touches cost nothing, where n rows cleared
  // one by one cost O(n^2) on every graph made.
  struct Free {
    void operator()(int* p) const;
  };
  struct Square {
    std::unique_ptr<int, Free> block;
    std::vector<int*> rows;
  };
  // Rows of their own lengths behind a row array that ends in a null entry.
  struct Rows {
    std::vector<std::vector<int>> cells;
    std::vector<int*> rows;
  };
  Square edge_, cliques_, separators_;
  // The storage of the int arrays; each has at least one cell, as array-new
  // of none gave a pointer that is not null.
  std::vector<int> labels_, cliques_dimens_, tree_edge_a_, tree_edge_b_, elimination_numbers_,
      separators_dimens_, search_numbers_, components_dimens_, mss_dimens_;
  Rows components_, star_comp_, mss_;
  struct DropScratch {
    void operator()(CliqueScratch* s) const;
    void operator()(FillScratch* s) const;
  };
  std::unique_ptr<CliqueScratch, DropScratch> clique_scratch_;
  std::unique_ptr<FillScratch, DropScratch> fill_scratch_;
  static int** make_square(Square& square, int n);
  static int* make_zeros(std::vector<int>& cells, int n);
  static int** make_rows(Rows& rows, const std::vector<int>& widths);
};

// A copy of a graph with every edge at an excluded vertex deleted; the
// excluded vertices stay as isolated vertices, so numbers are unchanged.
class SectionGraph : public Graph {
 public:
  int* Excluded;  // one flag per vertex, in excluded_
  int nExcluded;

  SectionGraph(Graph* graph, int* mask);
  // 1 when x and y are both included and joined by a path, else 0.
  int IsChain(int x, int y);

 private:
  std::vector<int> excluded_;
};

// A copy of a graph transformed by successive vertex eliminations.
class EliminationGraph : public Graph {
 public:
  int* Eliminated;  // one flag per vertex, in eliminated_
  int nEliminated;

  EliminationGraph(Graph* graph, int v);
  void EliminateVertex(int v);
  // The lowest non-eliminated vertex that passes the elimination test, or -1.
  int SearchVertex();

 private:
  std::vector<int> eliminated_;
};

// Ascending comparator of ints for qsort.
int numeric(const void* a, const void* b);

// A filled (decomposable) copy of graph.
std::unique_ptr<Graph> MakeFillInGraph(Graph* graph);
// Fills graph in place.
void TurnFillInGraph(Graph* graph);
// Fills graph in place and lists its cliques and separators: TurnFillInGraph
// then GenerateAllCliques, without the decomposability search first.
void FillInAndListCliques(Graph* graph);

// The shared halves of the graph entry points: a new graph whose Edge[i][j]
// is adj[i*n + j], and the host layout of the clique
// and separator lists (entry c*n + j of an n x n array is row c, entry j,
// for every c, j < n).
std::unique_ptr<Graph> GraphFromHostAdjacency(const int* adj, int n);
// Empties the clique, separator and tree-edge lists and the elimination
// numbering (every row zeroed, every count 0) before they are rebuilt; every
// entry past a list's length is zero already.  O(n + sum of the lengths).
void ClearCliqueResults(Graph* graph);
void WriteHostCliqueLists(const Graph* graph, int* cliques, int* clique_sizes,
                          int* n_cliques, int* separators,
                          int* separator_sizes, int* n_separators);

// Native routines called from R through .C.
extern "C" {
void is_decomposable(int* adj, int* n, int* decomposable, int* cliques,
                     int* clique_sizes, int* n_cliques, int* separators,
                     int* separator_sizes, int* n_separators);
void make_fill_in(int* adj, int* n);
void get_mpsub_R(int* adj, int* n, int* subgraphs, int* subgraph_sizes,
                 int* unused, int* n_subgraphs, int* separators,
                 int* separator_sizes, int* n_separators);
}

#endif  // CHORDMIX_GRAPH_GRAPH_H
