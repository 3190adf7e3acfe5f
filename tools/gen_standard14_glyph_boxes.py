#!/usr/bin/env python3
"""Emit src/fonts/standard14_glyph_boxes_table.cpp: the ink of every glyph of
the 14 standard fonts, as viewers draw a font that is not embedded.

Usage: python3 tools/gen_standard14_glyph_boxes.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to). Each font's glyphs
are the character metrics of DATA_DIR/standard14-afm/FONT.afm, Adobe's AFM
file of the font: per glyph its name (N), its width (WX) and its bounding
box (B llx lly urx ury), in 1/1000 em. The fonts come in the order of the
widths table (tools/gen_standard14_widths.py), and every width that table
gives a glyph must be the one the AFM file gives it: the two tables describe
the same glyphs.
"""
import os
import re
import sys

from gen_standard14_widths import FONTS, font_arrays, font_table, read_widths
from table_paths import header_line, parse_arguments, write_table

OUTPUT = os.path.join("fonts", "standard14_glyph_boxes_table.cpp")
GLYPHS_PER_LINE = 3

# "C 65 ; WX 667 ; N A ; B 14 0 654 718 ;" with ligature entries ("L i fi ;")
# allowed after the box.
METRICS = re.compile(r"^C (-?\d+) ; WX (\d+) ; N ([A-Za-z0-9_.]+) ; B (-?\d+) (-?\d+) (-?\d+) (-?\d+) ;(?: L \S+ \S+ ;)*$")


def read_afm(path):
    """{glyph name: (width, llx, lly, urx, ury)} from an AFM file's character metrics."""
    glyphs = {}
    expected = None
    inside = False
    with open(path, "r", encoding="latin-1") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if line.startswith("StartCharMetrics"):
                expected = int(line.split()[1])
                inside = True
                continue
            if line == "EndCharMetrics":
                inside = False
                continue
            if not inside:
                continue
            match = METRICS.match(line)
            if not match:
                sys.exit(f"{path}:{number}: unexpected character metrics {line!r}")
            width, name = int(match.group(2)), match.group(3)
            box = tuple(int(match.group(k)) for k in range(4, 8))
            if name in glyphs:
                sys.exit(f"{path}:{number}: {name} given twice")
            if not 0 <= width <= 65535 or not all(-32768 <= v <= 32767 for v in box):
                sys.exit(f"{path}:{number}: width or box out of range in {line!r}")
            if box != (0, 0, 0, 0) and (box[0] > box[2] or box[1] > box[3]):
                sys.exit(f"{path}:{number}: box corners out of order in {line!r}")
            glyphs[name] = (width,) + box
    if expected is None or len(glyphs) != expected:
        sys.exit(f"{path}: {len(glyphs)} glyphs, StartCharMetrics says {expected}")
    return glyphs


def check_widths(font, glyphs, widths):
    """Every width of the widths table is the AFM file's."""
    for name, width in widths.items():
        if name not in glyphs:
            sys.exit(f"{font}: the widths table gives {name}, which the AFM file lacks")
        if glyphs[name][0] != width:
            sys.exit(f"{font}: {name} is {width} wide in the widths table, {glyphs[name][0]} in the AFM file")


def c_identifier(font):
    return "k" + font.replace("-", "") + "Boxes"


def render(fonts):
    out = [
        header_line(__file__),
        "// The glyphs of the 14 standard fonts from Adobe's AFM files: width and",
        "// bounding box (1/1000 em) by glyph name, each font's glyphs in byte order",
        "// of their names, the fonts in the order of standard14_fonts.",
        '#include "fonts/standard14_glyph_boxes.h"',
        "",
        "namespace ZelExtract {",
        "",
        "namespace {",
    ]
    out += font_arrays(fonts, "Standard14GlyphBox", c_identifier,
                       lambda name, metrics: '{"%s", %d, %d, %d, %d, %d},' % ((name,) + metrics), GLYPHS_PER_LINE)
    out += font_table("Standard14GlyphBoxes", "standard14_glyph_boxes", c_identifier)
    out += ["", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    widths = read_widths(os.path.join(data_dir, "standard14-metrics", "standard14_metrics.tsv"))
    fonts = {}
    for font, _ in FONTS:
        fonts[font] = read_afm(os.path.join(data_dir, "standard14-afm", font + ".afm"))
        check_widths(font, fonts[font], widths[font])
    print("wrote " + write_table(src_root, OUTPUT, render(fonts)))


if __name__ == "__main__":
    main()
