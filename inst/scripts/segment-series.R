# A second example: segments the shipped series regime_series (three simulated
# regimes of 100 steps, each with its own decomposable graph) with ihmm_ggm()
# and prints the estimated segments beside the true ones.
#
#   Rscript inst/scripts/segment-series.R [output.png]
#
# With an argument, the series coloured by estimated state is also drawn to
# that PNG file, and the traces to the same name ending in -traces.png.
suppressPackageStartupMessages(library(chordmix))

args <- commandArgs(trailingOnly = TRUE)
series <- chordmix::regime_series

set.seed(1)
started <- proc.time()[["elapsed"]]
fit <- ihmm_ggm(series$x, n_burn = 200, n_reps = 400, progress = TRUE)
cat(sprintf("\nSampling took %.1f seconds.\n\n", proc.time()[["elapsed"]] - started))

fit_summary <- summary(fit)
print(fit_summary)

runs <- rle(series$states)
true_ends <- cumsum(runs$lengths)
true_segments <- data.frame(
  regime = runs$values,
  start = true_ends - runs$lengths + 1L,
  end = true_ends
)
cat("\nTrue segments:\n")
print(true_segments, row.names = FALSE)
cat(sprintf(
  "\nAdjusted Rand index of the estimated states against the true regimes: %.3f\n",
  adjusted_rand_index(cluster_estimate(fit), series$states)
))

if (length(args) >= 1) {
  traces_png <- sub("(\\.png)?$", "-traces.png", args[1])
  grDevices::png(args[1], width = 1200, height = 900, res = 120)
  plot(fit)
  invisible(grDevices::dev.off())
  grDevices::png(traces_png, width = 1200, height = 900, res = 120)
  plot(fit, type = "traces")
  invisible(grDevices::dev.off())
  cat(sprintf(
    "Segmentation written to %s, traces to %s\n", normalizePath(args[1]), normalizePath(traces_png)
  ))
}
