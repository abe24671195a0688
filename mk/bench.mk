# make bench: the product kernels against OpenBLAS dgemm and the machine's
# peak, then one sweep of the plug-ins against the same plug-ins built with
# the plain reference kernels and against the sweep in vectorised Octave
# code, and the simulation smoothers against statsmodels' and against the
# sweeps. Prints ratios measured in this one run, and writes them with the
# machine they were measured on to docs/benchmarks.md; never part of make
# test.
#
# python3-statsmodels (with NumPy and SciPy) is one too, for the comparison
# of the simulation smoothers only.
#
# OpenBLAS is a benchmark-only dependency (the plug-ins never link it): the
# kernel table loads its dgemm at run time, and the Octave processes that
# compare with it load it through LD_LIBRARY_PATH. Note that installing the
# package on Debian makes OpenBLAS the system's default BLAS and LAPACK
# (update-alternatives) unless another default was chosen by hand.

BENCH_REF  ?= build-bench-ref
BENCH_DEPS  = libopenblas0-pthread python3-statsmodels

.PHONY: bench bench-deps bench-smoothers

bench-deps:
	@sh scripts/install-deps.sh $(BENCH_DEPS)

bench: build bench-deps
	cmake -S . -B $(BENCH_REF) -DCMAKE_BUILD_TYPE=Release -DTVP_REFERENCE_KERNELS=ON -DTVP_BUILD_TESTS=OFF
	cmake --build $(BENCH_REF) -j $(JOBS)
	TVP_THREADS=1 $(BUILD)/bench/kernel_bench | tee $(BUILD)/bench/kernel_bench.txt
	BENCH_PEAK=$$(sed -n 's/^multiply-then-add peak of one core: \([0-9.]*\).*/\1/p' $(BUILD)/bench/kernel_bench.txt) \
	  sh bench/run_bench.sh $(abspath $(BUILD))/mex $(abspath $(BENCH_REF))/mex $(abspath $(BUILD))/bench/kernel_bench \
	  | tee $(BUILD)/bench/sweeps.txt
	sh bench/report.sh $(BUILD)/bench/kernel_bench.txt $(BUILD)/bench/sweeps.txt > docs/benchmarks.md
	@echo "bench: the figures are in docs/benchmarks.md"

# The simulation smoothers' comparison alone (part D of make bench), printed
# only: statsmodels and the sweeps on the same models, one thread.
bench-smoothers: build bench-deps
	BENCH_SMOOTHERS_ONLY=1 sh bench/run_bench.sh $(abspath $(BUILD))/mex $(abspath $(BUILD))/mex \
	  $(abspath $(BUILD))/bench/kernel_bench
