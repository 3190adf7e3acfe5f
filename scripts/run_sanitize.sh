#!/usr/bin/env bash
# Runs the sanitizer build (AddressSanitizer and UBSan, built by
# `make sanitize` in SANITIZE_DIR): CTest, which replays every committed fuzz
# finding through the driver, then a short fuzz run from the seeds
# (tools/fuzz): JOBS runners of the document driver and one of the
# font-file driver. Fails when a
# test fails, CTest ran no test, or the fuzz run finds a crash, a hang or
# runaway memory; inputs that are only slow are listed.
set -uo pipefail
SANITIZE_DIR="${SANITIZE_DIR:-build/sanitize}"
JOBS="${JOBS:-2}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
FUZZ_SEED="${FUZZ_SEED:-1}"
cd "$(dirname "$0")/.."

# The committed fuzz findings are replayed once, by the driver with its
# memory limits (FuzzFindings.ReplayedByTheDriver): their one-test-a-file
# replays through the same road, which the plain build runs, are left out.
bash scripts/run_ctest.sh "$SANITIZE_DIR" "$JOBS" run_sanitize -E '^Committed/FuzzFindings\.' || exit 1

rm -rf "$SANITIZE_DIR/seeds" "$SANITIZE_DIR/findings" "$SANITIZE_DIR/font-findings"
# The seeds are gathered by the plain build's harvest where there is one
# (HARVEST_DIR): the documents the tests open are the same, in far less time.
HARVEST_DIR="${HARVEST_DIR:-$SANITIZE_DIR}"
[ -x "$HARVEST_DIR/zelvarn_seed_harvest" ] || HARVEST_DIR="$SANITIZE_DIR"
HARVEST_JOBS="$JOBS" tools/fuzz/make_seeds.sh "$SANITIZE_DIR" "$SANITIZE_DIR/seeds" "$HARVEST_DIR" ||
  { echo "run_sanitize: no seeds" >&2; exit 1; }
# The font-file driver beside them, from the committed font fixtures.
"$SANITIZE_DIR/zelvarn_fuzz_fonts" --seed "$FUZZ_SEED" --seconds "$FUZZ_SECONDS" \
  --out "$SANITIZE_DIR/font-findings" tests/data/fonts >"$SANITIZE_DIR/fuzz-fonts.log" 2>&1 &
fonts_pid=$!
tools/fuzz/run_fuzz.sh "$SANITIZE_DIR" "$FUZZ_SECONDS" "$JOBS" "$FUZZ_SEED" "$SANITIZE_DIR/findings" >/dev/null
wait "$fonts_pid"
fonts_rc=$?
runs=$(cat "$SANITIZE_DIR"/findings/log-*.txt 2>/dev/null | sed -n 's/.*done, \([0-9]*\) runs.*/\1/p' |
       awk '{n += $1} END {print n + 0}')
echo "run_sanitize: fuzz run of ${FUZZ_SECONDS}s on $JOBS runners from seed $FUZZ_SEED: $runs mutated inputs"
slow=$(ls "$SANITIZE_DIR/findings" | grep -E '^slow-' || true)
[ -n "$slow" ] && echo "run_sanitize: slow inputs (not failures):" $slow
font_found=$(ls "$SANITIZE_DIR/font-findings" | grep -E '^(crash|hang)-' || true)
if [ "$fonts_rc" -ne 0 ] || [ -n "$font_found" ]; then
  echo "run_sanitize: the font-file fuzz run failed ($fonts_rc): $font_found" >&2
  tail -40 "$SANITIZE_DIR/fuzz-fonts.log" >&2
  exit 1
fi
found=$(ls "$SANITIZE_DIR/findings" | grep -E '^(crash|hang|died)-' || true)
if [ -n "$found" ]; then
  for f in $found; do echo "run_sanitize: finding $SANITIZE_DIR/findings/$f" >&2; done
  for f in "$SANITIZE_DIR"/findings/log-*.txt; do
    grep -q -E 'ERROR|runtime error|fuzz_extract: (unexpected|input|page)' "$f" && { echo "== $f" >&2; tail -40 "$f" >&2; }
  done
  echo "run_sanitize: the fuzz run found inputs the engine mishandles; replay one with" \
       "$SANITIZE_DIR/zelvarn_fuzz_extract FILE, minimise it (tools/fuzz/minimize.py), fix the engine" \
       "and commit the input under tools/fuzz/seeds" >&2
  exit 1
fi
echo "run_sanitize: all passed"
