"""Document.insert_text_to_pages_json and insert_text_to_pages_fit_spacing_json:
text from JSON requests set in fonts from a font folder, saved as an
incremental update and written again by PDFium."""
import json
import locale
import pathlib
import re
import shutil
import subprocess
import sys
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, page_pdf, pages_pdf

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "data" / "fonts"
FONTS = {
    "dejavu-small": FIXTURES / "DejaVuSans-Small.ttf",
    "cjk-small": FIXTURES / "NotoSansCJKjp-Small.otf",
    "dejavu": pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
    "arabic": pathlib.Path("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"),
    "hebrew": pathlib.Path("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf"),
    "liberation": pathlib.Path("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"),
    "nimbus-otf": pathlib.Path("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
}
HELVETICA = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
OLD_TEXT = b"BT /F1 24 Tf 72 700 Td (Old) Tj ET"
REPORT = re.compile(
    r"Text Insert Profiling:\n  Font Resolve: \S+s\n  Font Subset : \S+s\n  Pages Loop  : \S+s\n"
    r"  Dict Update : \S+s\n  Save Increm : \S+s\n"
)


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


def text_items(page, *items):
    return json.dumps({str(page): [dict({"color": [0, 0, 0]}, **item) for item in items]})


def one_text(text, rect=(72, 72, 500, 100), **extra):
    return text_items(0, dict({"text": text, "rect": list(rect)}, **extra))


def pdfium_text(data):
    """Page texts as PDFium reads them, in another process."""
    code = (
        "import json, sys, pypdfium2 as pdfium\n"
        "doc = pdfium.PdfDocument(sys.stdin.buffer.read())\n"
        "print(json.dumps([page.get_textpage().get_text_range() for page in doc]))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], input=data, capture_output=True)
    assert out.returncode == 0, out.stderr.decode()
    return json.loads(out.stdout)


def qpdf_check(tmp_path, data):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    path = tmp_path / "out.pdf"
    path.write_bytes(data)
    out = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr


def without_id(data):
    """PDFium gives a file without /ID a new random one on every save."""
    return re.sub(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]", b"", data)


def chars(data, page=0):
    return [
        c
        for block in zelvarn_core.Document(data).get_rawdict(page)["blocks"]
        for line in block["lines"]
        for span in line["spans"]
        for c in span["chars"]
    ]


def dark_pixels(result, box):
    x0, y0, x1, y1 = box
    stride, samples = result["stride"], result["samples"]
    points = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = y * stride + x * 4
            if samples[i] < 128 and samples[i + 1] < 128 and samples[i + 2] < 128:
                points.append((x, y))
    return points


@pytest.mark.parametrize(
    "fonts, text",
    [
        (["dejavu"], "The quick brown fox, 12.5% (whole TrueType)"),
        (["nimbus-otf"], "Hello, World: a CFF subset"),
        (["arabic"], "مرحبا بالعالم"),
        (["hebrew", "liberation"], "שלום 123 עולם"),
        (["cjk-small"], "世界日本語"),
        (["dejavu-small", "cjk-small"], "Way 世界"),
    ],
    ids=["latin-truetype", "latin-cff-subset", "arabic", "hebrew-digits", "cjk", "latin-cjk-fallback"],
)
def test_inserted_text_reads_back(tmp_path, font_dir, capfd, fonts, text):
    original = page_pdf(612, 792)
    out = zelvarn_core.Document(original).insert_text_to_pages_json(one_text(text), font_dir(*fonts))
    assert out.startswith(b"%PDF") and out != original
    assert zelvarn_core.Document(out).get_text_plain(0) == text
    assert pdfium_text(out) == [text]
    qpdf_check(tmp_path, out)
    assert REPORT.fullmatch(capfd.readouterr().out)


def test_right_to_left_text_is_right_aligned(font_dir):
    fonts = font_dir("hebrew", "liberation")
    doc = zelvarn_core.Document(page_pdf(612, 792))
    hebrew = chars(doc.insert_text_to_pages_json(one_text("שלום 42", (100, 100, 400, 130)), fonts))
    assert max(c["bbox"][2] for c in hebrew) == pytest.approx(400, abs=0.5)
    assert min(c["bbox"][0] for c in hebrew) > 300
    latin = chars(doc.insert_text_to_pages_json(one_text("Hello 42", (100, 100, 400, 130)), fonts))
    assert min(c["bbox"][0] for c in latin) == pytest.approx(100, abs=0.5)


def test_long_line_fits_by_size_or_by_horizontal_scaling(font_dir):
    fonts = font_dir("dejavu")
    doc = zelvarn_core.Document(page_pdf(612, 792))
    request = one_text("The quick brown fox jumps", (100, 100, 200, 130))
    by_size = chars(doc.insert_text_to_pages_json(request, fonts))
    by_scaling = chars(doc.insert_text_to_pages_fit_spacing_json(request, fonts))
    unfitted = chars(doc.insert_text_to_pages_json(one_text("The quick brown fox jumps", (100, 100, 500, 130)), fonts))
    for fitted in (by_size, by_scaling):
        assert len(fitted) == 25
        assert min(c["bbox"][0] for c in fitted) == pytest.approx(100, abs=0.01)
        assert max(c["bbox"][2] for c in fitted) == pytest.approx(200, abs=0.01)

    def height(cs):
        return max(c["bbox"][3] for c in cs) - min(c["bbox"][1] for c in cs)

    # Scaling keeps the glyphs' height, a smaller size does not.
    assert height(by_scaling) == pytest.approx(height(unfitted), rel=0.01)
    assert height(by_size) < 0.7 * height(unfitted)
    # A request that fits is the same in both methods.
    short = one_text("fox", (100, 100, 200, 130))
    assert without_id(doc.insert_text_to_pages_json(short, fonts)) == without_id(
        doc.insert_text_to_pages_fit_spacing_json(short, fonts)
    )


def test_synthetic_bold_and_italic(font_dir):
    fonts = font_dir("dejavu")
    doc = zelvarn_core.Document(page_pdf(300, 100))
    box = (10, 10, 290, 90)

    def render(**style):
        out = doc.insert_text_to_pages_json(one_text("Hamburgefonts", (10, 20, 290, 80), size=36, **style), fonts)
        assert pdfium_text(out) == ["Hamburgefonts"]
        return dark_pixels(zelvarn_core.Document(out).render_page(0), box)

    regular, bold, italic = render(), render(bold=True), render(italic=True)
    assert len(bold) > 1.15 * len(regular)

    def lean(points):
        ys = sorted(y for _, y in points)
        top = [x for x, y in points if y < ys[len(ys) // 4]]
        bottom = [x for x, y in points if y > ys[3 * len(ys) // 4]]
        return sum(top) / len(top) - sum(bottom) / len(bottom)

    # Sheared: the upper part of the line moves right of the lower part.
    assert lean(italic) > lean(regular) + 2


def test_multiline_requests_break_inside_the_box(font_dir):
    fonts = font_dir("dejavu")
    out = zelvarn_core.Document(page_pdf(612, 792)).insert_text_to_pages_json(
        one_text("one two three four five six", (100, 100, 180, 200), multiline=True), fonts
    )
    lines = zelvarn_core.Document(out).get_text_plain(0).split("\n")
    assert len(lines) >= 3 and " ".join(l.strip() for l in lines) == "one two three four five six"
    assert max(c["bbox"][2] for c in chars(out)) <= 180.5


def test_timing_report_and_no_fonts_message_at_descriptor_level(tmp_path, font_dir, capfd):
    doc = zelvarn_core.Document(page_pdf(100, 100))
    doc.insert_text_to_pages_json(one_text("a", (0, 0, 100, 20)), font_dir("dejavu-small"))
    captured = capfd.readouterr()
    assert REPORT.fullmatch(captured.out), captured.out
    assert captured.err == ""
    empty = tmp_path / "no fonts here"
    empty.mkdir()
    # Text to draw without a font is refused (returning the input would
    # report it inserted); a request with nothing to draw gives the input.
    with pytest.raises(RuntimeError, match='^Cannot insert: no usable font in "%s"$' % re.escape(str(empty))):
        doc.insert_text_to_pages_json(one_text("a"), str(empty))
    captured = capfd.readouterr()
    assert captured.out == ""
    assert captured.err == "No fonts found in user dir '%s' and no built-in fonts available.\n" % empty
    assert doc.insert_text_to_pages_json(one_text(""), str(empty)) == page_pdf(100, 100)
    assert capfd.readouterr().err == "No fonts found in user dir '%s' and no built-in fonts available.\n" % empty


def test_empty_requests_return_the_documents_own_bytes(tmp_path, font_dir, capfd):
    fonts = font_dir("dejavu-small")
    original = page_pdf(100, 100)
    doc = zelvarn_core.Document(original)
    for request in ["{}", "[]", "null"]:
        assert doc.insert_text_to_pages_json(request, fonts) == original
        assert doc.insert_text_to_pages_fit_spacing_json(request) == original
    assert capfd.readouterr().out == ""
    # A document from a path gives the bytes it read when it was opened,
    # whatever became of its file.
    path = tmp_path / "in.pdf"
    path.write_bytes(original)
    from_path = zelvarn_core.Document(str(path))
    path.write_bytes(b"changed since it was opened")
    assert from_path.insert_text_to_pages_json("{}", fonts) == original
    path.unlink()
    assert from_path.insert_text_to_pages_json("{}", fonts) == original
    # A document opened from empty bytes has nothing to give back.
    assert zelvarn_core.Document(b"").insert_text_to_pages_json("{}", fonts) == b""


def test_result_pdfium_cannot_load_is_returned_as_the_engine_wrote_it(font_dir):
    # No "%PDF" header: our reader opens it, PDFium refuses it.
    original = page_pdf(612, 792).replace(b"%PDF-1.7", b"%XYZ-1.7")
    out = zelvarn_core.Document(original).insert_text_to_pages_json(one_text("Way"), font_dir("dejavu-small"))
    assert out.startswith(original) and len(out) > len(original)
    assert zelvarn_core.Document(out).get_text_plain(0) == "Way"


def test_result_is_pdfiums_complete_rewrite(tmp_path, font_dir):
    original = page_pdf(612, 792, OLD_TEXT, HELVETICA)
    doc = zelvarn_core.Document(original)
    out = doc.insert_text_to_pages_json(one_text("Way", (72, 300, 500, 330)), font_dir("dejavu-small"))
    # PDFium writes a whole new file, not the old bytes and an update.
    assert not out.startswith(original)
    assert out.count(b"%%EOF") == 1
    assert pdfium_text(out)[0].split() == ["Old", "Way"]
    assert zelvarn_core.Document(out).get_text_plain(0) == "Old\nWay"
    qpdf_check(tmp_path, out)
    # The open document is unchanged, and the same call gives the same bytes.
    again = doc.insert_text_to_pages_json(one_text("Way", (72, 300, 500, 330)), font_dir("dejavu-small"))
    assert without_id(again) == without_id(out)


@pytest.mark.parametrize(
    "page_resources, pages_resources, object_4",
    [
        ("/Resources << /Font << /F1 5 0 R >> >>", "", None),
        ("/Resources 4 0 R", "", "<< /Font << /F1 5 0 R >> >>"),
        ("", "/Resources << /Font << /F1 5 0 R >> >>", None),
        ("/Resources << /Font 4 0 R >>", "", "<< /F1 5 0 R >>"),
        ("", "", None),
        ("/Resources << /FontX 4 0 R /Font << /F1 5 0 R >> >>", "", "<< >>"),
    ],
    ids=["inline", "indirect", "inherited", "indirect-font", "missing", "fontx-key"],
)
def test_resources_wherever_the_page_keeps_them(tmp_path, font_dir, page_resources, pages_resources, object_4):
    # 1 catalog, 2 Pages, 3 the page, 4 what the case names, 5 Helvetica, 6 content.
    original = make_pdf(
        [
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 %s >>" % pages_resources,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R %s >>" % page_resources,
            object_4 or "null",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            b"<< /Length %d >>\nstream\n" % len(OLD_TEXT) + OLD_TEXT + b"\nendstream",
        ]
    )
    out = zelvarn_core.Document(original).insert_text_to_pages_json(
        one_text("Way", (300, 300, 500, 330)), font_dir("dejavu-small")
    )
    # Read by PDFium: the new font is found in the page's resources and the
    # old text is still there.
    assert pdfium_text(out) == ["Old\r\nWay"]
    qpdf_check(tmp_path, out)


def test_original_content_renders_unchanged_around_the_wrappers(font_dir):
    # Leaves a moved coordinate system and a blue fill behind, without q/Q.
    unbalanced = OLD_TEXT + b" 1 0 0 1 50 50 cm 0 0 1 rg 0 0 100 100 re f"
    original = page_pdf(612, 792, unbalanced, HELVETICA)
    before = zelvarn_core.Document(original).render_page(0)
    out = zelvarn_core.Document(original).insert_text_to_pages_json(
        one_text("WWWW", (300, 300, 500, 340), size=30, color=[255, 0, 0]), font_dir("dejavu-small")
    )
    after = zelvarn_core.Document(out).render_page(0)
    stride = after["stride"]
    changed_rows = set()
    for y in range(after["height"]):
        row_before = before["samples"][y * stride : (y + 1) * stride]
        row_after = after["samples"][y * stride : (y + 1) * stride]
        if row_after != row_before:
            changed_rows.add(y)
            # Only columns under the text box changed.
            assert row_after[: 299 * 4] == row_before[: 299 * 4], y
            assert row_after[501 * 4 :] == row_before[501 * 4 :], y
    assert changed_rows and min(changed_rows) >= 299 and max(changed_rows) <= 341
    # Red, not the blue the old content left behind, and not moved by its cm.
    reds = [
        (x, y)
        for y in range(300, 341)
        for x in range(300, 500)
        if after["samples"][y * stride + x * 4 : y * stride + x * 4 + 3] == b"\xff\x00\x00"
    ]
    assert reds


def test_request_with_a_size_that_is_not_finite_is_refused(font_dir):
    # It drew nothing, and the call reported it inserted.
    for size in [1e39, -1e39, 1e300]:
        with pytest.raises(RuntimeError) as error:
            zelvarn_core.Document(page_pdf(612, 792)).insert_text_to_pages_json(
                text_items(
                    0,
                    {"text": "Way", "rect": [72, 200, 500, 230]},
                    {"text": "Too big", "rect": [72, 72, 500, 100], "size": size},
                ),
                font_dir("dejavu-small"),
            )
        assert str(error.value) == "Cannot insert: the size of page 0, item 1 is beyond what a float holds (3.4e+38)"
    # A rectangle beyond what a page can hold is refused too.
    with pytest.raises(RuntimeError, match=r"^Cannot insert: the rectangle of page 0, item 1 reaches beyond"):
        zelvarn_core.Document(page_pdf(612, 792)).insert_text_to_pages_json(
            text_items(0, {"text": "Way", "rect": [72, 200, 500, 230]}, {"text": "Way", "rect": [1e39, 72, 500, 100]}),
            font_dir("dejavu-small"),
        )


def test_pages_outside_the_document_are_skipped(font_dir):
    original = pages_pdf([(100, 100, b""), (100, 100, b"")])
    out = zelvarn_core.Document(original).insert_text_to_pages_json(
        json.dumps({"-1": [{"text": "a", "rect": [0, 0, 100, 20], "color": [0, 0, 0]}],
                    "1": [{"text": "Way", "rect": [0, 0, 100, 20], "color": [0, 0, 0]}],
                    "7": [{"text": "o", "rect": [0, 0, 100, 20], "color": [0, 0, 0]}]}),
        font_dir("dejavu-small"),
    )
    assert pdfium_text(out) == ["", "Way"]


def test_encrypted_document_is_refused(font_dir):
    data = make_pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", "<< /Filter /Standard >>"])
    data = data.replace(b"/Root 1 0 R", b"/Root 1 0 R /Encrypt 4 0 R")
    doc = zelvarn_core.Document(data)
    with pytest.raises(RuntimeError, match=r"^Cannot insert into an encrypted document$"):
        doc.insert_text_to_pages_json(one_text("a"), font_dir("dejavu-small"))


@pytest.mark.parametrize(
    "request_text, message",
    [
        ('{"abc": []}', 'page "abc": a page key must be a page number in decimal'),
        ('{"99999999999": []}', 'page "99999999999": the page number is out of range'),
        ('{"0": [7]}', 'page "0", item 0: an item must be an object (it is a number)'),
        ('{"0": [{"rect": [0, 0, 1, 1]}]}', 'page "0", item 0: "color" must be a list of three numbers (it is missing)'),
        ('{"0": [{"rect": [0, 0, 1, 1], "color": [0, 0, 0], "bold": 1}]}',
         'page "0", item 0: "bold" must be true or false (it is a number)'),
        ('{"0": [{"rect": [0, 0, 1, 1], "color": [0, 0, 0], "text": null}]}',
         'page "0", item 0: "text" must be a string (it is null)'),
    ],
)
def test_request_errors(request_text, message):
    doc = zelvarn_core.Document(page_pdf(100, 100))
    for method in (doc.insert_text_to_pages_json, doc.insert_text_to_pages_fit_spacing_json):
        with pytest.raises(RuntimeError) as error:
            method(request_text)
        assert str(error.value) == "JSON parse error: " + message


def test_keywords_and_defaults(font_dir, capfd):
    doc = zelvarn_core.Document(page_pdf(100, 100))
    fonts = font_dir("dejavu-small")
    assert doc.insert_text_to_pages_json(json_str="{}") == doc.insert_text_to_pages_json("{}", fonts_dir="")
    a = doc.insert_text_to_pages_fit_spacing_json(json_str=one_text("a", (0, 0, 100, 20)), fonts_dir=fonts)
    assert zelvarn_core.Document(a).get_text_plain(0) == "a"
    with pytest.raises(TypeError):
        doc.insert_text_to_pages_json("{}", None)
    with pytest.raises(TypeError):
        doc.insert_text_to_pages_json("\ud800")


def inserted_content(data):
    """The decoded content stream that text insertion added."""
    for match in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S):
        try:
            decoded = zlib.decompress(match.group(1))
        except zlib.error:
            continue
        if decoded.startswith(b"q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n"):
            return decoded
    return None


def test_numbers_are_written_with_a_point_in_any_locale(font_dir):
    fonts = font_dir("dejavu-small")
    doc = zelvarn_core.Document(page_pdf(612, 792))
    request = one_text("ao", (72.5, 100.25, 300, 120), size=10.5, color=[255, 0, 128], bold=True)
    expected = inserted_content(doc.insert_text_to_pages_json(request, fonts))
    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
    except locale.Error:
        pytest.skip("de_DE.UTF-8 is not installed")
    try:
        written = inserted_content(doc.insert_text_to_pages_json(request, fonts))
    finally:
        locale.setlocale(locale.LC_ALL, saved)
    assert written == expected
    assert b"1.000 0.000 0.502 rg\n2 Tr\n" in written and b"0.3150 w\n" in written
    assert b"," not in written
