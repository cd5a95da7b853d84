# Graphs are given by their edge lists (1-based) and turned into adjacency
# matrices here.
graph_of <- function(n, edges = NULL, type = "integer", names = NULL) {
  adj <- matrix(0L, n, n)
  if (!is.null(edges)) {
    edges <- matrix(edges, ncol = 2, byrow = TRUE)
    adj[edges] <- 1L
    adj[edges[, 2:1, drop = FALSE]] <- 1L
  }
  storage.mode(adj) <- type
  if (!is.null(names)) dimnames(adj) <- list(names, names)
  adj
}

path3 <- graph_of(3, c(1, 2, 2, 3))
cycle4 <- graph_of(4, c(1, 2, 2, 3, 3, 4, 4, 1))
# The 4-cycle 2-3-4-5-2 with the extra edges 1-2 and 1-6.
cycle_with_tails <- graph_of(6, c(2, 3, 3, 4, 4, 5, 5, 2, 1, 2, 1, 6))

test_that("decompose_graph() lists cliques and separators in the search order", {
  cases <- list(
    list(path3, list(1:2, 2:3), list(2L)),
    # two triangles sharing vertex 3
    list(graph_of(5, c(1, 2, 1, 3, 2, 3, 3, 4, 3, 5, 4, 5)), list(1:3, 3:5), list(3L)),
    # two components, ordered by their lowest vertex
    list(graph_of(4, c(1, 3, 2, 4)), list(c(1L, 3L), c(2L, 4L)), list()),
    list(graph_of(3), list(1L, 2L, 3L), list()),
    list(graph_of(4, c(1, 2, 1, 3, 1, 4, 2, 3, 2, 4, 3, 4)), list(1:4), list()),
    # the filled 6-vertex graph: cliques {1,2}, {2,3,4}, {2,4,5}, {1,6}
    list(fill_in(cycle_with_tails), list(1:2, 2:4, c(2L, 4L, 5L), c(1L, 6L)), list(2L, c(2L, 4L), 1L))
  )
  for (case in cases) {
    result <- decompose_graph(case[[1]])
    expect_true(result$decomposable)
    expect_identical(result$cliques, case[[2]])
    expect_identical(result$separators, case[[3]])
  }
  for (adj in list(cycle4, cycle_with_tails)) {
    expect_identical(decompose_graph(adj), list(decomposable = FALSE, cliques = list(), separators = list()))
  }
})

test_that("fill_in() adds exactly the minimal fill edges and keeps the input's type", {
  expect_identical(fill_in(cycle4), cycle4 + graph_of(4, c(2, 4)))
  expect_identical(fill_in(cycle_with_tails), cycle_with_tails + graph_of(6, c(2, 4)))
  expect_identical(fill_in(path3), path3)
  for (type in c("integer", "double", "logical")) {
    adj <- graph_of(4, c(1, 2, 2, 3, 3, 4, 4, 1), type = type, names = c("a", "b", "c", "d"))
    filled <- fill_in(adj)
    expect_type(filled, type)
    expect_identical(dimnames(filled), dimnames(adj))
    expect_equal(filled["b", "d"], as.vector(1, type))
  }
})

test_that("fill_in() makes random graphs decomposable by adding edges only", {
  set.seed(5)
  for (trial in 1:10) {
    n <- sample(5:12, 1)
    adj <- matrix(rbinom(n * n, 1, 0.35), n, n)
    adj[lower.tri(adj, diag = TRUE)] <- 0L
    adj <- adj + t(adj)
    filled <- fill_in(adj)
    expect_true(all(filled >= adj))
    expect_true(decompose_graph(filled)$decomposable)
    # The maximal prime subgraphs of a decomposable graph are its cliques.
    expect_identical(prime_subgraphs(filled)$subgraphs, decompose_graph(filled)$cliques)
  }
})

test_that("prime_subgraphs() keeps only complete separators", {
  expect_identical(prime_subgraphs(cycle4), list(subgraphs = list(1:4), separators = list()))
  expect_identical(
    prime_subgraphs(cycle_with_tails),
    list(subgraphs = list(1:2, 2:5, c(1L, 6L)), separators = list(2L, 1L))
  )
  expect_identical(
    prime_subgraphs(graph_of(3)),
    list(subgraphs = list(1L, 2L, 3L), separators = list())
  )
})

test_that("vertex names label the members, and a graph without vertices works", {
  named <- graph_of(3, c(1, 2, 2, 3), names = c("u", "v", "w"))
  result <- decompose_graph(named)
  expect_identical(result$cliques, list(c(u = 1L, v = 2L), c(v = 2L, w = 3L)))
  expect_identical(result$separators, list(c(v = 2L)))
  expect_identical(prime_subgraphs(named)$separators, list(c(v = 2L)))
  # Row names alone name the vertices too.
  rownames_only <- unname(named)
  rownames(rownames_only) <- c("u", "v", "w")
  expect_identical(decompose_graph(rownames_only)$cliques, result$cliques)

  empty <- matrix(0L, 0, 0)
  expect_identical(decompose_graph(empty), list(decomposable = TRUE, cliques = list(), separators = list()))
  expect_identical(fill_in(empty), empty)
  expect_identical(prime_subgraphs(empty), list(subgraphs = list(), separators = list()))
})

test_that("the routine called by name gives the same answers", {
  call_by_name <- function(adj) {
    n <- nrow(adj)
    .C("is_decomposable", as.integer(adj), n, decomposable = 0L,
      cliques = rep(sentinel, n * n), clique_sizes = rep(sentinel, n), n_cliques = sentinel,
      separators = rep(sentinel, n * n), separator_sizes = rep(sentinel, n), n_separators = sentinel,
      PACKAGE = "chordmix"
    )
  }
  out <- call_by_name(path3)
  expect_identical(out$decomposable, 1L)
  expect_identical(out$n_cliques, 2L)
  cliques <- matrix(out$cliques, 3, 3)
  expect_identical(cliques[, 1], c(0L, 1L, 0L))
  expect_identical(cliques[, 2], c(1L, 2L, 0L))
  expect_identical(out$clique_sizes, c(2L, 2L, 0L))
  expect_identical(out$n_separators, 1L)
  expect_identical(out$separators[1], 1L)
  # Not decomposable: only the flag is written, the rest is left as passed.
  out <- call_by_name(cycle4)
  expect_identical(out$decomposable, 0L)
  expect_identical(out$cliques, rep(sentinel, 16))
  expect_identical(out$n_separators, sentinel)
})

test_that("the graph functions refuse anything but a 0/1 adjacency matrix", {
  cases <- list(
    list(c(0, 1, 1, 0), "`adj` must be a matrix, not a double vector of length 4"),
    list(data.frame(a = 0:1, b = 1:0), "`adj` must be a matrix, not a data frame"),
    list(matrix(c("0", "1", "1", "0"), 2), "`adj` must be an integer, numeric or logical matrix, not a character matrix"),
    list(matrix(0, 2, 3), "`adj` must be square; it has 2 rows and 3 columns"),
    list(matrix(c(0, NA, NA, 0), 2), "`adj` must not contain missing values"),
    list(matrix(c(0, 2, 2, 0), 2), "`adj` must contain only 0 and 1"),
    list(matrix(c(0, 0.5, 0.5, 0), 2), "`adj` must contain only 0 and 1"),
    list(diag(2), "`adj` must have a zero diagonal"),
    list(rbind(c(0, 1), c(0, 0)), "`adj` must be symmetric"),
    list(matrix(0, 2, 2, dimnames = list(c("a", "b"), c("a", "c"))), "`adj` must have the same row and column names")
  )
  for (fun in list(decompose_graph, fill_in, prime_subgraphs)) {
    for (case in cases) {
      expect_error(fun(case[[1]]), case[[2]], class = "chordmix_input_error")
    }
  }
})
