# make test   installs what is missing, then runs every test: the C++ unit tests
#             (plain, then under AddressSanitizer and UndefinedBehaviorSanitizer)
#             and the R package's tests.
# make demo   installs the package and runs the main job on the shipped data.
R_LIB := $(CURDIR)/build/rlib
JOBS ?= 2
export R_LIBS := $(R_LIB)

.PHONY: test deps cpp-test cpp-test-sanitized r-install r-test demo clean

test: deps cpp-test cpp-test-sanitized r-test

deps:
	bash tools/install-deps.sh $(R_LIB)

cpp-test:
	cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/cpp -j $(JOBS)
	ctest --test-dir build/cpp -j $(JOBS) --output-on-failure

cpp-test-sanitized:
	cmake -S tests/cpp -B build/cpp-sanitized -DCMAKE_BUILD_TYPE=Debug -DCHORDMIX_SANITIZE=ON
	cmake --build build/cpp-sanitized -j $(JOBS)
	ctest --test-dir build/cpp-sanitized -j $(JOBS) --output-on-failure

r-install:
	mkdir -p $(R_LIB)
	R CMD INSTALL --library=$(R_LIB) .

r-test: r-install
	Rscript tools/run-r-tests.R

demo: deps r-install
	Rscript inst/scripts/main-job.R

clean:
	rm -rf build
