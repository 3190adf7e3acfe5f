"""Text insertion beside its usual alternative, in one run: a ReportLab page
drawn with the same line and merged into the file with pikepdf.

    make bench            # installs ReportLab and pikepdf, builds, runs this
    python3 bench/bench_stamp.py [--repeat R] [--pages N] [pdf ...]

Two cases:
  - one line on one page of each manual of 1,000 pages or more listed in
    bench/texlive_manuals.txt (or of the PDFs given);
  - one line on every page of a generated document of N pages (default
    1,000), each page showing 60 lines of its own.

Each call opens the file and returns the new file's bytes, best of R runs,
wall time and the process's CPU time. Our time is split into the engine's
phases (its report on standard output), PDFium loading and saving the file
(timed alone through pypdfium2 on our result, which holds the same objects)
and the rest: the read-back and the copies of the bytes. On a loaded machine
the split is rough; the totals and the ratio to the peer are what to read.
ReportLab and pikepdf are bench-only peers from PyPI: without them the bench
says so and prints our figures alone.
"""
import argparse
import io
import json
import os
import re
import resource
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from bench_text import DEJAVU, default_fonts_dir, synthetic_pdf, with_stdout_captured  # noqa: E402

import zelvarn_core  # noqa: E402

try:
    import pikepdf
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
except ImportError as missing:
    PEERS_MISSING = str(missing)
else:
    PEERS_MISSING = None

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = "Zq7 stamped line: Grüße, naïve café"
RECT = [72, 36, 540, 60]
SIZE = 14
PHASE = re.compile(rb"^  (Font Resolve|Font Subset |Pages Loop  |Dict Update |Save Increm ): (\S+)s$", re.M)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def best_of(repeat, fn):
    """(wall, cpu, result) of the run with the least wall time."""
    best = None
    for _ in range(repeat):
        cpu, start = cpu_seconds(), time.perf_counter()
        result = fn()
        wall, used = time.perf_counter() - start, cpu_seconds() - cpu
        if best is None or wall < best[0]:
            best = (wall, used, result)
    return best


def ours(data, pages, fonts_dir):
    """Our call; returns (bytes, engine seconds)."""
    request = json.dumps({str(p): [{"text": LINE, "rect": RECT, "size": SIZE, "color": [200, 0, 0]}] for p in pages})
    out, report = with_stdout_captured(
        lambda: zelvarn_core.Document(data).insert_text_to_pages_json(request, fonts_dir))
    return out, sum(float(m.group(2)) for m in PHASE.finditer(report))


def pdfium_resave(data):
    """PDFium loading and saving a file, as our call does with its image (timed
    on our result: the same objects)."""
    import pypdfium2
    pdf = pypdfium2.PdfDocument(data)
    buffer = io.BytesIO()
    pdf.save(buffer)
    pdf.close()
    return buffer.getvalue()


def peer(data, pages):
    """A ReportLab page per stamped page, merged as an overlay with pikepdf."""
    pdf = pikepdf.open(io.BytesIO(data))
    overlay_bytes = io.BytesIO()
    drawing = None
    for page in pages:
        box = [float(v) for v in pdf.pages[page].mediabox]
        width, height = box[2] - box[0], box[3] - box[1]
        if drawing is None:
            drawing = canvas.Canvas(overlay_bytes, pagesize=(width, height))
        drawing.setPageSize((width, height))
        drawing.setFont("DejaVuSans", SIZE)
        drawing.setFillColorRGB(200 / 255, 0, 0)
        drawing.drawString(RECT[0], height - RECT[3] + 5, LINE)
        drawing.showPage()
    drawing.save()
    overlay = pikepdf.open(io.BytesIO(overlay_bytes.getvalue()))
    for k, page in enumerate(pages):
        pikepdf.Page(pdf.pages[page]).add_overlay(overlay.pages[k])
    out = io.BytesIO()
    pdf.save(out)
    return out.getvalue()


def run_case(name, data, pages, fonts_dir, repeat):
    ours(data, pages, fonts_dir)  # fonts loaded, caches warm
    wall, cpu, (out, engine) = best_of(repeat, lambda: ours(data, pages, fonts_dir))
    resave_wall, _, _ = best_of(repeat, lambda: pdfium_resave(out))
    rest = max(0.0, wall - engine - resave_wall)
    line = (f"{name}: insert_text_to_pages_json, {len(pages)} page(s) stamped: {wall * 1000:.0f} ms "
            f"(CPU {cpu * 1000:.0f} ms); engine {engine * 1000:.0f} ms, PDFium re-save ~{resave_wall * 1000:.0f} ms, "
            f"the rest (read-back, copies) ~{rest * 1000:.0f} ms")
    print(line)
    if PEERS_MISSING:
        return
    peer(data, pages)
    peer_wall, peer_cpu, _ = best_of(repeat, lambda: peer(data, pages))
    print(f"{name}: ReportLab + pikepdf overlay merge: {peer_wall * 1000:.0f} ms (CPU {peer_cpu * 1000:.0f} ms); "
          f"ours takes {wall / peer_wall:.2f}x its time")


def large_manuals(paths, minimum):
    found = []
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if zelvarn_core.Document(data).page_count() >= minimum:
            found.append((path, data))
    return found


def listed_manuals():
    with open(os.path.join(HERE, "texlive_manuals.txt")) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pdfs", nargs="*")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--pages", type=int, default=1000)
    args = parser.parse_args()
    if PEERS_MISSING:
        print(f"bench_stamp: ReportLab or pikepdf is missing ({PEERS_MISSING}): the comparison with a ReportLab "
              f"overlay merged by pikepdf is skipped. Install them with: {sys.executable} -m pip install reportlab "
              f"pikepdf (make bench does).")
    else:
        pdfmetrics.registerFont(TTFont("DejaVuSans", DEJAVU))
    fonts_dir = default_fonts_dir()
    manuals = large_manuals(args.pdfs or listed_manuals(), 1 if args.pdfs else 1000)
    if not manuals:
        print("bench_stamp: no manual of 1,000 pages or more is installed (see bench/texlive_manuals.txt)")
    for path, data in manuals:
        count = zelvarn_core.Document(data).page_count()
        run_case(f"{os.path.basename(path)} ({count} pages)", data, [count // 2], fonts_dir, args.repeat)
    data = synthetic_pdf(args.pages)
    run_case(f"synthetic-{args.pages}", data, list(range(args.pages)), fonts_dir, args.repeat)


if __name__ == "__main__":
    main()
