#!/usr/bin/env bash
# Runs JOBS standalone fuzz runners (seeds FIRST_SEED..) for SECONDS each over
# the seed folder; findings land in OUT_DIR (crash-*, hang-*, slow-*), logs in
# OUT_DIR/log-<seed>.txt.
#
#   tools/fuzz/run_fuzz.sh [BUILD_DIR] [SECONDS] [JOBS] [FIRST_SEED] [OUT_DIR]
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${1:-build/fuzz}"
SECONDS_EACH="${2:-600}"
JOBS="${3:-$(nproc)}"
FIRST_SEED="${4:-1}"
OUT="${5:-$BUILD_DIR/findings}"
mkdir -p "$OUT"
pids=()
for ((i = 0; i < JOBS; i++)); do
  seed=$((FIRST_SEED + i))
  "$BUILD_DIR/zelvarn_fuzz_extract" --seed "$seed" --seconds "$SECONDS_EACH" --out "$OUT" \
    "$BUILD_DIR/seeds" >"$OUT/log-$seed.txt" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
ls "$OUT" | grep -E '^(crash|hang|slow)-' || true
exit $status
