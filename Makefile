# Thin wrapper over CMake.
#   make          the programs only (needs the compiler, CMake, Unicorn and the ARM cross compiler)
#   make test     the format check, then every test twice: in a normal build and under
#                 AddressSanitizer + UndefinedBehaviorSanitizer (the long tests, label long,
#                 in the normal build only); ends with the time each stage took
#   make demo     builds the demo's ARM program, converts it, programs it into the simulated
#                 board, boots it and sends it a file with serput
#   make mutation the boot program's mutation score: each fault of scripts/mutation/faults.txt
#                 in turn, against the boot-code and end-to-end tests (not part of make test)
#   make fuzz     the decoder of the compressed frames under libFuzzer with ASan and UBSan for
#                 ten minutes (make test runs a short run of it; not part of make test)
#   make campaign the line-fault campaign's long run: CAMPAIGN_RUNS seeded downloads (default
#                 1600) on a faulty simulated line, each ending programmed or failed with its
#                 reason (make test runs a lean sample of it; not part of make test)
#   make install  installs the programs, manual pages, bash completion and the board-program
#                 template with its CMake package under PREFIX (default /usr/local; DESTDIR
#                 is honoured)
#   make package  builds the Debian package build/boardkit_<version>_<arch>.deb
#   make format   formats the C and C++ sources in place
# Each target installs the Debian packages it needs when they are missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
# A make that calls this one (make -C) says nothing of the directories it enters.
MAKEFLAGS  += --no-print-directory
SOURCES     = $(shell git ls-files '*.c' '*.cpp' '*.h')

.PHONY: all test test-plain test-asan build-plain build-asan format format-check bench demo mutation fuzz campaign install package clean

all:
	@scripts/install-deps.sh tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=OFF -DKIT_BUILD_BENCH=OFF -DKIT_MAN_PAGES=AUTO
	cmake --build $(BUILD) -j $(JOBS)

# An install and a package carry the manual pages: KIT_MAN_PAGES=ON fails without scdoc.
install:
	@scripts/install-deps.sh install
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=OFF -DKIT_BUILD_BENCH=OFF -DKIT_MAN_PAGES=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD)

package:
	@scripts/install-deps.sh package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=OFF -DKIT_BUILD_BENCH=OFF -DKIT_MAN_PAGES=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack

test:
	@scripts/test-stages.sh $(BUILD) $(ASAN_BUILD) $(JOBS)

test-plain: build-plain
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE long

build-plain:
	@scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=ON -DKIT_BUILD_BENCH=ON -DKIT_MAN_PAGES=ON
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	@scripts/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON -DKIT_BUILD_TESTS=ON -DKIT_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

format:
	@scripts/install-deps.sh format
	clang-format -i $(SOURCES)

format-check:
	@scripts/install-deps.sh format
	@clang-format --dry-run --Werror $(SOURCES) || { echo "Sources are not formatted: run 'make format'." >&2; exit 1; }

# The whole road without a board: the demo's ARM program as a PE executable, Sectfill,
# download --sim and a run from FLASH, then boardsim booting that FLASH on a pseudo-terminal and
# serput sending the program a file. The build's own output goes to $(BUILD)/demo-build.log and
# is shown only when the build fails: the demo's console is the programs'.
DEMO_LOG = $(BUILD)/demo-build.log
demo:
	@scripts/install-deps.sh demo
	@mkdir -p $(BUILD)
	@echo "== Building download, serput, Sectfill, boardsim and the demo program"
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=OFF -DKIT_BUILD_BENCH=OFF && \
	   cmake --build $(BUILD) -j $(JOBS) --target download serput Sectfill boardsim board_demo; \
	 } >$(DEMO_LOG) 2>&1 || { cat $(DEMO_LOG); echo "The build failed (log: $(DEMO_LOG))." >&2; exit 1; }
	@demo/run_demo.sh $(BUILD)

# Works in a copy of the tree under build-mutation/, which it keeps for the next run.
mutation:
	@scripts/install-deps.sh test
	@scripts/mutation/score.sh

# The long run of the campaign whose lean sample make test runs; CAMPAIGN_SEED draws another.
CAMPAIGN_RUNS ?= 1600
CAMPAIGN_SEED ?= 24
campaign: build-plain
	@scripts/campaign.sh $(BUILD) $(JOBS) $(CAMPAIGN_RUNS) $(CAMPAIGN_SEED)

fuzz:
	@scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=ON
	cmake --build $(BUILD) --target fuzz

bench:
	@scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_BUILD_TESTS=ON -DKIT_BUILD_BENCH=ON -DKIT_MAN_PAGES=ON
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-mutation
