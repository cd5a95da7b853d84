# The chordal-graph toolkit: decomposability with cliques and separators,
# minimal fill-in, and the maximal prime subgraph decomposition.

# Runs `door`, a function of `adj` that calls a graph routine of the .Call
# door (each names its registered routine, as R's checks of native calls
# expect), on `adj`. The door reads the matrix
# in place and checks its entries in the pass that loads them, handing back
# NULL for a matrix it refuses. Such a matrix, and one that the cheap checks
# here find out of the ordinary (not a matrix of a usable type, not square,
# row and column names that differ, too large), goes through
# check_adjacency(), so that every error is exactly its own. O(1) in R.
call_graph_routine <- function(door, adj, call = sys.call(-1)) {
  out <- if (is_plain_adjacency(adj)) door(adj)
  if (is.null(out)) {
    check_adjacency(adj, call = call)
    stop("internal error: the graph routine refused a matrix that check_adjacency() accepts")
  }
  out
}

# Whether check_adjacency() would accept `adj` as far as its class, type,
# shape, names and size go; the entries are left to the door.
is_plain_adjacency <- function(adj) {
  if (!is.matrix(adj) || !typeof(adj) %in% c("integer", "double", "logical")) {
    return(FALSE)
  }
  n <- nrow(adj)
  rn <- rownames(adj)
  cn <- colnames(adj)
  if (n != ncol(adj) || (!is.null(rn) && !is.null(cn) && !identical(rn, cn))) {
    return(FALSE)
  }
  cells <- as.double(n) * n
  # The size check of check_adjacency(), check_graph_size().
  cells <= max_core_length && graph_bytes_per_cell * cells <= available_memory()
}

# A matrix of the Matrix package (sparse or not) as its dense copy, after
# checking that the copy, 8 bytes a cell at most, fits beside the routine's
# working memory; anything else as it is. O(n^2) for the copy.
dense_adjacency <- function(adj, arg = "adj", call = sys.call(-1)) {
  if (!isS4(adj) || !inherits(adj, "Matrix")) {
    return(adj)
  }
  if (!requireNamespace("Matrix", quietly = TRUE)) {
    abort_input(
      sprintf("`%s` is a Matrix object: install the Matrix package, or pass as.matrix(%s).", arg, arg),
      call
    )
  }
  dims <- dim(adj)
  if (length(dims) == 2 && dims[1] == dims[2]) {
    cells <- as.double(dims[1]) * dims[1]
    check_sizes(c("dense copy of the adjacency matrix" = cells), bytes = 0, arg = arg, call = call,
      core_bytes = (8 + graph_bytes_per_cell) * cells
    )
  }
  as.matrix(adj)
}

# The vertex names: the column names, else the row names, else NULL.
adjacency_names <- function(adj) {
  names <- colnames(adj)
  if (is.null(names)) rownames(adj) else names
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
#'   from the row names when there are none. A sparse matrix of the Matrix
#'   package is taken as its dense copy (`as.matrix()`), when that fits in
#'   memory beside the routine's working memory.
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
#' @section Complexity: O(n^2 + m) for a graph of n vertices and m edges:
#'   one pass over the matrix, which also checks it and lists each vertex's
#'   neighbours, then O(m + s^2 / 64) for the search of each component of s
#'   vertices (its waiting vertices are kept in bitsets, one per count of
#'   visited neighbours), plus sorting the cliques. The search order tells in
#'   O(m) whether the graph is decomposable; only when it is not are the
#'   candidate cliques tested for completeness, up to the first that fails.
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
  adj <- dense_adjacency(adj)
  call_graph_routine(function(adj) .Call(C_chordmix_decompose_graph, adj, adjacency_names(adj)), adj)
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
#' @section Complexity: O(n^2 + m) for a graph that is already decomposable
#'   (n vertices, m edges), as [decompose_graph()]. Otherwise
#'   O(n^2 + (n + m') n^2 / 64) in the worst case, m' the edges of the filled
#'   graph: a vertex passes the elimination test when every pair of its
#'   non-adjacent neighbours is joined outside its closed neighbourhood, which
#'   one search over bitset rows answers in O(n^2 / 64), and a vertex's answer
#'   is kept until one of its neighbours is eliminated, so there are at most
#'   n + m' tests.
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
  adj <- dense_adjacency(adj)
  filled <- call_graph_routine(function(adj) .Call(C_chordmix_fill_in, adj), adj)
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
#' @section Complexity: dominated by the fill-in (see [fill_in()]),
#'   O(n^2 + (n + m') n^2 / 64) in the worst case; the clique tree of the
#'   filled graph and the merging along it add O(n^2 + n log n + the sum
#'   of the squared separator sizes).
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
  adj <- dense_adjacency(adj)
  call_graph_routine(function(adj) .Call(C_chordmix_prime_subgraphs, adj, adjacency_names(adj)), adj)
}

#' Names of the vertex pairs in the core's order
#'
#' Pairs (a, b) with a < b, row by row over the upper triangle: 1-2, 1-3, ...,
#' 1-p, 2-3, ..., (p-1)-p, each named "a-b" after the variables. O(p^2).
#'
#' @param variables Character vector of the p variable names.
#' @return A character vector of length p (p - 1) / 2.
#' @noRd
edge_names <- function(variables) {
  p <- length(variables)
  if (p < 2) {
    return(character())
  }
  pairs <- pair_index(p)
  paste(variables[pairs[, 1]], variables[pairs[, 2]], sep = "-")
}

# The vertex pairs of a p-vertex graph in the core's order, as a two-column
# matrix of 1-based vertex numbers.
pair_index <- function(p) {
  if (p < 2) {
    return(matrix(integer(), 0, 2))
  }
  a <- rep(seq_len(p - 1), times = rev(seq_len(p - 1)))
  b <- unlist(lapply(seq_len(p - 1), function(i) seq.int(i + 1, p)))
  cbind(a, b)
}
