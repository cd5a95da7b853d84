# make test   installs what is missing, then runs every test: the C++ unit tests
#             (plain, then under AddressSanitizer and UndefinedBehaviorSanitizer),
#             then R CMD check of the built package, which runs the testthat
#             suite, the examples and the vignette.
# make demo   installs the package (into build/rlib, then into R's default
#             library, where library(chordmix) finds it) and runs the main job
#             on the shipped data.  Needs no C++ test tools.
# make install  the same installation without the job; INSTALL_LIB=dir
#             installs into dir instead of R's default library.
# make demo-series  the same for the second example, a segmented time series.
# make valgrind  installs the package and runs the testthat suite and short
#             calls of every native routine under valgrind; any memory error
#             or definite leak fails it.  About 15 minutes, so not part of
#             make test.
R_LIB := $(CURDIR)/build/rlib
JOBS ?= 2
export R_LIBS := $(R_LIB)

.PHONY: test configure-check deps deps-r install cpp-test cpp-test-sanitized r-check r-install r-test valgrind demo demo-series clean

VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
CHECK_DIR := $(CURDIR)/build/check

test: deps configure-check cpp-test cpp-test-sanitized r-check

# configure.win, run under a simulated Rtools: Windows builds are not run here.
configure-check:
	sh tools/check-configure-win.sh

deps:
	bash tools/install-deps.sh $(R_LIB) --cpp

deps-r:
	bash tools/install-deps.sh $(R_LIB)

# R's default library (the first of .libPaths() without this Makefile's
# R_LIBS), or the user's library when that one is not writable.
DEFAULT_LIB_R := l <- .libPaths()[1]; if (file.access(l, 2) != 0) { \
  l <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$$path.sep)[[1]][1]); \
  dir.create(l, recursive = TRUE, showWarnings = FALSE) }; cat(normalizePath(l))
INSTALL_LIB ?=

# Copies the package built in build/rlib (installed packages move as they
# are), so it is compiled once.
install: r-install
	@lib="$(INSTALL_LIB)"; \
	[ -n "$$lib" ] || lib=$$(env -u R_LIBS Rscript -e '$(DEFAULT_LIB_R)'); \
	mkdir -p "$$lib" && rm -rf "$$lib/chordmix" && cp -R $(R_LIB)/chordmix "$$lib/" && \
	printf '%s\n' "chordmix is installed in $$lib: library(chordmix) finds it there" \
	  "(or, from any R session: library(chordmix, lib.loc = \"$$lib\"))" > build/installed.txt && \
	cat build/installed.txt

cpp-test:
	cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/cpp -j $(JOBS)
	ctest --test-dir build/cpp -j $(JOBS) --output-on-failure

cpp-test-sanitized:
	cmake -S tests/cpp -B build/cpp-sanitized -DCMAKE_BUILD_TYPE=Debug -DCHORDMIX_SANITIZE=ON
	cmake --build build/cpp-sanitized -j $(JOBS)
	ctest --test-dir build/cpp-sanitized -j $(JOBS) --output-on-failure

# The check's own clock test asks a time server, which is a property of the
# machine, not of the package.  NOT_CRAN runs the golden table, which CRAN's
# machines (other BLAS builds) would skip anyway.
r-check:
	rm -rf $(CHECK_DIR) && mkdir -p $(CHECK_DIR)
	cd $(CHECK_DIR) && R CMD build $(CURDIR)
	cd $(CHECK_DIR) && NOT_CRAN=true _R_CHECK_SYSTEM_CLOCK_=FALSE R CMD check --no-manual chordmix_$(VERSION).tar.gz
	Rscript tools/check-summary.R $(CHECK_DIR)/chordmix.Rcheck

# For development: install into the private library and run the tests alone.
# R's rules do not follow headers, so a clean build keeps a changed header
# from leaving objects of the old layout behind.
r-install:
	mkdir -p $(R_LIB)
	R CMD INSTALL --preclean --library=$(R_LIB) .

r-test: r-install
	NOT_CRAN=true Rscript tools/run-r-tests.R

# Memcheck over R itself: R's own allocations are still reachable at exit,
# so only definite leaks count as errors.
VALGRIND := valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite

valgrind: r-install
	NOT_CRAN=true CHORDMIX_VALGRIND=true R -d "$(VALGRIND)" --vanilla --quiet -f tools/run-r-tests.R
	R -d "$(VALGRIND)" --vanilla --quiet -f tools/valgrind-calls.R

demo: deps-r install
	Rscript inst/scripts/main-job.R
	@echo && cat build/installed.txt

demo-series: deps-r install
	Rscript inst/scripts/segment-series.R
	@echo && cat build/installed.txt

clean:
	rm -rf build
