# make test: install what is missing, build incrementally, run every test.
# make demo: install what is missing, build, run the example on the sample PDF
#            (it saves a copy with inserted text as build/dev/sample-with-text.pdf).
PYTHON ?= python3
BUILD_DIR ?= build/dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: setup build test demo bench clean install

setup:
	bash scripts/setup.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DZELVARN_BUILD_TESTS=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON)) \
	  -Dpybind11_DIR=$$($(PYTHON) -m pybind11 --cmakedir)

build: setup $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	BUILD_DIR=$(BUILD_DIR) PYTHON=$(PYTHON) JOBS=$(JOBS) bash scripts/run_tests.sh

demo: build
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) examples/demo.py examples/sample.pdf $(BUILD_DIR)/sample-with-text.pdf

install: setup
	$(PYTHON) -m pip install .

clean:
	rm -rf build

bench: build
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/bench_text.py
	$(BUILD_DIR)/zelvarn_bench_fonts
	$(BUILD_DIR)/zelvarn_bench_insert
