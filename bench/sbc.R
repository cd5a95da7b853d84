# Simulation-based calibration (Talts, Betancourt, Simpson, Vehtari and
# Gelman 2018) of the mixture samplers where enumeration cannot reach
# (p = 6..10 variables). Each replicate draws the concentration from its
# gamma prior, a partition from the Chinese restaurant process, a
# decomposable graph per cluster from the graph prior, the precision and
# mean of each cluster from the G-Wishart and normal priors, and n
# observations; then runs the sampler on them and ranks the truth among L
# thinned posterior draws. Under a correct sampler every rank is uniform on
# 0..L. Statistics: alpha, the number of clusters, the size of observation
# 1's cluster, whether observations 1 and 2 share a cluster, and three edges
# of observation 1's graph. Ties (discrete statistics) are broken at random.
# Per statistic: a chi-square test of uniformity over 10 bins and the counts.
#
# With start "truth" every chain starts from the true partition, itself a
# draw from the posterior: ranks that stay non-uniform then point to a kernel
# that does not keep the posterior, while ranks that become uniform point to
# slow mixing from the random start.
#
#   make r-install
#   R_LIBS=build/rlib Rscript bench/sbc.R [replicates] [cores] [random|truth] [gibbs,slice] [6,8,10]
suppressPackageStartupMessages(library(chordmix))
source("tests/testthat/helper-exact.R")

args <- commandArgs(trailingOnly = TRUE)
n_rep <- if (length(args) >= 1) as.numeric(args[1]) else 500
cores <- if (length(args) >= 2) as.numeric(args[2]) else max(1, parallel::detectCores() - 2)
start <- if (length(args) >= 3) args[3] else "random"
samplers <- if (length(args) >= 4) strsplit(args[4], ",")[[1]] else c("gibbs", "slice")
dims <- if (length(args) >= 5) as.numeric(strsplit(args[5], ",")[[1]]) else c(6, 8, 10)

n_obs <- 30
n_draws <- 99 # posterior draws per replicate: ranks 0..99, ten bins of ten
thin <- 20
n_burn <- 500
alpha_prior <- c(shape = 2, rate = 2)
mean_weight <- 0.1
df <- 3

# Sparse enough for the rejection below; fewer variables (p >= 3) are
# allowed for diagnosis.
edge_prob_of <- function(p) min(0.5, 2 / (p - 1))

# A decomposable graph from the graph prior, by rejection from independent
# edges: exact, and quick for sparse edge probabilities.
draw_graph <- function(p, q) {
  n_pairs <- p * (p - 1) / 2
  repeat {
    adj <- exact_adjacency(stats::runif(n_pairs) < q, p)
    if (!is.null(exact_decompose(adj))) {
      return(adj)
    }
  }
}

# A G-Wishart precision with identity scale on a decomposable graph:
# K = Phi^T Phi with Phi upper triangular in a perfect elimination order,
# whose free entries are the edges (Atay-Kayis and Massam 2005); without
# fill-in the other entries are zero, Phi_ii^2 ~ chi^2(df + later
# neighbours) and the edge entries N(0, 1).
draw_gwishart <- function(adj, df) {
  p <- nrow(adj)
  peo <- rev(exact_mcs(adj))
  a <- adj[peo, peo, drop = FALSE]
  phi <- matrix(0, p, p)
  for (i in seq_len(p)) {
    later <- which(a[i, ] & seq_len(p) > i)
    phi[i, i] <- sqrt(stats::rchisq(1, df + length(later)))
    phi[i, later] <- stats::rnorm(length(later))
  }
  k <- crossprod(phi)
  back <- order(peo)
  k[back, back, drop = FALSE]
}

draw_crp <- function(n, alpha) {
  z <- 1L
  for (i in seq_len(n - 1) + 1) {
    sizes <- tabulate(z)
    z[i] <- sample.int(length(sizes) + 1, 1, prob = c(sizes, alpha))
  }
  z
}

# The truth and the data of one replicate.
draw_replicate <- function(p, q) {
  alpha <- stats::rgamma(1, alpha_prior[["shape"]], alpha_prior[["rate"]])
  z <- draw_crp(n_obs, alpha)
  x <- matrix(0, n_obs, p)
  graphs <- list()
  for (k in seq_len(max(z))) {
    adj <- draw_graph(p, q)
    graphs[[k]] <- adj
    prec <- draw_gwishart(adj, df)
    root <- chol(prec) # prec = R^T R, so R^-1 e has covariance prec^-1
    mu <- backsolve(root, stats::rnorm(p)) / sqrt(mean_weight)
    rows <- which(z == k)
    noise <- t(backsolve(root, matrix(stats::rnorm(p * length(rows)), p)))
    x[rows, ] <- sweep(noise, 2, mu, `+`)
  }
  edges <- graphs[[z[1]]][t(exact_pairs(p)[, 1:3])]
  list(
    x = x, labels = z, truth = c(
      alpha = alpha, n_clusters = max(z), size_of_1 = sum(z == z[1]),
      same_1_2 = z[1] == z[2], stats::setNames(as.numeric(edges), c("edge 1-2", "edge 1-3", "edge 2-3"))
    )
  )
}

# The rank of the truth among draws, ties broken at random.
rank_of <- function(truth, draws) {
  sum(draws < truth) + sample.int(sum(draws == truth) + 1, 1) - 1
}

run_replicate <- function(r, p, sampler) {
  set.seed(r)
  q <- edge_prob_of(p)
  rep <- draw_replicate(p, q)
  fit <- dpm_ggm(rep$x,
    n_burn = n_burn, n_reps = n_draws * thin, thin = thin, sampler = sampler,
    prior = ggm_prior(df = df, mean_weight = mean_weight, edge_prob = q),
    standardize = FALSE, alpha_prior = alpha_prior,
    start = if (start == "truth") rep$labels else "random", start_clusters = 3,
    progress = FALSE
  )
  labels <- fit$labels
  # Binary statistics need only their counts: the draws with value 1.
  binary_draws <- function(count) rep(c(0, 1), c(n_draws - count, count))
  edge_names <- c("edge 1-2", "edge 1-3", "edge 2-3")
  c(
    alpha = rank_of(rep$truth[["alpha"]], fit$traces$alpha),
    n_clusters = rank_of(rep$truth[["n_clusters"]], fit$traces$n_clusters),
    size_of_1 = rank_of(rep$truth[["size_of_1"]], rowSums(labels == labels[, 1])),
    same_1_2 = rank_of(rep$truth[["same_1_2"]], as.numeric(labels[, 1] == labels[, 2])),
    stats::setNames(vapply(1:3, function(e) {
      rank_of(rep$truth[[edge_names[e]]], binary_draws(fit$edge_counts[1, e]))
    }, numeric(1)), edge_names)
  )
}

cat(sprintf(
  "SBC: %d replicates per setting, n = %d, %d draws (thin %d, burn-in %d), alpha ~ gamma(%g, %g), df %g, mean weight %g, edge_prob min(0.5, 2 / (p - 1)), %s start\n",
  n_rep, n_obs, n_draws, thin, n_burn, alpha_prior[["shape"]], alpha_prior[["rate"]], df, mean_weight,
  start
))
for (sampler in samplers) {
  for (p in dims) {
    started <- Sys.time()
    ranks <- parallel::mclapply(seq_len(n_rep), run_replicate,
      p = p, sampler = sampler,
      mc.cores = cores
    )
    ranks <- do.call(rbind, ranks)
    cat(sprintf(
      "\n%s, p = %d (%.0f s)\n", sampler, p,
      as.numeric(Sys.time() - started, units = "secs")
    ))
    for (s in colnames(ranks)) {
      counts <- tabulate(ranks[, s] %/% 10 + 1, 10)
      test <- suppressWarnings(stats::chisq.test(counts))
      cat(sprintf(
        "  %-11s chi-square p = %.3f%s  bins %s\n", s, test$p.value,
        if (test$p.value < 0.01) " *" else "  ", paste(counts, collapse = " ")
      ))
    }
  }
}
