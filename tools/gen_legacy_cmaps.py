#!/usr/bin/env python3
"""Compiles the predefined CMaps of the older CJK encodings into run-form C++
tables.

Reads Adobe's CMap resources in adobe-legacy-cmaps/ (GB-EUC-H, GBK-EUC-H,
GBK2K-H, B5pc-H, ETen-B5-H, HKscs-B5-H, CNS-EUC-H, 90ms-RKSJ-H, EUC-H, H,
KSC-EUC-H, KSCms-UHC-H, their -V forms and the others: 41 files) and writes
src/fonts/legacy_cmap_data.cpp with one record per file in
`legacy_cmap_table`: the character collection it maps into, its writing
mode, its codespace ranges, its usecmap parent and its code-to-CID runs. A
-V CMap keeps only the runs it adds to its parent, as the resource does.

Usage: python3 tools/gen_legacy_cmaps.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to).
"""

import os
import re
import sys

from gen_builtin_cmaps import CMapFile, emit_array, split_runs
from table_paths import header_line, parse_arguments, write_table

OUTPUT = os.path.join("fonts", "legacy_cmap_data.cpp")
FOLDER = "adobe-legacy-cmaps"
ORDERING_RE = re.compile(rb"/Ordering\s*\(([^)]*)\)")
REGISTRY_RE = re.compile(rb"/Registry\s*\(([^)]*)\)")


def read_cmap(path):
    cmap = CMapFile(path)
    with open(path, "rb") as f:
        text = f.read()
    registry = REGISTRY_RE.search(text).group(1).decode("ascii")
    ordering = ORDERING_RE.search(text).group(1).decode("ascii")
    runs = sorted((c, v[0]) for c, v in cmap.mappings.items())
    single, extended = split_runs(runs)
    return {
        "collection": registry + "-" + ordering,
        "usecmap": cmap.usecmap,
        "writing_mode": cmap.writing_mode,
        "codespaces": cmap.codespaces,
        "single": single,
        "extended": extended,
        "codes": len(runs),
    }


def c_ident(name):
    return "legacy_" + re.sub(r"[^0-9a-zA-Z]", "_", name).lower()


def emit_runs(out, ident, runs):
    return emit_array(out, "ZelCMapRun", ident, runs, lambda r: "{0x%X,0x%X,%d}" % tuple(r), 8)


def render(names, records):
    out = [
        header_line(__file__),
        "// Source: Adobe cmap-resources (tag 20180719), the 41 predefined CMaps of",
        "// the older CJK encodings. Runs are sorted by code and do not overlap.",
        "#include \"fonts/legacy_cmaps.h\"",
        "",
        "namespace ZelExtract {",
        "namespace {",
        "",
    ]
    rows = []
    for name in names:
        rec = records[name]
        ident = c_ident(name)
        single = emit_runs(out, ident + "_single", rec["single"])
        extended = emit_runs(out, ident + "_extended", rec["extended"])
        spaces = ",".join("{%d,0x%X,0x%X}" % s for s in rec["codespaces"])
        rows.append('  {"%s", {"%s", "%s", %d, %d, {%s}, %d, %s, %d, %s, 0, nullptr, 0, nullptr}},' % (
            rec["collection"], name, rec["usecmap"], rec["writing_mode"], len(rec["codespaces"]), spaces,
            len(rec["single"]), single, len(rec["extended"]), extended))
    out += [
        "",
        "}  // namespace",
        "",
        "constinit const LegacyCMapEntry legacy_cmap_table[legacy_cmap_count] = {",
    ]
    out += rows
    out += ["};", "", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    folder = os.path.join(data_dir, FOLDER)
    if not os.path.isdir(folder):
        sys.stderr.write("no CMap resources under %s; pass the data folder as the first argument\n"
                         % os.path.abspath(folder))
        return 1
    names = sorted(os.listdir(folder))
    records = {name: read_cmap(os.path.join(folder, name)) for name in names}
    for name, rec in records.items():
        parent = rec["usecmap"]
        if parent and parent not in records:
            sys.stderr.write("%s names usecmap %s, which is not in %s\n" % (name, parent, folder))
            return 1
    text = render(names, records)
    output = write_table(src_root, OUTPUT, text)
    print("%-16s %-13s %5s %6s %5s %6s  %s" % ("cmap", "collection", "wmode", "single", "ext", "codes", "usecmap"))
    for name in names:
        rec = records[name]
        print("%-16s %-13s %5d %6d %5d %6d  %s" % (name, rec["collection"], rec["writing_mode"],
                                                  len(rec["single"]), len(rec["extended"]), rec["codes"],
                                                  rec["usecmap"] or "-"))
    print("wrote %s (%d bytes), %d CMaps" % (output, len(text), len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
