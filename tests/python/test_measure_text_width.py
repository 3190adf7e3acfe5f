"""measure_text_width: named arguments, the 26.6 size, failures that give 0.0."""
import math
import pathlib

import pytest

import zelvarn_core

FONT = str(pathlib.Path(__file__).resolve().parents[1] / "data" / "fonts" / "DejaVuSans-Small.ttf")


def test_doc_string_and_keyword_arguments():
    assert zelvarn_core.measure_text_width.__doc__.splitlines()[-1].strip() == (
        "Measure the horizontal pixel width of a text string using HarfBuzz and FreeType."
    )
    by_keyword = zelvarn_core.measure_text_width(
        text="AV", font_path=FONT, font_size=12.9, is_bold=True, is_italic=True
    )
    assert by_keyword == zelvarn_core.measure_text_width("AV", FONT, 12.9)
    assert by_keyword == zelvarn_core.measure_text_width(font_size=12.9, font_path=FONT, text="AV")


def test_size_is_measured_in_whole_64ths_of_a_point():
    width = zelvarn_core.measure_text_width("AV", FONT, 12.9)
    assert width == zelvarn_core.measure_text_width("AV", FONT, 825 / 64)
    assert width != zelvarn_core.measure_text_width("AV", FONT, 826 / 64)
    assert width == pytest.approx((1270 + 1401) / 2048 * 825 / 64, abs=0.03)
    assert isinstance(width, float)


@pytest.mark.parametrize("size", [0.25, 0.5, 0.75, 0.01, 1e-6])
def test_width_is_proportional_below_one_point(size):
    # FreeType sets no size below one pixel: every size below 1 pt measured
    # the width at 1 pt ("Hello" in DejaVu Sans 2.53125 at 0.5 pt).
    one = zelvarn_core.measure_text_width("AV", FONT, 1.0)
    assert one == pytest.approx((1270 + 1401) / 2048, abs=0.02)
    assert zelvarn_core.measure_text_width("AV", FONT, size) == pytest.approx(one * size, rel=1e-6)


def test_int_size_is_accepted():
    assert zelvarn_core.measure_text_width("AV", FONT, 20) == zelvarn_core.measure_text_width("AV", FONT, 20.0)


@pytest.mark.parametrize("size", [math.nan, math.inf, -math.inf, 0.0, -3.0, 1e300, -1e300, 1e10, 65535.0])
def test_sizes_without_a_freetype_size_give_zero(size):
    assert zelvarn_core.measure_text_width("AV", FONT, size) == 0.0


def test_failures_give_zero(tmp_path):
    not_a_font = tmp_path / "x.ttf"
    not_a_font.write_bytes(b"nothing")
    assert zelvarn_core.measure_text_width("AV", str(tmp_path / "missing.ttf"), 12) == 0.0
    assert zelvarn_core.measure_text_width("AV", str(not_a_font), 12) == 0.0
    assert zelvarn_core.measure_text_width("", FONT, 12) == 0.0
    assert zelvarn_core.measure_text_width("AV", "", 12) == 0.0


def test_text_is_measured_up_to_a_nul():
    assert zelvarn_core.measure_text_width("To\0Wa", FONT, 20) == zelvarn_core.measure_text_width("To", FONT, 20)


def test_missing_or_wrong_arguments_raise_type_error():
    with pytest.raises(TypeError):
        zelvarn_core.measure_text_width("AV", FONT)
    with pytest.raises(TypeError):
        zelvarn_core.measure_text_width("AV", FONT, "12")
    with pytest.raises(TypeError):
        zelvarn_core.measure_text_width("AV", FONT, 12, size=3)
