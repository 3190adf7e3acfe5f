"""Redaction under the text state that renderers use: text drawn in a form
with the state in force at its "Do", text shown outside BT/ET, the spacing
that replaces removed glyphs, fonts set through an ExtGState and text that
clips. Each case is placed where PDFium places it, and `audit` checks the
result for every reader."""
import os
import re
import zlib

import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import (COURIER, HELVETICA, assert_gone_from_bytes, assert_ours_stay, audit, ordered,
                             pdfium_display_box, pdfium_pages, pdfium_word_rect, pdftotext_words, qpdf_check, text_pdf)


def pdfium_rect(tmp_path, data, word, occurrence=0, shrink=-0.5):
    """The display-space box of `word` as PDFium reads the unredacted file,
    grown by half a point: the ink of a glyph reaches a little past its box."""
    return pdfium_word_rect(pdfium_pages(tmp_path, data)[0], word, occurrence, shrink)


def form_pdf(page_content, form_content, form_resources="", fonts=(HELVETICA,)):
    """One page drawing the form /Fm1 (object 3 + number of fonts)."""
    form_number = 3 + len(fonts)
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + form_resources, form_content)
    return text_pdf([page_content], fonts=fonts, extra_objects=[form],
                    page_extra="/XObject << /Fm1 %d 0 R >>" % form_number)


# ---- a form draws with the text state in force at its "Do" ----

# Font, size, character and word spacing come from the page; the text
# matrix, horizontal scaling, rise and leading start afresh in the form.
FORM_STATE_CASES = {
    "font and size": (b"BT /F1 20 Tf ET /Fm1 Do", b"BT 72 700 Td (Keep Secret here) Tj ET", ""),
    "character spacing": (b"BT /F1 12 Tf 1.5 Tc ET /Fm1 Do", b"BT 72 700 Td (Keep Secret here) Tj ET", ""),
    "word spacing": (b"BT /F1 12 Tf 30 Tw ET /Fm1 Do", b"BT 72 700 Td (Keep Secret here) Tj ET", ""),
    "scaling, rise and leading start afresh": (
        b"BT /F1 12 Tf 250 Tz 9 Ts 40 TL ET /Fm1 Do", b"BT 72 700 Td (Keep) Tj 200 0 Td T* (Secret here) Tj ET", ""),
    "set outside any text object": (b"/F1 16 Tf 2 Tc /Fm1 Do", b"BT 72 700 Td (Keep Secret here) Tj ET", ""),
    "the page's font object, not the form's name": (
        b"BT /F1 14 Tf ET /Fm1 Do", b"BT 72 700 Td (Keep Secret here) Tj ET",
        "/Resources << /Font << /F1 4 0 R >> >>"),
    "through a nested form": (
        b"BT /F1 18 Tf 1 Tc ET /Fm1 Do", b"/Fm2 Do", "/Resources << /XObject << /Fm2 6 0 R >> >>"),
}


@pytest.mark.parametrize("case", sorted(FORM_STATE_CASES))
def test_form_draws_with_the_text_state_at_its_do(tmp_path, case):
    page, form, resources = FORM_STATE_CASES[case]
    fonts = (HELVETICA, COURIER)
    if case == "through a nested form":
        inner = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >>",
                       b"BT 72 700 Td (Keep Secret here) Tj ET")
        outer = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources, form)
        data = text_pdf([page], fonts=fonts, extra_objects=[outer, inner], page_extra="/XObject << /Fm1 5 0 R >>")
    else:
        data = form_pdf(page, form, resources, fonts=fonts)
    rect = pdfium_rect(tmp_path, data, "Secret")
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep", b"here"])


# Off the pixel grid: Courier's advances from x = 72 put every glyph at a
# whole pixel, where PDFium's rounding of its float sums may move a glyph
# by a pixel whatever number replaces the removed ones.
TWICE_FORM = b"BT 72.25 700 Td (Keep Secret here) Tj ET"


@pytest.mark.parametrize("second_state, form", [
    (b"BT /F1 12 Tf ET", TWICE_FORM),  # the same state at both "Do"s
    (b"BT /F1 20 Tf ET", TWICE_FORM),   # another size
    (b"BT /F1 12 Tf 2 Tc ET", TWICE_FORM),  # other spacing
    (b"BT /F2 12 Tf ET", TWICE_FORM),   # another font
    (b"BT /F2 20 Tf ET", b"BT /F1 12 Tf 72 700 Td (Keep Secret here) Tj ET"),  # sets its own font
    (b"BT /F2 20 Tf 2 Tc ET", b"BT /F1 12 Tf 72 700 Td (Keep Secret here) Tj ET"),  # but not Tc
    (b"BT /F2 20 Tf 2 Tc ET", b"BT /F1 12 Tf 0 Tc 72 700 Td (Keep Secret here) Tj ET"),  # and Tc
])
@pytest.mark.parametrize("redacted", [(0, 1), (0,), (1,)])
def test_form_drawn_under_two_text_states(tmp_path, second_state, form, redacted):
    # Each placement that loses glyphs draws a copy rewritten under the text
    # state of its own "Do"; a placement left alone keeps the form.
    page = b"BT /F1 12 Tf ET /Fm1 Do " + second_state + b" q 1 0 0 1 0 -100 cm /Fm1 Do Q"
    data = form_pdf(page, form, fonts=(HELVETICA, COURIER))
    rects = [pdfium_rect(tmp_path, data, "Secret", i) for i in redacted]
    out = audit(tmp_path, data, {0: rects}, gone=[b"Secret"] if len(redacted) == 2 else [],
                stays=[b"Keep", b"here"])
    after = zelvarn_core.Document(out).get_text_plain(0).replace(" ", "")
    assert after.count("Secret") == 2 - len(redacted)


# ---- text shown outside BT/ET ----

# After ET the text matrix stays where the text object left it; before any
# BT it is the identity.
OUTSIDE_CASES = {
    "Tj after ET": b"BT /F1 12 Tf 72 700 Td (Keep ) Tj ET (Secret) Tj ( here) Tj",
    "TJ after ET": b"BT /F1 12 Tf 72 700 Td (Keep ) Tj ET [(Sec) -120 (ret) -250 ( here)] TJ",
    "Td then Tj after ET": b"BT /F1 12 Tf 72 700 Td (Keep) Tj ET 0 -30 Td (Secret here) Tj",
    "quote after ET": b"BT /F1 12 Tf 14 TL 72 700 Td (Keep) Tj ET (Secret here) '",
    "double quote after ET": b"BT /F1 12 Tf 14 TL 72 700 Td (Keep) Tj ET 3 1 (Secret here) \"",
    "Tm then Tj before any BT": b"/F1 12 Tf 1 0 0 1 72 600 Tm (Secret here) Tj BT 72 700 Td (Keep) Tj ET",
    "Tj before any BT": b"/F1 30 Tf (Secret here) Tj BT 72 700 Td (Keep) Tj ET",
}


@pytest.mark.parametrize("case", sorted(OUTSIDE_CASES))
def test_text_outside_text_objects_is_removed_where_it_is_shown(tmp_path, case):
    data = text_pdf([OUTSIDE_CASES[case]])
    doc = zelvarn_core.Document(data)
    # Both readers show the text.
    assert "Secret" in doc.get_text_plain(0) and "Secret" in pdfium_pages(tmp_path, data)[0]["text"]
    rect = pdfium_rect(tmp_path, data, "Secret")
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep", b"here"])


# ---- fonts set through an ExtGState ----

# Font object 4 is named by no /Font dictionary: only the ExtGState /GS0
# (object 5) sets it, at 20 points. PDFium draws text of an ExtGState font
# in its own Helvetica whatever the font object (pdftotext and the PDF
# standard take the font object), so the cases use a Helvetica, on which
# both agree; the test after them covers a font with other widths.
GSTATE_FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
GSTATE = "<< /Type /ExtGState /Font [4 0 R 20] >>"
GSTATE_CASES = {
    "gs alone": (b"BT /GS0 gs 72 700 Td (Keep Secret here) Tj ET", "/ExtGState << /GS0 5 0 R >>"),
    "gs after Tf": (b"BT /F1 9 Tf /GS0 gs 72 700 Td (Keep Secret here) Tj ET", "/ExtGState << /GS0 5 0 R >>"),
    "Tf after gs": (b"BT /GS0 gs /F1 9 Tf 72 700 Td (Keep Secret here) Tj ET", "/ExtGState << /GS0 5 0 R >>"),
    "gs outside BT, undone by Q": (
        b"q /GS0 gs BT 72 700 Td (Keep Secret) Tj ET Q BT /F1 12 Tf 72 650 Td (here and Secret) Tj ET",
        "/ExtGState << /GS0 5 0 R >>"),
    "inline ExtGState, font array in an object": (
        b"BT /GS1 gs 72 700 Td (Keep Secret here) Tj ET",
        "/ExtGState << /GS0 5 0 R /GS1 << /Font 6 0 R >> >>"),
}


@pytest.mark.parametrize("case", sorted(GSTATE_CASES))
def test_font_set_through_an_extgstate(tmp_path, case):
    content, resources = GSTATE_CASES[case]
    data = text_pdf([content], fonts=(HELVETICA,), extra_objects=[GSTATE_FONT, GSTATE, "[4 0 R 20]"],
                    page_extra=resources)
    rects = [pdfium_rect(tmp_path, data, "Secret", k) for k in range(content.count(b"Secret"))]
    audit(tmp_path, data, {0: rects}, gone=[b"Secret"], stays=[b"Keep", b"here"])


def test_font_set_through_an_extgstate_of_a_form(tmp_path):
    # The form's own ExtGState sets the font; the page's /GS0 sets none.
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                  "/Resources << /ExtGState << /GS0 5 0 R >> >>", b"BT /GS0 gs 72 700 Td (Keep Secret here) Tj ET")
    data = text_pdf([b"/GS0 gs /Fm1 Do"], fonts=(HELVETICA,),
                    extra_objects=[GSTATE_FONT, GSTATE, "<< /Type /ExtGState /CA 1 >>", form],
                    page_extra="/ExtGState << /GS0 6 0 R >> /XObject << /Fm1 7 0 R >>")
    rect = pdfium_rect(tmp_path, data, "Secret")
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep", b"here"])


def courier_through_the_gstate(tmp_path, words):
    """A line of `words` shown in the ExtGState's font, and the words as
    pdftotext reads them."""
    content = b"BT /GS0 gs 72 700 Td (%s) Tj ET" % words
    data = text_pdf([content], fonts=(HELVETICA,), extra_objects=[COURIER, GSTATE],
                    page_extra="/ExtGState << /GS0 5 0 R >>")
    return data, pdftotext_words(tmp_path, data)


def test_extgstate_font_is_the_font_object(tmp_path):
    # Courier at 20 points through the ExtGState: pdftotext and the PDF
    # standard draw its glyphs 12 points apart, PDFium in its Helvetica.
    # Redaction follows the font object: the word under the rectangle is
    # gone for every reader, and the text before it keeps its place for
    # pdftotext and our extraction. (The word ends the line: PDFium, which
    # reads other widths, would draw text after it elsewhere once it goes;
    # the next test.) The rectangle starts past "here" as we read it and
    # reaches over the word as both read it.
    data, before = courier_through_the_gstate(tmp_path, b"Keep here Secret")
    assert [w for w, _ in before] == ["Keep", "here", "Secret"]
    assert before[2][1][0] == pytest.approx(72 + 10 * 12) and before[2][1][2] == pytest.approx(72 + 16 * 12)
    x0, y0, x1, y1 = before[2][1]
    rect = (before[1][1][2] + 1, y0 + 1, x1 - 1, y1 - 1)
    doc = zelvarn_core.Document(data)
    out = doc.redact_pages_bytes({0: [rect]})
    after = zelvarn_core.Document(out)
    assert_ours_stay(doc, after, 0, [rect])
    kept = pdftotext_words(tmp_path, out)
    assert [w for w, _ in kept] == ["Keep", "here"]
    for (_, box), (_, was) in zip(kept, before[:2]):
        assert box == pytest.approx(was, abs=0.01)
    assert "Secret" not in after.get_text_plain(0)
    assert "Secret" not in pdfium_pages(tmp_path, out)[0]["text"]
    assert_gone_from_bytes(out, b"Secret")
    qpdf_check(tmp_path, out)


def test_extgstate_font_text_after_a_removed_word_is_refused(tmp_path):
    # The word between "Keep" and "here" goes at Courier's widths, which
    # pdftotext reads; PDFium draws the glyphs in its Helvetica and would
    # draw "here" elsewhere once the word goes, so the check refuses.
    data, before = courier_through_the_gstate(tmp_path, b"Keep Secret here")
    assert [w for w, _ in before] == ["Keep", "Secret", "here"]
    x0, y0, x1, y1 = before[1][1]
    with pytest.raises(RuntimeError, match=r'^redaction check failed: page 0: the redaction would move or remove '
                                           r'"[her]" .*, clear of the redaction rectangles$'):
        zelvarn_core.Document(data).redact_pages_bytes({0: [(x0 + 1, y0 + 1, x1 - 1, y1 - 1)]})


# ---- one number for each run of removed glyphs ----

def rewritten_tj_numbers(data, out):
    """The numbers of every TJ array of the streams the redaction wrote."""
    numbers = []
    update = out[len(data):]
    for match in re.finditer(rb"stream\r?\n(.*?)endstream", update, re.S):
        for array in re.findall(rb"\[([^\]]*)\] TJ", match.group(1)):
            numbers += [float(n) for n in re.findall(rb"-?[0-9.]+(?![0-9A-Fa-f]*>)", re.sub(rb"<[0-9A-F]*>", b" ", array))]
    return numbers


# "Secret" and the spacing around and inside it (kerning, character and
# word spacing, scaling) leave one number, the advance of the whole run.
RUN_CASES = {
    "kerning inside a TJ": b"BT /F1 12 Tf 72 700 Td [(Keep Se) -30 (cr) 20 (et here)] TJ ET",
    "across Tj shows": b"BT /F1 12 Tf 72 700 Td (Keep Sec) Tj (r) Tj (et here) Tj ET",
    "across a spacing change": b"BT /F1 12 Tf 72 700 Td (Keep Sec) Tj 1 Tc (ret) Tj 0 Tc ( here) Tj ET",
    "horizontal scaling": b"BT /F1 12 Tf 130 Tz 72 700 Td [(Keep Sec) -40 (ret here)] TJ ET",
    "word spacing on removed spaces": b"BT /F1 12 Tf 5 Tw 72 700 Td [(Keep Se) -30 (cret is a) 10 ( here)] TJ ET",
    "shows outside BT/ET": b"BT /F1 12 Tf 72 700 Td (Keep Sec) Tj ET (r) Tj [(et) 15 ( here)] TJ",
}


@pytest.mark.parametrize("case", sorted(RUN_CASES))
def test_one_number_for_each_run_of_removed_glyphs(tmp_path, case):
    content = RUN_CASES[case]
    data = text_pdf([content])
    word = "Secret is a" if b"is a" in content else "Secret"
    rect = pdfium_rect(tmp_path, data, word)
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep", b"here"])
    assert len(rewritten_tj_numbers(data, out)) == 1, out[len(data):]


# ---- text that clips ----

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def dejavu_objects():
    """DejaVu Sans embedded whole as a simple TrueType font (object 3, its
    descriptor and program 4 and 5), with the widths of its program."""
    if not os.path.exists(DEJAVU):
        pytest.skip("DejaVu Sans is not installed")
    program = open(DEJAVU, "rb").read()
    widths = [round(zelvarn_core.measure_text_width(chr(c), DEJAVU, font_size=1000.0)) for c in range(32, 127)]
    font = ("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
            "/FirstChar 32 /LastChar 126 /Widths [%s] /FontDescriptor 4 0 R >>" % " ".join(map(str, widths)))
    descriptor = ("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                  "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 5 0 R >>")
    return font, [descriptor, stream("/Filter /FlateDecode /Length1 %d" % len(program), zlib.compress(program))]


FILL_PAGE = b" 0 0 1 rg 0 0 612 792 re f"
# Text in a clipping mode, then a fill of the whole page that the clip
# shapes: what shows outside the rectangles must stay as it was.
CLIP_CASES = {
    "clip only, some glyphs": b"BT /F1 40 Tf 7 Tr 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE,
    "clip only, every glyph": b"BT /F1 40 Tf 7 Tr 72 600 Td (Secret) Tj ET" + FILL_PAGE +
                              b" BT 1 0 0 rg /F1 20 Tf 0 Tr 72 500 Td (Keep) Tj ET",
    "fill and clip": b"BT /F1 40 Tf 4 Tr 1 0 0 rg 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE,
    "stroke and clip": b"BT /F1 40 Tf 5 Tr 1 0 0 RG 2 w 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE,
    "fill, stroke and clip": b"BT /F1 40 Tf 6 Tr 1 0 0 RG 72 600 Td [(Keep Sec) -50 (ret)] TJ ET" + FILL_PAGE,
    "modes set before and inside": b"7 Tr BT /F1 40 Tf 72 600 Td (Keep) Tj 0 Tr ( ) Tj 6 Tr (Sec) Tj q 2 Tr Q (ret) Tj ET"
                                   + FILL_PAGE,
    "clip undone by Q, a later text object clips again":
        b"q BT /F1 40 Tf 7 Tr 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE + b" Q"
        b" BT /F1 30 Tf 72 400 Td (here) Tj ET 0 1 0 rg 0 300 612 200 re f",
    "mode from the page, text in a form": b"7 Tr /Fm1 Do",
}


# A rectangle over the whole word, and, where the removed glyphs only clip,
# over the middle of it (a glyph that paints leaves with its paint, also
# where it reaches past the rectangle).
CLIP_RECTS = [(case, False) for case in sorted(CLIP_CASES)] + [
    (case, True) for case in sorted(CLIP_CASES) if b"7 Tr" in CLIP_CASES[case] and b"6 Tr" not in CLIP_CASES[case]]


@pytest.mark.parametrize("case, band", CLIP_RECTS, ids=["%s-%s" % (c, "band" if b else "word") for c, b in CLIP_RECTS])
def test_text_that_clips_keeps_its_clip(tmp_path, case, band):
    font, objects = dejavu_objects()
    content = CLIP_CASES[case]
    extra = ""
    if case.endswith("in a form"):
        objects.append(stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]",
                              b"BT /F1 40 Tf 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE))
        extra = "/XObject << /Fm1 6 0 R >>"
    data = text_pdf([content], fonts=(font,), extra_objects=objects, page_extra=extra)
    rect = pdfium_rect(tmp_path, data, "Secret")
    if band:
        # The middle of the glyphs only: what they add to the clip above
        # and below the rectangle must stay.
        height = rect[3] - rect[1]
        rect = (rect[0], rect[1] + 0.3 * height, rect[2], rect[3] - 0.3 * height)
    stays = [w for w in (b"Keep", b"here") if w in content or case.endswith("in a form") and w == b"Keep"]
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=stays)
    assert re.search(rb"ET\n(.*\n)+W n\n", out[len(data):])


def test_text_that_clips_in_a_font_without_program_is_refused(tmp_path):
    # The outline a renderer clips with comes from a substitute font this
    # engine cannot match: rather than change what shows outside the
    # rectangle, the page is refused.
    data = text_pdf([b"BT /F1 40 Tf 7 Tr 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE])
    rect = pdfium_rect(tmp_path, data, "Secret")
    doc = zelvarn_core.Document(data)
    with pytest.raises(RuntimeError, match="glyph outlines redaction cannot read"):
        doc.redact_pages_bytes({0: [rect]})
    # Clipping text that loses nothing, or text that does not clip, is fine.
    doc.redact_pages_bytes({0: [(300, 300, 310, 310)]})
    plain = text_pdf([b"BT /F1 40 Tf 3 Tr 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE])
    audit(tmp_path, plain, {0: [rect]}, gone=[b"Secret"], stays=[b"Keep"])


# ---- removed glyphs' outlines stay out of the clip ----

def written_clips(data, out):
    """The contours of every clip path the redaction wrote after an ET (up to
    its "W n"): each a list of (operator, points), points as (x, y) in the
    space the path is written in. The page's corners (a point drawn as a
    line to itself) are left out."""
    contours = []
    for match in re.finditer(rb"stream\r?\n(.*?)endstream", out[len(data):], re.S):
        try:
            content = zlib.decompress(match.group(1))
        except zlib.error:
            content = match.group(1)
        for clip in re.finditer(rb"ET\n(.*?)W n\n", content, re.S):
            numbers = []
            for word in clip.group(1).split():
                if word in (b"m", b"l", b"c"):
                    points = list(zip(numbers[0::2], numbers[1::2]))
                    if word == b"m":
                        contours.append([])
                    contours[-1].append((word.decode(), points))
                    numbers = []
                elif word not in (b"h", b"re"):
                    numbers.append(float(word))
    return [c for c in contours if not (len(c) == 2 and c[0][1] == c[1][1])]


def contour_points(contour, ctm):
    """The contour's points, control points included, mapped by `ctm` into page space."""
    a, b, c, d, e, f = ctm
    return [(a * x + c * y + e, b * x + d * y + f) for _, points in contour for x, y in points]


def inside_rects(points, user_rects):
    return all(any(r[0] <= x <= r[2] and r[1] <= y <= r[3] for r in user_rects) for x, y in points)


def user_rect(rect):
    """A display rectangle of the unrotated 612 x 792 page in page space."""
    x0, y0, x1, y1 = ordered(rect)
    return (x0, 792 - y1, x1, 792 - y0)


def is_rect_part(contour, ctm, user_rects):
    """The part of a rectangle written over removed glyphs: four corners
    joined by lines, lying in the rectangles (up to the rounding of the
    numbers written)."""
    if [op for op, _ in contour] != ["m", "l", "l", "l"]:
        return False
    grown = [(r[0] - 1e-3, r[1] - 1e-3, r[2] + 1e-3, r[3] + 1e-3) for r in user_rects]
    return inside_rects(contour_points(contour, ctm), grown)


def glyph_contours(contours, ctm, rects, page):
    """The contours that are not parts of `rects`, each with the character
    of PDFium's whose box centre lies nearest the contour's own."""
    user_rects = [user_rect(r) for r in rects]
    boxes = [(ch, box) for ch, box in page["chars"] if ch.strip()]
    owned = []
    for contour in contours:
        if is_rect_part(contour, ctm, user_rects):
            continue
        points = contour_points(contour, ctm)
        cx = (min(x for x, _ in points) + max(x for x, _ in points)) / 2
        cy = (min(y for _, y in points) + max(y for _, y in points)) / 2
        owner = min(range(len(boxes)), key=lambda k: (cx - (boxes[k][1][0] + boxes[k][1][2]) / 2) ** 2 +
                                                      (cy - (boxes[k][1][1] + boxes[k][1][3]) / 2) ** 2)
        owned.append((owner, contour))
    return owned


def secret_boxes(page):
    """PDFium's display boxes of the characters of "Secret"."""
    text = "".join(c for c, _ in page["chars"])
    at = text.index("Secret")
    return [pdfium_display_box(box, page) for _, box in page["chars"][at:at + 6]]


def grown(box, dx, dy):
    return (box[0] - dx, box[1] - dy, box[2] + dx, box[3] + dy)


def cover_rects(case, boxes):
    word = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    if case == "two rectangles meeting inside a glyph":
        # Split at the middle of the c, the left one the taller: the c lies
        # in neither alone.
        middle = (boxes[2][0] + boxes[2][2]) / 2
        return [(word[0] - 3, word[1] - 8, middle, word[3] + 8), (middle, word[1] - 5, word[2] + 3, word[3] + 5)]
    if case == "lower-case letters inside, S and t reaching out":
        # Up to a point and a half over the e's box: S and t reach above.
        return [(word[0] - 3, boxes[1][1] - 1.5, word[2] + 3, word[3] + 5)]
    return [grown(word, 3, 6)]


COVER_CTM = {
    "one rectangle over the word": (1, 0, 0, 1, 0, 0),
    "two rectangles meeting inside a glyph": (1, 0, 0, 1, 0, 0),
    "lower-case letters inside, S and t reaching out": (1, 0, 0, 1, 0, 0),
    # A quarter turn at half size: the path is written in a space turned
    # from the rectangles', by a matrix whose inverse is exact.
    "under a turned and scaled matrix": (0, 0.5, -0.5, 0, 500, 100),
}


@pytest.mark.parametrize("case", sorted(COVER_CTM))
def test_removed_glyphs_inside_the_rectangles_leave_no_outline(tmp_path, case):
    # The clip's path holds the outlines of the kept glyphs and of the
    # removed glyphs that reach outside the rectangles (their parts outside
    # still clip), point for point as when every removed glyph reaches out;
    # a removed glyph wholly inside the rectangles leaves nothing but the
    # rectangle's part over it.
    font, objects = dejavu_objects()
    ctm = COVER_CTM[case]
    content = (b"q %g %g %g %g %g %g cm BT /F1 40 Tf 7 Tr 72 600 Td (Keep Secret) Tj ET" % ctm) + FILL_PAGE + b" Q"
    data = text_pdf([content], fonts=(font,), extra_objects=objects)
    page = pdfium_pages(tmp_path, data)[0]
    boxes = secret_boxes(page)
    rects = cover_rects(case, boxes)
    out = audit(tmp_path, data, {0: rects}, gone=[b"Secret"], stays=[b"Keep"])
    # Every glyph's contours, from a band through the middle of the word
    # that every letter of it reaches past.
    word = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    height = word[3] - word[1]
    band = [(word[0], word[1] + 0.4 * height, word[2], word[3] - 0.4 * height)]
    reference = zelvarn_core.Document(data).redact_pages_bytes({0: band})
    everything = glyph_contours(written_clips(data, reference), ctm, band, page)
    owners = {owner for owner, _ in everything}
    band_user = [user_rect(r) for r in band]
    assert not any(inside_rects(contour_points(c, ctm), band_user) for _, c in everything)

    user_rects = [user_rect(r) for r in rects]
    inside = {owner for owner in owners
              if inside_rects([p for o, c in everything if o == owner for p in contour_points(c, ctm)], user_rects)}
    assert inside and inside <= set(range(4, 10))  # none of "Keep"
    if case.startswith("lower-case"):
        assert len(inside) == 4  # e, c, r, e; S and t keep their outlines
    written = glyph_contours(written_clips(data, out), ctm, rects, page)
    assert [c for _, c in written] == [c for owner, c in everything if owner not in inside]
    # And no point of a removed glyph inside the rectangles is written.
    gone_points = {p for owner, c in everything if owner in inside for _, points in c for p in points}
    assert not gone_points & {p for _, c in written for _, points in c for p in points}


def test_clipping_glyph_under_too_many_rectangles_is_refused(tmp_path):
    # Thin strips across the word, each meeting the next: every glyph lies
    # in their union but in no one strip, and meets more of them than are
    # weighed. Rather than leave its outline in the path, the page fails.
    font, objects = dejavu_objects()
    data = text_pdf([b"BT /F1 40 Tf 7 Tr 72 600 Td (Keep Secret) Tj ET" + FILL_PAGE], fonts=(font,),
                    extra_objects=objects)
    x0, y0, x1, y1 = grown(pdfium_rect(tmp_path, data, "Secret"), 3, 6)
    strips = [(x, y0, x + 0.6, y1) for x in (x0 + 0.5 * k for k in range(int((x1 - x0) / 0.5)))]
    with pytest.raises(RuntimeError, match="page 0 clips with a glyph that more rectangles than redaction weighs"):
        zelvarn_core.Document(data).redact_pages_bytes({0: strips})
    # One rectangle over the strips redacts it.
    audit(tmp_path, data, {0: [(x0, y0, strips[-1][2], y1)]}, gone=[b"Secret"], stays=[b"Keep"])
