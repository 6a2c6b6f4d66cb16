# The front door: make deps | build | run | test | tsan | bench | install | package
# JOBS: how many compiles run at once (and how many tests ctest runs side by side).
JOBS ?= $(shell nproc)
# `make install` puts the program, its desktop entry and icons under PREFIX (a per-user install).
PREFIX ?= $(HOME)/.local
# `make package` signs the update package with this minisign secret key (never kept in the repository).
SIGNING_KEY ?=
DEBUG_DIR := build/debug
TSAN_DIR := build/tsan
RELEASE_DIR := build/release
# The interface is built into ui/build before CMake embeds it into the program.
UI_INDEX := ui/build/index.html
UI_SOURCES := $(shell find ui/src ui/static -type f 2>/dev/null) ui/package-lock.json ui/svelte.config.js ui/vite.config.js

# What `make bench` builds in the release folder besides the program.
BENCH_TARGETS := tandrel_bench tandrel_dircon_load tandrel_page_env tandrel_webview_host

.PHONY: deps ui build run test tsan bench fuzz clean install package release-check
.PHONY: deps-build deps-package deps-test deps-bench deps-fuzz

# Each command installs the Debian packages of its own purpose only (scripts/deps.sh); `make deps`
# installs them all.
deps:
	@bash scripts/deps.sh all

deps-build:
	@bash scripts/deps.sh build

deps-package deps-test deps-bench deps-fuzz: deps-build
	@bash scripts/deps.sh $(@:deps-%=%)

ui: deps-build $(UI_INDEX)

$(UI_INDEX): $(UI_SOURCES) | deps-build
	cd ui && npm run build

# The release folder builds the program alone; `make bench` switches its benchmarks on.
$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_UPDATER_TEST_CA=OFF \
	  -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_BENCH=OFF

# The program, its icons and the tool that writes the installed desktop entry (`make install`).
build: ui $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target tandrel tandrel_icons tandrel_desktop_entry

run: build
	$(RELEASE_DIR)/tandrel

# The tests' build alone may trust a test CA for updates (TANDREL_UPDATE_TEST_CA).
test: deps-test ui
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON -DTANDREL_BUILD_BENCH=OFF \
	  -DTANDREL_UPDATER_TEST_CA=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

# The core's tests under ThreadSanitizer; the platform folders are left out (see
# tests/CMakeLists.txt). Any report fails its test.
tsan: deps-test ui
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_TSAN=ON -DTANDREL_BUILD_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target core_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

bench: deps-bench build
	cmake -S . -B $(RELEASE_DIR) -DTANDREL_BUILD_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(BENCH_TARGETS)
	$(RELEASE_DIR)/bench/tandrel_bench --benchmark_out=$(RELEASE_DIR)/bench.json --benchmark_out_format=json
	bash bench/startup.sh 3
	bash bench/program_startup.sh 3
	cd ui && TANDREL_PAGE_ENV=$(CURDIR)/$(RELEASE_DIR)/tests/tandrel_page_env node bench/page_metrics.js 5
	bash bench/command_roundtrip.sh 1000
	bash bench/program_figures.sh 5 > $(RELEASE_DIR)/program_figures.txt
	bash bench/riding_figures.sh 3 60 > $(RELEASE_DIR)/riding_figures.txt
	/usr/bin/python3 bench/figures.py $(RELEASE_DIR)/bench.json $(RELEASE_DIR)/program_figures.txt \
	  $(RELEASE_DIR)/riding_figures.txt

# What is installed or packaged never reads the test CA variable.
release-check: build
	@! grep -q '^TANDREL_UPDATER_TEST_CA:BOOL=ON' $(RELEASE_DIR)/CMakeCache.txt || \
	  { echo "$(RELEASE_DIR) is configured with TANDREL_UPDATER_TEST_CA=ON"; exit 1; }

install: release-check
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

package: deps-package release-check
	SIGNING_KEY="$(SIGNING_KEY)" bash scripts/package.sh $(RELEASE_DIR) build/package

fuzz: deps-fuzz
	tools/fuzz/run.sh 60

clean:
	rm -rf build ui/build
