#!/usr/bin/env python3
"""Checks the include rule of src/ (README, "Layout"): each folder includes
only from the folders below it, and no header includes itself round a cycle.

    pdf -> fonts -> content -> page_results -> redact, insert_text -> bindings
    redact -> redaction_audit -> bindings; redaction_audit also reads pdfium
    unicode and pdfium stand on their own: unicode includes nothing of the
    engine, pdfium only pdf; bindings may include every folder.

redact/ is made of rooms, each a sub-folder, with its entry points directly
in it. A room includes what redact may include and the rooms below it:

    tokens -> structure_and_resources -> rewrite -> check
    structure_and_resources -> revisions
    every room -> the entry points of redact/ (which no room includes)

Folders outside redact/ that may include redact may include any of it.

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
# The rooms of redact/ -> the rooms they may include from (besides
# themselves); "redact" stands for the files directly in redact/.
REDACT_ROOMS = {
    "redact/tokens": set(),
    "redact/structure_and_resources": {"redact/tokens"},
    "redact/rewrite": {"redact/tokens", "redact/structure_and_resources"},
    "redact/check": {"redact/tokens", "redact/structure_and_resources", "redact/rewrite"},
    "redact/revisions": {"redact/tokens", "redact/structure_and_resources"},
    "redact": {"redact/tokens", "redact/structure_and_resources", "redact/rewrite", "redact/check",
               "redact/revisions"},
}
TYPE_ONLY_HEADERS = {"fonts/font_types.h", "content/form_cache_types.h"}
EXCEPTIONS = {("pdf/document.h", header) for header in TYPE_ONLY_HEADERS}

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:[a-z_]+/)+[A-Za-z0-9_.]+)"', re.M)


def read_includes():
    includes = {}
    for directory, folders, names in os.walk(ROOT):
        folders.sort()
        relative = os.path.relpath(directory, ROOT).replace(os.sep, "/")
        if relative == ".":
            continue
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(directory, name), encoding="utf-8") as f:
                    includes[relative + "/" + name] = INCLUDE.findall(f.read())
    return includes


def room_of(path):
    """The folder of a file below src/, sub-folder and all ("redact/rewrite")."""
    return path.rsplit("/", 1)[0]


def room_breach(source, target):
    """Why a file of redact/ may not include `target` of redact/; None when it may."""
    source_room, target_room = room_of(source), room_of(target)
    if source_room not in REDACT_ROOMS:
        return "%s has no place among the rooms of redact" % source_room
    if target_room not in REDACT_ROOMS:
        return "%s has no place among the rooms of redact" % target_room
    if target_room == source_room or target_room in REDACT_ROOMS[source_room]:
        return None
    if target_room == "redact":
        return "%s may not include the entry points of redact" % source_room
    return "%s may not include from %s" % (source_room, target_room)


def main():
    includes = read_includes()
    problems = []
    for source, targets in includes.items():
        folder = source.split("/")[0]
        if room_of(source) != folder and folder != "redact":
            problems.append("%s: only redact is made of rooms" % source)
            continue
        if folder not in ALLOWED:
            problems.append("%s: folder %s has no place in the include rule" % (source, folder))
            continue
        for target in targets:
            if target not in includes:
                problems.append("%s includes %s, which is not in src/" % (source, target))
                continue
            target_folder = target.split("/")[0]
            if target_folder == folder == "redact":
                breach = room_breach(source, target)
                if breach:
                    problems.append("%s includes %s: %s" % (source, target, breach))
                continue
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
