# Time per sweep and peak memory of large fits, beside k-means (and mclust
# when installed) on the same data, in one run.
#
#   R_LIBS=build/rlib Rscript bench/scale.R            # the README's table
#   R_LIBS=build/rlib Rscript bench/scale.R quick      # n = 1e4 only
#   R_LIBS=build/rlib Rscript bench/scale.R ihmm       # the ihmm_ggm() rows only
#
# Workload: five Gaussian clusters in p = 10 dimensions, centres drawn with
# standard deviation 3, unit noise, from a fixed seed.  Every configuration
# runs in its own Rscript under /usr/bin/time -v, whose maximum resident set
# size is the peak memory of the whole job: simulating the data, the fit,
# cluster_estimate() and summary().  Seconds per sweep are the fit's time
# less that of the same fit with no sweeps (standardisation, the k-means
# start, the data's fingerprint), divided by the sweeps.  A fit keeps at
# most max(100, 1e8 / n) label draws, so a run of at least that many kept
# sweeps holds all the memory of a 1000-sweep fit: the peak measured there is
# that of 1000 sweeps, and their time is the per-sweep time times 1000.
# Where a run keeps fewer draws than a 1000-sweep fit would, its peak is
# extrapolated by the draws' 4 bytes per observation and draw (marked "+").
args <- commandArgs(trailingOnly = TRUE)
quick <- "quick" %in% args
lib <- Sys.getenv("R_LIBS")

child_code <- function(fun, n, n_burn, n_reps, sampler) {
  sprintf('
suppressPackageStartupMessages(library(chordmix))
set.seed(1)
n <- %s; p <- 10; k <- 5
centres <- matrix(stats::rnorm(k * p, sd = 3), k, p)
x <- centres[sample.int(k, n, replace = TRUE), ] + matrix(stats::rnorm(n * p), n, p)
fit_it <- function(n_burn, n_reps) {
  if ("%s" == "ihmm") {
    ihmm_ggm(x, n_burn = n_burn, n_reps = n_reps, progress = FALSE)
  } else {
    dpm_ggm(x, n_burn = n_burn, n_reps = n_reps, sampler = "%s", progress = FALSE)
  }
}
refused <- tryCatch({ fit_it(0, 0); NULL }, chordmix_input_error = function(e) conditionMessage(e))
if (!is.null(refused)) {
  cat("RESULT", "refused", gsub("[\\n\\t]", " ", refused), "\\n", sep = "\\t")
  quit(save = "no")
}
setup <- system.time(fit_it(0, 0))[["elapsed"]]
invisible(gc())
elapsed <- system.time(fit <- fit_it(%d, %d))[["elapsed"]]
per_sweep <- (elapsed - setup) / (%d + %d)
estimate <- system.time(labels <- cluster_estimate(fit))[["elapsed"]]
summary_time <- system.time(s <- summary(fit))[["elapsed"]]
kmeans_time <- system.time(stats::kmeans(x, k, nstart = 1, iter.max = 50))[["elapsed"]]
mclust_time <- if (n <= 1e5 && requireNamespace("mclust", quietly = TRUE)) {
  # Mclust() calls its helpers unqualified: it must be attached.
  suppressPackageStartupMessages(library(mclust))
  system.time(Mclust(x, G = k, modelNames = "VVV", verbose = FALSE))[["elapsed"]]
} else NA
cat("RESULT", "ok", per_sweep, setup, nrow(fit$labels), fit$label_thin,
  as.double(utils::object.size(fit)), estimate, summary_time, max(labels), kmeans_time,
  mclust_time, "\\n", sep = "\\t")
', format(n, scientific = FALSE), fun, sampler, n_burn, n_reps, n_burn, n_reps)
}

run_child <- function(fun, n, n_burn, n_reps, sampler = "slice") {
  script <- tempfile(fileext = ".R")
  writeLines(child_code(fun, n, n_burn, n_reps, sampler), script)
  out <- suppressWarnings(system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), script),
    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", lib)
  ))
  rss <- as.numeric(sub(".*: *", "", grep("Maximum resident set size", out, value = TRUE)))
  line <- strsplit(sub("^RESULT\t", "", grep("^RESULT", out, value = TRUE)), "\t")[[1]]
  if (length(line) == 0) {
    stop("the child failed:\n", paste(utils::tail(out, 20), collapse = "\n"))
  }
  label <- if (fun == "ihmm") "ihmm_ggm (Gibbs)" else sprintf("dpm_ggm (%s)", sampler)
  if (line[1] == "refused") {
    return(data.frame(fit = label, n = n, sweeps = NA, s_per_sweep = NA, setup_s = NA,
      draws = NA, label_thin = NA, fit_MB = NA, peak_MB = rss / 1024, est_s = NA, summary_s = NA,
      clusters = NA, s_1000_sweeps = NA, kmeans_s = NA, mclust_s = NA, note = line[2]
    ))
  }
  v <- as.numeric(line[-1])
  data.frame(fit = label, n = n, sweeps = n_burn + n_reps, s_per_sweep = v[1], setup_s = v[2],
    draws = v[3], label_thin = v[4], fit_MB = v[5] / 2^20, peak_MB = rss / 1024, est_s = v[6],
    summary_s = v[7], clusters = v[8], s_1000_sweeps = 1000 * v[1] + v[2] + v[6] + v[7],
    kmeans_s = v[9], mclust_s = v[10], note = ""
  )
}

plan <- if (quick) {
  list(list("dpm", 1e4, 5, 100, "slice"), list("dpm", 1e4, 2, 10, "gibbs"), list("ihmm", 1e4, 2, 10))
} else {
  list(
    list("dpm", 1e4, 10, 1000, "slice"), list("dpm", 1e5, 5, 1000, "slice"),
    list("dpm", 1e6, 2, 100, "slice"),
    list("dpm", 1e4, 5, 50, "gibbs"), list("dpm", 1e5, 2, 10, "gibbs"),
    list("dpm", 1e6, 1, 3, "gibbs"),
    list("ihmm", 1e4, 5, 50), list("ihmm", 1e5, 5, 50)
  )
}
if ("ihmm" %in% args) plan <- Filter(function(cfg) cfg[[1]] == "ihmm", plan)
rows <- lapply(plan, function(cfg) {
  row <- do.call(run_child, cfg)
  print(row[, 1:13], row.names = FALSE)
  row
})
table <- do.call(rbind, rows)
cat("\n")
shown <- table
for (col in c("s_per_sweep", "setup_s", "fit_MB", "peak_MB", "est_s", "summary_s", "s_1000_sweeps",
  "kmeans_s", "mclust_s")) {
  shown[[col]] <- signif(shown[[col]], 3)
}
print(shown, row.names = FALSE)
cat("\nMarkdown:\n")
# The draws a 1000-sweep fit keeps, and its peak from the run's.
draws_1000 <- pmin(1000, pmax(100, floor(1e8 / table$n)))
peak_1000 <- table$peak_MB + pmax(0, 4 * table$n * (draws_1000 - table$draws) / 2^20)
cat(
  "| fit | n | sweeps run | s / sweep | peak, 1000-sweep fit | label draws (1000 sweeps) | ",
  "cluster_estimate() | 1000 sweeps with summaries | k-means | mclust |\n",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
  sep = ""
)
for (r in seq_len(nrow(table))) {
  t <- table[r, ]
  n_text <- format(t$n, big.mark = ",", scientific = FALSE)
  if (nzchar(t$note)) {
    cat(sprintf("| %s | %s | refused before work (%.1f GB) | | | | | | | |\n", t$fit, n_text,
      t$peak_MB / 1024))
    next
  }
  total <- t$s_1000_sweeps
  cat(sprintf("| %s | %s | %d | %.3g s | %s GB%s | %d | %.2g s | %s | %.2g s | %s |\n",
    t$fit, n_text, as.integer(t$sweeps), t$s_per_sweep, formatC(peak_1000[r] / 1024, digits = 2, format = "f"),
    if (t$draws < draws_1000[r]) "*" else "", as.integer(draws_1000[r]), t$est_s,
    if (total > 3600) sprintf("%.1f h", total / 3600) else sprintf("%.0f min", total / 60),
    t$kmeans_s, if (is.na(t$mclust_s)) "–" else sprintf("%.2g s", t$mclust_s)
  ))
}
refusals <- table$note[nzchar(table$note)]
if (length(refusals) > 0) cat("\nRefused:", refusals, sep = "\n  ")
