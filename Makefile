# make run: set up, build and start the program. make test: set up, build and run every test.
BUILD ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PARALLEL ?= 4
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: bootstrap configure build run test test-locale test-tsan test-asan test-fuzz bench fuzz fuzz-build clean

bootstrap:
	@bash scripts/bootstrap.sh

# Line tables are the debug information kept: enough for a profile's or a backtrace's file and
# line, at a fraction of full information's compile, link and disk cost.
configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" $(CMAKE_FLAGS) >/dev/null

# Every target: the program, the tests, the benchmarks.
build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

# The program and what it reads at run time (its resources, the shipped sample day) only; the
# tests and benchmarks are built by `make test` and `make bench`.
run: configure
	@cmake --build $(BUILD) --parallel $(JOBS) --target pelko
	@cd $(BUILD) && ./pelko

# The sanitizer passes, the fuzz replay and the locale pass run first so the full suite's summary
# is the last thing printed.
test: build test-tsan test-asan test-fuzz test-locale
	@cd $(BUILD) && ctest --output-on-failure --parallel $(JOBS) --timeout 300

# Every test again under a comma-decimal language whose system messages are translated, with the
# C library's locale taken from the environment at start and LC_NUMERIC left as the language has
# it: a number written or read through the locale shows here. Each test executable first checks
# that the locale really is in force. The checks of sources and scripts alone, which no locale
# reaches, stay out.
TEST_LOCALE ?= de_DE.UTF-8
test-locale: build
	@cd $(BUILD) && LC_ALL=$(TEST_LOCALE) LANG=$(TEST_LOCALE) LANGUAGE= PELKO_TEST_LOCALE_FROM_ENV=1 \
	  ctest --output-on-failure --parallel $(JOBS) --timeout 300 -E '^(WindowsSourcesCompile|SourceLayers|RunBuildsTheProgramOnly)$$'

# Tests that start threads, again under ThreadSanitizer. The longest access history keeps the
# earlier side of a report restorable, so a suppression that names it can match.
test-tsan: bootstrap
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DPELKO_SANITIZE=thread \
	  -DPELKO_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) --parallel $(JOBS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=7 suppressions=$(CURDIR)/tests/support/tsan.supp" \
	  ctest --output-on-failure --parallel $(JOBS) --timeout 600 -R 'Concurrency'

# Every test but the ThreadSanitizer pass's, again under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends its process with a failure. The build is lean
# (-O1, line tables only) so the pass stays quick. The same options reach the build, whose test
# discovery runs each test executable once. Leaks inside the platform libraries are suppressed
# in tests/support/lsan.supp, each with its reason.
ASAN_ENV = ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
test-asan: bootstrap
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DPELKO_SANITIZE=address -DPELKO_BUILD_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
	@$(ASAN_ENV) cmake --build $(ASAN_BUILD) --parallel $(JOBS)
	@cd $(ASAN_BUILD) && $(ASAN_ENV) ctest --output-on-failure --parallel $(JOBS) --timeout 600 -E 'Concurrency'

bench: build
	@$(BUILD)/bench/pelko_bench $(BENCH_ARGS)

# The fuzz targets as libFuzzer executables: clang under Address and UndefinedBehavior
# sanitizers, in a build folder of its own.
fuzz-build: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DPELKO_FUZZ=ON -DPELKO_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) --parallel $(JOBS) --target pelko_fuzz_targets

# Each libFuzzer executable once over its seeds and saved findings, nothing new tried: a
# clang-only compile error or a finding that came back fails the tests.
test-fuzz: fuzz-build
	@bash fuzz/run_fuzz.sh $(FUZZ_BUILD) 0 $(JOBS)

# Coverage-guided fuzzing of the parsers of outside input, each target for FUZZ_SECONDS.
fuzz: fuzz-build
	@bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
