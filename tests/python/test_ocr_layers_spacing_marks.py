"""Text read as the peers read it from three kinds of real files: tesseract's
invisible OCR layers of right-to-left scans (each word in logical order
under a mirrored text matrix), letter-spaced and justified lines (character
and word spacing added by the text state), and combining marks whose font
gives them an advance of their own."""
import unicodedata

import pytest

import zelvarn_core
from fixture_scripts import DATA, fixture_script, pdfium_text

TESSERACT = fixture_script("make_tesseract_rtl")
TCPDF = fixture_script("make_tcpdf_spacing")


def lines_of(text):
    return [unicodedata.normalize("NFC", line).rstrip() for line in text.replace("\r\n", "\n").split("\n")]


def letters(text):
    return "".join(unicodedata.normalize("NFC", text).split())


@pytest.mark.parametrize("name, language, font, lines", TESSERACT.SCANS, ids=[s[0] for s in TESSERACT.SCANS])
def test_ocr_layer_reads_in_logical_order(name, language, font, lines):
    path = DATA / (name + ".pdf")
    ours = zelvarn_core.Document(str(path)).get_text_plain(0)
    assert lines_of(ours) == lines
    # PDFium reads the same letters in the same order (it drops a blank
    # here and there, so blanks are left out of the comparison).
    assert letters(pdfium_text(path)) == letters(ours)


def test_ocr_layer_lines_keep_their_place_and_levels():
    path = DATA / "tesseract_hebrew.pdf"
    page = zelvarn_core.Document(str(path)).get_rawdict(0)
    lines = [line for block in page["blocks"] for line in block["lines"]]
    assert len(lines) == 3
    # The number of the last line, recognised as "10", keeps its digits in
    # that order inside the right-to-left line, at a higher level.
    chars = [c for s in lines[2]["spans"] for c in s["chars"]]
    text = "".join(c["c"] for c in chars)
    at = text.index("10")
    assert chars[0]["bidi"] == 1 and chars[at]["bidi"] == 2


def test_letter_spacing_word_spacing_and_marks_read_as_pdfium_reads():
    path = DATA / TCPDF.NAME
    expected = TCPDF.expected_lines()
    ours = lines_of(zelvarn_core.Document(str(path)).get_text_plain(0))
    assert ours[: len(expected)] == expected
    assert lines_of(pdfium_text(path))[: len(expected)] == expected


def test_letter_spaced_words_keep_their_boxes():
    # A tracked line is one line of its words, each character where it was
    # drawn, no space inserted between its letters.
    path = DATA / TCPDF.NAME
    page = zelvarn_core.Document(str(path)).get_rawdict(0)
    first = page["blocks"][0]["lines"][0]
    chars = [c for s in first["spans"] for c in s["chars"]]
    assert "".join(c["c"] for c in chars) == TCPDF.LINES[0][2]
    xs = [c["origin"][0] for c in chars]
    assert xs == sorted(xs)
