# The exact posterior of the documented model on tiny data, by enumeration:
# every decomposable graph of a block, every set partition of the
# observations (mixture) and every canonical state sequence (infinite HMM).
# Written apart from the package's code, so that the samplers can be judged
# against it; bench/exact.R and bench/sbc.R source this file as well.

# ---- Graphs -----------------------------------------------------------------

# The vertex pairs in the package's edge order 1-2, 1-3, ..., (p-1)-p.
exact_pairs <- function(p) {
  if (p < 2) matrix(integer(), 2, 0) else utils::combn(p, 2)
}

exact_adjacency <- function(edges, p) {
  adj <- matrix(FALSE, p, p)
  on <- exact_pairs(p)[, as.logical(edges), drop = FALSE]
  adj[cbind(on[1, ], on[2, ])] <- TRUE
  adj[cbind(on[2, ], on[1, ])] <- TRUE
  adj
}

# Maximum cardinality search (Tarjan and Yannakakis 1984): each next vertex
# has the most already-numbered neighbours, ties to the lowest index.
exact_mcs <- function(adj) {
  p <- nrow(adj)
  numbered <- logical(p)
  weight <- integer(p)
  order <- integer(p)
  for (i in seq_len(p)) {
    free <- which(!numbered)
    v <- free[which.max(weight[free])]
    order[i] <- v
    numbered[v] <- TRUE
    weight <- weight + adj[v, ]
  }
  order
}

# The cliques of a decomposable graph in a perfect sequence and their
# separators (empty ones dropped, as they add nothing), or NULL when the graph
# is not decomposable: it is iff every vertex's earlier-numbered neighbours in
# a maximum cardinality search are all joined.
exact_decompose <- function(adj) {
  order <- exact_mcs(adj)
  sets <- vector("list", length(order))
  for (i in seq_along(order)) {
    v <- order[i]
    earlier <- order[seq_len(i - 1)]
    pa <- earlier[adj[v, earlier]]
    if (length(pa) > 1 && !all(adj[pa, pa][upper.tri(diag(length(pa)))])) {
      return(NULL)
    }
    sets[[i]] <- sort(c(pa, v))
  }
  # The maximal sets, in the search order, are the cliques in perfect order
  # (the sets are distinct: each holds its own vertex and earlier ones).
  maximal <- vapply(seq_along(sets), function(i) {
    !any(vapply(seq_along(sets), function(j) {
      j != i && all(sets[[i]] %in% sets[[j]])
    }, logical(1)))
  }, logical(1))
  cliques <- sets[maximal]
  separators <- list()
  seen <- integer()
  for (clique in cliques) {
    s <- intersect(clique, seen)
    if (length(s) > 0) separators[[length(separators) + 1]] <- sort(s)
    seen <- union(seen, clique)
  }
  list(cliques = cliques, separators = separators)
}

# Every decomposable graph on p vertices with its edges, cliques, separators
# and log prior probability (edges independent with probability q, then
# restricted to decomposable graphs).
exact_graphs <- function(p, q) {
  n_pairs <- p * (p - 1) / 2
  codes <- seq_len(2^n_pairs) - 1
  graphs <- list()
  for (code in codes) {
    edges <- as.integer(bitwAnd(code, 2^(seq_len(n_pairs) - 1)) > 0)
    dec <- exact_decompose(exact_adjacency(edges, p))
    if (is.null(dec)) next
    graphs[[length(graphs) + 1]] <- c(list(edges = edges), dec)
  }
  n_edges <- vapply(graphs, function(g) sum(g$edges), numeric(1))
  log_w <- n_edges * log(q) + (n_pairs - n_edges) * log(1 - q)
  log_prior <- log_w - exact_log_sum_exp(log_w)
  for (i in seq_along(graphs)) graphs[[i]]$log_prior <- log_prior[i]
  attr(graphs, "table") <- exact_graph_table(graphs, p)
  graphs
}

# The index (from 1) of a vertex set among the 2^p subsets, by its bits.
exact_set_index <- function(s) sum(2^(s - 1)) + 1

# Every graph as a row of coefficients over the vertex subsets: +1 for each
# clique, -1 for each separator.  A graph's normaliser, and so its marginal
# likelihood, is that row times the subsets' terms, which a block needs only
# once for all its graphs.
exact_graph_table <- function(graphs, p) {
  coef <- matrix(0, length(graphs), 2^p)
  for (i in seq_along(graphs)) {
    for (s in graphs[[i]]$cliques) coef[i, exact_set_index(s)] <- coef[i, exact_set_index(s)] + 1
    for (s in graphs[[i]]$separators) coef[i, exact_set_index(s)] <- coef[i, exact_set_index(s)] - 1
  }
  used <- which(colSums(coef != 0) > 0)
  sets <- lapply(used - 1, function(code) which(bitwAnd(code, 2^(seq_len(p) - 1)) > 0))
  list(
    coef = coef[, used, drop = FALSE], sets = sets,
    edges = do.call(rbind, lapply(graphs, `[[`, "edges")),
    log_prior = vapply(graphs, `[[`, numeric(1), "log_prior")
  )
}

exact_log_sum_exp <- function(x) {
  m <- max(x)
  if (!is.finite(m)) {
    return(m)
  }
  m + log(sum(exp(x - m)))
}

# ---- Marginal likelihood ------------------------------------------------------

exact_lmvgamma <- function(a, k) {
  k * (k - 1) / 4 * log(pi) + sum(lgamma(a - (seq_len(k) - 1) / 2))
}

# log I(b, D) of a complete k x k block: the normaliser of
# |K|^((b - 2) / 2) exp(-tr(K D) / 2).
exact_log_i <- function(b, d) {
  k <- nrow(d)
  if (k == 0) {
    return(0)
  }
  a <- (b + k - 1) / 2
  (b + k - 1) * k / 2 * log(2) -
    a * as.numeric(determinant(d, logarithm = TRUE)$modulus) + exact_lmvgamma(a, k)
}

exact_log_i_graph <- function(graph, b, d) {
  term <- function(s) exact_log_i(b, d[s, s, drop = FALSE])
  sum(vapply(graph$cliques, term, numeric(1))) -
    sum(vapply(graph$separators, term, numeric(1)))
}

# The posterior scale D_m of the rows x under the prior.
exact_post_scale <- function(x, prior) {
  m <- nrow(x)
  xbar <- colMeans(x)
  centred <- sweep(x, 2, xbar)
  dev <- xbar - prior$mean
  prior$scale + crossprod(centred) + m * prior$mean_weight / (m + prior$mean_weight) * tcrossprod(dev)
}

# log p(x | G) for the rows x (m x p) of one block.
exact_log_ml <- function(x, graph, prior) {
  m <- nrow(x)
  p <- ncol(x)
  k0 <- prior$mean_weight
  -m * p / 2 * log(2 * pi) + p / 2 * log(k0 / (k0 + m)) +
    exact_log_i_graph(graph, prior$df + m, exact_post_scale(x, prior)) -
    exact_log_i_graph(graph, prior$df, prior$scale)
}

# A block's marginal over graphs, with the posterior probability of each edge
# of its graph.  The graphs' sums factorise over their cliques and
# separators (exact_graph_table), so each vertex subset's term is taken once.
exact_block <- function(x, prior, graphs) {
  table <- attr(graphs, "table")
  m <- nrow(x)
  p <- ncol(x)
  k0 <- prior$mean_weight
  post <- exact_post_scale(x, prior)
  term <- vapply(table$sets, function(s) {
    exact_log_i(prior$df + m, post[s, s, drop = FALSE]) -
      exact_log_i(prior$df, prior$scale[s, s, drop = FALSE])
  }, numeric(1))
  lp <- table$log_prior - m * p / 2 * log(2 * pi) + p / 2 * log(k0 / (k0 + m)) +
    as.vector(table$coef %*% term)
  log_marginal <- exact_log_sum_exp(lp)
  w <- exp(lp - log_marginal)
  list(log_marginal = log_marginal, edge_prob = colSums(w * table$edges))
}

# The prior as the samplers read it when the data are fitted as they are.
exact_prior <- function(p, df = 3, scale = 1, mean = 0, mean_weight = 0.01, edge_prob = 0.5) {
  list(
    df = df, scale = if (is.matrix(scale)) scale else scale * diag(p),
    mean = rep_len(mean, p), mean_weight = mean_weight, edge_prob = edge_prob
  )
}

# ---- Set partitions and sequences ---------------------------------------------

# Every restricted growth string of length n (labels by first appearance),
# one per row: the set partitions of n items, or the canonical state
# sequences of n steps.
exact_partitions <- function(n) {
  rows <- list(1L)
  if (n > 1) {
    for (i in 2:n) {
      rows <- unlist(lapply(rows, function(r) {
        lapply(seq_len(max(r) + 1), function(k) c(r, k))
      }), recursive = FALSE)
    }
  }
  do.call(rbind, rows)
}

exact_key <- function(labels) paste(labels, collapse = "")

# log of the CRP weight alpha^K Gamma(alpha) / Gamma(alpha + n) for K blocks,
# averaged over a gamma prior on alpha when given one.
exact_log_crp_k <- function(k, n, alpha = 1, alpha_prior = NULL) {
  if (is.null(alpha_prior)) {
    return(k * log(alpha) + lgamma(alpha) - lgamma(alpha + n))
  }
  shape <- alpha_prior[["shape"]]
  rate <- alpha_prior[["rate"]]
  # Scaled by its value at the prior mean so that integrate() sees numbers
  # near one.
  at <- shape / rate
  ref <- k * log(at) + lgamma(at) - lgamma(at + n)
  f <- function(a) exp(k * log(a) + lgamma(a) - lgamma(a + n) - ref + stats::dgamma(a, shape, rate, log = TRUE))
  ref + log(stats::integrate(f, 0, Inf, rel.tol = 1e-10, subdivisions = 1000L)$value)
}

# The exact posterior of a labelling model over the rows of x: prior(labels)
# gives the log prior of each canonical labelling. Returns the labellings,
# their posterior probabilities, and for each row the posterior probability
# of every edge of its block's graph.
exact_posterior <- function(x, prior, log_prior_of) {
  x <- as.matrix(x)
  n <- nrow(x)
  p <- ncol(x)
  graphs <- exact_graphs(p, prior$edge_prob)
  parts <- exact_partitions(n)
  cache <- new.env()
  block <- function(rows) {
    key <- exact_key(rows)
    if (is.null(cache[[key]])) cache[[key]] <- exact_block(x[rows, , drop = FALSE], prior, graphs)
    cache[[key]]
  }
  n_pairs <- p * (p - 1) / 2
  log_post <- numeric(nrow(parts))
  for (r in seq_len(nrow(parts))) {
    z <- parts[r, ]
    log_post[r] <- log_prior_of(z) +
      sum(vapply(seq_len(max(z)), function(k) block(which(z == k))$log_marginal, numeric(1)))
  }
  prob <- exp(log_post - exact_log_sum_exp(log_post))
  edge_prob <- matrix(0, n, n_pairs, dimnames = list(NULL, exact_edge_names(p)))
  for (r in seq_len(nrow(parts))) {
    z <- parts[r, ]
    for (i in seq_len(n)) {
      edge_prob[i, ] <- edge_prob[i, ] + prob[r] * block(which(z == z[i]))$edge_prob
    }
  }
  list(
    labels = parts, keys = apply(parts, 1, exact_key), prob = prob,
    p_one = prob[apply(parts, 1, max) == 1], edge_prob = edge_prob
  )
}

exact_edge_names <- function(p) {
  pairs <- exact_pairs(p)
  paste0("V", pairs[1, ], "-V", pairs[2, ])[seq_len(ncol(pairs))]
}

# The Dirichlet-process mixture: alpha fixed, or with a gamma prior
# c(shape =, rate =) integrated out.
exact_dpm <- function(x, prior, alpha = 1, alpha_prior = NULL) {
  n <- nrow(as.matrix(x))
  log_k <- vapply(seq_len(n), exact_log_crp_k, numeric(1),
    n = n, alpha = alpha, alpha_prior = alpha_prior
  )
  exact_posterior(x, prior, function(z) {
    log_k[max(z)] + sum(lgamma(tabulate(z)))
  })
}

# ---- Infinite HMM prior --------------------------------------------------------

# The prior probability of the canonical sequence z under the (sticky)
# HDP-HMM, summed over the seatings of the Chinese restaurant franchise:
# z[1] is a customer of the top level; each transition t -> t + 1 is a
# customer of restaurant z[t], who joins a table of dish z[t + 1] (in
# proportion to its customers) or opens one (in proportion to alpha + kappa),
# whose dish is z[t] with probability kappa / (alpha + kappa) (an override,
# not a top-level customer) and otherwise ordered from the top level: dish k
# in proportion to its top-level customers, a new dish to gamma.
# alpha, gamma and kappa may be vectors of equal length (a grid for
# integrating over them); the result is then a vector.
exact_hmm_prior <- function(z, alpha, gamma, kappa = 0) {
  n_grid <- max(length(alpha), length(gamma), length(kappa))
  alpha <- rep_len(alpha, n_grid)
  gamma <- rep_len(gamma, n_grid)
  kappa <- rep_len(kappa, n_grid)
  rho <- kappa / (alpha + kappa)
  # tables[[j]]: a list of c(customers, dish) of restaurant j.
  walk <- function(t, top, tables) {
    if (t == length(z)) {
      return(rep(1, n_grid))
    }
    j <- z[t]
    k <- z[t + 1]
    here <- tables[[j]]
    n_j <- sum(vapply(here, `[`, numeric(1), 1))
    denom <- n_j + alpha + kappa
    total <- rep(0, n_grid)
    for (i in seq_along(here)) {
      if (here[[i]][2] != k) next
      seated <- tables
      seated[[j]][[i]][1] <- here[[i]][1] + 1
      total <- total + here[[i]][1] / denom * walk(t + 1, top, seated)
    }
    opened <- tables
    opened[[j]][[length(here) + 1]] <- c(1, k)
    new_table <- (alpha + kappa) / denom
    if (k == j) {
      total <- total + new_table * rho * walk(t + 1, top, opened)
    }
    ordered <- top
    ordered[k] <- if (k > length(top)) 1 else top[k] + 1
    from_top <- if (k > length(top)) gamma else top[k]
    total + new_table * (1 - rho) * from_top / (sum(top) + gamma) * walk(t + 1, ordered, opened)
  }
  n_states <- max(z)
  walk(1, top = 1, tables = replicate(n_states, list(), simplify = FALSE))
}

# Nodes and weights of the midpoint rule in the probability scale of a gamma
# prior, for averaging a smooth bounded function of the concentration.
exact_gamma_nodes <- function(prior, n_nodes) {
  stats::qgamma((seq_len(n_nodes) - 0.5) / n_nodes, prior[["shape"]], prior[["rate"]])
}

# The log prior of every canonical sequence of T steps, concentrations fixed
# or averaged over gamma priors (a product grid of midpoint nodes).
exact_hmm_log_priors <- function(n_steps, alpha = 1, gamma = 1, kappa = 0,
                                 alpha_prior = NULL, gamma_prior = NULL, n_nodes = 200) {
  a <- if (is.null(alpha_prior)) alpha else exact_gamma_nodes(alpha_prior, n_nodes)
  g <- if (is.null(gamma_prior)) gamma else exact_gamma_nodes(gamma_prior, n_nodes)
  grid <- expand.grid(a = a, g = g)
  seqs <- exact_partitions(n_steps)
  log_p <- apply(seqs, 1, function(z) log(mean(exact_hmm_prior(z, grid$a, grid$g, kappa))))
  stats::setNames(log_p, apply(seqs, 1, exact_key))
}

# The exact posterior of the infinite HMM over the series x.
exact_ihmm <- function(x, prior, alpha = 1, gamma = 1, kappa = 0, alpha_prior = NULL,
                       gamma_prior = NULL) {
  log_priors <- exact_hmm_log_priors(nrow(as.matrix(x)), alpha, gamma, kappa,
    alpha_prior = alpha_prior, gamma_prior = gamma_prior
  )
  exact_posterior(x, prior, function(z) log_priors[[exact_key(z)]])
}

# ---- Samplers against the enumeration -------------------------------------------

# A case: the data `x`, the `prior` (a ggm_prior()), `model` "dpm" or
# "ihmm", the `sampler` ("gibbs" or "slice" for a mixture, "gibbs" or
# "beam" for the HMM), and the concentrations: `alpha` (and `gamma` for the
# HMM) held fixed, or given gamma priors `alpha_prior` (and `gamma_prior`),
# c(shape =, rate =); the HMM's self-transition weight `kappa` is held fixed
# (0: the plain HDP-HMM), and `run_moves` run moves follow each sweep.
exact_case <- function(name, x, prior = ggm_prior(mean_weight = 1), model = "dpm",
                       sampler = "gibbs", alpha = 1, gamma = 1, alpha_prior = NULL,
                       gamma_prior = NULL, kappa = 0, run_moves = 0) {
  list(
    name = name, x = as.matrix(x), prior = prior, model = model, sampler = sampler,
    alpha = alpha, gamma = gamma, alpha_prior = alpha_prior, gamma_prior = gamma_prior,
    kappa = kappa, run_moves = run_moves
  )
}

# The exact answer of a case, from the prior the package resolves for the
# data as fitted (the identity scale and zero mean unless given).
exact_answer <- function(case) {
  p <- ncol(case$x)
  pr <- case$prior
  prior <- exact_prior(p,
    df = pr$df, scale = if (is.null(pr$scale)) 1 else pr$scale,
    mean = if (is.null(pr$mean)) 0 else pr$mean, mean_weight = pr$mean_weight,
    edge_prob = pr$edge_prob
  )
  if (case$model == "dpm") {
    exact_dpm(case$x, prior, alpha = case$alpha, alpha_prior = case$alpha_prior)
  } else {
    exact_ihmm(case$x, prior,
      alpha = case$alpha, gamma = case$gamma, kappa = case$kappa,
      alpha_prior = case$alpha_prior, gamma_prior = case$gamma_prior
    )
  }
}

# One chain of a case: per canonical labelling the share of kept sweeps, and
# the share of kept sweeps with each edge in observation 1's graph.
exact_chain <- function(case, n_burn, n_sweeps, seed, keys) {
  set.seed(seed)
  common <- list(
    case$x,
    n_burn = n_burn, n_reps = n_sweeps, prior = case$prior, standardize = FALSE,
    start = "random", progress = FALSE, keep_labels = TRUE,
    alpha_prior = case$alpha_prior, alpha_start = case$alpha, threads = 1L
  )
  fit <- if (case$model == "dpm") {
    do.call(chordmix::dpm_ggm, c(common, list(
      sampler = case$sampler,
      start_clusters = min(2, nrow(case$x))
    )))
  } else {
    do.call(chordmix::ihmm_ggm, c(common, list(
      gamma_prior = case$gamma_prior, gamma_start = case$gamma,
      kappa_prior = NULL, kappa_start = case$kappa,
      sampler = case$sampler, start_states = 2, run_moves = case$run_moves
    )))
  }
  # Relabelled by first appearance, whatever the fit's numbering.
  canon <- apply(fit$labels, 1, function(z) exact_key(match(z, unique(z))))
  list(
    part = as.numeric(table(factor(canon, levels = keys))) / fit$n_kept,
    outside = mean(!canon %in% keys),
    edge = fit$edge_counts[1, ] / fit$n_kept
  )
}

# Runs `chains` independent chains of a case (on `cores` cores) and sets them
# against the exact posterior:
# * tv: the total-variation distance between the pooled label frequencies
#   and the exact posterior over canonical labellings;
# * tv_noise: the yardstick of tv, the expected TV distance between the exact
#   posterior and the frequencies of an exact sample of the chains' effective
#   size. That size is chains x sweeps over the inflation of the variance of
#   the frequencies, estimated from the spread between chains, relative to
#   independent draws (summed over labellings);
# * for P(one block) and each edge of observation 1: the exact value, the
#   pooled estimate and its standard error from the spread between chains.
# A case passes when tv <= 3 tv_noise and every scalar is within `z_max`
# standard errors plus `slack`: the short runs of the tests need the slack,
# the long runs of the bench hold a scalar to its standard errors.
exact_compare <- function(case, chains = 20, n_sweeps = 20000, n_burn = 500, cores = 2,
                          seed = 1, slack = 0.005, z_max = 3, exact = exact_answer(case)) {
  runs <- parallel::mclapply(seq_len(chains), function(c) {
    exact_chain(case, n_burn, n_sweeps, seed = 1000 * seed + c, keys = exact$keys)
  }, mc.cores = cores, mc.set.seed = FALSE)
  failed <- vapply(runs, inherits, logical(1), "try-error")
  if (any(failed)) stop(runs[[which(failed)[1]]])
  part <- do.call(rbind, lapply(runs, `[[`, "part"))
  pooled <- colMeans(part)
  tv <- 0.5 * sum(abs(pooled - exact$prob)) + 0.5 * mean(vapply(runs, `[[`, numeric(1), "outside"))
  # The variance of one chain's frequencies, against that of n_sweeps
  # independent draws.
  inflation <- if (chains > 1 && length(pooled) > 1) {
    sum(apply(part, 2, stats::var)) / max(sum(pooled * (1 - pooled)) / n_sweeps, 1e-300)
  } else {
    1
  }
  n_eff <- max(1, round(chains * n_sweeps / max(inflation, 1e-12)))
  draws <- stats::rmultinom(400, n_eff, exact$prob)
  tv_noise <- mean(0.5 * colSums(abs(draws / n_eff - exact$prob)))
  one <- which(apply(exact$labels, 1, max) == 1)
  edges <- do.call(rbind, lapply(runs, `[[`, "edge"))
  scalars <- data.frame(
    quantity = c("P(one block)", if (ncol(exact$edge_prob) > 0) paste("edge", colnames(exact$edge_prob), "of 1")),
    exact = c(exact$prob[one], exact$edge_prob[1, ]),
    estimate = c(pooled[one], colMeans(edges)),
    se = c(stats::sd(part[, one]), apply(edges, 2, stats::sd)) / sqrt(chains),
    row.names = NULL
  )
  scalars$z <- (scalars$estimate - scalars$exact) / pmax(scalars$se, 1e-12)
  scalars$pass <- abs(scalars$estimate - scalars$exact) <= z_max * scalars$se + slack
  list(
    case = case$name, model = case$model,
    sampler = if (case$model == "dpm") case$sampler else paste("hmm", case$sampler),
    tv = tv, tv_noise = tv_noise, n_eff = n_eff, scalars = scalars,
    pass = tv <= 3 * tv_noise && all(scalars$pass)
  )
}

# One line of a comparison for messages and the bench table.
exact_format <- function(res) {
  s <- res$scalars
  sprintf(
    "%-24s %-6s TV %.4f (noise %.4f, n_eff %d)  %s  %s", res$case, res$sampler, res$tv,
    res$tv_noise, res$n_eff,
    paste(sprintf("%s %.4f vs %.4f+-%.4f", sub("edge V(\\d)-V(\\d) of 1", "e\\1\\2", s$quantity),
      s$exact, s$estimate, s$se), collapse = "; "),
    if (res$pass) "pass" else "FAIL"
  )
}

# Small data sets with a fixed seed, spread so that many partitions share
# the posterior.
exact_data <- function(n, p, seed = 1) {
  # The caller's random stream is left as it was.
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(100 * n + 10 * p + seed)
  matrix(round(stats::rnorm(n * p, sd = 1.5), 1), n, p)
}

# Every case of the bench: both mixture samplers over p = 1..4, n = 1, 2, 5,
# edge_prob 0.5 and 0.2, alpha fixed at 1 or with a gamma(2, 2) prior, and
# on six observations of five standardised variables; and
# short series for the infinite HMM under both samplers, concentrations
# fixed at 1 or with gamma(2, 2) priors, sticky or not, with run moves or
# without.
exact_bench_cases <- function() {
  g22 <- c(shape = 2, rate = 2)
  prior <- function(q) ggm_prior(mean_weight = 1, edge_prob = q)
  mixture <- list(
    list("n1 p2 x=(2,2)", matrix(c(2, 2), 1), 0.5, NULL),
    list("n2 p2 q.5", exact_data(2, 2), 0.5, NULL),
    list("n2 p4 q.2 a~G(2,2)", exact_data(2, 4), 0.2, g22),
    list("n5 p1 a=1", exact_data(5, 1), 0.5, NULL),
    list("n5 p1 a~G(2,2)", exact_data(5, 1), 0.5, g22),
    list("n5 p2 q.2", exact_data(5, 2), 0.2, NULL),
    list("n5 p3 q.5", exact_data(5, 3), 0.5, NULL),
    list("n5 p3 q.2", exact_data(5, 3), 0.2, NULL),
    list("n5 p3 q.5 a~G(2,2)", exact_data(5, 3), 0.5, g22),
    list("n5 p4 q.5", exact_data(5, 4), 0.5, NULL),
    list("n5 p4 q.2 a~G(2,2)", exact_data(5, 4), 0.2, g22)
  )
  # Six rows of the shipped clusters on five variables under the default
  # prior of standardised data, where singletons carry real mass.
  std <- scale(chordmix::gmm_clusters$x[, 1:5])[c(14, 43, 51, 68, 85, 129), ]
  w <- 30^(-2 / 5)
  std_prior <- ggm_prior(scale = w, mean = 0, mean_weight = w / (1 - w), edge_prob = 0.25)
  # The same rows under the default of the whole standardised set: a full
  # scale, the data's within-cluster shape, whose empty components are
  # scored block by block.
  w10 <- 10^(-2 / 5)
  shape <- chordmix:::default_scale_shape(unname(scale(chordmix::gmm_clusters$x[, 1:5])))
  full_prior <- ggm_prior(scale = w10 * shape, mean = 0, mean_weight = w10 / (1 - w10),
                          edge_prob = 0.25)
  cases <- list()
  for (sampler in c("gibbs", "slice")) {
    for (m in mixture) {
      cases[[length(cases) + 1]] <- exact_case(m[[1]], m[[2]],
        prior = prior(m[[3]]),
        sampler = sampler, alpha_prior = m[[4]]
      )
    }
    cases[[length(cases) + 1]] <- exact_case("n6 p5 standardised", std, prior = std_prior,
      sampler = sampler)
    cases[[length(cases) + 1]] <- exact_case("n6 p5 full scale", std, prior = full_prior,
      sampler = sampler)
  }
  for (sampler in c("gibbs", "beam")) {
    cases <- c(cases, list(
      exact_case("T4 p1 a=g=1", exact_data(4, 1), prior = prior(0.5), model = "ihmm",
        sampler = sampler),
      exact_case("T4 p2 a=g=1", exact_data(4, 2), prior = prior(0.5), model = "ihmm",
        sampler = sampler),
      exact_case("T4 p1 a,g~G(2,2)", exact_data(4, 1),
        prior = prior(0.5), model = "ihmm", sampler = sampler,
        alpha_prior = g22, gamma_prior = g22
      ),
      exact_case("T5 p1 a=g=1 kappa=2", exact_data(5, 1), prior = prior(0.5), model = "ihmm",
        sampler = sampler, kappa = 2),
      # Three variables: an emptied state's graph against a reservoir's.
      exact_case("T3 p3 a=g=1", exact_data(3, 3), prior = prior(0.5), model = "ihmm",
        sampler = sampler),
      # Run moves, whose unseen-state weight is not linear in the weight for
      # runs of two steps or more.
      exact_case("T4 p2 a=g=1 runs=5", exact_data(4, 2), prior = prior(0.5), model = "ihmm",
        sampler = sampler, run_moves = 5),
      exact_case("T5 p1 a=g=1 kappa=2 runs=5", exact_data(5, 1), prior = prior(0.5),
        model = "ihmm", sampler = sampler, kappa = 2, run_moves = 5)
    ))
  }
  cases
}

# ---- Neighbours of one partition on larger data ---------------------------------

# For a partition z of the rows of x (labels 1..K), the exact posterior odds
# of each partition that takes one row i out of its block as a singleton,
# against z itself, alpha held fixed: alpha / (n_c - 1) m(c - i) m(i) / m(c)
# for i's block c of n_c rows, m a block's marginal likelihood.  Exact on any
# n, where the whole posterior cannot be enumerated.  Returns the odds by row
# and the canonical keys of those partitions.
exact_singleton_odds <- function(x, prior, z, alpha = 1) {
  x <- as.matrix(x)
  graphs <- exact_graphs(ncol(x), prior$edge_prob)
  lm <- function(rows) exact_block(x[rows, , drop = FALSE], prior, graphs)$log_marginal
  whole <- vapply(seq_len(max(z)), function(k) lm(which(z == k)), numeric(1))
  odds <- vapply(seq_along(z), function(i) {
    rows <- which(z == z[i])
    if (length(rows) == 1) {
      return(NA_real_)
    }
    exp(log(alpha) - log(length(rows) - 1) + lm(setdiff(rows, i)) + lm(i) - whole[z[i]])
  }, numeric(1))
  keys <- vapply(seq_along(z), function(i) {
    split <- z
    split[i] <- max(z) + 1L
    exact_key(match(split, unique(split)))
  }, character(1))
  list(odds = odds, keys = keys, key = exact_key(match(z, unique(z))))
}

# The canonical key of every kept labelling of a fit.
exact_fit_keys <- function(fit) {
  apply(fit$labels, 1, function(z) exact_key(match(z, unique(z))))
}
