# Seconds per sweep of the infinite hidden Markov model over a ladder of series
# lengths, the growth exponent, and the peak memory of a run at T = 5000.
#
#   R_LIBS=build/rlib Rscript bench/ihmm.R
#
# The series (p = 4) has three regimes with well-separated means, drawn from a
# fixed seed.  Seconds per sweep are the median of 3 differences between a
# run of 12 and of 2 sweeps, divided by 10, so that the one-off costs (argument
# copies of the T x T outputs and of the Stirling table, the state's
# construction) do not count; the table is built once per T beforehand.  No
# peer samples this model, so there is no peer column.  Peak memory is the
# maximum resident size of a child Rscript (/usr/bin/time -v) that builds the
# table and runs one sweep, beside the same child that only builds the table,
# and the table's own size; then that of a child that fits one sweep with
# ihmm_ggm().
suppressPackageStartupMessages(library(chordmix))

cores <- parallel::detectCores()
runs <- 3
p <- 4L

simulate_regimes <- function(n) {
  set.seed(1)
  regime <- rep(1:3, each = ceiling(n / 3))[seq_len(n)]
  centres <- rbind(rep(0, p), c(4, -4, 4, -4), c(-4, -4, 4, 4))
  centres[regime, ] + matrix(stats::rnorm(n * p), n, p)
}

run_ihmm <- function(x, stirling, sweeps) {
  n <- nrow(x)
  .C("run_iHMM_routine", x, n, p, as.integer(sweeps), 0L, stirling, n - 1L,
     integer(n * n), integer(n * p * (p - 1) / 2), double(0), double(0), integer(0),
     0L, 0, 0, 0, 0L, 0L, double(p * n * p), PACKAGE = "chordmix")
}

cat(sprintf("chordmix %s from %s; %d cores\n", utils::packageVersion("chordmix"),
            dirname(system.file(package = "chordmix")), cores))
ladder <- c(1000L, 2000L, 3000L)
secs <- numeric(length(ladder))
for (i in seq_along(ladder)) {
  n <- ladder[[i]]
  x <- simulate_regimes(n)
  stirling <- chordmix:::log_stirling_table(n - 1L)
  secs[[i]] <- stats::median(vapply(seq_len(runs), function(r) {
    set.seed(r)
    a <- system.time(run_ihmm(x, stirling, 2L))[["elapsed"]]
    set.seed(r)
    b <- system.time(run_ihmm(x, stirling, 12L))[["elapsed"]]
    max(b - a, 0) / 10
  }, numeric(1)))
  cat(sprintf("infinite HMM T = %4d, p = %d: %.5f seconds per sweep\n", n, p, secs[[i]]))
}
cat(sprintf("growth exponent from T = %d to %d: %.2f\n", ladder[[1]], ladder[[3]],
            log(secs[[3]] / secs[[1]]) / log(ladder[[3]] / ladder[[1]])))

peak_mb <- function(code) {
  if (!file.exists("/usr/bin/time")) return(NA)
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  err <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), script),
                 stdout = TRUE, stderr = TRUE)
  line <- grep("Maximum resident set size", err, value = TRUE)
  as.numeric(sub(".*: *", "", line)) / 1024
}
n <- 5000L
define <- function(name) paste(name, "<-", paste(deparse(get(name)), collapse = "\n"))
setup <- c("suppressPackageStartupMessages(library(chordmix))", sprintf("p <- %dL", p),
           define("simulate_regimes"), sprintf("x <- simulate_regimes(%dL)", n),
           sprintf("stirling <- chordmix:::log_stirling_table(%dL)", n - 1L))
table_only <- peak_mb(setup)
with_run <- peak_mb(c(setup, define("run_ihmm"), "invisible(run_ihmm(x, stirling, 1L))"))
# The fit as users make it, through the .Call door, which reads the table in
# place; the .C routine above holds R's copies of every argument besides.
with_fit <- peak_mb(c(setup[1:4],
  "invisible(ihmm_ggm(x, n_burn = 0, n_reps = 1, progress = FALSE))"))
table_mb <- as.numeric(n - 1) ^ 2 * 8 / 2^20
cat(sprintf(paste0("peak memory at T = %d: %.0f MB with one sweep, %.0f MB building the ",
                   "table alone; the table is %.0f MB (ratio %.2f)\n"),
            n, with_run, table_only, table_mb, with_run / table_mb))
cat(sprintf("peak memory at T = %d of ihmm_ggm() with one sweep: %.0f MB (ratio %.2f)\n",
            n, with_fit, with_fit / table_mb))
