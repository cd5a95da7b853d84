# The R-level samplers against the exact posterior of tiny data sets, found by
# enumerating every partition (or state sequence) and every decomposable
# graph: tests/testthat/helper-exact.R. For each case and sampler, 20
# independent chains; one line per case with the total-variation distance
# over canonical labellings beside its noise level, and P(one block) and
# observation 1's edge probabilities, exact against the chains' estimate and
# its standard error between chains. Pass: TV <= 3 x noise and every scalar
# within 4.5 standard errors + 0.001 (a bias of a few thousandths in an edge
# probability is many standard errors at these lengths).
#
#   make r-install
#   R_LIBS=build/rlib Rscript bench/exact.R [chains] [sweeps] [cores]
suppressPackageStartupMessages(library(chordmix))
source("tests/testthat/helper-exact.R")

args <- as.numeric(commandArgs(trailingOnly = TRUE))
chains <- if (length(args) >= 1) args[1] else 20
n_sweeps <- if (length(args) >= 2) args[2] else 50000
cores <- if (length(args) >= 3) args[3] else max(1, parallel::detectCores() - 2)

cases <- exact_bench_cases()
cat(sprintf("%d chains x %d sweeps (burn-in 500) on %d cores\n\n", chains, n_sweeps, cores))
results <- list()
for (case in cases) {
  started <- Sys.time()
  res <- exact_compare(case, chains = chains, n_sweeps = n_sweeps, cores = cores,
                       slack = 0.001, z_max = 4.5)
  results[[length(results) + 1]] <- res
  cat(exact_format(res), sprintf(" [%.0fs]\n", as.numeric(Sys.time() - started, units = "secs")))
}

table <- do.call(rbind, lapply(results, function(r) {
  s <- r$scalars
  data.frame(
    case = r$case, sampler = r$sampler, tv = round(r$tv, 4), tv_noise = round(r$tv_noise, 4),
    worst_scalar = s$quantity[which.max(abs(s$z))], exact = round(s$exact[which.max(abs(s$z))], 4),
    mc = round(s$estimate[which.max(abs(s$z))], 4), se = round(s$se[which.max(abs(s$z))], 4),
    z = round(s$z[which.max(abs(s$z))], 1), pass = r$pass
  )
}))
cat("\n")
print(table, row.names = FALSE)
cat(sprintf("\n%d of %d cases pass\n", sum(table$pass), nrow(table)))
