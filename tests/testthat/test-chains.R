# Several chains: the same seed gives the same fit under every plan, the
# chains start dispersed, and convergence() reads their traces apart.

skip_without_futures <- function() {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("posterior")
}

# Fits the sampler's small data with three chains under the current plan;
# warnings of disagreement are expected of such short chains.
fit_chains_under_plan <- function(sampler, ...) {
  set.seed(11)
  suppressWarnings(fit_sampler(sampler, n_burn = 3, n_reps = 6, chains = 3, ...),
    classes = "chordmix_convergence"
  )
}

test_that("the same seed gives the same chains under sequential, multisession and cluster plans", {
  skip_without_futures()
  skip_on_cran()
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::sequential)
  reference <- lapply(stats::setNames(nm = sampler_names), fit_chains_under_plan)
  # Workers must find the installed package where this session does.
  plans <- list(
    multisession = function() future::plan(future::multisession, workers = 2),
    cluster = function() {
      future::plan(future::cluster, workers = c("localhost", "localhost"), rscript_libs = .libPaths())
    }
  )
  fields <- c("co_clust", "edge_counts", "n_kept", "traces", "labels", "model")
  for (plan_name in names(plans)) {
    plans[[plan_name]]()
    for (sampler in sampler_names) {
      fit <- fit_chains_under_plan(sampler)
      for (field in fields) {
        expect_identical(fit[[field]], reference[[sampler]][[field]], label = paste(plan_name, sampler, field))
      }
    }
  }

  for (sampler in sampler_names) {
    fit <- reference[[sampler]]
    n <- fit$data_dims[1]
    expect_identical(fit$n_chains, 3L)
    expect_identical(fit$n_kept, 18L)
    expect_null(fit$co_clust)
    expect_identical(diag(similarity_matrix(fit)), rep(1, n))
    expect_identical(fit$traces$chain, rep(1:3, each = 6))
    expect_identical(dim(fit$labels), c(18L, n))
    # Each chain drew from its own stream.
    chains <- split(fit$traces, fit$traces$chain)
    expect_false(identical(chains[[1]]$alpha, chains[[2]]$alpha))
    expect_false(identical(chains[[2]]$alpha, chains[[3]]$alpha))
    expect_identical(fit$convergence, convergence_table(fit$traces, label_estimates(fit)))
  }
})

test_that("chains start dispersed: k-means centres spread, random starts share the count", {
  skip_without_futures()
  set.seed(2)
  cases <- list(
    list(start = "kmeans", n_start = 3, chains = 4, counts = c(2L, 3L, 5L, 6L)),
    list(start = "random", n_start = 3, chains = 2, counts = c(3L, 3L))
  )
  for (case in cases) {
    fit <- suppressWarnings(
      fit_sampler("gibbs", n_burn = 0, n_reps = 4, start = case$start, n_start = case$n_start,
                  chains = case$chains),
      classes = "chordmix_convergence"
    )
    expect_identical(fit$model$n_start, case$counts, label = case$start)
  }
  labels <- rep(1:2, 6)
  fit <- suppressWarnings(fit_sampler("gibbs", n_burn = 0, n_reps = 4, start = labels, chains = 2),
    classes = "chordmix_convergence"
  )
  expect_identical(fit$model$n_start, c(2L, 2L))
})

test_that("one chain is the fit it always was, and chains must be a whole number", {
  set.seed(4)
  one <- fit_sampler("gibbs", n_burn = 2, n_reps = 4)
  set.seed(4)
  same <- fit_sampler("gibbs", n_burn = 2, n_reps = 4, chains = 1)
  expect_identical(one[names(one) != "call"], same[names(same) != "call"])
  expect_null(one$convergence)
  expect_false("chain" %in% names(one$traces))
  for (bad in list(0, 1.5, "2", c(2, 3))) {
    expect_error(fit_sampler("gibbs", n_burn = 1, n_reps = 1, chains = bad),
      class = "chordmix_input_error"
    )
    expect_error(fit_sampler("ihmm", n_burn = 1, n_reps = 1, chains = bad),
      class = "chordmix_input_error"
    )
  }
})

test_that("chains report their progress through one progressor, from workers too", {
  skip_without_futures()
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  plans <- sequential_and_multisession()
  for (plan_name in names(plans)) {
    plans[[plan_name]]()
    steps <- list()
    record <- function(p) steps[[length(steps) + 1]] <<- p
    capture.output(type = "message", suppressWarnings(withCallingHandlers(
      invisible(fit_sampler("gibbs", n_burn = 10, n_reps = 10, chains = 2, progress = TRUE)),
      progression = record
    ), classes = "chordmix_convergence"))
    updates <- Filter(function(p) identical(p$type, "update"), steps)
    expect_identical(sum(vapply(updates, function(p) p$amount, numeric(1))), 40, label = plan_name)
    messages <- vapply(updates, function(p) p$message, character(1))
    expect_setequal(sub(":.*", "", messages), c("chain 1", "chain 2"))
  }
})

# Traces of two chains of 200 sweeps, their rows interleaved so that a table
# that pooled the rows before R-hat would see one well-mixed chain.
interleaved_traces <- function(chain_1, chain_2, ...) {
  traces <- data.frame(value = c(rbind(chain_1, chain_2)), ...)
  traces$chain <- rep(1:2, length(chain_1))
  traces
}

test_that("convergence() keeps the chains apart and names constant and stuck traces", {
  skip_if_not_installed("posterior")
  set.seed(9)
  good_1 <- stats::rnorm(200)
  good_2 <- stats::rnorm(200)
  traces <- interleaved_traces(good_1, good_2 + 5,
    mixing = c(rbind(good_1, good_2)), constant = 2L, stuck = rep(c(1L, 3L), 200)
  )
  estimates <- list(rep(1:2, 5), rep(1:2, 5))
  table <- convergence_table(traces, estimates)
  expect_identical(table$quantity, c("value", "mixing", "constant", "stuck", "estimates"))
  expect_identical(table$status, c("high R-hat", "ok", "constant", "stuck", "ok"))
  draws <- cbind(good_1, good_2)
  expect_equal(table$rhat[2], posterior::rhat(draws))
  expect_equal(table$ess_bulk[2], posterior::ess_bulk(draws))
  expect_equal(table$ess_tail[2], posterior::ess_tail(draws))
  expect_gt(table$rhat[1], 1.5)
  expect_identical(table$rhat[3:4], c(NA, Inf))
  expect_identical(table$ari, c(rep(NA_real_, 4), 1))

  one_chain <- convergence_table(data.frame(value = good_1), list(rep(1L, 10)))
  expect_identical(one_chain$status, c("ok", "one chain"))
  expect_identical(convergence_table(traces[1:4, ], NULL)$status[c(2, 5)], c("too few sweeps", "no label draws"))
})

# Two fabricated chains of 12 sweeps on eight observations, each keeping one
# partition throughout and with the given traces.
stuck_chains <- function(partition_1, partition_2, clusters = c(2L, 2L)) {
  fits <- lapply(1:2, function(k) {
    fit <- fake_fit("dpm_ggm", n = 8L, n_reps = 12L)
    partition <- list(partition_1, partition_2)[[k]]
    fit$labels <- matrix(partition, 12, 8, byrow = TRUE)
    fit$traces$n_clusters <- rep(clusters[k], 12)
    fit$traces$alpha <- rep(c(1, 2), 6)
    fit
  })
  pool_chains(fits)
}

test_that("chains stuck on different partitions warn, agreeing chains do not", {
  skip_if_not_installed("posterior")
  set.seed(3)
  advice <- "more sweeps"
  apart <- stuck_chains(rep(1:2, each = 4), rep(1:2, 4))
  table <- convergence(apart)
  expect_identical(table$status[c(1, 3)], c("constant", "disagree"))
  expect_warning(warn_convergence(table, advice, NULL),
    "adjusted Rand index of -0\\.\\d+ \\(below 0\\.9\\)\\. Try more sweeps",
    class = "chordmix_convergence"
  )
  agree <- stuck_chains(rep(1:2, each = 4), rep(2:1, each = 4))
  expect_identical(convergence(agree)$ari[3], 1)
  expect_no_warning(warn_convergence(convergence(agree), advice, NULL))
  counts_apart <- stuck_chains(rep(1:2, each = 4), rep(2:1, each = 4), clusters = c(2L, 3L))
  expect_warning(warn_convergence(convergence(counts_apart), advice, NULL),
    "R-hat of n_clusters is Inf \\(above 1.01\\)\\. Try"
  )
})

test_that("the diagnostics print enough digits never to contradict their limits", {
  table <- data.frame(
    quantity = c("alpha", "estimates"), rhat = c(1.01004, NA), ess_bulk = c(50, NA),
    ess_tail = c(40, NA), status = c("high R-hat", "disagree"), ari = c(NA, 0.8996)
  )
  expect_warning(warn_convergence(table, "more sweeps", NULL),
    "R-hat of alpha is 1.01004 (above 1.01); the chains' point estimates agree only to an adjusted Rand index of 0.8996 (below 0.9)",
    fixed = TRUE
  )
  expect_identical(convergence_lines(table)[-1], c(
    "  alpha: R-hat 1.01004 (above 1.01), bulk ESS 50, tail ESS 40",
    "  estimates: smallest pairwise adjusted Rand index 0.8996 (below 0.9)"
  ))
  # Far from the limits, the usual digits.
  table$rhat <- 1.2345
  table$ari <- 0.5
  expect_match(convergence_lines(table)[2], "R-hat 1.234 \\(above 1.01\\)|R-hat 1.235 \\(above 1.01\\)")
  expect_match(convergence_lines(table)[3], "index 0.50 \\(below 0.9\\)")
})

test_that("a fit of chains that disagree warns once, naming what to try", {
  skip_without_futures()
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  set.seed(3)
  warnings <- list()
  fit <- withCallingHandlers(
    fit_sampler("slice", n_burn = 2, n_reps = 8, chains = 2),
    warning = function(w) {
      warnings[[length(warnings) + 1]] <<- w
      invokeRestart("muffleWarning")
    }
  )
  expect_length(warnings, 1)
  expect_s3_class(warnings[[1]], "chordmix_convergence")
  expect_match(conditionMessage(warnings[[1]]), "the other sampler \\(`sampler`\\)")
  set.seed(3)
  expect_warning(fit_sampler("ihmm", n_burn = 2, n_reps = 8, chains = 2),
    "another start \\(`start`, `start_states`\\)", class = "chordmix_convergence"
  )
})

test_that("print() and summary() of several chains show their diagnostics, of one chain none", {
  skip_if_not_installed("posterior")
  set.seed(3)
  apart <- stuck_chains(rep(1:2, each = 4), rep(1:2, 4), clusters = c(2L, 3L))
  apart$traces$alpha <- stats::rnorm(24)
  expect_identical(summary(apart)$convergence, convergence(apart))
  for (shown in list(capture.output(print(apart)), capture.output(print(summary(apart))))) {
    text <- paste(shown, collapse = "\n")
    expect_match(text, "n_clusters: constant within each chain, at different values (R-hat Inf)", fixed = TRUE)
    expect_match(text, "alpha: R-hat [0-9.]+( \\(above 1\\.01\\))?, bulk ESS [0-9]+, tail ESS [0-9]+")
    expect_match(text, "estimates: smallest pairwise adjusted Rand index -0\\.\\d+ \\(below 0\\.9\\)")
  }
  one <- fake_fit("dpm_ggm")
  expect_no_match(paste(capture.output(print(one), print(summary(one))), collapse = "\n"), "Convergence")
  expect_null(summary(one)$convergence)
})

# Chains that would run for minutes.
long_fit <- function(progress = FALSE) {
  dpm_ggm(gmm_clusters$x, n_burn = 1e6, n_reps = 10, chains = 2, progress = progress)
}

# Whether both workers take new futures at once: a chain still running
# would hold its worker for minutes.
workers_free <- function(label, started) {
  expect_identical(future.apply::future_sapply(1:2, function(i) i), 1:2)
  expect_lt(as.numeric(difftime(Sys.time(), started, units = "secs")), 10, label = label)
}

test_that("an interrupt stops the fit and leaves no chain running under sequential and multisession plans", {
  skip_without_futures()
  skip_without_signals()
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  plans <- sequential_and_multisession()
  for (plan_name in names(plans)) {
    plans[[plan_name]]()
    # Workers started, with the package loaded, before the clock runs.
    future.apply::future_lapply(1:2, identity, future.packages = "chordmix")
    started <- Sys.time()
    # The interrupt comes once the chains are running: one that lands while
    # future is still sending them to the workers can leave a worker's
    # connection out of step, which is future's affair, not the chains'.
    expect_s3_class(with_user_interrupt(long_fit(), seconds = 3), "interrupt")
    workers_free(plan_name, started)
  }
})

test_that("a time limit or an error in a progress handler stops the chains on the workers", {
  skip_without_futures()
  skip_if_not_installed("progressr")
  skip_on_cran()
  old <- future::plan()
  on.exit(future::plan(old), add = TRUE)
  future::plan(future::multisession, workers = 2)
  future.apply::future_lapply(1:2, identity, future.packages = "chordmix")
  exits <- list(
    "a time limit" = function() {
      on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
      setTimeLimit(elapsed = 3, transient = TRUE)
      long_fit()
    },
    # A chain's first report, relayed from its worker, fails in the session.
    "an error in a progress handler" = function() {
      capture.output(type = "message", withCallingHandlers(long_fit(progress = TRUE),
        progression = function(p) if (identical(p$type, "update")) stop("the handler failed")
      ))
    }
  )
  for (exit in names(exits)) {
    started <- Sys.time()
    expect_error(exits[[exit]](), "elapsed time limit|the handler failed", label = exit)
    workers_free(exit, started)
  }
})
