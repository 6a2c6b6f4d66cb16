# The front door: make deps | build | run | test | bench
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
# The interface is built into ui/build before CMake embeds it into the program.
UI_INDEX := ui/build/index.html
UI_SOURCES := $(shell find ui/src ui/static -type f 2>/dev/null) ui/package-lock.json ui/svelte.config.js ui/vite.config.js

.PHONY: deps ui build run test bench fuzz clean

deps:
	@bash scripts/deps.sh

ui: deps $(UI_INDEX)

$(UI_INDEX): $(UI_SOURCES) | deps
	cd ui && npm run build

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: ui $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/tandrel

test: ui
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON -DTANDREL_BUILD_BENCH=OFF
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

bench: build
	$(RELEASE_DIR)/bench/tandrel_bench --benchmark_out=$(RELEASE_DIR)/bench.json --benchmark_out_format=json
	bash bench/startup.sh 3
	bash bench/program_startup.sh 3
	cd ui && TANDREL_PAGE_ENV=$(CURDIR)/$(RELEASE_DIR)/tests/tandrel_page_env node bench/page_metrics.js 5
	bash bench/command_roundtrip.sh 1000
	bash bench/program_figures.sh 5 > $(RELEASE_DIR)/program_figures.txt
	/usr/bin/python3 bench/figures.py $(RELEASE_DIR)/bench.json $(RELEASE_DIR)/program_figures.txt

fuzz: deps
	tools/fuzz/run.sh 60

clean:
	rm -rf build ui/build
