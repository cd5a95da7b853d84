# The infinite hidden Markov model: how well it segments series beside
# changepoint and depmixS4, the small panel behind its defaults, its seconds
# per sweep under both samplers, and its peak memory at T = 5000.
#
#   R_LIBS=build/rlib:PEERS Rscript bench/ihmm.R [panel.csv]
#
# PEERS is a private library holding the peers, changepoint and depmixS4
# (install.packages(c("changepoint", "depmixS4"), lib = PEERS); where the
# current Rsolnp does not build against the RcppArmadillo at hand, its 1.16
# from the CRAN archive does).  A peer that is not installed is left out.
#
# Segmentation.  Three series, each fitted with 3 seeds at the defaults
# (IHMM_SWEEPS burn-in and as many recorded sweeps, 500 by default):
# * Seatbelts: the log monthly counts of drivers and of front- and rear-seat
#   passengers killed or seriously injured (datasets::Seatbelts), T = 192,
#   against the two regimes before and after the seat-belt law of February
#   1983; fitted as they are, and with each column's seasonal component
#   (stats::decompose(), a moving-average trend and monthly means) removed
#   first, as one would for monthly data whose regimes are not the seasons.
# * a simulated well log: one variable, 12 segments of 35 to 90 steps (T =
#   710) whose means take 6 levels 1.5 noise standard deviations apart, 11
#   change points;
# * p = 6, T = 500, 5 segments of 100 steps in 3 regimes with zero means and
#   unit variances that differ only in their correlations: two blocks of
#   three variables correlated 0.7, three pairs correlated 0.8, and none.
# Each line gives the adjusted Rand index (ARI) of the estimate against the
# true regimes (for changepoint, its segments), the number of states, the
# true change points found within 2 steps, the change points found besides,
# and the seconds.  changepoint::cpt.meanvar (PELT, its default penalty)
# runs on every column, the change points pooled; depmixS4 fits an HMM of
# independent normal columns with the true number of states.
#
# The panel.  Every arm (the defaults, with their 20 run moves per sweep;
# the beam sampler; either without run moves; other emission priors and
# other sticky priors) on every series and seed,
# written to inst/extdata/series-panel.csv (or the file given), which the
# vignette shows; IHMM_CORES sets the parallel jobs.  Then seeds 1 to 10 of
# the correlation series with and without run moves, the Seatbelts series'
# marginal likelihoods and its fits after regressing out the months and other
# covariates, the seconds per sweep and the peak memory.
suppressPackageStartupMessages(library(chordmix))

args <- commandArgs(trailingOnly = TRUE)
out_file <- if (length(args) >= 1) args[[1]] else "inst/extdata/series-panel.csv"
cores <- as.integer(Sys.getenv("IHMM_CORES", max(1L, parallel::detectCores() - 1L)))
sweeps <- as.integer(Sys.getenv("IHMM_SWEEPS", "500"))
seeds <- 1:3
has_peer <- function(pkg) requireNamespace(pkg, quietly = TRUE)

# ---- series --------------------------------------------------------------

deseasonalise <- function(x) {
  x <- unclass(x)
  for (j in seq_len(ncol(x))) {
    x[, j] <- x[, j] - stats::decompose(stats::ts(x[, j], frequency = 12))$seasonal
  }
  attr(x, "tsp") <- NULL
  x
}

seatbelts <- function(seed, seasonal) {
  s <- datasets::Seatbelts
  x <- unclass(log(s[, c("drivers", "front", "rear")]))
  attr(x, "tsp") <- NULL
  list(x = if (seasonal) x else deseasonalise(x), labels = as.integer(s[, "law"]) + 1L)
}

well_log <- function(seed) {
  set.seed(seed)
  lengths <- c(60, 45, 80, 35, 70, 50, 90, 40, 65, 55, 75, 45)
  level <- rep(c(1, 3, 5, 2, 6, 4, 1, 5, 3, 6, 2, 4), lengths)
  list(x = matrix(1.5 * level + stats::rnorm(length(level)), dimnames = list(NULL, "log")),
       labels = level)
}

correlation_only <- function(seed) {
  set.seed(seed)
  blocks <- diag(6)
  blocks[1:3, 1:3] <- blocks[4:6, 4:6] <- 0.7
  pairs <- diag(6)
  pairs[cbind(1:6, c(4:6, 1:3))] <- 0.8
  sigma <- list(blocks, pairs, diag(6))
  diag(sigma[[1]]) <- 1
  labels <- rep(c(1L, 2L, 3L, 2L, 1L), each = 100)
  x <- t(vapply(labels, function(k) drop(t(chol(sigma[[k]])) %*% stats::rnorm(6)), numeric(6)))
  list(x = x, labels = labels)
}

series <- list(
  "Seatbelts, deseasonalised" = function(seed) seatbelts(seed, seasonal = FALSE),
  "Seatbelts, as recorded" = function(seed) seatbelts(seed, seasonal = TRUE),
  "well log" = well_log,
  "correlation only" = correlation_only
)

change_points <- function(labels) which(diff(labels) != 0)

score <- function(labels, truth, secs) {
  found <- change_points(labels)
  true <- change_points(truth)
  hit <- vapply(true, function(t) any(abs(found - t) <= 2), logical(1))
  near <- vapply(found, function(f) any(abs(true - f) <= 2), logical(1))
  data.frame(ari = adjusted_rand_index(labels, truth), states = length(unique(labels)),
             hits = sum(hit), true_cps = length(true), extra = sum(!near), seconds = secs)
}

# ---- methods -------------------------------------------------------------

arms <- list(
  "defaults (Gibbs, 20 run moves)" = list(),
  "beam sampler" = list(sampler = "beam"),
  "no run moves" = list(run_moves = 0),
  "beam sampler, no run moves" = list(sampler = "beam", run_moves = 0),
  "the mixtures' emission prior" = list(prior = ggm_prior()),
  "emission df 10, scale I" = list(prior = ggm_prior(df = 10, scale = 1)),
  "emission df 20, scale 10 I" = list(prior = ggm_prior(df = 20, scale = 10)),
  "rho ~ Beta(1, 1)" = list(kappa_prior = c(1, 1)),
  "rho ~ Beta(100, 1)" = list(kappa_prior = c(100, 1)),
  "alpha + kappa ~ gamma(1, 0.01)" = list(alpha_prior = c(1, 0.01)),
  "plain HDP-HMM" = list(kappa_prior = NULL, kappa_start = 0)
)

fit_chordmix <- function(d, arm, seed) {
  set.seed(seed)
  secs <- system.time(fit <- do.call(ihmm_ggm, c(
    list(d$x, n_burn = sweeps, n_reps = sweeps, progress = FALSE), arm
  )))[["elapsed"]]
  score(cluster_estimate(fit), d$labels, secs)
}

fit_changepoint <- function(d, seed) {
  secs <- system.time({
    found <- sort(unique(unlist(lapply(seq_len(ncol(d$x)), function(j) {
      changepoint::cpts(changepoint::cpt.meanvar(d$x[, j], method = "PELT"))
    }))))
    # Change points of several columns within 2 steps of each other are one.
    found <- found[c(TRUE, diff(found) > 2)]
  })[["elapsed"]]
  labels <- findInterval(seq_len(nrow(d$x)) - 1, found) + 1L
  score(labels, d$labels, secs)
}

fit_depmix <- function(d, seed) {
  set.seed(seed)
  df <- as.data.frame(d$x)
  names(df) <- paste0("y", seq_len(ncol(df)))
  secs <- system.time({
    model <- depmixS4::depmix(lapply(names(df), function(v) stats::as.formula(paste(v, "~ 1"))),
      data = df, nstates = length(unique(d$labels)),
      family = rep(list(stats::gaussian()), ncol(df))
    )
    utils::capture.output(fitted <- depmixS4::fit(model, verbose = FALSE))
    labels <- depmixS4::posterior(fitted, type = "viterbi")$state
  })[["elapsed"]]
  score(labels, d$labels, secs)
}

jobs <- expand.grid(method = c(names(arms), "changepoint::cpt.meanvar", "depmixS4 (true K)"),
                    series = names(series), seed = seeds, stringsAsFactors = FALSE)
jobs <- jobs[jobs$method %in% names(arms) |
               (jobs$method == "changepoint::cpt.meanvar" & has_peer("changepoint")) |
               (jobs$method == "depmixS4 (true K)" & has_peer("depmixS4")), ]
cat(sprintf("chordmix %s from %s; %d cores; %d + %d sweeps\n", utils::packageVersion("chordmix"),
            dirname(system.file(package = "chordmix")), parallel::detectCores(), sweeps, sweeps))
rows <- parallel::mclapply(seq_len(nrow(jobs)), function(i) {
  job <- jobs[i, ]
  d <- series[[job$series]](job$seed)
  out <- switch(job$method,
    "changepoint::cpt.meanvar" = fit_changepoint(d, job$seed),
    "depmixS4 (true K)" = fit_depmix(d, job$seed),
    fit_chordmix(d, arms[[job$method]], job$seed)
  )
  cbind(job, out)
}, mc.cores = cores, mc.preschedule = FALSE)
failed <- vapply(rows, inherits, logical(1), "try-error")
if (any(failed)) stop(rows[[which(failed)[1]]])
panel <- do.call(rbind, rows)
utils::write.csv(panel, out_file, row.names = FALSE)

by_method <- function(keep) {
  p <- panel[keep, ]
  key <- list(series = p$series, method = p$method)
  out <- stats::aggregate(p[c("ari", "states", "hits", "extra", "seconds")], key, mean)
  out$min_ari <- stats::aggregate(p["ari"], key, min)$ari
  out$seeds_ari_0.9 <- stats::aggregate(p["ari"], key, function(a) sum(a >= 0.9))$ari
  out$seeds_10_cps <- stats::aggregate(p["hits"], key, function(h) sum(h >= 10))$hits
  out[order(match(out$series, names(series)), match(out$method, unique(jobs$method))), ]
}
cat("\nSegmentation at the defaults beside the peers (means over the seeds):\n")
print(by_method(panel$method %in% c("defaults (Gibbs, 20 run moves)", "beam sampler", "no run moves",
                                    "changepoint::cpt.meanvar", "depmixS4 (true K)")),
      row.names = FALSE, digits = 3)
cat("\nThe panel of arms (chordmix only):\n")
print(by_method(panel$method %in% names(arms)), row.names = FALSE, digits = 3)
cat(sprintf("\ntable written to %s\n\n", out_file))

# ---- more seeds of the correlation series -------------------------------

# Seeds 1 to 10 of the correlation-only series under the Gibbs sampler with
# and without the run moves: the seeds on which one step at a time leaves
# two regimes merged.
more <- expand.grid(seed = 1:10, run_moves = c(0L, 20L))
more$ari <- unlist(parallel::mclapply(seq_len(nrow(more)), function(i) {
  d <- correlation_only(more$seed[i])
  set.seed(more$seed[i])
  fit <- ihmm_ggm(d$x, n_burn = sweeps, n_reps = sweeps, run_moves = more$run_moves[i],
                  progress = FALSE)
  adjusted_rand_index(cluster_estimate(fit), d$labels)
}, mc.cores = cores))
for (moves in c(0L, 20L)) {
  a <- more$ari[more$run_moves == moves]
  cat(sprintf("correlation only, seeds 1-10, %2d run moves: ARI %s (%d of 10 >= 0.8)\n", moves,
              paste(sprintf("%.2f", a), collapse = " "), sum(a >= 0.8)))
}
cat("\n")

# ---- Seatbelts: which segmentation the model prefers ---------------------

# The log marginal likelihood of the deseasonalised Seatbelts series (as
# fitted: standardised, under the default emission prior, every graph summed
# over by the enumerator of tests/testthat/helper-exact.R) under the
# two-regime truth, against the truth with the months before a cut as a
# third regime; and chains started from the truth.
source("tests/testthat/helper-exact.R")
d <- series[["Seatbelts, deseasonalised"]](1)
z <- scale(d$x)
prior <- exact_prior(ncol(z), scale = 0.1, mean_weight = 0.01, edge_prob = 0.5)
graphs <- exact_graphs(ncol(z), 0.5)
log_ml <- function(labels) {
  sum(vapply(unique(labels), function(k) {
    exact_block(z[labels == k, , drop = FALSE], prior, graphs)$log_marginal
  }, numeric(1)))
}
cuts <- seq(12, 156, by = 6)
month_name <- function(i) {
  t <- stats::time(datasets::Seatbelts)[i]
  paste(month.abb[round(t %% 1 * 12) + 1], floor(t + 1e-9))
}
gain <- vapply(cuts, function(cut) log_ml(replace(d$labels, seq_len(cut), 3L)), numeric(1)) -
  log_ml(d$labels)
best <- which.max(gain)
cat(sprintf(paste0("Seatbelts, deseasonalised: the months up to %s as a third regime raise the ",
                   "log marginal likelihood by %.1f over the two-regime truth (cuts every 6 ",
                   "months from %s to %s: %.1f to %.1f)\n"),
            month_name(cuts[best]), gain[best], month_name(min(cuts)), month_name(max(cuts)),
            min(gain), max(gain)))
for (sampler in c("gibbs", "beam")) {
  held <- vapply(seeds, function(seed) {
    set.seed(seed)
    fit <- ihmm_ggm(d$x, n_burn = 0, n_reps = sweeps, start = d$labels, sampler = sampler,
                    progress = FALSE)
    adjusted_rand_index(cluster_estimate(fit), d$labels)
  }, numeric(1))
  cat(sprintf("  started from the truth, %s: ARI %s\n", sampler,
              paste(sprintf("%.3f", held), collapse = ", ")))
}
cat("\n")

# The third regime is not the seasons' nor the trend's alone: the counts
# regressed first on the months and on what else moved them (the distance
# driven, the petrol price, a linear trend), as one would to isolate the
# law.  Each line: the ARI of the defaults' estimate on each seed, with the
# lengths of its segments.
belts <- datasets::Seatbelts
covariates <- data.frame(month = factor(stats::cycle(belts)), trend = seq_len(nrow(belts)),
                         distance = log(belts[, "kms"]), petrol = belts[, "PetrolPrice"])
law <- as.integer(belts[, "law"]) + 1L
adjustments <- list(
  "months" = "month",
  "months, trend" = c("month", "trend"),
  "months, distance driven, petrol price" = c("month", "distance", "petrol"),
  "months, trend, petrol price" = c("month", "trend", "petrol")
)
for (name in names(adjustments)) {
  z <- apply(unclass(log(belts[, c("drivers", "front", "rear")])), 2, function(v) {
    stats::resid(stats::lm(v ~ ., data = covariates[adjustments[[name]]]))
  })
  runs <- vapply(seeds, function(seed) {
    set.seed(seed)
    est <- cluster_estimate(ihmm_ggm(z, n_burn = sweeps, n_reps = sweeps, progress = FALSE))
    sprintf("%.2f (%s)", adjusted_rand_index(est, law), paste(rle(as.integer(est))$lengths,
                                                              collapse = " "))
  }, "")
  cat(sprintf("Seatbelts less %s: %s\n", name, paste(runs, collapse = ", ")))
}
cat("\n")

# ---- cost per sweep --------------------------------------------------------

# Seconds per sweep of ihmm_ggm() under both samplers, with and without the
# run moves, on the regime series below at T = 500 and 1000 and on the
# correlation-only series, the median of 3 differences between a run of 22
# and of 2 sweeps, divided by 20, so that the one-off costs do not count.
per_sweep <- function(x, sampler, run_moves) {
  stats::median(vapply(seq_len(3), function(r) {
    run <- function(n) {
      set.seed(r)
      system.time(ihmm_ggm(x, n_burn = n, n_reps = 0, sampler = sampler, run_moves = run_moves,
                           progress = FALSE))[["elapsed"]]
    }
    max(run(22) - run(2), 0) / 20
  }, numeric(1)))
}

# ---- the .C routine over a ladder of lengths, and peak memory -----------

# The series (p = 4) has three regimes with well-separated means, drawn from a
# fixed seed.  The .C routine's seconds per sweep are taken the same way over
# 10 sweeps, the table built once per T beforehand.  Peak memory is the
# maximum resident size of a child Rscript (/usr/bin/time -v) that builds the
# table and runs one sweep, beside the same child that only builds the table,
# and the table's own size; then that of a child that fits one sweep with
# ihmm_ggm().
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

cost <- function(label, x) {
  secs <- c(gibbs = per_sweep(x, "gibbs", 0), beam = per_sweep(x, "beam", 0),
            gibbs_runs = per_sweep(x, "gibbs", 20), beam_runs = per_sweep(x, "beam", 20))
  cat(sprintf(paste0("ihmm_ggm() %s: seconds per sweep, Gibbs %.4f, beam %.4f (%.2f of Gibbs); ",
                     "with 20 run moves, Gibbs %.4f, beam %.4f\n"),
              label, secs[["gibbs"]], secs[["beam"]], secs[["beam"]] / secs[["gibbs"]],
              secs[["gibbs_runs"]], secs[["beam_runs"]]))
}
for (n in c(500L, 1000L)) cost(sprintf("T = %4d, p = %d, three regimes", n, p), simulate_regimes(n))
cost("T =  500, p = 6, correlation only", correlation_only(1)$x)
cost("T =  710, p = 1, well log", well_log(1)$x)
cat("\n")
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
