"""Redaction under the text state that renderers use: text drawn in a form
with the state in force at its "Do", text shown outside BT/ET, the spacing
that replaces removed glyphs, fonts set through an ExtGState and text that
clips. Each case is placed where PDFium places it, and `audit` checks the
result for every reader."""
import pytest

import zelvarn_core
from redaction_audit import audit, pdfium_pages, pdfium_word_rect, text_pdf


def pdfium_rect(tmp_path, data, word, occurrence=0, shrink=-0.5):
    """The display-space box of `word` as PDFium reads the unredacted file,
    grown by half a point: the ink of a glyph reaches a little past its box."""
    return pdfium_word_rect(pdfium_pages(tmp_path, data)[0], word, occurrence, shrink)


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
