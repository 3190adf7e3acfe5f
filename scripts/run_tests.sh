#!/usr/bin/env bash
# Checks the include rule of src/ (scripts/check_layout.py), then runs CTest
# and pytest against an existing build; fails when any of them fails or when
# a runner executed no test at all.
set -uo pipefail
BUILD_DIR="${BUILD_DIR:-build/dev}"
PYTHON="${PYTHON:-python3}"
JOBS="${JOBS:-2}"
cd "$(dirname "$0")/.."

"$PYTHON" scripts/check_layout.py || { echo "run_tests: the include rule of src/ is broken" >&2; exit 1; }

bash scripts/run_ctest.sh "$BUILD_DIR" "$JOBS" run_tests || exit 1

PYTHONPATH="$BUILD_DIR/python${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" -m pytest -q tests/python
py_rc=$?
if [ "$py_rc" -eq 5 ]; then
  if ls tests/python/test_*.py >/dev/null 2>&1; then
    echo "run_tests: pytest collected no test" >&2; exit 1
  fi
  echo "run_tests: no Python tests yet"
elif [ "$py_rc" -ne 0 ]; then
  echo "run_tests: pytest failed" >&2; exit 1
fi
echo "run_tests: all tests passed"
