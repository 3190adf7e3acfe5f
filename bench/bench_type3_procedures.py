"""Redaction of pages whose Type 3 glyph procedures are costly to measure,
beside what PDFium needs to render each page and read its text:

    one font      a 15 KB page whose one glyph's procedure draws an image
                  20,000 times from a /Resources /XObject dictionary of 1,000
                  entries
    four fonts    four Type 3 fonts sharing that procedure, each with those
                  resources, one glyph of each on the page

Redaction measures what a glyph's procedure paints to know where its ink
lies; each name the procedure uses is looked up once for the font, and a
procedure that several fonts draw with the same resources is measured once
for the document, so each page costs about what PDFium needs.

    PYTHONPATH=build/dev/python python3 bench/bench_type3_procedures.py
"""
import pathlib
import sys
import time
import zlib

import pypdfium2 as pdfium

import zelvarn_core

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from pdf_builder import make_pdf  # noqa: E402

DRAWS = 20000
ENTRIES = 1000


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page(fonts):
    procedure = b"100 0 0 0 100 100 d1 " + b"q 10 0 0 10 0 0 cm /Im500 Do Q " * DRAWS
    xobjects = b" ".join(b"/Im%d 5 0 R" % i for i in range(ENTRIES))
    font_names = b" ".join(b"/T%d %d 0 R" % (i, 7 + i) for i in range(fonts))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
               b"/Resources << /Font << " + font_names + b" >> >> >>",
               stream(b"", b"BT " + b"".join(b"/T%d 20 Tf 50 10 Td (a) Tj " % i for i in range(fonts)) + b"ET"),
               stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      b"/BitsPerComponent 8", b"\0"),
               stream(b"/Filter /FlateDecode", zlib.compress(procedure))]
    for _ in range(fonts):
        objects.append(b"<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
                       b"/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                       b"/FirstChar 97 /LastChar 97 /Widths [100] /Resources << /XObject << " + xobjects +
                       b" >> >> >>")
    return make_pdf(objects)


def best_of(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def pdfium_render_and_text(data):
    pdf = pdfium.PdfDocument(data)
    p = pdf[0]
    p.render(scale=1)
    p.get_textpage().get_text_range()
    pdf.close()


def main():
    zelvarn_core.Document(page(1)).redact_pages_bytes({0: [(0, 0, 1, 1)]})  # PDFium started
    for label, fonts in (("one font", 1), ("four fonts", 4)):
        data = page(fonts)
        theirs = best_of(3, lambda: pdfium_render_and_text(data))
        ours = best_of(3, lambda: zelvarn_core.Document(data).redact_pages_bytes({0: [(0, 0, 10, 10)]}))
        print("%-10s %6d bytes  PDFium render and text %7.3f s  redaction %7.3f s  (%.1fx)"
              % (label, len(data), theirs, ours, ours / theirs))


if __name__ == "__main__":
    main()
