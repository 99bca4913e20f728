# The two commands a newcomer runs (see README): `make run` and `make test`.
# Each installs the Debian packages it needs, configures and builds first.

JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-asan bench clean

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

# Leak and new/delete-size checks stay off (CMakePresets.json): Qt WebEngine's
# own code trips both, which would end every web view test.
test-asan: deps
	@cmake --preset asan
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

bench: build
	@bash bench/run-all.sh

clean:
	@rm -rf build build-asan
