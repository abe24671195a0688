# The front door: every target installs what it needs, configures, builds
# and runs. Build trees live in build/ (plug-ins in build/mex/) and
# build-sanitize/ (the C++ tests under AddressSanitizer and UBSan) and
# build-tsan/ (the C++ tests under ThreadSanitizer).

BUILD      ?= build
SANITIZE   ?= build-sanitize
TSAN       ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
OCTAVE     ?= octave-cli --norc --no-history

# The recursive makes of the CMake builds stay quiet about directories.
MAKEFLAGS  += --no-print-directory

# Debian packages; users of other systems need the same tools: a C++17
# compiler, CMake, GNU Octave with its development files (mkoctfile),
# GoogleTest, and gnuplot for the demo's plot. The plug-ins link no BLAS or
# LAPACK; the tests need LAPACK (the inverse's accuracy reference) and
# OpenBLAS (the plug-ins give the same bits under it as under the reference
# LAPACK). Note that installing OpenBLAS on Debian makes it the system's
# default BLAS and LAPACK (update-alternatives) unless another default was
# chosen by hand.
DEPS = g++ make cmake octave liboctave-dev liblapack-dev libopenblas0-pthread libgtest-dev \
       gnuplot-nox fonts-dejavu-core fonts-freefont-otf clang-format $(EXTRA_DEPS)

# The builds made here treat every warning of the project's code as an
# error (WERROR=OFF to build with a compiler that warns of something new);
# build_mex.m and the Octave package never do.
WERROR ?= ON

.PHONY: all deps configure build test test-main test-sanitize test-tsan demo clean format format-check

all: build

deps:
	@sh scripts/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTVP_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# make test runs every stage, each in its own make, and reports them all at
# the end: a failing stage never hides the ones after it. Stages run in the
# order listed; the fragments in mk/ add theirs to TEST_STAGES.
TEST_STAGES = format-check test-main test-sanitize test-tsan
test:
	@sh scripts/run_stages.sh "$(MAKE)" $(TEST_STAGES)

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DTVP_SANITIZE=ON -DTVP_WERROR=ON
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS) -L cpp

# ThreadSanitizer maps its shadow memory at fixed addresses, which the
# address-space randomisation of recent kernels can collide with: the tests
# run with it off (setarch -R) where setarch is found.
NO_ASLR = $$(command -v setarch >/dev/null 2>&1 && echo "setarch $$(uname -m) -R")
test-tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVP_TSAN=ON -DTVP_WERROR=ON
	cmake --build $(TSAN) -j $(JOBS) --target core_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/cpp/tsan.supp" $(NO_ASLR) \
	  ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -L cpp

# The real-data example first (US quarterly data, stochastic volatility),
# then the simulated one. The host's BLAS runs on one thread: the toolbox's
# products are small, and OpenBLAS's threads would only spin on them.
demo: build
	OPENBLAS_NUM_THREADS=1 $(OCTAVE) --eval "addpath('$(BUILD)/mex'); addpath('toolbox'); tvp_us_example('output', '$(BUILD)/demo')"
	OPENBLAS_NUM_THREADS=1 $(OCTAVE) --eval "addpath('$(BUILD)/mex'); addpath('examples'); addpath('toolbox'); tvp_gibbs_demo('output', '$(BUILD)/demo/tvp_gibbs_demo.png')"

clean:
	rm -rf $(BUILD) $(SANITIZE) $(TSAN)

# The layout of every C++ file is .clang-format's.
CXX_FILES = $$(git ls-files '*.cpp' '*.hpp')
format: deps
	clang-format -i $(CXX_FILES)
format-check: deps
	@clang-format --dry-run -Werror $(CXX_FILES) && echo "format-check: every C++ file is laid out as .clang-format says"

# Further targets (bench, fuzz, package, ...) each live in a fragment.
-include mk/*.mk
