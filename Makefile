# The two commands a newcomer runs (see README): `make run` and `make test`.
# Each installs the Debian packages it needs, configures and builds first:
# `make run` only what building and running need, every other target what the
# tests and packaging add too (scripts/install-deps.sh has both sets).

JOBS ?= $(shell nproc)

.PHONY: all deps deps-run configure build build-app run test test-asan fuzz soak bench package test-package clean

all: build

deps:
	@bash scripts/install-deps.sh test

deps-run:
	@bash scripts/install-deps.sh run

# Tests and benchmarks are switched on and off explicitly on every configure:
# `make run` builds the same tree without them (their frameworks are test
# packages), and a later `make test` switches them back on.
configure: deps
	@cmake --preset default -DTANDEMO_BUILD_TESTS=ON -DTANDEMO_BUILD_BENCHMARKS=ON

build: configure
	@cmake --build --preset default -j $(JOBS)

# The application and the service alone, from the packages of the run set.
build-app: deps-run
	@cmake --preset default -DTANDEMO_BUILD_TESTS=OFF -DTANDEMO_BUILD_BENCHMARKS=OFF
	@cmake --build --preset default -j $(JOBS)

run: build-app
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
