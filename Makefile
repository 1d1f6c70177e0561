# The two commands a new machine needs: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo bench fuzz clean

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

# Real libFuzzer runs with clang, a minute per target.
fuzz: setup
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DPELMOR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@ninja -C $(BUILD)-fuzz -j $(JOBS)
	@for f in $$(find $(BUILD)-fuzz/fuzz -type f -name '*_fuzz' -perm -u+x | sort); do \
	  echo "== $$f"; $$f -max_total_time=$${FUZZ_SECONDS:-60} -rss_limit_mb=2048 || exit 1; done

clean:
	rm -rf $(BUILD) $(BUILD)-bench
