# The two commands of the README: `make run` and `make test`; `make fuzz` runs
# every fuzz target for FUZZ_SECONDS seconds each.
JOBS ?= $(shell nproc)
CTEST_JOBS ?= $(JOBS)
FUZZ_SECONDS ?= 180
FUZZ_PRESET ?= fuzz

.PHONY: run test fuzz bench bench-check tsan deps build-dev build-release clean online

# The launcher starts zolt from its own folder, where zolt reads "pack.list":
# both programs are linked into the content folder, side by side as an
# installation has them, with the launcher's window layouts. Without a
# desktop the game runs under Xvfb, where nobody sees it: that is said on the
# terminal, with how to stop it.
run: build-release
	cd build/release/content && for program in zolt launcher; do \
		ln -f ../bin/$$program . 2>/dev/null || cp -f ../bin/$$program .; done && \
	rm -rf launcher_ui && cp -r ../bin/launcher_ui . && \
	if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null; then \
		echo "make run: no desktop (DISPLAY is not set), so the game runs invisibly under Xvfb."; \
		echo "make run: it plays until it ends by itself; press Ctrl+C to stop it."; \
		ZOLT_LAUNCHER_NO_WINDOWS=1 xvfb-run -a -s "-screen 0 1280x1024x24" ./launcher -silent; \
	else ./launcher; fi

test: build-dev
	ctest --preset dev -j $(CTEST_JOBS)

fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SEED=$(FUZZ_SEED) FUZZ_PRESET=$(FUZZ_PRESET) JOBS=$(JOBS) bash scripts/run-fuzzers.sh

bench: deps
	cmake --preset release -DZOLT_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS) --target zolt_bench
	./build/release/bin/zolt_bench

# The whole benchmark program in one process with a short minimum time: it
# has to reach its ratio table (scripts/check-bench.sh).
bench-check: deps
	JOBS=$(JOBS) bash scripts/check-bench.sh

# The tests of code that runs on worker threads, under ThreadSanitizer.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target zolt_tests
	./build/tsan/bin/zolt_tests --gtest_filter='Particle*'

# The online directory service on 127.0.0.1:27099 with its SQLite store in
# build/release/online, keeping the sample game's records
# (content/online/records.txt); ONLINE_CONFIG names another configuration
# file. It speaks TLS with the key it makes there on its first start, and
# prints that key's fingerprint.
ONLINE_CONFIG ?=
online: deps
	cmake --preset release -DZOLT_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS) --target zolt-online
	mkdir -p build/release/online
	$(if $(ONLINE_CONFIG),,printf 'records = %s\n' $(abspath content/online/records.txt) > build/release/online/zolt-online.conf)
	cd build/release/online && ../bin/zolt-online $(abspath $(or $(ONLINE_CONFIG),build/release/online/zolt-online.conf))

deps:
	@bash scripts/install-deps.sh

build-dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

build-release: deps
	cmake --preset release -DZOLT_BUILD_TESTS=OFF
	cmake --build --preset release -j $(JOBS) --target zolt launcher content

clean:
	rm -rf build
