#!/usr/bin/env bash
# Writes the fuzz seed corpus to OUT_DIR (default build/fuzz/seeds):
#   - every input the fuzzer found, committed under tools/fuzz/seeds;
#   - every document the C++ tests open (the harvest build of the tests);
#   - examples/sample.pdf and the real-file fixtures of the Python tests, with
#     their rewrites by qpdf (object streams, QDF with uncompressed streams,
#     linearized) and by pdftocairo;
#   - PDFs with embedded TrueType and Type 1 fonts (font_seeds.py), each also
#     rewritten by pdftocairo (CFF and TrueType subsets with ToUnicode) and qpdf;
#   - a few JSON insertion requests.
# Seeds larger than 64 KB are dropped. Tools that are missing are skipped.
#
#   tools/fuzz/make_seeds.sh [BUILD_DIR] [OUT_DIR] [HARVEST_DIR]
# The harvest runs the test binary of HARVEST_DIR (default BUILD_DIR), split
# into HARVEST_JOBS shards run side by side (default 1).
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR="${1:-build/fuzz}"
OUT="${2:-$BUILD_DIR/seeds}"
HARVEST_DIR="${3:-$BUILD_DIR}"
HARVEST_JOBS="${HARVEST_JOBS:-1}"
mkdir -p "$OUT"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp tools/fuzz/seeds/*.pdf tools/fuzz/seeds/*.json "$OUT/" 2>/dev/null

if [ -x "$HARVEST_DIR/zelvarn_seed_harvest" ]; then
  pids=()
  for ((shard = 0; shard < HARVEST_JOBS; shard++)); do
    GTEST_TOTAL_SHARDS="$HARVEST_JOBS" GTEST_SHARD_INDEX="$shard" ZELVARN_SEED_DUMP="$OUT" \
      "$HARVEST_DIR/zelvarn_seed_harvest" >"$work/harvest-$shard.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || echo "make_seeds: some tests failed in the harvest build (seeds kept)" >&2
  done
else
  echo "make_seeds: no $HARVEST_DIR/zelvarn_seed_harvest (the plain build of make test links it):" \
       "the documents the C++ tests open are not among the seeds" >&2
fi

cp examples/sample.pdf "$work/sample.pdf"
for f in tests/python/data/*.pdf; do [ -f "$f" ] && cp "$f" "$work/real-$(basename "$f")"; done
python3 tools/fuzz/font_seeds.py "$work"

for src in "$work"/*.pdf; do
  base=$(basename "$src" .pdf)
  cp "$src" "$OUT/$base.pdf"
  if command -v qpdf >/dev/null; then
    qpdf --object-streams=generate "$src" "$OUT/$base-objstm.pdf" 2>/dev/null
    qpdf --qdf --object-streams=disable --stream-data=uncompress "$src" "$OUT/$base-qdf.pdf" 2>/dev/null
    qpdf --linearize "$src" "$OUT/$base-linear.pdf" 2>/dev/null
  fi
  if command -v pdftocairo >/dev/null; then
    pdftocairo -pdf "$src" "$work/$base-cairo.out" 2>/dev/null && cp "$work/$base-cairo.out" "$OUT/$base-cairo.pdf"
    if command -v qpdf >/dev/null && [ -f "$OUT/$base-cairo.pdf" ]; then
      qpdf --qdf --stream-data=uncompress "$OUT/$base-cairo.pdf" "$OUT/$base-cairo-qdf.pdf" 2>/dev/null
      qpdf --object-streams=generate "$OUT/$base-cairo.pdf" "$OUT/$base-cairo-objstm.pdf" 2>/dev/null
    fi
  fi
done
# Insertion requests: an input that starts with "{", "[" or "null" takes the
# JSON readers' road.
printf '%s' '{"0": [{"text": "Zeile", "rect": [10, 20, 200, 40], "size": 11, "color": [255, 0, 128], "bold": true, "multiline": false, "font_family": "Noto"}], " 3": [], "+1": null}' >"$OUT/json-text.json"
printf '%s' '[[{"rect": [10, 10, 20, 20], "pad": 0, "color": [0, 0, 0]}], {"a": {"rect": [true, 0, 5.5, 1e3], "color": [300, -5, 128.9]}}]' >"$OUT/json-rects.json"
printf '%s' '{"0": [{"rect": [1e39, 0, 5, 5], "color": [1e300, 0, 0], "pad": -1e39}], "99999999999": []}' >"$OUT/json-huge.json"
printf '%s' '{"0": [{"text": "AVTWaoy \u4e16\u754c\n\u05e9\u05dc\u05d5\u05dd 42\r\nWay", "rect": [0, 0, 30, 90], "size": 1e30, "color": [0, 0, 0], "multiline": true, "italic": true}, {"text": "ao", "rect": [5, 5, 6, 6], "size": -12, "color": [1, 2, 3]}]}' >"$OUT/json-text-layout.json"
printf '%s' 'null' >"$OUT/json-null.json"

find "$OUT" -type f -size +64k -delete
echo "make_seeds: $(ls "$OUT" | wc -l) seeds in $OUT"
