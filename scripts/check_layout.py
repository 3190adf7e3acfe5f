#!/usr/bin/env python3
"""Checks the include rule of src/ (README, "Layout"): each folder includes
only from the folders below it, and no header includes itself round a cycle.

    pdf -> fonts -> content -> page_results -> redact, insert_text -> bindings
    redact -> redaction_audit -> bindings; redaction_audit also reads pdfium
    unicode and pdfium stand on their own: unicode includes nothing of the
    engine, pdfium only pdf; bindings may include every folder.

One exception: pdf/document.h holds the caches that the font and form
loaders fill, so it includes the two headers that declare their types,
fonts/font_types.h and content/form_cache_types.h; those include no engine
header at all, so no cycle can pass through them. Exits 1 and names every
breach.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src")

# Folder -> the folders it may include from (besides itself).
ALLOWED = {
    "unicode": set(),
    "pdf": set(),
    "fonts": {"pdf"},
    "content": {"pdf", "fonts", "unicode"},
    "page_results": {"pdf", "fonts", "content", "unicode"},
    "redact": {"pdf", "fonts", "content", "page_results", "unicode"},
    "insert_text": {"pdf", "fonts", "content", "page_results", "unicode"},
    "pdfium": {"pdf"},
    "redaction_audit": {"pdf", "fonts", "content", "page_results", "unicode", "redact", "pdfium"},
    "bindings": {"pdf", "fonts", "content", "unicode", "page_results", "redact", "insert_text", "pdfium",
                 "redaction_audit"},
}
TYPE_ONLY_HEADERS = {"fonts/font_types.h", "content/form_cache_types.h"}
EXCEPTIONS = {("pdf/document.h", header) for header in TYPE_ONLY_HEADERS}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+/[A-Za-z0-9_.]+)"', re.M)


def read_includes():
    includes = {}
    for folder in sorted(os.listdir(ROOT)):
        path = os.path.join(ROOT, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(path, name), encoding="utf-8") as f:
                    includes[folder + "/" + name] = INCLUDE.findall(f.read())
    return includes


def main():
    includes = read_includes()
    problems = []
    for source, targets in includes.items():
        folder = source.split("/")[0]
        if folder not in ALLOWED:
            problems.append("%s: folder %s has no place in the include rule" % (source, folder))
            continue
        for target in targets:
            if target not in includes:
                problems.append("%s includes %s, which is not in src/" % (source, target))
                continue
            target_folder = target.split("/")[0]
            if target_folder == folder or target_folder in ALLOWED[folder] or (source, target) in EXCEPTIONS:
                continue
            problems.append("%s includes %s: %s may not include from %s" % (source, target, folder, target_folder))
    for header in TYPE_ONLY_HEADERS:
        if includes.get(header):
            problems.append("%s includes %s; it must declare types only" % (header, ", ".join(includes[header])))

    # Cycles among the files, by depth-first search.
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for target in includes.get(node, []):
            if state.get(target) == 1:
                problems.append("include cycle: " + " -> ".join(stack[stack.index(target):] + [target]))
            elif target in includes and target not in state:
                visit(target)
        stack.pop()
        state[node] = 2

    for node in includes:
        if node not in state:
            visit(node)

    for problem in problems:
        print("check_layout: " + problem, file=sys.stderr)
    if problems:
        return 1
    print("check_layout: %d files of src/ keep the include rule, no cycles" % len(includes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
