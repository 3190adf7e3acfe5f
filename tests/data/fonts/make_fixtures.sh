#!/usr/bin/env bash
# Cuts the committed font fixtures from Debian's font packages with hb-subset
# (libharfbuzz-bin). Not run by the build; kept to show how the files came to
# be and to cut them again:
#   apt-get install libharfbuzz-bin fonts-dejavu-core fonts-noto-cjk
#   bash tests/data/fonts/make_fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"

# TrueType with kerning pairs (A V, T o, W a): a handful of glyphs, so the
# whole-file embedding and its /W array stay short enough to spell out.
hb-subset --no-hinting --output-file=DejaVuSans-Small.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --text="AVTWaoy .-"

# CFF-flavoured OpenType (CID-keyed) with a few Han and kana characters.
hb-subset --face-index=0 --output-file=NotoSansCJKjp-Small.otf \
  /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc --text="世界漢字日本語中文かなカナ。"

# A collection of the two: the TrueType face first, then the CFF face.
python3 make_collection.py Collection-Small.ttc DejaVuSans-Small.ttf NotoSansCJKjp-Small.otf
