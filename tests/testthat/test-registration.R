# Every native routine, with the number of arguments it takes.
routines <- data.frame(
  name = c(
    "is_decomposable", "make_fill_in", "get_mpsub_R",
    "run_dmp_routine", "run_dmp_slice_routine", "run_iHMM_routine"
  ),
  n_args = c(9L, 2L, 9L, 8L, 8L, 19L),
  stringsAsFactors = FALSE
)

test_that("the package loads and registers exactly its routines", {
  info <- getDLLRegisteredRoutines("chordmix")$.C
  registered <- vapply(info, function(r) r$numParameters, integer(1))
  names(registered) <- vapply(info, function(r) r$name, character(1))
  expect_setequal(names(registered), routines$name)
  expect_equal(unname(registered[routines$name]), routines$n_args)
  calls <- getDLLRegisteredRoutines("chordmix")$.Call
  expect_identical(
    vapply(calls, function(r) r$numParameters, integer(1)),
    c(chordmix_dpm_fit = 7L, chordmix_ihmm_fit = 6L, chordmix_decompose_graph = 2L,
      chordmix_fill_in = 1L, chordmix_prime_subgraphs = 2L, chordmix_log_predictive = 4L,
      chordmix_max_threads = 0L, chordmix_partition_search = 5L,
      chordmix_cluster_affinity = 2L, chordmix_subset_co_clustering = 2L)
  )
})

test_that("routines are reached by their registered objects and by name", {
  adj <- c(0L, 1L, 1L, 0L)
  by_object <- .C(C_make_fill_in, adj, 2L)
  by_name <- .C("make_fill_in", adj, 2L, PACKAGE = "chordmix")
  expect_identical(by_object, by_name)
  # The registered argument types make .C refuse a vector of the wrong type
  # before the core reads it.
  expect_error(.C("make_fill_in", as.double(adj), 2L, PACKAGE = "chordmix"), "type")
})

test_that("the native samplers stop with an error, not a result, on data their weights cannot hold", {
  x <- gmm_clusters$x * 1e8
  calls <- list(
    run_dmp_routine = function() run_dmp("run_dmp_routine", x, 2, 2),
    run_dmp_slice_routine = function() run_dmp("run_dmp_slice_routine", x, 2, 2),
    run_iHMM_routine = function() run_ihmm(x, 2, 2)
  )
  for (routine in names(calls)) {
    set.seed(4)
    before <- .Random.seed
    expect_error(calls[[routine]](), "selection weights of (observation|time step) [0-9]+ are not finite.*range of doubles",
                 info = routine)
    # The generator state was handed back before the error.
    expect_false(identical(.Random.seed, before), info = routine)
  }
})

test_that("the .Call doors refuse a label_every that is not one count", {
  x <- matrix(as.double(1:6), 3, 2)
  for (keep in list(NA_integer_, integer(0), c(1L, 2L), -1L, TRUE, 1)) {
    expect_error(.Call(C_chordmix_dpm_fit, x, 0L, c(0L, 1L, 1L), list(), NULL, keep, NULL),
                 "'label_every' must be one integer of at least 0", info = deparse(keep))
    expect_error(.Call(C_chordmix_ihmm_fit, x, c(0L, 1L, 1L), list(), NULL, keep, NULL),
                 "'label_every' must be one integer of at least 0", info = deparse(keep))
  }
})
