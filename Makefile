# make run  - install missing packages, build, start the program
# make test - install missing packages (tests too), build, run every test under Xvfb and D-Bus
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
RELEASE_BUILD ?= build-release
CMAKE_FLAGS ?=

.PHONY: run test test-sanitize build build-release build-tests deps test-deps format clean

deps:
	scripts/install-deps.sh

test-deps:
	scripts/install-deps.sh --with-tests

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target vyx-wallet-desktop

run: build
	$(BUILD)/vyx-wallet-desktop

build-tests: test-deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build-tests
	scripts/run-tests.sh $(BUILD)

# The same tests built with AddressSanitizer and UBSan.
test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYX_SANITIZE=ON -DVYX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD)
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 scripts/run-tests.sh $(SANITIZE_BUILD)

# The program as a packager builds it: Release (-O3), without tests or benchmarks.
build-release: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYX_BUILD_TESTS=OFF -DVYX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) --target vyx-wallet-desktop

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD)
