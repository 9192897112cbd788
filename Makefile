# The two commands of the README: `make run` and `make test`. Everything else is a step of those.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all bootstrap build run test test-fast test-sanitize bench package clean

all: build

bootstrap:
	@scripts/bootstrap

# The builds of `make run` and `make test` compile each target's sources in batches (unity
# builds): the standard library, JSON and GoogleTest headers are then read once per batch rather
# than once per file, which halves each build's compile time. A file still names its own lines in
# errors, traces and sanitizer reports.
UNITY = -DCMAKE_UNITY_BUILD=ON

# Ninja rather than Makefiles: one graph for the whole build, so a target's files compile while the
# libraries it links are still being made, and none of the recursive makes and dependency scans
# that cost the ASan build 18 % of its time on two cores (372 s against 304 s). A build folder
# configured before keeps the generator it has.
GENERATOR = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

# Optimised as released, with line tables (-g1) rather than full debug info: stack traces and
# profiles keep their files and lines, and a file takes about a quarter less time to compile.
MAIN_FLAGS = $(UNITY) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(call GENERATOR,$(BUILD)) $(MAIN_FLAGS) -DQUORLIX_TEST_AUTOMATION=ON $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Starts Quorlix; without a display it runs under a virtual one.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/quorlix $(ARGS); \
	else echo "no display: starting under xvfb-run"; xvfb-run -a -s "-screen 0 1400x900x24" $(BUILD)/quorlix $(ARGS); fi

# The whole suite: unit, black-box, page and end-to-end tests, then the C++ tests again under sanitizers.
# The main suite runs last, so its summary closes the output.
test: build
	$(MAKE) --no-print-directory test-sanitize
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L "unit|threaded|lint"

# ASan+UBSan over every C++ unit test; TSan over the threaded ones. No GTK; each builds only the
# test programs it runs, and takes the page and the grammars' parse tables from the main build
# (the same in every build, and not ours to instrument). Unoptimised, with line tables only: a
# sanitizer's report names each frame's file and line. Each test program runs in four shards, not
# a process per test (a failure's output names the test).
SANITIZE_FLAGS = $(UNITY) -DQUORLIX_GTEST_SHARDS=4 -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" \
  -DQUORLIX_WITH_GTK=OFF \
  -DQUORLIX_PREBUILT_PAGE=$(abspath $(BUILD))/page-dist \
  -DQUORLIX_PREBUILT_FIT=$(abspath $(BUILD))/fit-dist/fit.js \
  -DQUORLIX_PREBUILT_GRAMMARS=$(abspath $(BUILD))/src/syntax/libquorlix_grammars.a
test-sanitize: build
	cmake -S . -B build-asan $(call GENERATOR,build-asan) -DQUORLIX_SANITIZE=address,undefined $(SANITIZE_FLAGS) >/dev/null
	cmake --build build-asan -j $(JOBS) --target quorlix_unit_tests quorlix_threaded_tests
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L "unit|threaded" --timeout 900
	cmake -S . -B build-tsan $(call GENERATOR,build-tsan) -DQUORLIX_SANITIZE=thread $(SANITIZE_FLAGS) >/dev/null
	cmake --build build-tsan -j $(JOBS) --target quorlix_threaded_tests
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L threaded --timeout 900

bench: build
	bench/run

# A release the updater can install, from its own build without test automation: dist/ gets
# quorlix-{version}-{release key}.tar.gz (e.g. linux-x86_64: the machine the compiler builds for,
# as cmake/release_key.cmake names it) and, with MINISIGN_KEY=path (a minisign secret key),
# its .minisig and the release document latest.json. The update feed and its public key come
# from CMAKE_FLAGS, e.g. -DQUORLIX_UPDATE_ENDPOINT=... -DQUORLIX_UPDATE_PUBKEY=...;
# PACKAGE_URL names where the package will be served when that is not beside latest.json.
PACKAGE_BUILD ?= build-package
package: bootstrap
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORLIX_TEST_AUTOMATION=OFF -DQUORLIX_WITH_GTK=ON $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target quorlix quorlix-install-helper quorlix-markdown
	scripts/package --build $(PACKAGE_BUILD) --out dist $(if $(MINISIGN_KEY),--key $(MINISIGN_KEY)) $(if $(PACKAGE_URL),--url $(PACKAGE_URL))

clean:
	rm -rf $(BUILD) build-asan build-tsan $(PACKAGE_BUILD) web/dist dist
