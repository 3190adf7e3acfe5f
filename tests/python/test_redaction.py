"""Document.redact_pages_bytes, redact_pages and redact_rects: the text under
the rectangles is gone for every reader and from every stream of the file,
and everything else stays where it was."""
import pathlib
import re
import zlib

import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import (COURIER, assert_gone_from_bytes, assert_ours_stay, assert_pdfium_stays,
                             pdfium_display_box, pdfium_pages, pdfium_word_rect, qpdf_check, text_pdf,
                             type0_font, word_rect)

DATA = pathlib.Path(__file__).resolve().parent / "data"


# ---- the word under a rectangle is gone ----

LINES = b"BT /F1 11 Tf 72 700 Td (Public words and a secret word here.) Tj 0 -14 Td [(Second ) -250 (line) 120 (s)] TJ ET"


def test_word_is_gone_for_every_reader_and_every_stream(tmp_path):
    # An earlier revision of the page content holds the word too.
    first = text_pdf([LINES.replace(b"Public", b"Earlie")])
    content = zlib.compress(LINES)
    update = b"\n5 0 obj\n<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(content) + content + b"\nendstream\nendobj\n"
    xref_at = len(first) + len(update)
    prev = first[first.rindex(b"startxref") + 10 :].split()[0]
    offset = len(first) + 1
    data = (
        first + update + b"xref\n5 1\n%010d 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev %s >>\nstartxref\n%d\n%%%%EOF\n"
        % (offset, prev, xref_at)
    )
    doc = zelvarn_core.Document(data)
    assert "secret" in doc.get_text_plain(0)
    rect = word_rect(doc, 0, "secret")
    out = doc.redact_pages_bytes({0: [rect]})

    after = zelvarn_core.Document(out)
    assert "secret" not in after.get_text_plain(0)
    assert "Public words and a" in after.get_text_plain(0) and "word here." in after.get_text_plain(0)
    assert_ours_stay(doc, after, 0, [rect])
    assert_gone_from_bytes(out, b"secret")
    # The input's own layout is kept: same length before the one update.
    assert len(out) > len(data) and out[len(data) :].count(b"%%EOF") == 1
    assert out[: data.index(b"stream")] == data[: data.index(b"stream")]

    before_pdfium, after_pdfium = pdfium_pages(tmp_path, data), pdfium_pages(tmp_path, out)
    assert "secret" in before_pdfium[0]["text"] and "secret" not in after_pdfium[0]["text"]
    assert_pdfium_stays(before_pdfium[0], after_pdfium[0], [rect])
    qpdf_check(tmp_path, out)


def test_courier_and_tj_adjustments_keep_positions(tmp_path):
    content = b"BT /F1 10 Tf 3 Tw 1 Tc 50 600 Td [(Keep) -300 (this but remove) 200 ( that one)] TJ (and go on) Tj ET"
    data = text_pdf([content], fonts=(COURIER,))
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "remove")
    out = doc.redact_pages_bytes({0: [rect]})
    after = zelvarn_core.Document(out)
    assert "remove" not in after.get_text_plain(0)
    assert_ours_stay(doc, after, 0, [rect])
    assert_pdfium_stays(pdfium_pages(tmp_path, data)[0], pdfium_pages(tmp_path, out)[0], [rect])


# ---- a rewrite without rectangles draws exactly what the input drew ----

def test_rewrite_without_rectangles_renders_the_same():
    image = bytes([0x45, 0x49, 0x00, 0x20, 0x45, 0x49, 0x0A, 0xFF] * 8)  # "EI" bytes inside the data
    content = (
        b"% a comment (with) <<odd>> text\n"
        b"q 0.5 0 0 rg 50 50 200 100 re f Q\n"
        b"/Span << /MCID 0 /Lang (en) /Nested << /A [1 2 (x)] >> >> BDC\n"
        b"BT /F1 14 Tf 60 300 Td (Escaped \\(parens\\) \\\\ back\\\nslash \\101\\102 tab\\t) Tj ET EMC\n"
        b"q 64 0 0 8 100 400 cm BI /W 8 /H 8 /BPC 8 /CS /G ID " + image + b" EI Q\n"
        b"BT /F1 12 Tf 1 0 0 1 60 200 Tm 12 TL (line one) ' 2 1 (line two) \" ET\n"
        b"q 1 0 0 1 0 -20 cm BT /F1 9 Tf 0.8 Tz 0.5 Ts 60 150 Td <48656c6c6f> Tj ET Q\n"
    )
    data = text_pdf([content])
    doc = zelvarn_core.Document(data)
    out = doc.redact_pages_bytes({0: []})
    assert doc.render_page(0, 1.0)["samples"] == zelvarn_core.Document(out).render_page(0, 1.0)["samples"]
    assert zelvarn_core.Document(out).get_text_plain(0) == doc.get_text_plain(0)


@pytest.mark.parametrize("name", sorted(p.name for p in DATA.glob("*.pdf")))
def test_real_files_rewritten_without_rectangles_render_the_same(name):
    data = (DATA / name).read_bytes()
    doc = zelvarn_core.Document(data)
    out = zelvarn_core.Document(doc.redact_pages_bytes({i: [] for i in range(doc.page_count())}))
    for i in range(doc.page_count()):
        assert out.render_page(i, 1.0)["samples"] == doc.render_page(i, 1.0)["samples"], i
        assert out.get_text_plain(i) == doc.get_text_plain(i)


# ---- fonts, forms, marked content, page geometry ----

def test_two_byte_cid_font(tmp_path):
    content = b"BT /F1 12 Tf 72 700 Td <0041004200430020005300450043005200450054002000440045 0046> Tj ET"
    data = text_pdf([content], fonts=type0_font("Identity-H", 4, 5, "/W [65 [700 650]]"))
    doc = zelvarn_core.Document(data)
    assert doc.get_text_plain(0).strip() == "ABC SECRET DEF"
    rect = word_rect(doc, 0, "SECRET")
    out = doc.redact_pages_bytes({0: [rect]})
    after = zelvarn_core.Document(out)
    assert after.get_text_plain(0).split() == ["ABC", "DEF"]
    assert_ours_stay(doc, after, 0, [rect])
    before_pdfium, after_pdfium = pdfium_pages(tmp_path, data), pdfium_pages(tmp_path, out)
    assert "SECRET" not in after_pdfium[0]["text"]
    assert_pdfium_stays(before_pdfium[0], after_pdfium[0], [rect])


def test_vertical_writing(tmp_path):
    content = b"BT /F1 12 Tf 300 700 Td <00410042004300440045> Tj ET"
    data = text_pdf([content], fonts=type0_font("Identity-V", 4, 5, "/W2 [66 [-1500 300 880]]"))
    before = pdfium_pages(tmp_path, data)[0]
    assert before["text"].replace("\r\n", "").replace(" ", "") == "ABCDE"
    box_c = [b for c, b in before["chars"] if c == "C"][0]
    left, bottom, right, top = box_c
    rect = (left + 1, 792 - top + 1, right - 1, 792 - bottom - 1)
    out = zelvarn_core.Document(data).redact_pages_bytes({0: [rect]})
    after = pdfium_pages(tmp_path, out)[0]
    assert "C" not in after["text"] and "D" in after["text"]
    assert_pdfium_stays(before, after, [rect])


FORM = b"BT /F1 11 Tf 72 500 Td (form alpha beta gamma) Tj ET"


def test_form_shared_by_two_pages_loses_on_each_page_the_words_of_that_page(tmp_path):
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>", FORM)
    data = text_pdf(
        [b"/Fm Do", b"q 1 0 0 1 0 -100 cm /Fm Do Q"], extra_objects=[form], page_extra="/XObject << /Fm 4 0 R >>"
    )
    doc = zelvarn_core.Document(data)
    alpha = word_rect(doc, 0, "alpha")
    gamma = word_rect(doc, 1, "gamma")
    out = doc.redact_pages_bytes({0: [alpha], 1: [gamma]})
    after = zelvarn_core.Document(out)
    pdfium = pdfium_pages(tmp_path, out)
    for page, gone, kept in ((0, "alpha", "gamma"), (1, "gamma", "alpha")):
        for text in (after.get_text_plain(page), pdfium[page]["text"]):
            assert gone not in text and kept in text and "beta" in text
    qpdf_check(tmp_path, out)


def test_forms_are_followed_where_renderers_draw_them(tmp_path):
    # The outer form lists no /XObject of its own; PDFium draws /In from the
    # page's resources. The loop form draws itself, each level 20 points lower.
    def form(resources, body):
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> %s >>"
                      % resources, body)
    outer = form("", b"/In Do")
    inner = form("", b"BT /F1 11 Tf 72 500 Td (inner hidden words) Tj ET")
    loop = form("/XObject << /Loop 6 0 R >>", b"BT /F1 11 Tf 300 700 Td (looped) Tj ET 1 0 0 1 0 -20 cm /Loop Do")
    data = text_pdf([b"/Out Do /Loop Do"], extra_objects=[outer, inner, loop],
                    page_extra="/XObject << /Out 4 0 R /In 5 0 R /Loop 6 0 R >>")
    before = pdfium_pages(tmp_path, data)[0]
    assert "hidden" in before["text"] and before["text"].count("looped") > 10
    text = "".join(c for c, _ in before["chars"])
    looped = [pdfium_display_box(b, before) for i in range(len(text)) if text.startswith("looped", i)
              for _, b in before["chars"][i : i + 6]]
    # A column over every level of the loop.
    column = (min(b[0] for b in looped) + 1, float("-inf"), max(b[2] for b in looped) - 1, float("inf"))
    out = zelvarn_core.Document(data).redact_pages_bytes({0: [pdfium_word_rect(before, "hidden"), column]})
    after = pdfium_pages(tmp_path, out)[0]["text"]
    assert "hidden" not in after and "inner" in after and "words" in after
    assert "looped" not in after
    qpdf_check(tmp_path, out)


def test_a_form_drawn_inside_itself_loses_its_glyphs_at_every_level(tmp_path):
    # The loop form is rewritten once for all its levels: a rectangle over
    # one level takes the word from every level, which PDFium reads clear of
    # the rectangle, so the check refuses the result. (The rectangle, the
    # word's box shrunk by a point, misses the ink of its "l": "o" is the
    # first glyph it takes.)
    loop = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                  "/XObject << /Loop 4 0 R >> >>", b"BT /F1 11 Tf 300 700 Td (looped) Tj ET 1 0 0 1 0 -20 cm /Loop Do")
    data = text_pdf([b"/Loop Do"], extra_objects=[loop], page_extra="/XObject << /Loop 4 0 R >>")
    before = pdfium_pages(tmp_path, data)[0]
    third = pdfium_word_rect(before, "looped", occurrence=2)
    with pytest.raises(RuntimeError, match=r'^redaction check failed: page 0: the redaction would move or remove '
                                           r'"o" \(U\+006F\) at .*, clear of the redaction rectangles$'):
        zelvarn_core.Document(data).redact_pages_bytes({0: [third]})


def test_actual_text_does_not_bring_the_word_back(tmp_path):
    content = (
        b"/Span << /ActualText (top secret) /MCID 1 >> BDC BT /F1 12 Tf 72 700 Td (top s) Tj (ecret) Tj ET EMC "
        b"/Span << /ActualText (stays) >> BDC BT /F1 12 Tf 72 600 Td (stays) Tj ET EMC"
    )
    data = text_pdf([content], compress=False)
    doc = zelvarn_core.Document(data)
    assert "top secret" in pdfium_pages(tmp_path, data)[0]["text"]
    rect = word_rect(doc, 0, "secret")
    out = doc.redact_pages_bytes({0: [rect]})
    text = zelvarn_core.Document(out).get_text_plain(0)
    assert "secret" not in text and "top" in text and "stays" in text
    pdfium_text = pdfium_pages(tmp_path, out)[0]["text"]
    assert "secret" not in pdfium_text and "stays" in pdfium_text
    assert_gone_from_bytes(out, b"secret")


@pytest.mark.parametrize(
    "extra", ["/Rotate 90", "/Rotate 270", "/CropBox [40 60 500 760]", "/Rotate 90 /CropBox [40 60 500 760]"]
)
def test_rotated_and_cropped_pages(tmp_path, extra):
    data = text_pdf([(LINES, extra)])
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "secret")
    out = doc.redact_pages_bytes({0: [rect]})
    after = zelvarn_core.Document(out)
    assert "secret" not in after.get_text_plain(0) and "Public" in after.get_text_plain(0)
    assert_ours_stay(doc, after, 0, [rect])
    assert "secret" not in pdfium_pages(tmp_path, out)[0]["text"]


# ---- the methods ----

def many_pages(count):
    return text_pdf([LINES.replace(b"Public", b"Page%03d" % i) for i in range(count)])


def test_threads_and_methods_give_the_same_bytes(tmp_path):
    data = many_pages(24)
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "secret")
    page_rects = {i: [rect] for i in range(0, 24, 2)}
    out = doc.redact_pages_bytes(page_rects)
    assert all(doc.redact_pages_bytes(page_rects) == out for _ in range(3))
    assert doc.redact_pages_bytes(page_rects, 0.9) == out
    assert doc.redact_pages_bytes(page_rects, min_overlap_ratio=0.5) == out
    path = tmp_path / "out.pdf"
    assert doc.redact_pages(str(path), page_rects) == {}
    assert path.read_bytes() == out
    after = zelvarn_core.Document(out)
    for i in range(24):
        assert ("secret" in after.get_text_plain(i)) == (i % 2 == 1)
    qpdf_check(tmp_path, out)


def test_pages_outside_the_document_are_skipped():
    data = many_pages(3)
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "secret")
    out = doc.redact_pages_bytes({0: [rect], 5: [rect], -1: [rect]})
    after = zelvarn_core.Document(out)
    assert "secret" not in after.get_text_plain(0)
    assert "secret" in after.get_text_plain(1) and "secret" in after.get_text_plain(2)
    # Only page 0's content and page object are in the update.
    assert out[len(data) :].count(b" obj\n") == 2
    both = doc.redact_pages_bytes({0: [rect], 2: [rect]})
    update = both[len(data) :]
    assert update.count(b" obj\n") == 4 and not re.search(rb"(^|\n)3 0 obj", update)  # pages 0 and 2 (objects 4 and 8)
    assert re.search(rb"(^|\n)4 0 obj", update) and re.search(rb"(^|\n)8 0 obj", update)


# A request that names no page of the document: the writer's message, then why.
NO_PAGE_TO_REDACT = [
    ({}, "no page to redact (the page map is empty)"),
    ({-1: [(0, 0, 1, 1)]}, "page -1 is not in the document, which has 3 pages"),
    ({3: [(0, 0, 1, 1)]}, "page 3 is not in the document, which has 3 pages"),
    ({-1: [], 3: [(0, 0, 1, 1)], 70: []}, "pages -1, 3 and 70 are not in the document, which has 3 pages"),
]


@pytest.mark.parametrize("page_rects, reason", NO_PAGE_TO_REDACT, ids=["empty", "minus_one", "past_the_end", "several"])
def test_a_request_without_a_page_of_the_document_says_why(tmp_path, page_rects, reason):
    doc = zelvarn_core.Document(many_pages(3))
    with pytest.raises(RuntimeError) as raised:
        doc.redact_pages_bytes(page_rects)
    assert str(raised.value) == "save_multiple_pages_content_incremental_to_bytes failed: " + reason
    path = tmp_path / "x.pdf"
    with pytest.raises(RuntimeError) as raised:
        doc.redact_pages(str(path), page_rects)
    assert str(raised.value) == "save_multiple_pages_content_incremental failed: " + reason
    assert not path.exists()


def test_errors_and_the_redact_rects_result(tmp_path):
    doc = zelvarn_core.Document(many_pages(3))
    for page in (3, -1):
        with pytest.raises(RuntimeError, match="^page_index out of range$"):
            doc.redact_rects(str(tmp_path / "x.pdf"), page, [(0, 0, 1, 1)])
    path = tmp_path / "rects.pdf"
    rect = word_rect(doc, 1, "secret")
    result = doc.redact_rects(str(path), 1, [rect, (0, 0, 1, 1)])
    assert result == {"scanned_objects": 2, "removed_text_objects": 2, "removed_annotations": 0}
    assert list(result) == ["scanned_objects", "removed_text_objects", "removed_annotations"]
    assert all(type(v) is int for v in result.values())
    assert "secret" not in zelvarn_core.Document(str(path)).get_text_plain(1)
    assert doc.redact_rects(str(path), page_index=0, rects=[], min_overlap_ratio=0.9)["scanned_objects"] == 0
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental failed$"):
        doc.redact_rects(str(tmp_path / "missing" / "x.pdf"), 0, [rect])
    with pytest.raises(TypeError):
        doc.redact_pages_bytes({0: [(1, 2, 3)]})
    with pytest.raises(TypeError):
        doc.redact_pages_bytes([(0, [(1, 2, 3, 4)])])
    # The open document is never changed: redacting again starts from it.
    assert "secret" in doc.get_text_plain(1)


def test_forms_past_the_work_limit_fail_with_a_clear_error():
    objects = ["<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"]
    for level in range(8):
        number = 4 + level
        body = b"BT /F1 10 Tf 10 10 Td (x) Tj ET" + (b" /N Do" * 16 if level < 7 else b"")
        objects.append(
            stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 3 0 R >> "
                   "/XObject << /N %d 0 R >> >>" % (number + 1), body)
        )
    data = text_pdf([b"/N Do"], fonts=objects[:1], extra_objects=objects[1:], page_extra="/XObject << /N 4 0 R >>")
    doc = zelvarn_core.Document(data)
    with pytest.raises(RuntimeError, match="^redact_page_content failed: page 0 draws more form content than redaction allows$"):
        doc.redact_pages_bytes({0: [(0, 0, 5, 5)]})


# ---- real files ----

@pytest.mark.parametrize("name", sorted(p.name for p in DATA.glob("*.pdf")))
def test_real_files(tmp_path, name):
    data = (DATA / name).read_bytes()
    doc = zelvarn_core.Document(data)
    page = 0
    words = [w for w in re.findall(r"[A-Za-z]{5,}", doc.get_text_plain(page))]
    unique = [w for w in words if words.count(w) == 1 and doc.get_text_plain(page).count(w) == 1]
    if not unique:
        pytest.skip("no word that appears once")
    word = unique[len(unique) // 2]
    rect = word_rect(doc, page, word)
    out = doc.redact_pages_bytes({page: [rect]})
    after = zelvarn_core.Document(out)
    assert word not in after.get_text_plain(page)
    assert_ours_stay(doc, after, page, [rect])
    assert word not in pdfium_pages(tmp_path, out)[page]["text"].replace("\r\n", " ")
    qpdf_check(tmp_path, out)
