#!/usr/bin/env bash
# Installs the benchmarks' peers where the package never sees them, so that
# none becomes a dependency: BDgraph and igraph from Debian (r-cran-*), BNPmix
# and gRbase from CRAN (through the mirror R is set up with) into a library of
# their own, build/peers, and GNU time for the peak-memory figures.  The BLAS
# and LAPACK that R reports are printed before and after, to show that no
# install switched them.
#   bash bench/install-peers.sh [library]
set -euo pipefail
lib=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/peers"}
mkdir -p "$lib"
blas() { Rscript -e 'cat(extSoftVersion()[["BLAS"]], La_library(), "\n")'; }
echo "before: $(blas)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
for pkg in BDgraph igraph; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" ||
    $sudo apt-get install -y -qq "r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')" >/dev/null
done
[ -x /usr/bin/time ] || $sudo apt-get install -y -qq time >/dev/null
R_LIBS="$lib" Rscript -e '
  lib <- Sys.getenv("R_LIBS")
  for (pkg in c("BNPmix", "gRbase")) {
    if (!requireNamespace(pkg, quietly = TRUE)) {
      install.packages(pkg, lib = lib, Ncpus = max(1L, parallel::detectCores() %/% 2L))
    }
  }
'
echo "after:  $(blas)"
