#!/usr/bin/env bash
# Installs what the build and the tests need and the machine lacks.
#
#   tools/install-deps.sh LIB          the R packages (make demo)
#   tools/install-deps.sh LIB --cpp    also cmake and GoogleTest (make test)
#
# One R process finds the missing R packages. Where apt-get can be used
# (root, or password-free sudo) Debian's prebuilt r-cran-* packages come
# first; whatever is still missing comes from CRAN into LIB. cmake and
# GoogleTest come only from the system's packages.
set -euo pipefail

r_lib=${1:-build/rlib}
with_cpp=false
[ "${2:-}" = "--cpp" ] && with_cpp=true
mkdir -p "$r_lib"

r_packages="cli progressr testthat coda knitr markdown future future.apply posterior igraph"

# The packages of the list that R cannot load, one line for all.
missing_r() {
  R_LIBS="$r_lib${R_LIBS:+:$R_LIBS}" Rscript --vanilla -e '
    pkgs <- commandArgs(TRUE)
    have <- vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)
    cat(pkgs[!have])' $r_packages 2>/dev/null
}

missing=$(missing_r)
missing_debs=()
for pkg in $missing; do
  missing_debs+=("r-cran-$(echo "$pkg" | tr '[:upper:]' '[:lower:]')")
done
if $with_cpp; then
  command -v cmake >/dev/null 2>&1 || missing_debs+=(cmake)
  [ -f /usr/include/gtest/gtest.h ] || missing_debs+=(libgtest-dev)
fi

apt=""
if [ ${#missing_debs[@]} -gt 0 ] && command -v apt-get >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    apt="apt-get"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    apt="sudo apt-get"
  fi
fi
if [ -n "$apt" ]; then
  echo "installing from Debian: ${missing_debs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if $apt update -qq; then
    # One by one, so that a package Debian lacks does not stop the rest.
    for deb in "${missing_debs[@]}"; do
      $apt install -y -qq --no-install-recommends "$deb" >/dev/null 2>&1 || echo "Debian has no $deb"
    done
  fi
  missing=$(missing_r)
fi

# Anything still missing comes from CRAN, into the private library. The
# machine's R profile may name a mirror; otherwise the cloud mirror.
if [ -n "$missing" ]; then
  echo "installing from CRAN into $r_lib: $missing"
  R_LIBS="$r_lib${R_LIBS:+:$R_LIBS}" Rscript -e '
    repos <- getOption("repos")
    if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
      repos <- c(CRAN = "https://cloud.r-project.org")
    }
    args <- commandArgs(TRUE)
    install.packages(args[-1], lib = args[1], repos = repos)' "$r_lib" $missing
fi

if $with_cpp; then
  command -v cmake >/dev/null 2>&1 || { echo "cmake is missing: install it for the C++ tests" >&2; exit 1; }
  [ -f /usr/include/gtest/gtest.h ] || { echo "GoogleTest is missing: install it for the C++ tests" >&2; exit 1; }
fi
exit 0
