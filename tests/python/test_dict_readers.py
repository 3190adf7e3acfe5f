"""Pages whose dictionaries are written in ways a renderer reads without
trouble: a compact /Contents[4 0 R], comments, strings holding keys or
dictionary brackets, longer keys before the real ones, a resource's own keys
inside a form's resources, and array elements given by reference. Each page
is read by our extraction where PDFium reads it, redacted as the shared audit
checks redaction, and takes inserted text and rectangles with its text kept.
The real TeX Live files that write /Contents compactly are redacted too."""
import json
import pathlib
import shutil

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import (audit, chars, pdfium_display_box, pdfium_pages, pdfium_word_rect, pdftotext_words,
                             qpdf_check, word_rect)

ROOT = pathlib.Path(__file__).resolve().parents[2]
SMALL_FONT = ROOT / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"

TEXT = b"BT /F1 24 Tf 72 700 Td (Secret) Tj 150 0 Td (Keep) Tj ET"
DECOY = b"BT /F1 24 Tf 72 400 Td (Decoy) Tj ET"
RESOURCES = "/Resources << /Font << /F1 5 0 R >> >>"
FORM_RESOURCES = "/Resources << /XObject << /Fm0 7 0 R >> >>"
HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
COURIER = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
SHADING_PATTERN = ("<< /PatternType 2 /Matrix [1 0 0 1 0 -300] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                   "/Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>")


def form(entries, content=TEXT):
    """Object 7: a form drawing `content` in F1, its dictionary holding `entries`."""
    return stream("/Type /XObject /BBox [0 0 612 792] %s" % entries, content)


def type3_font(matrix):
    """A Type 3 font drawing every letter of the text as a box of its width."""
    letters = sorted(set("SecretKp"))
    procs = " ".join("/%s %d 0 R" % (c, 20 + i) for i, c in enumerate(letters))
    first = ord(min(letters))
    widths = " ".join("600" if chr(code) in letters else "0" for code in range(first, ord(max(letters)) + 1))
    font = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix %s /CharProcs << %s >> "
            "/Encoding << /Type /Encoding /Differences [%s] >> /FirstChar %d /LastChar %d /Widths [%s] >>"
            % (matrix, procs, " ".join("%d /%s" % (ord(c), c) for c in letters), first, ord(max(letters)), widths))
    glyphs = {20 + i: stream("", b"600 0 0 0 500 700 d1 50 0 400 700 re f") for i in range(len(letters))}
    return font, glyphs


def page(entries, content=TEXT, objects=None, font=HELVETICA):
    """Catalog 1, pages 2, the page 3 (its dictionary holding `entries`), its
    content 4, the font 5, a stream that no page draws 6 ("Decoy"), then
    `objects` by number."""
    objects = dict(objects or {})
    numbered = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] %s >>" % entries,
                4: stream("", content), 5: font, 6: stream("", DECOY)}
    numbered.update(objects)
    last = max(numbered)
    return make_pdf([numbered.get(n, "null") for n in range(1, last + 1)])


def type3_page():
    font, glyphs = type3_font("[10 0 R 0 0 10 0 R 0 0]")
    return page("/Contents 4 0 R " + RESOURCES, font=font, objects={**glyphs, 10: "0.001"})


CASES = {
    # /Contents written as TeX tools write it, and around comments
    "compact contents": page("/Contents[4 0 R]/Resources<</Font<</F1 5 0 R>>>>"),
    "comment before the contents value": page("/Contents % was [6 0 R]\n 4 0 R " + RESOURCES),
    "key in a comment": page("% /Contents 6 0 R\n/Contents 4 0 R " + RESOURCES),
    # keys the key search finds first
    "annotation before the contents": page(
        "/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /F 2 /Contents (A note) >>] /Contents 4 0 R "
        + RESOURCES),
    "string holding the key": page("/Zel (/Contents 6 0 R) /Contents 4 0 R " + RESOURCES),
    "string holding >>": page("/Zel (a >> b) /Contents 4 0 R " + RESOURCES),
    "string holding <<": page("/Zel (a << b) /Contents 4 0 R " + RESOURCES),
    "longer contents key first": page("/ContentsX 6 0 R /Contents 4 0 R " + RESOURCES),
    "longer resources key first": page(
        "/Contents 4 0 R /ResourcesX << /Font << /F1 8 0 R >> >> " + RESOURCES, objects={8: COURIER}),
    "longer font key first": page(
        "/Contents 4 0 R /Resources << /FontX << /F1 8 0 R >> /Font << /F1 5 0 R >> >>", objects={8: COURIER}),
    "longer xobject key first": page(
        "/Contents 4 0 R /Resources << /XObjectY << /Fm0 8 0 R >> /XObject << /Fm0 7 0 R >> >>", b"/Fm0 Do",
        {7: form("/Subtype /Form " + RESOURCES), 8: form("/Subtype /Form " + RESOURCES, DECOY)}),
    # a form's own keys
    "longer matrix key first": page(
        "/Contents 4 0 R " + FORM_RESOURCES, b"/Fm0 Do",
        {7: form("/Subtype /Form /MatrixX [1 0 0 1 0 -300] /Matrix [1 0 0 1 0 -100] " + RESOURCES)}),
    "a pattern's matrix in the form's resources": page(
        "/Contents 4 0 R " + FORM_RESOURCES, b"/Fm0 Do",
        {7: form("/Subtype /Form /Resources << /Pattern << /P0 %s >> /Font << /F1 5 0 R >> >> "
                 "/Matrix [1 0 0 1 0 -100]" % SHADING_PATTERN)}),
    "a resource's subtype before the form's": page(
        "/Contents 4 0 R " + FORM_RESOURCES, b"/Fm0 Do",
        {7: form("/Resources << /Properties << /MC0 << /Subtype /Type1 >> >> /Font << /F1 5 0 R >> >> "
                 "/Subtype /Form")}),
    # array elements given by reference
    "crop box element by reference": page("/Contents 4 0 R /CropBox [0 0 612 10 0 R] " + RESOURCES,
                                          objects={10: "750"}),
    "form matrix element by reference": page(
        "/Contents 4 0 R " + FORM_RESOURCES, b"/Fm0 Do",
        {7: form("/Subtype /Form /Matrix [1 0 0 1 0 10 0 R] " + RESOURCES), 10: "-100"}),
    "widths element by reference": page(
        "/Contents 4 0 R " + RESOURCES, b"BT /F1 24 Tf 72 700 Td (Secret Keep) Tj ET",
        {10: "1500"}, font="<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 122 "
                           "/Widths [%s] >>" % " ".join("10 0 R" if code == ord("S") else "600"
                                                         for code in range(32, 123))),
    "type 3 font matrix element by reference": type3_page(),
}


def word_center(box):
    return ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def our_origins(doc, word):
    """Display-space origins of the characters of `word` in our extraction."""
    cs = chars(doc, 0)
    at = "".join(c for c, _, _ in cs).index(word)
    return [tuple(o) for _, o, _ in cs[at : at + len(word)]]


def pdfium_origins(page, word):
    """Display-space origins of the characters of `word` in PDFium's text."""
    at = "".join(c for c, _ in page["chars"]).index(word)
    return [pdfium_display_box((x, y, x, y), page)[:2] for x, y in page["origins"][at : at + len(word)]]


@pytest.mark.parametrize("name", sorted(CASES))
def test_extraction_reads_the_page_as_pdfium_does(tmp_path, name):
    data = CASES[name]
    doc = zelvarn_core.Document(data)
    text = doc.get_text_plain(0)
    assert "Secret" in text and "Keep" in text and "Decoy" not in text, text
    theirs = pdfium_pages(tmp_path, data)[0]
    for word in ("Secret", "Keep"):
        for ours, pdfium in zip(our_origins(doc, word), pdfium_origins(theirs, word)):
            assert abs(ours[0] - pdfium[0]) < 0.5 and abs(ours[1] - pdfium[1]) < 0.5, (word, ours, pdfium)


@pytest.mark.parametrize("name", sorted(CASES))
def test_redaction_removes_what_pdfium_shows_under_the_rectangle(tmp_path, name):
    data = CASES[name]
    rect = pdfium_word_rect(pdfium_pages(tmp_path, data)[0], "Secret", shrink=-1.0)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep"])


@pytest.mark.parametrize("name", sorted(CASES))
def test_insertion_keeps_the_page_and_adds_to_it(tmp_path, name):
    if not SMALL_FONT.exists():
        pytest.skip("the small font fixture is missing")
    fonts = tmp_path / "fonts"
    fonts.mkdir()
    shutil.copy(SMALL_FONT, fonts)
    data = CASES[name]
    request = json.dumps({"0": [{"text": "Way", "rect": [72, 200, 300, 230], "color": [0, 0, 0]}]})
    with_text = zelvarn_core.Document(data).insert_text_to_pages_json(request, str(fonts))
    rects = json.dumps({"0": [{"rect": [300, 300, 400, 400], "color": [255, 0, 0]}]})
    with_rect = zelvarn_core.Document(data).insert_rects_to_pages_json(rects)
    for out, added in ((with_text, "Way"), (with_rect, "")):
        ours = zelvarn_core.Document(out).get_text_plain(0)
        theirs = pdfium_pages(tmp_path, out)[0]["text"]
        for word in ("Secret", "Keep", added):
            assert word in ours and word in theirs, (word, ours, theirs)
        qpdf_check(tmp_path, out)


# The real files that write /Contents[N 0 R], with the page of each that
# was redacted and lost all its text in other readers.
TEXLIVE = pathlib.Path("/usr/share/doc/texlive-doc")
COMPACT_FILES = [
    ("support/texdoc/texdoc.pdf", 1),
    ("support/ketcindy/HowToInstallE.pdf", 0),
    ("support/ketcindy/HowToInstallJ.pdf", 0),
    ("generic/expex-acro/expex-acro.pdf", 0),
]


def pdfium_visible_chars(page):
    return [c for c, _ in page["chars"] if c.strip()]


@pytest.mark.parametrize("path, page_index", COMPACT_FILES, ids=[p for p, _ in COMPACT_FILES])
def test_real_files_with_compact_contents_keep_their_text(tmp_path, path, page_index):
    source = TEXLIVE / path
    if not source.exists():
        pytest.skip("%s is not installed" % source)
    data = source.read_bytes()
    doc = zelvarn_core.Document(data)
    words = [w for w in doc.get_text_plain(page_index).split() if len(w) >= 4 and w.isalpha()]
    assert words, path
    rect = word_rect(doc, page_index, words[0])
    out = doc.redact_pages_bytes({page_index: [rect]})
    # The page keeps its text in PDFium and pdftotext: only the word goes.
    before = pdfium_visible_chars(pdfium_pages(tmp_path, data)[page_index])
    after = pdfium_visible_chars(pdfium_pages(tmp_path, out)[page_index])
    assert 0 < len(before) - len(after) <= len(words[0]) + 1, (path, words[0], len(before), len(after))
    words_before = pdftotext_words(tmp_path, data, page_index)
    words_after = pdftotext_words(tmp_path, out, page_index)
    assert 0 < len(words_before) - len(words_after) <= 2, (path, len(words_before), len(words_after))
    ours_after = zelvarn_core.Document(out).get_text_plain(page_index).split()
    assert ours_after.count(words[0]) == doc.get_text_plain(page_index).split().count(words[0]) - 1
