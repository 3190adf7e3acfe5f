#!/usr/bin/env python3
"""Emit src/fonts/glyph_list_table.cpp from the Adobe Glyph List.

Usage: python3 tools/gen_glyph_list.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to); the list is read from DATA_DIR/adobe-glyph-list/glyphlist.txt. A name listed with
several code points keeps only the first; entries stay in the list's order.
"""
import os
import re
import sys

from table_paths import header_line, parse_arguments, write_table

OUTPUT = os.path.join("fonts", "glyph_list_table.cpp")
EXPECTED_ENTRIES = 4281
ENTRIES_PER_LINE = 4

LINE = re.compile(r"^([A-Za-z0-9_.]+);([0-9A-F]{4})( [0-9A-F]{4})*$")


def read_glyph_list(path):
    entries = []
    seen = set()
    with open(path, "r", encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            match = LINE.match(line)
            if not match:
                sys.exit(f"{path}:{number}: unexpected line {line!r}")
            name, first = match.group(1), int(match.group(2), 16)
            if name in seen:
                sys.exit(f"{path}:{number}: duplicate name {name}")
            seen.add(name)
            entries.append((name, first))
    if len(entries) != EXPECTED_ENTRIES:
        sys.exit(f"{path}: {len(entries)} entries, expected {EXPECTED_ENTRIES}")
    return entries


def read_licence(path):
    """The list's notice: its leading comments up to the format description."""
    lines = []
    with open(path, "r", encoding="ascii") as f:
        for raw in f:
            if not raw.startswith("#") or raw.startswith("# Format"):
                break
            lines.append("//" + raw.rstrip("\n")[1:])
    return lines


def render(entries, licence):
    out = [
        header_line(__file__),
        "// One (name, first code point) pair per entry of the Adobe Glyph List,",
        "// in the list's own order. The list's notice follows.",
        *licence,
        '#include "fonts/glyph_list_table.h"',
        "",
        "namespace ZelExtract {",
        "",
        f"const ZelGlyphListEntry adobe_glyph_list[{len(entries)}] = {{",
    ]
    for i in range(0, len(entries), ENTRIES_PER_LINE):
        chunk = entries[i:i + ENTRIES_PER_LINE]
        out.append("  " + " ".join(f'{{"{n}", 0x{v:04X}}},' for n, v in chunk))
    out += ["};", "", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    path = os.path.join(data_dir, "adobe-glyph-list", "glyphlist.txt")
    entries = read_glyph_list(path)
    written = write_table(src_root, OUTPUT, render(entries, read_licence(path)))
    print(f"wrote {written}: {len(entries)} entries")


if __name__ == "__main__":
    main()
