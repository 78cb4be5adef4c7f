# Orvek: the two commands of the README, and the builds CI runs.
#   make render        install what is needed, build, render the demo into out/
#   make test          install what is needed, build, run every test
#   make test-sanitize the tests again with AddressSanitizer and UndefinedBehaviorSanitizer
#   make test-tsan     the tests where threads meet (stress suites named *Threads and the like)
#                      under ThreadSanitizer
#   make test-release  a plain Release build of the whole tree (g++) and the benchmarks, its tests
#                      run once
#   make test-clang    the whole tree built with clang, its tests run once
#   make fuzz          build the libFuzzer targets of fuzz/ with clang (ASan, UBSan) and the
#                      clang sanitizer build of the VST3 module they load
#   make fuzz-run      run each fuzz target for FUZZ_SECONDS on its committed corpus, in parallel
#   make bench         build the benchmarks (CI compiles them in test-release, never runs them)
#   make vst3          build the VST3 bundle build/Orvek.vst3
#   make install       copy the bundle to $(DESTDIR)$(VST3_DIR) (default ~/.vst3), its module
#                      stripped (debug information in Contents/x86_64-linux/.debug/)

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
VST3_DIR ?= $(HOME)/.vst3

.PHONY: deps build test test-sanitize test-tsan test-release test-clang bench render clean vst3 install screenshots \
  fuzz fuzz-run

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

vst3: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target orvek_vst3_bundle

# The bundle is replaced whole, so no file of an older build stays inside it.
install: vst3
	mkdir -p "$(DESTDIR)$(VST3_DIR)"
	rm -rf "$(DESTDIR)$(VST3_DIR)/Orvek.vst3"
	cp -R build/Orvek.vst3 "$(DESTDIR)$(VST3_DIR)/Orvek.vst3"
	cmake "-DBUNDLE=$(DESTDIR)$(VST3_DIR)/Orvek.vst3" -P cmake/StripBundle.cmake
	@echo "Installed $(DESTDIR)$(VST3_DIR)/Orvek.vst3"

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  "-DORVEK_SANITIZE=address;undefined" $(CMAKE_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# Only the layers that hold the audio/UI hand-over are built; the stress tests are the suites whose
# name ends in Threads.
test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVEK_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target orvek_engine_tests orvek_effects_tests \
	  orvek_fft_tests orvek_plugin_tests orvek_editor_tests orvek_vst3_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/support/tsan.supp \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) \
	  -R 'Threads|WhileTheAudioThreadPlays|SequencerConcurrency|FromSeveralThreads'

# Every configuration builds warning-free under -Werror: the optimiser of a Release build and the
# second compiler each warn about things the default build does not see. The Release build also
# compiles the benchmarks (they are not run), so a change of interface cannot leave them behind.
test-release: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS)
	ctest --test-dir build-release --output-on-failure -j $(JOBS)

test-clang: deps
	cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build-clang -j $(JOBS)
	ctest --test-dir build-clang --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 20
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVEK_FUZZ=ON \
	  "-DORVEK_SANITIZE=address;undefined" -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target orvek_fuzzers orvek_vst3_bundle

fuzz-run: fuzz
	fuzz/run.sh build-fuzz/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEK_BENCH=ON \
	  -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@echo "Benchmarks are in build-bench/bench/"

# The demo, into out/demo.wav: Debian's hydrogen-data drum kits (real recordings) are imported once
# into the demo data root (inside the build folder unless ORVEK_DATA_ROOT names one) through the
# instrument's own import, then the dice draw a kit, a pattern and its tempo from a fixed seed, and
# four bars of that pattern play at that tempo, followed by the sound's tail.
DEMO_KITS ?= /usr/share/hydrogen/data/drumkits
DEMO_SEED ?= 7

render: build
	@mkdir -p out
	@root="$${ORVEK_DATA_ROOT:-$(CURDIR)/build/render-data}"; \
	import=""; \
	if [ ! -d "$$root/Orvek Sounds/0 User/drumkits" ]; then import="--import $(DEMO_KITS)"; fi; \
	echo "ORVEK_DATA_ROOT=$$root orvek-render $$import --dice $(DEMO_SEED) --bars 4 -o out/demo.wav"; \
	ORVEK_DATA_ROOT="$$root" build/tools/orvek-render/orvek-render $$import --dice $(DEMO_SEED) \
	  --bars 4 -o out/demo.wav

clean:
	rm -rf build build-sanitize build-tsan build-release build-clang build-bench out

# The README's pictures of the four views: orvek-shot replays tools/orvek-shot/scripts/views.txt on
# an instance that imported Debian's hydrogen-data TR-808 kit and rolled the dice, into docs/.
SHOT_ROOT ?= build/screenshot-data
screenshots: build
	rm -rf "$(SHOT_ROOT)"
	mkdir -p docs/screenshots
	ORVEK_DATA_ROOT="$(abspath $(SHOT_ROOT))" build/tools/orvek-shot/orvek-shot \
	  --import /usr/share/hydrogen/data/drumkits/TR808EmulationKit --dice 7 \
	  --script tools/orvek-shot/scripts/views.txt
