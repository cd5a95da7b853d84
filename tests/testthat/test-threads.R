# Threads and kept factors change the arithmetic's schedule, never a draw.

# The parts of a fit the sampler writes.
sampled <- function(fit) fit[c("co_clust", "edge_counts", "traces", "labels")]

test_that("a fit is the same on 1, 2, 3 and 8 threads", {
  # p = 70 reaches the parallel graph scans (from 64 vertices on), the
  # parallel scoring of the predictive densities and of the slice sampler's
  # label densities; three threads share the items unevenly.
  set.seed(3)
  x <- rbind(matrix(rnorm(30 * 70), 30), matrix(rnorm(30 * 70, mean = 3), 30))
  fits <- list(
    gibbs = function(threads) dpm_ggm(x, n_burn = 3, n_reps = 4, threads = threads),
    slice = function(threads) dpm_ggm(x, n_burn = 3, n_reps = 4, sampler = "slice", threads = threads),
    # From one cluster a split is accepted in the first sweeps, after the
    # graph moves were decided (and the parameters planned) on the threads.
    slice_split = function(threads) {
      dpm_ggm(x, n_burn = 3, n_reps = 4, sampler = "slice", start_clusters = 1, threads = threads)
    },
    ihmm = function(threads) ihmm_ggm(x, n_burn = 3, n_reps = 4, threads = threads),
    # Settled clusters, whose observations mostly stay: the densities of
    # the observations ahead are read in long batches.
    gibbs_settled = function(threads) {
      dpm_ggm(gmm_clusters$x, n_burn = 30, n_reps = 30, threads = threads)
    }
  )
  for (name in names(fits)) {
    counts <- c(1, 2, 3, 8)
    runs <- lapply(counts, function(threads) {
      set.seed(11)
      sampled(fits[[name]](threads))
    })
    for (r in 2:4) {
      expect_identical(runs[[r]], runs[[1]], label = paste(name, "on", counts[r], "threads"))
    }
  }
})

test_that("a fit on threads runs in a process forked after one", {
  # The parent's team of threads does not survive a fork: the child must
  # run in order rather than wait for it (parallel::mclapply over fits).
  skip_on_os("windows")
  set.seed(3)
  x <- rbind(matrix(rnorm(30 * 70), 30), matrix(rnorm(30 * 70, mean = 3), 30))
  fit <- function() {
    set.seed(11)
    sampled(dpm_ggm(x, n_burn = 2, n_reps = 2, sampler = "slice", threads = 2))
  }
  here <- fit()
  job <- parallel::mcparallel(fit())
  there <- parallel::mccollect(job, wait = FALSE, timeout = 120)
  if (is.null(there)) tools::pskill(job$pid)
  expect_identical(there[[1]], here)
})

test_that("threads is a whole number from 1, its default an option or the cores", {
  x <- gmm_clusters$x
  expect_error(dpm_ggm(x, n_burn = 1, n_reps = 1, threads = 0), class = "chordmix_input_error")
  expect_error(ihmm_ggm(x, n_burn = 1, n_reps = 1, threads = 1.5), "threads",
               class = "chordmix_input_error")
  old <- options(chordmix.threads = 2)
  on.exit(options(old))
  expect_identical(default_threads(), 2)
  options(chordmix.threads = NULL)
  expect_identical(default_threads(chains = 3), 1L)
  expect_true(default_threads() %in% seq_len(4))
  expect_lte(default_threads(), .Call(C_chordmix_max_threads))
  expect_identical(threads_env$cores, .Call(C_chordmix_max_threads))
})

test_that("kept factors draw the labels of blocks factored afresh, sweep for sweep", {
  # The .Call door with the rule switched off by the model's field: 300
  # sweeps of both samplers that score predictive densities.
  x <- scale(gmm_clusters$x)
  model <- c(resolve_prior(ggm_prior(), ncol(x), TRUE),
             list(n_start = 3L, alpha = c(1, 1, 1), gamma = c(1, 1, 1), split_merge = 2L))
  sweeps <- c(20L, 280L, 1L, 0L)
  run <- function(cached, hmm) {
    set.seed(5)
    m <- c(model, list(cached_factors = cached))
    if (hmm) {
      .Call(C_chordmix_ihmm_fit, x, sweeps[1:3], m, NULL, 1L, NULL)
    } else {
      .Call(C_chordmix_dpm_fit, x, 0L, sweeps, m, NULL, 1L, NULL)
    }
  }
  for (hmm in c(FALSE, TRUE)) {
    kept <- run(TRUE, hmm)
    plain <- run(FALSE, hmm)
    expect_identical(kept$labels, plain$labels)
    expect_identical(kept$edge_counts, plain$edge_counts)
  }
})
