"""Text and rectangles inserted on pages whose own content leaves the
graphics state unbalanced (a "Q" more than its "q", a "q", a text object,
marked content or a path left open, as damaged or careless producers write
them) land in their boxes for PDFium and for poppler alike, and the page's
own content draws as it did. A page whose content ends inside a token that
never closes (a string, an array, an inline image, a stream cut short) would
swallow whatever follows it: both kinds of insertion refuse it.

Results are rendered by PDFium (render_page) and by poppler (pdftoppm), and
their text read by poppler (pdftotext)."""
import json
import re
import shutil
import subprocess
import zlib

import pytest

import zelvarn_core
from pdf_builder import page_pdf, pages_pdf
from redaction_audit import pdfium_pages
from test_insert_text_limits import fonts  # noqa: F401 (a fixture: a folder holding DejaVu Sans)

HELVETICA = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
HELLO = b"BT /F1 24 Tf 72 600 Td (Hello) Tj ET"
BOX = (100, 100, 300, 130)  # display space: x from 100 to 300, y from 100 to 130 down from the top
STAMP = "STAMP"

UNBALANCED = [
    # A "Q" more than its "q": it pops the state saved before the page's
    # content, and the page's matrix stays in force after it.
    ("stray Q", b"Q 0.5 0 0 0.5 0 0 cm " + HELLO),
    ("stray Q moving", b"Q 1 0 0 1 100 -200 cm " + HELLO),
    ("Q Q", b"Q Q 2 0 0 2 0 0 cm " + HELLO.replace(b"600", b"300")),
    ("open q", b"q 1 0 0 1 100 -200 cm " + HELLO),
    ("open q twice", b"q 0.5 0 0 0.5 0 0 cm q 0 0 1 rg " + HELLO),
    ("open BT", HELLO[:-3]),
    ("open marked content", b"/Span << /ActualText (Secret) >> BDC " + HELLO),
    ("all of them", b"Q 1 0 0 1 50 -50 cm q /P BMC 0.5 0 0 0.5 0 0 cm " + HELLO[:-3]),
    # A path built and never painted: a rectangle's "f" filled it too (red
    # over most of the page, for PDFium and poppler alike).
    ("open path", HELLO + b" 0 0 m 600 0 l 300 500 l"),
    ("open path in a state left open", b"q 1 0 0 1 0 -100 cm " + HELLO + b" 0 0 m 600 0 l 300 500 l"),
    ("open clip path", HELLO + b" 0 0 m 600 0 l 300 500 l W"),
]


def insert(data, kind, fonts):
    doc = zelvarn_core.Document(data)
    if kind == "text":
        item = {"text": STAMP, "rect": list(BOX), "size": 20, "color": [255, 0, 0]}
        return doc.insert_text_to_pages_json(json.dumps({"0": [item]}), fonts)
    return doc.insert_rects_to_pages_json(json.dumps({"0": [{"rect": list(BOX), "color": [255, 0, 0], "pad": 0}]}))


def red_pixels(rgb, width, height, channels):
    """(x, y) of every clearly red pixel."""
    found = []
    for y in range(height):
        row = rgb[y * width * channels : (y + 1) * width * channels]
        for x in range(width):
            r, g, b = row[x * channels : x * channels + 3]
            if r > 200 and g < 90 and b < 90:
                found.append((x, y))
    return found


def pdfium_red(data):
    image = zelvarn_core.Document(data).render_page(0)
    assert image["stride"] == image["width"] * 4
    return red_pixels(image["samples"], image["width"], image["height"], 4)


def poppler_run(tmp_path, tool, data, *arguments):
    if shutil.which(tool) is None:
        pytest.skip("%s is not installed" % tool)
    path = tmp_path / ("in_%d.pdf" % len(list(tmp_path.glob("in_*.pdf"))))
    path.write_bytes(data)
    return subprocess.run([tool, *arguments[:-1], str(path), arguments[-1]], capture_output=True), path


def poppler_red(tmp_path, data):
    out, path = poppler_run(tmp_path, "pdftoppm", data, "-r", "72", "-singlefile", str(tmp_path / "page"))
    assert out.returncode == 0, out.stderr
    image = (tmp_path / "page.ppm").read_bytes()
    # A binary PPM: "P6", width, height, maximum, one white-space byte, the samples.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", image)
    width, height = int(header.group(1)), int(header.group(2))
    return red_pixels(image[header.end():], width, height, 3), out.stderr.decode()


def within_box(pixels, margin=1):
    x0, y0, x1, y1 = BOX
    return all(x0 - margin <= x <= x1 + margin and y0 - margin <= y <= y1 + margin for x, y in pixels)


def covers_box(pixels):
    """The rectangle is drawn whole: every pixel of its inside is red."""
    x0, y0, x1, y1 = BOX
    inside = {(x, y) for x in range(x0 + 1, x1 - 1) for y in range(y0 + 1, y1 - 1)}
    return inside <= set(pixels)


@pytest.mark.parametrize("kind", ["text", "rect"])
@pytest.mark.parametrize("name, content", UNBALANCED, ids=[c[0] for c in UNBALANCED])
def test_what_is_inserted_lands_in_its_box_for_every_reader(tmp_path, fonts, kind, name, content):
    original = page_pdf(612, 792, content, HELVETICA)
    out = insert(original, kind, fonts)
    for pixels in (pdfium_red(out), poppler_red(tmp_path, out)[0]):
        assert pixels and within_box(pixels), name
        if kind == "rect":
            assert covers_box(pixels), name
    # Nothing restores a state that is not there; poppler reads the stamp and
    # the page's own text as PDFium reads the page (poppler itself read
    # nothing of a page after its stray "Q"; an /ActualText left open
    # replaces the page's text, not the stamp).
    assert "Restoring state when no valid states to pop" not in poppler_red(tmp_path, out)[1]
    text = poppler_run(tmp_path, "pdftotext", out, "-layout", "-")[0].stdout.decode().split()
    own = pdfium_pages(tmp_path, original)[0]["text"].split()
    assert sorted(text) == sorted(own + ([STAMP] if kind == "text" else [])), (text, own)


@pytest.mark.parametrize("kind", ["text", "rect"])
@pytest.mark.parametrize("name, content", UNBALANCED, ids=[c[0] for c in UNBALANCED])
def test_the_pages_own_content_draws_as_it_did(fonts, kind, name, content):
    original = page_pdf(612, 792, content, HELVETICA)
    before = zelvarn_core.Document(original).render_page(0)
    after = zelvarn_core.Document(insert(original, kind, fonts)).render_page(0)
    stride = before["stride"]
    x0, y0, x1, y1 = BOX
    for y in range(before["height"]):
        row_before = before["samples"][y * stride : (y + 1) * stride]
        row_after = after["samples"][y * stride : (y + 1) * stride]
        if y0 - 2 <= y <= y1 + 2:
            assert row_after[: (x0 - 2) * 4] == row_before[: (x0 - 2) * 4], (name, y)
            assert row_after[(x1 + 2) * 4 :] == row_before[(x1 + 2) * 4 :], (name, y)
        else:
            assert row_after == row_before, (name, y)


def test_balanced_pages_keep_the_shared_wrappers(fonts):
    # Two balanced pages and one with a stray "Q": the balanced ones list the
    # two wrappers every call writes; the other lists streams of its own.
    data = pages_pdf([(612, 792, HELLO, HELVETICA), (612, 792, b"Q " + HELLO, HELVETICA),
                      (612, 792, b"q Q " + HELLO, HELVETICA)])
    out = zelvarn_core.Document(data).insert_rects_to_pages_json(
        json.dumps({str(i): [{"rect": list(BOX), "color": [255, 0, 0]}] for i in range(3)}))
    update = out[len(data):]
    # Objects 1 to 8 are the document's; 9 and 10 the shared wrappers, 11 to
    # 13 the new content, 14 the stray page's opening stream (its closing
    # one is the shared "Q").
    assert b"/Contents [ 9 0 R 4 0 R 10 0 R 11 0 R ]" in update
    assert b"/Contents [ 14 0 R 6 0 R 10 0 R 12 0 R ]" in update
    assert b"/Contents [ 9 0 R 8 0 R 10 0 R 13 0 R ]" in update
    assert b"14 0 obj\n<< /Length 5 >>\nstream\n\nq\nq\n\nendstream" in update
    assert b"/Size 15 " in update


def cut_short_download():
    """A page whose compressed content stream is the file's last object, the
    file cut off half way through it, as a broken download leaves it: what
    inflates ends inside a string."""
    content = HELLO + b"\n" + b"".join(b"BT /F1 10 Tf 72 %d Td (line %d of the page) Tj ET\n" % (500 - 12 * i, i)
                                       for i in range(30))
    data = zlib.compress(content)
    whole = page_pdf(612, 792, b"", HELVETICA).replace(b"<<  /Length 0 >>\nstream\n\nendstream",
                                                        b"<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(data)
                                                        + data + b"\nendstream")
    start = whole.index(b"stream\n" + data)
    return whole[:start + 7 + len(data) // 2]


# Pages whose content ends inside a token, or at the end of one that closes
# there: (name, page bytes, whether what follows is hidden).
ENDINGS = [
    ("string that never closes", page_pdf(612, 792, HELLO + b" BT /F1 12 Tf 72 500 Td (never closes", HELVETICA),
     True),
    ("array that never closes", page_pdf(612, 792, HELLO + b" BT /F1 12 Tf 72 500 Td [(a) 10 (b)", HELVETICA), True),
    ("inline image without its end", page_pdf(612, 792, HELLO + b" BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02", HELVETICA),
     True),
    ("Flate stream cut short", cut_short_download(), True),
    # Closed by the content's last byte: the wrappers' line feed ends it.
    ("string closed by the last byte", page_pdf(612, 792, HELLO + b" BT /F1 12 Tf 72 500 Td (ends here)", HELVETICA),
     False),
    ("inline image ended by the last bytes", page_pdf(612, 792, HELLO + b" BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI",
                                                      HELVETICA), False),
]


@pytest.mark.parametrize("kind", ["text", "rect"])
@pytest.mark.parametrize("name, data, hidden", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_content_that_hides_what_follows_is_refused(tmp_path, fonts, kind, name, data, hidden):
    assert "Hello" in zelvarn_core.Document(data).get_text_plain(0), name
    if hidden:
        what = "inserted text would not be read" if kind == "text" else "rectangles would not be drawn"
        with pytest.raises(RuntimeError, match=re.escape(
                "Cannot insert: the %s on page 0 (the page's own content is damaged in a way that hides what "
                "follows it)" % what)):
            insert(data, kind, fonts)
        return
    out = insert(data, kind, fonts)
    for pixels in (pdfium_red(out), poppler_red(tmp_path, out)[0]):
        assert pixels and within_box(pixels), name
        if kind == "rect":
            assert covers_box(pixels), name
