#!/usr/bin/env bash
# Runs a pytest suite on JOBS worker processes (pytest-xdist): fails when a
# test fails, or when pytest collected no test or ran none (every test
# skipped or deselected). Used by run_tests.sh; the caller sets PYTHONPATH.
#   scripts/run_pytest.sh TESTS_DIR JOBS WHAT [PYTEST_OPTION...]
# (WHAT names the caller in messages.)
#
# Tests that belong together (one mark `xdist_group(name)`) run on one
# worker, one after another; every test must otherwise leave the others alone
# (its own tmp_path, no change to the current folder or the environment that
# outlives it, process limits only in a child process).
set -uo pipefail
tests_dir="$1"
jobs="$2"
what="$3"
shift 3
PYTHON="${PYTHON:-python3}"

if ! "$PYTHON" -c "import xdist" 2>/dev/null; then
  echo "$what: pytest-xdist is not installed (scripts/setup.sh installs it)" >&2; exit 1
fi

log=$(mktemp)
# pytest-benchmark, where installed, warns on every worker that it is off.
# -rs lists each skipped test with its reason.
"$PYTHON" -m pytest -q -rs -p xdist -p no:benchmark -n "$jobs" --dist loadgroup "$@" "$tests_dir" 2>&1 | tee "$log"
pytest_rc=${PIPESTATUS[0]}
summary=$(grep -E '^(=+ )?(no tests ran|[0-9]+ [a-z]+.* in [0-9.]+s)' "$log" | tail -1)
rm -f "$log"
ran=$(echo "$summary" | grep -oE '[0-9]+ (passed|failed|xfailed|xpassed|errors?)' |
      awk '{n += $1} END {print n + 0}')
if [ "$pytest_rc" -eq 5 ]; then
  echo "$what: pytest collected no test" >&2; exit 1
fi
if [ "$pytest_rc" -ne 0 ]; then
  echo "$what: pytest failed" >&2; exit 1
fi
if [ "$ran" -eq 0 ]; then
  echo "$what: pytest ran no test ($summary)" >&2; exit 1
fi
