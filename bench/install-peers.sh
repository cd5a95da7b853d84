#!/usr/bin/env bash
# Installs the benchmark peers where the package never sees them: BDgraph from
# Debian (r-cran-bdgraph), BNPmix from CRAN into build/peers, and GNU time for
# the peak-memory figure.  Neither peer is a dependency of the package.  The
# BLAS and LAPACK that R reports are printed before and after, to show that no
# install switched them.
set -euo pipefail
lib=${1:-build/peers}
mkdir -p "$lib"
blas() { Rscript -e 'cat(extSoftVersion()[["BLAS"]], La_library(), "\n")'; }
echo "before: $(blas)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
Rscript -e 'quit(status = !requireNamespace("BDgraph", quietly = TRUE))' ||
  $sudo apt-get install -y -qq r-cran-bdgraph >/dev/null
[ -x /usr/bin/time ] || $sudo apt-get install -y -qq time >/dev/null
R_LIBS="$lib" Rscript -e "if (!requireNamespace('BNPmix', quietly = TRUE))
  install.packages('BNPmix', lib = '$lib', repos = 'https://cloud.r-project.org')"
echo "after:  $(blas)"
