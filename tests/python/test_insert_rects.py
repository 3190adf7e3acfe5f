"""Document.insert_rects_to_pages_json: filled rectangles from JSON requests,
saved as one incremental update after the document's own bytes."""
import json
import locale
import re
import shutil
import subprocess
import sys

import pytest

import zelvarn_core
from pdf_builder import make_pdf, page_pdf, pages_pdf

HELVETICA = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
# Leaves a moved coordinate system and a blue fill behind, without q/Q: the
# inserted rectangles must not inherit either.
UNBALANCED = b"BT /F1 24 Tf 72 700 Td (Hello) Tj ET 1 0 0 1 50 50 cm 0 0 1 rg 0 0 100 100 re f"
RED = (255, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def rects(page, *boxes, color=(255, 0, 0), pad=0):
    return json.dumps({str(page): [{"rect": list(b), "color": list(color), "pad": pad} for b in boxes]})


def pixel(result, x, y):
    i = y * result["stride"] + x * 4
    return tuple(result["samples"][i : i + 4])


def qpdf_check(tmp_path, data):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    path = tmp_path / "out.pdf"
    path.write_bytes(data)
    out = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr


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


def test_update_appended_and_valid(tmp_path, capfd):
    original = page_pdf(612, 792, UNBALANCED, HELVETICA)
    doc = zelvarn_core.Document(original)
    out = doc.insert_rects_to_pages_json(json_str=rects(0, (300, 300, 400, 400)))
    assert out.startswith(original) and len(out) > len(original)
    assert b"1.000 0.000 0.000 rg\n300.000 392.000 100.000 100.000 re\nf\n" in out
    qpdf_check(tmp_path, out)
    report = capfd.readouterr().out
    assert re.fullmatch(
        r"Rect Insert Profiling:\n  Streams Gen : \S+s\n  Dict Update : \S+s\n  Save Increm : \S+s\n", report
    ), report
    # The open document is not changed, and the same call gives the same bytes.
    assert doc.insert_rects_to_pages_json(rects(0, (300, 300, 400, 400))) == out


def test_original_content_renders_unchanged_around_the_wrappers():
    original = page_pdf(612, 792, UNBALANCED, HELVETICA)
    before = zelvarn_core.Document(original).render_page(0)
    out = zelvarn_core.Document(original).insert_rects_to_pages_json(rects(0, (300, 300, 400, 400)))
    after = zelvarn_core.Document(out).render_page(0)
    assert pixel(before, 100, 700) == (0, 0, 255, 255)  # the moved blue square
    assert pixel(after, 100, 700) == (0, 0, 255, 255)
    # Red exactly where asked, not moved by the page's cm, not blue.
    assert pixel(after, 302, 302) == RED and pixel(after, 397, 397) == RED
    assert pixel(after, 350, 297) == WHITE and pixel(after, 403, 350) == WHITE
    assert pixel(after, 420, 270) == WHITE
    stride, height = after["stride"], after["height"]
    for y in range(height):
        row_before = before["samples"][y * stride : (y + 1) * stride]
        row_after = after["samples"][y * stride : (y + 1) * stride]
        if 299 <= y <= 401:
            # Outside the rectangle's columns nothing changed.
            assert row_after[: 299 * 4] == row_before[: 299 * 4], y
            assert row_after[401 * 4 :] == row_before[401 * 4 :], y
        else:
            assert row_after == row_before, y
    # The page's text reads the same, by our extraction and by PDFium's.
    assert zelvarn_core.Document(out).get_text_plain(0) == zelvarn_core.Document(original).get_text_plain(0)
    assert pdfium_text(out) == pdfium_text(original) == ["Hello"]


@pytest.mark.parametrize(
    "extra, size, box, inside, outside",
    [
        ("/Rotate 90", (792, 612), (100, 50, 200, 100), (150, 75), (150, 105)),
        ("/CropBox [100 100 400 500]", (300, 400), (10, 10, 50, 50), (30, 30), (55, 30)),
        ("/Rotate 180 /CropBox [0 0 300 400]", (300, 400), (0, 0, 20, 10), (10, 5), (10, 12)),
    ],
)
def test_display_space_matches_the_rendered_page(extra, size, box, inside, outside):
    out = zelvarn_core.Document(page_pdf(612, 792, b"", extra)).insert_rects_to_pages_json(rects(0, box))
    result = zelvarn_core.Document(out).render_page(0)
    assert (result["width"], result["height"]) == size
    assert pixel(result, *inside) == RED
    assert pixel(result, *outside) == WHITE


def test_page_keys_pad_and_clamped_colours():
    doc = zelvarn_core.Document(pages_pdf([(100, 100, b"")] * 4))
    for key in [" 3", "+3", "03"]:
        out = doc.insert_rects_to_pages_json(json.dumps({key: [{"rect": [10, 10, 20, 20], "color": [300, -5, 128]}]}))
        # Pad 2 by default; colours clamped when written.
        assert b"1.000 0.000 0.502 rg\n8.000 78.000 14.000 14.000 re\nf\n" in out
        result = zelvarn_core.Document(out).render_page(3)
        assert pixel(result, 9, 9)[:3] == (255, 0, 128)
        assert zelvarn_core.Document(out).render_page(0)["samples"] == doc.render_page(0)["samples"]
    # A top-level array is the same request as an object keyed 0, 1, ...
    item = {"rect": [1, 1, 5, 5], "color": [0, 0, 0]}
    assert doc.insert_rects_to_pages_json(json.dumps([[], [item]])) == doc.insert_rects_to_pages_json(
        json.dumps({"0": [], "1": [item]})
    )
    # Pages outside the document are skipped; null, {} and [] draw nothing
    # but still write the two wrapper streams.
    empty = doc.insert_rects_to_pages_json("null")
    assert empty == doc.insert_rects_to_pages_json("{}") == doc.insert_rects_to_pages_json("[]")
    assert empty.count(b" 0 obj\n<< /Length 3 >>\nstream\n") == 2
    assert doc.insert_rects_to_pages_json(json.dumps({"-1": [item], "9": [item]})) == empty


@pytest.mark.parametrize(
    "request_text, message",
    [
        ('{"abc": []}', 'page "abc": a page key must be a page number in decimal'),
        ("5", "the request must map page numbers to lists of items (it is a number)"),
        ('{"99999999999": []}', 'page "99999999999": the page number is out of range'),
        ('{"0": [{"color": [0, 0, 0]}]}', 'page "0", item 0: "rect" must be a list of four numbers (it is missing)'),
        ('{"0": [{"rect": [0, 0, 1, 1]}]}', 'page "0", item 0: "color" must be a list of three numbers (it is missing)'),
        ('{"0": [{"rect": [0, 0, 1], "color": [0, 0, 0]}]}',
         'page "0", item 0: "rect" must be a list of four numbers (it has 3 elements)'),
        ('{"0": [{"rect": "0 0 1 1", "color": [0, 0, 0]}]}',
         'page "0", item 0: "rect" must be a list of four numbers (it is a string)'),
        ('{"0": [{"rect": [0, 0, 1, 1], "pad": "2", "color": [0, 0, 0]}]}',
         'page "0", item 0: "pad" must be a number (it is a string)'),
        ('{"0": [7]}', 'page "0", item 0: an item must be an object (it is a number)'),
        ('{"0": [null]}', 'page "0", item 0: "rect" must be a list of four numbers (it is missing)'),
    ],
)
def test_request_errors(request_text, message):
    doc = zelvarn_core.Document(page_pdf(100, 100))
    with pytest.raises(RuntimeError) as error:
        doc.insert_rects_to_pages_json(request_text)
    assert str(error.value) == "JSON parse error: " + message


def test_syntax_errors_and_argument_types():
    doc = zelvarn_core.Document(page_pdf(100, 100))
    for text in ["{", "{} x", "/* c */ {}"]:
        with pytest.raises(RuntimeError, match=r"^JSON parse error: \[json\.exception\.parse_error\."):
            doc.insert_rects_to_pages_json(text)
    with pytest.raises(TypeError):
        doc.insert_rects_to_pages_json("\ud800")
    with pytest.raises(TypeError):
        doc.insert_rects_to_pages_json(None)
    with pytest.raises(TypeError):
        doc.insert_rects_to_pages_json("{}", "fonts")
    assert doc.insert_rects_to_pages_json(b"{}").startswith(page_pdf(100, 100))


def test_document_from_a_path(tmp_path):
    original = page_pdf(200, 200, b"0 g 0 0 10 10 re f")
    path = tmp_path / "in.pdf"
    path.write_bytes(original)
    out = zelvarn_core.Document(str(path)).insert_rects_to_pages_json(rects(0, (0, 0, 10, 10)))
    assert out == zelvarn_core.Document(original).insert_rects_to_pages_json(rects(0, (0, 0, 10, 10)))
    assert path.read_bytes() == original


def test_encrypted_document_is_refused():
    data = make_pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>", "<< /Filter /Standard >>"])
    data = data.replace(b"/Root 1 0 R", b"/Root 1 0 R /Encrypt 4 0 R")
    doc = zelvarn_core.Document(data)
    assert doc.is_encrypted()
    with pytest.raises(RuntimeError, match=r"^Cannot insert into an encrypted document$"):
        doc.insert_rects_to_pages_json(rects(0, (0, 0, 1, 1)))


def test_bad_contents_value_fails_the_call():
    data = make_pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Contents (x) /Parent 2 0 R >>"])
    with pytest.raises(RuntimeError, match=r"^Cannot insert: the /Contents value \"\(x\) /Parent 2 0 R >>\" "
                       r"of a page cannot take new content$"):
        zelvarn_core.Document(data).insert_rects_to_pages_json(rects(0, (0, 0, 1, 1)))


def test_huge_coordinates_are_refused_not_written_as_inf():
    doc = zelvarn_core.Document(page_pdf(100, 100))
    with pytest.raises(RuntimeError) as error:
        doc.insert_rects_to_pages_json('{"0": [{"rect": [1, 1, 5, 5], "color": [0, 0, 0], "pad": 0},'
                                       ' {"rect": [1e39, 0, 5, 5], "color": [0, 0, 0]}]}')
    assert str(error.value) == ("Cannot insert: the rectangle of page 0, item 1 reaches beyond what a page can hold "
                                "(a page is at most 14400 pt on a side)")


def test_numbers_are_written_with_a_point_in_any_locale():
    saved = locale.setlocale(locale.LC_NUMERIC)
    try:
        locale.setlocale(locale.LC_NUMERIC, "de_DE.UTF-8")
    except locale.Error:
        pytest.skip("de_DE.UTF-8 is not installed")
    try:
        out = zelvarn_core.Document(page_pdf(100, 100)).insert_rects_to_pages_json(rects(0, (1.5, 2.25, 3, 4)))
    finally:
        locale.setlocale(locale.LC_NUMERIC, saved)
    assert b"1.000 0.000 0.000 rg\n1.500 96.000 1.500 1.750 re\nf\n" in out
