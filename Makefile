# make run   installs what is missing, builds and starts the program
# make test  installs what is missing, builds and runs every test
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench tsan asan clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/sorapika-bench --benchmark_min_time=1

clean:
	rm -rf $(BUILD) build-*

# ---------------------------------------------------------------------------
# Sanitizer builds, fuzzing and peak memory, each in its own build folder.
# make asan    every test under AddressSanitizer + UBSan (build-asan)
# make tsan    the Qt-free tests under ThreadSanitizer (build-tsan)
# make fuzz    each libFuzzer target for FUZZ_SECONDS seconds (build-fuzz)
# make memory  peak resident memory of sorapika-render and the window
FUZZ_SECONDS ?= 60

.PHONY: fuzz memory

asan: deps
	JOBS=$(JOBS) ./scripts/sanitize.sh asan

tsan: deps
	JOBS=$(JOBS) ./scripts/sanitize.sh tsan

fuzz: deps
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz.sh

memory: build
	./scripts/memory.sh $(BUILD)

# ---------------------------------------------------------------------------
# make screenshot  PNG pictures of the window after start-up and after one
# drawing of the default view, under the offscreen platform
SCREENSHOTS ?= $(BUILD)/screenshots

.PHONY: screenshot

screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/tests/ui/sorapika-screenshot $(SCREENSHOTS)

# ---------------------------------------------------------------------------
# make cross-test  the parts without Qt built for aarch64 and their tests run
#                  under qemu-aarch64-static (build-aarch64)

.PHONY: cross-test

cross-test:
	JOBS=$(JOBS) ./scripts/cross-test.sh
