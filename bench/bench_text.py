"""Speed and memory of opening documents, extracting their text and redacting
it, and the speed of text insertion through the Python method.

    make bench            # builds, then runs this against build/dev/python
    python3 bench/bench_text.py [--pages N] [--repeat R] [--fonts DIR] [pdf ...]

With no PDF given, a synthetic document of N text-heavy pages is generated
(Flate-compressed content, one shared font). Every measurement is printed as
"name: value unit" so runs can be compared.

Insertion puts one line of text on every page (fonts from DIR, by default a
folder holding Debian's DejaVu Sans) with all worker threads, and splits the
time into the engine's phases (its report on standard output, read at the
file-descriptor level) and the rest, which is the PDFium re-save of the
result. build/dev/zelvarn_bench_insert compares one worker thread with all.
"""
import argparse
import json
import os
import re
import resource
import shutil
import sys
import tempfile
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


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
PHASE = re.compile(rb"^  (Font Resolve|Font Subset |Pages Loop  |Dict Update |Save Increm ): (\S+)s$", re.M)


def with_stdout_captured(fn):
    """Runs fn with file descriptor 1 sent to a temporary file; returns (result, bytes written)."""
    sys.stdout.flush()
    saved = os.dup(1)
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), 1)
        try:
            result = fn()
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        sink.seek(0)
        return result, sink.read()


def bench_insertion(name: str, data: bytes, repeat: int, fonts_dir: str) -> None:
    doc = zelvarn_core.Document(data)
    pages = doc.page_count()
    request = json.dumps({str(p): [{"text": "Inserted line on page %d: Grüße, naïve café" % (p + 1),
                                    "rect": [72, 36, 540, 60], "size": 14, "color": [200, 0, 0]}]
                          for p in range(pages)})
    with_stdout_captured(lambda: doc.insert_text_to_pages_json(request, fonts_dir))  # loads the folder
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        out, report = with_stdout_captured(lambda: doc.insert_text_to_pages_json(request, fonts_dir))
        total = time.perf_counter() - start
        if best is None or total < best[0]:
            best = (total, {label.strip(): float(value) for label, value in
                            ((m.group(1).decode(), m.group(2).decode()) for m in PHASE.finditer(report))}, len(out))
    total, phases, size = best
    engine = sum(phases.values())
    print(f"{name}: insert_text_to_pages_json, one line on each of {pages} pages, all threads: "
          f"{total * 1000:.1f} ms, {pages / total:.0f} pages/s, {size} bytes")
    for label, seconds in phases.items():
        print(f"{name}:   {label}: {seconds * 1000:.2f} ms")
    rest = total - engine
    print(f"{name}:   PDFium re-save and the rest: {rest * 1000:.1f} ms ({100 * rest / total:.0f}% of the call)")


def default_fonts_dir() -> str:
    folder = os.path.join(tempfile.gettempdir(), "zelvarn-bench-text-fonts")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(DEJAVU, folder)
    return folder


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--fonts", help="font folder for insertion (default: DejaVu Sans alone)")
    args = parser.parse_args()
    fonts_dir = args.fonts or default_fonts_dir()
    if args.pdfs:
        for path in args.pdfs:
            with open(path, "rb") as f:
                data = f.read()
            bench(os.path.basename(path), data, args.repeat)
            bench_insertion(os.path.basename(path), data, args.repeat, fonts_dir)
    else:
        data = synthetic_pdf(args.pages)
        bench(f"synthetic-{args.pages}", data, args.repeat)
        bench_insertion(f"synthetic-{args.pages}", data, args.repeat, fonts_dir)


if __name__ == "__main__":
    main()
