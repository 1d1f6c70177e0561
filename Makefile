# The two commands a new machine needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo bench clean

all: build

setup:
	@./scripts/setup

configure: setup
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null; fi

build: configure
	@ninja -C $(BUILD) -j $(JOBS) --quiet

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@./scripts/demo $(BUILD)/pelmor

bench: setup
	@cmake -S . -B $(BUILD)-bench -G Ninja -DPELMOR_BENCH=ON >/dev/null
	@ninja -C $(BUILD)-bench -j $(JOBS)
	@./scripts/run-benches $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
