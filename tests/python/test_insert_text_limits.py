"""What text insertion refuses and how far it shrinks text: no request
succeeds without drawing text every reader reads whole, multiline text keeps
its words whole down to a third of the asked size, and every refusal says
why (the size, the rectangle, where a request item is malformed).

Results are read back with our extraction and with PDFium in another
process."""
import json
import pathlib
import re
import shutil

import pytest

import zelvarn_core
from pdf_builder import page_pdf, pages_pdf
from redaction_audit import pdfium_pages
from test_insert_text_layout import largest_fitting_size

DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
METHODS = ["insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json"]


@pytest.fixture
def fonts(tmp_path):
    if not DEJAVU.exists():
        pytest.skip("%s is not installed" % DEJAVU)
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copy(DEJAVU, folder)
    return str(folder)


def insert(method, items, fonts, page=None):
    request = json.dumps({"0": [dict({"color": [0, 0, 0]}, **item) for item in items]})
    return getattr(zelvarn_core.Document(page or page_pdf(612, 792)), method)(request, fonts)


def span_sizes(data):
    doc = zelvarn_core.Document(data)
    return {round(s["size"], 4) for b in doc.get_dict(0)["blocks"] for l in b["lines"] for s in l["spans"]}


def undrawable(size):
    return ("Cannot insert: the text of page 0, item 0 would be set at %s pt, below the smallest size that can be "
            "drawn (0.02 pt)" % size)


# ---------------------------------------------------------------- the smallest size

REFUSED_SIZES = [
    # Written as "0.000 Tf" it read as nothing (PDFium) or letters apart.
    ("tiny", dict(text="Hello world", rect=[72, 72, 300, 100], size=0.0004), re.escape(undrawable("0.0004"))),
    ("below-the-floor", dict(text="Hello world", rect=[72, 72, 300, 100], size=0.019), re.escape(undrawable("0.019"))),
    ("vanishing", dict(text="Hello world", rect=[72, 72, 300, 100], size=1e-30), re.escape(undrawable("1e-30"))),
    # Fitted to a box a thousandth of a point high.
    ("flat-box", dict(text="Hello world", rect=[72, 72, 300, 72.001], size=12),
     r"^Cannot insert: the text of page 0, item 0 would be set at 0\.000\d+ pt, below the smallest size"),
    # A mebibyte of words on one line fitted to 428 pt.
    ("mebibyte-line", dict(text=("word " * 209716)[:1 << 20], rect=[72, 72, 500, 100], size=12),
     r"^Cannot insert: the text of page 0, item 0 would be set at 0\.000\d+ pt, below the smallest size"),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name, item, message", REFUSED_SIZES, ids=[c[0] for c in REFUSED_SIZES])
def test_text_set_below_the_smallest_size_is_refused(fonts, method, name, item, message):
    with pytest.raises(RuntimeError, match=message):
        insert(method, [item], fonts)


def test_the_refusal_names_the_page_and_item(fonts):
    request = json.dumps({"0": [{"text": "fine", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}],
                          "1": [{"text": "fine", "rect": [72, 72, 300, 100], "color": [0, 0, 0]},
                                {"text": "tiny", "rect": [72, 72, 300, 100], "size": 0.005, "color": [0, 0, 0]}]})
    doc = zelvarn_core.Document(pages_pdf([(612, 792, b""), (612, 792, b"")]))
    with pytest.raises(RuntimeError, match=re.escape(undrawable("0.005").replace("page 0, item 0", "page 1, item 1"))):
        doc.insert_text_to_pages_json(request, fonts)


DRAWN_SIZES = [0.02, 0.02, 0.3, 2, 3.3, 12]


@pytest.mark.parametrize("rotate", [0, 90])
@pytest.mark.parametrize("size", DRAWN_SIZES)
def test_text_at_the_smallest_sizes_reads_back_whole(tmp_path, fonts, size, rotate):
    # PDFium read nothing of text at 0.004 pt, dropped letters at 0.1 pt and
    # broke glyphs placed one by one into lines of their own up to 3.3 pt.
    text = "The quick brown fox jumps over the lazy dog"
    out = insert("insert_text_to_pages_json", [dict(text=text, rect=[72, 72, 540, 100], size=size)], fonts,
                 page_pdf(612, 792, b"", "/Rotate %d" % rotate))
    assert span_sizes(out) == {round(size, 4)}
    assert zelvarn_core.Document(out).get_text_plain(0).split() == text.split()
    assert pdfium_pages(tmp_path, out)[0]["text"] == text


def test_small_sizes_are_written_with_the_decimals_they_need(fonts):
    out = insert("insert_text_to_pages_json", [dict(text="Way", rect=[72, 72, 540, 100], size=0.0234)], fonts)
    content = zelvarn_core.Document(out)
    assert span_sizes(out) == {0.0234}
    chars = [c for b in content.get_rawdict(0)["blocks"] for l in b["lines"] for s in l["spans"] for c in s["chars"]]
    # Each glyph starts where shaping put it (kerning included), to a
    # thousandth of the size.
    for k, char in enumerate(chars):
        advance = (zelvarn_core.measure_text_width("Way"[:k + 1], str(DEJAVU), font_size=1000)
                   - zelvarn_core.measure_text_width("Way"[k], str(DEJAVU), font_size=1000)) / 1000 * 0.0234
        assert char["origin"][0] - chars[0]["origin"][0] == pytest.approx(advance, abs=0.0234 / 1000)


def test_text_narrowed_until_its_letters_meet_is_refused_as_such(tmp_path, fonts):
    # Fit spacing narrows a line by horizontal scaling: "ll" at 12 pt
    # narrowed to a twentieth read as one "l" (it was refused as damage).
    text = "Hello world illumination"
    method = "insert_text_to_pages_fit_spacing_json"
    with pytest.raises(RuntimeError) as error:
        insert(method, [dict(text=text, rect=[72, 72, 80, 100])], fonts)
    assert str(error.value) == ("Cannot insert: the inserted text would not be read whole on page 0 (some of its "
                                "characters are drawn so close to the same character beside them that readers "
                                "take the two for one)")
    out = insert(method, [dict(text=text, rect=[72, 72, 150, 100])], fonts)
    assert zelvarn_core.Document(out).get_text_plain(0).strip() == text
    assert pdfium_pages(tmp_path, out)[0]["text"] == text
    # The same stamp asked twice at one place is no such fault: each
    # request's letters stand apart.
    stamp = dict(text="CONFIDENTIAL", rect=[72, 72, 300, 100])
    twice = insert("insert_text_to_pages_json", [stamp, stamp], fonts)
    assert zelvarn_core.Document(twice).get_text_plain(0).strip() == "CONFIDENTIAL"


# ---------------------------------------------------------------- rectangles

@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("rect", [[-1e30, -1e30, 100, 100], [72, 72, 1e6, 100], [72, -14401, 300, 100],
                                  [1e39, 72, 500, 100]], ids=["huge", "wide", "above", "infinite"])
def test_a_rectangle_beyond_a_page_is_refused_as_such(fonts, method, rect):
    with pytest.raises(RuntimeError) as error:
        insert(method, [dict(text="fine", rect=[72, 72, 300, 100]), dict(text="Hello", rect=rect)], fonts)
    assert str(error.value) == ("Cannot insert: the rectangle of page 0, item 1 reaches beyond what a page can hold "
                                "(a page is at most 14400 pt on a side)")


def test_a_rectangle_on_a_page_outside_the_document_is_skipped(fonts):
    request = json.dumps({"3": [{"text": "x", "rect": [-1e30, -1e30, 100, 100], "color": [0, 0, 0]}]})
    out = zelvarn_core.Document(page_pdf(612, 792)).insert_text_to_pages_json(request, fonts)
    assert out.startswith(b"%PDF")


# ---------------------------------------------------------------- whole words

def whole_word_size(text, width, height, size):
    """The largest size up to `size` at which every word fits `width` and the
    words, broken greedily at spaces, fit `height`: words fit at every size
    up to the one at which the widest fills the width."""
    widest = max(zelvarn_core.measure_text_width(w, str(DEJAVU), 2048.0) / 2048.0 for w in text.split())
    return largest_fitting_size(text.split(), DEJAVU, width, height, min(size, width / widest))[0]


MULTILINE = [
    # From the faults found: words were split although they fit smaller.
    ("Approved for release", 60, 400, 30),
    ("Signed by the department director", 100, 128, 24),
    # Boxes of several shapes, the fitted size from the asked one down to
    # about a third of it.
    ("Signed by the department director", 300, 30, 24),
    ("Signed by the department director", 140, 140, 24),
    ("Approved for release by the board of directors", 80, 200, 18),
    ("notwithstanding", 60, 200, 12),
    ("fits as asked in a box this large", 300, 100, 12),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("text, width, height, size", MULTILINE)
def test_multiline_text_keeps_its_words_whole_down_to_a_third(tmp_path, fonts, method, text, width, height, size):
    expected = whole_word_size(text, width, height, size)
    assert expected >= size / 3
    out = insert(method, [dict(text=text, rect=[100, 100, 100 + width, 100 + height], size=size, multiline=True)],
                 fonts)
    (got,) = span_sizes(out)
    assert expected * 0.97 <= got <= expected * 1.01, (got, expected)
    ours = zelvarn_core.Document(out).get_text_plain(0)
    assert ours.split() == text.split()
    # The space a line breaks at is not carried to the next line's start.
    assert not [line for line in ours.splitlines() if line.startswith(" ")], ours
    assert pdfium_pages(tmp_path, out)[0]["text"].split() == text.split()


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("text, width, height, size", [
    ("Incomprehensibilities", 60, 400, 30),
    ("see https://example.org/a/very/long/path/without/any/spaces", 100, 300, 14),
])
def test_a_word_wider_than_a_third_allows_is_split_at_the_largest_size(tmp_path, fonts, method, text, width,
                                                                      height, size):
    whole = whole_word_size(text, width, height, size)
    assert whole < size / 3
    out = insert(method, [dict(text=text, rect=[100, 100, 100 + width, 100 + height], size=size, multiline=True)],
                 fonts)
    (got,) = span_sizes(out)
    # The pieces are set larger than whole words could be, as large as fits.
    assert got > 2.5 * whole
    ours = zelvarn_core.Document(out).get_text_plain(0)
    assert ours.split() != text.split()
    assert "".join(ours.split()) == "".join(text.split())
    assert "".join(pdfium_pages(tmp_path, out)[0]["text"].split()) == "".join(text.split())


# ---------------------------------------------------------------- malformed items

@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("request_text, message", [
    ('{"0": [{"text": "a", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}, {"text": "b", "rect": [0, 0, 9, 9]}]}',
     'page "0", item 1: "color" must be a list of three numbers (it is missing)'),
    ('{"0": [{"text": "a", "rect": {"x0": 0, "y0": 0, "x1": 9, "y1": 9}, "color": [0, 0, 0]}]}',
     'page "0", item 0: "rect" must be a list of four numbers (it is an object)'),
    ('{"a": [{"text": "a", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}]}',
     'page "a": a page key must be a page number in decimal'),
    ('{"2": [{"text": "a", "rect": [0, 0, 9, "9"], "color": [0, 0, 0]}]}',
     'page "2", item 0: "rect" must be a list of four numbers (its element 3 is a string)'),
    ('{"0": [{"text": "a", "rect": [0, 0, 9, 9], "size": "12", "color": [0, 0, 0]}]}',
     'page "0", item 0: "size" must be a number (it is a string)'),
    ('{"0": 5}', 'page "0": the items must be a list (it is a number)'),
])
def test_malformed_items_say_where_and_what(fonts, method, request_text, message):
    with pytest.raises(RuntimeError) as error:
        getattr(zelvarn_core.Document(page_pdf(100, 100)), method)(request_text, fonts)
    assert str(error.value) == "JSON parse error: " + message


# ---------------------------------------------------------------- what is returned

@pytest.mark.parametrize("request_text", ["{}", "[]", "null"])
def test_an_empty_request_map_returns_the_input_bytes(fonts, request_text):
    data = page_pdf(612, 792)
    assert zelvarn_core.Document(data).insert_text_to_pages_json(request_text, fonts) == data


@pytest.mark.parametrize("request_text", [
    '{"0": []}',
    '{"7": [{"text": "a", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}]}',
    '{"0": [{"text": "a", "rect": [0, 0, 9, 9], "size": 0, "color": [0, 0, 0]}]}',
    '{"0": [{"text": "", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}]}',
])
def test_every_other_request_returns_a_resave(fonts, request_text):
    # Also requests whose items draw nothing: PDFium writes the file again.
    data = page_pdf(612, 792)
    out = zelvarn_core.Document(data).insert_text_to_pages_json(request_text, fonts)
    assert out != data and not out.startswith(data)
    assert zelvarn_core.Document(out).page_count() == 1
