# The summaries' content on fabricated fits whose clusters and edges are set.

test_that("summary() of a mixture lists each cluster's strongest edges, sorted and capped", {
  x <- matrix(seq_len(4 * 8), 8, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  labels <- rep(1:2, c(5, 3))
  # Cluster 1 holds all six pairs, cluster 2 none above 0.5.
  share <- rbind(
    matrix(c(0.6, 0.9, 0.7, 1, 0.8, 0.55), 5, 6, byrow = TRUE),
    matrix(c(0.5, 0, 0.2, 0.1, 0, 0.3), 3, 6, byrow = TRUE)
  )
  s <- summary(graph_fit(x, share, labels = labels))
  expect_identical(s$estimate, "VI")
  expect_identical(s$clusters, data.frame(cluster = 1:2, size = c(5L, 3L), edges = c(6L, 0L)))
  expect_identical(names(s$edges[[1]]), c("b-c", "a-c", "b-d", "a-d", "a-b", "c-d"))
  expect_identical(s$edges[[2]], stats::setNames(numeric(), character()))
  out <- capture.output(print(s, max_edges = 3))
  expect_identical(utils::tail(out, 4), c(
    "Strongest edges (average inclusion probability > 0.5):",
    "  cluster 1 (5 observations): b-c 1.00, a-c 0.90, b-d 0.80 and 3 more",
    "  cluster 2 (3 observations): none",
    "All edge probabilities, graphs and precisions: cluster_graphs(fit)."
  ))
  expect_match(out, "Estimated clusters \\(VI loss\\): 2", all = FALSE)
  # All edges shown: no pointer.
  expect_false(any(grepl("cluster_graphs", capture.output(print(s, max_edges = 6)))))
  for (bad in list(-1, NA, "a", 1.5, 1:2)) {
    expect_error(print(s, max_edges = bad), "^`max_edges` must be", class = "chordmix_input_error")
  }
})

test_that("summary() of one cluster, of one variable and of a fit without label draws", {
  x <- matrix(c(1, 3, 2, 5, 4), 5, 1, dimnames = list(NULL, "a"))
  s <- summary(graph_fit(x, matrix(0, 5, 0)))
  expect_identical(s$clusters, data.frame(cluster = 1L, size = 5L, edges = 0L))
  expect_identical(utils::tail(capture.output(print(s)), 1), "  cluster 1 (5 observations): none")
  fit <- graph_fit(cbind(a = 1:4, b = c(2, 1, 4, 3)), 1)
  fit$labels <- NULL
  expect_silent(s <- summary(fit))
  expect_identical(s$estimate, "tree cut")
  expect_match(capture.output(print(s)), "Binder cut of the similarity tree; the fit keeps no label draws",
    all = FALSE
  )
  expect_match(capture.output(print(fit)), "Estimated clusters \\(Binder cut", all = FALSE)
})

test_that("summary() of a segmentation gives each state's time, runs and moments, flagging short runs", {
  # State 1 holds 14 of 18 steps; states 2 and 3 only runs of 1 and 2.
  labels <- c(rep(1L, 8), 2L, rep(1L, 3), 3L, 3L, 1L, 1L, 2L, 1L)
  series <- cbind(u = seq_along(labels), v = labels * 10)
  fit <- graph_fit(series, 0, labels = labels, class = "ihmm_ggm")
  s <- summary(fit, series = series, short = 3)
  expect_identical(s$states, data.frame(
    state = 1:3, steps = c(14L, 2L, 2L), share = c(14, 2, 2) / 18, segments = c(4L, 2L, 1L),
    shortest = c(1L, 1L, 2L), median = c(2.5, 1, 2), longest = c(8L, 1L, 2L),
    short_only = c(FALSE, TRUE, TRUE)
  ))
  expect_equal(s$means, rbind(`1` = c(u = mean(which(labels == 1)), v = 10), `2` = c(13, 20), `3` = c(13.5, 30)))
  expect_equal(s$variances[, "v"], c(`1` = 0, `2` = 0, `3` = 0))
  expect_equal(s$variances["2", "u"], stats::var(c(9, 17)))
  out <- capture.output(print(s, max_segments = 4))
  expect_match(out, "Estimated segmentation \\(VI loss\\): 3 states in 7 segments; 2 states hold only runs shorter than 3 steps",
    all = FALSE, fixed = FALSE
  )
  expect_match(out, "^ +2 +2 11.1% +2 +1 +1.0 +1 short runs only$", all = FALSE)
  expect_match(out, "^ +1 +14 77.8% ", all = FALSE)
  expect_identical(utils::tail(out, 1), "... and 3 more segments.")
  expect_match(capture.output(print(fit)), "7 segments; 2 states hold only runs shorter than 5 steps", all = FALSE)
  # Without the series, no moments; a single state of one variable.
  one <- summary(graph_fit(series[, "u", drop = FALSE], matrix(0, 18, 0), labels = rep(1L, 18), class = "ihmm_ggm"))
  expect_null(one$means)
  expect_identical(one$states$share, 1)
  expect_false(any(grepl("State means|short runs", capture.output(print(one)))))
  expect_error(summary(fit, series = series[-1, ]), "`series` must be the fitted series of 18 time steps")
  # A series of the right shape that is not the fitted one.
  for (other in list(2 * series, series + 1e-12)) {
    expect_error(summary(fit, series = other), "`series` must be the series the fit was made on",
      class = "chordmix_input_error"
    )
  }
  for (bad in list(-1, NA, "a")) {
    expect_error(print(s, max_segments = bad), "^`max_segments` must be", class = "chordmix_input_error")
  }
})

test_that("the graphs panel draws each cluster, largest first, with edges as wide as they are probable", {
  x <- matrix(seq_len(3 * 8), 8, 3, dimnames = list(NULL, c("a", "b", "c")))
  labels <- rep(1:2, c(3, 5))
  # Cluster 1: a-b 1, a-c 0.5, b-c 0.05 (left out); cluster 2: none drawn.
  share <- rbind(matrix(c(1, 0.5, 0.05), 3, 3, byrow = TRUE), matrix(0, 5, 3))
  fit <- graph_fit(x, share, labels = labels)
  # Base graphics, whether or not igraph is installed.
  old <- options(chordmix.igraph = FALSE)
  on.exit(options(old), add = TRUE)
  out <- drawn(plot(fit, type = "graphs"))
  expect_identical(out$titles, c("Cluster 2 (5 observations)", "Cluster 1 (3 observations)"))
  # The two graphs, then the key's samples of 0.25, 0.5, 0.75 and 1.
  expect_identical(out$widths, list(numeric(), c(6, 3.5), 1 + 5 * c(0.25, 0.5, 0.75, 1)))
  expect_true(all(c("edge probability (below 0.1 not drawn)", "0.25", "1.00", "a", "b", "c") %in% out$legends))
  # Cluster 1 has no more members than variables: marked, once.
  expect_identical(out$notes, "too few observations to inform its graph")
  # One panel and the key's overlay.
  expect_identical(drawn(plot(fit, type = "graphs", max_clusters = 1))$panels, 2L)
  # One variable: a single vertex, no edges.
  one <- graph_fit(x[, 1, drop = FALSE], matrix(0, 8, 0))
  expect_identical(drawn(plot(one, type = "graphs"))$titles, "Cluster 1 (8 observations)")
  # A segmentation's states, drawn the same way.
  seg <- graph_fit(x, share, labels = labels, class = "ihmm_ggm")
  states <- drawn(plot(seg, type = "gr"))
  expect_identical(states$titles, c("State 2 (5 time steps)", "State 1 (3 time steps)"))
  expect_identical(states$widths, out$widths)
  expect_identical(states$notes, "too few time steps to inform its graph")
  expect_identical(drawn(plot(seg, type = "graphs", max_states = 1))$panels, 2L)
})

test_that("graph panels keep whole names where they fit, abbreviate where not, and suit the device's shape", {
  old <- options(chordmix.igraph = FALSE)
  on.exit(options(old), add = TRUE)
  flowers <- as.matrix(iris[1:12, 1:4])
  out <- drawn(plot(graph_fit(flowers, 0), type = "graphs"))
  expect_true(all(colnames(flowers) %in% out$legends))
  long <- matrix(stats::rnorm(24 * 12), 24, 12, dimnames = list(NULL, sprintf("a_rather_long_name_%02d", 1:12)))
  shown <- setdiff(drawn(plot(graph_fit(long, 0), type = "graphs"))$legends, "edge probability (below 0.1 not drawn)")
  shown <- shown[nchar(shown) > 4]
  expect_length(shown, 12)
  expect_true(all(nchar(shown) < nchar(colnames(long))))
  expect_identical(anyDuplicated(shown), 0L)
  # Three panels: two by two on a square device, one row on a wide one.
  grDevices::pdf(NULL, width = 7, height = 7)
  expect_identical(chordmix:::panel_grid(3), c(2, 2))
  grDevices::dev.off()
  grDevices::pdf(NULL, width = 12, height = 4)
  expect_identical(chordmix:::panel_grid(3), c(1, 3))
  grDevices::dev.off()
})

test_that("igraph, where installed, draws the same panels", {
  skip_if_not_installed("igraph")
  x <- matrix(seq_len(3 * 8), 8, 3, dimnames = list(NULL, c("a", "b", "c")))
  share <- rbind(matrix(c(1, 0.5, 0.05), 3, 3, byrow = TRUE), matrix(0, 5, 3))
  fit <- graph_fit(x, share, labels = rep(1:2, c(3, 5)))
  out <- drawn(plot(fit, type = "graphs", main = "Mine"))
  expect_identical(out$titles, c("Mine", "Mine"))
  # Two graphs and the key's overlay.
  expect_identical(out$panels, 3L)
})

test_that("the heat map labels its clusters where they do not overlap", {
  # Many clusters: one of 20 and sixty singletons, whose labels would overlap.
  labels <- c(rep(1L, 20), 2:61)
  x <- matrix(seq_along(labels), ncol = 1, dimnames = list(NULL, "a"))
  out <- drawn(plot(graph_fit(x, matrix(0, length(labels), 0), labels = labels)))
  shown <- out$axis_labels[[1]]
  expect_identical(shown[1], 1L)
  expect_gt(length(shown), 2)
  expect_lt(length(shown), 61)
  expect_identical(out$axis_labels[[2]], shown)
  # One cluster: one label.
  one <- drawn(plot(graph_fit(x, matrix(0, length(labels), 0))))
  expect_identical(one$axis_labels[1:2], list(1L, 1L))
})

test_that("plot(fit, series = x) draws a panel per variable with a state legend, on the time of a ts", {
  labels <- rep(c(1L, 2L, 1L), c(6, 4, 2))
  series <- cbind(u = seq_along(labels), v = labels)
  fit <- graph_fit(series, 0, labels = labels, class = "ihmm_ggm")
  out <- drawn(plot(fit, series = series, main = "Regimes"))
  # Two variables and the legend's overlay.
  expect_identical(out$panels, 3L)
  expect_identical(out$titles, "Regimes")
  expect_true(all(c("state 1", "state 2") %in% out$legends))
  expect_equal(out$xlims[[1]], c(1, 12))
  monthly <- drawn(plot(fit, series = stats::ts(series, start = c(2020, 1), frequency = 12)))
  expect_equal(monthly$xlims[[1]], c(2020, 2020 + 11 / 12))
  expect_identical(monthly$titles, "Series by estimated state")
  # One variable, one state.
  single <- graph_fit(series[, "u", drop = FALSE], matrix(0, 12, 0), class = "ihmm_ggm")
  one <- drawn(plot(single, series = series[, "u", drop = FALSE]))
  expect_identical(one$panels, 2L)
  expect_identical(intersect(one$legends, c("state 1", "state 2")), "state 1")
})
