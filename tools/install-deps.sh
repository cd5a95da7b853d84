#!/usr/bin/env bash
# Installs what the build and the tests need and the machine lacks: Debian's
# packages first (cmake, GoogleTest, R packages as r-cran-*, which come
# prebuilt), CRAN only for an R package Debian does not have.
set -euo pipefail

r_lib=${1:-build/rlib}
mkdir -p "$r_lib"

r_packages="testthat coda knitr markdown progressr cli future future.apply posterior igraph"

missing_debs=()
command -v cmake >/dev/null 2>&1 || missing_debs+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || missing_debs+=(libgtest-dev)
for pkg in $r_packages; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    missing_debs+=("r-cran-$pkg")
  fi
done

if [ ${#missing_debs[@]} -gt 0 ]; then
  echo "installing from Debian: ${missing_debs[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # Install one by one so that a package Debian lacks does not stop the rest.
  for deb in "${missing_debs[@]}"; do
    $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null || echo "Debian has no $deb"
  done
fi

# Anything still missing comes from CRAN, into the private library.
for pkg in $r_packages; do
  if ! R_LIBS="$r_lib" Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    echo "installing $pkg from CRAN into $r_lib"
    # The machine's R profile names the CRAN mirror.
    R_LIBS="$r_lib" Rscript -e "install.packages('$pkg', lib = '$r_lib')"
  fi
done

command -v cmake >/dev/null 2>&1 || { echo "cmake is still missing" >&2; exit 1; }
[ -f /usr/include/gtest/gtest.h ] || { echo "GoogleTest is still missing" >&2; exit 1; }
