"""Redaction's last check: before returning, PDFium reads each redacted page
of the input and of the result; where PDFium still finds a glyph under a
rectangle, or misses one that lay clear of them, the call raises
RuntimeError naming the page and the glyph, and writes nothing."""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import zelvarn_core
from pdf_builder import pages_pdf, stream
from redaction_audit import (HELVETICA, intersects, ordered, pdfium_display_box, pdfium_pages, pdfium_word_rect,
                             text_pdf, word_rect)

pytest.importorskip("pypdfium2")

REFUSED = "redaction check failed: page %d: the redaction would "
LEAK = r'redaction check failed: page %d: the redaction would leave "%s" \(U\+%04X\) at \([-0-9.]+, [-0-9.]+, ' \
       r'[-0-9.]+, [-0-9.]+\) under a redaction rectangle$'
DAMAGE = r'redaction check failed: page %d: the redaction would move or remove "%s" \(U\+%04X\) at ' \
         r'\([-0-9.]+, [-0-9.]+, [-0-9.]+, [-0-9.]+\), clear of the redaction rectangles$'


def leak(page, char):
    return LEAK % (page, re.escape(char), ord(char))


def damage(page, char):
    return DAMAGE % (page, re.escape(char), ord(char))


# /Rotate 45: our pages turn by the nearest quarter (a quarter turn here),
# PDFium's by whole quarters below it (none). A rectangle placed on the page
# as we display it lies elsewhere on the page PDFium displays, whatever the
# rest of the engine reads alike.
def rotated_45(content):
    return text_pdf([(content, "/Rotate 45")])


# Our "AAAA" runs down the page we display; the rectangle over its first
# glyph lies on "BBBB" where PDFium displays the page.
LEAKING_CONTENT = b"BT /F1 10 Tf 300 300 Td (AAAA) Tj ET BT /F1 10 Tf 300 488 Td (BBBB) Tj ET"
LEAKING = rotated_45(LEAKING_CONTENT)
LEAKING_RECT = (295, 296, 330, 306)
# The rectangle over our "SECRET" covers nothing where PDFium displays the
# page, where "SECRET" lies clear of it.
DAMAGING_CONTENT = b"BT /F1 10 Tf 72 600 Td (SECRET) Tj ET BT /F1 10 Tf 72 100 Td (Other) Tj ET"
DAMAGING = rotated_45(DAMAGING_CONTENT)


def damaging_rect():
    return word_rect(zelvarn_core.Document(DAMAGING), 0, "SECRET")


def redact_with(method, data, page_rects, target):
    """Redacts through `method`; the file methods write `target`."""
    doc = zelvarn_core.Document(data)
    if method == "redact_pages_bytes":
        return doc.redact_pages_bytes(page_rects)
    if method == "redact_pages":
        doc.redact_pages(str(target), page_rects)
    else:
        ((page, rects),) = page_rects.items()
        doc.redact_rects(str(target), page, rects)
    return target.read_bytes()


METHODS = ["redact_pages_bytes", "redact_pages", "redact_rects"]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("existing", [True, False], ids=["existing target", "new target"])
def test_text_pdfium_still_reads_under_a_rectangle_is_refused(tmp_path, method, existing):
    before = pdfium_pages(tmp_path, LEAKING)[0]
    under = [c for c, b in before["chars"] if intersects(pdfium_display_box(b, before), LEAKING_RECT)]
    assert set(under) == {"B"}  # PDFium's own reading puts "BBBB" there
    target = tmp_path / "out.pdf"
    if existing:
        target.write_bytes(b"old content")
    with pytest.raises(RuntimeError, match=leak(0, "B")):
        redact_with(method, LEAKING, {0: [LEAKING_RECT]}, target)
    assert (target.read_bytes() == b"old content") if existing else not target.exists()
    assert sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".pdf" and p.name.startswith("out")) == (
        ["out.pdf"] if existing else [])


@pytest.mark.parametrize("method", METHODS)
def test_text_pdfium_reads_clear_of_the_rectangles_that_goes_is_refused(tmp_path, method):
    rect = damaging_rect()
    before = pdfium_pages(tmp_path, DAMAGING)[0]
    assert not [c for c, b in before["chars"] if c.strip() and intersects(pdfium_display_box(b, before), rect)]
    target = tmp_path / "out.pdf"
    target.write_bytes(b"old content")
    with pytest.raises(RuntimeError, match=damage(0, "S")):
        redact_with(method, DAMAGING, {0: [rect]}, target)
    assert target.read_bytes() == b"old content"


# A Type 3 font without text: PDFium reads the squares it draws at codes
# 9, 10 and 13 as those control codes (object 5 is the square's procedure).
SQUARES = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           "/CharProcs << /sq 5 0 R >> /Encoding << /Type /Encoding /Differences [9 /sq /sq 13 /sq] >> "
           "/FirstChar 9 /LastChar 13 /Widths [600 600 0 0 600] >>")
SQUARE = stream("", b"600 0 0 0 600 700 d1 0 0 600 700 re f")


@pytest.mark.parametrize("code", [b"\x09", b"\x0a", b"\x0d"], ids=["tab", "line feed", "carriage return"])
def test_a_glyph_pdfium_reads_as_a_control_code_is_weighed(tmp_path, code):
    # The squares stand where "BBBB" stands in LEAKING: under the rectangle
    # as PDFium displays the page.
    squares = b"<%s>" % (code * 4).hex().encode()
    content = LEAKING_CONTENT.replace(b"/F1 10 Tf 300 488 Td (BBBB)", b"/F2 10 Tf 300 488 Td " + squares)
    data = text_pdf([(content, "/Rotate 45")], fonts=(HELVETICA, SQUARES), extra_objects=[SQUARE])
    before = pdfium_pages(tmp_path, data)[0]
    assert [c for c, b in before["chars"] if intersects(pdfium_display_box(b, before), LEAKING_RECT)] == [
        code.decode()] * 4
    with pytest.raises(RuntimeError,
                       match=r"^redaction check failed: page 0: the redaction would leave U\+%04X at " % code[0]):
        zelvarn_core.Document(data).redact_pages_bytes({0: [LEAKING_RECT]})
    # Where both read the page alike, the squares under a rectangle go
    # without an alarm, and those clear of it stay.
    plain = text_pdf([b"BT /F2 20 Tf 72 600 Td %s Tj ET" % squares], fonts=(HELVETICA, SQUARES), extra_objects=[SQUARE])
    after = pdfium_pages(tmp_path, zelvarn_core.Document(plain).redact_pages_bytes({0: [(70, 175, 93, 200)]}))[0]
    assert [round(b[0]) for c, b in after["chars"] if c == code.decode()] == [96, 108]


def test_the_first_page_in_page_order_is_named(tmp_path):
    sound = b"BT /F1 10 Tf 72 700 Td (Sound page) Tj ET"
    pages = [sound, (LEAKING_CONTENT, "/Rotate 45"), sound, (DAMAGING_CONTENT, "/Rotate 45")]
    data = text_pdf(pages)
    doc = zelvarn_core.Document(data)
    sound_rect = word_rect(doc, 0, "Sound")
    secret_rect = word_rect(doc, 3, "SECRET")
    # Pages without a rectangle are not read.
    assert doc.redact_pages_bytes({0: [sound_rect], 2: [sound_rect]})
    with pytest.raises(RuntimeError, match=damage(3, "S")):
        doc.redact_pages_bytes({0: [sound_rect], 3: [secret_rect]})
    with pytest.raises(RuntimeError, match=leak(1, "B")):
        doc.redact_pages_bytes({3: [secret_rect], 1: [LEAKING_RECT], 0: [sound_rect]})
    # Pages past the document are passed over, as the redaction passes over them.
    assert doc.redact_pages_bytes({0: [sound_rect], 7: [LEAKING_RECT]})



# ---- pages our engine reads otherwise than PDFium ----

# Each redacts where PDFium shows "secret". Today the engine misreads each
# page, and the check refuses the result; once the engine reads the page as
# PDFium does, the result must be sound as PDFium reads it. Either way no
# redaction returns text PDFium still shows under the rectangle.
DIRECT_FONT = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
MISREAD = {
    # NUL is white space between the operands of Td.
    "NUL inside Td": text_pdf([b"BT /F1 10 Tf 72\x00640 Td (a secret word) Tj ET BT /F1 10 Tf 72 100 Td (Other) Tj ET"]),
    # A font dictionary written inside the resources rather than as an object.
    "direct font dictionary": pages_pdf([(612, 792, b"BT /F1 10 Tf 72 700 Td (Keep these secret words) Tj ET",
                                          DIRECT_FONT)]),
}


def pdfium_clear_chars(page, rects):
    """PDFium's glyphs (text and display box) whose boxes, grown by a point,
    meet none of `rects`."""
    def grown(b):
        return (b[0] - 1, b[1] - 1, b[2] + 1, b[3] + 1)
    out = []
    for c, b in page["chars"]:
        box = ordered(pdfium_display_box(b, page))
        if c.strip() and not any(intersects(grown(box), r) for r in rects):
            out.append((c, box))
    return out


@pytest.mark.parametrize("name", list(MISREAD))
def test_a_page_read_otherwise_than_pdfium_is_refused_or_redacted_as_pdfium_reads_it(tmp_path, name):
    data = MISREAD[name]
    before = pdfium_pages(tmp_path, data)[0]
    assert "secret" in before["text"]
    rect = pdfium_word_rect(before, "secret", shrink=0.5)
    target = tmp_path / "out.pdf"
    target.write_bytes(b"old content")
    try:
        zelvarn_core.Document(data).redact_pages(str(target), {0: [rect]})
    except RuntimeError as error:
        assert str(error).startswith(REFUSED % 0), error
        assert target.read_bytes() == b"old content"
        return
    after = pdfium_pages(tmp_path, target.read_bytes())[0]
    assert "secret" not in after["text"]
    remaining = pdfium_clear_chars(after, [])
    for c, box in pdfium_clear_chars(before, [rect]):
        assert any(c == d and all(abs(x - y) <= 0.2 for x, y in zip(box, other)) for d, other in remaining), (c, box)


def test_a_page_whose_forms_pdfium_cannot_be_asked_to_read_is_refused(tmp_path):
    # A form that draws itself twice at every level: PDFium would draw it
    # forty levels deep and hold every draw.
    form = ("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Fm 4 0 R >> >> "
            "/Length 11 >>\nstream\n/Fm Do /Fm Do\nendstream")
    data = text_pdf([b"BT /F1 12 Tf 72 700 Td (a secret line) Tj ET /Fm Do"], extra_objects=[form],
                    page_extra="/XObject << /Fm 4 0 R >>")
    doc = zelvarn_core.Document(data)
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match="^redaction check failed: page 0 draws forms, as PDFium draws them, past "
                                           "the bounds it can be asked to read$"):
        doc.redact_pages(str(target), {0: [word_rect(doc, 0, "secret")]})
    assert not target.exists()


# ---- results that read with the input's pages ----

DAMAGED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "damaged")


def read_data(name):
    with open(os.path.join(DAMAGED, name), "rb") as f:
        return f.read()


@pytest.mark.parametrize("method", METHODS)
def test_a_stream_keyword_misspelt_keeps_the_cross_reference_of_the_result(tmp_path, method):
    # This engine reads the damaged page's "stream" inside its "endstream",
    # so its data runs over the cross-reference table and trailer; blanking
    # it as superseded content left a result read with no page at all.
    data = read_data("reportlab_misspelt_stream.pdf")
    out = redact_with(method, data, {0: [(72, 85, 200, 100)]}, tmp_path / "out.pdf")
    assert zelvarn_core.Document(out).page_count() == 1
    assert len(pdfium_pages(tmp_path, out)) == 1
    xref = data.rindex(b"\nxref\n")
    assert out[xref:len(data)] == data[xref:]


@pytest.mark.parametrize("method", METHODS)
def test_a_result_that_pdfium_reads_with_other_pages_is_refused(tmp_path, method):
    # The cross-reference lost, two copies of the page tree's number: this
    # engine reads 2 pages, PDFium 3; the update's own cross-reference made
    # PDFium read the result with 2.
    data = read_data("reportlab_two_page_trees.pdf")
    assert zelvarn_core.Document(data).page_count() == 2
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match=r"^redaction check failed: PDFium reads the redacted document with 2 "
                                           r"pages, the input with 3$"):
        redact_with(method, data, {0: [(72, 85, 200, 100)]}, target)
    assert not target.exists()


def test_pdfium_missing_refuses_redaction_naming_what_is_missing(tmp_path):
    code = ("import sys, zelvarn_core\n"
            "doc = zelvarn_core.Document(open(sys.argv[1], 'rb').read())\n"
            "try:\n"
            "    doc.redact_pages(sys.argv[2], {0: [(0, 0, 612, 792)]})\n"
            "except RuntimeError as error:\n"
            "    print(error)\n")
    source = tmp_path / "in.pdf"
    source.write_bytes(text_pdf([b"BT /F1 10 Tf 72 700 Td (words) Tj ET"]))
    env = dict(os.environ, ZELVARN_PDFIUM_LIBRARY=str(tmp_path / "missing" / "libpdfium.so"))
    out = subprocess.run([sys.executable, "-c", code, str(source), str(tmp_path / "out.pdf")], capture_output=True,
                         text=True, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("redaction check failed: ") and "ZELVARN_PDFIUM_LIBRARY" in out.stdout, out.stdout
    assert not (tmp_path / "out.pdf").exists()


# ---- which error is raised when several could be ----

SOUND = b"BT /F1 10 Tf 72 700 Td (Sound page) Tj ET"
# A form that draws itself twice at every level (past what PDFium can be
# asked to read), object 4.
SELF_DRAWING_FORM = ("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /Fm 4 0 R >> "
                     ">> /Length 11 >>\nstream\n/Fm Do /Fm Do\nendstream")


def forms_past_the_work_limit():
    """Forms 4 to 11, each drawing the next sixteen times: more form content
    than redaction rewrites for a page that draws form 4 as /N."""
    forms = []
    for level in range(8):
        body = b"BT /F1 10 Tf 10 10 Td (x) Tj ET" + (b" /N Do" * 16 if level < 7 else b"")
        forms.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 3 0 R >> "
                            "/XObject << /N %d 0 R >> >>" % (5 + level), body))
    return forms


# A leak on the first page and a fault on the last, past enough sound pages
# for the input to be read ahead and pages compared while later ones are
# read: the fault that came first before the check was there still comes
# first.
LAST_PAGE_FAULTS = {
    "forms past PDFium's bounds": (b"BT /F1 12 Tf 72 700 Td (a secret line) Tj ET /Fm Do", [SELF_DRAWING_FORM],
                                   "/XObject << /Fm 4 0 R >>", "secret",
                                   "^redaction check failed: page %d draws forms, as PDFium draws them, past the "
                                   "bounds it can be asked to read$"),
    "forms past redaction's work limit": (b"/N Do", forms_past_the_work_limit(), "/XObject << /N 4 0 R >>", None,
                                          "^redact_page_content failed: page %d draws more form content than "
                                          "redaction allows$"),
    "a damage after the leak": (DAMAGING_CONTENT, [], "", "SECRET", None),
}


@pytest.mark.parametrize("fault", list(LAST_PAGE_FAULTS))
def test_the_fault_met_first_before_the_check_is_raised_first(tmp_path, fault):
    content, forms, page_extra, word, message = LAST_PAGE_FAULTS[fault]
    last = 30
    pages = [(LEAKING_CONTENT, "/Rotate 45")] + [SOUND] * (last - 1) + [(content, "/Rotate 45")]
    doc = zelvarn_core.Document(text_pdf(pages, extra_objects=forms, page_extra=page_extra))
    page_rects = {page: [word_rect(doc, page, "Sound")] for page in range(1, last)}
    page_rects[0] = [LEAKING_RECT]
    page_rects[last] = [word_rect(doc, last, word)] if word else [(0, 0, 5, 5)]
    for method in ("redact_pages_bytes", "redact_pages"):
        with pytest.raises(RuntimeError, match=message % last if message else leak(0, "B")):
            redact_with(method, text_pdf(pages, extra_objects=forms, page_extra=page_extra), page_rects,
                        tmp_path / "out.pdf")
        assert not (tmp_path / "out.pdf").exists()


def test_calls_from_many_threads_at_once_each_get_their_own_outcome():
    sound_pages = text_pdf([SOUND] * 12)
    doc = zelvarn_core.Document(sound_pages)
    sound_rects = {page: [word_rect(doc, page, "Sound")] for page in range(12)}
    expected = doc.redact_pages_bytes(sound_rects)
    calls = [(sound_pages, sound_rects, None), (LEAKING, {0: [LEAKING_RECT]}, leak(0, "B")),
             (DAMAGING, {0: [damaging_rect()]}, damage(0, "S"))] * 8

    def outcome(call):
        data, page_rects, _ = call
        try:
            return zelvarn_core.Document(data).redact_pages_bytes(page_rects)
        except RuntimeError as error:
            return str(error)

    with ThreadPoolExecutor(max_workers=6) as pool:
        outcomes = list(pool.map(outcome, calls))
    for (_, _, message), got in zip(calls, outcomes):
        if message is None:
            assert got == expected
        else:
            assert isinstance(got, str) and re.match(message, got), got


# ---- real files: no alarm where both read the page alike ----

TEXLIVE = "/usr/share/doc/texlive-doc/"
REAL_FILES = [TEXLIVE + "support/makeindex/makeindex.pdf", TEXLIVE + "fonts/amsfonts/amsfonts.pdf",
              TEXLIVE + "latex/graphics/grfguide.pdf", TEXLIVE + "latex/base/ltnews23.pdf"]


def rects_over_words(doc, page_index, count=3):
    """Boxes over up to `count` words of five letters or more, from lines
    spread over the page."""
    lines = [line for block in doc.get_rawdict(page_index)["blocks"] for line in block.get("lines", [])]
    rects = []
    for line in lines[:: max(1, len(lines) // count)][:count]:
        chars = [ch for span in line["spans"] for ch in span["chars"]]
        text = "".join(ch["c"] for ch in chars)
        word = next((w for w in text.split() if len(w) >= 5 and w.isalpha()), None)
        if word:
            boxes = [ch["bbox"] for ch in chars[text.find(word) : text.find(word) + len(word)]]
            rects.append((min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
                          max(b[3] for b in boxes)))
    return rects


@pytest.mark.parametrize("path", REAL_FILES, ids=[p.split("/")[-1] for p in REAL_FILES])
def test_real_manuals_redact_every_page_without_an_alarm(path):
    if not os.path.exists(path):
        pytest.skip("%s is not installed" % path)
    doc = zelvarn_core.Document(path)
    page_rects = {page: rects_over_words(doc, page) for page in range(doc.page_count())}
    assert sum(len(r) for r in page_rects.values()) >= doc.page_count()
    out = doc.redact_pages_bytes(page_rects)
    assert len(out) > os.path.getsize(path)
