# Writes tests/testthat/golden.rds, the golden table of the six native
# routines: fixed inputs, and for each the routine's whole output list, its
# console text and the generator state after the call, for a fixed seed.
#
# Made once, from the package as it stood before the model core was
# reorganised, with
#   make r-install && R_LIBS=build/rlib Rscript tools/make-golden.R
# The table records the R version, BLAS and LAPACK it was made with; the test
# skips where they differ.  Never regenerate it to make a change pass: a
# change that moves a draw or a double is what it exists to catch.
# The test helpers see the package's internals, as they do under testthat.
env <- new.env(parent = asNamespace("chordmix"))
sys.source("tests/testthat/helper-chordmix.R", envir = env)
sys.source("tests/testthat/helper-golden.R", envir = env)
cases <- env$golden_make_cases()
expected <- lapply(cases, env$golden_run)
table <- list(
  platform = env$golden_platform(),
  made = format(Sys.Date()),
  cases = cases,
  expected = expected
)
saveRDS(table, "tests/testthat/golden.rds", version = 2, compress = "xz")
cat(sprintf("%d cases written to tests/testthat/golden.rds\n", length(cases)))
