# The panel behind the package's defaults: which prior form, start and
# standardisation recover clusters, graphs and segments best.
#
#   R_LIBS=build/rlib Rscript bench/panel.R [output.csv]
#
# Every fitting arm below runs on every data set: simulated mixtures and
# series of Gaussian graphical models (n from 100 to 1000, p from 3 to 20,
# several separations and graph densities) and real data sets shipped with R
# or its recommended packages, with mclust's default fit beside each
# clustering.  Each row of the table is one data set and arm: the adjusted
# Rand index (ARI) of the point estimate against the known grouping, the
# number of clusters found, for simulated data the area under the ROC curve
# of the edge probabilities against the true graphs, and the seconds taken.
# The table is written to inst/extdata/defaults-panel.csv (or the file
# given), which the vignette shows; PANEL_SWEEPS sets the burn-in and the
# recorded sweeps (300 each by default) and PANEL_CORES the parallel jobs.
suppressPackageStartupMessages({
  library(chordmix)
  library(mclust)
})

args <- commandArgs(trailingOnly = TRUE)
out_file <- if (length(args) >= 1) args[[1]] else "inst/extdata/defaults-panel.csv"
sweeps <- as.integer(Sys.getenv("PANEL_SWEEPS", "300"))
cores <- as.integer(Sys.getenv("PANEL_CORES", max(1L, parallel::detectCores() - 1L)))

# ---- simulated data ------------------------------------------------------

# A random decomposable graph on p vertices with edge probability `density`,
# and a precision matrix with unit variances that is zero off it.
random_ggm <- function(p, density) {
  adj <- matrix(0L, p, p)
  up <- upper.tri(adj)
  adj[up] <- as.integer(stats::runif(sum(up)) < density)
  adj <- fill_in(adj + t(adj))
  weight <- 0.9 / max(1, max(rowSums(adj)))
  precision <- diag(p) + weight * adj
  s <- sqrt(diag(solve(precision)))
  list(adj = adj, precision = precision * outer(s, s))
}

draw_rows <- function(n, mean, precision) {
  p <- length(mean)
  z <- matrix(stats::rnorm(n * p), n, p)
  sweep(z %*% chol(solve(precision)), 2, mean, "+")
}

# Three clusters of equal size whose centres lie `sep` standard deviations
# apart along a random direction, each with its own graph.
simulate_mixture <- function(n, p, sep, density, k = 3) {
  direction <- stats::rnorm(p)
  direction <- direction / sqrt(sum(direction^2))
  models <- lapply(seq_len(k), function(j) random_ggm(p, density))
  labels <- rep_len(seq_len(k), n)
  x <- matrix(0, n, p)
  for (j in seq_len(k)) {
    rows <- labels == j
    x[rows, ] <- draw_rows(sum(rows), sep * (j - 1) * direction, models[[j]]$precision)
  }
  list(x = x, labels = labels, graphs = lapply(models, `[[`, "adj"))
}

# A series of `k` regimes in blocks of equal length, each regime a Gaussian
# graphical model with its own mean and graph.
simulate_series <- function(n, p, sep, density, k = 3) {
  sim <- simulate_mixture(n, p, sep, density, k)
  order <- order(sim$labels)
  list(x = sim$x[order, , drop = FALSE], labels = sim$labels[order], graphs = sim$graphs)
}

# ---- real data -----------------------------------------------------------

real_sets <- function() {
  seatbelts <- as.matrix(datasets::Seatbelts)
  eu <- diff(log(datasets::EuStockMarkets))
  list(
    list(name = "iris", family = "mixture", x = as.matrix(datasets::iris[, 1:4]),
         labels = as.integer(datasets::iris$Species)),
    list(name = "faithful", family = "mixture", x = as.matrix(datasets::faithful),
         labels = NULL),
    list(name = "MASS::crabs", family = "mixture", x = as.matrix(MASS::crabs[, 4:8]),
         labels = as.integer(interaction(MASS::crabs$sp, MASS::crabs$sex))),
    list(name = "mclust::diabetes", family = "mixture",
         x = as.matrix(mclust::diabetes[, 2:4]), labels = as.integer(mclust::diabetes$class)),
    list(name = "mclust::wdbc", family = "mixture", x = as.matrix(mclust::wdbc[, 3:12]),
         labels = as.integer(mclust::wdbc$Diagnosis)),
    list(name = "Seatbelts", family = "series",
         x = cbind(log(seatbelts[, c("DriversKilled", "drivers", "front", "rear")]),
                   seatbelts[, c("kms", "PetrolPrice")]),
         labels = seatbelts[, "law"] + 1L),
    list(name = "EuStockMarkets", family = "series", x = unclass(eu), labels = NULL)
  )
}

simulated_sets <- function() {
  set.seed(2026)
  grid <- rbind(
    data.frame(family = "mixture", n = 100, p = 3, sep = 4, density = 0.3),
    data.frame(family = "mixture", n = 300, p = 3, sep = 2, density = 0.3),
    data.frame(family = "mixture", n = 300, p = 10, sep = 4, density = 0.1),
    data.frame(family = "mixture", n = 300, p = 10, sep = 3, density = 0.3),
    data.frame(family = "mixture", n = 1000, p = 5, sep = 3, density = 0.3),
    data.frame(family = "mixture", n = 300, p = 20, sep = 4, density = 0.1),
    data.frame(family = "series", n = 300, p = 3, sep = 2, density = 0.3),
    data.frame(family = "series", n = 500, p = 6, sep = 2, density = 0.3)
  )
  lapply(seq_len(nrow(grid)), function(r) {
    g <- grid[r, ]
    sim <- if (g$family == "mixture") {
      simulate_mixture(g$n, g$p, g$sep, g$density)
    } else {
      simulate_series(g$n, g$p, g$sep, g$density)
    }
    c(list(
      name = sprintf("sim %s n=%d p=%d sep=%g dens=%g", g$family, g$n, g$p, g$sep, g$density),
      family = g$family
    ), sim)
  })
}

# ---- the arms ------------------------------------------------------------

arms <- list(
  "std, 0.1 I, kmeans, q 0.5" = list(standardize = TRUE, scale = 0.1, start = "kmeans", edge_prob = 0.5),
  # edge_prob NA: about two expected neighbours per variable, whatever p.
  "std, 0.1 I, kmeans, q 2/(p-1)" = list(standardize = TRUE, scale = 0.1, start = "kmeans", edge_prob = NA),
  "std, 0.3 I, kmeans, q 2/(p-1)" = list(standardize = TRUE, scale = 0.3, start = "kmeans", edge_prob = NA),
  "std, I, kmeans, q 2/(p-1)" = list(standardize = TRUE, scale = 1, start = "kmeans", edge_prob = NA),
  "std, 0.1 I, random, q 2/(p-1)" = list(standardize = TRUE, scale = 0.1, start = "random", edge_prob = NA),
  "raw, I, random, q 0.5" = list(standardize = FALSE, scale = 1, start = "random", edge_prob = 0.5)
)

# Area under the ROC curve of `score` for the 0/1 `truth`, ties counting half.
auc <- function(score, truth) {
  pos <- score[truth == 1]
  neg <- score[truth == 0]
  if (length(pos) == 0 || length(neg) == 0) return(NA_real_)
  ranks <- rank(c(pos, neg))
  (sum(ranks[seq_along(pos)]) - length(pos) * (length(pos) + 1) / 2) /
    (length(pos) * length(neg))
}

# Edge probabilities of every observation against its true cluster's graph.
edge_auc <- function(fit, set) {
  if (is.null(set$graphs) || ncol(set$x) < 2) return(NA_real_)
  probs <- edge_probabilities(fit)
  up <- upper.tri(set$graphs[[1]])
  truth <- t(vapply(set$labels, function(k) as.numeric(set$graphs[[k]][up]), numeric(sum(up))))
  auc(as.vector(probs), as.vector(truth))
}

run_arm <- function(set, arm_name, seed) {
  arm <- arms[[arm_name]]
  set.seed(seed)
  fitter <- if (set$family == "mixture") dpm_ggm else ihmm_ggm
  q <- if (is.na(arm$edge_prob)) min(0.5, 2 / max(1, ncol(set$x) - 1)) else arm$edge_prob
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(
    fitter(set$x, n_burn = sweeps, n_reps = sweeps, prior = ggm_prior(scale = arm$scale, edge_prob = q),
           start = arm$start, standardize = arm$standardize, progress = FALSE),
    error = function(e) e
  )
  seconds <- proc.time()[["elapsed"]] - started
  if (inherits(fit, "error")) {
    return(data.frame(dataset = set$name, arm = arm_name, ari = NA_real_, clusters = NA_integer_,
                      edge_auc = NA_real_, seconds = seconds, note = conditionMessage(fit)))
  }
  estimate <- cluster_estimate(fit)
  data.frame(
    dataset = set$name, arm = arm_name,
    ari = if (is.null(set$labels)) NA_real_ else adjusted_rand_index(estimate, set$labels),
    clusters = length(unique(estimate)),
    edge_auc = edge_auc(fit, set), seconds = seconds, note = ""
  )
}

mclust_row <- function(set) {
  fit <- mclust::Mclust(set$x, verbose = FALSE)
  data.frame(
    dataset = set$name, arm = "mclust default",
    ari = if (is.null(set$labels) || is.null(fit)) NA_real_ else
      adjusted_rand_index(fit$classification, set$labels),
    clusters = if (is.null(fit)) NA_integer_ else fit$G, edge_auc = NA_real_,
    seconds = NA_real_, note = ""
  )
}

sets <- c(simulated_sets(), real_sets())
jobs <- expand.grid(set = seq_along(sets), arm = names(arms), stringsAsFactors = FALSE)
rows <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  set <- sets[[jobs$set[j]]]
  run_arm(set, jobs$arm[j], seed = 1000 + jobs$set[j])
}, mc.cores = cores, mc.preschedule = FALSE)
table <- do.call(rbind, c(rows, lapply(sets, mclust_row)))
table$family <- vapply(table$dataset, function(d) {
  sets[[which(vapply(sets, `[[`, "", "name") == d)]]$family
}, "")
table <- table[order(match(table$dataset, vapply(sets, `[[`, "", "name")), table$arm), ]
rownames(table) <- NULL

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
utils::write.csv(table, out_file, row.names = FALSE)

cat(sprintf("%d data sets, %d arms, %d burn-in and %d recorded sweeps; %d cores\n\n",
            length(sets), length(arms), sweeps, sweeps, cores))
print(table[, c("dataset", "arm", "ari", "clusters", "edge_auc", "seconds")], digits = 3)
cat("\nMean ARI and edge AUC per arm (data sets with a known grouping):\n")
means <- stats::aggregate(cbind(ari, edge_auc) ~ arm, data = table, FUN = mean,
                          na.action = stats::na.pass, na.rm = TRUE)
print(means[order(-means$ari), ], digits = 3, row.names = FALSE)
