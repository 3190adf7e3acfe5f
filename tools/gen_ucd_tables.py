#!/usr/bin/env python3
"""Generates the compiled-in Unicode character data of src/unicode/.

Reads UnicodeData.txt, Scripts.txt, EastAsianWidth.txt and LineBreak.txt of
the Unicode 16.0.0 character database and writes src/unicode/ucd_tables.h and
src/unicode/ucd_tables.cpp: the three-stage property tables with their record
table, and the three-stage decomposition tables with their data array.

Usage: python3 tools/gen_ucd_tables.py [DATA_DIR] [--src-root DIR]
DATA_DIR is the shared data folder (tools/table_paths.py says where it
defaults to) or its unicode-16.0.0 folder itself.
"""

import os
import sys

from table_paths import header_line, parse_arguments, write_table

HEADER_LINE = header_line(__file__)

CODE_SPACE = 0x110000

GENERAL_CATEGORIES = [
    "Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu",
    "Mc", "Me", "Mn", "Nd", "Nl", "No", "Pc", "Pd", "Pe", "Pf",
    "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs",
]
BIDI_CLASSES = [
    "L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES",
    "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON", "LRI",
    "RLI", "FSI", "PDI",
]
EAST_ASIAN_WIDTHS = ["N", "A", "F", "H", "Na", "W"]
LINE_BREAKS = [
    "XX", "AI", "AK", "AL", "AP", "AS", "B2", "BA", "BB", "BK", "CB", "CJ",
    "CL", "CM", "CP", "CR", "EB", "EM", "EX", "GL", "H2", "H3", "HL", "HY",
    "ID", "IN", "IS", "JL", "JT", "JV", "LF", "NL", "NS", "NU", "OP", "PO",
    "PR", "QU", "RI", "SA", "SG", "SP", "SY", "VF", "VI", "WJ", "ZW", "ZWJ",
]
# Compatibility tags numbered 1..16; 0 is a canonical mapping.
DECOMPOSITION_TAGS = [
    "<font>", "<noBreak>", "<initial>", "<medial>", "<final>", "<isolated>",
    "<circle>", "<super>", "<sub>", "<vertical>", "<wide>", "<narrow>",
    "<small>", "<square>", "<fraction>", "<compat>",
]

# Script codes follow the order in which scripts first appear in Scripts.txt
# (Common 0, Inherited 40), except that Unknown keeps code 102, the place it
# took after the scripts of Unicode 6.1; later scripts come after it.
UNKNOWN_SCRIPT_CODE = 102
MAX_SCRIPT_CODE = 170

# Values of a code point the files do not assign (the files' @missing defaults).
DEFAULT_EAW = "N"
DEFAULT_LB = "XX"

PROP_BLOCK_SHIFT, PROP_SUB_SHIFT = 8, 3     # 256 code points per block, 8 per sub-block
DECOMP_BLOCK_SHIFT, DECOMP_SUB_SHIFT = 10, 4  # 1024 per block, 16 per sub-block


def data_lines(path):
    """Yields (fields) of every data line: comment stripped, fields trimmed."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        first, last = text.split("..")
        return int(first, 16), int(last, 16)
    cp = int(text, 16)
    return cp, cp


def read_unicode_data(path):
    """Returns per-code-point lists of category, combining class and bidi
    class, and the decomposition mappings {cp: (type, [cps])}."""
    gc = [GENERAL_CATEGORIES.index("Cn")] * CODE_SPACE
    ccc = [0] * CODE_SPACE
    bidi = [BIDI_CLASSES.index("ON")] * CODE_SPACE
    decomp = {}
    range_first = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name = fields[1]
        values = (GENERAL_CATEGORIES.index(fields[2]), int(fields[3]),
                  BIDI_CLASSES.index(fields[4]))
        if name.endswith(", First>"):
            range_first = cp
            continue
        first = cp
        if name.endswith(", Last>"):
            if range_first is None:
                sys.exit("UnicodeData: range end without start at %04X" % cp)
            first, range_first = range_first, None
        for c in range(first, cp + 1):
            gc[c], ccc[c], bidi[c] = values
        if fields[5]:
            parts = fields[5].split()
            kind = 0
            if parts[0].startswith("<"):
                kind = DECOMPOSITION_TAGS.index(parts[0]) + 1
                parts = parts[1:]
            decomp[cp] = (kind, [int(p, 16) for p in parts])
    return gc, ccc, bidi, decomp


def read_property(path, names, default):
    values = [names.index(default)] * CODE_SPACE
    for fields in data_lines(path):
        first, last = code_range(fields[0])
        v = names.index(fields[1])
        for c in range(first, last + 1):
            values[c] = v
    return values


def read_scripts(path):
    order = []
    ranges = []
    for fields in data_lines(path):
        if fields[1] not in order:
            order.append(fields[1])
        ranges.append((code_range(fields[0]), fields[1]))
    names = order[:UNKNOWN_SCRIPT_CODE] + ["Unknown"] + order[UNKNOWN_SCRIPT_CODE:]
    if names[0] != "Common" or names.index("Inherited") != 40 or len(names) - 1 > MAX_SCRIPT_CODE:
        sys.exit("Scripts: unexpected script order")
    code = {n: i for i, n in enumerate(names)}
    values = [UNKNOWN_SCRIPT_CODE] * CODE_SPACE
    for (first, last), name in ranges:
        for c in range(first, last + 1):
            values[c] = code[name]
    return values, names


def dedupe_chunks(values, size):
    """Cuts values into chunks of `size`, returns (chunk numbers, flat table of
    distinct chunks)."""
    seen = {}
    table = []
    index = []
    for start in range(0, len(values), size):
        chunk = tuple(values[start:start + size])
        n = seen.get(chunk)
        if n is None:
            n = seen[chunk] = len(table) // size
            table.extend(chunk)
        index.append(n)
    return index, table


def three_stages(values, block_shift, sub_shift):
    sub_size = 1 << sub_shift
    per_block = 1 << (block_shift - sub_shift)
    sub_index, stage3 = dedupe_chunks(values, sub_size)
    stage1, stage2 = dedupe_chunks(sub_index, per_block)
    return stage1, stage2, stage3


def build_properties(data_dir):
    gc, ccc, bidi, decomp = read_unicode_data(os.path.join(data_dir, "UnicodeData.txt"))
    eaw = read_property(os.path.join(data_dir, "EastAsianWidth.txt"), EAST_ASIAN_WIDTHS, DEFAULT_EAW)
    lb = read_property(os.path.join(data_dir, "LineBreak.txt"), LINE_BREAKS, DEFAULT_LB)
    script, script_names = read_scripts(os.path.join(data_dir, "Scripts.txt"))

    # Record 0 seeds the table with the values of an unassigned code point;
    # the lookup below starts empty, so the first code point with those values
    # enters them again as an ordinary record.
    unassigned = (GENERAL_CATEGORIES.index("Cn"), 0, BIDI_CLASSES.index("ON"),
                  EAST_ASIAN_WIDTHS.index(DEFAULT_EAW), UNKNOWN_SCRIPT_CODE,
                  LINE_BREAKS.index(DEFAULT_LB))
    records = [unassigned]
    record_of = {}
    index = [0] * CODE_SPACE
    for c in range(CODE_SPACE):
        rec = (gc[c], ccc[c], bidi[c], eaw[c], script[c], lb[c])
        n = record_of.get(rec)
        if n is None:
            n = record_of[rec] = len(records)
            records.append(rec)
        index[c] = n
    return records, index, decomp, script_names


def utf16_units(cp):
    if cp < 0x10000:
        return [cp]
    v = cp - 0x10000
    return [0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)]


def build_decompositions(decomp):
    data = [0]  # position 0: count 0, no decomposition
    position_of = {}
    positions = [0] * CODE_SPACE
    longest = 0
    for cp in sorted(decomp):
        kind, mapping = decomp[cp]
        units = [(len(mapping) << 8) | kind]
        for m in mapping:
            units.extend(utf16_units(m))
        key = tuple(units)
        pos = position_of.get(key)
        if pos is None:
            pos = position_of[key] = len(data)
            data.extend(units)
        positions[cp] = pos
        longest = max(longest, len(mapping))
    if len(data) > 0xFFFF:
        sys.exit("decomposition data exceeds 16-bit positions")
    return positions, data, longest


def c_array(ctype, name, values, per_line=24):
    lines = ["const %s %s[%d] = {" % (ctype, name, len(values))]
    for start in range(0, len(values), per_line):
        lines.append(",".join(str(v) for v in values[start:start + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def comment_lines(title, names, first=0):
    """Numbered names as comment lines of at most 100 columns."""
    lines = []
    line = "// " + title
    for i, n in enumerate(names, first):
        item = " %d=%s" % (i, n)
        if len(line) + len(item) > 100:
            lines.append(line)
            line = "//"
        line += item
    lines.append(line)
    return lines


def main():
    data_dir, src_root = parse_arguments(__doc__)
    if not os.path.exists(os.path.join(data_dir, "UnicodeData.txt")):
        data_dir = os.path.join(data_dir, "unicode-16.0.0")
    for name in ("UnicodeData.txt", "Scripts.txt", "EastAsianWidth.txt", "LineBreak.txt"):
        if not os.path.isfile(os.path.join(data_dir, name)):
            sys.exit("%s not found in %s; pass the shared data folder as the argument" % (name, data_dir))

    records, index, decomp, script_names = build_properties(data_dir)
    p1, p2, p3 = three_stages(index, PROP_BLOCK_SHIFT, PROP_SUB_SHIFT)
    positions, ddata, longest = build_decompositions(decomp)
    d1, d2, d3 = three_stages(positions, DECOMP_BLOCK_SHIFT, DECOMP_SUB_SHIFT)

    for stage, limit, what in ((p1, 0xFF, "property stage 1"), (p2, 0xFFFF, "property stage 2"),
                               (p3, 0xFFFF, "property stage 3"), (d1, 0xFF, "decomposition stage 1"),
                               (d2, 0xFFFF, "decomposition stage 2")):
        if max(stage) > limit:
            sys.exit("%s does not fit its entry width" % what)

    header = "\n".join([
        HEADER_LINE,
        "// Sizes and declarations of the compiled-in Unicode 16.0.0 tables.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "#include \"unicode/ucd.h\"",
        "",
        "namespace ZelExtract {",
        "",
        "inline constexpr int kUcdRecordCount = %d;" % len(records),
        "inline constexpr int kUcdPropStage1Size = %d;" % len(p1),
        "inline constexpr int kUcdPropStage2Size = %d;" % len(p2),
        "inline constexpr int kUcdPropStage3Size = %d;" % len(p3),
        "inline constexpr int kUcdDecompStage1Size = %d;" % len(d1),
        "inline constexpr int kUcdDecompStage2Size = %d;" % len(d2),
        "inline constexpr int kUcdDecompStage3Size = %d;" % len(d3),
        "inline constexpr int kUcdDecompDataSize = %d;" % len(ddata),
        "inline constexpr int kUcdLongestDecomposition = %d;" % longest,
        "inline constexpr int kUcdScriptUnknown = %d;" % UNKNOWN_SCRIPT_CODE,
        "inline constexpr int kUcdScriptInherited = %d;" % script_names.index("Inherited"),
        "inline constexpr int kUcdScriptCommon = %d;" % script_names.index("Common"),
        "",
        "extern const UcdRecord kUcdRecords[kUcdRecordCount];",
        "extern const uint8_t kUcdPropStage1[kUcdPropStage1Size];",
        "extern const uint16_t kUcdPropStage2[kUcdPropStage2Size];",
        "extern const uint16_t kUcdPropStage3[kUcdPropStage3Size];",
        "extern const uint8_t kUcdDecompStage1[kUcdDecompStage1Size];",
        "extern const uint16_t kUcdDecompStage2[kUcdDecompStage2Size];",
        "extern const uint16_t kUcdDecompStage3[kUcdDecompStage3Size];",
        "extern const uint16_t kUcdDecompData[kUcdDecompDataSize];",
        "",
        "}  // namespace ZelExtract",
        "",
    ])

    body = "\n".join([
        HEADER_LINE,
        "// Unicode 16.0.0 properties and decomposition mappings.",
        "// Record fields: general category, combining class, bidi class,",
        "// East_Asian_Width, script, Line_Break.",
    ] + comment_lines("East_Asian_Width codes:", EAST_ASIAN_WIDTHS)
      + comment_lines("Line_Break codes:", LINE_BREAKS)
      + comment_lines("Decomposition header: count << 8 | type, 0 canonical, then",
                      DECOMPOSITION_TAGS, first=1)
      + comment_lines("Script codes:", script_names) + [
        "#include \"unicode/ucd_tables.h\"",
        "",
        "namespace ZelExtract {",
        "",
        "const UcdRecord kUcdRecords[kUcdRecordCount] = {",
        "\n".join("{%d,%d,%d,%d,%d,%d}," % r for r in records),
        "};",
        "",
        c_array("uint8_t", "kUcdPropStage1", p1),
        "",
        c_array("uint16_t", "kUcdPropStage2", p2),
        "",
        c_array("uint16_t", "kUcdPropStage3", p3),
        "",
        c_array("uint8_t", "kUcdDecompStage1", d1),
        "",
        c_array("uint16_t", "kUcdDecompStage2", d2),
        "",
        c_array("uint16_t", "kUcdDecompStage3", d3),
        "",
        c_array("uint16_t", "kUcdDecompData", ddata),
        "",
        "}  // namespace ZelExtract",
        "",
    ])

    write_table(src_root, os.path.join("unicode", "ucd_tables.h"), header, encoding="utf-8")
    write_table(src_root, os.path.join("unicode", "ucd_tables.cpp"), body, encoding="utf-8")
    print("records %d, property stages %d/%d/%d, decomposition stages %d/%d/%d, data %d, longest %d"
          % (len(records), len(p1), len(p2), len(p3), len(d1), len(d2), len(d3), len(ddata), longest))


if __name__ == "__main__":
    main()
