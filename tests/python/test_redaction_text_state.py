"""Redaction under the text state that renderers use: text drawn in a form
with the state in force at its "Do", text shown outside BT/ET, the spacing
that replaces removed glyphs, fonts set through an ExtGState and text that
clips. Each case is placed where PDFium places it, and `audit` checks the
result for every reader."""
import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import COURIER, HELVETICA, audit, pdfium_pages, pdfium_word_rect, text_pdf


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


TWICE_FORM = b"BT 72 700 Td (Keep Secret here) Tj ET"


@pytest.mark.parametrize("second_state, form, fails", [
    (b"BT /F1 12 Tf ET", TWICE_FORM, False),  # the same state at both "Do"s
    (b"BT /F1 20 Tf ET", TWICE_FORM, True),   # another size
    (b"BT /F1 12 Tf 2 Tc ET", TWICE_FORM, True),  # other spacing
    (b"BT /F2 12 Tf ET", TWICE_FORM, True),   # another font
    (b"BT /F2 20 Tf ET", b"BT /F1 12 Tf 72 700 Td (Keep Secret here) Tj ET", False),  # sets its own font
    (b"BT /F2 20 Tf 2 Tc ET", b"BT /F1 12 Tf 72 700 Td (Keep Secret here) Tj ET", True),  # but not Tc
    (b"BT /F2 20 Tf 2 Tc ET", b"BT /F1 12 Tf 0 Tc 72 700 Td (Keep Secret here) Tj ET", False),  # and Tc
])
def test_form_drawn_under_two_text_states(tmp_path, second_state, form, fails):
    # One rewritten stream serves both placements: the displacement that
    # replaces the word holds for one text state only, so a form whose text
    # takes the state of its "Do" and is drawn under two is refused rather
    # than moving text at one of them.
    page = b"BT /F1 12 Tf ET /Fm1 Do " + second_state + b" q 1 0 0 1 0 -100 cm /Fm1 Do Q"
    data = form_pdf(page, form, fonts=(HELVETICA, COURIER))
    rects = [pdfium_rect(tmp_path, data, "Secret", 0), pdfium_rect(tmp_path, data, "Secret", 1)]
    if fails:
        with pytest.raises(RuntimeError, match="differ between its placements"):
            zelvarn_core.Document(data).redact_pages_bytes({0: rects})
    else:
        audit(tmp_path, data, {0: rects}, gone=[b"Secret"], stays=[b"Keep", b"here"])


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
