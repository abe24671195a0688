# The Python host (python/, package tvpmex): built with pip into a virtual
# environment of Debian's Python, then tested with pytest.
#
#   make python        pip install . into $(PYBUILD)/venv (made with
#                      --system-site-packages, so that Debian's numpy,
#                      pybind11 and pytest serve; --no-build-isolation and
#                      --no-index: no package index is needed)
#   make test-python   the Python tests (part of make test): the host's own
#                      rules, the same bits as the plug-ins of $(BUILD)/mex
#                      in octave-cli, the bad-input sweep, memory and Ctrl-C
#   make bench-python  the fixed cost of a call from Python and from Octave,
#                      a sweep of tvpgibbs from each, and run_many on a
#                      Dask cluster of 4 workers against 1 (on cores of
#                      their own, taskset) with the scheduler's cost per job
#   make clean-python  removes $(PYBUILD)

PYTHON  ?= /usr/bin/python3
PYBUILD ?= build-python
PYVENV   = $(PYBUILD)/venv

EXTRA_DEPS += python3 python3-numpy python3-pybind11 python3-pytest python3-setuptools python3-wheel python3-pip \
              python3-venv python3-pandas python3-xarray python3-matplotlib python3-distributed

TEST_STAGES += test-python

.PHONY: python test-python bench-python clean-python

python: deps
	test -x $(PYVENV)/bin/python || $(PYTHON) -m venv --system-site-packages $(PYVENV)
	TVP_BUILD_JOBS=$(JOBS) TVP_WERROR=$(WERROR) $(PYVENV)/bin/python -m pip install --quiet --no-build-isolation --no-index .

# pytest exits 5 when it collected no test: that is a failure here too.
test-python: build python
	@status=0; TVP_REQUIRE_OCTAVE=1 TVP_MEX_DIR=$(abspath $(BUILD))/mex \
	  $(PYVENV)/bin/python -m pytest -p no:cacheprovider -q tests/python || status=$$?; \
	if [ $$status -eq 5 ]; then echo "test-python: pytest collected no tests"; fi; \
	exit $$status

bench-python: build python
	OPENBLAS_NUM_THREADS=1 $(PYVENV)/bin/python bench/python_call_cost.py $(abspath $(BUILD))/mex
	OPENBLAS_NUM_THREADS=1 TVP_THREADS=1 $(PYVENV)/bin/python bench/python_sweep_cost.py $(abspath $(BUILD))/mex
	OPENBLAS_NUM_THREADS=1 TVP_THREADS=1 $(PYVENV)/bin/python bench/python_cluster.py

# make bench prints the Python host's figures too (before its own parts).
bench: bench-python

clean-python:
	rm -rf $(PYBUILD)
