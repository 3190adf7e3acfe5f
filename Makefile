# make test: install what is missing, build incrementally, run every test.
# make demo: install what is missing, build the module alone (none of the
#            C++ tests, which make test builds), run the example on the sample
#            PDF (it saves a copy with inserted text as build/dev/sample-with-text.pdf).
# make sanitize: the engine and its tests under AddressSanitizer and UBSan in
#   their own build folder: CTest, then a short fuzz run (FUZZ_SECONDS) from
#   seeds that include the documents the tests open (gathered by the plain
#   build's test binary when make test has built it).
# make tables: rerun every table generator in tools/ from the shared data
#   folder (DATA_DIR: ZELVARN_DATA_DIR, else ../shared/data; a worktree kept
#   elsewhere passes DATA_DIR=...).
# make check-tables: fail when a committed table differs from what its
#   generator writes; skipped, and says so, where DATA_DIR does not exist.
PYTHON ?= python3
BUILD_DIR ?= build/dev
SANITIZE_DIR ?= build/sanitize
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DATA_DIR ?= $(or $(ZELVARN_DATA_DIR),../shared/data)

.PHONY: setup build test sanitize demo bench clean install tables check-tables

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

$(SANITIZE_DIR)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_DIR) -DZELVARN_BUILD_FUZZ=ON -DZELVARN_BUILD_TESTS=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON)) \
	  -Dpybind11_DIR=$$($(PYTHON) -m pybind11 --cmakedir)

sanitize: setup $(SANITIZE_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	SANITIZE_DIR=$(SANITIZE_DIR) HARVEST_DIR=$(BUILD_DIR) JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) \
	  bash scripts/run_sanitize.sh

tables: setup
	@for generator in tools/gen_*.py; do \
	  echo "$$generator"; $(PYTHON) $$generator "$(DATA_DIR)" || exit 1; \
	done

check-tables: setup
	PYTHON=$(PYTHON) bash scripts/check_tables.sh "$(DATA_DIR)"

demo: setup $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelvarn_core
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) examples/demo.py examples/sample.pdf $(BUILD_DIR)/sample-with-text.pdf

install: setup
	$(PYTHON) -m pip install .

clean:
	rm -rf build

# make bench: extraction against PDFium's text API, thread scaling and peak
#   memory over the committed fixtures, or over ZELVARN_BENCH_PDFS (paths, or
#   @file listing paths: ZELVARN_BENCH_PDFS=@bench/texlive_manuals.txt); then
#   the synthetic, font and insertion benchmarks, and text insertion beside a
#   ReportLab overlay merged with pikepdf (bench-only peers, installed here
#   from PyPI; the bench says so and goes on without them when they cannot
#   be installed).
bench: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zelvarn_bench zelvarn_bench_fonts zelvarn_bench_insert
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/bench_extraction.py
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/bench_text.py
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/bench_type3_procedures.py
	$(BUILD_DIR)/zelvarn_bench_fonts
	$(BUILD_DIR)/zelvarn_bench_insert
	$(PYTHON) -m pip install --quiet reportlab pikepdf || echo "bench: ReportLab and pikepdf could not be installed"
	PYTHONPATH=$(BUILD_DIR)/python $(PYTHON) bench/bench_stamp.py
