# Reads an R CMD check directory and closes the test command with one line of
# test counts; fails when the check reported an error or a warning.
args <- commandArgs(trailingOnly = TRUE)
check_dir <- args[[1]]
log <- readLines(file.path(check_dir, "00check.log"))
status <- grep("^Status:", log, value = TRUE)
cat("R CMD check", if (length(status)) status[[length(status)]] else "Status: unknown", "\n")
notes <- grep("\\.\\.\\. (NOTE|WARNING|ERROR)$", log, value = TRUE)
if (length(notes)) cat(notes, sep = "\n")

rout <- file.path(check_dir, "tests", "testthat.Rout")
if (!file.exists(rout)) rout <- paste0(rout, ".fail")
counts <- c(FAIL = NA, SKIP = NA, PASS = NA)
if (file.exists(rout)) {
  line <- tail(grep("\\[ FAIL [0-9]+ \\| WARN [0-9]+ \\| SKIP [0-9]+ \\| PASS [0-9]+ \\]",
                    readLines(rout), value = TRUE), 1)
  for (key in names(counts)) {
    counts[[key]] <- as.integer(sub(paste0(".*", key, " ([0-9]+).*"), "\\1", line))
  }
}
bad <- !length(status) || grepl("ERROR|WARNING", status[[length(status)]]) || anyNA(counts)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n",
            counts[["PASS"]], counts[["FAIL"]], counts[["SKIP"]]))
quit(status = if (bad || isTRUE(counts[["FAIL"]] > 0)) 1 else 0)
