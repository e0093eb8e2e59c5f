# Thin driver around CMake. `make test` and `make demo` do all the set-up.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test demo bench clean test-asan test-tsan fuzz test-races python install

all: build

$(BUILD)/Makefile:
	./.ci/deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The library, its header, brisko-crf, brisko_crf.pc and the CMake package
# under PREFIX (staged under DESTDIR when given).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Concurrent training jobs in one folder (a few minutes; CI runs them too).
test-races: build
	cd $(BUILD) && ./brisko_races

# Only the library and the command-line host: the demo needs nothing else.
demo: $(BUILD)/Makefile
	cmake --build $(BUILD) --target brisko-crf -j $(JOBS)
	./examples/demo.sh $(BUILD)

# The Python package, built from this checkout and installed for PYTHON (the
# python3 first on PATH); PIP_FLAGS are passed to pip.
PYTHON ?= python3
PIP_FLAGS ?=
python:
	./.ci/deps
	$(PYTHON) -m pip install --no-build-isolation --no-index $(PIP_FLAGS) ./python

# The CoNLL-2000 runs beside CRFsuite, then sklearn-crfsuite's tutorial beside it.
bench: build
	./bench/conll2000 $(BUILD)
	python3 bench/sklearn_tutorial.py $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The whole suite under ThreadSanitizer (the training passes run several threads).
test-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS seconds each (they run side by side).
FUZZ_SECONDS ?= 60
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKO_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	./fuzz/run_all build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
