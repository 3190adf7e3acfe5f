"""Reading two kinds of real files whose letters stand close to a neighbour of
the same kind: Chromium's ligatures, each glyph in /ActualText with the
letter after it drawn where the ligature's last letter is set, and a
mathematical letter beyond U+FFFF set between word gaps by Typst and fpdf2.
Every letter is read, and a gap after the math letter is a word space as
after a plain one, as PDFium reads them.

The fixtures and the text their producers were given come from
tools/fixtures/make_chromium_ligatures.py and make_math_letter_gaps.py.
"""
import zelvarn_core
from fixture_scripts import DATA, fixture_script, pdfium_text


LIGATURES = fixture_script("make_chromium_ligatures")
MATH = fixture_script("make_math_letter_gaps")


def pdfium_lines(path):
    return pdfium_text(path).replace("\r\n", "\n").split("\n")


def test_every_letter_after_a_chromium_ligature_is_read():
    path = DATA / LIGATURES.NAME
    doc = zelvarn_core.Document(str(path))
    assert doc.get_text_plain(0) == LIGATURES.TEXT
    assert pdfium_lines(path) == [LIGATURES.TEXT]
    # The letters stand in their order along the line, and the letter after
    # a ligature has its own glyph's box.
    chars = [c for b in doc.get_rawdict(0)["blocks"] for line in b["lines"] for s in line["spans"]
             for c in s["chars"] if c["c"] != " "]
    assert "".join(c["c"] for c in chars) == LIGATURES.TEXT.replace(" ", "")
    starts = [c["origin"][0] for c in chars]
    assert all(b >= a - 0.01 for a, b in zip(starts, starts[1:])), starts
    word = LIGATURES.TEXT.split()[0]
    after_ligature = chars[word.index("fff") + 2]
    assert after_ligature["c"] == "f" and after_ligature["bbox"][2] - after_ligature["bbox"][0] > 2


def test_a_gap_after_a_math_letter_is_a_word_space():
    typst = DATA / MATH.TYPST_NAME
    expected = "Radius 0.5 < \U0001d45f < 2 and \U0001d45f = 2."
    assert zelvarn_core.Document(str(typst)).get_text_plain(0) == expected
    assert pdfium_lines(typst) == [expected]
    # fpdf2 draws the words one by one with gaps and no space glyph: the line
    # with the math letter reads as the one with "r", at either gap.
    fpdf2 = DATA / MATH.FPDF_NAME
    lines = [" ".join(words) for words, _ in MATH.FPDF_LINES]
    assert zelvarn_core.Document(str(fpdf2)).get_text_plain(0).split("\n") == lines
    assert pdfium_lines(fpdf2) == lines
