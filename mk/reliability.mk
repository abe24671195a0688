# Reliability: the fuzz run over the core routines and the memcheck run of
# the plug-ins inside Octave. The bad-input sweep and the flat-memory check
# are CTest tests of the main build (label reliability).
#
#   make test-fuzz-short   a bounded fuzz run (part of make test)
#   make fuzz              a longer one: FUZZ_TIME seconds (default 600),
#                          its corpus kept in $(FUZZ)/tests/fuzz/corpus
#   make valgrind          every sweep case of every plug-in in one
#                          octave-cli under valgrind memcheck (also a CTest
#                          test, reliability.memcheck, where valgrind is found)

FUZZ      ?= build-fuzz
FUZZ_TIME ?= 600
FUZZ_RUNS ?= 200000

# libFuzzer and the sanitiser runtimes come with clang's runtime package;
# valgrind for the memcheck run among the reliability tests.
EXTRA_DEPS += clang libclang-rt-dev valgrind

.PHONY: fuzz-build test-fuzz-short fuzz valgrind clean-fuzz

fuzz-build: deps
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTVP_SANITIZE=ON -DTVP_FUZZ=ON -DTVP_FUZZ_RUNS=$(FUZZ_RUNS) -DTVP_WERROR=ON
	cmake --build $(FUZZ) -j $(JOBS) --target core_fuzz readers_fuzz

test-fuzz-short: fuzz-build
	ctest --test-dir $(FUZZ) --output-on-failure -L fuzz

fuzz: fuzz-build
	cd $(FUZZ)/tests/fuzz && ./core_fuzz -max_total_time=$(FUZZ_TIME) -max_len=4096 \
	  -print_final_stats=1 corpus $(CURDIR)/tests/fuzz/seeds

valgrind: build
	sh tests/reliability/valgrind.sh $(BUILD)/mex

clean-fuzz:
	rm -rf $(FUZZ)

TEST_STAGES += test-fuzz-short
clean: clean-fuzz
