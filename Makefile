# make check  - install what is missing, build, run every test (plain, sanitized, fuzz)
# make demo   - install what is missing, build, make a demo kit and start the installer
# make bench  - build and run the benchmarks
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DVT2_WERROR=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build check check-plain check-sanitize check-fuzz demo bench format clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build build -j$(JOBS)

check: check-plain check-sanitize check-fuzz

check-plain: build
	cd build && ctest --output-on-failure -j$(JOBS)

check-sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVT2_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-san -j$(JOBS)
	cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -LE window

check-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT2_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVT2_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j$(JOBS)
	cd build-fuzz && ctest --output-on-failure -j$(JOBS) -L fuzz

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVT2_BENCH=ON
	cmake --build build-bench -j$(JOBS)
	bash bench/run.sh build-bench

# The demo needs the program alone, not the tests: a first run builds only what it starts.
demo: configure
	cmake --build build -j$(JOBS) --target vt2_qor
	bash tools/demo.sh build

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-san build-fuzz build-bench
