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
# One worker: a runner that stops on a finding is started again with the
# next seed of its own series (seed, seed + JOBS, ...) until the time is up.
worker() {
  local seed=$1 end=$(( $(date +%s) + SECONDS_EACH ))
  while [ "$(date +%s)" -lt "$end" ]; do
    "$BUILD_DIR/zelvarn_fuzz_extract" --seed "$seed" --seconds $(( end - $(date +%s) )) --out "$OUT" \
      "$BUILD_DIR/seeds" >"$OUT/log-$seed.txt" 2>&1 &
    local pid=$!
    # The input a runner died on stays as current-<pid> (UBSan reports do
    # not reach the driver's own saving); keep it under the seed's name.
    if ! wait "$pid" && [ -f "$OUT/current-$pid" ]; then mv "$OUT/current-$pid" "$OUT/died-$seed.pdf"; fi
    rm -f "$OUT/current-$pid"
    seed=$((seed + JOBS))
  done
}
pids=()
for ((i = 0; i < JOBS; i++)); do
  worker $((FIRST_SEED + i)) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
ls "$OUT" | grep -E '^(crash|hang|slow)-' || true
