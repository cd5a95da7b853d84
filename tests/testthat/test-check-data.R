test_that("data matrices are read as numbers, with names filled in", {
  checked <- check_data_matrix(stats::setNames(data.frame(1:2, 3:4), c("a", "")))
  expect_identical(checked$x, matrix(c(1, 2, 3, 4), 2))
  expect_identical(checked$variables, c("a", "V2"))
  expect_identical(data_fingerprint(checked$x), data_fingerprint(matrix(c(1, 2, 3, 4), 2)))
  expect_false(identical(data_fingerprint(checked$x), data_fingerprint(matrix(c(1, 2, 3, 4), 1))))
})

test_that("a run whose numbers leave the doubles stops classed, naming the likely cause", {
  x <- small_clusters()
  cases <- list(
    list(prior = ggm_prior(df = 1e-300), cause = "the prior's `df` \\(1e-300\\)"),
    list(prior = ggm_prior(scale = 1e-300), cause = "the prior's `scale` \\(eigenvalues from 1e-300"),
    list(prior = ggm_prior(mean = 1e300), cause = "the prior's `mean` \\(as large as 1e\\+300\\)")
  )
  for (case in cases) {
    for (sampler in c("gibbs", "slice")) {
      set.seed(1)
      err <- expect_error(
        dpm_ggm(x, n_burn = 2, n_reps = 2, sampler = sampler, prior = case$prior, progress = FALSE),
        class = "chordmix_numeric_error", label = paste(sampler, case$cause)
      )
      expect_match(conditionMessage(err), "^The sampler stopped: the selection weights of observation")
      expect_match(conditionMessage(err), paste0("The likely cause is ", case$cause))
      expect_identical(err$call[[1]], as.name("dpm_ggm"))
    }
  }
  set.seed(1)
  expect_error(
    ihmm_ggm(x, n_burn = 2, n_reps = 2, prior = ggm_prior(df = 1e-300), progress = FALSE),
    "likely cause is the prior's `df`", class = "chordmix_numeric_error"
  )
  # Without an extreme prior: the data's scale when they are fitted as they
  # are, the default scale being no cause of its own.
  prepared <- list(x = x * 1e5, prior = resolve_prior(ggm_prior(), 3, FALSE))
  expect_match(numeric_cause(prepared, FALSE, FALSE),
    "^the scale of the data.*standardize = FALSE\\) with values as large as 611000:"
  )
  prepared$prior$scale <- diag(3) * 1e-5
  expect_match(numeric_cause(prepared, FALSE, TRUE), "^the prior's `scale` .* for data as large as")
  prepared <- list(x = x, prior = resolve_prior(ggm_prior(), 3, TRUE))
  expect_match(numeric_cause(prepared, TRUE, FALSE), "^the prior \\(`prior`\\) or the concentrations'")
})

test_that("the slice sampler fits unstandardised data up to the common limit and refuses them beyond", {
  x <- gmm_clusters$x / max(abs(gmm_clusters$x))
  # Components of two or three members: their posterior scales are the most
  # ill-conditioned, which made block Gibbs precision draws fail from 3e4.
  set.seed(1)
  fit <- dpm_ggm(x * 9e5, n_burn = 10, n_reps = 2, sampler = "slice", standardize = FALSE,
    start = "random", start_clusters = 60, progress = FALSE
  )
  expect_true(all(is.finite(fit$traces$alpha)))
  expect_error(
    dpm_ggm(x * 2e6, sampler = "slice", standardize = FALSE),
    "`x` has values as large as 2e\\+06 .*standardize = TRUE",
    class = "chordmix_input_error"
  )
})
