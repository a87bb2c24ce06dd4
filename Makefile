# Front door for newcomers: `make run` and `make test` on a fresh Debian machine.
JOBS ?= $(shell nproc)

.PHONY: all setup build run test test-asan test-tsan fuzz bench package format format-check clean windows-sdk \
	windows test-windows

all: build

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	bash scripts/run.sh build/debug

# Every test of the debug build, then the same tests under ASan + UBSan; first the service
# alone without Qt (its own tree and tests), which proves that it needs none.
test: setup
	cmake --preset server-only
	cmake --build --preset server-only -j $(JOBS)
	ctest --preset server-only -j $(JOBS)
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	ctest --preset default -j $(JOBS)

# The worker threads and the service under ThreadSanitizer: refresh worker, installer downloader
# and the service's load test.
test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

# Every libFuzzer target for FUZZ_SECONDS each (clang, ASan + UBSan); new inputs stay in
# build/fuzz/fuzz-work. FUZZ_TARGETS names a subset, e.g. FUZZ_TARGETS=fuzz_feed.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh build/fuzz $(FUZZ_TARGETS)

bench: setup
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	bash scripts/bench.sh build/release

# The Debian packages snipvault and snipvault-server (release build, prefix /usr) in
# build/package, then their contents and metadata checked.
package: setup
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -G DEB
	bash scripts/check-packages.sh build/package
# The cross-built Windows dependency set (Qt, curl, pugixml, libsodium, RapidJSON), outside the
# tree in ~/.cache/snipvault-windows-sdk. Hours on two cores the first time; resumes.
windows-sdk: setup
	bash scripts/windows-sdk.sh
	bash scripts/windows-sdk-check.sh

# The Windows program cross-built against that set: build/windows/Snipvault (portable folder),
# build/windows/snipvault-<version>-windows-x64.zip and build/windows/snipvault-<version>-setup.exe.
windows: setup
	bash scripts/windows-sdk.sh
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# That program end to end under Wine, against the reference service (Linux, loopback).
test-windows: windows
	cmake --preset server-only
	cmake --build --preset server-only -j $(JOBS) --target snipvault-server
	cmake --preset windows-native
	cmake --build --preset windows-native -j $(JOBS) --target test_win_program win_helper
	bash scripts/test-windows.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format-15 -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format-15 --dry-run -Werror

clean:
	rm -rf build
