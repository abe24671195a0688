# The shipped forms: an Octave package built from source by `pkg install`,
# and build_mex.m for MATLAB (and Octave). `make test` checks both against
# the plug-ins of the CMake build, bit for bit.

TVP_VERSION_NUMBER := $(shell sed -n '1{s/[[:space:]]//g;p;}' VERSION)
PACKAGE_DIR    ?= $(BUILD)/package
TVP_PACKAGE    := $(PACKAGE_DIR)/tvpmex-$(TVP_VERSION_NUMBER).tar.gz

.PHONY: package test-package test-build-mex

# Always rebuilt: it is a few seconds of tar, and its inputs are many.
package:
	@sh package/make_package.sh . $(PACKAGE_DIR)

# Install into a scratch prefix with a scratch HOME, load, compare, remove.
test-package: package build
	@scratch=$$(mktemp -d) && trap 'rm -rf "$$scratch"' EXIT && \
	HOME="$$scratch" $(OCTAVE) --eval "addpath('$(CURDIR)/package'); addpath('$(CURDIR)/tests/plugins'); \
	  package_round_trip('$(abspath $(TVP_PACKAGE))', '$(CURDIR)', '$(abspath $(BUILD))/mex')"

test-build-mex: build
	@scratch=$$(mktemp -d) && trap 'rm -rf "$$scratch"' EXIT && \
	HOME="$$scratch" $(OCTAVE) --eval "addpath('$(CURDIR)/package'); addpath('$(CURDIR)/tests/plugins'); \
	  build_mex_round_trip('$(CURDIR)', '$(abspath $(BUILD))/mex')"

TEST_STAGES += test-package test-build-mex
