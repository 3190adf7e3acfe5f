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
import subprocess
import sys

import pytest

import address_space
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


def beyond_its_box():
    return ("Cannot insert: the text of page 0, item 0 does not fit its box even at the smallest size that can be "
            "drawn (0.02 pt)")


# ---------------------------------------------------------------- the smallest size

REFUSED_SIZES = [
    # Written as "0.000 Tf" it read as nothing (PDFium) or letters apart.
    ("tiny", dict(text="Hello world", rect=[72, 72, 300, 100], size=0.0004), re.escape(undrawable("0.0004"))),
    ("below-the-floor", dict(text="Hello world", rect=[72, 72, 300, 100], size=0.019), re.escape(undrawable("0.019"))),
    ("vanishing", dict(text="Hello world", rect=[72, 72, 300, 100], size=1e-30), re.escape(undrawable("1e-30"))),
    # Fitted to a box a thousandth of a point high.
    ("flat-box", dict(text="Hello world", rect=[72, 72, 300, 72.001], size=12),
     r"^Cannot insert: the text of page 0, item 0 would be set at 0\.000\d+ pt, below the smallest size"),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name, item, message", REFUSED_SIZES, ids=[c[0] for c in REFUSED_SIZES])
def test_text_set_below_the_smallest_size_is_refused(fonts, method, name, item, message):
    with pytest.raises(RuntimeError, match=message):
        insert(method, [item], fonts)


# Words on one line fitted to 428 pt. A text of 64 KiB or more is measured
# ahead, piece by piece, and refused before it is laid out whole when no
# size could fit it; fit spacing, which may narrow a line to 4%, leaves this
# mebibyte of words to the layout's own refusal.
LONG_LINES = [
    ("insert_text_to_pages_json", ("word " * 13000), r"^Cannot insert: the text of page 0, item 0 would be set at 0\.01\d+ pt, below the smallest size"),
    ("insert_text_to_pages_json", ("word " * 209716)[:1 << 20], r"^" + re.escape(beyond_its_box()) + "$"),
    # More short lines than the box's height holds at 0.02 pt (1,167).
    ("insert_text_to_pages_json", "word\n" * 20000, r"^" + re.escape(beyond_its_box()) + "$"),
    ("insert_text_to_pages_fit_spacing_json", ("word " * 209716)[:1 << 20],
     r"^Cannot insert: the text of page 0, item 0 would be set at 0\.000\d+ pt, below the smallest size"),
]


@pytest.mark.parametrize("method, text, message", LONG_LINES, ids=["under-64-KiB", "mebibyte", "short-lines", "mebibyte-fitted"])
def test_long_lines_that_cannot_be_drawn_are_refused(fonts, method, text, message):
    with pytest.raises(RuntimeError, match=message):
        insert(method, [dict(text=text, rect=[72, 72, 500, 100], size=12)], fonts)


# A text far longer than its box holds, in a child under a limit on its
# address space: refused with its reason, never MemoryError, never the
# document's bytes back with nothing drawn (100 MiB on one line in a box of
# 190 x 30 pt did that, when HarfBuzz could not have the memory to shape it;
# with no limit it grew to 22 GB). 30 million characters broken into lines
# of a box of 50 x 10 pt, which holds a tenth of them at 0.02 pt, were laid
# out whole until memory ran out.
HUGE_TEXT_CHILD = address_space.CHILD_CODE + r"""
import json, resource, sys, zelvarn_core
fonts, characters, multiline = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
text = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit. " * (characters // 57 + 1))[:characters]
rect = [50, 50, 240, 80] if not multiline else [50, 50, 100, 60]
request = json.dumps({"0": [{"text": text, "rect": rect, "color": [0, 0, 0], "multiline": multiline}]})
del text
doc = zelvarn_core.Document(sys.argv[4])
limit = address_space() + (3 << 30)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    doc.insert_text_to_pages_json(request, fonts)
    print(json.dumps(["returned", ""]))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


@pytest.mark.parametrize("characters, multiline", [(100 << 20, False), (30_000_000, True)])
def test_text_far_beyond_its_box_is_refused_in_bounded_memory(tmp_path, fonts, characters, multiline):
    page = tmp_path / "page.pdf"
    page.write_bytes(page_pdf(612, 792))
    done = subprocess.run([sys.executable, "-c", HUGE_TEXT_CHILD, fonts, str(characters), "1" if multiline else "0",
                           str(page)], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    assert json.loads(done.stdout.splitlines()[-1]) == ["RuntimeError", beyond_its_box()]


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


# ---------------------------------------------------------------- boxes, sizes and keys that draw nothing

def dark_columns(data):
    """The columns of page 0, rendered by PDFium at 1 pixel a point, that hold
    ink, and the rows."""
    image = zelvarn_core.Document(data).render_page(0)
    stride, samples = image["stride"], image["samples"]
    columns, rows = set(), set()
    for y in range(image["height"]):
        reds = samples[y * stride : y * stride + 4 * image["width"] : 4]
        dark = [m.start() for m in re.finditer(rb"[\x00-\x7f]", reds)]
        if dark:
            columns.update(dark)
            rows.add(y)
    return columns, rows


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("rect", [[300, 80, 50, 50], [50, 80, 300, 50], [300, 50, 50, 80]],
                         ids=["right-to-left", "bottom-up", "both"])
def test_a_box_given_the_other_way_round_is_the_box_it_names(fonts, method, rect):
    # It drew nothing and the call succeeded; rectangle insertion and
    # redaction take such a box as the box it names.
    ordered = insert(method, [dict(text="Stamp here", rect=[50, 50, 300, 80], size=20)], fonts)
    out = insert(method, [dict(text="Stamp here", rect=rect, size=20)], fonts)
    assert zelvarn_core.Document(out).get_text_plain(0).strip() == "Stamp here"
    columns, rows = dark_columns(out)
    assert columns and rows and 49 <= min(columns) and max(columns) <= 301 and 49 <= min(rows) and max(rows) <= 81
    assert (columns, rows) == dark_columns(ordered)


UNUSABLE_TEXT = [
    (dict(rect=[50, 80, 50, 120]), "the rectangle of page 0, item 1 has no width (x0 and x1 are both 50)"),
    (dict(rect=[50, 80, 300, 80]), "the rectangle of page 0, item 1 has no height (y0 and y1 are both 80)"),
    (dict(rect=[50, 80, 300, 80], text=""), "the rectangle of page 0, item 1 has no height (y0 and y1 are both 80)"),
    (dict(rect=[50, 80, 300, 120], size=1e300), "the size of page 0, item 1 is beyond what a float holds (3.4e+38)"),
    (dict(rect=[50, 80, 300, 120], size=-1e39), "the size of page 0, item 1 is beyond what a float holds (3.4e+38)"),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("item, message", UNUSABLE_TEXT, ids=[c[1][32:54] for c in UNUSABLE_TEXT])
def test_text_boxes_and_sizes_that_draw_nothing_are_refused(fonts, method, item, message):
    with pytest.raises(RuntimeError) as error:
        insert(method, [dict(text="fine", rect=[72, 72, 300, 100]), dict(dict(text="Stamp"), **item)], fonts)
    assert str(error.value) == "Cannot insert: " + message


UNUSABLE_RECTS = [
    # A negative pad of half the box or more: nothing left, or the box turned
    # inside out (pad -1e6 drew a square 2,000,000 pt wide over the page).
    (dict(rect=[0, 0, 10, 10], pad=-1e6), "reaches beyond what a page can hold (a page is at most 14400 pt on a side)"),
    (dict(rect=[0, 0, 10, 10], pad=-20), "has no width (none is left once grown by its pad of -20 pt on each side of "
                                         "10 pt)"),
    (dict(rect=[0, 0, 10, 10], pad=-5), "has no width (none is left once grown by its pad of -5 pt on each side of "
                                        "10 pt)"),
    (dict(rect=[0, 0, 30, 10], pad=-6), "has no height (none is left once grown by its pad of -6 pt on each side of "
                                        "10 pt)"),
    (dict(rect=[5, 5, 5, 20], pad=0), "has no width (x0 and x1 are both 5)"),
    # A box or pad beyond what a page can hold drew nothing.
    (dict(rect=[0, 0, 1e39, 10]), "reaches beyond what a page can hold (a page is at most 14400 pt on a side)"),
    (dict(rect=[0, 0, 10, 10], pad=1e308), "reaches beyond what a page can hold (a page is at most 14400 pt on a "
                                           "side)"),
    (dict(rect=[0, 0, 10, 10], pad=20000), "reaches beyond what a page can hold (a page is at most 14400 pt on a "
                                           "side)"),
]


@pytest.mark.parametrize("item, message", UNUSABLE_RECTS, ids=["%s-%s" % (c[0]["rect"][2], c[0].get("pad"))
                                                               for c in UNUSABLE_RECTS])
def test_rectangles_that_draw_nothing_or_inside_out_are_refused(item, message):
    request = json.dumps({"0": [{"rect": [72, 72, 300, 100], "color": [0, 0, 0]}, dict(item, color=[0, 0, 0])]})
    with pytest.raises(RuntimeError) as error:
        zelvarn_core.Document(page_pdf(612, 792)).insert_rects_to_pages_json(request)
    assert str(error.value) == "Cannot insert: the rectangle of page 0, item 1 " + message


@pytest.mark.parametrize("key", ["0.5", "0abc", "0x0", "1e0", "0 "])
def test_page_keys_must_be_whole_decimal_numbers(fonts, key):
    # Read as far as their digits go, they stamped page 0.
    message = 'JSON parse error: page "%s": a page key must be a page number in decimal' % key
    doc = zelvarn_core.Document(page_pdf(612, 792))
    with pytest.raises(RuntimeError) as error:
        doc.insert_text_to_pages_json(json.dumps({key: [dict(text="x", rect=[0, 0, 9, 9], color=[0, 0, 0])]}), fonts)
    assert str(error.value) == message
    with pytest.raises(RuntimeError) as error:
        doc.insert_rects_to_pages_json(json.dumps({key: [dict(rect=[0, 0, 9, 9], color=[0, 0, 0])]}))
    assert str(error.value) == message


@pytest.mark.parametrize("folder", ["missing", "empty", "broken"])
def test_text_to_draw_without_a_usable_font_is_refused(tmp_path, capfd, folder):
    fonts_dir = tmp_path / "my_fonts"
    if folder != "missing":
        fonts_dir.mkdir()
    if folder == "broken":
        (fonts_dir / "Broken.ttf").write_bytes(b"\x00\x01\x00\x00" + b"\x00" * 60)
    data = page_pdf(612, 792)
    doc = zelvarn_core.Document(data)
    stamp = json.dumps({"0": [dict(text="Approved", rect=[72, 72, 300, 100], color=[0, 0, 0])]})
    with pytest.raises(RuntimeError) as error:
        doc.insert_text_to_pages_json(stamp, str(fonts_dir))
    assert str(error.value) == 'Cannot insert: no usable font in "%s"' % fonts_dir
    # The line on standard error stays.
    assert capfd.readouterr().err.splitlines()[-1] == (
        "No fonts found in user dir '%s' and no built-in fonts available." % fonts_dir)
    # Nothing to draw: the input's bytes, as before.
    for nothing in ['{"0": []}', '{"0": [{"text": "", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}]}',
                    '{"5": [{"text": "x", "rect": [0, 0, 9, 9], "color": [0, 0, 0]}]}']:
        assert doc.insert_text_to_pages_fit_spacing_json(nothing, str(fonts_dir)) == data


# ---------------------------------------------------------------- slanted and narrowed text

def ink_box(data, scale=4):
    """The box of the dark pixels of page 0 as PDFium renders it, in points."""
    return dark_box_of(zelvarn_core.Document(data).render_page(0, scale), scale)


def dark_box_of(image, scale, origin=(0, 0)):
    """The box of the dark pixels (red below 160) of a rendering at `scale`
    whose top-left corner lies at `origin`, in the page's points."""
    stride, samples = image["stride"], image["samples"]
    xs, ys = [], []
    for y in range(image["height"]):
        reds = samples[y * stride : y * stride + image["width"] * 4 : 4]
        first = re.search(rb"[\x00-\x9f]", reds)
        if first:
            xs += [first.start(), len(reds) - 1 - re.search(rb"[\x00-\x9f]", reds[::-1]).start()]
            ys.append(y)
    return (origin[0] + min(xs) / scale, origin[1] + min(ys) / scale, origin[0] + (max(xs) + 1) / scale,
            origin[1] + (max(ys) + 1) / scale)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("text, size, bold", [
    # Synthesised italic (no italic face in the folder) drew 2.5 pt past the
    # box's right edge, 3.25 pt bold; narrowed, 3.25 and 3.75 pt.
    ("Italic stamp WWW", 40, False),
    ("Italic stamp WWW", 40, True),
    ("A much longer italic line that is narrowed", 40, False),
    # Right-to-left text ends at the box's right edge, its slant within it.
    ("שלום עולם", 20, False),
    ("Fits", 40, False),
])
def test_synthesised_italic_stays_in_its_box(fonts, method, text, size, bold):
    box = [100, 100, 300, 130]
    out = insert(method, [dict(text=text, rect=box, size=size, italic=True, bold=bold)], fonts)
    x0, y0, x1, y1 = ink_box(out)
    assert x1 <= box[2] and box[1] <= y0 and y1 <= box[3], (x0, y0, x1, y1)
    assert zelvarn_core.Document(out).get_text_plain(0).split() == text.split()


def ink_box_around(data, box, scale=4, margin=20):
    """ink_box of the window `margin` points around `box` alone (rendered
    with a clip), in the page's points."""
    window = (box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin)
    return dark_box_of(zelvarn_core.Document(data).render_page(0, scale, clip=window), scale, window[:2])


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("text, size, box", [
    # Below the baseline the lean goes left: "jgpqy Jaguar" in synthesised
    # italic from the box's left edge drew ink 3.75 pt left of it at 60 pt
    # (1.5 pt at 24 pt), where upright it reaches 1 pt (its "j" reaches left
    # of where it starts).
    ("jgpqy Jaguar", 60, [100, 100, 560, 184]),
    ("jgpqy Jaguar", 24, [100, 100, 560, 134]),
    ("jgpqy Jaguar", 60, [100, 100, 200, 160]),  # set smaller to fit
    ("Jaguar", 60, [100, 100, 560, 184]),
    ("gpqy", 60, [100, 100, 560, 184]),
    ("ץךף שלום", 40, [100, 100, 200, 160]),  # right-to-left, set smaller to fit
])
def test_synthesised_italic_descenders_stay_in_the_box(fonts, method, text, size, box):
    upright = ink_box_around(insert(method, [dict(text=text, rect=box, size=size)], fonts), box)
    out = insert(method, [dict(text=text, rect=box, size=size, italic=True)], fonts)
    x0, y0, x1, y1 = ink_box_around(out, box)
    # The lean adds nothing on the left: the ink starts inside the box, or
    # where the upright glyphs' own ink starts (a pixel of tolerance).
    assert x0 >= min(box[0], upright[0]) - 0.25, (x0, upright[0])
    assert x1 <= box[2] + 0.25 and box[1] <= y0 and y1 <= box[3], (x0, y0, x1, y1)
    assert zelvarn_core.Document(out).get_text_plain(0).split() == text.split()


NARROWED = [
    # "Stamp" at 12 pt is 39 pt wide: PDFium drew it unnarrowed (11 to 57 pt
    # outside its box) once narrowed below 1/32 of its width.
    (1.6, False, None),
    (1.5, False, "narrowed to 3.85% of its width"),
    (0.5, False, "narrowed to 1.28% of its width"),
    # With synthesised italic, the slant takes 3 pt of the box first: the
    # lean of the ascent (2.4 pt to the right) and of the descent (0.6 pt to
    # the left).
    (4.6, True, None),
    (4.4, True, "narrowed to 3.67% of its width"),
    (2.9, True, "narrowed to nothing"),
]


@pytest.mark.parametrize("width, italic, refused", NARROWED)
def test_fit_spacing_narrows_no_further_than_every_reader_draws(fonts, width, italic, refused):
    box = [10, 10, 10 + width, 30]
    item = dict(text="Stamp", rect=box, size=12, italic=italic)
    if refused:
        with pytest.raises(RuntimeError) as error:
            insert("insert_text_to_pages_fit_spacing_json", [item], fonts)
        assert str(error.value) == ("Cannot insert: the text of page 0, item 0 would be %s, below the narrowest every "
                                    "reader draws as narrowed (4%%)" % refused)
        return
    out = insert("insert_text_to_pages_fit_spacing_json", [item], fonts)
    x0, _, x1, _ = ink_box(out, scale=8)
    assert box[0] - 0.25 <= x0 and x1 <= box[2] + 0.25, (x0, x1)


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
