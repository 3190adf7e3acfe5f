#!/usr/bin/env python3
"""Emit src/fonts/standard14_drawn_boxes_table.cpp: where PDFium draws the
glyphs of the 14 standard fonts when a document does not embed them.

Usage: python3 tools/gen_standard14_drawn_boxes.py [DATA_DIR] [--src-root DIR]
(tools/table_paths.py says where DATA_DIR defaults to). PDFium draws these
fonts from faces of its own, whose glyphs do not always lie inside the
boxes of Adobe's AFM files (DATA_DIR/standard14-afm): Courier's colon
reaches 0.12 em above its AFM box. For every glyph of every AFM file this
script shows the glyph at 1000 points on a page of a document made here
(the font not embedded, the glyph reached by name through /Differences)
and asks PDFium's text page for the glyph's box (FPDFText_GetCharBox, which
bounds the outline PDFium draws), through pypdfium2, the PDFium the module
uses. Each box is kept in 1/1000 em, widened outward to whole units, in the
order of the AFM table (tools/gen_standard14_glyph_boxes.py): a glyph PDFium
draws nothing for (a space, a name its face lacks) keeps 0 0 0 0.
"""
import ctypes
import os
import sys

from gen_standard14_glyph_boxes import read_afm
from gen_standard14_widths import FONTS
from table_paths import header_line, parse_arguments, write_table

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))
from pdf_builder import make_pdf  # noqa: E402

OUTPUT = os.path.join("fonts", "standard14_drawn_boxes_table.cpp")
BOXES_PER_LINE = 6
SIZE = 1000
CELL = 1500           # points between the origins of two glyphs
PER_ROW = 9           # 9 x 9 glyphs on a page of 13,500 points
PER_PAGE = PER_ROW * PER_ROW


def pdf_of(objects):
    """A PDF file of the object bodies (bytes), numbered from 1."""
    return make_pdf(objects)


def glyph_pages(font, names):
    """A document whose page k shows names[k*81:(k+1)*81], each at its own cell."""
    chunks = [names[i:i + PER_PAGE] for i in range(0, len(names), PER_PAGE)]
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for chunk in chunks:
        differences = b" ".join(b"/" + n.encode() for n in chunk)
        font_number = len(objects) + 1
        objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /Encoding << /Type /Encoding "
                       b"/Differences [1 %s] >> >>" % (font.encode(), differences))
        content = b"".join(b"BT /F %d Tf 1 0 0 1 %d %d Tm <%02X> Tj ET\n"
                           % (SIZE, (i % PER_ROW) * CELL + 250, (i // PER_ROW) * CELL + 250, i + 1)
                           for i in range(len(chunk)))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(len(objects) + 1)
        side = PER_ROW * CELL
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /Font << /F %d 0 R >> >> >>" % (side, side, len(objects), font_number))
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    return chunks, pdf_of(objects)


def drawn_boxes(font, names):
    """{glyph name: (x0, y0, x1, y1)} in 1/1000 em, of the glyphs PDFium draws."""
    import math

    import pypdfium2 as pdfium
    import pypdfium2.raw as raw

    chunks, data = glyph_pages(font, names)
    pdf = pdfium.PdfDocument(data)
    boxes = {}
    for page_index, chunk in enumerate(chunks):
        text = pdf[page_index].get_textpage()
        for k in range(text.count_chars()):
            x, y = ctypes.c_double(), ctypes.c_double()
            if not raw.FPDFText_GetCharOrigin(text.raw, k, x, y):
                continue
            column, row = round((x.value - 250) / CELL), round((y.value - 250) / CELL)
            cell = row * PER_ROW + column
            if not (0 <= column < PER_ROW and 0 <= cell < len(chunk)) or abs(x.value - 250 - column * CELL) > 1:
                continue
            left, bottom, right, top = text.get_charbox(k)
            if right <= left or top <= bottom:
                continue
            box = (math.floor(left - x.value), math.floor(bottom - y.value), math.ceil(right - x.value),
                   math.ceil(top - y.value))
            name = chunk[cell]
            if name in boxes:
                old = boxes[name]
                box = (min(old[0], box[0]), min(old[1], box[1]), max(old[2], box[2]), max(old[3], box[3]))
            boxes[name] = box
    return boxes


def c_identifier(font):
    return "k" + font.replace("-", "") + "Drawn"


def render(fonts):
    out = [
        header_line(__file__),
        "// Where PDFium draws the glyphs of the 14 standard fonts: each glyph's box",
        "// (1/1000 em) in the order of standard14_glyph_boxes, the fonts in the",
        "// order of standard14_fonts; 0 0 0 0 where PDFium draws nothing.",
        '#include "fonts/standard14_drawn_boxes.h"',
        "",
        "namespace ZelExtract {",
        "",
        "namespace {",
    ]
    for font, boxes in fonts:
        out += ["", "constexpr Standard14DrawnBox %s[] = {" % c_identifier(font)]
        cells = ["{%d, %d, %d, %d}," % box for box in boxes]
        for start in range(0, len(cells), BOXES_PER_LINE):
            out.append("    " + " ".join(cells[start:start + BOXES_PER_LINE]))
        out.append("};")
    out += ["", "}  // namespace", "",
            "const std::array<Standard14DrawnBoxes, kStandard14FontCount> standard14_drawn_boxes = {{"]
    for font, boxes in fonts:
        out.append("    {%s, %d}," % (c_identifier(font), len(boxes)))
    out += ["}};", "", "}  // namespace ZelExtract", ""]
    return "\n".join(out)


def main():
    data_dir, src_root = parse_arguments(__doc__)
    fonts = []
    for font, _ in FONTS:
        glyphs = read_afm(os.path.join(data_dir, "standard14-afm", font + ".afm"))
        names = sorted(glyphs, key=lambda n: n.encode())
        drawn = drawn_boxes(font, names)
        fonts.append((font, [drawn.get(name, (0, 0, 0, 0)) for name in names]))
    print("wrote " + write_table(src_root, OUTPUT, render(fonts)))


if __name__ == "__main__":
    main()
