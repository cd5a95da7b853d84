# Every exported function against inputs it must refuse. Each case names the
# function, its arguments and a pattern the error must match; the pattern names
# the offending argument. The calls run in a child R process (see
# helper-bad-inputs.R) that also watches the native routines: none of these
# calls may reach the core, and a crash is reported against its case.

# Built in the child: fabricated fits for the accessors and pool_chains(), and
# a small valid data matrix.
fixtures <- quote({
  fake_fit <- function(class = "dpm_ggm", n_reps = 2L, n = 3L, p = 3L) {
    variables <- sprintf("V%d", seq_len(p))
    pairs <- utils::combn(variables, 2L, paste, collapse = "-")
    fit <- list(
      co_clust = matrix(n_reps, n, n),
      edge_counts = matrix(0L, n, length(pairs), dimnames = list(NULL, pairs)),
      n_burn = 1L, n_reps = n_reps
    )
    fit$thin <- 1L
    fit$n_kept <- n_reps
    if (class == "dpm_ggm") fit$sampler <- "gibbs"
    fit <- c(fit, list(
      prior = ggm_prior(),
      model = list(
        df = 3, scale = diag(p), mean = double(p), mean_weight = 0.01, edge_prob = 0.5,
        alpha = c(1, 1, 1), gamma = c(1, 1, 1)
      ),
      start = "random", standardize = TRUE, center = NULL, scale = NULL,
      variables = variables, call = quote(fabricated()), data_dims = c(n, p),
      data_fingerprint = "0123abcd", n_chains = 1L
    ))
    fit$traces <- if (class == "ihmm_ggm") {
      data.frame(
        n_states = rep(1L, n_reps), n_occupied = rep(1L, n_reps),
        alpha = rep(1, n_reps), gamma = rep(1, n_reps)
      )
    } else {
      data.frame(n_clusters = rep(1L, n_reps), alpha = rep(1, n_reps))
    }
    fit["labels"] <- list(NULL)
    structure(fit, class = class)
  }
  fit <- fake_fit()
  empty_fit <- fake_fit(n_reps = 0L)
  x_ok <- matrix(c(0.1, 1.3, -0.4, 2.2, 0.7, -1.1, 0.5, 0.9), 4, 2)
})

graph_funs <- c("decompose_graph", "fill_in", "prime_subgraphs")

# Adjacency matrices that no graph function may accept: label, matrix,
# pattern.
bad_adjacency <- list(
  list("a vector", quote(c(0, 1, 1, 0)), "`adj`.*matrix"),
  list("a list", quote(list(0, 1)), "`adj`.*matrix"),
  list("a data frame", quote(data.frame(a = c(0, 1), b = c(1, 0))),
       "`adj`.*matrix"),
  list("a character matrix", quote(matrix(c("0", "1", "1", "0"), 2)),
       "`adj`.*character"),
  list("a non-square matrix", quote(matrix(0, 2, 3)), "`adj`.*square"),
  list("an asymmetric matrix", quote(rbind(c(0, 1), c(0, 0))),
       "`adj`.*symmetric"),
  list("NA entries", quote(matrix(c(0, NA, NA, 0), 2)), "`adj`.*missing"),
  list("NaN entries", quote(matrix(c(0, NaN, NaN, 0), 2)), "`adj`.*missing"),
  list("logical NA entries", quote(matrix(c(FALSE, NA, NA, FALSE), 2)),
       "`adj`.*missing"),
  list("infinite entries", quote(matrix(c(0, Inf, Inf, 0), 2)),
       "`adj`.*only 0 and 1"),
  list("an entry of 2", quote(matrix(c(0, 2, 2, 0), 2)), "`adj`.*only 0 and 1"),
  list("an entry of -1", quote(matrix(c(0, -1, -1, 0), 2)),
       "`adj`.*only 0 and 1"),
  list("a fractional entry", quote(matrix(c(0, 0.5, 0.5, 0), 2)),
       "`adj`.*only 0 and 1"),
  list("a non-zero diagonal", quote(diag(2)), "`adj`.*diagonal"),
  list("row and column names that differ",
       quote(matrix(0, 2, 2, dimnames = list(c("a", "b"), c("b", "a")))),
       "`adj`.*names")
)
graph_cases <- unlist(lapply(graph_funs, function(fun) {
  cases <- lapply(bad_adjacency, function(a) {
    # The entries are checked by the native routine in the pass that loads
    # them, so those cases reach it by design and are run against it below.
    native <- grepl("symmetric|missing|only 0 and 1|diagonal", a[[3]])
    list(
      fun = fun, label = paste("adj:", a[[1]]),
      args = call("list", adj = a[[2]]), pattern = a[[3]], skip = NULL,
      expect = if (native) "native refusal" else "error"
    )
  })
  # The control: a valid graph gets through to the core.
  c(cases, list(
    bad_case(fun, "a valid adjacency (control)",
      list(adj = matrix(c(0L, 1L, 1L, 0L), 2)),
      expect = "core"
    ),
    # The routines need about 20 bytes per cell of 10^6 (measured: at most
    # 16); the size is refused before the entries are read, so a missing
    # value does not change the message.
    bad_case(fun, "1000 vertices with 16 MB free",
      list(adj = matrix(0L, 1000, 1000)), "`adj` is too large.*memory.*adjacency matrix",
      memory = 16 * 2^20
    ),
    bad_case(fun, "1000 vertices, an NA among them, with 16 MB free",
      list(adj = replace(matrix(0L, 1000, 1000), 2, NA)), "`adj` is too large.*memory",
      memory = 16 * 2^20
    ),
    bad_case(fun, "1000 vertices with 32 MB free (control)",
      list(adj = matrix(0L, 1000, 1000)), expect = "core", memory = 32 * 2^20
    )
  ))
}), recursive = FALSE)

# Data and sweep-count cases shared by both samplers.
sampler_cases <- function(fun) {
  list(
    bad_case(fun, "x: a character matrix",
             list(x = matrix(letters[1:8], 4)), "`x`.*numeric"),
    bad_case(fun, "x: a list", list(x = list(1, 2)), "`x`.*numeric"),
    bad_case(fun, "x: a character column",
             list(x = data.frame(a = 1:4, b = letters[1:4])),
             "`x`.*numeric columns.*`b`"),
    bad_case(fun, "x: a factor column",
             list(x = data.frame(a = 1:4, b = factor(1:4))),
             "`x`.*numeric columns.*`b`"),
    bad_case(fun, "x: a complex matrix", list(x = matrix(1i, 4, 2)),
             "`x`.*numeric"),
    bad_case(fun, "x: a logical matrix", list(x = matrix(TRUE, 4, 2)),
             "`x`.*numeric"),
    bad_case(fun, "x: a matrix column in a data frame",
             list(x = data.frame(a = 1:4, b = I(matrix(1:8, 4)))),
             "`x`.*numeric columns.*`b`"),
    bad_case(fun, "x: NA", list(x = replace(x_ok, 3, NA)), "`x`.*missing"),
    bad_case(fun, "x: NaN", list(x = replace(x_ok, 3, NaN)), "`x`.*missing"),
    bad_case(fun, "x: Inf", list(x = replace(x_ok, 3, Inf)), "`x`.*infinite"),
    bad_case(fun, "x: -Inf in a data frame",
             list(x = data.frame(a = c(1, -Inf, 0, 1), b = 1:4)),
             "`x`.*infinite"),
    bad_case(fun, "x: no rows", list(x = matrix(numeric(0), 0, 3)),
             "`x`.*at least \\d+ rows?"),
    bad_case(fun, "x: no columns", list(x = matrix(numeric(0), 4, 0)),
             "`x`.*at least one column"),
    bad_case(fun, "x: an empty data frame", list(x = data.frame()),
             "`x`.*at least"),
    bad_case(fun, "n_burn: negative", list(x = x_ok, n_burn = -1),
             "`n_burn`.*at least 0"),
    bad_case(fun, "n_burn: fractional", list(x = x_ok, n_burn = 2.5),
             "`n_burn`.*whole number"),
    bad_case(fun, "n_burn: NA", list(x = x_ok, n_burn = NA),
             "`n_burn`.*whole number"),
    bad_case(fun, "n_burn: NA_integer_", list(x = x_ok, n_burn = NA_integer_),
             "`n_burn`.*whole number"),
    bad_case(fun, "n_burn: Inf", list(x = x_ok, n_burn = Inf),
             "`n_burn`.*whole number"),
    bad_case(fun, "n_burn: above .Machine$integer.max",
             list(x = x_ok, n_burn = .Machine$integer.max + 1),
             "`n_burn`.*at most 2147483647"),
    bad_case(fun, "n_burn: a string", list(x = x_ok, n_burn = "10"),
             "`n_burn`.*whole number"),
    bad_case(fun, "n_burn: two values", list(x = x_ok, n_burn = c(1, 2)),
             "`n_burn`.*single"),
    bad_case(fun, "n_burn: empty", list(x = x_ok, n_burn = integer(0)),
             "`n_burn`.*single"),
    bad_case(fun, "n_reps: negative", list(x = x_ok, n_reps = -3L),
             "`n_reps`.*at least 0"),
    bad_case(fun, "n_reps: fractional", list(x = x_ok, n_reps = 0.5),
             "`n_reps`.*whole number"),
    bad_case(fun, "n_reps: NaN", list(x = x_ok, n_reps = NaN),
             "`n_reps`.*whole number"),
    bad_case(fun, "n_reps: above .Machine$integer.max",
             list(x = x_ok, n_reps = 3e9), "`n_reps`.*at most 2147483647"),
    bad_case(fun, "n_reps: logical", list(x = x_ok, n_reps = TRUE),
             "`n_reps`.*whole number"),
    bad_case(fun, "n_burn + n_reps: past the core's sweep counter",
             list(x = x_ok, n_burn = .Machine$integer.max, n_reps = 1),
             "`n_burn` \\+ `n_reps` must be at most 2147483647.*2147483648"),
    bad_case(fun, "n_reps * chains: past the pooled fit's count",
             list(x = x_ok, n_reps = 2^30, chains = 2),
             "`n_reps` times `chains` must be at most 2147483647"),
    bad_case(fun, "chains: 1001", list(x = x_ok, chains = 1001), "`chains`.*at most 1000"),
    bad_case(fun, "alpha_start: 1e300", list(x = x_ok, alpha_start = 1e300),
             "`alpha_start` must be at most 1000"),
    bad_case(fun, "alpha_start: 1e4, held", list(x = x_ok, alpha_prior = NULL, alpha_start = 1e4),
             "`alpha_start` must be at most 1000"),
    bad_case(fun, "alpha_prior: a mean of 1e4",
             list(x = x_ok, alpha_prior = c(shape = 1e4, rate = 1)),
             "`alpha_prior` must have a mean \\(shape / rate\\) of at most 1000; it has 10000"),
    bad_case(fun, "alpha_prior: a vanishing rate",
             list(x = x_ok, alpha_prior = c(shape = 1, rate = 1e-300)),
             "`alpha_prior`.*at most 1000"),
    bad_case(fun, "concentrations at their caps (control)",
             list(x = x_ok, n_burn = 0, n_reps = 1, progress = FALSE, alpha_start = 1000,
                  alpha_prior = c(shape = 1000, rate = 1)),
             expect = "core"),
    bad_case(fun, "print_every: fractional", list(x = x_ok, print_every = 1.5),
             "`print_every`.*whole number"),
    bad_case(fun, "print_every: NA", list(x = x_ok, print_every = NA_real_),
             "`print_every`.*whole number"),
    bad_case(fun, "print_every: above .Machine$integer.max",
             list(x = x_ok, print_every = 2^31),
             "`print_every`.*at most 2147483647"),
    bad_case(fun, "print_every: a string",
             list(x = x_ok, print_every = "often"),
             "`print_every`.*whole number"),
    # The core indexes its arrays with C ints: one past that range is
    # refused, from inputs of a few hundred kilobytes.
    bad_case(fun, "x: 46341 rows without label draws (n^2 counts past the int range)",
             list(x = matrix(0, 46341, 1), keep_labels = FALSE),
             "`keep_labels` = FALSE keeps the 46,341 x 46,341 co-clustering counts.*keep_labels = TRUE"),
    bad_case(fun, "prior: a number", list(x = x_ok, prior = 3),
             "`prior`.*ggm_prior\\(\\).*\"numeric\""),
    bad_case(fun, "prior: a scale matrix of the wrong size",
             list(x = x_ok, prior = ggm_prior(scale = diag(3))),
             "`scale` of `prior`.*2 x 2 matrix"),
    bad_case(fun, "prior: a mean of the wrong length",
             list(x = x_ok, prior = ggm_prior(mean = 1:3)),
             "`mean` of `prior`.*length 1 or 2"),
    bad_case(fun, "prior: an edited field out of range",
             list(x = x_ok, prior = local({
               p <- ggm_prior()
               p$df <- -1
               p
             })),
             "`df` of `prior`.*greater than 0"),
    bad_case(fun, "start: an unknown method", list(x = x_ok, start = "hierarchical"),
             "`start`.*one of \"kmeans\" or \"random\""),
    bad_case(fun, "start: labels of the wrong length", list(x = x_ok, start = 1:3),
             "`start`.*length 4; it has length 3"),
    bad_case(fun, "start: labels with NA", list(x = x_ok, start = c(1, NA, 2, 2)),
             "`start`.*missing"),
    bad_case(fun, "start: a list", list(x = x_ok, start = list(1, 2, 1, 2)),
             "`start`.*vector of starting labels"),
    bad_case(fun, "standardize: NA", list(x = x_ok, standardize = NA),
             "`standardize`.*TRUE or FALSE"),
    bad_case(fun, "thin: 0", list(x = x_ok, thin = 0), "`thin`.*at least 1"),
    bad_case(fun, "thin: fractional", list(x = x_ok, thin = 1.5), "`thin`.*whole number"),
    bad_case(fun, "keep_labels: a string", list(x = x_ok, keep_labels = "yes"),
             "`keep_labels`.*TRUE or FALSE"),
    bad_case(fun, "progress: NA", list(x = x_ok, progress = NA),
             "`progress`.*TRUE or FALSE"),
    bad_case(fun, "...: a misspelt argument", list(x = x_ok, n_burns = 3),
             "no argument `n_burns`"),
    bad_case(fun, "alpha_prior: one number", list(x = x_ok, alpha_prior = 1),
             "`alpha_prior`.*two positive numbers"),
    bad_case(fun, "alpha_prior: a zero rate",
             list(x = x_ok, alpha_prior = c(shape = 1, rate = 0)),
             "`alpha_prior`.*two positive numbers.*rate = 0"),
    bad_case(fun, "alpha_prior: wrongly named",
             list(x = x_ok, alpha_prior = c(shape = 1, scale = 2)),
             "`alpha_prior`.*two positive numbers"),
    bad_case(fun, "alpha_start: 0", list(x = x_ok, alpha_start = 0),
             "`alpha_start`.*greater than 0"),
    bad_case(fun, "x: a constant column (standardised)",
             list(x = cbind(x_ok[, 1], 2)),
             "`x` cannot be standardised: column `V2` is constant"),
    bad_case(fun, "x: values beyond 1e6 (unstandardised)",
             list(x = x_ok * 1e7, standardize = FALSE),
             "`x` has values as large as .*standardize = TRUE"),
    bad_case(fun, "x: a column mean beyond 1e6 (unstandardised)",
             list(x = x_ok + 2e6, standardize = FALSE),
             "`x` has values as large as .*`V1` and `V2`"),
    bad_case(fun, "valid arguments (control)",
             list(x = x_ok, n_burn = 0, n_reps = 1, progress = FALSE),
             expect = "core"),
    bad_case(fun, "every new argument set (control)",
             list(x = x_ok, n_burn = 0, n_reps = 2, progress = FALSE,
                  prior = ggm_prior(scale = diag(2), mean = 1:2),
                  start = c("a", "b", "a", "b"), thin = 2, keep_labels = FALSE,
                  alpha_prior = c(rate = 2, shape = 1), alpha_start = 0.5),
             expect = "core"),
    bad_case(fun, "a k-means start (control)",
             list(x = x_ok, n_burn = 0, n_reps = 1, progress = FALSE, start = "kmeans"),
             expect = "core"),
    bad_case(fun, "huge values, standardised (control)",
             list(x = x_ok * 1e12, n_burn = 0, n_reps = 1, progress = FALSE),
             expect = "core")
  )
}

dpm_cases <- c(sampler_cases("dpm_ggm"), list(
  bad_case("dpm_ggm", "sampler: unknown",
           list(x = x_ok, sampler = "metropolis"), "`sampler`.*\"metropolis\""),
  bad_case("dpm_ggm", "sampler: NA", list(x = x_ok, sampler = NA_character_),
           "`sampler`"),
  bad_case("dpm_ggm", "sampler: a number", list(x = x_ok, sampler = 1),
           "`sampler`"),
  bad_case("dpm_ggm", "x: 2 x 46342 (n P edge counts past the int range)",
           list(x = matrix(0, 2, 46342)), "`x`.*too large.*edge counts"),
  bad_case("dpm_ggm", "x: 2 x 70000 (more vertex pairs than matrix columns)",
           list(x = matrix(0, 2, 70000)), "`x`.*too large.*edge counts"),
  # With 1 MB free: n^2 = 10^6 co-clustering counts (4 MB), then n P = 199000
  # edge counts (0.8 MB) beside only 100 co-clustering counts.
  bad_case("dpm_ggm", "x: 1000 x 2 with 1 MB free (co-clustering counts)",
           list(x = matrix(0, 1000, 2), keep_labels = FALSE),
           "`keep_labels` = FALSE keeps the 1,000 x 1,000 co-clustering counts.*1.0 MB of memory",
           memory = 2^20),
  # What is linear in n is not refused: 50,000 observations keep their
  # label draws, two sweeps' worth.
  bad_case("dpm_ggm", "x: 50,000 rows with label draws (control)",
           list(x = matrix(stats::rnorm(1e5), 5e4, 2), n_burn = 0, n_reps = 2, progress = FALSE),
           expect = "core"),
  bad_case("dpm_ggm", "x: 10 x 200 with 1 MB free (edge counts)",
           list(x = matrix(0, 10, 200)),
           "`x`.*too large.*memory.*edge counts", memory = 2^20),
  bad_case("dpm_ggm", "small x with 1 MB free (control)",
           list(x = x_ok, n_burn = 0, n_reps = 1, progress = FALSE),
           expect = "core", memory = 2^20),
  bad_case("dpm_ggm", "n_reps: 10^8 label draws with 1 GB free",
           list(x = x_ok, n_reps = 1e8), "`n_reps`.*too large.*memory", memory = 2^30),
  bad_case("dpm_ggm", "x: values beyond 1e6 for the slice sampler (unstandardised)",
           list(x = x_ok * 1e6, standardize = FALSE, sampler = "slice"),
           "`x` has values as large as .*standardize = TRUE"),
  bad_case("dpm_ggm", "start_clusters: 0", list(x = x_ok, start_clusters = 0),
           "`start_clusters`.*at least 1"),
  bad_case("dpm_ggm", "start_clusters: NA", list(x = x_ok, start_clusters = NA),
           "`start_clusters`.*whole number"),
  bad_case("dpm_ggm", "start_clusters: 1e8 for 4 observations", list(x = x_ok, start_clusters = 1e8),
           "`start_clusters` must be at most 5, the default \\(there are only 4 observations\\)"),
  bad_case("dpm_ggm", "start_clusters: 11 for 10 observations",
           list(x = rbind(x_ok, x_ok, x_ok[1:2, ]), start_clusters = 11),
           "`start_clusters` must be at most 10, the number of observations, not 11"),
  bad_case("dpm_ggm", "start_clusters: as many as observations (control)",
           list(x = x_ok, n_burn = 0, n_reps = 1, progress = FALSE, start = "random",
                start_clusters = 4),
           expect = "core"),
  bad_case("dpm_ggm", "split_merge: -1", list(x = x_ok, split_merge = -1),
           "`split_merge`.*at least 0"),
  bad_case("dpm_ggm", "split_merge: 1e4", list(x = x_ok, split_merge = 1e4),
           "`split_merge`.*at most 1000"),
  bad_case("dpm_ggm", "split_merge: 1.5", list(x = x_ok, split_merge = 1.5),
           "`split_merge`.*whole number")
))

ihmm_cases <- c(sampler_cases("ihmm_ggm"), list(
  bad_case("ihmm_ggm", "x: a single time step",
           list(x = matrix(c(1, 2), 1, 2)), "`x`.*at least 2 rows"),
  bad_case("ihmm_ggm", "x: a single-step ts",
           list(x = stats::ts(matrix(c(1, 2), 1, 2))), "`x`.*at least 2 rows"),
  bad_case("ihmm_ggm", "x: a univariate ts of one step",
           list(x = stats::ts(3)), "`x`.*at least 2 rows"),
  bad_case("ihmm_ggm", "n_reps: 10^8 with 1 GB free (traces)",
           list(x = x_ok, n_reps = 1e8), "`n_reps`.*too large.*memory",
           memory = 2^30),
  bad_case("ihmm_ggm", "start_states: 0", list(x = x_ok, start_states = 0),
           "`start_states`.*at least 1"),
  bad_case("ihmm_ggm", "start_states: 1e4 for 4 time steps", list(x = x_ok, start_states = 1e4),
           "`start_states` must be at most 5, the default \\(there are only 4 time steps\\)"),
  bad_case("ihmm_ggm", "gamma_start: 2000", list(x = x_ok, gamma_start = 2000),
           "`gamma_start` must be at most 1000"),
  bad_case("ihmm_ggm", "gamma_prior: a mean of 1e6",
           list(x = x_ok, gamma_prior = c(shape = 1e6, rate = 1)),
           "`gamma_prior` must have a mean.*at most 1000"),
  bad_case("ihmm_ggm", "gamma_prior: negative", list(x = x_ok, gamma_prior = c(-1, 1)),
           "`gamma_prior`.*two positive numbers"),
  bad_case("ihmm_ggm", "gamma_start: Inf", list(x = x_ok, gamma_start = Inf),
           "`gamma_start`.*finite number"),
  bad_case("ihmm_ggm", "sampler: unknown", list(x = x_ok, sampler = "slice"),
           "`sampler`.*\"slice\""),
  bad_case("ihmm_ggm", "kappa_prior: one number", list(x = x_ok, kappa_prior = 2),
           "`kappa_prior` must be two positive numbers"),
  bad_case("ihmm_ggm", "kappa_prior: gamma names", list(x = x_ok, kappa_prior = c(shape = 1, rate = 1)),
           "`kappa_prior` must be two positive numbers"),
  bad_case("ihmm_ggm", "kappa_start: negative", list(x = x_ok, kappa_start = -1),
           "`kappa_start` must be a number >= 0"),
  bad_case("ihmm_ggm", "kappa_start: NA", list(x = x_ok, kappa_start = NA_real_),
           "`kappa_start`.*finite number")
))

accessor_cases <- unlist(lapply(
  c("similarity_matrix", "edge_probabilities", "cluster_estimate"),
  function(fun) {
    list(
      bad_case(fun, "fit: a matrix", list(fit = diag(3)), "`fit`.*fit from"),
      bad_case(fun, "fit: an unclassed fit", list(fit = unclass(fit)),
               "`fit`.*fit from"),
      bad_case(fun, "fit: nothing recorded", list(fit = empty_fit),
               "`fit`.*no kept sweeps")
    )
  }
), recursive = FALSE)

other_cases <- list(
  bad_case("edge_probabilities", "i: 0", list(fit = fit, i = 0),
           "`i`.*at least 1"),
  bad_case("edge_probabilities", "i: beyond the observations",
           list(fit = fit, i = 4), "`i`.*at most 3"),
  bad_case("edge_probabilities", "i: fractional", list(fit = fit, i = 1.5),
           "`i`.*whole number"),
  bad_case("edge_probabilities", "i: NA", list(fit = fit, i = NA_integer_),
           "`i`.*whole number"),
  bad_case("edge_probabilities", "i: a string", list(fit = fit, i = "1"),
           "`i`.*whole number"),
  bad_case("edge_probabilities", "i: two values", list(fit = fit, i = 1:2),
           "`i`.*single"),
  bad_case("cluster_estimate", "seed: three numbers", list(fit = fit, seed = 1:3),
           "`seed` must be a single whole number"),
  bad_case("cluster_estimate", "seed: fractional", list(fit = fit, seed = 1.7),
           "`seed` must be a single whole number, not 1.7"),
  bad_case("cluster_estimate", "seed: a string", list(fit = fit, seed = "a"),
           "`seed` must be a single whole number"),
  bad_case("adjusted_rand_index", "a, b: different lengths",
           list(a = 1:3, b = 1:4), "`a` and `b`.*same length"),
  bad_case("adjusted_rand_index", "a: NA", list(a = c(1, NA, 2), b = 1:3),
           "`a`.*missing"),
  bad_case("adjusted_rand_index", "b: a list", list(a = 1:2, b = list(1, 2)),
           "`b`.*vector"),
  bad_case("adjusted_rand_index", "a: a matrix", list(a = diag(2), b = 1:4),
           "`a`.*vector"),
  bad_case("pool_chains", "...: not a fit", list(a = 1:3),
           "Fit `a` is not a chordmix fit"),
  bad_case("pool_chains", "...: nothing", list(), "at least one fit"),
  bad_case("pool_chains", "...: mixed classes",
           list(a = fit, b = fake_fit("ihmm_ggm")), "different classes"),
  bad_case("ggm_prior", "df: negative", list(df = -2), "`df`.*greater than 0"),
  bad_case("ggm_prior", "scale: not positive definite",
           list(scale = matrix(c(1, 2, 2, 1), 2)), "`scale`.*positive definite"),
  bad_case("ggm_prior", "edge_prob: 1.5", list(edge_prob = 1.5), "`edge_prob`.*less than 1")
)

cases <- c(graph_cases, dpm_cases, ihmm_cases, accessor_cases, other_cases)

# The child's watch stands in for every native routine, so the cases that
# only the native routine refuses run here, against the installed one.
native <- vapply(cases, function(case) identical(case$expect, "native refusal"), logical(1))
for (case in cases[native]) {
  local({
    test_that(sprintf("%s(%s)", case$fun, case$label), {
      fun <- getExportedValue("chordmix", case$fun)
      expect_error(do.call(fun, eval(case$args)), case$pattern,
        class = "chordmix_input_error", perl = TRUE
      )
    })
  })
}
cases <- cases[!native]

installed <- nzchar(system.file(package = "chordmix"))
outcomes <- if (installed) run_cases_in_child(cases, fixtures) else NULL

for (k in seq_along(cases)) {
  local({
    case <- cases[[k]]
    outcome <- outcomes[[k]]
    test_that(sprintf("%s(%s)", case$fun, case$label), {
      skip_if(is.null(outcome), "the table needs an installed chordmix")
      expect_refusal(case, outcome)
    })
  })
}
