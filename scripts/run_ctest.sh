#!/usr/bin/env bash
# Runs CTest in a build folder: fails when a test fails or when CTest ran no
# test at all. Used by run_tests.sh and run_sanitize.sh.
#   scripts/run_ctest.sh BUILD_DIR JOBS WHAT [CTEST_OPTION...]
# (WHAT names the caller in messages)
set -uo pipefail
build_dir="$1"
jobs="$2"
what="$3"
shift 3

log=$(mktemp)
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
ctest_rc=${PIPESTATUS[0]}
ran=$(sed -n 's/.*tests.* out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
rm -f "$log"
if [ "$ctest_rc" -ne 0 ]; then
  echo "$what: CTest failed" >&2; exit 1
fi
if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
  echo "$what: CTest ran no test" >&2; exit 1
fi
