# The front door: make deps | build | run | test | bench | install | package
JOBS ?= $(shell nproc)
# `make install` puts the program, its desktop entry and icons under PREFIX (a per-user install).
PREFIX ?= $(HOME)/.local
# `make package` signs the update package with this minisign secret key (never kept in the repository).
SIGNING_KEY ?=
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
# The interface is built into ui/build before CMake embeds it into the program.
UI_INDEX := ui/build/index.html
UI_SOURCES := $(shell find ui/src ui/static -type f 2>/dev/null) ui/package-lock.json ui/svelte.config.js ui/vite.config.js

.PHONY: deps ui build run test bench fuzz clean install package release-check

deps:
	@bash scripts/deps.sh

ui: deps $(UI_INDEX)

$(UI_INDEX): $(UI_SOURCES) | deps
	cd ui && npm run build

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTANDREL_UPDATER_TEST_CA=OFF

build: ui $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/tandrel

# The tests' build alone may trust a test CA for updates (TANDREL_UPDATE_TEST_CA).
test: ui
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON -DTANDREL_BUILD_BENCH=OFF \
	  -DTANDREL_UPDATER_TEST_CA=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

bench: build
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

package: release-check
	SIGNING_KEY="$(SIGNING_KEY)" bash scripts/package.sh $(RELEASE_DIR) build/package

fuzz: deps
	tools/fuzz/run.sh 60

clean:
	rm -rf build ui/build
