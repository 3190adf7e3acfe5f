"""Reading two kinds of real files that readers get right and a name or a
dash could lead astray: Unicode fonts whose names carry "Symbols" (cairo and
Pango), read through their own ToUnicode maps rather than the Symbol font's
code table; and list labels that are dashes (ReportLab), kept as text of
their own rather than taken for hyphens that break a word.

The fixtures and the text their producers were given come from
tools/fixtures/make_pango_symbol_fonts.py and make_reportlab_dash_labels.py.
"""
import zelvarn_core
from fixture_scripts import DATA, fixture_script, pdfium_text


SYMBOLS = fixture_script("make_pango_symbol_fonts")
DASHES = fixture_script("make_reportlab_dash_labels")


def line_texts(doc, page_index=0):
    return [("".join(s["text"] for s in line["spans"]), [s["font"] for s in line["spans"]])
            for block in doc.get_dict(page_index)["blocks"] for line in block["lines"]]


def test_fonts_named_for_symbols_read_their_own_text():
    path = DATA / SYMBOLS.NAME
    doc = zelvarn_core.Document(str(path))
    expected = [text for _, text in SYMBOLS.LINES]
    assert line_texts(doc) == [(text, [font]) for text, font in zip(expected, SYMBOLS.FONT_NAMES)]
    assert doc.get_text_plain(0) == "\n".join(expected)
    # PDFium reads every line the same way.
    assert pdfium_text(path).split() == " ".join(expected).split()


def test_dash_labels_stay_text_and_broken_words_still_join():
    doc = zelvarn_core.Document(str(DATA / DASHES.NAME))
    labelled = [line for label, items in DASHES.LISTS for item in items for line in (label, item)]
    narrow = DASHES.NARROW_LINES
    assert [text for text, _ in line_texts(doc)] == labelled + narrow
    # "Extra-" and "wonder-" end in words broken at the line's end; the en
    # dash after "ordinary" follows a space and ends no word.
    assert narrow == ["Extra-", "ordinary \u2013", "wonder-", "ful"]
    assert doc.get_text_plain(0) == "\n".join(labelled) + "\nExtraordinary \u2013\nwonderful"

