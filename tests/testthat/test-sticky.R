# The sticky HDP-HMM against the enumerator of helper-exact.R, which covers
# the sticky prior; the Gibbs sampler's sticky case runs in test-exact.R.

test_that("kappa favours staying in the sticky sequence prior", {
  for (z in list(c(1, 1, 1, 1), c(1, 1, 2, 2))) {
    expect_gt(exact_hmm_prior(z, 1, 1, kappa = 2), exact_hmm_prior(z, 1, 1, kappa = 0))
  }
  expect_lt(exact_hmm_prior(c(1, 2, 1, 2), 1, 1, kappa = 2), exact_hmm_prior(c(1, 2, 1, 2), 1, 1, kappa = 0))
})

test_that("the beam sampler draws the exact sticky posterior of a short series", {
  skip_on_cran()
  skip_on_os("windows") # mclapply forks
  cases <- exact_bench_cases()
  names <- vapply(cases, function(c) paste(c$name, c$sampler), character(1))
  case <- cases[[match("T5 p1 a=g=1 kappa=2 beam", names)]]
  res <- exact_compare(case, chains = 12, n_sweeps = 6000, n_burn = 300, cores = 2)
  expect(res$pass, exact_format(res))
  # The sticky and the plain posterior differ by far more than that noise.
  plain <- exact_answer(utils::modifyList(case, list(kappa = 0)))
  expect_gt(0.5 * sum(abs(exact_answer(case)$prob - plain$prob)), 10 * res$tv_noise)
})

test_that("kappa is traced: held, drawn under its beta prior, and 0 for the plain model", {
  x <- regime_series$x[c(81:100, 181:200), ]
  fits <- list(
    held = ihmm_ggm(x, n_burn = 5, n_reps = 5, alpha_prior = NULL, kappa_prior = NULL,
      kappa_start = 3, sampler = "beam", progress = FALSE),
    drawn = ihmm_ggm(x, n_burn = 5, n_reps = 5, progress = FALSE),
    plain = ihmm_ggm(x, n_burn = 5, n_reps = 5, kappa_prior = NULL, kappa_start = 0,
      sampler = "beam", progress = FALSE)
  )
  expect_identical(fits$held$traces$kappa, rep(3, 5))
  expect_identical(fits$held$traces$alpha, rep(1, 5))
  expect_true(all(fits$drawn$traces$kappa > 0))
  expect_gt(length(unique(fits$drawn$traces$kappa)), 1)
  expect_identical(fits$plain$traces$kappa, rep(0, 5))
  expect_identical(fits$drawn$model$kappa, c(1, 10, 1))
  # A fit without the kappa column, as made before it existed, still reads.
  old <- fits$plain
  old$traces$kappa <- NULL
  expect_output(print(old), "ihmm_ggm")
})
