"""Redaction's last check over real files: every page of each file is
redacted on its own (a few rectangles over words, as bench_text.py places
them), and every refusal is listed with its page and message, so an alarm
can be traced to its cause.

    PYTHONPATH=build/dev/python python3 bench/redaction_check_survey.py [--max-pages N] [pdf ... | @list]

With no argument, the PDFs under tests/python/data and tests/data are
surveyed. Lines: "file: pages N, redacted R, refused by the check C, other
errors E, S s" and then one line per refusal or error.
"""
import glob
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from bench_text import word_rects  # noqa: E402

import zelvarn_core  # noqa: E402

CHECK = "redaction check failed: "


def glyph_rects(doc, page_index, count=3):
    """Boxes over single glyphs of lines spread over the page, for pages
    without a word of five letters (glyphs without Unicode text, symbols)."""
    lines = [line for block in doc.get_rawdict(page_index)["blocks"] for line in block.get("lines", [])]
    rects = []
    for line in lines[:: max(1, len(lines) // count)]:
        glyphs = [ch for span in line["spans"] for ch in span["chars"] if not ch["c"].isspace()]
        if glyphs:
            rects.append(tuple(glyphs[len(glyphs) // 2]["bbox"]))
        if len(rects) == count:
            break
    return rects


def paths_from(args):
    if not args:
        root = os.path.join(os.path.dirname(__file__), "..")
        return sorted(glob.glob(os.path.join(root, "tests", "python", "data", "*.pdf")) +
                      glob.glob(os.path.join(root, "tests", "data", "*.pdf")))
    paths = []
    for arg in args:
        if arg.startswith("@"):
            with open(arg[1:]) as f:
                paths += [line.strip() for line in f if line.strip() and not line.startswith("#")]
        else:
            paths.append(arg)
    return [p for p in paths if os.path.exists(p)]


def survey(path, max_pages):
    with open(path, "rb") as f:
        data = f.read()
    doc = zelvarn_core.Document(data)
    refused, errors, redacted = [], [], 0
    start = time.perf_counter()
    for page in range(min(doc.page_count(), max_pages)):
        try:
            rects = word_rects(doc, page) or glyph_rects(doc, page)
        except Exception as error:  # a page our extraction cannot read
            errors.append((page, "get_rawdict: %s" % error))
            continue
        if not rects:
            continue
        redacted += 1
        try:
            doc.redact_pages_bytes({page: rects})
        except Exception as error:
            (refused if str(error).startswith(CHECK) else errors).append((page, str(error)))
    elapsed = time.perf_counter() - start
    print("%s: pages %d, redacted %d, refused by the check %d, other errors %d, %.1f s"
          % (os.path.basename(path), doc.page_count(), redacted, len(refused), len(errors), elapsed))
    for page, message in refused + errors:
        print("  page %d: %s" % (page, message))
    sys.stdout.flush()
    return redacted, len(refused)


def main():
    args = sys.argv[1:]
    max_pages = 1 << 30
    if args[:1] == ["--max-pages"]:
        max_pages, args = int(args[1]), args[2:]
    total_pages = total_refused = 0
    for path in paths_from(args):
        pages, refused = survey(path, max_pages)
        total_pages += pages
        total_refused += refused
    print("all: %d page redactions, %d refused by the check" % (total_pages, total_refused))


if __name__ == "__main__":
    main()
