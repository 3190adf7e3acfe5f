"""Placement and read-back of inserted text: glyphs stand upright for the
reader on turned pages and read as the request's text there; every cluster
(ligature, reordered vowel sign, letter with marks, glyph standing for
different texts) comes back once and in text order; lines start at the top
of their box and are made smaller until they fit it in width and height.

Every result is read back with our extraction, with PDFium's text in
another process and with pdftotext, rendered with PDFium where placement
is the point, and put through qpdf --check."""
import importlib.util
import json
import pathlib
import re
import shutil
import struct
import subprocess
import unicodedata
import zlib

import pytest

import zelvarn_core
from pdf_builder import page_pdf
from redaction_audit import pdfium_display_box, pdfium_pages, qpdf_check

NOTO = pathlib.Path("/usr/share/fonts/truetype/noto")
FONTS = {
    "dejavu": pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
    "liberation": pathlib.Path("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"),
    "devanagari": NOTO / "NotoSansDevanagari-Regular.ttf",
    "thai": NOTO / "NotoSansThai-Regular.ttf",
    "hebrew": NOTO / "NotoSansHebrew-Regular.ttf",
    "arabic": NOTO / "NotoSansArabic-Regular.ttf",
    "khmer": NOTO / "NotoSansKhmer-Regular.ttf",
    "bengali": NOTO / "NotoSansBengali-Regular.ttf",
    "myanmar": NOTO / "NotoSansMyanmar-Regular.ttf",
    "noto": NOTO / "NotoSans-Regular.ttf",
    "tamil": NOTO / "NotoSansTamil-Regular.ttf",
    "naskh": NOTO / "NotoNaskhArabic-Regular.ttf",
    "nastaliq": NOTO / "NotoNastaliqUrdu-Regular.ttf",
    "symbols2": NOTO / "NotoSansSymbols2-Regular.ttf",
}
# pdftotext marks right-to-left lines with embedding controls.
BIDI_CONTROLS = dict.fromkeys(map(ord, "\u202a\u202b\u202c\u200e\u200f\f"))


@pytest.fixture
def font_dir(tmp_path):
    """A folder of its own holding copies of the named fonts."""
    made = []

    def make(*names):
        folder = tmp_path / ("fonts%d" % len(made))
        folder.mkdir()
        for name in names:
            if not FONTS[name].exists():
                pytest.skip("%s is not installed" % FONTS[name])
            shutil.copy(FONTS[name], folder)
        made.append(folder)
        return str(folder)

    return make


def insert(data, text, fonts, rect, size=12, fit_spacing=False, **extra):
    request = json.dumps({"0": [dict({"text": text, "rect": list(rect), "size": size, "color": [0, 0, 0]}, **extra)]})
    doc = zelvarn_core.Document(data)
    method = doc.insert_text_to_pages_fit_spacing_json if fit_spacing else doc.insert_text_to_pages_json
    out = method(request, fonts)
    assert out != data
    return out


def ours(data):
    return zelvarn_core.Document(data).get_text_plain(0)


def pdfium(tmp_path, data):
    return pdfium_pages(tmp_path, data)[0]["text"]


def pdftotext(tmp_path, data):
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / "pdftotext_in.pdf"
    path.write_bytes(data)
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", str(path), "-"], capture_output=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.decode("utf-8").translate(BIDI_CONTROLS).strip()


def canonical_order(text):
    """Marks of one letter sorted by their combining class, as Unicode's
    canonical ordering does, and nothing else changed (no decomposition: the
    Kelvin sign stays itself)."""
    out, marks = [], []
    for c in text:
        if unicodedata.combining(c):
            marks.append(c)
            continue
        out += sorted(marks, key=unicodedata.combining)
        marks = []
        out.append(c)
    out += sorted(marks, key=unicodedata.combining)
    return "".join(out)


def same_text(got, want):
    """Equal up to the order of the marks of one letter, which Unicode counts
    as the same text, and up to line ends."""
    return canonical_order(" ".join(got.split())) == canonical_order(" ".join(want.split()))


def same_characters(got, want):
    """Every character of `want` comes back exactly once (spaces aside)."""
    return sorted(c for c in got if not c.isspace()) == sorted(c for c in want if not c.isspace())


def streams(data):
    for match in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S):
        try:
            yield zlib.decompress(match.group(1))
        except zlib.error:
            yield match.group(1)


def ink(result, threshold=230):
    """(x, y) of every pixel of a rendering that is not near white."""
    width, height, stride, samples = result["width"], result["height"], result["stride"], result["samples"]
    points = set()
    for y in range(height):
        row = samples[y * stride : y * stride + width * 4]
        if min(row) >= threshold:  # alpha is 255: a row of no ink
            continue
        for x in range(width):
            if min(row[4 * x], row[4 * x + 1], row[4 * x + 2]) < threshold:
                points.add((x, y))
    return points


# ---------------------------------------------------------------- turned pages

TURNED_TEXTS = [
    ("dejavu", "Hello rotated world"),
    ("hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"),
    ("devanagari", "\u0915\u093f \u092a\u093f"),
    ("dejavu", "Turn it off"),
]


@pytest.mark.parametrize("rotate", [0, 90, 180, 270])
@pytest.mark.parametrize("font, text", TURNED_TEXTS, ids=["latin", "hebrew", "devanagari", "ligature"])
def test_turned_pages_read_back_the_request_text(tmp_path, font_dir, rotate, font, text):
    original = page_pdf(612, 792, b"", "/Rotate %d" % rotate)
    out = insert(original, text, font_dir(font), (72, 72, 500, 100))
    assert ours(out) == text
    page = pdfium_pages(tmp_path, out)[0]
    assert page["text"] == text
    assert pdftotext(tmp_path, out) == text
    # Where the reader sees the characters: inside the box, left to right.
    boxes = [pdfium_display_box(box, page) for _, box in page["chars"]]
    assert min(b[0] for b in boxes) >= 72 - 0.5 and max(b[2] for b in boxes) <= 500 + 0.5
    assert min(b[1] for b in boxes) >= 72 - 0.5 and max(b[3] for b in boxes) <= 100 + 0.5
    qpdf_check(tmp_path, out)


@pytest.mark.parametrize("rotate", [90, 180, 270])
def test_glyphs_stand_upright_on_turned_pages(tmp_path, font_dir, rotate):
    # The turned page shows the same 612 x 792 as the page shown as stored:
    # the same request must draw the same picture on both.
    fonts = font_dir("dejavu")
    width, height = (792, 612) if rotate in (90, 270) else (612, 792)
    box = (50, 100, 560, 160)
    reference = insert(page_pdf(612, 792), "Hamburgefonts 123", fonts, box, size=36)
    turned = insert(page_pdf(width, height, b"", "/Rotate %d" % rotate), "Hamburgefonts 123", fonts, box, size=36)
    expected = zelvarn_core.Document(reference).render_page(0)
    got = zelvarn_core.Document(turned).render_page(0)
    assert (got["width"], got["height"]) == (expected["width"], expected["height"]) == (612, 792)
    a, b = ink(expected), ink(got)
    assert len(a) > 2000
    # Upright glyphs cover the same pixels (rasterised in another direction:
    # edges may differ by a pixel); sideways ones would not.
    assert len(a & b) / len(a | b) > 0.85
    assert all(box[0] - 1 <= x <= box[2] + 1 and box[1] - 1 <= y <= box[3] + 1 for x, y in b)
    qpdf_check(tmp_path, turned)


# ---------------------------------------------------------------- clusters

ALL_READERS = ("ours", "pdfium", "pdftotext")
GENESIS_1_1 = "\u05d1\u05b0\u05bc\u05e8\u05b5\u05d0\u05e9\u05b4\u05c1\u05d9\u05ea \u05d1\u05b8\u05bc\u05e8\u05b8\u05d0 " \
              "\u05d0\u05b1\u05dc\u05b9\u05d4\u05b4\u05d9\u05dd \u05d0\u05b5\u05ea " \
              "\u05d4\u05b7\u05e9\u05b8\u05bc\u05c1\u05de\u05b7\u05d9\u05b4\u05dd \u05d5\u05b0\u05d0\u05b5\u05ea \u05d4\u05b8\u05d0\u05b8\u05e8\u05b6\u05e5"
VOWELLED_ARABIC = "\u0645\u064f\u062d\u064e\u0645\u064e\u0651\u062f\u064c \u0630\u064e\u0647\u064e\u0628\u064e " \
                  "\u0627\u064e\u0644\u0652\u0639\u064e\u0631\u064e\u0628\u0650\u064a\u064e\u0651\u0629\u064f"
CLUSTERS = [
    # A ligature at the end of a run used to stand for its first letter only.
    ("dejavu", "Turn it off", ALL_READERS),
    ("dejavu", "affluent fjord office", ALL_READERS),
    # Vowel sign I is drawn before its consonant; both glyphs stood for "कि".
    ("devanagari", "\u0915\u093f \u092a\u093f", ALL_READERS),
    ("devanagari", "\u0939\u093f\u0902\u0926\u0940 \u092e\u0947\u0902 \u0915\u0943\u092a\u092f\u093e", ALL_READERS),
    ("devanagari", "\u0915\u093f\u0924\u093e\u092c \u092a\u0922\u093c\u093f\u090f", ALL_READERS),
    ("thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a", ALL_READERS),
    ("thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 \u0e07\u0e48\u0e32\u0e22\u0e19\u0e34\u0e14\u0e40\u0e14\u0e35\u0e22\u0e27",
     ALL_READERS),
    # A subscript consonant raised off the baseline and a vowel drawn first.
    ("khmer", "\u1797\u17b6\u179f\u17b6\u1781\u17d2\u1798\u17c2\u179a", ALL_READERS),
    ("bengali", "\u09ac\u09be\u0982\u09b2\u09be \u09ad\u09be\u09b7\u09be", ALL_READERS),
    ("myanmar", "\u1019\u103c\u1014\u103a\u1019\u102c", ALL_READERS),
    # e + COMBINING ACUTE becomes one glyph for two code points.
    ("dejavu", "Cafe\u0301 cre\u0300me", ALL_READERS),
    # Kelvin and Angstrom signs share a glyph with K and A-ring: one glyph,
    # two texts.
    ("liberation", "K\u212a \u00c5\u212b", ALL_READERS),
    # Right to left. PDFium and pdftotext turn any text of several
    # characters for one place (a ligature's map text, /ActualText) around
    # as if it were drawn, and put marks where they stand rather than with
    # their letters: from them each character comes back once, in an order
    # of their own.
    ("hebrew", "\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd \u05e2\u05d5\u05b9\u05dc\u05b8\u05dd", ("ours",)),
    ("hebrew", "\u05de\u05b8\u05d4 \u05e0\u05b4\u05e9\u05c1\u05b0\u05ea\u05bc\u05b7\u05e0\u05bc\u05b8\u05d4", ("ours",)),
    ("arabic", "\u0644\u0627 \u0625\u0644\u0647 \u0625\u0644\u0627 \u0627\u0644\u0644\u0647", ("ours",)),
    ("arabic", "\u0644\u064e\u0627 \u0623\u064e\u0639\u0652\u0644\u064e\u0645\u064f", ("ours",)),
    ("arabic", "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645", ("ours", "pdfium")),
    # The same point on neighbouring letters: DejaVu Sans draws each point as
    # a glyph of its own moved back over its letter, a tenth of a size or
    # less from where the point before it was set; a letter and its point in
    # one glyph (yod with hiriq) keeps its point in a right-to-left line.
    ("dejavu", "\u05d0\u05b8\u05d1\u05b8\u05d0 \u05e1\u05b8\u05d1\u05b8\u05d0", ("ours",)),
    ("dejavu", GENESIS_1_1, ("ours",)),
    ("dejavu", VOWELLED_ARABIC, ("ours",)),
    ("arabic", VOWELLED_ARABIC, ("ours",)),
]


@pytest.mark.parametrize(
    "font, text, exact",
    CLUSTERS,
    ids=["ligature-at-end", "latin-ligatures", "reordered-sign", "devanagari", "devanagari-nukta", "thai",
         "thai-tone-marks", "khmer", "bengali", "myanmar", "combining-accent",
         "one-glyph-two-texts", "pointed-hebrew", "pointed-hebrew-dagesh", "lam-alef", "arabic-harakat",
         "arabic-lam-alef-word", "same-point-on-neighbours", "genesis-1-1", "vowelled-arabic-dejavu",
         "vowelled-arabic-noto"],
)
def test_every_cluster_reads_back_once_in_text_order(tmp_path, font_dir, font, text, exact):
    out = insert(page_pdf(612, 792), text, font_dir(font), (72, 72, 540, 100))
    readers = {"ours": ours(out), "pdfium": pdfium(tmp_path, out), "pdftotext": pdftotext(tmp_path, out)}
    for reader, got in readers.items():
        if reader in exact:
            assert same_text(got, text), (reader, got)
        else:
            assert same_characters(got, text), (reader, got)
    qpdf_check(tmp_path, out)


def test_actual_text_is_a_hexadecimal_utf16_string_of_the_request_text(font_dir):
    text = "Turn it off, (K\u212a) \\ \u0915\u093f"
    out = insert(page_pdf(612, 792), text, font_dir("liberation", "devanagari"), (72, 72, 540, 100))
    values = []
    for data in streams(out):
        values += re.findall(rb"/ActualText\s*(\S)", data)
        for match in re.finditer(rb"/ActualText\s*<([0-9A-Fa-f]*)>", data):
            raw = bytes.fromhex(match.group(1).decode())
            assert raw[:2] == b"\xfe\xff"
            assert raw[2:].decode("utf-16-be") in text
    # Every /ActualText is a hexadecimal string, never a literal one.
    assert values and set(values) == {b"<"}


def test_to_unicode_maps_each_glyph_to_its_own_characters(font_dir):
    # "कि" used to give both of its glyphs the text "कि".
    out = insert(page_pdf(612, 792), "\u0915\u093f \u092a\u093f", font_dir("devanagari"), (72, 72, 540, 100))
    entries = {}
    for data in streams(out):
        if b"beginbfchar" not in data:
            continue
        for glyph, value in re.findall(rb"<([0-9A-F]{4})> <([0-9A-F]+)>", data.split(b"endcodespacerange")[1]):
            assert glyph not in entries
            entries[glyph] = bytes.fromhex(value.decode()).decode("utf-16-be")
    assert sorted(entries.values()) == sorted([" ", "\u0915", "\u092a", "\u093f"])


# ---------------------------------------------------------------- fitting

FITS = [
    # Multiline text placed as if the box held one line fell below it.
    ("multiline-from-the-top", "dejavu",
     dict(text="one two three four five six seven", rect=[100, 100, 220, 200], multiline=True)),
    # A line feed without multiline drew its second line below the box.
    ("line-feed", "dejavu", dict(text="first line\nsecond line", rect=[100, 100, 400, 130])),
    ("size-beyond-the-box", "dejavu", dict(text="Huge", rect=[100, 100, 300, 130], size=200)),
    ("tall-font", "arabic", dict(text="\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                 rect=[100, 100, 400, 124])),
    ("multiline-taller-than-the-box", "dejavu",
     dict(text="one two three four five six seven eight nine ten", rect=[100, 100, 200, 140], multiline=True)),
]


@pytest.mark.parametrize("name, font, request_item", FITS, ids=[f[0] for f in FITS])
@pytest.mark.parametrize("fit_spacing", [False, True], ids=["by-size", "by-spacing"])
def test_lines_are_drawn_inside_their_box(tmp_path, font_dir, name, font, request_item, fit_spacing):
    item = dict(request_item)
    text, rect = item.pop("text"), item.pop("rect")
    out = insert(page_pdf(612, 792), text, font_dir(font), rect, fit_spacing=fit_spacing, **item)
    scale = 2.0
    drawn = ink(zelvarn_core.Document(out).render_page(0, scale=scale))
    assert drawn
    x0, y0, x1, y1 = (v * scale for v in rect)
    outside = [(x, y) for x, y in drawn if not (x0 - 1 <= x <= x1 + 1 and y0 - 1 <= y <= y1 + 1)]
    assert not outside, outside[:10]
    # Lines go from the top: the first ink is near the box's top edge.
    assert min(y for _, y in drawn) < y0 + 0.45 * (y1 - y0)
    words = text.split()
    assert ours(out).split() == words
    assert pdfium(tmp_path, out).split() == words
    qpdf_check(tmp_path, out)


def test_the_widest_line_decides_the_width_fit(font_dir):
    fonts = font_dir("dejavu")
    long_line = "a much longer second line"
    width = zelvarn_core.measure_text_width(long_line, str(FONTS["dejavu"]), 12)
    out = insert(page_pdf(612, 792), "short\n" + long_line, fonts, (100, 100, 100 + width / 2, 200))
    chars = [c for b in zelvarn_core.Document(out).get_rawdict(0)["blocks"] for l in b["lines"]
             for s in l["spans"] for c in s["chars"]]
    spans = [s for b in zelvarn_core.Document(out).get_rawdict(0)["blocks"] for l in b["lines"] for s in l["spans"]]
    # Half the size: the long line fills the box; the sum of both lines would
    # have made it smaller still.
    assert {round(s["size"], 2) for s in spans} == {6.0}
    assert max(c["bbox"][2] for c in chars) == pytest.approx(100 + width / 2, abs=0.05)
    # With fit spacing only the long line is narrowed; the short one keeps its
    # width.
    spaced = insert(page_pdf(612, 792), "short\n" + long_line, fonts, (100, 100, 100 + width / 2, 200),
                    fit_spacing=True)
    lines = [l for b in zelvarn_core.Document(spaced).get_rawdict(0)["blocks"] for l in b["lines"]]
    short_width = zelvarn_core.measure_text_width("short", str(FONTS["dejavu"]), 12)
    assert lines[0]["bbox"][2] - lines[0]["bbox"][0] == pytest.approx(short_width, abs=0.1)
    assert lines[1]["bbox"][2] == pytest.approx(100 + width / 2, abs=0.05)


def font_extent(path):
    """Ascender and descender of a TrueType font per point of size, from its
    hhea and head tables (what FreeType reports for such a face)."""
    data = path.read_bytes()
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i : 28 + 16 * i])
        tables[tag] = offset
    units = struct.unpack(">H", data[tables[b"head"] + 18 : tables[b"head"] + 20])[0]
    ascender, descender = struct.unpack(">hh", data[tables[b"hhea"] + 4 : tables[b"hhea"] + 8])
    return ascender / units, -descender / units


def largest_fitting_size(words, font, width, height, size):
    """The largest size up to `size` at which the words, broken greedily at
    spaces to `width`, fit `height` (lines 1.2 x size apart, ascender to
    descender), scanning down in steps of 0.1%; and the line count there."""
    units = 2048.0  # measured at a size of 2048 points: whole font units, no rounding
    word_widths = [zelvarn_core.measure_text_width(w, str(font), units) / units for w in words]
    space = zelvarn_core.measure_text_width(" ", str(font), units) / units
    ascent, descent = font_extent(font)

    def line_count(s):
        lines, used = 1, word_widths[0] * s
        for w in word_widths[1:]:
            if used + (space + w) * s <= width:
                used += (space + w) * s
            else:
                lines, used = lines + 1, w * s
        return lines

    def needed(s):
        return (ascent + descent) * s + (line_count(s) - 1) * 1.2 * s

    s = size
    while needed(s) > height:
        s *= 0.999
    return s, line_count(s), size * height / needed(size)


LOREM = ("Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua Ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi ut aliquip ex "
         "ea commodo consequat")


@pytest.mark.parametrize("width, height, size, text", [
    (240, 100, 12, " ".join([LOREM] * 3)),
    (240, 100, 24, " ".join([LOREM] * 2)),
    (60, 30, 12, LOREM),
    (300, 200, 14, " ".join([LOREM] * 4)),
    (150, 80, 9, "fits at its own size in a box this large"),
], ids=["240x100", "240x100-from-24pt", "60x30", "300x200", "fits-as-asked"])
def test_multiline_text_gets_the_largest_size_that_fits(tmp_path, font_dir, width, height, size, text):
    expected, lines, scaled_once = largest_fitting_size(text.split(), FONTS["dejavu"], width, height, size)
    if expected < size:
        # Scaling by what the box lacks at the asked size, as fitting once did,
        # sets the text far smaller than it needs to be.
        assert scaled_once < 0.9 * expected
    out = insert(page_pdf(612, 792), text, font_dir("dejavu"), (100, 100, 100 + width, 100 + height),
                 size=size, multiline=True)
    spans = [s for b in zelvarn_core.Document(out).get_dict(0)["blocks"] for l in b["lines"] for s in l["spans"]]
    sizes = {round(s["size"], 3) for s in spans}
    assert len(sizes) == 1
    got = sizes.pop()
    assert expected * 0.95 <= got <= expected * 1.01, (got, expected)
    assert len([l for b in zelvarn_core.Document(out).get_dict(0)["blocks"] for l in b["lines"]]) == lines
    assert ours(out).split() == text.split()
    assert pdfium(tmp_path, out).split() == text.split()
    assert pdftotext(tmp_path, out).split() == text.split()


def test_a_line_that_fits_keeps_its_place(font_dir):
    # One line inside its box is placed as it always was: the em box centred,
    # glyph by glyph.
    out = insert(page_pdf(612, 792), "Way", font_dir("dejavu"), (72, 72, 500, 100))
    content = next(d for d in streams(out) if d.startswith(b"q\n0 Tc"))
    assert b" TJ" not in content and b"BDC" not in content
    # Baseline 72 + (28 - 12) / 2 + 12 x 1901 / 2048: 91.139 from the top.
    assert b"1.0000 0 0.0000 1 72.000 700.861 Tm\n" in content


@pytest.mark.parametrize("rotate", [0, 90])
@pytest.mark.parametrize(
    "text, rect, size",
    [
        ("zero size", [72, 72, 300, 100], 0),
        ("huge size", [72, 72, 300, 100], 1e30),
        ("negative size", [72, 72, 300, 100], -12),
        ("a\u0000b \ufffe\ue000 \U0010ffff off \u0915\u093f", [72, 72, 300, 100], 12),
        ("\n\n\n", [72, 72, 300, 100], 12),
        ("e" + "\u0301" * 500, [72, 72, 300, 100], 12),
    ],
    ids=["zero-size", "huge-size", "negative-size", "odd-code-points", "only-line-feeds", "many-marks"],
)
def test_hostile_requests_give_a_sound_file(tmp_path, font_dir, rotate, text, rect, size):
    original = page_pdf(612, 792, b"", "/Rotate %d" % rotate)
    request = json.dumps({"0": [{"text": text, "rect": rect, "size": size, "color": [0, 0, 0]}]},
                         ensure_ascii=True)
    out = zelvarn_core.Document(original).insert_text_to_pages_json(request, font_dir("dejavu", "devanagari"))
    assert out.startswith(b"%PDF")
    ours(out)
    pdfium_pages(tmp_path, out)
    qpdf_check(tmp_path, out)
    for data in streams(out):
        if data.startswith(b"q\n0 Tc"):
            # Numbers in the inserted content are finite.
            assert not re.search(rb"(?i)inf|nan", data), data


# ---------------------------------------------------------------- control characters

@pytest.mark.parametrize("control", ["\x00", "\x01", "\x07", "\x1b", "\x7f", "\x85", "\x9f"])
def test_control_characters_draw_nothing(tmp_path, font_dir, control):
    # Noto Sans Symbols 2 maps some controls to glyphs of no advance, which
    # readers gave back as letters that were never asked for, or as the
    # control character itself.
    out = insert(page_pdf(612, 792), "a%sb" % control, font_dir("dejavu", "symbols2"), (72, 72, 540, 100))
    assert ours(out) == "ab"
    assert pdfium(tmp_path, out) == "ab"
    assert pdftotext(tmp_path, out) == "ab"


# ---------------------------------------------------------------- ligatures in words

@pytest.mark.parametrize("text", ["fluffy office", "office affine fluffy", "baffling shuffle",
                                  # The letter after a ligature is the ligature's last letter again.
                                  "Schifffahrt Sauerstoffflasche Auspuffflamme"])
def test_every_letter_of_ligatures_reads_back_at_its_own_glyph(tmp_path, font_dir, text):
    out = insert(page_pdf(612, 792), text, font_dir("dejavu"), (72, 72, 540, 100))
    assert ours(out) == text
    assert pdfium(tmp_path, out) == text
    assert pdftotext(tmp_path, out) == text
    # Each /ActualText holds one ligature's letters, never the run's.
    values = []
    for data in streams(out):
        for match in re.finditer(rb"/ActualText\s*<FEFF([0-9A-F]*)>", data):
            values.append(bytes.fromhex(match.group(1).decode()).decode("utf-16-be"))
    assert values and set(values) <= {"ff", "fi", "fl", "ffi", "ffl"}, values
    # Our extraction puts every letter where its glyph stands: in order
    # along the line, the letters of a ligature inside the ligature's glyph.
    chars = [c for b in zelvarn_core.Document(out).get_rawdict(0)["blocks"] for l in b["lines"]
             for s in l["spans"] for c in s["chars"] if c["c"] != " "]
    assert "".join(c["c"] for c in chars) == text.replace(" ", "")
    starts = [c["origin"][0] for c in chars]
    assert all(b > a - 0.01 for a, b in zip(starts, starts[1:])), starts
    assert max(starts) - min(starts) > 0.6 * (chars[-1]["bbox"][2] - chars[0]["bbox"][0])
    qpdf_check(tmp_path, out)


# ---------------------------------------------------------------- Arabic marks

BISMILLAH = "\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u064e\u0651\u0647\u0650 " \
            "\u0627\u0644\u0631\u064e\u0651\u062d\u0652\u0645\u064e\u0646\u0650"
PANGO_HARAKAT = pathlib.Path(__file__).resolve().parent / "data" / "pango_harakat.pdf"
PAGE_TEXT = b"BT /F1 12 Tf 72 740 Td (Text of the page) Tj ET"
HELVETICA = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"


def in_text_order(got, want):
    """How many characters of `want` (spaces aside) come back in its order:
    the longest common subsequence, marks of one letter in canonical order."""
    a = [c for c in canonical_order(got) if not c.isspace()]
    b = [c for c in canonical_order(want) if not c.isspace()]
    row = [0] * (len(b) + 1)
    for x in a:
        next_row = [0]
        for j, y in enumerate(b):
            next_row.append(row[j] + 1 if x == y else max(row[j + 1], next_row[j]))
        row = next_row
    return row[-1]


@pytest.mark.parametrize(
    "page, items",
    [
        (b"", [dict(text=BISMILLAH, rect=[72, 72, 540, 100])]),
        # The second line starts (on the left) with the kasra of its last
        # letter, drawn before that letter.
        (b"", [dict(text=BISMILLAH, rect=[300, 72, 420, 160], multiline=True)]),
        (b"", [dict(text="Hello", rect=[72, 40, 540, 60]), dict(text=BISMILLAH, rect=[72, 72, 540, 100])]),
        (PAGE_TEXT, [dict(text=BISMILLAH, rect=[72, 72, 540, 100])]),
        (PAGE_TEXT, [dict(text=BISMILLAH + "\n" + BISMILLAH, rect=[72, 72, 540, 140])]),
    ],
    ids=["one-line", "two-lines", "after-a-request", "on-a-page-with-text", "line-feed"],
)
def test_arabic_marks_stay_with_their_letters(tmp_path, font_dir, page, items):
    original = page_pdf(612, 792, page, HELVETICA if page else "")
    request = json.dumps({"0": [dict({"size": 12, "color": [0, 0, 0]}, **item) for item in items]})
    out = zelvarn_core.Document(original).insert_text_to_pages_json(request, font_dir("arabic"))
    lines = [line for line in ours(out).split("\n")]
    others = [item["text"] for item in items if item["text"] != BISMILLAH and "\n" not in item["text"]]
    if page:
        others.append("Text of the page")
    # Every other line reads as it did; the words come back whole, in their
    # order, with every mark on its letter.
    arabic = [line for line in lines if line not in others]
    assert sorted(others) == sorted(line for line in lines if line in others)
    assert same_text(" ".join(arabic), " ".join([BISMILLAH] * (2 if any("\n" in i["text"] for i in items) else 1)))
    qpdf_check(tmp_path, out)


@pytest.mark.skipif(not PANGO_HARAKAT.exists(), reason="the Pango fixture is missing")
def test_arabic_marks_read_at_least_as_well_as_a_pango_setting(tmp_path, font_dir):
    # PDFium and pdftotext split cairo/Pango's setting of the words; what they
    # read of the inserted words keeps at least as many characters in order,
    # on no more lines, and every character exactly once.
    pango = PANGO_HARAKAT.read_bytes()
    assert same_text(ours(pango), BISMILLAH)
    out = insert(page_pdf(612, 792), BISMILLAH, font_dir("arabic"), (72, 72, 540, 100))
    assert same_text(ours(out), BISMILLAH)
    for reader in (pdfium, pdftotext):
        theirs, got = reader(tmp_path, pango), reader(tmp_path, out)
        assert same_characters(got, BISMILLAH), (reader.__name__, got)
        assert in_text_order(got, BISMILLAH) >= in_text_order(theirs, BISMILLAH), (reader.__name__, got, theirs)
        assert len(got.split("\n")) <= len(theirs.split("\n")), (reader.__name__, got, theirs)


# ---------------------------------------------------------------- clusters as cairo sets them

DATA = pathlib.Path(__file__).resolve().parent / "data"
_pango_spec = importlib.util.spec_from_file_location(
    "make_pango_clusters", pathlib.Path(__file__).resolve().parents[2] / "tools/fixtures/make_pango_clusters.py")
PANGO = importlib.util.module_from_spec(_pango_spec)
_pango_spec.loader.exec_module(PANGO)
# The font files behind the fonts Pango was given.
PANGO_FONTS = {"Noto Sans Tamil": "tamil", "Noto Sans Bengali": "bengali", "Noto Sans Thai": "thai",
               "Noto Sans Khmer": "khmer", "Noto Naskh Arabic": "naskh", "Noto Nastaliq Urdu": "nastaliq",
               "Noto Sans": "noto"}
PANGO_LINES = (
    [("pango_clusters.pdf", i, 0) for i in range(len(PANGO.CLUSTER_LINES))]
    + [("pango_naskh_nastaliq.pdf", i, 0) for i in range(len(PANGO.NASKH_NASTALIQ_LINES))]
    + [("pango_turned_marks.pdf", 0, rotate) for rotate in (90, 180, 270)]
)
PANGO_SOURCES = {"pango_clusters.pdf": PANGO.CLUSTER_LINES, "pango_naskh_nastaliq.pdf": PANGO.NASKH_NASTALIQ_LINES,
                 "pango_turned_marks.pdf": PANGO.TURNED_LINES}


def lines_of(text):
    return re.split(r"\r?\n", text.strip())


@pytest.mark.parametrize(
    "fixture, index, rotate", PANGO_LINES,
    ids=["tamil", "bengali", "thai", "khmer", "naskh-lam-alef", "naskh-harakat", "nastaliq",
         "nfd-turned-90", "nfd-turned-180", "nfd-turned-270"])
def test_inserted_clusters_read_back_as_cairos_setting_does(tmp_path, font_dir, fixture, index, rotate):
    # Each line cairo/Pango set in tests/python/data, inserted in the same
    # font (on a turned page for the decomposed French): our extraction
    # reads it back exactly, as it reads cairo's setting, and so does PDFium
    # wherever it reads cairo's setting exactly.
    font, text = PANGO_SOURCES[fixture][index]
    setting = (DATA / fixture).read_bytes()
    assert lines_of(ours(setting))[index] == text
    family = font.rsplit(" ", 1)[0]
    original = page_pdf(612, 792, b"", "/Rotate %d" % rotate)
    out = insert(original, text, font_dir(PANGO_FONTS[family]), (72, 72, 540, 120))
    assert ours(out) == text
    if lines_of(pdfium(tmp_path, setting))[index] == text:
        assert pdfium(tmp_path, out) == text
    qpdf_check(tmp_path, out)
