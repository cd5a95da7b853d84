# Every native routine still computes exactly what it did when the table was
# made: the same integers, doubles, console text and generator state.

test_that("the native routines reproduce the golden table exactly", {
  skip_on_cran()
  table <- readRDS(golden_path())
  here <- golden_platform()
  differs <- vapply(names(table$platform), function(k) {
    !identical(table$platform[[k]], here[[k]])
  }, logical(1))
  if (any(differs)) {
    skip(paste0(
      "the golden table was made with another ",
      paste(names(table$platform)[differs], collapse = ", "),
      ": ", paste(unlist(table$platform[differs]), collapse = "; ")
    ))
  }
  for (name in names(table$cases)) {
    got <- golden_run(table$cases[[name]])
    want <- table$expected[[name]]
    expect_identical(got$out, want$out, label = paste(name, "outputs"))
    expect_identical(got$console, want$console, label = paste(name, "console text"))
    expect_identical(got$seed_after, want$seed_after, label = paste(name, ".Random.seed"))
  }
})
