#!/usr/bin/env bash
# Installs the benchmark's peers that the machine lacks into a library of
# their own, build/peers, so that they never become dependencies of the
# package: gRbase from the CRAN mirror R is set up with (and Rcpp,
# RcppEigen, RcppArmadillo); igraph comes from Debian's r-cran-igraph.  Nothing here touches BLAS or LAPACK.
#   bash bench/install-peers.sh
set -euo pipefail
lib="$(cd "$(dirname "$0")/.." && pwd)/build/peers"
mkdir -p "$lib"
R_LIBS="$lib" Rscript -e '
  lib <- Sys.getenv("R_LIBS")
  if (!requireNamespace("igraph", quietly = TRUE)) stop("igraph is missing: apt-get install r-cran-igraph")
  if (!requireNamespace("gRbase", quietly = TRUE)) {
    install.packages("gRbase", lib = lib,
                     Ncpus = max(1L, parallel::detectCores() %/% 2L))
  }
'
