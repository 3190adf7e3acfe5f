"""Speed and memory of opening documents, extracting their text and redacting it.

    make bench            # builds, then runs this against build/dev/python
    python3 bench/bench_text.py [--pages N] [--repeat R] [pdf ...]

With no PDF given, a synthetic document of N text-heavy pages is generated
(Flate-compressed content, one shared font). Every measurement is printed as
"name: value unit" so runs can be compared.
"""
import argparse
import os
import resource
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
from pdf_builder import make_pdf, stream  # noqa: E402

import zelvarn_core  # noqa: E402


def synthetic_pdf(pages: int, lines_per_page: int = 60) -> bytes:
    font_number = 3 + 2 * pages
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor"
    for p in range(pages):
        ops = [b"BT /F1 10 Tf 12 TL 40 780 Td"]
        for line in range(lines_per_page):
            ops.append(b"(%s %d %d) Tj T*" % (words, p, line))
        ops.append(b"ET")
        data = zlib.compress(b"\n".join(ops))
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            "/Resources << /Font << /F1 %d 0 R >> >> >>" % (number + 1, font_number)
        )
        objects.append(stream("/Filter /FlateDecode", data))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    return make_pdf(objects)


def best_of(repeat, fn):
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def word_rects(doc, page_index: int, count: int = 3):
    """Boxes over up to `count` words (5 letters or more) spread over the page, in display space."""
    lines = [line for block in doc.get_rawdict(page_index)["blocks"] for line in block.get("lines", [])]
    rects = []
    for line in lines[:: max(1, len(lines) // count)]:
        chars = [ch for span in line["spans"] for ch in span["chars"]]
        text = "".join(ch["c"] for ch in chars)
        for word in text.split():
            if len(word) >= 5 and word.isalpha():
                at = text.find(word)
                boxes = [ch["bbox"] for ch in chars[at : at + len(word)]]
                rects.append((min(b[0] for b in boxes), min(b[1] for b in boxes),
                              max(b[2] for b in boxes), max(b[3] for b in boxes)))
                break
        if len(rects) == count:
            break
    return rects


def bench_redaction(name: str, data: bytes, repeat: int) -> None:
    """Redaction of every page (a few words under rectangles each) against
    get_all_text on the same file, on all hardware threads and on one CPU
    (the workers then share it)."""
    doc = zelvarn_core.Document(data)
    pages = doc.page_count()
    if pages == 0:
        return
    page_rects = {i: word_rects(doc, i) for i in range(pages)}
    rect_count = sum(len(r) for r in page_rects.values())
    cpus = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else None
    runs = [("all threads", cpus)]
    if cpus and len(cpus) > 1:
        runs.append(("1 CPU", {min(cpus)}))
    for label, allowed in runs:
        if allowed is not None:
            os.sched_setaffinity(0, allowed)
        try:
            t_text, _ = best_of(repeat, lambda: zelvarn_core.Document(data).get_all_text())
            t_redact, out = best_of(repeat, lambda: zelvarn_core.Document(data).redact_pages_bytes(page_rects))
        finally:
            if cpus is not None:
                os.sched_setaffinity(0, cpus)
        print(f"{name}: redact_pages_bytes ({label}, {rect_count} rectangles): {t_redact * 1000:.2f} ms, "
              f"{pages / t_redact:.0f} pages/s; get_all_text {pages / t_text:.0f} pages/s; "
              f"redaction takes {t_redact / t_text:.2f}x the time of get_all_text; {len(out)} bytes")


def bench(name: str, data: bytes, repeat: int) -> None:
    t_open, doc = best_of(repeat, lambda: zelvarn_core.Document(data))
    pages = doc.page_count()
    print(f"{name}: pages: {pages}")
    print(f"{name}: open: {t_open * 1000:.2f} ms")
    t_text, text = best_of(repeat, lambda: zelvarn_core.Document(data).get_all_text())
    print(f"{name}: get_all_text (fresh document): {t_text * 1000:.2f} ms, {pages / t_text:.0f} pages/s, {len(text)} chars")
    t_json, js = best_of(repeat, lambda: zelvarn_core.Document(data).get_all_dicts_json(True, True))
    print(f"{name}: get_all_dicts_json chars+sort: {t_json * 1000:.2f} ms, {len(js)} bytes")
    if pages:
        t_dict, _ = best_of(repeat, lambda: [doc.get_rawdict(i) for i in range(min(pages, 50))])
        print(f"{name}: get_rawdict per page (warm caches): {t_dict * 1000 / min(pages, 50):.3f} ms")
    bench_redaction(name, data, repeat)
    print(f"{name}: peak RSS: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f} MiB")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if args.pdfs:
        for path in args.pdfs:
            with open(path, "rb") as f:
                bench(os.path.basename(path), f.read(), args.repeat)
    else:
        bench(f"synthetic-{args.pages}", synthetic_pdf(args.pages), args.repeat)


if __name__ == "__main__":
    main()
