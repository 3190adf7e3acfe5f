"""Text extraction on small PDFs made by real producers (ReportLab, LibreOffice,
cairo, pdfTeX, Ghostscript, qpdf, pypdf).

The fixtures under tests/python/data/ were made by
tools/fixtures/make_real_fixtures.py, which holds the text each producer was
given; the expected values below come from that text and from where the
producer was told to put it, never from another extraction tool. Where the
engine's answer differs from what a reader would call the truth because the
engine follows its documented rules, the test says so next to the assertion.
"""
import importlib.util
import json
import math
import pathlib

import pytest

import zelvarn_core

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "python" / "data"

# The fixture script is the one source of the text the producers were given;
# importing it needs none of the producers (they are imported inside its steps).
_spec = importlib.util.spec_from_file_location("make_real_fixtures", ROOT / "tools/fixtures/make_real_fixtures.py")
F = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(F)

A4_W, A4_H = 595.2756, 841.8898

# The cairo/Pango settings of clusters, with the text of each line.
_pango_spec = importlib.util.spec_from_file_location("make_pango_clusters", ROOT / "tools/fixtures/make_pango_clusters.py")
P = importlib.util.module_from_spec(_pango_spec)
_pango_spec.loader.exec_module(P)


def open_doc(name):
    return zelvarn_core.Document(str(DATA / name))


def block_lines(page):
    """Each block of a dict page as its list of line texts."""
    return [["".join(s["text"] for s in line["spans"]) for line in b["lines"]] for b in page["blocks"]]


def spans_of(line):
    return [(s["text"], s["font"], s["flags"], s["color"]) for s in line["spans"]]


def near(a, b, tol=0.01):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def check_geometry(doc, page_index):
    """Every character box lies in its span box, every span box in its line box,
    every line box in its block box, and all of them on the displayed page."""
    _, _, width, height = doc.page_rect(page_index)
    eps = 0.01

    def inside(inner, outer):
        return (inner[0] >= outer[0] - eps and inner[1] >= outer[1] - eps
                and inner[2] <= outer[2] + eps and inner[3] <= outer[3] + eps)

    page = doc.get_rawdict(page_index)
    for block in page["blocks"]:
        assert inside(block["bbox"], (0, 0, width, height))
        for line in block["lines"]:
            assert inside(line["bbox"], block["bbox"])
            for span in line["spans"]:
                assert inside(span["bbox"], line["bbox"])
                for ch in span["chars"]:
                    assert inside(ch["bbox"], span["bbox"])


ALL_FIXTURES = sorted(p.name for p in DATA.glob("*.pdf"))


def test_fixture_set_is_small_and_complete():
    assert ALL_FIXTURES == sorted([
        "cairo.pdf", "cairo_rotations.pdf", "chromium_ligatures.pdf", "fop_helvetica.pdf", "fpdf2_math_letters.pdf",
        "ghostscript.pdf", "ghostscript_default.pdf", "gropdf_man.pdf", "incremental.pdf", "ink_display_glyph.pdf",
        "ink_tight_cff.pdf", "ink_tight_truetype.pdf", "libharu_cjk.pdf", "libreoffice.pdf", "libreoffice_cairo.pdf",
        "pango_clusters.pdf", "pango_harakat.pdf", "pango_naskh_nastaliq.pdf", "pango_rtl.pdf",
        "pango_symbol_fonts.pdf", "pango_turned_marks.pdf", "pdftex.pdf", "pdftex_actualtext.pdf", "pdftex_columns.pdf",
        "pdftex_latin_modern.pdf", "pdftex_type3.pdf",
        "reportlab.pdf", "reportlab_dash_labels.pdf", "reportlab_objstm.pdf", "reportlab_solid_leading.pdf",
        "tcpdf_spacing.pdf", "tesseract_arabic.pdf", "tesseract_hebrew.pdf", "typst_math_letters.pdf",
    ])
    assert sum((DATA / n).stat().st_size for n in ALL_FIXTURES) < 1_000_000


@pytest.mark.parametrize("name", ALL_FIXTURES)
def test_every_road_agrees(name):
    """Path and bytes open the same document; the whole-document workers give
    the per-page results; JSON and dictionaries carry the same tree."""
    doc = open_doc(name)
    same = zelvarn_core.Document((DATA / name).read_bytes())
    pages = range(doc.page_count())
    assert doc.page_count() == same.page_count() >= 1
    texts = [doc.get_text_plain(p) for p in pages]
    assert doc.get_all_text() == same.get_all_text() == "\f".join(texts)
    all_json = json.loads(doc.get_all_dicts_json())
    for p in pages:
        assert doc.extract_text(p) == texts[p]
        tree = json.loads(doc.get_json(p, include_chars=True))
        assert tree == all_json[p] | {"blocks": tree["blocks"]}
        raw = doc.get_rawdict(p)
        assert [len(b["lines"]) for b in tree["blocks"]] == [len(b["lines"]) for b in raw["blocks"]]
        for jb, rb in zip(tree["blocks"], raw["blocks"]):
            for jl, rl in zip(jb["lines"], rb["lines"]):
                assert [s["text"] for s in jl["spans"]] == [s["text"] for s in rl["spans"]]
                assert [len(s["chars"]) for s in jl["spans"]] == [len(s["chars"]) for s in rl["spans"]]
        check_geometry(doc, p)
        # Plain text is the characters of the dict tree, lines and blocks
        # joined by newlines (hyphens of joined lines dropped).
        assert texts[p].replace("\n", "") == "".join(
            "".join(s["text"] for s in line["spans"])[: -1 if line_is_joined(b, i) else None]
            for b in doc.get_dict(p)["blocks"] for i, line in enumerate(b["lines"]))


def line_is_joined(block, i):
    # A hyphen joins only where it ends a word broken at the line's end.
    text = "".join(s["text"] for s in block["lines"][i]["spans"])
    return i + 1 < len(block["lines"]) and text.endswith("-") and (text[-2:-1].isalnum() or text[-2:-1] == "_")


# ---------------------------------------------------------------------------
# ReportLab
# ---------------------------------------------------------------------------

@pytest.fixture(scope="module")
def reportlab():
    return open_doc("reportlab.pdf")


def test_reportlab_styles_colours_and_form(reportlab):
    page = reportlab.get_dict(0)
    assert (page["width"], page["height"]) == pytest.approx((A4_W, A4_H), abs=1e-3)
    lines = block_lines(page)
    style_line = "".join(t for _, t in F.RL_STYLE_RUNS)
    assert lines == [[style_line]] + [[t] for *_, t in F.RL_COLOURS] + [[F.RL_FORM_TEXT], [F.RL_FORM_TEXT]]
    assert reportlab.get_text_plain(0) == "\n".join([style_line] + [t for *_, t in F.RL_COLOURS] + [F.RL_FORM_TEXT] * 2)

    first = page["blocks"][0]["lines"][0]
    # Flags: 2 italic, 4 serif, 8 mono, 16 bold. Serif is "not a sans name",
    # so Times and Courier are serif.
    assert spans_of(first) == [
        ("Regular ", "Helvetica", 0, 0),
        ("bold ", "Helvetica-Bold", 16, 0),
        ("italic ", "Times-Italic", 2 + 4, 0),
        ("mono", "Courier-BoldOblique", 2 + 4 + 8 + 16, 0),
    ]
    assert near(first["spans"][0]["origin"], (72, A4_H - 760))
    # The standard-14 widths place each run where the previous one ends:
    # "Regular " is 3779/1000 em of Helvetica at 12 pt.
    assert first["spans"][1]["origin"][0] == pytest.approx(72 + 3.779 * 12, abs=0.01)
    assert first["spans"][0]["ascender"] == pytest.approx(0.718) and first["spans"][0]["descender"] == pytest.approx(-0.207)

    colours = [b["lines"][0]["spans"][0]["color"] for b in page["blocks"][1:5]]
    assert colours == [0xFF0000, 0x0080FF, 0xFFFF00, 0x808080]

    forms = [b["lines"][0]["spans"][0] for b in page["blocks"][5:]]
    assert [(s["font"], s["size"], s["flags"]) for s in forms] == [("Times-Roman", 14.0, 4)] * 2
    assert near(forms[0]["origin"], (72, A4_H - 600)) and near(forms[1]["origin"], (300, A4_H - 560))
    assert reportlab.get_page_font_basenames(0) == {
        "F1": "Helvetica", "F2": "Helvetica-Bold", "F3": "Times-Italic", "F4": "Courier-BoldOblique",
        "F5": "Times-Roman", "F6+0": "DejaVuSans"}


def test_reportlab_two_columns_hyphen_join_and_reading_order(reportlab):
    heading, left, right, footer = [F.RL_HEADING], F.RL_LEFT, F.RL_RIGHT, [F.RL_FOOTER]
    page = reportlab.get_dict(0 + 1)
    # The content draws footer, right column, left column, heading.
    assert block_lines(page) == [footer, right, left, heading]
    assert [line["bbox"][0] for line in page["blocks"][1]["lines"]] == [320.0] * 4

    def plain(*blocks):
        return "\n".join("\n".join(b) for b in blocks).replace("exam-\n", "exam")

    assert reportlab.get_text_plain(1) == plain(footer, right, left, heading)
    # Both columns end on the same baseline, so they share a row and the
    # left one comes first; heading above, footer below.
    assert reportlab.get_text_plain(1, sort=True) == plain(heading, left, right, footer)
    assert "example of a hyphenated" in reportlab.get_text_plain(1)
    blocks = reportlab.get_blocks(1, sort=True)
    assert [b["block_no"] for b in blocks] == [3, 2, 1, 0]
    assert blocks[1]["text"] == "\n".join(left) + "\n"  # get_blocks keeps the hyphen and the line break
    assert [len(b["lines"]) for b in reportlab.get_dict(1, sort=True)["blocks"]] == [1, 4, 4, 1]


def test_reportlab_rotated_page(reportlab):
    # ReportLab turns the page by /Rotate 90 and swaps its media box to
    # 841.89 x 595.28, so the page is displayed upright as A4 portrait.
    assert reportlab.page_rect(2) == pytest.approx([0, 0, A4_W, A4_H], abs=1e-3)
    page = reportlab.get_dict(2)
    assert block_lines(page) == [[F.RL_ROTATED]]
    line = page["blocks"][0]["lines"][0]
    # User space (72, 500) is displayed at (500, 72); the text runs downward.
    assert near(line["spans"][0]["origin"], (500, 72))
    assert line["dir"] == pytest.approx((0, 1), abs=1e-6)
    x0, y0, x1, y1 = line["bbox"]
    assert y0 == pytest.approx(72, abs=0.01) and x1 - x0 == pytest.approx(12 * (0.718 + 0.207), abs=0.01)


def test_reportlab_embedded_truetype_subset(reportlab):
    page = reportlab.get_dict(3)
    assert block_lines(page) == [[F.RL_TTF]]
    span = page["blocks"][0]["lines"][0]["spans"][0]
    # /BaseFont /AAAAAA+DejaVuSans: the subset tag is dropped; a sans face.
    assert (span["font"], span["size"], span["flags"]) == ("DejaVuSans", 14.0, 0)
    assert near(span["origin"], (72, A4_H - 700))


def test_reportlab_text_state_render_modes_rise_and_clip(reportlab):
    page = reportlab.get_dict(4)
    texts = [t for _, _, t in F.RL_TEXT_STATE]
    assert block_lines(page) == [[t] for t in texts] + [["".join(F.RL_RISE)], [F.RL_CLIP[1]]]
    spans = [b["lines"][0]["spans"] for b in page["blocks"]]
    # 150 Tz: the size is the square root of the matrix's determinant,
    # sqrt(12 * 1.5 * 12).
    assert spans[2][0]["size"] == pytest.approx(math.sqrt(12 * 1.5 * 12), abs=1e-4)
    # Invisible text (3 Tr) is extracted; stroked text (1 Tr) takes the
    # stroke colour.
    assert spans[3][0]["color"] == 0 and spans[4][0]["color"] == 0xFF0000
    # The raised "2" is smaller and 5 pt higher, on the same line.
    base, sup = spans[5]
    assert (base["text"], sup["text"], sup["size"]) == ("E = mc", "2", 8.0)
    assert base["origin"][1] - sup["origin"][1] == pytest.approx(5, abs=1e-3)
    # Glyphs wholly right of the clip are gone; the space, which starts
    # inside, stays.
    assert spans[6][0]["text"] == "Clipped "
    raw = reportlab.get_rawdict(4)["blocks"]
    # 1 Tc adds a point after each glyph of "Letter spaced" ("L" is 0.556 em).
    letters = raw[1]["lines"][0]["spans"][0]["chars"]
    assert letters[1]["origin"][0] - letters[0]["origin"][0] == pytest.approx(12 * 0.556 + 1, abs=0.01)
    # 4 Tw widens every space.
    words = raw[0]["lines"][0]["spans"][0]["chars"]
    space = next(i for i, c in enumerate(words) if c["c"] == " ")
    assert words[space + 1]["origin"][0] - words[space]["origin"][0] == pytest.approx(12 * 0.278 + 4, abs=0.01)


def test_object_streams_give_the_same_results():
    plain = open_doc("reportlab.pdf")
    packed = open_doc("reportlab_objstm.pdf")
    assert b"/ObjStm" in (DATA / "reportlab_objstm.pdf").read_bytes()
    assert packed.page_count() == plain.page_count() == 5
    assert packed.get_all_text() == plain.get_all_text()
    assert packed.get_all_dicts_json() == plain.get_all_dicts_json()
    for p in range(5):
        assert packed.get_page_font_basenames(p) == plain.get_page_font_basenames(p)
        assert packed.page_rect(p) == plain.page_rect(p)


# ---------------------------------------------------------------------------
# LibreOffice and cairo
# ---------------------------------------------------------------------------

LO_TEXT_LINES = [
    F.LO_HEADING,
    "".join(t for _, t in F.LO_STYLES),
    "".join(t for _, t in F.LO_COLOUR),
    F.LO_GREEK,
    F.LO_CYRILLIC,
    F.LO_HEBREW,
    F.LO_ARABIC,
    "".join(F.LO_MIXED),
    F.LO_HEBREW_POINTED,
]


@pytest.mark.parametrize("name", ["libreoffice.pdf", "libreoffice_cairo.pdf"])
def test_libreoffice_text(name):
    doc = open_doc(name)
    page = doc.get_dict(0)
    assert block_lines(page) == [[t] for t in LO_TEXT_LINES] + [F.LO_SOFT_LINES]
    # Writer's soft hyphens are drawn as "-" at the two breaks; the plain
    # text joins the word again.
    soft = "".join(F.LO_SOFT_LINES[:1]) + "\n" + F.LO_SOFT.split(" ", 2)[2].replace("\u00ad", "").replace(" ", " \n")
    assert doc.get_text_plain(0) == "\n".join(LO_TEXT_LINES) + "\n" + soft
    assert doc.get_text_plain(0).endswith("Alpha beta \nExtraordinarilywonderful \ngamma.")
    assert doc.get_text_plain(0, sort=True) == doc.get_text_plain(0)

    lines = [b["lines"][0] for b in page["blocks"]]
    size = lambda s: round(s["size"])  # cairo's copy is drawn at a scale of 0.99995
    assert [(s["text"], s["font"], s["flags"], size(s)) for s in lines[0]["spans"]] == [
        (F.LO_HEADING, "LiberationSans-Bold", 16, 16)]
    assert [(s["text"], s["font"], s["flags"]) for s in lines[1]["spans"]] == [
        ("Regular ", "LiberationSerif", 4),
        ("bold ", "LiberationSerif-Bold", 4 + 16),
        ("italic ", "LiberationSerif-Italic", 4 + 2),
        ("bold italic", "LiberationSerif-BoldItalic", 4 + 2 + 16),
        (" words.", "LiberationSerif", 4),
    ]
    assert [(s["text"], s["color"]) for s in lines[2]["spans"]] == [
        ("Plain and ", 0), ("blue", 0x0000FF), (" and ", 0), ("green", 0x008000), (" text.", 0)]
    assert {s["font"] for line in lines[3:9] for s in line["spans"]} == {"DejaVuSans"}
    # The 2 cm left margin; the heading's baseline lies one ascent
    # (0.905 em of Liberation Sans at 16 pt) below the 2 cm top margin.
    margin = 2 / 2.54 * 72
    origin = lines[0]["spans"][0]["origin"]
    assert abs(origin[0] - margin) < 1 and abs(origin[1] - (margin + 0.905 * 16)) < 1
    # Right-to-left paragraphs are right-aligned at the right margin.
    for line in lines[5:9]:
        assert abs(line["bbox"][2] - (doc.page_rect(0)[2] - margin)) < 1.5


@pytest.mark.parametrize("name", ["libreoffice.pdf", "libreoffice_cairo.pdf"])
def test_libreoffice_right_to_left_order_and_levels(name):
    doc = open_doc(name)
    blocks = doc.get_rawdict(0)["blocks"]
    hebrew, arabic, mixed = (b["lines"][0] for b in blocks[5:8])
    chars = lambda line: [c for s in line["spans"] for c in s["chars"]]
    # Logical order: the first character of the text is the rightmost one.
    for line, text in ((hebrew, F.LO_HEBREW), (arabic, F.LO_ARABIC)):
        cs = chars(line)
        assert "".join(c["c"] for c in cs) == text
        assert all(c["bidi"] == 1 for c in cs)
        xs = [c["origin"][0] for c in cs if c["c"] != " " and c["bbox"][2] > c["bbox"][0]]
        assert xs == sorted(xs, reverse=True)
    # The Arabic text is stored as its letters, not as presentation forms.
    assert all(0x0600 <= c["u"] <= 0x06FF or c["u"] == 0x20 for c in chars(arabic))
    # One lam-alef glyph: the lam carries its width, the alef is attached at
    # the glyph's end (where the seen before it begins) with no width, and
    # still follows the lam in the text.
    seen, lam, alef, meem = chars(arabic)[-4:]
    assert [c["c"] for c in (seen, lam, alef, meem)] == list("\u0633\u0644\u0627\u0645")
    assert alef["bbox"][0] == alef["bbox"][2] == pytest.approx(lam["bbox"][2], abs=1e-3)
    assert alef["origin"][0] == pytest.approx(seen["origin"][0], abs=0.1)
    # In the mixed line the Latin word keeps its order at level 2 and splits
    # the line into three spans by level.
    assert [s["text"] for s in mixed["spans"]] == ["\u05e9\u05dc\u05d5\u05dd ", "PDF", " \u05e2\u05d5\u05dc\u05dd"]
    assert [c["bidi"] for c in mixed["spans"][1]["chars"]] == [2, 2, 2]
    # Each point follows its letter, although Writer draws it ahead of the
    # letter, at the end of the letter to its left.
    pointed = chars(blocks[8]["lines"][0])
    assert "".join(c["c"] for c in pointed) == F.LO_HEBREW_POINTED
    assert [c["bbox"][0] == c["bbox"][2] for c in pointed] == [0x05B0 <= ord(ch) <= 0x05C7 for ch in F.LO_HEBREW_POINTED]


def test_cairo_identity_h_fonts_styles_and_colours():
    doc = open_doc("cairo.pdf")
    assert doc.page_rect(0) == [0, 0, 612, 792]
    page = doc.get_dict(0)
    assert block_lines(page) == [[line[-1]] for line in F.CAIRO_LINES]
    assert b"/Identity-H" in (DATA / "cairo.pdf").read_bytes()
    spans = [b["lines"][0]["spans"] for b in page["blocks"]]
    assert all(len(s) == 1 for s in spans)
    got = [(s[0]["font"], s[0]["flags"], s[0]["size"], s[0]["color"], s[0]["origin"]) for s in spans]
    assert got == [
        ("DejaVuSans", 0, 14.0, 0x000000, (72.0, 100.0)),
        ("DejaVuSerif-BoldItalic", 2 + 4 + 16, 12.0, 0xCC0066, (72.0, 130.0)),
        ("DejaVuSansMono", 8, 10.0, 0x006600, (72.0, 160.0)),
    ]
    names = set(doc.get_page_font_basenames(0).values())
    assert names == {"DejaVuSans", "DejaVuSerif-BoldItalic", "DejaVuSansMono"}


@pytest.mark.parametrize("page_index, rect, origin, direction", [
    # cairo put the first baseline at (72, 692) in PDF space on a 612 x 792 page.
    (0, (612, 792), (72, 100), (1, 0)),
    (1, (792, 612), (692, 72), (0, 1)),
    (2, (612, 792), (540, 692), (-1, 0)),
    (3, (792, 612), (100, 540), (0, -1)),
])
def test_quarter_turns(page_index, rect, origin, direction):
    doc = open_doc("cairo_rotations.pdf")
    assert doc.page_rect(page_index) == pytest.approx([0, 0, *rect], abs=1e-3)
    page = doc.get_dict(page_index)
    assert block_lines(page) == [[line[-1]] for line in F.CAIRO_LINES]
    line = page["blocks"][0]["lines"][0]
    assert near(line["spans"][0]["origin"], origin, 1e-3)
    assert line["dir"] == pytest.approx(direction, abs=1e-6)
    # Reading order follows the page as displayed: rows by the blocks'
    # bottom edges, so on the pages turned by 90 and 180 degrees the last
    # line drawn comes first.
    order = [line[-1] for line in F.CAIRO_LINES]
    if page_index in (1, 2):
        order.reverse()
    assert doc.get_text_plain(page_index, sort=True) == "\n".join(order)


# ---------------------------------------------------------------------------
# pdfTeX
# ---------------------------------------------------------------------------

def test_pdftex_ligatures_quotes_dashes_and_hyphen_join():
    doc = open_doc("pdftex.pdf")
    lines = F.TEX_LINES
    assert b"/ObjStm" in (DATA / "pdftex.pdf").read_bytes()  # PDF 1.5 object streams
    assert doc.get_text_plain(0) == "\n".join(lines[:3] + [lines[3][:-1] + lines[4], lines[5]])
    page = doc.get_dict(0)
    assert block_lines(page) == [[lines[0]], [lines[1]], [lines[2]], [lines[3], lines[4]], [lines[5]]]
    assert [b["text"] for b in doc.get_blocks(0)][3] == lines[3] + "\n" + lines[4] + "\n"

    # TeX sets no space characters: every word space is a synthetic space of
    # its own span.
    first = page["blocks"][0]["lines"][0]["spans"]
    words = lines[0].split(" ")
    assert [s["text"] for s in first] == [t for w in words for t in (w, " ")][:-1]
    assert near(first[0]["origin"], (72, 72 + 12 * 72 / 72.27), 0.02)  # 1in margin, \topskip 12pt

    # One glyph "ffi": the first "f" carries the glyph's width, the other
    # pieces sit at its end with no width.
    office = page_raw_span(doc, 0, 0, 2)
    assert [c["c"] for c in office] == list("office")
    widths = [c["bbox"][2] - c["bbox"][0] for c in office]
    assert widths[1] > 9 and widths[2] == widths[3] == 0
    assert office[2]["origin"] == office[3]["origin"] == office[4]["origin"]


def page_raw_span(doc, block, line, span):
    return doc.get_rawdict(0)["blocks"][block]["lines"][line]["spans"][span]["chars"]


def test_pdftex_fonts_and_colours():
    doc = open_doc("pdftex.pdf")
    assert doc.get_page_font_basenames(0) == {"F33": "CMR12", "F34": "CMBX12", "F35": "CMTI12", "F36": "CMTT12"}
    spans = doc.get_dict(0)["blocks"][2]["lines"][0]["spans"]
    words = [(s["text"], s["font"], s["flags"]) for s in spans if s["text"] != " "]
    # Style flags come from the descriptor's /Flags and /FontWeight and from
    # words in the name; pdfTeX writes /Flags 4 and no weight, and "CMBX",
    # "CMTI", "CMTT" are no such words: every Computer Modern face is just
    # serif.
    assert words == [("Bold", "CMBX12", 4), ("words", "CMBX12", 4), ("then", "CMR12", 4), ("italic", "CMTI12", 4),
                     ("words", "CMTI12", 4), ("then", "CMR12", 4), ("typewriter", "CMTT12", 4), (".", "CMR12", 4)]
    colour = doc.get_dict(0)["blocks"][4]["lines"][0]["spans"]
    assert [(s["text"], s["color"]) for s in colour] == [
        ("Red", 0xFF0000), (" ", 0), ("and", 0), (" ", 0x0000FF), ("blue", 0x0000FF), (" ", 0), ("words.", 0)]


def test_pdftex_two_columns_reading_order():
    doc = open_doc("pdftex_columns.pdf")
    A, B, C, D = (F.TEX_COLUMNS[k] for k in "ABCD")
    assert block_lines(doc.get_dict(0)) == [A, B, C, D]
    assert doc.get_text_plain(0) == "\n".join(A + B + C + D)
    # Sorting goes by rows of the blocks' bottom edges, then left edges: C
    # (two lines) ends above A (three lines), and B and D end on one row.
    assert doc.get_text_plain(0, sort=True) == "\n".join(C + A + B + D)
    assert [b["block_no"] for b in doc.get_blocks(0, sort=True)] == [2, 0, 1, 3]


def test_pdftex_actual_text():
    doc = open_doc("pdftex_actualtext.pdf")
    assert doc.get_text_plain(0) == F.TEX_ACTUALTEXT
    spans = {s["text"]: s["chars"] for s in doc.get_rawdict(0)["blocks"][0]["lines"][0]["spans"]}
    # "equal" over the one glyph "=": "e" takes the glyph's place and width,
    # the rest is emitted at the end of the sequence, at the position after
    # the glyph, with no width.
    equal = spans["equal"]
    assert equal[0]["bbox"][2] - equal[0]["bbox"][0] > 9
    assert all(c["origin"] == equal[1]["origin"] and c["bbox"][0] == c["bbox"][2] for c in equal[1:])
    assert equal[1]["origin"][0] == pytest.approx(equal[0]["bbox"][2], abs=1e-3)
    # An ActualText equal to the shown text changes nothing.
    assert [c["c"] for c in spans["office"]] == list("office")
    assert [c["c"] for c in spans["\u03b1"]] == ["\u03b1"]


@pytest.mark.parametrize(
    "name, lines",
    [
        ("pango_clusters.pdf", P.CLUSTER_LINES),
        ("pango_naskh_nastaliq.pdf", P.NASKH_NASTALIQ_LINES),
        ("pango_turned_marks.pdf", P.TURNED_LINES),
    ],
)
def test_pango_clusters_read_once_in_text_order(name, lines):
    # cairo wraps the glyphs of a cluster its map cannot give back in
    # /ActualText, often over several strings and with only part of the
    # cluster's text (a vowel sign drawn before its consonant, the dots of
    # a Nastaliq letter): the text replaces every glyph of its sequence, so
    # no letter comes twice and no glyph adds its own code.
    doc = open_doc(name)
    assert doc.get_text_plain(0).split("\n") == [text for _, text in lines]
    check_geometry(doc, 0)
    # The characters take the glyphs' places: one line per line set, each
    # within the words' reach on the page.
    page = doc.get_rawdict(0)
    assert sum(len(b["lines"]) for b in page["blocks"]) == len(lines)
    for block in page["blocks"]:
        for line in block["lines"]:
            assert line["bbox"][2] - line["bbox"][0] < 300


def test_pdftex_type3_bitmap_fonts_name_glyphs_by_code():
    doc = open_doc("pdftex_type3.pdf")
    # The /Differences names are a<code>, which stand for the code itself:
    # letters come out right, and T1's ligature and quote slots come out as
    # their code points (ffi 0x1E, ff 0x1B, fi 0x1C, ffl 0x1F, en dash 0x15,
    # quotes 0x10 and 0x11).
    assert doc.get_text_plain(0) == "The o\x1ece sta\x1b \x1cll wa\x1fes \x15 \x10quoted\x11."
    span = doc.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]
    assert span["font"].startswith("F")  # no /BaseFont: the resource name
    assert doc.get_page_font_basenames(0) == {}


# ---------------------------------------------------------------------------
# Ghostscript, and an incremental update by pypdf
# ---------------------------------------------------------------------------

def test_ghostscript_cff_fonts_and_differences_ligatures():
    doc = open_doc("ghostscript.pdf")
    assert b"/FontFile3" in (DATA / "ghostscript.pdf").read_bytes()
    assert doc.get_text_plain(0) == "\n".join(F.GS_PAGE1)
    page = doc.get_dict(0)
    spans = [s for b in page["blocks"] for line in b["lines"] for s in line["spans"]]
    assert [(s["font"], s["flags"], s["color"], s["size"]) for s in spans] == [
        ("Times-Roman", 4, 0, 14.0), ("Helvetica-Bold", 16, 0, 12.0),
        ("Courier", 4 + 8, 0x0000FF, 10.0), ("Times-Roman", 4, 0, 14.0)]
    assert [s["origin"] for s in spans] == [(72.0, 92.0), (72.0, 112.0), (72.0, 132.0), (72.0, 152.0)]
    chars = doc.get_rawdict(0)["blocks"][2]["lines"][1]["spans"][0]["chars"]
    f, i = chars[4], chars[5]
    assert (f["c"], i["c"]) == ("f", "i") and i["bbox"][2] == i["bbox"][0] == f["bbox"][2]


def test_ghostscript_auto_rotated_page():
    doc = open_doc("ghostscript.pdf")
    # The text was drawn turned by 90 degrees and ps2pdf set /Rotate 90: it
    # reads left to right on a landscape display.
    assert doc.page_rect(1) == pytest.approx([0, 0, 792, 612], abs=1e-3)
    page = doc.get_dict(1)
    # The second line starts 20 pt further right in user space; a line that
    # starts more than half a point right of the previous line's start opens
    # a block, whatever the text direction.
    assert block_lines(page) == [[F.GS_PAGE2[0]], [F.GS_PAGE2[1]]]
    lines = [b["lines"][0] for b in page["blocks"]]
    assert all(line["dir"] == pytest.approx((1, 0), abs=1e-6) for line in lines)
    assert near(lines[0]["spans"][0]["origin"], (100, 300), 1e-3)
    assert near(lines[1]["spans"][0]["origin"], (100, 320), 1e-3)


def test_ghostscript_default_fonts_without_encoding():
    doc = open_doc("ghostscript_default.pdf")
    assert b"/FontFile" not in (DATA / "ghostscript_default.pdf").read_bytes()
    # A simple font without /Encoding and without ToUnicode maps every code
    # to itself: the StandardEncoding codes of "fi" (0xAE) and "fl" (0xAF)
    # come out as U+00AE and U+00AF.
    assert doc.get_text_plain(0) == "\n".join(F.GS_PAGE1[:3] + ["The \u00aeeld of \u00afowers."])
    assert doc.get_text_plain(1) == "\n".join(F.GS_PAGE2)


def test_incremental_update():
    base = (DATA / "ghostscript.pdf").read_bytes()
    data = (DATA / "incremental.pdf").read_bytes()
    assert data.startswith(base) and data.count(b"startxref") == 2
    doc = open_doc("incremental.pdf")
    assert doc.page_count() == 2
    assert doc.get_text_plain(0) == "\n".join(F.GS_PAGE1 + [F.INCREMENTAL_TEXT])
    span = doc.get_dict(0)["blocks"][-1]["lines"][0]["spans"][0]
    assert (span["text"], span["font"], span["flags"], span["color"]) == (
        F.INCREMENTAL_TEXT, "Helvetica-Oblique", 2, 0x008000)
    assert near(span["origin"], (72, 792 - 500))
    assert doc.get_text_plain(1) == "\n".join(F.GS_PAGE2)
    assert set(doc.get_page_font_basenames(0).values()) >= {"Helvetica-Oblique", "Times-Roman"}
