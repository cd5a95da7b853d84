# The panel behind the package's defaults: which prior (scale, mean weight,
# edge probability) recovers clusters, graphs and segments best.
#
#   R_LIBS=build/rlib Rscript bench/panel.R [output.csv]
#
# Every fitting arm below runs on every data set with four chains, started as
# `chains = 4` starts them (k-means with 2, 5, 7 and 10 centres), each with
# PANEL_SWEEPS burn-in and as many recorded sweeps (500 by default): simulated
# mixtures and series of Gaussian graphical models (n from 100 to 1000, p from
# 3 to 30, several separations and graph densities) and real data sets with
# known classes, with mclust's default fit beside each clustering.  Each row
# of the table is one data set and arm: the adjusted Rand index (ARI) of the
# point estimate of the four chains pooled against the known grouping, the
# smallest ARI of a single chain's estimate, the number of clusters of the
# pooled estimate, for simulated data the area under the ROC curve of the edge
# probabilities against the true graphs, and the seconds one chain took on
# average.  Each chain runs on one thread, as the chains themselves fill the
# cores (four threads a chain would oversubscribe them many times over, and
# OpenMP's waits then cost more than the sweeps).  The table is written to
# inst/extdata/defaults-panel.csv (or the file given), which the vignette
# shows.  PANEL_CORES sets the parallel jobs,
# PANEL_ARMS and PANEL_SETS (regular expressions) select arms and data sets.
#
# The real sets need MASS, mclust, gclus, palmerpenguins, dslabs and mlbench;
# install the ones missing into a private library, for example
#   Rscript -e 'install.packages(c("gclus", "dslabs"), lib = "/tmp/peers")'
# and run with R_LIBS=/tmp/peers:build/rlib.
suppressPackageStartupMessages({
  library(chordmix)
  library(mclust)
})

args <- commandArgs(trailingOnly = TRUE)
out_file <- if (length(args) >= 1) args[[1]] else "inst/extdata/defaults-panel.csv"
sweeps <- as.integer(Sys.getenv("PANEL_SWEEPS", "500"))
cores <- as.integer(Sys.getenv("PANEL_CORES", min(9L, max(1L, parallel::detectCores() - 1L))))
arm_filter <- Sys.getenv("PANEL_ARMS", ".")
set_filter <- Sys.getenv("PANEL_SETS", ".")
source("bench/data-sets.R")

# ---- the arms ------------------------------------------------------------

# Each arm gives the prior's scale (a function of the number of variables p
# and the standardised data x), mean weight and edge probability (functions
# of p), and may give its degrees of freedom; every arm starts from k-means
# on standardised data.  An arm's NULL (or missing df) is the package's
# default.
sparse_q <- function(p) min(0.5, 2 / max(1, p - 1))
sparser_q <- function(p) min(0.5, 1 / max(1, p - 1))
# One number g ties scale and mean weight: clusters that each fill 1 / g of
# the standardised data's volume have a share w = g^(-2/p) of its variance
# in every direction (the prior scale, w times the identity), the rest lying
# between their means (a mean weight of w / (1 - w)).
volume_arm <- function(g, edge_prob) {
  w <- function(p) g^(-2 / p)
  list(scale = function(p, x) w(p), mean_weight = function(p) w(p) / (1 - w(p)),
       edge_prob = edge_prob)
}
# The same share w times the data's within-cluster shape in place of the
# identity (the package's rule, see ?ggm_prior).
shape_arm <- function(g, edge_prob) {
  arm <- volume_arm(g, edge_prob)
  arm$scale <- function(p, x) g^(-2 / p) * chordmix:::default_scale_shape(scale(x))
  arm
}
arms <- list(
  # The defaults: g 10 with the within-cluster shape, q 1/(p-1).
  "g 10 shape, q 1/(p-1)" = list(scale = function(p, x) NULL, mean_weight = function(p) NULL,
                                 edge_prob = function(p) NULL),
  "g 30 shape, q 1/(p-1)" = shape_arm(30, sparser_q),
  # The defaults with a light mean weight, which ties the clusters' means
  # less to their precisions.
  "g 10 shape, k0 0.05, q 1/(p-1)" = list(scale = function(p, x) NULL, mean_weight = 0.05,
                                          edge_prob = function(p) NULL),
  # The defaults with a firmer precision prior: 8 degrees of freedom, not 3.
  "g 10 shape, df 8, q 1/(p-1)" = list(df = 8, scale = function(p, x) NULL,
                                       mean_weight = function(p) NULL, edge_prob = function(p) NULL),
  # The defaults before the volume rule.
  "0.1 I, k0 0.01, q 2/(p-1)" = list(scale = function(p, x) 0.1, mean_weight = 0.01,
                                     edge_prob = sparse_q),
  "10^(-2/p) I, k0 1, q 1/(p-1)" = list(scale = function(p, x) 10^(-2 / p), mean_weight = 1,
                                        edge_prob = sparser_q),
  "g 10, q 1/(p-1)" = volume_arm(10, sparser_q),
  "g 30, q 2/(p-1)" = volume_arm(30, sparse_q),
  # The defaults before the within-cluster shape.
  "g 30, q 1/(p-1)" = volume_arm(30, sparser_q)
)
arms <- arms[grepl(arm_filter, names(arms))]

# Area under the ROC curve of `score` for the 0/1 `truth`, ties counting half.
auc <- function(score, truth) {
  pos <- score[truth == 1]
  neg <- score[truth == 0]
  if (length(pos) == 0 || length(neg) == 0) return(NA_real_)
  ranks <- rank(c(pos, neg))
  (sum(ranks[seq_along(pos)]) - length(pos) * (length(pos) + 1) / 2) /
    (as.double(length(pos)) * length(neg))
}

# Edge probabilities of every observation against its true cluster's graph.
edge_auc <- function(fit, set) {
  if (is.null(set$graphs) || ncol(set$x) < 2) return(NA_real_)
  probs <- edge_probabilities(fit)
  up <- upper.tri(set$graphs[[1]])
  truth <- t(vapply(set$labels, function(k) as.numeric(set$graphs[[k]][up]), numeric(sum(up))))
  auc(as.vector(probs), as.vector(truth))
}

arm_prior <- function(arm, x) {
  p <- ncol(x)
  mean_weight <- if (is.function(arm$mean_weight)) arm$mean_weight(p) else arm$mean_weight
  fields <- list(df = arm$df, scale = arm$scale(p, x), mean_weight = mean_weight,
                 edge_prob = arm$edge_prob(p))
  do.call(ggm_prior, fields[!vapply(fields, is.null, logical(1))])
}

# One chain of one arm on one set, started as chain `chain` of `chains = 4`.
run_chain <- function(set, arm_name, chain, seed) {
  arm <- arms[[arm_name]]
  set.seed(seed)
  prior <- arm_prior(arm, set$x)
  started <- proc.time()[["elapsed"]]
  fit <- tryCatch(
    if (set$family == "mixture") {
      dpm_ggm(set$x, n_burn = sweeps, n_reps = sweeps, prior = prior,
              start_clusters = chain_starts[chain], progress = FALSE, threads = 1)
    } else {
      ihmm_ggm(set$x, n_burn = sweeps, n_reps = sweeps, prior = prior,
               start_states = chain_starts[chain], progress = FALSE, threads = 1)
    },
    error = function(e) e
  )
  list(fit = fit, seconds = proc.time()[["elapsed"]] - started)
}

summarise_arm <- function(set, arm_name, chains) {
  fits <- lapply(chains, `[[`, "fit")
  seconds <- mean(vapply(chains, `[[`, 0, "seconds"))
  failed <- vapply(fits, inherits, logical(1), "error")
  if (any(failed)) {
    return(data.frame(dataset = set$name, arm = arm_name, ari = NA_real_, min_chain_ari = NA_real_,
                      clusters = NA_integer_, edge_auc = NA_real_, seconds = seconds,
                      note = conditionMessage(fits[[which(failed)[1]]])))
  }
  pooled <- do.call(pool_chains, unname(fits))
  estimate <- cluster_estimate(pooled)
  ari_of <- function(labels) {
    if (is.null(set$labels)) NA_real_ else adjusted_rand_index(labels, set$labels)
  }
  chain_ari <- vapply(fits, function(f) ari_of(cluster_estimate(f)), numeric(1))
  data.frame(
    dataset = set$name, arm = arm_name, ari = ari_of(estimate),
    min_chain_ari = if (is.null(set$labels)) NA_real_ else min(chain_ari),
    clusters = length(unique(estimate)), edge_auc = edge_auc(pooled, set),
    seconds = seconds, note = ""
  )
}

reference_rows <- function(set) {
  fit <- mclust::Mclust(set$x, verbose = FALSE)
  ari_of <- function(labels) {
    if (is.null(set$labels)) NA_real_ else adjusted_rand_index(labels, set$labels)
  }
  rows <- data.frame(
    dataset = set$name, arm = "mclust default",
    ari = if (is.null(fit)) NA_real_ else ari_of(fit$classification), min_chain_ari = NA_real_,
    clusters = if (is.null(fit)) NA_integer_ else fit$G, edge_auc = NA_real_,
    seconds = NA_real_, note = ""
  )
  if (!is.null(set$oracle)) {
    rows <- rbind(rows, data.frame(
      dataset = set$name, arm = "true parameters", ari = ari_of(set$oracle),
      min_chain_ari = NA_real_, clusters = length(unique(set$oracle)), edge_auc = NA_real_,
      seconds = NA_real_, note = ""
    ))
  }
  rows
}

sets <- c(simulated_sets(), real_sets())
sets <- sets[grepl(set_filter, vapply(sets, `[[`, "", "name"))]
jobs <- expand.grid(chain = seq_along(chain_starts), arm = names(arms), set = seq_along(sets),
                    stringsAsFactors = FALSE)
# The slowest sets first, so that the last jobs to finish are short ones.
jobs <- jobs[order(-vapply(sets, function(s) nrow(s$x) * ncol(s$x)^2, 0)[jobs$set]), ]
runs <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  run_chain(sets[[jobs$set[j]]], jobs$arm[j], jobs$chain[j], seed = 1000 * jobs$set[j] + jobs$chain[j])
}, mc.cores = cores, mc.preschedule = FALSE)
# The point estimates take longer than some fits: in parallel as well.
rows <- parallel::mclapply(split(seq_len(nrow(jobs)), paste(jobs$set, jobs$arm)), function(js) {
  summarise_arm(sets[[jobs$set[js[1]]]], jobs$arm[js[1]], runs[js])
}, mc.cores = cores, mc.preschedule = FALSE)
table <- do.call(rbind, c(rows, lapply(sets, reference_rows)))
names_of_sets <- vapply(sets, `[[`, "", "name")
table$family <- vapply(sets, `[[`, "", "family")[match(table$dataset, names_of_sets)]
classes <- vapply(sets, function(s) if (is.null(s$labels)) NA_integer_ else length(unique(s$labels)), 1L)
table$classes <- classes[match(table$dataset, names_of_sets)]
table <- table[order(match(table$dataset, names_of_sets), table$arm), ]
rownames(table) <- NULL

dir.create(dirname(out_file), showWarnings = FALSE, recursive = TRUE)
utils::write.csv(table, out_file, row.names = FALSE)

cat(sprintf("%d data sets, %d arms, 4 chains of %d burn-in and %d recorded sweeps; %d cores\n\n",
            length(sets), length(arms), sweeps, sweeps, cores))
print(table[, c("dataset", "arm", "ari", "min_chain_ari", "clusters", "edge_auc", "seconds")],
      digits = 3)
cat("\nMean ARI and edge AUC per arm (data sets with a known grouping):\n")
means <- stats::aggregate(cbind(ari, edge_auc) ~ arm, data = table, FUN = mean,
                          na.action = stats::na.pass, na.rm = TRUE)
print(means[order(-means$ari), ], digits = 3, row.names = FALSE)

# The real mixtures against mclust: mean ARI, the sets more than 0.05 below
# it, and the sets whose number of clusters is within one of the classes'.
real <- table[table$family == "mixture" & !grepl("^sim", table$dataset) & !is.na(table$ari), ]
peer <- real[real$arm == "mclust default", c("dataset", "ari")]
real$mclust_ari <- peer$ari[match(real$dataset, peer$dataset)]
goals <- do.call(rbind, lapply(split(real, real$arm), function(r) {
  data.frame(arm = r$arm[1], mean_ari = mean(r$ari), mclust_mean_ari = mean(r$mclust_ari),
             below_mclust = sum(r$ari < r$mclust_ari - 0.05),
             k_within_one = sprintf("%d of %d", sum(abs(r$clusters - r$classes) <= 1), nrow(r)))
}))
cat("\nReal mixtures with classes, against mclust:\n")
print(goals[order(-goals$mean_ari), ], digits = 3, row.names = FALSE)
