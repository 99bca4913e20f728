# The two commands a newcomer runs (see README): `make run` and `make test`.
# Each installs the Debian packages it needs, configures and builds first.

JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-asan fuzz soak bench package test-package clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset default

build: configure
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash scripts/run.sh

test: build
	@ctest --preset default -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz

# The fuzz targets (clang, ASan + UBSan) in build-fuzz, each for a few seconds
# over its corpus in tests/fuzz/corpus.
fuzz: deps
	@cmake --preset fuzz
	@cmake --build --preset fuzz -j $(JOBS)
	@ctest --preset fuzz -j $(JOBS)

# The reliability campaigns in their long form, with their figures; takes a few
# hours (the application killed mid-meeting 100 times) and is not part of `make test`.
soak: build fuzz
	@bash scripts/soak.sh

# The Debian packages tandemo and tandemo-service, into build/packages.
package: build
	@bash packaging/build-debs.sh build build/packages

# Installs the packages into this system, tests them there (an upgrade during a
# recording too) and removes them again: as root, like the package manager.
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
test-package: package
	@$(SUDO) ctest --preset package

# Leak and new/delete-size checks stay off (CMakePresets.json): Qt WebEngine's
# own code trips both, which would end every web view test.
test-asan: deps
	@cmake --preset asan
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

bench: build
	@bash bench/run-all.sh

clean:
	@rm -rf build build-asan build-fuzz
