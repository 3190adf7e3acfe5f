"""A glyph goes when its ink meets a redaction rectangle, not its font's box:
the bounds of its outline in the embedded program, a Type 3 glyph's "d1" box
(its font's /FontBBox without one). Where there is no ink to measure (a font
without a program, an empty outline) its box, from the font's descent to its
ascent and shrunk by a tenth, decides as before. Every case is checked by
the shared audit: our text and PDFium's, the file's bytes, the places of
every character outside the rectangles, the pixels there."""
import struct
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import HELVETICA, IDENTITY_TOUNICODE, audit, chars, text_pdf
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
    # The rectangle over the middle line stops a point short of the line
    # above's "d1" ink, inside its glyphs' shrunk font box.
    "Type 3 with d1 boxes": (lambda: type3_pdf(True), lambda d: (100, 93, 148, 113), [b"cdcd"], [b"abab"]),
    # Without "d1" the font's box stands for each glyph's ink: a rectangle
    # over the middle line's ink alone takes that line, and the lines above
    # and below (whose font boxes it does not meet) stay.
    "Type 3 without d1 boxes": (lambda: type3_pdf(False), lambda d: (100, 97.5, 148, 112.5), [b"cdcd"], [b"abab"]),
    # A standard font has no program: the box decides. A rectangle just
    # under the baseline of letters without descenders (within half a point
    # of their ink) takes them.
    "font without a program": (lambda: text_pdf([b"BT /F1 20 Tf 72 700 Td (Keep these secret words) Tj 0 -30 Td "
                                                 b"(Other line) Tj ET"], fonts=(HELVETICA,)),
                               lambda d: word_box(d, "secret")[0:1] + (92.45, word_box(d, "secret")[2], 94.5),
                               [b"secret"], [b"Keep these", b"words", b"Other line"],
                               # The letters' ink lies above the rectangle:
                               # their pixels there go with them, and PDFium's
                               # ink boxes of them do not meet it.
                               {"check_pixels": False, "check_positions": False}),
}


@pytest.mark.parametrize("name", list(CASES))
def test_a_glyph_goes_when_its_ink_meets_a_rectangle(tmp_path, name):
    make, rect_of, gone, stays = CASES[name][:4]
    options = CASES[name][4] if len(CASES[name]) > 4 else {}
    data = make()
    rect = rect_of(data)
    audit(tmp_path, data, {0: [rect]}, gone=gone, stays=stays, **options)
