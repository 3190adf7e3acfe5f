"""Right-to-left and mixed-direction lines as cairo prints them, set by Pango
(tests/python/data/pango_rtl.pdf, made by tools/fixtures/make_rtl_fixtures.py,
which holds the text of every paragraph and the lines Pango broke it into).

cairo draws a line's runs in visual order but the glyphs of a right-to-left
run leftward from the run's right end, gives the second letter of an Arabic
lam-alef as /ActualText, and leaves out some spaces where the direction
changes. Whatever the drawing order, every printed line is one line of text
in reading order, with a space between words of different directions and
none inside a word.
"""
import importlib.util
import json
import pathlib
import unicodedata

import pytest

import zelvarn_core

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "python" / "data"

# The fixture script is the one source of the text; importing it needs
# neither Pango nor cairo (they are imported inside its step).
_spec = importlib.util.spec_from_file_location("make_rtl_fixtures", ROOT / "tools/fixtures/make_rtl_fixtures.py")
F = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(F)

TABLE_PAGE = len(F.PAGES)
PAGE_INDEXES = list(range(len(F.PAGES) + 1))
HEBREW, ARABIC = 0, 1


@pytest.fixture(scope="module")
def doc():
    return zelvarn_core.Document(str(DATA / F.NAME))


def printed(page_index):
    """The page's printed lines in drawing order, each as its logical text."""
    if page_index == TABLE_PAGE:
        return [text for row in F.TABLE_ROWS for text in row]
    return [line for _, _, lines in F.PAGES[page_index] for line in lines]


def lines_of(page):
    return [line for block in page["blocks"] for line in block["lines"]]


def line_text(line):
    return "".join(span["text"] for span in line["spans"])


def raw_line(doc, page_index, text):
    """The characters of the one line of the page whose text is `text`."""
    found = [line for line in lines_of(doc.get_rawdict(page_index)) if line_text(line) == text]
    assert len(found) == 1, [line_text(line) for line in lines_of(doc.get_rawdict(page_index))]
    return [ch for span in found[0]["spans"] for ch in span["chars"]]


@pytest.mark.parametrize("page_index", PAGE_INDEXES)
def test_every_printed_line_is_one_line_of_text(doc, page_index):
    expected = printed(page_index)
    assert doc.get_text_plain(page_index) == "\n".join(expected)
    assert doc.get_text_plain(page_index, sort=True) == "\n".join(expected)
    assert [line_text(line) for line in lines_of(doc.get_dict(page_index))] == expected
    assert [line_text(line) for line in lines_of(doc.get_rawdict(page_index))] == expected
    tree = json.loads(doc.get_json(page_index, include_chars=True))
    assert ["".join(s["text"] for s in line["spans"]) for b in tree["blocks"] for line in b["lines"]] == expected
    assert "".join(b["text"] for b in doc.get_blocks(page_index)) == "".join(line + "\n" for line in expected)


@pytest.mark.parametrize("page_index", [HEBREW, ARABIC])
def test_lines_lie_in_their_paragraph_boxes_one_below_the_other(doc, page_index):
    lines = lines_of(doc.get_dict(page_index))
    widths = [width for _, width, printed_lines in F.PAGES[page_index] for _ in printed_lines]
    assert len(lines) == len(widths)
    for line, width in zip(lines, widths):
        # Pango lets a space that ends a wrapped line hang out of the box.
        x0, _, x1, _ = line["bbox"]
        assert F.LEFT - 1 <= x0 < x1 <= F.LEFT + width + 1, (line_text(line), line["bbox"])
    for above, below in zip(lines, lines[1:]):
        assert above["bbox"][3] <= below["bbox"][1] + 0.5, (line_text(above), line_text(below))


@pytest.mark.parametrize("page_index,line,before,after", [
    (HEBREW, "The Hebrew word שלום means peace.", "שלום", "means"),
    (ARABIC, "The Arabic word سلام means peace.", "سلام", "means"),
])
def test_word_gap_where_the_direction_changes(doc, page_index, line, before, after):
    # cairo draws no space between the right-to-left word and "means": the
    # space comes from the gap, measured from the word's right end (its
    # first glyph drawn), and fills exactly that gap.
    chars = raw_line(doc, page_index, line)
    text = "".join(ch["c"] for ch in chars)
    at = text.index(before + " " + after)
    word = chars[at:at + len(before)]
    space = chars[at + len(before)]
    following = chars[at + len(before) + 1]
    assert space["c"] == " "
    assert space["bbox"][0] == pytest.approx(max(ch["bbox"][2] for ch in word), abs=0.01)
    assert space["bbox"][2] == pytest.approx(following["bbox"][0], abs=0.01)


@pytest.mark.parametrize("line,word", [
    ("الإسلام دين", "الإسلام"),
    ("السلام عليكم. هذا اختبار", "السلام"),
    ("The Arabic word سلام means peace.", "سلام"),
    ("(أقلام) on 1 desk.", "أقلام"),
])
def test_lam_alef_words_stay_whole(doc, line, word):
    # The alef that /ActualText adds after a lam-alef glyph has no width; it
    # stays with that glyph, and the next letter is measured from the glyph.
    chars = raw_line(doc, ARABIC, line)
    text = "".join(ch["c"] for ch in chars)
    assert word in text.split(" ") or "(" + word + ")" in text.split(" ")
    at = text.index(word)
    lam_alef = [i for i in range(at, at + len(word) - 1) if text[i:i + 2] in ("لا", "لأ", "لإ", "لآ")]
    assert lam_alef
    for i in lam_alef:
        lam, alef = chars[i], chars[i + 1]
        assert alef["bbox"][0] == pytest.approx(alef["bbox"][2])
        assert lam["bbox"][0] - 0.01 <= alef["bbox"][0] <= lam["bbox"][2] + 0.01


@pytest.mark.parametrize("page_index,line,right_to_left", [
    # Runs drawn first that are the exception in their line: a Latin word
    # that ends a Hebrew line, and a bracketed Arabic word that starts an
    # English one.
    (HEBREW, "אני כותב קוד בשפת Python", True),
    (ARABIC, "(أقلام) on 1 desk.", False),
    (HEBREW, "זהו מבחן עם English בתוך השורה", True),
    (ARABIC, "هذا نص عربي مع English في الوسط", True),
    (HEBREW, "The Hebrew word שלום means peace.", False),
    (ARABIC, "The Arabic word سلام means peace.", False),
    (HEBREW, "המחיר הוא 120 שקלים.", True),
])
def test_line_direction_is_that_of_its_text(doc, page_index, line, right_to_left):
    # The characters' levels: Latin letters at 0 in a left-to-right line and
    # at 2 in a right-to-left one, Hebrew and Arabic letters at 1.
    for ch in raw_line(doc, page_index, line):
        kind = unicodedata.bidirectional(ch["c"])
        if kind == "L":
            assert ch["bidi"] == (2 if right_to_left else 0), ch
        elif kind in ("R", "AL"):
            assert ch["bidi"] == 1, ch
