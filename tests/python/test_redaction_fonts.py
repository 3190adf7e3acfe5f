"""Redaction where fonts and pages are measured: the widths of the standard
fonts, glyph boxes equal to the boxes get_rawdict reports, codes of
predefined CJK CMaps, and page geometry as viewers read it. Each redaction
is checked with redaction_audit.audit (both readers, every byte, pixels,
qpdf) where it applies."""
import collections
import json
import pathlib
import re
import shutil
import subprocess
import sys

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


# ---- glyph boxes: a rectangle round a word's reported box takes that word ----

DATA = ROOT / "tests" / "python" / "data"

PDFIUM_TEXTS = r"""
import json, sys, pypdfium2 as pdfium
out = []
for path in sys.argv[1:]:
    tp = pdfium.PdfDocument(path)[0].get_textpage()
    out.append(tp.get_text_range())
print(json.dumps(out))
"""


def pdfium_first_page_texts(paths):
    """PDFium's text of the first page of every file, read in one other process."""
    pytest.importorskip("pypdfium2")
    out = subprocess.run([sys.executable, "-c", PDFIUM_TEXTS] + [str(p) for p in paths], capture_output=True,
                         text=True)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def reported_words(doc):
    """The words of page 0 as get_rawdict reports them: runs of characters
    that are not spaces, each a list of (char, origin, bbox)."""
    words = []
    for block in doc.get_rawdict(0)["blocks"]:
        for line in block["lines"]:
            word = []
            for span in line["spans"]:
                for ch in span["chars"]:
                    if ch["c"].isspace():
                        if word:
                            words.append(word)
                        word = []
                    else:
                        word.append((ch["c"], ch["origin"], ch["bbox"]))
            if word:
                words.append(word)
    return words


def visible_chars(doc):
    return [(c, o) for w in reported_words(doc) for c, o, _ in w]


def difference(before, after, tolerance=0.01):
    """(characters of `before` that `after` lacks, characters of `after`
    that `before` lacks), each matched by its text and its origin to within
    `tolerance` points, whatever their order."""
    left = list(after)
    missing = []
    for c, o in before:
        match = next((k for k, (c2, o2) in enumerate(left) if c2 == c and near(o, o2, tolerance)), None)
        if match is None:
            missing.append((c, o))
        else:
            left.pop(match)
    return missing, left


def letters_and_digits(text):
    """The letters and digits of PDFium's text: it writes the hyphens it
    takes for line-end hyphens its own way, which a removal nearby changes."""
    return [c for c in text if c.isalnum()]


def taken_by(reported, rect):
    """The characters a rectangle takes by their reported boxes: those whose
    box, shrunk by a tenth, meets it, with the further characters of their
    glyphs (a ligature's second letter, the rest of a replacement text),
    which are reported with no width at the glyph's end."""
    taken = []
    previous = False
    for c, o, b in reported:
        flat = b[2] - b[0] < 1e-3 or b[3] - b[1] < 1e-3
        previous = previous if flat else meets(shrunk_by_a_tenth(b), rect)
        if previous:
            taken.append((c, o))
    return taken


def shrunk_by_a_tenth(box):
    dx, dy = (box[2] - box[0]) * 0.1, (box[3] - box[1]) * 0.1
    return (box[0] + dx, box[1] + dy, box[2] - dx, box[3] - dy)


def meets(a, b):
    return min(a[2], b[2]) >= max(a[0], b[0]) and min(a[3], b[3]) >= max(a[1], b[1])


@pytest.mark.parametrize("name", ["pdftex_latin_modern.pdf", "pdftex.pdf", "pdftex_columns.pdf",
                                  "pdftex_actualtext.pdf", "cairo.pdf", "libreoffice.pdf", "ghostscript.pdf"])
def test_a_rectangle_round_a_reported_word_takes_that_word(tmp_path, name):
    """For every word of the first page, a rectangle equal to the word's
    get_rawdict box (shrunk by a twentieth of its first character) removes
    exactly the characters whose ink meets it, in our extraction and in
    PDFium; and that is the word alone, however close the lines above and
    below stand (their reported boxes may meet the rectangle, their ink does
    not), unless a glyph set off its line is involved (the TeX logo's
    lowered E reaches into the line below). (The ReportLab files draw one
    form at two places; a word of it goes from both, which is another
    matter.)"""
    data = (DATA / name).read_bytes()
    doc = zelvarn_core.Document(data)
    before = visible_chars(doc)
    reported = [ch for word in reported_words(doc) for ch in word]
    before_theirs = letters_and_digits(pdfium_first_page_texts([DATA / name])[0])
    words = reported_words(doc)
    assert len(words) >= 8
    # Characters set off their line (the lowered E of the TeX logo): their
    # boxes reach into the next line, so a word there may take them too.
    set_off = {(c, tuple(o)) for k, (c, o, _) in enumerate(reported)
               if 0 < k < len(reported) - 1 and abs(o[1] - reported[k - 1][1][1]) > 0.5
               and abs(o[1] - reported[k + 1][1][1]) > 0.5}
    outputs = []
    involved = 0
    for index, word in enumerate(words):
        boxes = [b for _, _, b in word]
        dx = (boxes[0][2] - boxes[0][0]) * 0.05
        dy = (boxes[0][3] - boxes[0][1]) * 0.05
        rect = (min(b[0] for b in boxes) + dx, min(b[1] for b in boxes) + dy,
                max(b[2] for b in boxes) - dx, max(b[3] for b in boxes) - dy)
        out = doc.redact_pages_bytes({0: [rect]})
        text = "".join(c for c, _, _ in word)
        # Every other character stays where it was (compared as a set: a
        # line of mixed directions may be ordered afresh once a word leaves).
        missing, extra = difference(before, visible_chars(zelvarn_core.Document(out)))
        assert not extra, (text, extra)
        taken = sorted((c, tuple(o)) for c, o in missing)
        if any(c in set_off for c in taken) or any(
                (c, tuple(o)) in set_off for c, o, _ in word):
            involved += 1
        else:
            assert taken == sorted((c, tuple(o)) for c, o, _ in word), (text, taken)
        path = tmp_path / ("word%d.pdf" % index)
        path.write_bytes(out)
        outputs.append((text, sum(c.isalnum() for c, _ in taken), path))
    assert involved <= 0.1 * len(words), (involved, len(words))
    theirs = pdfium_first_page_texts([p for _, _, p in outputs])
    for (text, count, _), after_theirs in zip(outputs, theirs):
        left = letters_and_digits(after_theirs)
        assert len(before_theirs) - len(left) == count, (text, count, len(before_theirs) - len(left))
        assert not collections.Counter(left) - collections.Counter(before_theirs), text


# ---- predefined CMaps of mixed code lengths ----

# (encoding, character collection, the two-byte code of the glyph removed,
# its text). The ToUnicode CMap declares one two-byte codespace, as some
# producers write it: the font's own CMap decides how its strings split.
MIXED_CMAPS = {
    "Shift-JIS": ("90ms-RKSJ-H", "Japan1", "82A0", "\u3042"),
    "Shift-JIS, another": ("Ext-RKSJ-H", "Japan1", "88A0", "\u4e9c"),
    "EUC-JP": ("EUC-H", "Japan1", "A4A2", "\u3042"),
    "GBK": ("GBK-EUC-H", "GB1", "B0A1", "\u554a"),
    "GB 2312": ("GB-EUC-H", "GB1", "B0A1", "\u554a"),
    "Big Five": ("ETen-B5-H", "CNS1", "A440", "\u4e00"),
    "Big Five, HKSCS": ("HKscs-B5-H", "CNS1", "A440", "\u4e00"),
    "UHC": ("KSCms-UHC-H", "Korea1", "B0A1", "\uac00"),
    "EUC-KR": ("KSC-EUC-H", "Korea1", "B0A1", "\uac00"),
}


def mixed_cmap_pdf(encoding, ordering, code, text):
    ascii_codes = "".join("<%04X> <%04X>\n" % (c, c) for c in b"ABCDEFGH")
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            "9 beginbfchar\n%s<%s> <%04X>\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n"
            % (ascii_codes, code, ord(text)))
    content = ("BT /F1 16 Tf 72 700 Td <4142 %s 4344> Tj 0 -30 Td <4546 %s 4748> Tj ET" % (code, code)).encode()
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /CJKTest /Encoding /%s /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>"
        % encoding,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>",
        stream("", content),
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CJKTest /CIDSystemInfo << /Registry (Adobe) /Ordering (%s) "
        "/Supplement 0 >> /DW 1000 >>" % ordering,
        stream("", cmap.encode()),
    ])


@pytest.mark.parametrize("name", list(MIXED_CMAPS))
def test_predefined_cmaps_of_mixed_code_lengths(tmp_path, name):
    """One- and two-byte codes read as the predefined CMap reads them: the
    glyph under the rectangle goes alone, its neighbours keep their codes
    and places in both readers."""
    encoding, ordering, code, text = MIXED_CMAPS[name]
    data = mixed_cmap_pdf(encoding, ordering, code, text)
    doc = zelvarn_core.Document(data)
    assert doc.get_text_plain(0, sort=False).split() == ["AB%sCD" % text, "EF%sGH" % text]
    glyph = [ch for ch in reported_words(doc)[0] if ch[0] == text][0]
    # The glyph's box, a shade narrower and a little taller: the ink of the
    # collection font a viewer draws in fills the em and reaches above the
    # reported box.
    x0, y0, x1, y1 = glyph[2]
    rect = (x0 + 0.3, y0 - 4, x1 - 0.3, y1 + 4)
    out = audit(tmp_path, data, {0: [rect]}, stays=[b"AB", b"CD", b"EF", b"GH"])
    assert zelvarn_core.Document(out).get_text_plain(0, sort=False).split() == ["AB", "CD", "EF%sGH" % text]
    (tmp_path / "after.pdf").write_bytes(out)
    assert pdfium_first_page_texts([tmp_path / "after.pdf"])[0].split() == ["AB", "CD", "EF%sGH" % text]


# ---- a glyph goes exactly when its reported box, shrunk, meets a rectangle ----

def probe_pdf(content, fonts):
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", None,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << %s >> >> >>"
               % " ".join("/%s %d 0 R" % (name, 6 + i) for i, (name, _) in enumerate(fonts)),
               stream("", content)]
    objects[2] = "<< >>"
    objects += [body for _, body in fonts]
    return make_pdf(objects)


VERTICAL_FONT = [("V", "<< /Type /Font /Subtype /Type0 /BaseFont /VTest /Encoding /Identity-V /DescendantFonts [7 0 R] "
                       "/ToUnicode 8 0 R >>"),
                 ("_d", "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /VTest /CIDSystemInfo << /Registry (Adobe) "
                        "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W2 [66 [-1500 500 880]] >>"),
                 ("_u", stream("", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                   b"1 beginbfrange <0000> <00FF> <0000> endbfrange endcmap CMapName currentdict "
                                   b"/CMap defineresource pop end end"))]

# A composite font without a program: the box rule stays where no glyph
# has ink to measure.
COMPOSITE_FONT = [("H", "<< /Type /Font /Subtype /Type0 /BaseFont /HTest /Encoding /Identity-H /DescendantFonts [7 0 R] "
                        "/ToUnicode 8 0 R >>"),
                  ("_d", "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /HTest /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Identity) /Supplement 0 >> /DW 600 >>"),
                  VERTICAL_FONT[2]]

BOX_PROBES = {
    # A font the page does not list: no widths; our default width, PDFium
    # the widths of a substitute font of its own.
    "font missing from the resources": (b"BT /Fx 20 Tf 100 600 Td (ABC D) Tj ET", [("F1", HELVETICA)], "B"),
    "vertical writing": (b"BT /V 20 Tf 300 600 Td <00410042004300440045> Tj ET", VERTICAL_FONT, "C"),
    "vertical writing, /W2 glyph": (b"BT /V 20 Tf 300 600 Td <00410042004300440045> Tj ET", VERTICAL_FONT, "B"),
    "rise, scaling and a turned matrix": (b"q 0.8 0.6 -0.6 0.8 150 300 cm BT /H 20 Tf 150 Tz 4 Ts 0 0 Td "
                                          b"<0041004200430044> Tj ET Q", COMPOSITE_FONT, "B"),
}


# Where PDFium reads the probe's page otherwise than we do, redaction's last
# check refuses the result, naming the glyph PDFium finds gone or moved
# though it lay clear of the rectangle. PDFium draws a font the resources do
# not list in a substitute with widths of its own, so a glyph removed at our
# default width moves the rest of the line as PDFium reads it; the /W2
# glyph's reported box reaches up over its neighbour's, and PDFium reads the
# glyph clear of a rectangle at its top.
REFUSED_PROBES = {
    "font missing from the resources": {"inside 0": "B", "inside 1": "C", "inside 2": "C", "inside 3": "C",
                                        "middle": "C"},
    "vertical writing, /W2 glyph": {"inside 2": "B"},
}


def refused_as_pdfium_reads(glyph):
    return (r'^redaction check failed: page 0: the redaction would move or remove "%s" \(U\+%04X\) at .*, clear of '
            r'the redaction rectangles$' % (glyph, ord(glyph)))


@pytest.mark.parametrize("name", list(BOX_PROBES))
def test_glyph_goes_exactly_when_its_reported_box_meets_a_rectangle(tmp_path, name):
    """Thin rectangles just inside each edge of the character's reported box
    (shrunk by a tenth) take that character alone; just outside, nothing.
    These glyphs have no ink to measure (a font the page does not list, a
    composite font without a program): where PDFium's ink of the character
    (its tight box grown by half a point) lies clear of such a rectangle,
    the last check refuses the result instead; and where PDFium draws the
    ink of a glyph kept (its tight box shrunk by half a point) into the
    rectangle, the last check refuses the result as one that leaves it
    there."""
    content, fonts, target = BOX_PROBES[name]
    refused = REFUSED_PROBES.get(name, {})
    data = probe_pdf(content, fonts)
    doc = zelvarn_core.Document(data)
    theirs = pdfium_pages(tmp_path, data)[0]

    def clear_of_pdfium_ink(glyph, rect):
        boxes = [pdfium_display_box(b, theirs) for c, b in theirs["chars"] if c == glyph]
        return boxes and not any(meets((b[0] - 0.5, b[1] - 0.5, b[2] + 0.5, b[3] + 0.5), rect) for b in boxes)

    def named_box(error, what):
        # The box a refusal names is PDFium's tight box of the glyph as the
        # check read it, in this process (PDFium's substitute for a font
        # without a program may read otherwise in another one).
        found = re.match(r'^redaction check failed: page 0: the redaction would %s ".*" \(U\+[0-9A-F]{4}\) at '
                         r'\(([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\)' % what, str(error))
        return tuple(float(found.group(k)) for k in range(1, 5)) if found else None

    def named_clear_of(error, rect):
        b = named_box(error, "move or remove")
        return b is not None and str(error).endswith(", clear of the redaction rectangles") and not meets((b[0] - 0.5, b[1] - 0.5, b[2] + 0.5, b[3] + 0.5), rect)

    def left_with_ink_under(error, rect):
        b = named_box(error, "leave")
        return b is not None and str(error).endswith(" under a redaction rectangle") and meets(
            (b[0] + 0.5, b[1] + 0.5, b[2] - 0.5, b[3] - 0.5), rect)

    reported = [ch for word in reported_words(doc) for ch in word]
    chars = [(c, o) for c, o, _ in reported]
    box = shrunk_by_a_tenth([b for c, _, b in reported if c == target][0])
    x0, y0, x1, y1 = box
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2
    e = 0.05
    inside = [(x0, my, x0 + e, my + e), (x1 - e, my, x1, my + e), (mx, y0, mx + e, y0 + e), (mx, y1 - e, mx + e, y1)]
    outside = [(x0 - 3 * e, my, x0 - 2 * e, my + e), (x1 + 2 * e, my, x1 + 3 * e, my + e),
               (mx, y0 - 3 * e, mx + e, y0 - 2 * e), (mx, y1 + 2 * e, mx + e, y1 + 3 * e)]
    probes = [("inside %d" % i, r, True) for i, r in enumerate(inside)] + [
        ("outside %d" % i, r, False) for i, r in enumerate(outside)]
    for label, rect, takes_target in probes:
        try:
            out = doc.redact_pages_bytes({0: [rect]})
        except RuntimeError as error:
            if label in refused and re.match(refused_as_pdfium_reads(refused[label]), str(error)):
                continue
            if left_with_ink_under(error, rect):
                continue
            # PDFium's substitute for a font without a program may differ
            # between processes: the box the refusal names stands too.
            assert takes_target and (clear_of_pdfium_ink(target, rect) or named_clear_of(error, rect)), (label, error)
            assert re.match(refused_as_pdfium_reads(target), str(error)), (label, error)
            continue
        assert label not in refused, label
        missing, extra = difference(chars, visible_chars(zelvarn_core.Document(out)))
        assert not extra, (rect, extra)
        # Reported boxes may overlap (a /W2 glyph's box reaches into its
        # neighbour's): whatever they give, and nothing else, goes.
        assert sorted(missing) == sorted(taken_by(reported, rect)), (rect, missing)
        assert (target in [c for c, _ in missing]) == takes_target, (rect, missing)
    # PDFium loses what a small rectangle at the box's middle takes, and the
    # file stays sound. (audit's own checks take a character under a
    # rectangle by its whole box, ours or PDFium's ink box: not the rule
    # these rectangles at the edges of the shrunk box probe.)
    middle = (mx - e, my - e, mx + e, my + e)
    if "middle" in refused:
        with pytest.raises(RuntimeError, match=refused_as_pdfium_reads(refused["middle"])):
            doc.redact_pages_bytes({0: [middle]})
        return
    if clear_of_pdfium_ink(target, middle):
        with pytest.raises(RuntimeError, match=refused_as_pdfium_reads(target)):
            doc.redact_pages_bytes({0: [middle]})
        return
    out = doc.redact_pages_bytes({0: [middle]})
    (tmp_path / "before.pdf").write_bytes(data)
    (tmp_path / "after.pdf").write_bytes(out)
    before_theirs, after_theirs = pdfium_first_page_texts([tmp_path / "before.pdf", tmp_path / "after.pdf"])
    taken = collections.Counter(c for c, _ in taken_by(reported, middle))
    assert target in taken
    assert collections.Counter(letters_and_digits(before_theirs)) - collections.Counter(
        letters_and_digits(after_theirs)) == taken
    qpdf_check_allowing(tmp_path, out, "no warning is allowed")
