# make bench: the product kernels against OpenBLAS dgemm and the machine's
# peak, what splitting a product across threads gains, whole routine calls on
# 1 to 15 threads and on two cores and every routine by default against one
# thread (bench/routine_bench), then one sweep of the
# plug-ins against the same plug-ins built with the plain reference kernels
# and against the sweep in vectorised Octave code, the simulation smoothers
# against statsmodels' and against the sweeps, tvp_var's compiled engine
# against its m-code engine on one core, the cost of making the
# filters' outputs, and chains side by side on one thread each against every
# core each (bench/oversubscription.sh). Prints ratios measured in this one
# run, and writes them with the machine they were measured on to
# docs/benchmarks.md; never part of make test.
#
# python3-statsmodels (with NumPy and SciPy) is a benchmark-only dependency
# too, for the comparison of the simulation smoothers only.
#
# The plug-ins never link OpenBLAS: the kernel tables load its dgemm and its
# dgetrf, dgecon and dgetri at run time, and the Octave processes that
# compare with it load it through LD_LIBRARY_PATH. Note that installing the
# package on Debian makes OpenBLAS the system's default BLAS and LAPACK
# (update-alternatives) unless another default was chosen by hand.
#
# Every process whose figures are OpenBLAS's, NumPy's or Octave code's runs
# with OpenBLAS's own kernel choice for the processor (bench/
# openblas_own_choice.sh lifts OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE there,
# and nowhere else), and the bench prints the core each of them ran.

BENCH_REF  ?= build-bench-ref
BENCH_DEPS  = libopenblas0-pthread python3-statsmodels

.PHONY: bench bench-deps bench-smoothers

bench-deps:
	@sh scripts/install-deps.sh $(BENCH_DEPS)

bench: build bench-deps
	cmake -S . -B $(BENCH_REF) -DCMAKE_BUILD_TYPE=Release -DTVP_REFERENCE_KERNELS=ON -DTVP_BUILD_TESTS=OFF
	cmake --build $(BENCH_REF) -j $(JOBS)
	TVP_THREADS=1 sh bench/openblas_own_choice.sh $(BUILD)/bench/kernel_bench | tee $(BUILD)/bench/kernel_bench.txt
	BENCH_PEAK=$$(sed -n 's/^multiply-then-add peak of one core: \([0-9.]*\).*/\1/p' $(BUILD)/bench/kernel_bench.txt) \
	  sh bench/run_bench.sh $(abspath $(BUILD))/mex $(abspath $(BENCH_REF))/mex $(abspath $(BUILD))/bench/kernel_bench \
	  | tee $(BUILD)/bench/sweeps.txt
	$(BUILD)/bench/routine_bench | tee $(BUILD)/bench/threads.txt
	$(BUILD)/bench/routine_bench --threshold | tee -a $(BUILD)/bench/threads.txt
	$(BUILD)/bench/routine_bench --default | tee -a $(BUILD)/bench/threads.txt
	if command -v taskset >/dev/null 2>&1; then \
	  echo "Two cores (taskset -c 0,1):"; taskset -c 0,1 $(BUILD)/bench/routine_bench --threads 1,2; \
	  taskset -c 0,1 $(BUILD)/bench/routine_bench --default; \
	fi | tee -a $(BUILD)/bench/threads.txt
	$(OCTAVE) --eval "addpath('bench/octave'); output_times('$(abspath $(BUILD))/bench/mex', [21 105 150 203], 200, 2)" \
	  | tee $(BUILD)/bench/outputs.txt
	SECONDS_PER_RUN=10 ROUNDS=2 sh bench/oversubscription.sh $(BUILD)/mex | tee $(BUILD)/bench/chains.txt
	sh bench/report.sh $(BUILD)/bench/kernel_bench.txt $(BUILD)/bench/threads.txt $(BUILD)/bench/sweeps.txt \
	  $(BUILD)/bench/outputs.txt $(BUILD)/bench/chains.txt > docs/benchmarks.md
	@echo "bench: the figures are in docs/benchmarks.md"

# The simulation smoothers' comparison alone (part D of make bench), printed
# only: statsmodels and the sweeps on the same models, one thread.
bench-smoothers: build bench-deps
	BENCH_SMOOTHERS_ONLY=1 sh bench/run_bench.sh $(abspath $(BUILD))/mex $(abspath $(BUILD))/mex \
	  $(abspath $(BUILD))/bench/kernel_bench
