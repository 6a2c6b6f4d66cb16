# The front door: make deps | build | run | test | bench
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release

.PHONY: deps build run test bench fuzz clean

deps:
	@bash scripts/deps.sh

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/tandrel

test: deps
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON -DTANDREL_BUILD_BENCH=OFF
	cmake --build $(DEBUG_DIR) -j $(JOBS)
	ctest --test-dir $(DEBUG_DIR) --output-on-failure -j $(JOBS)

bench: build
	$(RELEASE_DIR)/bench/tandrel_bench
	bash bench/startup.sh 3
	bash bench/program_startup.sh 3
	bash bench/command_roundtrip.sh 1000

fuzz: deps
	tools/fuzz/run.sh 60

clean:
	rm -rf build
