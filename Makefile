# Thin front for the CMake build. `make demo` and `make test` are the two entry points;
# both install missing Debian packages, configure and build first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DVOR_WERROR=ON
endif

.PHONY: all deps configure build test demo bench package asan tsan fuzz format clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

demo: build
	@./scripts/demo $(BUILD_DIR)

bench: build
	@./scripts/run-benchmarks $(BUILD_DIR)

# The Debian package vor_<version>_amd64.deb in $(BUILD_DIR)/package/ (docs/packaging.md).
package: build
	@cmake --build $(BUILD_DIR) --target package

# Sanitizer builds in their own trees.
asan:
	@$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="$(CMAKE_FLAGS) -DVOR_SANITIZE=address -DVOR_BENCH=OFF"

tsan:
	@$(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="$(CMAKE_FLAGS) -DVOR_SANITIZE=thread -DVOR_BENCH=OFF"

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVOR_FUZZ=ON -DVOR_SANITIZE=address -DVOR_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

format:
	@git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-asan build-tsan build-fuzz
