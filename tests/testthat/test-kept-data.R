# Fits keep their data: the tools that read the data need nothing more, and a
# fit made with keep_data = FALSE (or before fits kept them) takes them again.

test_that("a mixture keeps its data as given, and predict() and cluster_graphs() read them", {
  x <- gmm_clusters$x[c(1:8, 51:58, 101:108), ]
  set.seed(3)
  fit <- dpm_ggm(as.data.frame(x), n_burn = 10, n_reps = 20, progress = FALSE)
  expect_identical(fit$data, x)
  new <- gmm_clusters$x[c(9, 59, 109), ]
  expect_identical(predict(fit, new), predict(fit, new, data = x))
  graphs <- cluster_graphs(fit)
  expect_identical(graphs, cluster_graphs(fit, data = x))
  expect_false(is.null(graphs[[1]]$precision))

  set.seed(3)
  bare <- dpm_ggm(x, n_burn = 10, n_reps = 20, progress = FALSE, keep_data = FALSE)
  expect_null(bare$data)
  expect_identical(predict(bare, new, data = x), predict(fit, new))
  expect_error(predict(bare, new), "`data` must be given.*keep_data = FALSE", class = "chordmix_input_error")
  expect_null(cluster_graphs(bare)[[1]]$precision)
  expect_error(dpm_ggm(x, keep_data = NA), "`keep_data` must be TRUE or FALSE", class = "chordmix_input_error")

  # A fit whose kept data were altered is refused, naming the field.
  broken <- fit
  broken$data <- broken$data[-1, ]
  expect_error(predict(broken, new), "`object\\$data` must be NULL or the 24 x 6 matrix", class = "chordmix_input_error")
  broken$data <- x + 1
  expect_error(cluster_graphs(broken), "`data` must be the data the fit was made on")
})

test_that("a segmentation keeps its series, with the time of a ts, for summary() and plot()", {
  x <- regime_series$x[c(81:100, 181:200), ]
  set.seed(2)
  fit <- ihmm_ggm(stats::ts(x, start = 2001, frequency = 4), n_burn = 5, n_reps = 10, progress = FALSE)
  expect_s3_class(fit$data, "ts")
  expect_identical(stats::tsp(fit$data), c(2001, 2010.75, 4))
  s <- summary(fit)
  expect_identical(s$means, summary(fit, series = x)$means)
  expect_false(is.null(s$means))
  # A panel per variable, on the time of the kept ts, and the legend's overlay.
  out <- drawn(plot(fit))
  expect_identical(out$panels, 5L)
  expect_equal(out$xlims[[1]], c(2001, 2010.75))
  fit$data <- NULL
  expect_null(summary(fit)$means)
})

test_that("pooled chains keep their data once, from whichever fit holds them", {
  x <- small_clusters()
  fits <- lapply(1:2, function(seed) {
    set.seed(seed)
    dpm_ggm(x, n_burn = 2, n_reps = 4, progress = FALSE)
  })
  expect_identical(pool_chains(fits)$data, fits[[1]]$data)
  fits[[1]]$data <- NULL
  expect_identical(pool_chains(fits)$data, fits[[2]]$data)
})
