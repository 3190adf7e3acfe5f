"""A glyph goes when its ink meets a redaction rectangle, not its font's box:
the bounds of its outline in the embedded program; for a simple font
without a program, the box of the standard font's glyph viewers draw in its
place; for a Type 3 glyph, the bounds of what its procedure paints (its "d1"
box, or its font's /FontBBox, where it paints nothing); grown by half the
line width where the text is stroked. Where there is no ink to measure (a
composite font without a program, an empty outline) its box, from the
font's descent to its ascent and shrunk by a tenth, decides as before.
Every case is checked by the shared audit: our text and PDFium's, the
file's bytes, the places of every character outside the rectangles, the
pixels there."""
import struct
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import HELVETICA, IDENTITY_TOUNICODE, audit, chars, pdfium_display_box, pdfium_pages, text_pdf
from test_redaction_fonts import DATA


def word_box(data, word, occurrence=0):
    """The get_rawdict box of `word` on page 0 (display space)."""
    cs = chars(zelvarn_core.Document(data), 0)
    text = "".join(c for c, _, _ in cs)
    at = -1
    for _ in range(occurrence + 1):
        at = text.index(word, at + 1)
    boxes = [b for _, _, b in cs[at : at + len(word)]]
    return (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))


# ---- a TrueType program whose glyphs are all empty, as OCR tools embed ----

def glyphless_truetype(glyphs=2, advance=500):
    def table(tag, body):
        return tag, body + b"\0" * (-len(body) % 4)
    tables = dict([
        table(b"head", struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                                   0, 0, 0, 0, 0, 8, 2, 0, 0)),
        table(b"hhea", struct.pack(">IhhhHhhhhhh4hhH", 0x10000, 1000, 0, 0, advance, 0, 0, 0, 1, 0, 0,
                                   0, 0, 0, 0, 0, glyphs)),
        table(b"maxp", struct.pack(">IH13H", 0x10000, glyphs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0)),
        table(b"hmtx", struct.pack(">" + "Hh" * glyphs, *([advance, 0] * glyphs))),
        table(b"loca", struct.pack(">%dH" % (glyphs + 1), *([0] * (glyphs + 1)))),
        table(b"glyf", b"\0\0\0\0"),
    ])
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x10000, len(tags), 64, 2, len(tags) * 16 - 64)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        out += struct.pack(">4sIII", tag, 0, offset + len(body), len(tables[tag]))
        body += tables[tag]
    return out + body


def glyphless_ocr_pdf():
    """A scanned page (a grey image) with its words in an invisible layer
    (render mode 3) in a glyphless composite font, as OCR tools write it."""
    image = zlib.compress(bytes([180]) * (40 * 20))
    words = "Invisible secret words here"
    codes = "".join("%04X" % ord(c) for c in words).encode()
    content = (b"q 400 0 0 100 72 600 cm /Im1 Do Q "
               b"BT 3 Tr /G 12 Tf 1 0 0 1 80 640 Tm <" + codes + b"> Tj ET")
    program = glyphless_truetype()
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H "
        "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /G 3 0 R >> /XObject << /Im1 9 0 R >> >> >>",
        stream("/Filter /FlateDecode", zlib.compress(content)),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 500 /CIDToGIDMap /Identity >>",
        stream("", IDENTITY_TOUNICODE),
        "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0 "
        "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile2 10 0 R >>",
        stream("/Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8 "
               "/Filter /FlateDecode", image),
        stream("/Length1 %d" % len(program), program),
    ])


# ---- Type 3 fonts ----

def type3_pdf(with_d1):
    """Three lines of a Type 3 font set at 20 points on 20-point leading,
    tighter than its /FontBBox (from -200 to 900). Each glyph fills the box
    its "d1" states, or, with "d0", a box of its own inside the font's."""
    names = "abcd"
    procedures = [stream("", (b"600 0 50 0 550 500 d1 50 0 500 500 re f" if with_d1 else
                              b"600 0 d0 50 0 500 700 re f")) for _ in names]
    font = ("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 600 900] "
            "/CharProcs << %s >> /Encoding << /Type /Encoding /Differences [97 %s] >> /FirstChar 97 /LastChar 100 "
            "/Widths [600 600 600 600] >>" % (" ".join("/%s %d 0 R" % (n, 6 + i) for i, n in enumerate(names)),
                                              " ".join("/" + n for n in names)))
    content = b"BT /T3 20 Tf 100 700 Td 20 TL (abab) Tj T* (cdcd) Tj T* (abab) Tj ET"
    return make_pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", font,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                     "/Resources << /Font << /T3 3 0 R >> >> >>",
                     stream("", content)] + procedures)


def fixture(name):
    return lambda: (DATA / name).read_bytes()


# Each case: the document, the display rectangle (from the document), the
# words gone and the words that stay whole in both readers.
CASES = {
    # The rectangle is the reported box of one word; the font's box reaches
    # into the lines above and below, their ink does not.
    "tight leading, embedded TrueType": (fixture("ink_tight_truetype.pdf"), lambda d: word_box(d, "echo"),
                                         [b"echo"], [b"alpha bravo charlie", b"delta", b"foxtrot",
                                                     b"golf hotel india"]),
    "tight leading, embedded CFF": (fixture("ink_tight_cff.pdf"), lambda d: word_box(d, "echo"),
                                    [b"echo"], [b"alpha bravo charlie", b"delta", b"foxtrot", b"ocean wave summer"]),
    # The caption lies inside the 200-point letter's font box, far below
    # its ink.
    "display glyph over a caption": (fixture("ink_display_glyph.pdf"), lambda d: word_box(d, "Caption"),
                                     [b"Caption"], [b"s", b"under the letter"]),
    # The reported box of "TEX" in the LaTeX logo: "encoding; it" on the
    # next line lost letters to the font box of "TEX". (The logo's raised
    # "A" reaches into the rectangle and goes whole, its ink outside too.)
    "pdfTeX, the box of TEX": (fixture("pdftex_latin_modern.pdf"), lambda d: (346.37, 130.33, 364.91, 144.25),
                               [], [b"encoding; it also lists"], {"check_pixels": False}),
    # Empty outlines: no ink to measure, so the box decides, and the
    # invisible words under the rectangle still go.
    "OCR layer in a glyphless font over an image": (glyphless_ocr_pdf, lambda d: word_box(d, "secret"),
                                                    [b"secret"], [b"Invisible", b"words here"]),
    # The rectangle over the middle line stops a point short of the ink of
    # the line above, inside its glyphs' shrunk font box.
    "Type 3 with d1 boxes": (lambda: type3_pdf(True), lambda d: (100, 93, 148, 113), [b"cdcd"], [b"abab"]),
    # With "d0" the glyphs paint taller than their "d1" neighbours: a
    # rectangle over the middle line's ink alone takes that line, and the
    # lines above and below stay.
    "Type 3 without d1 boxes": (lambda: type3_pdf(False), lambda d: (100, 97.5, 148, 112.5), [b"cdcd"], [b"abab"]),
}


@pytest.mark.parametrize("name", list(CASES))
def test_a_glyph_goes_when_its_ink_meets_a_rectangle(tmp_path, name):
    make, rect_of, gone, stays = CASES[name][:4]
    options = CASES[name][4] if len(CASES[name]) > 4 else {}
    data = make()
    rect = rect_of(data)
    audit(tmp_path, data, {0: [rect]}, gone=gone, stays=stays, **options)


# ---- fonts without a program, Type 3 glyphs, stroked text ----

def baselines(data):
    """The display-space baselines of page 0's lines in our reading, top first."""
    return sorted({round(origin[1], 2) for c, origin, _ in chars(zelvarn_core.Document(data), 0)})


def glyphs_on(data, tmp_path, y):
    """The glyphs (no spaces) our reading and PDFium's find on the baseline
    at display y of page 0."""
    ours = "".join(c for c, origin, _ in chars(zelvarn_core.Document(data), 0)
                   if abs(origin[1] - y) < 0.05 and not c.isspace())
    page = pdfium_pages(tmp_path, data)[0]
    theirs = "".join(c for c, (x, oy) in zip((c for c, _ in page["chars"]), page["origins"])
                     if abs(pdfium_display_box((x, oy, x, oy), page)[1] - y) < 0.05 and c.strip())
    return ours, theirs


# (fixture, the line whose baseline the rectangle's top lies under, by how
# many points, the glyphs that line keeps). The rectangle spans the text
# across and reaches half a point past the next line's baseline, taking
# that line. At 12 points, Helvetica's p (-207), y (-214) and comma (-147)
# reach below the baseline by some points, Q (-56) by 0.7 and a, e, J, s and
# the digits (at most -19) by a fifth of a point: every glyph whose ink
# reaches the rectangle goes, the others stay.
UNDER_A_BASELINE = {
    "FOP, 0.3 under": ("fop_helvetica.pdf", 0, 0.3,
                       "The emloee Jonathan uill earns a earl salar of 84300 ounds aid monthl b"),
    "FOP, 0.6 under": ("fop_helvetica.pdf", 0, 0.6,
                       "The emloee Jonathan uill earns a earl salar of 84300 ounds aid monthl b"),
    "FOP, 1.0 under": ("fop_helvetica.pdf", 0, 1.0,
                       "The emloee Jonathan Quill earns a earl salar of 84300 ounds aid monthl b"),
    "FOP, 2.0 under": ("fop_helvetica.pdf", 0, 2.0,
                       "The emloee Jonathan Quill earns a earl salar of 84,300 ounds, aid monthl b"),
    # Set solid: Times-Roman's Q (-178), g, p and y (-217) and comma (-141)
    # at 10 points; Helvetica's at 12.
    "ReportLab Times-Roman": ("reportlab_solid_leading.pdf", 0, 0.3, "uarterl fiures b reion with aments"),
    "ReportLab Helvetica": ("reportlab_solid_leading.pdf", 3, 0.3, "Paroll tin of the uarter"),
}


@pytest.mark.parametrize("name", list(UNDER_A_BASELINE))
def test_a_rectangle_under_a_baseline_takes_the_glyphs_whose_ink_reaches_it(tmp_path, name):
    fixture_name, line, below, kept = UNDER_A_BASELINE[name]
    data = (DATA / fixture_name).read_bytes()
    next_line = zelvarn_core.Document(data).get_text_plain(0).splitlines()[line + 1]
    ys = baselines(data)
    rect = (30.0, ys[line] + below, 560.0, ys[line + 1] + 0.5)
    out = audit(tmp_path, data, {0: [rect]}, gone=[next_line.encode()], check_blank_inside=True,
                check_pdftotext=True)
    assert glyphs_on(out, tmp_path, ys[line]) == (kept.replace(" ", ""),) * 2


def standard_font_pdf(font, content):
    return text_pdf([content], fonts=(font,))


# Arial's glyphs are Helvetica's as viewers draw them, at their own width
# whatever /Widths says: at 600 a glyph the W (944 wide, ink to 929) reaches
# far past its advance.
ARIAL = ("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths [%s] "
         "/Encoding /WinAnsiEncoding >>" % " ".join(["600"] * 95))
# A font of flags only (serif), with Times-Roman's widths of codes 32 to
# 126: Times-Roman's glyphs as viewers draw them.
TIMES_WIDTHS = ("250 333 408 500 500 833 778 180 333 333 500 564 250 333 250 278 500 500 500 500 500 500 500 500 500 "
                "500 278 278 564 564 564 444 921 722 667 667 722 611 556 722 722 333 389 722 611 889 722 722 556 722 "
                "667 556 611 722 722 944 722 722 611 333 278 333 469 500 333 444 500 444 500 444 333 500 500 278 278 "
                "500 278 778 500 500 500 500 333 389 278 500 500 722 500 500 444 480 200 480 541")
FLAGS_ONLY = ("<< /Type /Font /Subtype /TrueType /BaseFont /BookOfHours /FirstChar 32 /LastChar 126 /Widths [%s] "
              "/Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor /FontName /BookOfHours /Flags 34 "
              "/FontBBox [-170 -220 1000 900] /ItalicAngle 0 /Ascent 683 /Descent -217 /CapHeight 662 /StemV 84 "
              ">> >>" % TIMES_WIDTHS)
STROKED_A = b"4 w BT 2 Tr /F1 40 Tf 72 600 Td (A) Tj 1 0 0 1 72 500 Tm 0 Tr (Other words) Tj ET"


def type3_lying_pdf():
    """A Type 3 font whose "a" states the box 0 0 100 100 with "d1" and
    fills 500 0 to 900 700; its "b" fills the box it states. 20 points:
    a's ink lies 10 to 18 points right of its origin, 0 to 14 up."""
    font = ("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
            "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
            "/FirstChar 97 /LastChar 98 /Widths [1000 1000] >>")
    return make_pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", font,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                     "/Resources << /Font << /T3 3 0 R >> >> >>",
                     stream("", b"BT /T3 20 Tf 100 700 Td (ab) Tj ET"),
                     stream("", b"1000 0 0 0 100 100 d1 500 0 400 700 re f"),
                     stream("", b"1000 0 100 0 900 700 d1 100 0 800 700 re f")])


# Each case: the document, the display rectangle, the display baseline of
# the line it lies on and the glyphs that line keeps in both readers, and
# words that stay. Before, the glyph's box (its advance wide, from the
# font's descent to its ascent, shrunk by a tenth; for Type 3 its "d1" box)
# decided instead.
DRAWN_CASES = {
    # Right of the W's advance, over its ink: W goes.
    "Arial draws Helvetica's glyphs unstretched": (
        lambda: standard_font_pdf(ARIAL, b"BT /F1 40 Tf 72 600 Td (AW Arial) Tj ET"),
        (72 + 24 + 28, 175, 72 + 24 + 36, 185), 192, "AArial", [b"Arial"]),
    # 0.3 under the first line's baseline at 12 on 12: the glyphs of
    # Times-Roman that reach below -25 go (p, q and y, -217), the others
    # (J, -14) stay.
    "a font of flags only draws Times-Roman's glyphs": (
        lambda: standard_font_pdf(FLAGS_ONLY, b"BT /F1 12 Tf 72 600 Td 12 TL (Jumpy quokkas) Tj T* (second line) Tj "
                                              b"ET"),
        (60, 192.3, 300, 204.5), 192, "Jumuokkas", [b"uokkas"]),
    # Over a's ink, 10 to 18 points right of its origin: a goes.
    "a Type 3 glyph painting past its d1 box": (type3_lying_pdf, (111, 80, 117, 90), 92, "b", []),
    # 1 to 1.6 points right of the outline of a Helvetica A (ink to 0.654
    # em, 26.16 points at 40) stroked with 4 w: within the stroke's 2.
    "stroked text": (lambda: standard_font_pdf(HELVETICA, STROKED_A), (72 + 27.2, 180, 72 + 27.8, 185), 192, "",
                     [b"Other words"]),
}


@pytest.mark.parametrize("name", list(DRAWN_CASES))
def test_a_glyph_goes_where_viewers_draw_its_ink(tmp_path, name):
    make, rect, baseline, kept, stays = DRAWN_CASES[name]
    out = audit(tmp_path, make(), {0: [rect]}, stays=stays, check_blank_inside=True, check_pdftotext=True)
    assert glyphs_on(out, tmp_path, baseline) == (kept, kept)


def test_a_rectangle_over_a_type3_glyphs_stated_box_alone(tmp_path):
    """Over the box a's "d1" states, where it paints nothing: a's ink lies
    clear, so it stays in our reading; PDFium reads a at its stated box, so
    the last check refuses the result rather than leave a there."""
    with pytest.raises(RuntimeError, match=r'^redaction check failed: page 0: the redaction would leave "a" '
                                           r'\(U\+0061\) at .*under a redaction rectangle$'):
        zelvarn_core.Document(type3_lying_pdf()).redact_pages_bytes({0: [(100.2, 90.2, 101.8, 91.8)]})
