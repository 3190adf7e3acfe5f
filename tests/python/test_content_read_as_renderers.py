"""Content read as renderers read it, by extraction and by redaction alike:
names by their value (#xx escapes decoded), NUL as white space, and glyph
widths as the file declares them. Each case is a small hand-made page whose
rectangle is placed where PDFium draws the secret, and every redaction is
checked by the shared audit."""
import pathlib
import zlib

import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import (IDENTITY_TOUNICODE, audit, chars, pdfium_pages, pdfium_word_rect, pdftotext_words,
                             text_pdf, word_rect)

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEJAVU_SMALL = ROOT / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"

SHOW = b"BT /F1 24 Tf 72 640 Td (SECRET) Tj ET BT /F1 24 Tf 72 500 Td (KEEP) Tj ET"
FORM_SHOW = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                   SHOW)


def secret_rect(tmp_path, data, word="SECRET"):
    """Where PDFium draws the word, in display space: its characters' tight
    boxes, grown by half a point (a pixel of the audit's rendering)."""
    return pdfium_word_rect(pdfium_pages(tmp_path, data)[0], word, shrink=-0.5)


def redact_secret(tmp_path, data, word="SECRET", stays=(b"KEEP",), **checks):
    assert word in pdfium_pages(tmp_path, data)[0]["text"]
    return audit(tmp_path, data, {0: [secret_rect(tmp_path, data, word)]}, gone=[word.encode()], stays=stays,
                 **checks)


# ---- names written with #xx escapes ----

# Each case: the page content, the page's resources beyond /Font, and the
# objects after the font (numbered from 4).
NAME_CASES = {
    "Do of an escaped name": (b"/Fm#31 Do", "/XObject << /Fm1 4 0 R >>", [FORM_SHOW]),
    "Do of a name the resources escape": (b"/Fm1 Do", "/XObject << /F#6d1 4 0 R >>", [FORM_SHOW]),
    "Do of a name escaped both ways": (b"/F#6d#31 Do", "/XObject << /#46m1 4 0 R >>", [FORM_SHOW]),
    "Tf of an escaped name": (SHOW.replace(b"/F1", b"/F#31"), "", []),
    "gs setting the font": (b"BT /G#531 gs 72 640 Td (SECRET) Tj ET BT /GS1 gs 72 500 Td (KEEP) Tj ET",
                            "/ExtGState << /GS1 << /Font [3 0 R 24] >> >>", []),
}


@pytest.mark.parametrize("case", NAME_CASES)
def test_escaped_names_resolve_as_renderers_resolve_them(tmp_path, case):
    content, resources, objects = NAME_CASES[case]
    data = text_pdf([content], extra_objects=objects, page_extra=resources)
    # Extraction reads what PDFium shows, at the same places.
    ours = zelvarn_core.Document(data).get_text_plain(0)
    assert "SECRET" in ours and "KEEP" in ours
    redact_secret(tmp_path, data)


MARKED = (b"/Span /MC#30 BDC BT /F1 24 Tf 72 640 Td (SEC) Tj (RET) Tj ET EMC "
          b"/Span /MC1 BDC BT /F1 24 Tf 72 500 Td (KEEP) Tj ET EMC")


@pytest.mark.parametrize("where", ["inline", "object"])
def test_escaped_property_list_name_loses_its_replacement_text(tmp_path, where):
    listed = "<< /ActualText (top secret) /MCID 0 >>"
    other = "<< /ActualText (KEEP) /MCID 1 >>"
    resources = "/Properties << /MC0 %s /MC1 %s >>" % ("4 0 R" if where == "object" else listed, other)
    objects = [listed] if where == "object" else []
    data = text_pdf([MARKED], extra_objects=objects, page_extra=resources)
    assert "top secret" in pdfium_pages(tmp_path, data)[0]["text"]
    # The replacement text goes with the glyphs, so both readers report the
    # glyphs it covered where it stood: positions cannot be compared.
    out = audit(tmp_path, data, {0: [secret_rect(tmp_path, data, "top secret")]}, gone=[b"secret"],
                stays=[b"KEEP"], check_positions=False)
    assert b"top secret" not in out[len(data):]


@pytest.mark.parametrize("key", ["/Actual#54ext", "/#41ctualText"])
def test_escaped_actual_text_key_is_read_and_redacted(tmp_path, key):
    # The glyphs show SECRET; the replacement text, read by its key's value,
    # makes it "secret" for both readers.
    content = (b"/Span << %s (secret) >> BDC BT /F1 24 Tf 72 640 Td (SECRET) Tj ET EMC "
               b"BT /F1 24 Tf 72 500 Td (KEEP) Tj ET" % key.encode())
    data = text_pdf([content])
    assert "secret" in zelvarn_core.Document(data).get_text_plain(0)
    assert "secret" in pdfium_pages(tmp_path, data)[0]["text"]
    audit(tmp_path, data, {0: [secret_rect(tmp_path, data, "secret")]}, gone=[b"secret", b"SECRET"],
          stays=[b"KEEP"], check_positions=False)


def tiling_pattern(text):
    return stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 "
                  "/YStep 792 /Resources << /Font << /F1 3 0 R >> >>",
                  b"BT /F1 24 Tf 72 640 Td (%s) Tj ET" % text)


def test_escaped_pattern_name_rewrites_the_pattern_cell(tmp_path):
    content = (b"/Pattern cs /P#31 scn 0 600 612 100 re f BT /F1 24 Tf 72 500 Td (KEEP) Tj ET")
    data = text_pdf([content], extra_objects=[tiling_pattern(b"SECRET")], page_extra="/Pattern << /P1 4 0 R >>")
    # Neither reader reports text painted by a pattern: the rectangle is
    # where the cell draws it (72 640, 24 points, in a 792 point page).
    rect = (72.0, 792 - 640 - 20, 170.0, 792 - 640 + 2)
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"SECRET"], stays=[b"KEEP"])
    assert b"KEEP" in zelvarn_core.Document(out).get_text_plain(0).encode()


def test_escaped_colour_space_name_gives_the_text_its_colour():
    content = b"/C#530 cs 1 0 0 sc BT /F1 24 Tf 72 640 Td (RED) Tj ET"
    data = text_pdf([content], page_extra="/ColorSpace << /CS0 [/ICCBased 4 0 R] >>",
                    extra_objects=[stream("/N 3 /Alternate /DeviceRGB", b"")])
    spans = [s for b in zelvarn_core.Document(data).get_dict(0)["blocks"] for line in b["lines"]
             for s in line["spans"]]
    assert spans and all(s["color"] == 0xFF0000 for s in spans)


# ---- NUL is white space in content ----

NUL_CASES = {
    "between the numbers of Td": b"BT /F1 24 Tf 72\x00640 Td (SECRET) Tj ET",
    "before the operator": b"BT /F1 24 Tf 72 640\x00Td (SECRET) Tj ET",
    "in cm": b"q 1 0 0 1 0\x00140 cm BT /F1 24 Tf 72 500 Td (SECRET) Tj ET Q",
    "in Tm": b"BT /F1 24 Tf 1 0 0 1 72\x00640 Tm (SECRET) Tj ET",
    "after a name": b"BT /F1\x0024 Tf 72 640 Td (SECRET) Tj ET",
    "inside a TJ array": b"BT /F1 24 Tf 72 640 Td [(SEC)\x00-20\x00(RET)]TJ ET",
}


@pytest.mark.parametrize("case", NUL_CASES)
def test_nul_separates_content_tokens(tmp_path, case):
    content = NUL_CASES[case] + b" BT /F1 24 Tf 72 300 Td (KEEP) Tj ET"
    data = text_pdf([content])
    out = redact_secret(tmp_path, data)
    assert b"\x00" not in out[len(data):]


# ---- widths as the file declares them ----

def embedded_program():
    return stream("/Filter /FlateDecode", zlib.compress(DEJAVU_SMALL.read_bytes()))


DESCRIPTOR = ("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
              "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 5 0 R %s >>")


def simple_font_page(missing_width):
    """DejaVu Sans (a subset holding "AVTWaoy .-") as a simple TrueType font
    with widths for A..W only; y, o, a and the space lie outside them."""
    font = ("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
            "/FirstChar 65 /LastChar 87 /Widths [%s] /FontDescriptor 4 0 R >>" % " ".join(["700"] * 23))
    content = b"BT /F1 24 Tf 72 640 Td (AVTW yoa WAVT) Tj ET BT /F1 24 Tf 72 500 Td (WAVT) Tj ET"
    return text_pdf([content], fonts=[font], extra_objects=[DESCRIPTOR % missing_width, embedded_program()])


def cid_font_page(dw):
    """The same program as a CID font whose /W lists CID 1 only: every other
    code takes /DW (1000 when none is given)."""
    font = ("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
            "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>")
    descendant = ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 4 0 R /CIDToGIDMap /Identity %s "
                  "/W [1 [300]] >>" % dw)
    # Codes 1, 2, ... read as A, B, ... (ToUnicode); the glyphs drawn are
    # whichever the program has at those indices.
    content = (b"BT /F1 24 Tf 72 640 Td <0001000200030004> Tj <0005000600070008> Tj <0001000200030004> Tj ET "
               b"BT /F1 24 Tf 72 500 Td <0001000200030004> Tj ET")
    return text_pdf([content], fonts=[font],
                    extra_objects=[DESCRIPTOR % "", embedded_program(), descendant,
                                   stream("", IDENTITY_TOUNICODE.replace(b"<0000> <00FF> <0000>",
                                                                         b"<0000> <00FF> <0040>"))])


WIDTH_CASES = {
    "simple font, /MissingWidth 1000": lambda: simple_font_page("/MissingWidth 1000"),
    "simple font, /MissingWidth 0": lambda: simple_font_page("/MissingWidth 0"),
    "CID font, /DW 1000": lambda: cid_font_page("/DW 1000"),
    "CID font without /DW": lambda: cid_font_page(""),
    "CID font, /DW 250": lambda: cid_font_page("/DW 250"),
}


def pdfium_origins(page):
    """(char, x, y) of PDFium's characters, display space of an unrotated page."""
    top = page["mediabox"][3]
    return [(c, x, top - y) for (c, _), (x, y) in zip(page["chars"], page["origins"]) if c.strip()]


def assert_glyphs_land_as_renderers_draw_them(tmp_path, data):
    """Our characters sit where PDFium draws them, and where poppler's words
    start and end."""
    doc = zelvarn_core.Document(data)
    ours = [(c, o[0], o[1], b) for c, o, b in chars(doc, 0) if c.strip()]
    theirs = pdfium_origins(pdfium_pages(tmp_path, data)[0])
    assert [c for c, _, _, _ in ours] == [c for c, _, _ in theirs]
    for (c, x, y, _), (_, px, py) in zip(ours, theirs):
        assert abs(x - px) < 0.05 and abs(y - py) < 0.05, (c, x, y, px, py)
    text = "".join(c for c, _, _, _ in ours)
    for word, box in pdftotext_words(tmp_path, data):
        starts = [i for i in range(len(text)) if text.startswith(word, i) and abs(ours[i][3][1] - box[1]) < 3]
        assert starts, (word, box)
        first, last = ours[starts[0]][3], ours[starts[0] + len(word) - 1][3]
        assert abs(first[0] - box[0]) < 0.5 and abs(last[2] - box[2]) < 0.5, (word, box, first, last)


@pytest.mark.parametrize("case", WIDTH_CASES)
def test_glyphs_land_where_renderers_draw_them(tmp_path, case):
    assert_glyphs_land_as_renderers_draw_them(tmp_path, WIDTH_CASES[case]())


# A glyph without advance, or with less than its ink, draws over its
# neighbours: no rectangle takes it alone, so those cases are left out here.
@pytest.mark.parametrize("case", [c for c in WIDTH_CASES if "/MissingWidth 0" not in c and "/DW 250" not in c])
def test_redaction_removes_the_glyphs_renderers_draw_under_the_rectangle(tmp_path, case):
    data = WIDTH_CASES[case]()
    assert_glyphs_land_as_renderers_draw_them(tmp_path, data)
    word = "yoa" if "simple" in case else "EFGH"
    keep = "WAVT" if "simple" in case else "ABCD"
    # Our boxes, which agree with PDFium's places (above), a hair inside:
    # the glyphs of this line touch their neighbours.
    rect = word_rect(zelvarn_core.Document(data), 0, word, shrink=0.001)
    audit(tmp_path, data, {0: [rect]}, gone=[word.encode()], stays=[keep.encode()])
