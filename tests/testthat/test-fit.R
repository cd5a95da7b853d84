# What both fit classes share: the traces as mcmc objects, the plots and the
# progress reporting of a run.

test_that("plots draw a panel per traced quantity and take the user's graphical arguments", {
  set.seed(31)
  cases <- list(
    # The heat map and its colour key.
    list(class = "dpm_ggm", type = "similarity", panels = 2L, titled = 1L, default = "Posterior similarity"),
    list(class = "dpm_ggm", type = "traces", panels = 2L,
         default = c("Number of clusters", "Concentration")),
    list(class = "ihmm_ggm", type = "states", panels = 1L, default = "Estimated state"),
    list(class = "ihmm_ggm", type = "traces", panels = 4L,
         default = c("Number of states", "Occupied states", "Transition concentration",
                     "Top-level concentration"))
  )
  for (case in cases) {
    fit <- fake_fit(case$class, n_reps = 6L)
    label <- paste(case$class, case$type)
    expect_identical(drawn(plot(fit, type = case$type))$titles, case$default, label = label)
    # `main` used to clash with the package's own title.
    mine <- drawn(plot(fit, type = case$type, main = "Mine", xlab = "k", cex.main = 2))
    expect_identical(mine$panels, case$panels, label = label)
    expect_identical(mine$titles, rep("Mine", if (is.null(case$titled)) case$panels else case$titled), label = label)
  }
  fit <- fake_fit("dpm_ggm")
  expect_error(plot(fit, type = "trees"), "`type` must be one of \"similarity\" or \"graphs\" or \"traces\", not \"trees\"",
               class = "chordmix_input_error")
  pooled <- pool_chains(fit, fake_fit("dpm_ggm", n_reps = 3L))
  # Two panels and the chains' legend, the sweeps numbered from each burn-in.
  traced <- drawn(plot(pooled, type = "traces"))
  expect_identical(traced$panels, 3L)
  expect_true(all(c("chain 1", "chain 2") %in% traced$legends))
  expect_equal(traced$xlims[[1]], c(3, 6))
  # Counts get whole-number ticks only.
  expect_equal(chordmix:::whole_ticks(c(3, 5)), c(3, 4, 5))
  expect_equal(chordmix:::whole_ticks(c(3, 3)), 3)
})

test_that("as.mcmc() gives the traces of either class, numbered by sweep", {
  skip_if_not_installed("coda")
  set.seed(32)
  for (class in c("dpm_ggm", "ihmm_ggm")) {
    # Sweeps 6..13 recorded, 7, 9, 11 and 13 kept.
    fit <- fake_fit(class, n_burn = 5L, n_reps = 8L, thin = 2L)
    chain <- coda::as.mcmc(fit)
    expect_s3_class(chain, "mcmc")
    expect_identical(colnames(chain), names(fit$traces))
    expect_identical(as.vector(stats::time(chain)), c(7, 9, 11, 13))
    expect_equal(as.vector(chain[, "alpha"]), fit$traces$alpha)

    # Pooled chains become an mcmc.list; with unequal burn-ins every chain is
    # numbered from 1.
    same <- fake_fit(class, n_burn = 5L, n_reps = 8L, thin = 2L)
    chains <- coda::as.mcmc(pool_chains(fit, same))
    expect_s3_class(chains, "mcmc.list")
    expect_identical(lapply(chains, stats::start), list(7, 7), ignore_attr = TRUE)
    expect_equal(as.vector(chains[[2]][, "alpha"]), same$traces$alpha)
    other_burn <- fake_fit(class, n_burn = 2L, n_reps = 8L, thin = 2L)
    chains <- coda::as.mcmc(pool_chains(fit, other_burn))
    expect_identical(lapply(chains, stats::start), list(1, 1), ignore_attr = TRUE)
    shorter <- fake_fit(class, n_burn = 5L, n_reps = 2L, thin = 2L)
    expect_error(coda::as.mcmc(pool_chains(fit, shorter)), "chains of `x` kept 4 and 1 sweeps",
                 class = "chordmix_input_error")
  }
})

test_that("as_draws() gives the traces of either class to posterior, chains apart", {
  skip_if_not_installed("posterior")
  set.seed(33)
  for (class in c("dpm_ggm", "ihmm_ggm")) {
    first <- fake_fit(class, n_reps = 4L)
    second <- fake_fit(class, n_reps = 4L)
    pooled <- pool_chains(first, second)
    draws <- posterior::as_draws_df(pooled)
    expect_s3_class(draws, "draws_df")
    expect_identical(posterior::variables(draws), setdiff(names(pooled$traces), "chain"))
    expect_identical(posterior::nchains(draws), 2L)
    array <- posterior::as_draws_array(pooled)
    expect_equal(as.vector(array[, 2, "alpha"]), second$traces$alpha)
    expect_equal(as.vector(posterior::as_draws_matrix(first)[, "alpha"]), first$traces$alpha)
  }
  expect_error(posterior::as_draws(structure(list(), class = "dpm_ggm")), class = "chordmix_input_error")
})

test_that("a run reports its progress as progressr steps, and nothing without progress", {
  # A stand-in for the core: three callbacks over 20 sweeps.
  run <- function(callback) {
    if (!is.null(callback)) {
      callback(5, 20, "burn-in")
      callback(12, 20, "sampling")
      callback(20, 20, "sampling")
    }
    "out"
  }
  steps <- list()
  record <- function(p) steps[[length(steps) + 1]] <<- p
  # Without handlers of the user's, the package's own bar is drawn.
  bar <- capture.output(type = "message", {
    out <- withCallingHandlers(run_with_progress(TRUE, 20, run), progression = record)
  })
  expect_identical(out, "out")
  expect_match(paste(bar, collapse = "\n"), "sampling.*100% \\| ETA")
  updates <- Filter(function(p) identical(p$type, "update"), steps)
  expect_identical(vapply(updates, function(p) p$amount, numeric(1)), c(5, 7, 8))
  expect_identical(vapply(updates, function(p) p$message, character(1)),
                   c("burn-in", "sampling", "sampling"))

  steps <- list()
  expect_silent(withCallingHandlers(
    expect_identical(run_with_progress(FALSE, 20, function(callback) {
      expect_null(callback)
      "out"
    }), "out"),
    progression = record
  ))
  expect_length(steps, 0)

  # Inside the user's with_progress() the user's bar is the only one.
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  errors <- capture.output(type = "message", {
    bar <- capture.output(progressr::with_progress(run_with_progress(TRUE, 20, run),
      handlers = progressr::handler_txtprogressbar(file = stdout())
    ))
  })
  expect_match(paste(bar, collapse = ""), "100%")
  expect_length(errors, 0)
})

test_that("the label draws agree with the counts and the traces of the kept sweeps", {
  for (sampler in sampler_names) {
    x <- sampler_data(sampler)
    set.seed(6)
    # Sweeps 3, 6, 9 and 12 after the burn-in are kept.
    fit <- fit_sampler(sampler, x, n_burn = 2, n_reps = 13, thin = 3)
    labels <- fit$labels
    expect_identical(c(fit$thin, fit$n_kept), c(3L, 4L), label = sampler)
    expect_identical(dim(labels), c(4L, nrow(x)), label = sampler)
    expect_identical(nrow(fit$traces), 4L, label = sampler)
    together <- Reduce(`+`, lapply(seq_len(4), function(k) outer(labels[k, ], labels[k, ], "==")))
    expect_null(fit$co_clust)
    expect_identical(chordmix:::co_clustering(labels, seq_len(nrow(x))),
                     matrix(as.integer(together), nrow(x)), label = sampler)
    occupied <- if (sampler == "ihmm") fit$traces$n_occupied else fit$traces$n_clusters
    expect_identical(apply(labels, 1, function(l) length(unique(l))), occupied, label = sampler)
    expect_true(all(apply(labels, 1, function(l) identical(l, match(l, unique(l))))), label = sampler)
    # Observations together in every kept sweep shared every graph.
    always <- which(together == 4L, arr.ind = TRUE)
    expect_identical(fit$edge_counts[always[, 1], ], fit$edge_counts[always[, 2], ], label = sampler)
    expect_true(all(fit$edge_counts <= 4L), label = sampler)

    # Keeping the labels does not change the chain.
    set.seed(6)
    without <- fit_sampler(sampler, x, n_burn = 2, n_reps = 13, thin = 3, keep_labels = FALSE)
    expect_true("labels" %in% names(without))
    expect_null(without$labels)
    expect_identical(without[c("edge_counts", "traces")], fit[c("edge_counts", "traces")],
                     label = sampler)
    expect_identical(without$co_clust, matrix(as.integer(together), nrow(x)), label = sampler)
  }
})

test_that("the samplers draw a progress bar when asked and print nothing otherwise", {
  old <- options(cli.progress_show_after = 0)
  on.exit(options(old), add = TRUE)
  # The core reports a few times a second, so a bar needs a run of some
  # length: about half a second for each of the two .Call routines.  Under
  # valgrind a hundred sweeps last longer than that, and each report far
  # longer still.
  n_burn <- if (nzchar(Sys.getenv("CHORDMIX_VALGRIND"))) 100 else 6000
  for (sampler in c("gibbs", "ihmm")) {
    bar <- capture.output(type = "message", {
      fit <- fit_sampler(sampler, n_burn = n_burn, n_reps = 10, keep_labels = FALSE, progress = TRUE)
    })
    expect_match(paste(bar, collapse = "\n"), "burn-in.*\\| ETA", label = sampler)
  }
  for (sampler in sampler_names) {
    set.seed(3)
    shown <- fit_sampler(sampler, n_burn = 4, n_reps = 6, progress = TRUE)
    set.seed(3)
    expect_silent(quiet <- withCallingHandlers(
      fit_sampler(sampler, n_burn = 4, n_reps = 6),
      progression = function(p) stop("a progression without progress")
    ))
    # The bar does not change the chain.
    expect_identical(shown[c("co_clust", "edge_counts", "traces")],
                     quiet[c("co_clust", "edge_counts", "traces")], label = sampler)
  }
})

test_that("print_every still prints its lines for one release, with a deprecation warning", {
  for (sampler in sampler_names) {
    set.seed(8)
    expect_warning(
      printed <- capture.output(
        old <- fit_sampler(sampler, n_burn = 2, n_reps = 3, print_every = 2)
      ),
      "`print_every` is deprecated.*`progress = TRUE`",
      class = "chordmix_deprecated"
    )
    expect_identical(printed, progress_lines(burn = 0, reps = c(0, 2)), label = sampler)
    set.seed(8)
    new <- fit_sampler(sampler, n_burn = 2, n_reps = 3)
    expect_identical(old$co_clust, new$co_clust, label = sampler)
  }
})

test_that("a k-means start finds at most start_clusters components, one per distinct row at most", {
  x <- matrix(c(0, 0, 5, 5, 9, 9, 0.1, 0, 5, 5.1, 9, 9.1), ncol = 2)
  twice <- rbind(x[1:3, ], x[1:3, ])
  cases <- list(
    # data, number of centres, components expected
    list(x, 3, c(1L, 1L, 2L, 2L, 3L, 3L)),
    list(x, 6, 1:6),
    list(x, 9, 1:6),
    list(twice, 3, c(1L, 2L, 3L, 1L, 2L, 3L)),
    list(twice, 5, c(1L, 2L, 3L, 1L, 2L, 3L)),
    list(matrix(1, 4, 2), 5, rep(1L, 4))
  )
  for (case in cases) {
    set.seed(1)
    expect_identical(start_labels("kmeans", case[[1]], case[[2]]), case[[3]])
  }
  # When k-means fails, Lloyd's algorithm is tried, then rows equal to each
  # other are grouped; a k-means that cannot start at all is explained.
  calls <- character()
  ns <- asNamespace("chordmix")
  real <- swap_binding("run_kmeans", function(x, centers, ..., algorithm = "Hartigan-Wong") {
    calls <<- c(calls, algorithm)
    if (algorithm == "Hartigan-Wong") stop("empty cluster: try a better set of initial centers")
    list(cluster = rep(1:3, each = 2))
  }, ns)
  withr::defer(swap_binding("run_kmeans", real, ns))
  expect_identical(start_labels("kmeans", x, 3), c(1L, 1L, 2L, 2L, 3L, 3L))
  expect_identical(calls, c("Hartigan-Wong", "Lloyd"))
  expect_identical(start_labels("kmeans", twice, 5), c(1L, 2L, 3L, 1L, 2L, 3L))
  swap_binding("run_kmeans", function(...) stop("NA/NaN/Inf in foreign function call (arg 1)"), ns)
  expect_error(start_labels("kmeans", x, 3),
    "k-means start .* 3 centres: kmeans\\(\\) says \"NA/NaN/Inf.*start = \"random\"",
    class = "chordmix_input_error"
  )
})

test_that("a stop deep inside one long sweep of a wide model is answered at once", {
  # At n = 10 and p = 600 one sweep takes up to a second; the stop must not
  # wait for the run's end.  Each stop comes two seconds in, and control must
  # be back within two seconds of it.
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("CHORDMIX_VALGRIND")), "answer times mean nothing under memcheck")
  set.seed(31)
  x <- matrix(rnorm(10 * 600), 10, 600)
  cases <- list(
    list(fit = function() dpm_ggm(x, n_burn = 50, n_reps = 0), stop = "interrupt"),
    list(fit = function() dpm_ggm(x, sampler = "slice", n_burn = 50, n_reps = 0), stop = "time limit"),
    list(fit = function() ihmm_ggm(x, n_burn = 50, n_reps = 0), stop = "interrupt")
  )
  if (.Platform$OS.type == "windows") cases <- Filter(function(k) k$stop == "time limit", cases)
  for (case in cases) {
    before <- .Random.seed
    started <- Sys.time()
    cond <- if (case$stop == "interrupt") {
      with_user_interrupt(case$fit(), seconds = 2)
    } else {
      with_time_limit(case$fit(), seconds = 2)
    }
    waited <- as.numeric(difftime(Sys.time(), started, units = "secs")) - 2
    expect_s3_class(cond, if (case$stop == "interrupt") "interrupt" else "error")
    expect_lt(waited, 2, label = paste("seconds to answer the", case$stop))
    expect_false(identical(.Random.seed, before))
  }
  # The session carries on: a following run works.
  fit <- dpm_ggm(x[, 1:3], n_burn = 1, n_reps = 2)
  expect_s3_class(fit, "dpm_ggm")
})
