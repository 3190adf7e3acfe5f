#!/usr/bin/env python3
"""Compiles the predefined CMaps into run-form C++ tables.

Reads Adobe's CID-to-Unicode CMaps (adobe-cid2unicode-cmaps/), Adobe's
Unicode-to-CID CMaps (adobe-unicode-cmaps/), the standard Macintosh glyph
order and the Adobe Glyph List, and writes src/fonts/builtin_cmap_data.cpp
with the 25 records of `builtin_cmap_table`.

Usage: python3 tools/gen_builtin_cmaps.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to).

The Unicode-to-CID -H CMaps are published whole, but the records keep only
what is not in their collection's common parent (UniCNS-X, UniGB-X, UniJIS-X,
UniKS-X), which is not published. The parent is rebuilt as the (code, CID)
pairs that the UCS2-H and the UTF16-H CMap of a collection have in common;
each -H record holds the rest of its own CMap. The -V and -HW CMaps are
published as additions to the CMap they name in usecmap and are kept as they
are.
"""

import os
import re
import sys

from table_paths import header_line, parse_arguments, write_table

OUTPUT = os.path.join("fonts", "builtin_cmap_data.cpp")

# name, source kind, usecmap name written into the record
ROWS = [
    ("Adobe-CNS1-UCS2", "cid2unicode", ""),
    ("Adobe-GB1-UCS2", "cid2unicode", ""),
    ("Adobe-Japan1-UCS2", "cid2unicode", ""),
    ("Adobe-Korea1-UCS2", "cid2unicode", ""),
    ("Identity-H", "identity", ""),
    ("Identity-V", "identity", "Identity-H"),
    ("TrueType-UCS2", "macglyphs", ""),
    ("UniCNS-UCS2-H", "unicode-h", "UniCNS-X"),
    ("UniCNS-UCS2-V", "unicode", None),
    ("UniCNS-UTF16-H", "unicode-h", "UniCNS-X"),
    ("UniCNS-UTF16-V", "unicode", None),
    ("UniGB-UCS2-H", "unicode-h", "UniGB-X"),
    ("UniGB-UCS2-V", "unicode", None),
    ("UniGB-UTF16-H", "unicode-h", "UniGB-X"),
    ("UniGB-UTF16-V", "unicode", None),
    ("UniJIS-UCS2-H", "unicode-h", "UniJIS-X"),
    ("UniJIS-UCS2-V", "unicode", None),
    ("UniJIS-UCS2-HW-H", "unicode", None),
    ("UniJIS-UCS2-HW-V", "unicode", None),
    ("UniJIS-UTF16-H", "unicode-h", "UniJIS-X"),
    ("UniJIS-UTF16-V", "unicode", None),
    ("UniKS-UCS2-H", "unicode-h", "UniKS-X"),
    ("UniKS-UCS2-V", "unicode", None),
    ("UniKS-UTF16-H", "unicode-h", "UniKS-X"),
    ("UniKS-UTF16-V", "unicode", None),
]

# Record sizes of the intended resource revisions: single-value runs,
# extended runs, multi-value entries, pool values, entries after expansion.
# The generator reports every row whose compiled record differs. With the
# resources kept in shared/data one row does, on purpose: Adobe-Korea1-UCS2
# maps CID 8282 to U+FFFD (Adobe's 2018 correction of the bad value
# <CDCDCDCD>), which makes one more single-value run and one multi-value
# entry (3 pool values) fewer.
REFERENCE_COUNTS = {
    "Adobe-CNS1-UCS2": (15903, 1695, 0, 0, 19088),
    "Adobe-GB1-UCS2": (13702, 6, 0, 0, 30284),
    "Adobe-Japan1-UCS2": (16762, 384, 1361, 4553, 23058),
    "Adobe-Korea1-UCS2": (8353, 0, 537, 1848, 18076),
    "Identity-H": (1, 0, 0, 0, 65535),
    "Identity-V": (0, 0, 0, 0, 0),
    "TrueType-UCS2": (138, 0, 0, 0, 255),
    "UniCNS-UCS2-H": (37, 0, 0, 0, 37),
    "UniCNS-UCS2-V": (13, 0, 0, 0, 20),
    "UniCNS-UTF16-H": (1687, 1728, 0, 0, 3731),
    "UniCNS-UTF16-V": (13, 0, 0, 0, 20),
    "UniGB-UCS2-H": (2, 0, 0, 0, 3),
    "UniGB-UCS2-V": (24, 0, 0, 0, 36),
    "UniGB-UTF16-H": (62, 8, 0, 0, 1372),
    "UniGB-UTF16-V": (23, 0, 0, 0, 35),
    "UniJIS-UCS2-H": (55, 0, 0, 0, 57),
    "UniJIS-UCS2-V": (195, 0, 0, 0, 251),
    "UniJIS-UCS2-HW-H": (4, 0, 0, 0, 96),
    "UniJIS-UCS2-HW-V": (199, 0, 0, 0, 347),
    "UniJIS-UTF16-H": (5067, 426, 0, 0, 5644),
    "UniJIS-UTF16-V": (215, 0, 0, 0, 288),
    "UniKS-UCS2-H": (0, 0, 0, 0, 0),
    "UniKS-UCS2-V": (18, 0, 0, 0, 38),
    "UniKS-UTF16-H": (162, 0, 0, 0, 162),
    "UniKS-UTF16-V": (18, 0, 0, 0, 38),
}

TOKEN_RE = re.compile(rb"%[^\r\n]*|<<|>>|<[^<>]*>|\(|\)|\[|\]|[^\s%<>\[\]()]+")


class CMapFile:
    """The parts of a CMap resource that the records carry."""

    def __init__(self, path):
        with open(path, "rb") as f:
            tokens = [t for t in TOKEN_RE.findall(f.read()) if not t.startswith(b"%")]
        self.writing_mode = 0
        self.usecmap = ""
        self.codespaces = []  # (byte count, low, high)
        self.mappings = {}  # code -> tuple of values; later entries win
        i = 0
        n = len(tokens)
        while i < n:
            t = tokens[i]
            if t == b"/WMode" and i + 1 < n:
                self.writing_mode = int(tokens[i + 1])
            elif t == b"usecmap" and i > 0:
                self.usecmap = tokens[i - 1].lstrip(b"/").decode("ascii")
            elif t == b"begincodespacerange":
                i += 1
                while tokens[i] != b"endcodespacerange":
                    lo, hi = hex_bytes(tokens[i]), hex_bytes(tokens[i + 1])
                    self.codespaces.append((len(lo), big_endian(lo), big_endian(hi)))
                    i += 2
            elif t in (b"beginbfchar", b"begincidchar", b"beginbfrange", b"begincidrange",
                       b"beginnotdefchar", b"beginnotdefrange"):
                i = self._read_section(tokens, i + 1, t[5:].decode("ascii"))
            i += 1

    def _store(self, code, values):
        self.mappings[code] = tuple(values)

    def _read_section(self, tokens, i, kind):
        end = b"end" + kind.encode("ascii")
        is_range = kind.endswith("range")
        while tokens[i] != end:
            lo = hex_bytes(tokens[i])
            hi = hex_bytes(tokens[i + 1]) if is_range else lo
            dest = tokens[i + 2] if is_range else tokens[i + 1]
            i += 3 if is_range else 2
            low, high = big_endian(lo), big_endian(hi)
            if kind.startswith("notdef"):
                continue  # notdef mappings name CID 1 for unmapped codes
            if kind.startswith("cid"):
                for c in range(low, high + 1):
                    self._store(c, [int(dest) + c - low])
            elif dest == b"[":
                c = low
                while tokens[i] != b"]":
                    if c <= high:
                        self._store(c, utf16_code_points(hex_bytes(tokens[i])))
                    c += 1
                    i += 1
                i += 1
            else:
                values = utf16_code_points(hex_bytes(dest))
                for c in range(low, high + 1):
                    self._store(c, values[:-1] + [values[-1] + c - low])
        return i


def hex_bytes(token):
    if not (token.startswith(b"<") and token.endswith(b">")):
        raise ValueError("not a hex string: %r" % token)
    digits = re.sub(rb"\s", b"", token[1:-1])
    if len(digits) % 2:
        digits += b"0"
    return bytes.fromhex(digits.decode("ascii"))


def big_endian(data):
    return int.from_bytes(data, "big")


def utf16_code_points(data):
    if len(data) % 2:
        data = b"\0" + data
    units = [big_endian(data[k:k + 2]) for k in range(0, len(data), 2)]
    out = []
    k = 0
    while k < len(units):
        u = units[k]
        if 0xD800 <= u <= 0xDBFF and k + 1 < len(units) and 0xDC00 <= units[k + 1] <= 0xDFFF:
            out.append(0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00))
            k += 2
        else:
            out.append(u)
            k += 1
    return out


def read_glyph_list(path):
    agl = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            agl.setdefault(name, int(values.split()[0], 16))  # first value wins
    return agl


class Record:
    def __init__(self, name, usecmap, writing_mode, codespaces, mappings):
        self.name = name
        self.usecmap = usecmap
        self.writing_mode = writing_mode
        self.codespaces = codespaces
        self.single, self.extended = split_runs(
            sorted((c, v[0]) for c, v in mappings.items() if len(v) == 1))
        self.multi = []
        self.pool = []
        for code in sorted(c for c, v in mappings.items() if len(v) > 1):
            values = mappings[code]
            self.multi.append((code, len(self.pool)))
            self.pool.append(len(values))
            self.pool.extend(values)
        self.entries = expanded_size(self)


def split_runs(pairs):
    """Maximal runs of consecutive codes with consecutive values, split into
    runs within 16 bits and extended runs."""
    runs = []
    for code, value in pairs:
        if runs and runs[-1][1] + 1 == code and runs[-1][2] + (code - runs[-1][0]) == value:
            runs[-1][1] = code
        else:
            runs.append([code, code, value])
    single = [r for r in runs if r[1] <= 0xFFFF and r[2] + (r[1] - r[0]) <= 0xFFFF]
    extended = [r for r in runs if not (r[1] <= 0xFFFF and r[2] + (r[1] - r[0]) <= 0xFFFF)]
    return single, extended


def expanded_size(record):
    """Size of the map the conversion makes from the record."""
    keys = set()
    for low, high, first in record.single + record.extended:
        for c in range(low, high + 1):
            if c < 0x80000000 and 1 <= first + (c - low) <= 0x10FFFF:
                keys.add(c)
    for code, index in record.multi:
        n = record.pool[index]
        if code <= 0x7FFFFFFF and any(1 <= v <= 0x10FFFF for v in record.pool[index + 1:index + 1 + n]):
            keys.add(code)
    return len(keys)


def build_records(data_dir):
    cid_dir = os.path.join(data_dir, "adobe-cid2unicode-cmaps")
    uni_dir = os.path.join(data_dir, "adobe-unicode-cmaps")
    files = {}

    def unicode_cmap(name):
        if name not in files:
            files[name] = CMapFile(os.path.join(uni_dir, name))
        return files[name]

    records = []
    for name, kind, usecmap in ROWS:
        if kind == "cid2unicode":
            f = CMapFile(os.path.join(cid_dir, name))
            records.append(Record(name, usecmap, f.writing_mode, f.codespaces, f.mappings))
        elif kind == "identity":
            if usecmap:
                records.append(Record(name, usecmap, 1, [], {}))
            else:
                records.append(Record(name, usecmap, 0, [(2, 0, 0xFFFF)],
                                      {c: (c,) for c in range(0x10000)}))
        elif kind == "macglyphs":
            agl = read_glyph_list(os.path.join(data_dir, "adobe-glyph-list", "glyphlist.txt"))
            with open(os.path.join(data_dir, "mac-glyph-order", "mac-standard-glyph-order.txt"),
                      encoding="ascii") as f:
                names = f.read().split()
            # .notdef, .null and nonmarkingreturn have no AGL value and map to 0.
            records.append(Record(name, usecmap, 0, [],
                                  {i: (agl.get(n, 0),) for i, n in enumerate(names)}))
        elif kind == "unicode-h":
            collection = name.split("-")[0]
            ucs2 = unicode_cmap(collection + "-UCS2-H")
            utf16 = unicode_cmap(collection + "-UTF16-H")
            own = unicode_cmap(name)
            other = utf16 if own is ucs2 else ucs2
            rest = {c: v for c, v in own.mappings.items() if other.mappings.get(c) != v}
            records.append(Record(name, usecmap, own.writing_mode, own.codespaces, rest))
        else:
            f = unicode_cmap(name)
            records.append(Record(name, f.usecmap, f.writing_mode, f.codespaces, f.mappings))
    return records


def c_ident(name):
    return re.sub(r"[^0-9a-zA-Z]", "_", name).lower()


def emit_array(out, ctype, ident, items, fmt, per_line):
    if not items:
        return "nullptr"
    out.append("const %s %s[] = {" % (ctype, ident))
    for k in range(0, len(items), per_line):
        out.append(",".join(fmt(x) for x in items[k:k + per_line]) + ",")
    out.append("};")
    return ident


def render(records):
    out = [
        header_line(__file__),
        "// Sources: Adobe mapping-resources-pdf (pdf2unicode, 2018-04-07), Adobe",
        "// cmap-resources (tag 20180719; UniJIS-UTF16-H of 2019-07-30), the standard",
        "// Macintosh glyph order and the Adobe Glyph List 2.0.",
        "#include \"fonts/builtin_cmaps.h\"",
        "",
        "namespace ZelExtract {",
        "namespace {",
        "",
    ]
    run_fmt = lambda r: "{%d,%d,%d}" % tuple(r)
    rows = []
    for rec in records:
        ident = c_ident(rec.name)
        single = emit_array(out, "ZelCMapRun", ident + "_single", rec.single, run_fmt, 8)
        extended = emit_array(out, "ZelCMapRun", ident + "_extended", rec.extended, run_fmt, 6)
        multi = emit_array(out, "ZelCMapMultiValue", ident + "_multi", rec.multi,
                           lambda m: "{%d,%d}" % m, 10)
        pool = emit_array(out, "int32_t", ident + "_pool", rec.pool, str, 20)
        spaces = ",".join("{%d,0x%X,0x%X}" % s for s in rec.codespaces)
        rows.append('  {"%s", {"%s", "%s", %d, %d, {%s}, %d, %s, %d, %s, %d, %s, %d, %s}},' % (
            rec.name, rec.name, rec.usecmap, rec.writing_mode, len(rec.codespaces), spaces,
            len(rec.single), single, len(rec.extended), extended, len(rec.multi), multi,
            len(rec.pool), pool))
    out += [
        "",
        "}  // namespace",
        "",
        "constinit const BuiltinCMapEntry builtin_cmap_table[builtin_cmap_count] = {",
    ]
    out += rows
    out += ["};", "", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    if not os.path.isdir(os.path.join(data_dir, "adobe-unicode-cmaps")):
        sys.stderr.write("no CMap resources under %s; pass the data folder as the first argument\n"
                         % os.path.abspath(data_dir))
        return 1
    records = build_records(data_dir)
    text = render(records)
    output = write_table(src_root, OUTPUT, text)
    print("%-18s %7s %7s %6s %6s %7s" % ("record", "single", "ext", "multi", "pool", "entries"))
    differ = 0
    for rec in records:
        got = (len(rec.single), len(rec.extended), len(rec.multi), len(rec.pool), rec.entries)
        ref = REFERENCE_COUNTS[rec.name]
        note = ""
        if got != ref:
            differ += 1
            note = "  differs: reference %s" % (ref,)
        print("%-18s %7d %7d %6d %6d %7d%s" % ((rec.name,) + got + (note,)))
    print("wrote %s (%d bytes); %d record(s) differ from the reference counts"
          % (output, len(text), differ))
    return 0


if __name__ == "__main__":
    sys.exit(main())
