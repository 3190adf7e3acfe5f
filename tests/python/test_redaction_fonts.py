"""Redaction where fonts and pages are measured: the widths of the standard
fonts, glyph boxes equal to the boxes get_rawdict reports, codes of
predefined CJK CMaps, and page geometry as viewers read it. Each redaction
is checked with redaction_audit.audit (both readers, every byte, pixels,
qpdf) where it applies."""
import json
import pathlib
import shutil
import subprocess

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import (HELVETICA, audit, pdfium_display_box, pdfium_pages, pdfium_word_rect, word_rect)

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEJAVU_SMALL = ROOT / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def contains(outer, inner, slack=0.0):
    return (outer[0] - slack <= inner[0] and outer[1] - slack <= inner[1] and inner[2] <= outer[2] + slack
            and inner[3] <= outer[3] + slack)


def qpdf_check_allowing(tmp_path, data, allowed):
    """qpdf --check finds nothing but warnings that contain `allowed` (the
    input's own faults that the update keeps, such as a key written twice)."""
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    path = tmp_path / "checked_allowing.pdf"
    path.write_bytes(data)
    out = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    warnings = [line for line in (out.stdout + out.stderr).splitlines() if line.startswith("WARNING")]
    assert out.returncode in (0, 3), out.stdout + out.stderr
    assert all(allowed in line for line in warnings), warnings


# ---- page geometry ----

LINES = (b"BT /F1 14 Tf 120 640 Td (Public heading) Tj 0 -40 Td (the SECRET word) Tj "
         b"0 -40 Td (stays in place) Tj ET")


def geometry_pdf(page_entries, pages_entries=""):
    """One page of LINES; `page_entries` and `pages_entries` are written into
    the page and the page tree node as they stand (boxes included)."""
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 %s >>" % pages_entries,
        HELVETICA,
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> %s >>" % page_entries,
        stream("", LINES),
        "90",
    ])


GEOMETRY = {
    "rotate written twice": ("/MediaBox [0 0 612 792] /Rotate 90 /Rotate 180", ""),
    "rotate written twice, last none": ("/Rotate 270 /MediaBox [0 0 612 792] /Rotate 0", ""),
    "inherited rotate written twice": ("/MediaBox [0 0 612 792]", "/Rotate 90 /Rotate 270"),
    "rotate of a nested dictionary": ("/MediaBox [0 0 612 792] /PieceInfo << /A << /Rotate 90 >> >>", ""),
    "rotate by reference": ("/MediaBox [0 0 612 792] /Rotate 6 0 R", ""),
    "inverted media box": ("/MediaBox [612 792 0 0]", ""),
    "inverted media box, turned": ("/MediaBox [612 792 0 0] /Rotate 90", ""),
    "inherited inverted media box": ("", "/MediaBox [612 0 0 792] /Rotate 270"),
    "inverted crop box": ("/MediaBox [0 0 612 792] /CropBox [500 700 50 500]", ""),
    "crop box past the media box": ("/MediaBox [0 0 612 792] /CropBox [-50 -50 400 900]", ""),
    "crop box past the media box, turned": ("/MediaBox [0 0 612 792] /CropBox [80 300 700 1000] /Rotate 90", ""),
    "media box written twice": ("/MediaBox [0 0 612 792] /MediaBox [50 400 450 800]", ""),
}


@pytest.mark.parametrize("name", list(GEOMETRY))
def test_page_geometry_agrees_with_the_viewer(tmp_path, name):
    """A rectangle taken from the viewer's page removes the word it covers;
    page_rect, the page dictionary and the character boxes measure the page
    as the viewer does; rectangles and text inserted at a place land there
    in the viewer."""
    data = geometry_pdf(*GEOMETRY[name])
    doc = zelvarn_core.Document(data)
    viewer = pdfium_pages(tmp_path, data)[0]

    width, height = viewer["size"]
    assert near(doc.page_rect(0), (0, 0, width, height), 0.01)
    page = doc.get_dict(0)
    assert near((page["width"], page["height"]), (width, height), 0.01)
    ours = word_rect(doc, 0, "SECRET", shrink=0)
    theirs = pdfium_word_rect(viewer, "SECRET", shrink=0)
    assert contains(ours, theirs, slack=0.5), (ours, theirs)

    # The rectangle a user draws around the word as the viewer shows it. A
    # key written twice stays in the page dictionary, which the update does
    # not write again: qpdf's warning about it is the input's own.
    twice = "twice" in name
    out = audit(tmp_path, data, {0: [pdfium_word_rect(viewer, "SECRET", shrink=-1.0)]}, gone=[b"SECRET"],
                stays=[b"Public", b"heading", b"word", b"stays", b"place"], check_qpdf=not twice)
    if twice:
        qpdf_check_allowing(tmp_path, out, "dictionary has duplicated key")

    # A rectangle inserted over the word covers it in the viewer's drawing.
    marked = zelvarn_core.Document(doc.insert_rects_to_pages_json(json.dumps(
        {"0": [{"rect": list(ours), "color": [255, 0, 0], "pad": 0}]})))
    image = marked.render_page(0, 1.0)
    cx, cy = (theirs[0] + theirs[2]) / 2, (theirs[1] + theirs[3]) / 2
    at = int(cy) * image["stride"] + int(cx) * 4
    assert tuple(image["samples"][at:at + 3]) == (255, 0, 0)


@pytest.mark.skipif(not DEJAVU_SMALL.exists(), reason="the small DejaVu fixture is missing")
@pytest.mark.parametrize("name", ["inverted media box", "inverted crop box", "crop box past the media box",
                                  "media box written twice"])
def test_text_inserted_lands_where_the_viewer_shows_the_rectangle(tmp_path, name):
    data = geometry_pdf(*GEOMETRY[name])
    doc = zelvarn_core.Document(data)
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    (fonts / DEJAVU_SMALL.name).write_bytes(DEJAVU_SMALL.read_bytes())
    _, _, width, height = doc.page_rect(0)
    rect = (width / 2 - 60, height / 2 - 10, width / 2 + 60, height / 2 + 10)
    out = doc.insert_text_to_pages_json(json.dumps(
        {"0": [{"text": "Way", "rect": list(rect), "size": 12, "color": [0, 0, 0]}]}), fonts_dir=str(fonts))
    viewer = pdfium_pages(tmp_path, out)[0]
    assert "Way" in viewer["text"]
    box = pdfium_word_rect(viewer, "Way", shrink=0)
    assert contains(rect, box, slack=1.0), (rect, box)


# ---- widths of the standard fonts ----

STANDARD_FONTS = {
    "Helvetica-Bold": ("/Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding", b"Quick SECRET jumping words"),
    "Helvetica-Oblique, own encoding": ("/Type1 /BaseFont /Helvetica-Oblique", b"It's SECRET `quoted' words"),
    "Times-Roman": ("/Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding", b"Wide SECRET Mountains rising"),
    "Times-BoldItalic": ("/Type1 /BaseFont /Times-BoldItalic", b"Bold SECRET italic wording"),
    "Courier-Oblique": ("/Type1 /BaseFont /Courier-Oblique /Encoding /WinAnsiEncoding", b"Monospaced SECRET text"),
    "Arial,Bold": ("/TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding", b"Alias SECRET for Helvetica"),
    "TimesNewRomanPS-ItalicMT": ("/TrueType /BaseFont /TimesNewRomanPS-ItalicMT /Encoding /WinAnsiEncoding",
                                 b"Another SECRET alias here"),
    "Helvetica, differences": ("/Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                               "/Differences [39 /quoteright 96 /quoteleft 113 /ae] >>", b"Its SECRET `quiet' words"),
    "Symbol": ("/Type1 /BaseFont /Symbol", b"abgd SECRET lmnW wxyz"),
    "Symbol, WinAnsi named": ("/Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding", b"pqrs SECRET WXYZ"),
    "ZapfDingbats": ("/Type1 /BaseFont /ZapfDingbats", b"!#$% SECRET &()* +,-."),
}


def standard_font_pdf(font, line):
    content = (b"BT /F1 14 Tf 72 700 Td (Opening line) Tj 0 -30 Td (" + line +
               b") Tj 0 -30 Td (Closing words) Tj ET")
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype %s >>" % font,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>",
        stream("", content),
    ])


def visible_origins(doc, viewer):
    """(ours, the viewer's) origins of the characters that are not spaces,
    in content order, both in display space."""
    ours = []
    for block in doc.get_rawdict(0, sort=False)["blocks"]:
        for line in block["lines"]:
            for span in line["spans"]:
                ours += [ch["origin"] for ch in span["chars"] if not ch["c"].isspace()]
    theirs = [(x, 792 - y) for (c, _), (x, y) in zip(viewer["chars"], viewer["origins"]) if c.strip()]
    return ours, theirs


@pytest.mark.parametrize("name", list(STANDARD_FONTS))
def test_standard_fonts_without_widths_keep_kept_glyphs_in_place(tmp_path, name):
    """A font that states no widths is measured by the standard font's widths
    of its glyph names: our characters stand where the viewer draws them,
    and the glyphs after a removed word stay where the viewer drew them."""
    font, line = STANDARD_FONTS[name]
    data = standard_font_pdf(font, line)
    doc = zelvarn_core.Document(data)
    viewer = pdfium_pages(tmp_path, data)[0]
    ours, theirs = visible_origins(doc, viewer)
    assert len(ours) == len(theirs) > 30
    for a, b in zip(ours, theirs):
        assert near(a, b, 0.05), (a, b)

    # The second word of the second line (SECRET in the content), whatever
    # our text calls it in a symbolic font. The rectangle a user draws round
    # it: a little beyond its box, as slanted glyphs reach past their advance.
    # The pixels are not compared: PDFium anti-aliases the glyphs that follow
    # a TJ displacement a little differently from the same glyphs shown in
    # one string, even where it places them at the same point (its origins
    # agree to 0.0001 pt); the places are what this test is about, and audit
    # compares them in both readers.
    word = doc.get_text_plain(0, sort=False).split("\n")[1].split()[1]
    latin = line.decode("latin-1").split()
    stays = [w.encode() for w in latin if w.isalpha() and w != "SECRET"] if word == "SECRET" else []
    audit(tmp_path, data, {0: [word_rect(doc, 0, word, shrink=-0.15)]}, gone=[b"SECRET"], stays=stays,
          check_pixels=False)
