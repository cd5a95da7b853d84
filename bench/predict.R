# Held-out class prediction on the wine data beside mclust's, in one run.
#
#   R_LIBS=build/rlib:build/peers Rscript bench/predict.R [sweeps]
#
# Needs gclus (the data) and mclust, installed privately (not dependencies).
# Five stratified 70/30 splits of gclus::wine (the class in column 1, 13
# variables); every method fits the 124-125 training rows without their
# classes and gives each held-out row probabilities over its clusters.
#
# Clusters become classes the same way for every method: cluster k's class
# distribution is that of its training rows under the method's hard
# clustering (chordmix: cluster_estimate(); mclust: the MAP classification),
# with one pseudo-row spread by the training class shares pi_c,
#   P(c | k) = (n_kc + pi_c) / (n_k + 1),
# a cluster with no training rows (chordmix's "new") having P(c | k) = pi_c,
# and a held-out row's class probabilities are sum_k P(k | x) P(c | k).
# Log-loss is the mean of -log P(true class | x); ECE the expected
# calibration error over 10 equal bins of the top probability,
# sum_b (n_b / n) |accuracy_b - confidence_b|; "new" the share of held-out
# rows whose most probable cluster is chordmix's new one.
#
# Rows: chordmix with its defaults (k-means start); chordmix started from
# the training classes (an oracle start, to show what prediction gives when
# the chain is not held in a mode that joins two classes); mclust's Mclust
# with the mapping above; MclustDA, which is given the classes (supervised,
# for reference).
suppressPackageStartupMessages(library(chordmix))
for (pkg in c("gclus", "mclust")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop(sprintf("bench/predict.R needs %s: install it into a private library.", pkg))
  }
}
# Mclust looks mclustBIC up on the search path.
suppressPackageStartupMessages(library(mclust))
args <- commandArgs(trailingOnly = TRUE)
sweeps <- if (length(args) > 0) as.integer(args[1]) else 1000L

wine <- get(utils::data("wine", package = "gclus", envir = environment()))
classes <- as.integer(wine[[1]])
x <- as.matrix(wine[, -1])
n_classes <- max(classes)

split_rows <- function(seed) {
  set.seed(seed)
  by_class <- split(seq_along(classes), classes)
  sort(unlist(lapply(by_class, function(i) i[sample.int(length(i), round(0.7 * length(i)))])))
}

class_map <- function(labels, train_classes, k) {
  shares <- tabulate(train_classes, n_classes) / length(train_classes)
  t(vapply(seq_len(k), function(j) {
    counts <- tabulate(train_classes[labels == j], n_classes)
    (counts + shares) / (sum(counts) + 1)
  }, numeric(n_classes)))
}

scores <- function(class_probs, truth) {
  confidence <- apply(class_probs, 1, max)
  correct <- max.col(class_probs, ties.method = "first") == truth
  bins <- cut(confidence, seq(0, 1, 0.1), include.lowest = TRUE)
  gaps <- tapply(seq_along(truth), bins, function(i) length(i) * abs(mean(correct[i]) - mean(confidence[i])))
  c(
    log_loss = -mean(log(class_probs[cbind(seq_along(truth), truth)])),
    ece = sum(gaps, na.rm = TRUE) / length(truth),
    accuracy = mean(correct)
  )
}

chordmix_row <- function(train, test, start, seed) {
  set.seed(seed)
  fit <- dpm_ggm(x[train, ], n_burn = sweeps, n_reps = sweeps, start = start, progress = FALSE)
  labels <- cluster_estimate(fit)
  probs <- predict(fit, x[test, ])
  k <- ncol(probs) - 1
  shares <- tabulate(classes[train], n_classes) / length(train)
  class_probs <- probs %*% rbind(class_map(labels, classes[train], k), shares)
  c(scores(class_probs, classes[test]), new = mean(max.col(probs, ties.method = "first") == k + 1),
    clusters = k)
}

mclust_row <- function(train, test) {
  fit <- mclust::Mclust(x[train, ], verbose = FALSE)
  probs <- stats::predict(fit, x[test, ])$z
  class_probs <- probs %*% class_map(fit$classification, classes[train], ncol(probs))
  c(scores(class_probs, classes[test]), new = NA, clusters = fit$G)
}

mclust_da_row <- function(train, test) {
  fit <- mclust::MclustDA(x[train, ], classes[train], verbose = FALSE)
  class_probs <- stats::predict(fit, x[test, ])$z
  c(scores(class_probs, classes[test]), new = NA, clusters = n_classes)
}

methods <- c("chordmix", "chordmix, class start", "mclust Mclust", "mclust MclustDA")
rows <- list()
for (seed in 1:5) {
  train <- split_rows(seed)
  test <- setdiff(seq_along(classes), train)
  rows[[seed]] <- rbind(
    chordmix_row(train, test, "kmeans", seed),
    chordmix_row(train, test, classes[train], seed),
    suppressWarnings(mclust_row(train, test)),
    suppressWarnings(mclust_da_row(train, test))
  )
}

cat(sprintf("gclus::wine, 5 stratified 70/30 splits, chordmix %s + %s sweeps\n\n", sweeps, sweeps))
for (seed in 1:5) {
  cat(sprintf("split %d\n", seed))
  table <- data.frame(method = methods, round(rows[[seed]], 3), check.names = FALSE)
  print(table, row.names = FALSE)
  cat("\n")
}
cat("mean over the splits\n")
mean_table <- Reduce(`+`, rows) / length(rows)
print(data.frame(method = methods, round(mean_table, 3), check.names = FALSE), row.names = FALSE)
