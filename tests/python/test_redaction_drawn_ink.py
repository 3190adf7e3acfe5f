"""A glyph's ink is where any reader draws it. One glyph at 100 points on
a page of its own (tests/python/data/one_glyph, written by
tools/fixtures/make_one_glyph_fixtures.py), in a font readers draw where
the metrics alone do not say: a standard font without a program (PDFium
draws it from faces of its own, centres a subset-named one in a wider
advance, stretches a substitute to /Widths), stroked text whose miter
joins reach past half the line width, a Type 3 procedure with a /Matrix of
its own (PDFium draws it moved). A rectangle reaching 2 points into each
extreme of the ink PDFium draws takes the glyph, or the call is refused:
no ink is left under it in PDFium's pixels. A rectangle clear of every
reader's ink (PDFium's and poppler's pixels, and for stroked text the
reach the miter limit allows its joins) keeps it."""
import os
import re
import shutil
import subprocess
import tempfile

import pytest

import zelvarn_core
from fixture_scripts import DATA, fixture_script

SCALE = 4.0
FIXTURES = sorted(fixture_script("make_one_glyph_fixtures").FIXTURES)
# How far past every reader's ink a rectangle counts as clear, in points:
# the joins of "12 w" with the default miter limit (10) may reach 60 points
# past the glyph's outline.
CLEAR = {"stroked_miter": 63.0}
DEFAULT_CLEAR = 3.0


def fixture(name):
    return (DATA / "one_glyph" / (name + ".pdf")).read_bytes()


DARK = re.compile(rb"[\x00-\xf9]")


def dark_box(samples, width, height, stride, channels, scale):
    """The display-space box of the pixels darker than white, or None (a
    pixel is dark when a colour byte is below 250; alpha, on a white page,
    is 255)."""
    x0 = y0 = None
    x1 = y1 = -1
    for y in range(height):
        row = samples[y * stride : y * stride + width * channels]
        first = DARK.search(row)
        if first is None:
            continue
        last = len(row) - 1 - DARK.search(row[::-1]).start()
        y0 = y if y0 is None else y0
        y1 = y
        x0 = first.start() // channels if x0 is None else min(x0, first.start() // channels)
        x1 = max(x1, last // channels)
    if y0 is None:
        return None
    return (x0 / scale, y0 / scale, (x1 + 1) / scale, (y1 + 1) / scale)


def pdfium_ink(data):
    image = zelvarn_core.Document(data).render_page(0, SCALE)
    return dark_box(image["samples"], image["width"], image["height"], image["stride"], 4, SCALE)


def poppler_ink(data):
    if shutil.which("pdftoppm") is None:
        pytest.skip("pdftoppm is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "in.pdf")
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run(["pdftoppm", "-r", str(int(72 * SCALE)), "-gray", "-singlefile", path,
                        os.path.join(tmp, "out")], check=True)
        with open(os.path.join(tmp, "out.pgm"), "rb") as f:
            raw = f.read()
    _, size, _, pixels = raw.split(b"\n", 3)
    width, height = map(int, size.split())
    return dark_box(pixels, width, height, width, 1, SCALE)


def union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def blank_inside(data, rect):
    """PDFium draws nothing inside `rect` (display space; one pixel in from
    its edges for anti-aliasing)."""
    image = zelvarn_core.Document(data).render_page(0, SCALE)
    width, height, stride, samples = image["width"], image["height"], image["stride"], image["samples"]
    x0, y0 = max(int(rect[0] * SCALE) + 1, 0), max(int(rect[1] * SCALE) + 1, 0)
    x1, y1 = min(int(rect[2] * SCALE) - 1, width - 1), min(int(rect[3] * SCALE) - 1, height - 1)
    return all(samples[y * stride + 4 * x0 : y * stride + 4 * (x1 + 1)] == b"\xff" * (4 * (x1 + 1 - x0))
               for y in range(y0, y1 + 1))


def extremes(ink):
    """Rectangles reaching 2 points into the ink's left, right, top and bottom."""
    x0, y0, x1, y1 = ink
    return {"left": (x0 - 1, y0 - 1, x0 + 2, y1 + 1), "right": (x1 - 2, y0 - 1, x1 + 1, y1 + 1),
            "top": (x0 - 1, y0 - 1, x1 + 1, y0 + 2), "bottom": (x0 - 1, y1 - 2, x1 + 1, y1 + 1)}


def clear_of(ink, distance):
    """Rectangles 4 points deep `distance` points past each side of `ink`."""
    x0, y0, x1, y1 = ink
    d = distance
    return {"left": (x0 - d - 4, y0 - 10, x0 - d, y1 + 10), "right": (x1 + d, y0 - 10, x1 + d + 4, y1 + 10),
            "top": (x0 - 10, y0 - d - 4, x1 + 10, y0 - d), "bottom": (x0 - 10, y1 + d, x1 + 10, y1 + d + 4)}


def chars_of(data):
    return zelvarn_core.Document(data).get_text_plain(0).split()


@pytest.mark.parametrize("name", FIXTURES)
def test_a_rectangle_at_an_extreme_of_pdfiums_ink_leaves_none(name):
    data = fixture(name)
    ink = pdfium_ink(data)
    assert ink is not None
    for side, rect in extremes(ink).items():
        try:
            out = zelvarn_core.Document(data).redact_pages_bytes({0: [rect]})
        except RuntimeError as refusal:
            assert str(refusal).startswith("redaction check failed"), (side, str(refusal))
            continue
        assert blank_inside(out, rect), (name, side, rect)


@pytest.mark.parametrize("name", FIXTURES)
def test_a_rectangle_clear_of_every_readers_ink_keeps_the_glyph(name):
    data = fixture(name)
    ink = union(pdfium_ink(data), poppler_ink(data))
    before = zelvarn_core.Document(data).render_page(0, SCALE)["samples"]
    for side, rect in clear_of(ink, CLEAR.get(name, DEFAULT_CLEAR)).items():
        out = zelvarn_core.Document(data).redact_pages_bytes({0: [rect]})
        assert chars_of(out) == chars_of(data), (name, side)
        assert zelvarn_core.Document(out).render_page(0, SCALE)["samples"] == before, (name, side)


def test_pdfium_and_poppler_draw_these_glyphs_apart():
    """The fixtures hold what they say: PDFium draws the subset-named glyph
    centred, the Type 3 glyph moved, the stroked one past half its width,
    and poppler otherwise."""
    centred = pdfium_ink(fixture("subset_helvetica_wide"))
    assert centred[0] > 150 + 35 and abs(poppler_ink(fixture("subset_helvetica_wide"))[0] - 151.5) < 1
    moved = pdfium_ink(fixture("type3_matrix"))
    assert abs(moved[0] - 130) < 0.5 and abs(poppler_ink(fixture("type3_matrix"))[0] - 150) < 0.5
    mitred = pdfium_ink(fixture("stroked_miter"))
    rounded = pdfium_ink(fixture("stroked_round"))
    assert mitred[0] < rounded[0] - 1
