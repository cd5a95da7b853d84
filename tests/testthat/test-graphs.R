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

test_that("a sparse Matrix is taken as its dense copy, refused by name when that does not fit", {
  skip_if_not_installed("Matrix")
  # A 4-cycle with its names, whose fill-in adds one chord.
  named <- graph_of(4, c(1, 2, 2, 3, 3, 4, 4, 1), names = c("a", "b", "c", "d"))
  sparse <- Matrix::Matrix(named, sparse = TRUE)
  pattern <- methods::as(sparse, "nMatrix")
  for (fun in list(decompose_graph, fill_in, prime_subgraphs)) {
    expect_identical(fun(sparse), fun(as.matrix(sparse)))
    expect_identical(fun(pattern), fun(as.matrix(pattern)))
  }
  expect_identical(sum(fill_in(sparse)), sum(named) + 2)
  expect_identical(decompose_graph(sparse)$separators, decompose_graph(named)$separators)
  ns <- asNamespace("chordmix")
  real <- swap_binding("available_memory", function() 16 * 2^20, ns)
  withr::defer(swap_binding("available_memory", real, ns))
  big <- Matrix::sparseMatrix(i = 1, j = 2, x = 1, dims = c(1000, 1000), symmetric = TRUE)
  expect_error(fill_in(big), "`adj` is too large: .*the dense copy of the adjacency matrix",
    class = "chordmix_input_error"
  )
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

# The .C routines as the graph functions called them before they read the
# matrix in place: the reference that the .Call door must match exactly.
via_c_routines <- function(adj) {
  checked <- chordmix:::check_adjacency(adj)
  n <- nrow(checked)
  vertex_names <- rownames(checked)
  sets <- function(out, prefix, sizes, count) {
    columns <- matrix(out[[prefix]], n, n)
    lapply(seq_len(out[[count]]), function(c) {
      members <- columns[seq_len(out[[sizes]][c]), c] + 1L
      if (!is.null(vertex_names)) names(members) <- vertex_names[members]
      members
    })
  }
  d <- .C("is_decomposable", checked, n, flag = 0L, a = integer(n * n), a_sizes = integer(n),
    n_a = 0L, b = integer(n * n), b_sizes = integer(n), n_b = 0L, PACKAGE = "chordmix"
  )
  decomposed <- if (d$flag == 1L) {
    list(decomposable = TRUE, cliques = sets(d, "a", "a_sizes", "n_a"), separators = sets(d, "b", "b_sizes", "n_b"))
  } else {
    list(decomposable = FALSE, cliques = list(), separators = list())
  }
  m <- .C("get_mpsub_R", checked, n, a = integer(n * n), a_sizes = integer(n), 0L,
    n_a = 0L, b = integer(n * n), b_sizes = integer(n), n_b = 0L, PACKAGE = "chordmix"
  )
  filled <- matrix(.C("make_fill_in", checked, n, PACKAGE = "chordmix")[[1]], n, n, byrow = TRUE)
  storage.mode(filled) <- typeof(adj)
  dimnames(filled) <- dimnames(adj)
  list(decompose = decomposed, fill_in = filled, prime = list(
    subgraphs = sets(m, "a", "a_sizes", "n_a"), separators = sets(m, "b", "b_sizes", "n_b")
  ))
}

test_that("the graph functions give the .C routines' answers on random graphs", {
  set.seed(11)
  types <- c("integer", "double", "logical")
  for (trial in 1:60) {
    n <- sample(c(1:12, 30, 70), 1)
    adj <- matrix(rbinom(n * n, 1, sample(c(0.05, 0.2, 0.5, 0.9), 1)), n, n)
    adj[lower.tri(adj, diag = TRUE)] <- 0L
    adj <- adj + t(adj)
    # Every third graph is made decomposable first, so both outcomes occur.
    if (trial %% 3 == 0) adj <- via_c_routines(adj)$fill_in
    storage.mode(adj) <- types[trial %% 3 + 1]
    names <- paste0("v", seq_len(n))
    dimnames(adj) <- switch(trial %% 4 + 1, NULL, list(names, names), list(names, NULL), list(NULL, names))
    expected <- via_c_routines(adj)
    expect_identical(decompose_graph(adj), expected$decompose)
    expect_identical(fill_in(adj), expected$fill_in)
    expect_identical(prime_subgraphs(adj), expected$prime)
  }
})

test_that("a matrix with several faults is refused for the first that the checks name", {
  faulty <- function(edit) {
    adj <- graph_of(70, c(1, 2, 2, 3, 69, 70), type = "double")
    edit(adj)
  }
  cases <- list(
    # missing values come before every other fault, wherever they are
    list(faulty(function(a) { a[70, 69] <- 2; a[1, 1] <- 1; a[70, 70] <- NaN; a }), "missing values"),
    list(faulty(function(a) { a <- a == 1; a[5, 9] <- NA; a[1, 1] <- TRUE; a }), "missing values"),
    list(faulty(function(a) { storage.mode(a) <- "integer"; a[3, 1] <- NA; a[1, 1] <- 1L; a }), "missing values"),
    # then entries other than 0 and 1, then the diagonal, then symmetry
    list(faulty(function(a) { a[1, 1] <- 1; a[70, 68] <- -1; a }), "only 0 and 1"),
    list(faulty(function(a) { a[3, 4] <- Inf; a[4, 3] <- Inf; a }), "only 0 and 1"),
    list(faulty(function(a) { a[2, 1] <- 0; a[70, 70] <- 1; a }), "zero diagonal"),
    list(faulty(function(a) { a[70, 68] <- 1; a }), "symmetric"),
    list(faulty(function(a) { a[69, 70] <- 0; a }), "symmetric"),
    # a value fault is named before names that differ
    list(faulty(function(a) { dimnames(a) <- list(1:70, c(1:69, "x")); a[2, 1] <- 0; a }), "symmetric")
  )
  for (fun in list(decompose_graph, fill_in, prime_subgraphs)) {
    for (case in cases) {
      expect_error(fun(case[[1]]), case[[2]], class = "chordmix_input_error")
    }
  }
})

test_that("the core's vertex pairs run row by row over the upper triangle", {
  p <- 5
  pairs <- pair_index(p)
  # Pair (a, b), 0-based, a < b, has index a p - a (a + 1) / 2 + (b - a - 1).
  a <- pairs[, 1] - 1
  b <- pairs[, 2] - 1
  expect_identical(a * p - a * (a + 1) / 2 + (b - a - 1), as.double(seq_len(nrow(pairs)) - 1))
  expect_identical(edge_names(c("u", "v", "w")), c("u-v", "u-w", "v-w"))
  expect_identical(edge_names("u"), character())
})
