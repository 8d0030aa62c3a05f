# Thin wrapper over CMake. `make` builds the programs, `make test` runs every test twice:
# once in a normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# `make demo` programs a demo executable into the simulated board and checks the FLASH.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure test test-plain test-asan bench demo clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

test: test-plain test-asan

test-plain: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The whole road without a board: a PE executable, Sectfill, download --sim, and a check of the
# simulated board's FLASH. Builds only what it needs.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target download Sectfill demo_program
	demo/run_demo.sh $(BUILD)

bench: all
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
