# Checks of the graph functions' adjacency matrices and of their size.

#' Check an adjacency matrix
#'
#' Accepts a square, symmetric integer, numeric or logical matrix of 0s and 1s
#' with a zero diagonal, possibly 0 x 0. Vertex names come from the column
#' names, or the row names when there are no column names; both, when given,
#' must agree. O(n^2) for n vertices.
#'
#' @param adj The matrix to check.
#' @inheritParams check_whole_number
#' @return An integer matrix of the same shape with the vertex names (or no
#'   names) as both dimnames.
#' @noRd
check_adjacency <- function(adj, arg = "adj", call = sys.call(-1)) {
  if (!is.matrix(adj) || is.data.frame(adj)) {
    abort_input(sprintf("`%s` must be a matrix, not %s.", arg, describe_value(adj)), call)
  }
  if (!typeof(adj) %in% c("integer", "double", "logical")) {
    abort_input(
      sprintf("`%s` must be an integer, numeric or logical matrix, not a %s matrix.", arg, typeof(adj)),
      call
    )
  }
  if (nrow(adj) != ncol(adj)) {
    abort_input(
      sprintf("`%s` must be square; it has %d rows and %d columns.", arg, nrow(adj), ncol(adj)),
      call
    )
  }
  n <- nrow(adj)
  # Before any pass over the entries, which for a matrix too large would
  # take seconds and gigabytes only to refuse it.
  check_graph_size(n, arg, call)
  if (anyNA(adj)) {
    abort_input(sprintf("`%s` must not contain missing values.", arg), call)
  }
  if (!all(adj == 0 | adj == 1)) {
    abort_input(sprintf("`%s` must contain only 0 and 1.", arg), call)
  }
  if (any(diag(adj) != 0)) {
    abort_input(sprintf("`%s` must have a zero diagonal (no self-loops).", arg), call)
  }
  if (any(adj != t(adj))) {
    abort_input(sprintf("`%s` must be symmetric.", arg), call)
  }
  rn <- rownames(adj)
  cn <- colnames(adj)
  if (!is.null(rn) && !is.null(cn) && !identical(rn, cn)) {
    abort_input(sprintf("`%s` must have the same row and column names.", arg), call)
  }
  out <- matrix(as.integer(adj), n, n)
  vertex_names <- if (!is.null(cn)) cn else rn
  if (!is.null(vertex_names)) {
    dimnames(out) <- list(vertex_names, vertex_names)
  }
  out
}

# Bytes per cell of an n x n adjacency matrix that the graph routines need
# besides the matrix itself: the graph's n x n ints, the fill-in's bitset
# rows and its result (a double matrix for a double one). Measured at most
# 16 for every routine and storage type, at n = 4000, dense or sparse; 20
# leaves a margin.
graph_bytes_per_cell <- 20

#' Check that a graph routine fits in memory
#'
#' Refuses n vertices whose n x n cells the core cannot index, or whose
#' working memory, `graph_bytes_per_cell` bytes per cell, exceeds the memory
#' available. O(1).
#'
#' @param n The number of vertices.
#' @inheritParams check_whole_number
#' @return `NULL`, invisibly.
#' @noRd
check_graph_size <- function(n, arg = "adj", call = sys.call(-1)) {
  cells <- as.double(n) * n
  check_sizes(c("adjacency matrix" = cells), bytes = 0, arg = arg, call = call,
    core_bytes = graph_bytes_per_cell * cells
  )
}
