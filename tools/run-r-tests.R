# Runs the testthat suite against the installed package and closes with a
# one-line count; the exit status is non-zero when any expectation fails.
res <- testthat::test_dir(
  "tests/testthat",
  package = "chordmix",
  load_package = "installed",
  reporter = testthat::ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE
)
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$nb) - sum(df$failed) - sum(df$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, sum(df$skipped)))
quit(status = if (failed > 0) 1 else 0)
