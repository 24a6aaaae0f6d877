# Entry points: `make run` starts the client, `make test` builds and runs every test.
# Both install what is missing from Debian's packages first.
BUILD ?= build
JOBS ?= $(shell nproc)
# The journeys wait on a real tmux and the window for about half their time: one test
# more than there are cores keeps a small machine's cores busy through those waits.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
CMAKE_GEN = -G Ninja

.PHONY: deps run test test-build bench fuzz peers clean

deps:
	@scripts/install-deps

# With no HUB: the test peers on loopback (HUB_PORT) with a demo account and a tmux
# pane, which the client opens at start-up. HUB=wss://host/ws: a real hub, no peers.
HUB ?=
HUB_PORT ?= 47631
run: deps
	@VOICE_FILE="$(VOICE_FILE)" scripts/run-wendrake $(BUILD)/run "$(HUB)" $(HUB_PORT)

test-build: deps
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DWENDRAKE_SANITIZE=ON
	cmake --build $(BUILD)/test

# Real-time limits of the tests' waits are multiplied by this: `make test` runs beside
# other work, on machines of any speed, so it allows a loaded machine three times as long.
WENDRAKE_TEST_TIME_SCALE ?= 3
test: test-build
	cd $(BUILD)/test && QT_QPA_PLATFORM=offscreen WENDRAKE_TEST_TIME_SCALE=$(WENDRAKE_TEST_TIME_SCALE) \
	  ctest --output-on-failure -j $(TEST_JOBS)

bench: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DWENDRAKE_BENCH=ON -DWENDRAKE_TESTS=OFF
	cmake --build $(BUILD)/bench --target wendrake_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/bin/wendrake_bench

# Every fuzz target for FUZZ_SECONDS each, built with clang (libFuzzer and ASan). Inputs
# go up to 1 MiB; a run slower than 1 s or above 256 MB counts as a failure. ASan's
# quarantine of freed memory (256 MB by default) is kept small so that the memory
# limit measures the runs, not the quarantine.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -max_len=1048576 -timeout=1 -rss_limit_mb=256
FUZZ_ASAN_OPTIONS = quarantine_size_mb=16
fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDRAKE_FUZZ=ON -DWENDRAKE_TESTS=OFF
	cmake --build $(BUILD)/fuzz --target fuzz_targets
	@set -e; for target in $(BUILD)/fuzz/bin/fuzz_*; do \
	  name=$$(basename $$target); corpus=$(BUILD)/fuzz/corpus/$$name; mkdir -p $$corpus; \
	  dict=""; [ -f fuzz/$$name.dict ] && dict="-dict=fuzz/$$name.dict"; \
	  echo "[fuzz] $$name for $(FUZZ_SECONDS) s"; \
	  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=$(FUZZ_ASAN_OPTIONS)$${ASAN_OPTIONS:+:$$ASAN_OPTIONS} $$target $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dict $$corpus; \
	done

# The test hub and test daemon as a program, for trying the client by hand.
peers: test-build
	$(BUILD)/test/bin/wendrake-testpeers

clean:
	rm -rf $(BUILD)
