#!/usr/bin/env bash
# Checks the include rule of src/ (scripts/check_layout.py), then runs CTest
# and pytest against an existing build, each on JOBS processes (every core
# unless JOBS says otherwise); fails when any of them fails or when a runner
# executed no test at all.
set -uo pipefail
BUILD_DIR="${BUILD_DIR:-build/dev}"
PYTHON="${PYTHON:-python3}"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
cd "$(dirname "$0")/.."

"$PYTHON" scripts/check_layout.py || { echo "run_tests: the include rule of src/ is broken" >&2; exit 1; }

bash scripts/run_ctest.sh "$BUILD_DIR" "$JOBS" run_tests || exit 1

PYTHONPATH="$BUILD_DIR/python${PYTHONPATH:+:$PYTHONPATH}" PYTHON="$PYTHON" \
  bash scripts/run_pytest.sh tests/python "$JOBS" run_tests || exit 1
echo "run_tests: all tests passed"
