"""Document.render_page: pages rendered by PDFium to RGBA bytes."""
import math
import pathlib
import re

import pytest

import zelvarn_core
from pdf_builder import page_pdf, pages_pdf

# A 200 x 100 page whose top-left 50 x 25 points are black, the rest white.
CORNER = page_pdf(200, 100, b"0 0 0 rg 0 75 50 25 re f")


def pixel(result, x, y):
    i = y * result["stride"] + x * 4
    return tuple(result["samples"][i : i + 4])


def test_letter_page_sizes_and_strides():
    doc = zelvarn_core.Document(page_pdf(612, 792))
    full = doc.render_page()
    assert list(full) == ["width", "height", "channels", "stride", "samples"]
    assert (full["width"], full["height"], full["channels"], full["stride"]) == (612, 792, 4, 2448)
    assert isinstance(full["samples"], bytes) and len(full["samples"]) == 612 * 792 * 4 == 1_938_816
    half = doc.render_page(0, 0.5)
    assert (half["width"], half["height"], half["stride"]) == (306, 396, 1224)
    assert len(half["samples"]) == 306 * 396 * 4


def test_tiny_scale_gives_at_least_one_pixel():
    result = zelvarn_core.Document(page_pdf(10, 10)).render_page(scale=0.001)
    assert (result["width"], result["height"], len(result["samples"])) == (1, 1, 4)


def test_sizes_round_half_away_from_zero():
    # 101 * 0.5 = 50.5 -> 51; 99 * 0.5 = 49.5 -> 50.
    result = zelvarn_core.Document(page_pdf(101, 99)).render_page(scale=0.5)
    assert (result["width"], result["height"]) == (51, 50)


def test_blank_page_is_opaque_white():
    samples = zelvarn_core.Document(page_pdf(612, 792)).render_page(scale=0.25)["samples"]
    assert samples == b"\xff" * len(samples)


def test_content_is_drawn_with_rgba_order():
    doc = zelvarn_core.Document(page_pdf(100, 100, b"1 0 0 rg 0 0 100 50 re f 0 0 1 rg 0 50 100 50 re f"))
    result = doc.render_page()
    assert pixel(result, 50, 10) == (0, 0, 255, 255)  # top half blue
    assert pixel(result, 50, 90) == (255, 0, 0, 255)  # bottom half red


def test_rotated_page_is_rendered_turned():
    result = zelvarn_core.Document(page_pdf(612, 792, extra="/Rotate 90")).render_page(scale=0.5)
    assert (result["width"], result["height"]) == (396, 306)


@pytest.mark.parametrize("clip", [[0, 0, 100, 50], [100, 50, 0, 0], (100, 0, 0, 50)])
def test_clip_selects_top_left_corner_in_any_corner_order(clip):
    doc = zelvarn_core.Document(CORNER)
    full = doc.render_page(scale=2)
    part = doc.render_page(scale=2, clip=clip)
    assert (part["width"], part["height"], part["stride"]) == (200, 100, 800)
    for row in range(100):
        start = row * full["stride"]
        assert part["samples"][row * 800 : (row + 1) * 800] == full["samples"][start : start + 800]
    assert pixel(part, 10, 10) == (0, 0, 0, 255)
    assert pixel(part, 150, 80) == (255, 255, 255, 255)


@pytest.mark.parametrize("scale", [1.0, 1.37, 2.0])
@pytest.mark.parametrize("name", ["ghostscript.pdf", "libreoffice.pdf"])
def test_clip_window_is_drawn_where_it_lies_in_the_whole_page(name, scale):
    # Only the window is drawn, with the page moved so the window's corner
    # is the bitmap's: the pixels are those of the whole page's rendering
    # there, up to anti-aliasing of a few edge pixels. A window one pixel
    # off would differ on every edge of the text.
    doc = zelvarn_core.Document(str(pathlib.Path(__file__).parent / "data" / name))
    full = doc.render_page(0, scale)
    clip = [40.2, 60.4, 300.3, 420.1]
    part = doc.render_page(0, scale, clip)
    left, top = math.floor(clip[0] * scale), math.floor(clip[1] * scale)
    assert (part["width"], part["height"]) == (
        math.ceil(clip[2] * scale) - left,
        math.ceil(clip[3] * scale) - top,
    )
    window = b"".join(
        full["samples"][(top + row) * full["stride"] + left * 4 :][: part["stride"]] for row in range(part["height"])
    )
    drawn = sum(1 for value in window if value != 255)
    differing = sum(1 for a, b in zip(window, part["samples"]) if a != b)
    assert drawn > 5000
    assert differing < drawn // 20, (differing, drawn)


def test_clip_beyond_the_page_is_cut_at_its_edges():
    doc = zelvarn_core.Document(CORNER)
    result = doc.render_page(clip=[-50, -50, 1000, 1000])
    assert (result["width"], result["height"]) == (200, 100)
    assert result["samples"] == doc.render_page()["samples"]


def test_clip_of_zero_width_gives_one_column():
    result = zelvarn_core.Document(CORNER).render_page(clip=[20, 10, 20, 40])
    assert (result["width"], result["height"], result["stride"]) == (1, 30, 4)
    assert len(result["samples"]) == 30 * 4


def test_clip_on_the_right_edge_can_be_empty():
    result = zelvarn_core.Document(CORNER).render_page(clip=[200, 0, 300, 50])
    assert (result["width"], result["height"], result["stride"]) == (0, 50, 0)
    assert result["samples"] == b""


def test_clip_with_fractional_edges_takes_every_touched_pixel():
    # 10.2 .. 20.7 at scale 1 -> columns 10 .. 21.
    result = zelvarn_core.Document(CORNER).render_page(clip=[10.2, 5.5, 20.7, 6.1])
    assert (result["width"], result["height"]) == (11, 2)


@pytest.mark.parametrize("clip, shown", [
    ([math.nan, 0, 10, 10], "(nan, 0, 10, 10)"),
    ([0, 0, 10, math.nan], "(0, 0, 10, nan)"),
    ((math.nan,) * 4, "(nan, nan, nan, nan)"),
])
def test_clip_with_nan_is_a_value_error_naming_it(clip, shown):
    with pytest.raises(ValueError, match=r"^clip %s has a NaN coordinate$" % re.escape(shown)):
        zelvarn_core.Document(CORNER).render_page(clip=clip)


def test_infinite_clip_edges_are_the_page_edges():
    result = zelvarn_core.Document(CORNER).render_page(clip=[-math.inf, 0, math.inf, 10])
    assert (result["width"], result["height"]) == (200, 10)


@pytest.mark.parametrize("clip", [[1, 2, 3], "abcd", 5, [1, 2, 3, "x"]])
def test_clip_that_is_not_four_numbers_is_a_runtime_error(clip):
    with pytest.raises(RuntimeError):
        zelvarn_core.Document(CORNER).render_page(clip=clip)


@pytest.mark.parametrize("scale", [0, -1, math.nan, -math.inf])
def test_scale_must_be_positive(scale):
    with pytest.raises(RuntimeError, match=r"^scale must be > 0$"):
        zelvarn_core.Document(CORNER).render_page(0, scale)


@pytest.mark.parametrize("scale", [math.inf, 1e30, 3e7])
def test_huge_scale_fails_as_the_bitmap(scale):
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: FPDFBitmap_CreateEx failed$"):
        zelvarn_core.Document(CORNER).render_page(scale=scale)


@pytest.mark.parametrize("index", [-1, 2])
def test_page_index_outside_the_document(index):
    doc = zelvarn_core.Document(pages_pdf([(100, 100, b""), (100, 100, b"")]))
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: page_index out of range$"):
        doc.render_page(index)


def test_page_index_type_errors():
    doc = zelvarn_core.Document(CORNER)
    with pytest.raises(TypeError):
        doc.render_page(2**31)
    with pytest.raises(TypeError):
        doc.render_page(0.0)
    assert doc.render_page(page_index=False, scale=1, clip=None)["width"] == 200


def test_unreadable_bytes_report_the_load_error():
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: FPDF_LoadDocument failed, error=3$"):
        zelvarn_core.Document(b"not a pdf at all").render_page()


def test_path_document_renders_the_file_as_it_was_opened(tmp_path):
    path = tmp_path / "page.pdf"
    path.write_bytes(page_pdf(612, 792))
    doc = zelvarn_core.Document(str(path))
    assert doc.render_page()["width"] == 612
    path.write_bytes(CORNER)
    assert doc.render_page()["width"] == 612
    path.unlink()
    assert doc.render_page()["width"] == 612


def test_bytes_document_never_reads_a_file_named_memory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "<memory>").write_bytes(CORNER)
    doc = zelvarn_core.Document(b"")
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: FPDF_LoadDocument failed"):
        doc.render_page()
    assert zelvarn_core.Document(page_pdf(30, 40)).render_page()["width"] == 30


def test_sample_renders_both_pages(sample_path, sample_bytes):
    for doc in (zelvarn_core.Document(sample_path), zelvarn_core.Document(sample_bytes)):
        first = doc.render_page(0, 0.5)
        assert (first["width"], first["height"]) == (298, 421)
        assert first["samples"] != b"\xff" * len(first["samples"])  # text and a rectangle
        assert doc.render_page(1, 0.5)["height"] == 421
