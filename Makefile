# Orvek: the two commands of the README, and the builds CI runs.
#   make render        install what is needed, build, render the demo into out/
#   make test          install what is needed, build, run every test
#   make test-sanitize the tests again with AddressSanitizer and UndefinedBehaviorSanitizer
#   make bench         build the benchmarks (not run by CI)

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build test test-sanitize bench render clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  "-DORVEK_SANITIZE=address;undefined" $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON \
	  -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@echo "Benchmarks are in build-bench/bench/"

# The demo: two bars of the internal sequencer with the start-up choice, into out/. The data root
# lives inside the build folder unless ORVEK_DATA_ROOT names one.
render: build
	@mkdir -p out
	ORVEK_DATA_ROOT="$${ORVEK_DATA_ROOT:-$(CURDIR)/build/render-data}" \
	  build/tools/orvek-render/orvek-render --bars 2 --tempo 120 -o out/demo.wav

clean:
	rm -rf build build-sanitize build-bench out
