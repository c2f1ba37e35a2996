# make check  - install what is missing, build, run every test (plain, sanitized, fuzz)
# make demo   - install what is missing, build, make a demo kit and start the installer
# make bench  - build and run the benchmarks
# make windows       - the Windows programs (x86-64 and i686) with mingw-w64
# make check-bare    - the Linux programs on a bare Debian system (as root)
# make kit-tool      - the kit tool with the programs it puts into kits (build/kit-tool/)
# make demo-windows  - the Windows program under Wine on the demo kit
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DVT2_WERROR=ON
FUZZ_SECONDS ?= 60

.PHONY: all deps deps-windows configure build check check-plain check-sanitize check-fuzz check-windows \
        check-bare demo demo-windows bench format clean windows kit-tool

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build build -j$(JOBS)

check: check-plain check-sanitize check-fuzz check-windows check-bare

check-plain: build
	cd build && ctest --output-on-failure -j$(JOBS) -LE bare-system

check-sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DVT2_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-san -j$(JOBS)
	cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -LE "window|large"

check-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT2_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVT2_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j$(JOBS)
	cd build-fuzz && ctest --output-on-failure -j$(JOBS) -L fuzz

# The Windows programs: build-win64 (x86-64, with the test programs) and build-win32 (i686, the
# program only: this machine runs no 32-bit code). Release: no debug information to link.
deps-windows:
	@bash tools/install-deps.sh windows

windows: deps-windows
	cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-win64 -j$(JOBS)
	cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-win32 -j$(JOBS)

# Every Windows test program once under wine64, and the road through the real window on a
# virtual display.
check-windows: windows
	cd build-win64 && ctest --output-on-failure -j$(JOBS) -L windows

# The Linux programs on a bare Debian system, with a kit that carries the Windows programs too.
check-bare: build windows
	cd build && ctest --output-on-failure -L bare-system

# The kit tool as add-on authors get it: vt2_qorkit with the programs it puts into every kit
# beside it (build/kit-tool/).
kit-tool: build windows
	rm -rf build/kit-tool && mkdir -p build/kit-tool
	cp build/app/program/vt2_qorkit build/app/program/vt2_qor build/kit-tool/
	cp build-win64/app/program/vt2_qor.exe build/kit-tool/vt2_qor.exe
	cp build-win32/app/program/vt2_qor.exe build/kit-tool/vt2_qor32.exe

demo-windows: windows
	bash tools/demo-windows.sh build-win64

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
	rm -rf build build-san build-fuzz build-bench build-win64 build-win32
