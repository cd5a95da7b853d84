# The chordal-graph toolkit: decomposability with cliques and separators,
# minimal fill-in, and the maximal prime subgraph decomposition.

# Turns the core's n x n column-per-set output into a list of the first
# `count` sets, as 1-based vertex numbers named after the vertices.
vertex_sets <- function(sets, sizes, count, n, vertex_names) {
  if (count == 0) {
    return(list())
  }
  sets <- matrix(sets, n, n)
  lapply(seq_len(count), function(c) {
    members <- sets[seq_len(sizes[c]), c] + 1L
    if (!is.null(vertex_names)) {
      names(members) <- vertex_names[members]
    }
    members
  })
}

#' Decomposability, cliques and separators of a graph
#'
#' Tests whether an undirected graph is decomposable (chordal) and, when it
#' is, returns its maximal cliques and the separators of a clique tree. The
#' method is a maximum cardinality search run on each connected component in
#' turn (Tarjan and Yannakakis 1984), which numbers the vertices, cuts the
#' visiting order into candidate cliques and links each new clique to an
#' earlier one; the graph is decomposable when every candidate is complete.
#'
#' @param adj The adjacency matrix: a square, symmetric matrix of 0s and 1s
#'   (integer, numeric or logical) with a zero diagonal. A 0 x 0 matrix is a
#'   graph with no vertices. Vertex names are taken from the column names, or
#'   from the row names when there are none.
#' @return A list with
#'   * `decomposable`: `TRUE` or `FALSE`;
#'   * `cliques`: a list of integer vectors, each a maximal clique as
#'     ascending 1-based vertex numbers, component by component (components
#'     ordered by their lowest vertex) and within a component in the order
#'     the search opened them;
#'   * `separators`: a list of integer vectors, one per clique-tree edge: the
#'     intersection of the two cliques it joins, ascending.
#'
#'   When `adj` has vertex names, each integer vector's elements are named
#'   after their vertices. For a graph that is not decomposable both lists are
#'   empty.
#' @section Complexity: O(n^2) for a graph of n vertices, each search step
#'   scanning the vertices of its component.
#' @references Tarjan, R. E. and Yannakakis, M. (1984). Simple linear-time
#'   algorithms to test chordality of graphs, test acyclicity of hypergraphs,
#'   and selectively reduce acyclic hypergraphs. *SIAM Journal on Computing*,
#'   13(3), 566--579.
#' @seealso [fill_in()] to make a graph decomposable, [prime_subgraphs()].
#' @examples
#' # The path 1 - 2 - 3: cliques {1, 2} and {2, 3}, separator {2}.
#' path <- matrix(0L, 3, 3)
#' path[cbind(c(1, 2), c(2, 3))] <- 1L
#' path <- path + t(path)
#' decompose_graph(path)
#'
#' # The 4-cycle is not decomposable.
#' cycle <- matrix(0, 4, 4)
#' cycle[cbind(1:4, c(2:4, 1))] <- 1
#' cycle <- cycle + t(cycle)
#' decompose_graph(cycle)$decomposable
#' @export
decompose_graph <- function(adj) {
  adj <- check_adjacency(adj)
  n <- nrow(adj)
  out <- .C(C_is_decomposable,
    adj = adj,
    n = n,
    decomposable = 0L,
    cliques = integer(n * n),
    clique_sizes = integer(n),
    n_cliques = 0L,
    separators = integer(n * n),
    separator_sizes = integer(n),
    n_separators = 0L
  )
  decomposable <- out$decomposable == 1L
  if (!decomposable) {
    return(list(decomposable = FALSE, cliques = list(), separators = list()))
  }
  vertex_names <- rownames(adj)
  list(
    decomposable = TRUE,
    cliques = vertex_sets(out$cliques, out$clique_sizes, out$n_cliques, n, vertex_names),
    separators = vertex_sets(out$separators, out$separator_sizes, out$n_separators, n, vertex_names)
  )
}

#' Minimal fill-in of a graph
#'
#' Makes a graph decomposable by vertex elimination: vertices are eliminated
#' one at a time, each elimination joining the remaining neighbours of the
#' eliminated vertex into a complete subgraph, and the edges added on the way
#' (the fill-in) are added to the graph. At each step the lowest-numbered
#' vertex is eliminated whose every fill edge would join two neighbours that
#' are already connected by a path avoiding the vertex and its other
#' neighbours, which keeps the fill-in minimal (Rose, Tarjan and Lueker 1976).
#' A graph that is already decomposable comes back unchanged.
#'
#' @inheritParams decompose_graph
#' @return The filled adjacency matrix, decomposable, with the dimnames of
#'   `adj` and in the storage type of `adj` (integer, double or logical).
#' @section Complexity: O(n^5) in the worst case for n vertices: each of the
#'   n - 1 eliminations tries up to n vertices, testing up to n^2 pairs of
#'   neighbours by a search of O(n^2).
#' @references Rose, D. J., Tarjan, R. E. and Lueker, G. S. (1976).
#'   Algorithmic aspects of vertex elimination on graphs. *SIAM Journal on
#'   Computing*, 5(2), 266--283.
#' @seealso [decompose_graph()], [prime_subgraphs()].
#' @examples
#' # The 4-cycle 1 - 2 - 3 - 4 - 1 gains the chord 2 - 4.
#' cycle <- matrix(0L, 4, 4)
#' cycle[cbind(1:4, c(2:4, 1))] <- 1L
#' cycle <- cycle + t(cycle)
#' fill_in(cycle)
#' @export
fill_in <- function(adj) {
  type <- if (is.matrix(adj)) typeof(adj) else NULL
  checked <- check_adjacency(adj)
  n <- nrow(checked)
  out <- .C(C_make_fill_in, adj = checked, n = n)
  # The core writes entry i * n + j for row i, column j; the result is
  # symmetric, so reading it by rows only states that layout.
  filled <- matrix(out$adj, n, n, byrow = TRUE)
  storage.mode(filled) <- type
  dimnames(filled) <- dimnames(adj)
  filled
}

#' Maximal prime subgraph decomposition of a graph
#'
#' Splits a graph along its complete separators: the result's pieces (the
#' maximal prime subgraphs) stay apart exactly where the vertex set between
#' them is complete in the graph itself. The decomposition is obtained from a
#' minimal fill-in of the graph (see [fill_in()]): the cliques of the filled
#' graph are merged across every clique-tree edge whose separator is not
#' complete in the original graph, from the leaves of the clique tree towards
#' its root (Olesen and Madsen 2002). For a decomposable graph the maximal
#' prime subgraphs are its maximal cliques.
#'
#' @inheritParams decompose_graph
#' @return A list with
#'   * `subgraphs`: a list of integer vectors, each a maximal prime subgraph
#'     as ascending 1-based vertex numbers;
#'   * `separators`: a list of integer vectors, the complete separators kept
#'     between them, ascending.
#'
#'   When `adj` has vertex names, each integer vector's elements are named
#'   after their vertices.
#' @section Complexity: dominated by the fill-in, O(n^5) in the worst case;
#'   the merging costs O(n^3).
#' @references Olesen, K. G. and Madsen, A. L. (2002). Maximal prime subgraph
#'   decomposition of Bayesian networks. *IEEE Transactions on Systems, Man,
#'   and Cybernetics, Part B*, 32(1), 21--31.
#' @seealso [decompose_graph()], [fill_in()].
#' @examples
#' # The 4-cycle b - c - d - e - b with the extra edges a - b and a - f: the
#' # cycle is one prime piece, held to the edges a - b and a - f by the
#' # complete separators {b} and {a}.
#' adj <- matrix(0L, 6, 6, dimnames = list(letters[1:6], letters[1:6]))
#' edges <- rbind(c(2, 3), c(3, 4), c(4, 5), c(5, 2), c(1, 2), c(1, 6))
#' adj[edges] <- 1L
#' adj[edges[, 2:1]] <- 1L
#' prime_subgraphs(adj)
#' @export
prime_subgraphs <- function(adj) {
  adj <- check_adjacency(adj)
  n <- nrow(adj)
  out <- .C(C_get_mpsub_R,
    adj = adj,
    n = n,
    subgraphs = integer(n * n),
    subgraph_sizes = integer(n),
    unused = 0L,
    n_subgraphs = 0L,
    separators = integer(n * n),
    separator_sizes = integer(n),
    n_separators = 0L
  )
  vertex_names <- rownames(adj)
  list(
    subgraphs = vertex_sets(out$subgraphs, out$subgraph_sizes, out$n_subgraphs, n, vertex_names),
    separators = vertex_sets(out$separators, out$separator_sizes, out$n_separators, n, vertex_names)
  )
}
