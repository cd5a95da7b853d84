# The data sets of the benchmarks: simulated mixtures and series of Gaussian
# graphical models, and real data sets with known classes.  Sourced from the
# repository's root (bench/panel.R, bench/preference.R); the real sets need
# MASS, mclust, gclus, palmerpenguins, dslabs and mlbench.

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
# apart along a random direction, each with its own graph; `oracle` is the
# rule that knows the true parameters (each row to its most likely cluster).
simulate_mixture <- function(n, p, sep, density, k = 3) {
  direction <- stats::rnorm(p)
  direction <- direction / sqrt(sum(direction^2))
  models <- lapply(seq_len(k), function(j) random_ggm(p, density))
  labels <- rep_len(seq_len(k), n)
  x <- matrix(0, n, p)
  log_density <- matrix(0, n, k)
  for (j in seq_len(k)) {
    rows <- labels == j
    mean <- sep * (j - 1) * direction
    x[rows, ] <- draw_rows(sum(rows), mean, models[[j]]$precision)
  }
  for (j in seq_len(k)) {
    log_density[, j] <- mclust::dmvnorm(x, sep * (j - 1) * direction, solve(models[[j]]$precision),
                                        log = TRUE)
  }
  list(x = x, labels = labels, graphs = lapply(models, `[[`, "adj"),
       oracle = max.col(log_density, ties.method = "first"))
}

# A series of `k` regimes in blocks of equal length, each regime a Gaussian
# graphical model with its own mean and graph.
simulate_series <- function(n, p, sep, density, k = 3) {
  sim <- simulate_mixture(n, p, sep, density, k)
  order <- order(sim$labels)
  list(x = sim$x[order, , drop = FALSE], labels = sim$labels[order], graphs = sim$graphs,
       oracle = sim$oracle[order])
}

simulated_sets <- function() {
  set.seed(2026)
  grid <- rbind(
    data.frame(family = "mixture", n = 450, p = 10, sep = 4, density = 0.1),
    data.frame(family = "mixture", n = 450, p = 20, sep = 4, density = 0.1),
    data.frame(family = "mixture", n = 450, p = 30, sep = 4, density = 0.1),
    data.frame(family = "mixture", n = 100, p = 3, sep = 4, density = 0.3),
    data.frame(family = "mixture", n = 300, p = 3, sep = 2, density = 0.3),
    data.frame(family = "mixture", n = 300, p = 10, sep = 3, density = 0.3),
    data.frame(family = "mixture", n = 1000, p = 5, sep = 3, density = 0.3),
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

# ---- real data -----------------------------------------------------------

real_sets <- function() {
  seatbelts <- as.matrix(datasets::Seatbelts)
  eu <- diff(log(datasets::EuStockMarkets))
  data_of <- function(name, package) {
    env <- new.env()
    utils::data(list = name, package = package, envir = env)
    env[[name]]
  }
  wine <- data_of("wine", "gclus")
  penguins <- stats::na.omit(as.data.frame(data_of("penguins", "palmerpenguins")[, c(
    "species", "bill_length_mm", "bill_depth_mm", "flipper_length_mm", "body_mass_g"
  )]))
  olive <- data_of("olive", "dslabs")
  glass <- data_of("Glass", "mlbench")
  mixture <- function(name, x, labels) {
    list(name = name, family = "mixture", x = as.matrix(x), labels = as.integer(labels))
  }
  list(
    mixture("iris", datasets::iris[, 1:4], datasets::iris$Species),
    list(name = "faithful", family = "mixture", x = as.matrix(datasets::faithful),
         labels = NULL),
    mixture("MASS::crabs", MASS::crabs[, 4:8], interaction(MASS::crabs$sp, MASS::crabs$sex)),
    mixture("mclust::diabetes", mclust::diabetes[, 2:4], mclust::diabetes$class),
    mixture("mclust::wdbc", mclust::wdbc[, 3:12], mclust::wdbc$Diagnosis),
    mixture("gclus::wine", wine[, -1], wine$Class),
    mixture("palmerpenguins::penguins", penguins[, -1], penguins$species),
    mixture("dslabs::olive", olive[, 3:10], olive$region),
    mixture("mlbench::Glass", glass[, 1:9], glass$Type),
    list(name = "Seatbelts", family = "series",
         x = cbind(log(seatbelts[, c("DriversKilled", "drivers", "front", "rear")]),
                   seatbelts[, c("kms", "PetrolPrice")]),
         labels = seatbelts[, "law"] + 1L),
    list(name = "EuStockMarkets", family = "series", x = unclass(eu), labels = NULL)
  )
}

# The panel's chains start from k-means with these numbers of centres, as
# `chains = 4` starts them; chain c of the set at position s of the panel's
# list is seeded 1000 s + c.
chain_starts <- c(2L, 5L, 7L, 10L)
