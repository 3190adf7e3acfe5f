"""A page's content as redaction reads it: each listing of a content stream
drawn, as renderers draw it, and content streams the engine cannot decode
left exactly as they are (or the call refused when a rectangle lies on the
page), never written back raw as content."""
import re
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import (HELVETICA, assert_pdfium_stays, audit, pdfium_pages, pdfium_word_rect, qpdf_findings,
                             word_rect)


def one_page(contents, objects, second_page=None):
    """A page whose /Contents is `contents`, with `objects` from number 5 on
    (font F1 is object 3, the page object 4); `second_page`, when given, is
    the content of a second page (objects after them)."""
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, HELVETICA,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s "
            "/Resources << /Font << /F1 3 0 R >> >> >>" % contents] + list(objects)
    kids = ["4 0 R"]
    if second_page is not None:
        number = len(objs) + 1
        objs += ["<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                 "/Resources << /Font << /F1 3 0 R >> >> >>" % (number + 1),
                 stream("/Filter /FlateDecode", zlib.compress(second_page))]
        kids.append("%d 0 R" % number)
    objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    return make_pdf(objs)


def update_of(data, out):
    return out[len(data):]


# ---- a stream listed twice in /Contents is drawn twice ----

HEADING = b"BT /F1 12 Tf 72 750 Td (Heading) Tj ET\n"
# Drawn, then the page moves 100 down: the second drawing of the same stream
# lies below the first.
LINE = b"BT /F1 12 Tf 72 700 Td (Public secret words) Tj ET 1 0 0 1 0 -100 cm\n"
LINE_STREAM = stream("/Filter /FlateDecode", zlib.compress(LINE))
HEADING_STREAM = stream("", HEADING)

# /Contents and the objects from 5 on: 5 the line, 6 the heading.
REPEATED = {
    "inline_array": ("[6 0 R 5 0 R 5 0 R]", [LINE_STREAM, HEADING_STREAM]),
    "array_object": ("7 0 R", [LINE_STREAM, HEADING_STREAM, "[6 0 R 5 0 R 5 0 R]"]),
    "apart": ("[5 0 R 6 0 R 5 0 R]", [LINE_STREAM, HEADING_STREAM]),
}


@pytest.mark.parametrize("drawing", [0, 1], ids=["first_drawing", "second_drawing"])
@pytest.mark.parametrize("name", sorted(REPEATED))
def test_each_drawing_of_a_repeated_stream_keeps_what_lies_outside_the_rectangles(tmp_path, name, drawing):
    data = one_page(*REPEATED[name])
    before = pdfium_pages(tmp_path, data)[0]
    assert before["text"].count("secret") == 2
    rect = pdfium_word_rect(before, "secret", occurrence=drawing, shrink=-0.5)
    # Our extraction reads each stream once (the page as the file lists it
    # is unchanged for it); PDFium, like every renderer, draws both: its
    # characters are the ones to keep in place.
    out = audit(tmp_path, data, {0: [rect]}, stays=[b"Heading", b"Public", b"words"], check_positions=False)
    after = pdfium_pages(tmp_path, out)[0]
    assert_pdfium_stays(before, after, [rect])
    assert after["text"].count("secret") == 1
    assert after["text"].count("Public") == 2
    ours = zelvarn_core.Document(out)
    assert ours.get_text_plain(0).count("secret") == 1 and ours.get_text_plain(0).count("Public") == 2


# ---- content streams the engine cannot decode ----

PUBLIC = b"BT /F1 12 Tf 72 700 Td (Public words) Tj ET\n"
SECRET_PAGE = b"BT /F1 12 Tf 72 700 Td (Other page: Secret plan) Tj ET\n"


def past_the_inflate_budget():
    # Deflate packs a run of spaces about 1028 to 1; the engine stops
    # inflating at 1024 times the data's size. Renderers inflate it whole.
    return stream("/Filter /FlateDecode",
                  zlib.compress(b"BT /F1 12 Tf 72 600 Td (Inflated words) Tj ET\n" + b" " * 40_000_000, 9))


# Object 6 on a page that draws [5 0 R 6 0 R], 5 being PUBLIC; the words
# PDFium shows from object 6 (None: none); further objects from 7 on.
UNDECODABLE = {
    "past_the_inflate_budget": (past_the_inflate_budget, "Inflated", 6, "data that inflates past the inflate budget"),
    "filter_by_reference": (lambda: stream("/Filter 7 0 R", zlib.compress(b"BT /F1 12 Tf 72 600 Td (Deflated words) Tj ET")),
                            "Deflated", 6, "a filter redaction does not decode"),
    "unknown_filter": (lambda: stream("/Filter /Foo", b"BT /F1 12 Tf 72 600 Td (Unread words) Tj ET"),
                       "Unread", 6, "a filter redaction does not decode"),
    "ascii85_that_does_not_decode": (lambda: stream("/Filter /ASCII85Decode", b"8~>"), None, 6,
                                     "data its filter cannot read"),
}


def undecodable_pdf(name):
    build, _, _, _ = UNDECODABLE[name]
    return one_page("[5 0 R 6 0 R]", [stream("", PUBLIC), build(), "/FlateDecode"], second_page=SECRET_PAGE)


OFF_THE_PAGE = (700, 10, 720, 20)  # right of the 612-point page


@pytest.mark.parametrize("rects", [[OFF_THE_PAGE], []], ids=["off_the_page", "no_rectangle"])
@pytest.mark.parametrize("name", sorted(UNDECODABLE))
def test_a_page_with_a_stream_that_cannot_be_decoded_stays_as_it_is(tmp_path, name, rects):
    data = undecodable_pdf(name)
    shown = UNDECODABLE[name][1]
    before = pdfium_pages(tmp_path, data)
    if shown is not None:
        assert shown in before[0]["text"]
    if name == "past_the_inflate_budget":
        assert shown not in zelvarn_core.Document(data).get_text_plain(0)  # our reader stops at the budget
    other = pdfium_word_rect(before[1], "Secret", shrink=-0.5)
    # qpdf cannot decode the stream either: it finds the same fault as in
    # the input, nothing more.
    readable = qpdf_findings(tmp_path, data)[0] == 0
    # The stream's words stay in place for PDFium (our reader may not read them).
    out = audit(tmp_path, data, {0: rects, 1: [other]}, gone=[b"Secret"], stays=[b"Public", b"Other", b"plan"],
                check_qpdf=readable)
    if not readable:
        assert qpdf_findings(tmp_path, out)[0] == qpdf_findings(tmp_path, data)[0]
    # The page object is written again as it stands; its streams are not touched.
    update = update_of(data, out)
    page = re.search(rb"(?:^|\n)4 0 obj\n(.*?)\nendobj", update, re.S)
    assert page is not None and b"/Contents [5 0 R 6 0 R]" in page.group(1)
    assert out[: len(data)].count(b"Public words") == 1
    # The page alone: an update that changes nothing.
    alone = zelvarn_core.Document(data).redact_pages_bytes({0: rects})
    assert alone.startswith(data) and b"stream" not in update_of(data, alone)
    assert [p["text"] for p in pdfium_pages(tmp_path, alone)] == [p["text"] for p in before]


@pytest.mark.parametrize("name", sorted(UNDECODABLE))
def test_a_rectangle_on_a_page_with_a_stream_that_cannot_be_decoded_fails_naming_it(tmp_path, name):
    data = undecodable_pdf(name)
    _, _, number, reason = UNDECODABLE[name]
    doc = zelvarn_core.Document(data)
    message = ("redact_page_content failed: page 0 has a content stream that cannot be decoded (object %d: %s), "
               "and a rectangle lies on the page" % (number, reason))
    # Over text that can be read, or over nothing at all: what the stream
    # draws is unknown.
    for rect in (word_rect(doc, 0, "Public"), (10, 10, 20, 20)):
        with pytest.raises(RuntimeError) as raised:
            doc.redact_pages_bytes({0: [OFF_THE_PAGE, rect], 1: [(10, 10, 20, 20)]})
        assert str(raised.value) == message
    path = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match="^" + re.escape(message) + "$"):
        doc.redact_pages(str(path), {0: [(10, 10, 20, 20)]})
    with pytest.raises(RuntimeError, match="^" + re.escape(message) + "$"):
        doc.redact_rects(str(path), 0, [(10, 10, 20, 20)])
    assert not path.exists()
