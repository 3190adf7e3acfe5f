#!/usr/bin/env python3
"""Emit src/fonts/base_encodings_table.cpp from the four PDF base encodings.

Usage: python3 tools/gen_base_encodings.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to). Each of
DATA_DIR/pdf-base-encodings/<Name>.txt holds 256 lines, line N+1 the glyph
name at code N or nothing where the code is unencoded; the Annex D notes are
already applied as entries there.
"""
import os
import re
import sys

from table_paths import glyph_name_table_lines, header_line, parse_arguments, write_table

OUTPUT = os.path.join("fonts", "base_encodings_table.cpp")
NAMES_PER_LINE = 8

# (file stem, C++ table name, number of named codes)
ENCODINGS = [
    ("StandardEncoding", "standard_encoding_table", 149),
    ("MacRomanEncoding", "macroman_encoding_table", 208),
    ("MacExpertEncoding", "macexpert_encoding_table", 165),
    ("WinAnsiEncoding", "winansi_encoding_table", 224),
]

NAME = re.compile(r"^[A-Za-z0-9_.]+$")


def read_glyph_list_names(data_dir):
    path = os.path.join(data_dir, "adobe-glyph-list", "glyphlist.txt")
    with open(path, "r", encoding="ascii") as f:
        return {line.split(";", 1)[0] for line in f if line.strip() and not line.startswith("#")}


def read_encoding(path, expected_count, known_names):
    with open(path, "r", encoding="ascii") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != 256:
        sys.exit(f"{path}: {len(lines)} lines, expected 256")
    for code, name in enumerate(lines):
        if name and not NAME.match(name):
            sys.exit(f"{path}: code {code}: unexpected name {name!r}")
        if name and name not in known_names:
            sys.exit(f"{path}: code {code}: {name} is not in the glyph list")
        if name and code < 32:
            sys.exit(f"{path}: code {code} is named; codes 0-31 must be empty")
    count = sum(1 for name in lines if name)
    if count != expected_count:
        sys.exit(f"{path}: {count} named codes, expected {expected_count}")
    return lines


def render(tables):
    out = [
        header_line(__file__),
        "// The four base encodings of simple fonts as glyph names by code (nullptr:",
        "// unencoded), with the notes on MacRomanEncoding and WinAnsiEncoding applied.",
        '#include "fonts/encodings.h"',
        "",
        "namespace ZelExtract {",
    ]
    for cpp_name, names in tables:
        out += glyph_name_table_lines(cpp_name, names, NAMES_PER_LINE)
    out += ["", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    known = read_glyph_list_names(data_dir)
    tables = []
    for stem, cpp_name, count in ENCODINGS:
        path = os.path.join(data_dir, "pdf-base-encodings", stem + ".txt")
        tables.append((cpp_name, read_encoding(path, count, known)))
    print("wrote " + write_table(src_root, OUTPUT, render(tables)))


if __name__ == "__main__":
    main()
