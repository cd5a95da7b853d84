// The .Call door of the graph routines: the R matrix is read in place and
// checked in the same pass that loads the Graph, the core is the one the .C
// routines run, and the results go straight into R lists.  The .C routines
// cost three copies of n x n int arrays and R-level passes over the matrix;
// this door costs one read of it.  R allocates only before the first C++
// object exists or under R_UnwindProtect, whose cleanup frees the graph, so
// no jump leaves a live object behind.
#include "rapi/graph_calls.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "graph/graph.h"

namespace {

// The matrix entries as the core reads them: one of the two pointers set.
struct Entries {
  const int* ints = nullptr;  // integer or logical
  const double* reals = nullptr;
  int n = 0;
};

Entries read_entries(SEXP adj) {
  Entries e;
  e.n = Rf_nrows(adj);
  if (TYPEOF(adj) == REALSXP) {
    e.reals = REAL(adj);
  } else {
    e.ints = TYPEOF(adj) == LGLSXP ? LOGICAL(adj) : INTEGER(adj);
  }
  return e;
}

// The adjacency lists of a loaded graph: the neighbours of v, ascending, at
// list[start[v]] .. list[start[v + 1] - 1].
struct Lists {
  std::vector<int> start;
  std::vector<int> list;
};

// Whether the lists are those of an undirected graph: each is rebuilt from
// the others' entries (v goes into the list of each of its neighbours, v
// ascending, so the rebuilt lists are ascending too) and must come out the
// same.  O(n + m).
bool symmetric(const Lists& a, int n) {
  std::vector<int> next(a.start.begin(), a.start.end() - 1);
  std::vector<int> mirror(a.list.size());
  for (int v = 0; v < n; v++) {
    for (int k = a.start[v]; k < a.start[v + 1]; k++) {
      const int u = a.list[k];
      if (next[u] == a.start[u + 1]) return false;  // u would gain too many neighbours
      mirror[next[u]++] = v;
    }
  }
  return mirror == a.list;
}

// Loads the column-major n x n matrix a into the zeroed edge (edge[j][i] =
// a[i, j], only the 1s written) and its lists, and tells whether a is a 0/1
// symmetric matrix with a zero diagonal; a missing value (NA_INTEGER, NaN)
// is neither 0 nor 1.  Which check fails is left to the caller.  The matrix
// is read once, in storage order; symmetry is checked on the lists.
// O(n^2 + m).
template <class T>
bool load_entries(const T* a, int n, int** edge, Lists& lists) {
  lists.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 0; j < n; j++) {
    const T* column = a + static_cast<std::size_t>(j) * n;
    int* row = edge[j];
    bool binary = true;
    for (int i = 0; i < n; i++) {
      const T x = column[i];
      binary &= (x == 0) | (x == 1);
      if (x == 1) {
        row[i] = 1;
        lists.list.push_back(i);
      }
    }
    if (!binary || column[j] != 0) return false;
    lists.start[j + 1] = static_cast<int>(lists.list.size());
  }
  return symmetric(lists, n);
}

// A graph of e's entries, owned by the caller, with its lists, or null when
// the entries are refused.  Throws std::bad_alloc.  O(n^2 + m).
Graph* load_graph(const Entries& e, Lists& lists) {
  std::unique_ptr<Graph> g(new Graph());
  g->InitGraph(e.n);
  const bool ok = e.reals != nullptr ? load_entries(e.reals, e.n, g->Edge, lists)
                                     : load_entries(e.ints, e.n, g->Edge, lists);
  return ok ? g.release() : nullptr;
}

template <class Out>
SEXP call_out(void* out) {
  return (*static_cast<Out*>(out))();
}

void delete_graph_on_jump(void* graph, Rboolean jump) {
  if (jump) delete static_cast<Graph*>(graph);
}

// Runs core(graph, lists) on the graph of adj and returns out(graph), the R
// result built from it; R_NilValue when the entries are refused.  An allocation
// failure in the core becomes an R error once the graph is freed.
template <class Core, class Out>
SEXP run_graph(SEXP adj, Core core, Out out) {
  const Entries entries = read_entries(adj);
  // Made before the graph, so that its allocation cannot jump past it.
  SEXP cont = Rf_protect(R_MakeUnwindCont());
  Graph* g = nullptr;
  bool failed = false;
  try {
    Lists lists;
    g = load_graph(entries, lists);
    if (g != nullptr) core(g, lists);
  } catch (const std::bad_alloc&) {
    delete g;
    g = nullptr;
    failed = true;
  }
  if (failed) host_error("not enough memory for the graph");
  if (g == nullptr) {
    Rf_unprotect(1);
    return R_NilValue;
  }
  auto build = [&] { return out(static_cast<const Graph*>(g)); };
  SEXP result = Rf_protect(
      R_UnwindProtect(call_out<decltype(build)>, &build, delete_graph_on_jump, g, cont));
  delete g;
  Rf_unprotect(2);
  return result;
}

// The first count sets of rows (sets[c], sizes[c] entries, 0-based) as a
// list of 1-based integer vectors, each named after its vertices when names
// is not NULL.  O(count + total size).
SEXP vertex_sets(int* const* sets, const int* sizes, int count, SEXP names) {
  SEXP list = Rf_protect(Rf_allocVector(VECSXP, count));
  for (int c = 0; c < count; c++) {
    SEXP members = Rf_allocVector(INTSXP, sizes[c]);
    SET_VECTOR_ELT(list, c, members);
    int* m = INTEGER(members);
    for (int k = 0; k < sizes[c]; k++) m[k] = sets[c][k] + 1;
    if (!Rf_isNull(names)) {
      SEXP member_names = Rf_protect(Rf_allocVector(STRSXP, sizes[c]));
      for (int k = 0; k < sizes[c]; k++) SET_STRING_ELT(member_names, k, STRING_ELT(names, sets[c][k]));
      Rf_setAttrib(members, R_NamesSymbol, member_names);
      Rf_unprotect(1);
    }
  }
  Rf_unprotect(1);
  return list;
}

// list(first = ..., separators = ...) with the graph's clique and separator
// lists (both empty when g is null), after an optional leading element.
SEXP clique_lists(const Graph* g, SEXP names, const char* first, SEXP lead,
                  const char* lead_name) {
  const bool has_lead = lead_name != nullptr;
  const int offset = has_lead ? 1 : 0;
  SEXP out = Rf_protect(Rf_allocVector(VECSXP, 2 + offset));
  SEXP out_names = Rf_protect(Rf_allocVector(STRSXP, 2 + offset));
  if (has_lead) {
    SET_VECTOR_ELT(out, 0, lead);
    SET_STRING_ELT(out_names, 0, Rf_mkChar(lead_name));
  }
  SET_VECTOR_ELT(out, offset,
                 g == nullptr ? Rf_allocVector(VECSXP, 0)
                              : vertex_sets(g->Cliques, g->CliquesDimens, g->nCliques, names));
  SET_STRING_ELT(out_names, offset, Rf_mkChar(first));
  SET_VECTOR_ELT(out, offset + 1,
                 g == nullptr ? Rf_allocVector(VECSXP, 0)
                              : vertex_sets(g->Separators, g->SeparatorsDimens,
                                            g->nSeparators, names));
  SET_STRING_ELT(out_names, offset + 1, Rf_mkChar("separators"));
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  Rf_unprotect(2);
  return out;
}

}  // namespace

extern "C" SEXP chordmix_decompose_graph(SEXP adj, SEXP vertex_names) {
  int decomposable = 0;
  return run_graph(
      adj,
      [&](Graph* g, const Lists& lists) {
        decomposable = g->GenerateAllCliques(lists.start.data(), lists.list.data());
      },
      [&](const Graph* g) {
        SEXP flag = Rf_protect(Rf_ScalarLogical(decomposable == 1));
        // A failing search leaves its component's lists behind; the result
        // lists none.
        SEXP out = clique_lists(decomposable == 1 ? g : nullptr, vertex_names, "cliques", flag,
                                "decomposable");
        Rf_unprotect(1);
        return out;
      });
}

extern "C" SEXP chordmix_fill_in(SEXP adj) {
  const int type = TYPEOF(adj);
  return run_graph(
      adj, [](Graph* g, const Lists&) { TurnFillInGraph(g); },
      [&](const Graph* g) {
        const int n = g->nVertices;
        SEXP out = Rf_allocMatrix(type, n, n);
        // Entry (r, c) is Edge[r][c], as the .C routine's array read by rows.
        for (int c = 0; c < n; c++) {
          const std::size_t column = static_cast<std::size_t>(c) * n;
          if (type == REALSXP) {
            double* o = REAL(out) + column;
            for (int r = 0; r < n; r++) o[r] = g->Edge[r][c];
          } else {
            int* o = (type == LGLSXP ? LOGICAL(out) : INTEGER(out)) + column;
            for (int r = 0; r < n; r++) o[r] = g->Edge[r][c];
          }
        }
        return out;
      });
}

extern "C" SEXP chordmix_prime_subgraphs(SEXP adj, SEXP vertex_names) {
  return run_graph(
      adj, [](Graph* g, const Lists&) { g->GetMPSubgraphs(); },
      [&](const Graph* g) {
        return clique_lists(g, vertex_names, "subgraphs", R_NilValue, nullptr);
      });
}
