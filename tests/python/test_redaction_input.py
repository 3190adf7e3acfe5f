"""Redaction of awkward input: inline images whose data looks like content,
content streams that cannot be read to their end, rectangles with NaN,
infinite or out-of-range coordinates, and page boxes beyond the float
range."""
import base64
import json
import math
import re
import struct
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import (HELVETICA, assert_ours_stay, assert_pdfium_stays, assert_same_pixels_outside, audit,
                             chars, pdfium_pages, pdfium_word_rect, qpdf_check, text_pdf, word_rect)

PUBLIC = b"BT /F1 12 Tf 72 700 Td (Public words) Tj ET\n"
SECRET = b"BT /F1 12 Tf 72 300 Td (Secret words) Tj ET\n"


def inline_image(dictionary, data, end=b" EI", place=b"200 0 0 80 300 500"):
    return b"q " + place + b" cm BI " + dictionary + b" ID " + data + end + b" Q\n"


def gray_ramp(length, inside=b""):
    """`length` bytes of a grey ramp with `inside` written into its middle."""
    ramp = bytes((i * 37) % 256 for i in range(length))
    at = (length - len(inside)) // 2
    return ramp[:at] + inside + ramp[at + len(inside) :]


# ---- inline images: extraction and redaction end them where PDFium does ----

# Each case: the page content (text before, an inline image, text after) and
# the page's extra resources. The image data holds bytes that a reader which
# ends the image too early would take for operators: an "(" among them opens
# a string that swallows the text after the image.
INLINE_IMAGES = {
    # "EI" with white space on both sides inside data of a known length.
    "ei_between_spaces_inside": (
        inline_image(b"/W 16 /H 4 /BPC 8 /CS /G", gray_ramp(64, b" EI (\x01\x02")), ""),
    # "EI" followed by other bytes, then "(", inside the data.
    "ei_followed_by_other_bytes": (
        inline_image(b"/W 16 /H 4 /BPC 8 /CS /G", gray_ramp(64, b" EIx(\x02\x03")), ""),
    # "EI" followed by binary bytes inside the data.
    "ei_followed_by_binary": (
        inline_image(b"/W 16 /H 4 /BPC 8 /CS /G", gray_ramp(64, b" EI\x01\x02(\x03")), ""),
    # "EI" right after the last data byte, with no white space before it.
    "ei_right_after_the_data": (
        inline_image(b"/W 4 /H 2 /BPC 8 /CS /G", gray_ramp(8), end=b"EI"), ""),
    # A colour space named from the page's resources gives the length (3
    # components).
    "colour_space_from_resources": (
        inline_image(b"/W 8 /H 2 /BPC 8 /CS /Cs1", gray_ramp(48, b" EI (\x05")),
        "/ColorSpace << /Cs1 /DeviceRGB >>"),
    # An indexed colour space written in the image dictionary: 1 component.
    "indexed_colour_space_in_the_dictionary": (
        inline_image(b"/W 16 /H 2 /BPC 8 /CS [/I /RGB 1 <000000FF8000>]",
                     bytes([0, 1] * 6) + b" EI (\x01" + bytes([1, 0] * 8)), ""),
    # A mask of 1 bit per pixel, rows padded to whole bytes (10 pixels: 2
    # bytes a row).
    "image_mask_rows_padded": (
        b"0.2 0.4 0.8 rg " + inline_image(b"/W 10 /H 8 /IM true", gray_ramp(16, b" EI (")), ""),
    # A dictionary without "ID": the word after it ends the image.
    "image_without_data": (b"q BI /W 4 /H 4 /BPC 8 /CS /G Q\n", ""),
    # Filtered data: its length cannot be computed; the first qualifying
    # "EI" from the start of the data ends it.
    "filtered_data": (
        inline_image(b"/W 4 /H 2 /BPC 8 /CS /G /F /AHx", b"00 20 40 60 80 A0 C0 E0>"), ""),
}


@pytest.mark.parametrize("name", sorted(INLINE_IMAGES))
def test_text_after_an_inline_image_is_redacted_and_the_image_kept(tmp_path, name):
    image, resources = INLINE_IMAGES[name]
    data = text_pdf([PUBLIC + image + SECRET], page_extra=resources)
    page = pdfium_pages(tmp_path, data)[0]
    assert "Secret" in page["text"] and "Public" in page["text"]
    # Both of our readers see the text after the image as PDFium does.
    doc = zelvarn_core.Document(data)
    assert doc.get_text_plain(0).split() == ["Public", "words", "Secret", "words"]
    rect = pdfium_word_rect(page, "Secret", shrink=-1)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public", b"words"], check_qpdf="like_input")


# After its data, PDFium reads objects and ends the image at the first word
# "EI" outside them. Each case: what follows one byte of data, with the text
# "Mid" between a candidate "EI" and the last one, and whether PDFium draws
# it (the candidate ends the image) or takes it for image data.
MID = b" BT /F1 12 Tf 72 500 Td (Mid words) Tj ET "
AFTER_THE_DATA = {
    "after_a_closing_parenthesis": (b")EI" + MID + b" EI", True),
    "after_byte_0x80": (b"\x80EI" + MID + b" EI", True),
    "before_a_string": (b" EI(s)" + MID + b" EI", True),
    "inside_a_word": (b" xEI" + MID + b" EI", False),
    "inside_a_string": (b" (x EI" + MID + b") EI", False),
    "inside_an_array": (b" [1 EI" + MID + b"] EI", False),
    "after_an_array_in_an_array": (b" [1 [2] EI" + MID + b"] EI", True),
    "inside_a_dictionary": (b" << /A EI" + MID + b">> EI", False),
    "after_a_dictionary_in_a_dictionary": (b" << /A << /B EI >> EI" + MID + b">> EI", True),
    "inside_a_comment": (b" % EI" + MID + b"\nEI", False),
}


@pytest.mark.parametrize("name", sorted(AFTER_THE_DATA))
def test_what_follows_the_data_ends_the_image_as_pdfium_reads_it(tmp_path, name):
    tail, drawn = AFTER_THE_DATA[name]
    # The image fills the unit square at the origin: "Mid", when the image
    # holds it, is not drawn under the image's matrix.
    data = text_pdf([PUBLIC + b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x80" + tail + b"\n" + SECRET])
    page = pdfium_pages(tmp_path, data)[0]
    assert ("Mid" in page["text"]) == drawn
    words = ["Public", "words"] + (["Mid", "words"] if drawn else []) + ["Secret", "words"]
    assert zelvarn_core.Document(data).get_text_plain(0).split() == words
    rects = [pdfium_word_rect(page, "Secret", shrink=-1)]
    if drawn:
        rects.append(pdfium_word_rect(page, "Mid", shrink=-1))
    audit(tmp_path, data, {0: rects}, gone=[b"Secret"] + ([b"Mid"] if drawn else []), stays=[b"Public"],
          check_qpdf="like_input")


def test_an_inline_image_at_the_very_end_of_the_stream(tmp_path):
    image = inline_image(b"/W 4 /H 2 /BPC 8 /CS /G", gray_ramp(8, b" EI "), end=b" EI")[: -len(b" Q\n")]
    data = text_pdf([PUBLIC + SECRET + image])
    rect = pdfium_word_rect(pdfium_pages(tmp_path, data)[0], "Secret", shrink=-1)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public"])


def test_an_inline_image_in_a_form_takes_the_colour_spaces_of_the_form(tmp_path):
    form_content = inline_image(b"/W 8 /H 2 /BPC 8 /CS /Cs1", gray_ramp(48, b" EI (\x05")) + SECRET
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                  "/Resources << /ColorSpace << /Cs1 /DeviceRGB >> /Font << /F1 3 0 R >> >>", form_content)
    data = text_pdf([PUBLIC + b"/Fm1 Do\n"], extra_objects=[form], page_extra="/XObject << /Fm1 4 0 R >>")
    assert zelvarn_core.Document(data).get_text_plain(0).split() == ["Public", "words", "Secret", "words"]
    rect = pdfium_word_rect(pdfium_pages(tmp_path, data)[0], "Secret", shrink=-1)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public"], check_qpdf="like_input")


# ---- filtered inline images: their data ends where the decoder ends it ----

def zlib_stored(data, checksum=None):
    """A zlib stream of stored blocks (level 0): `data` stands in it as written."""
    stream = zlib.compress(data, 0)
    return stream if checksum is None else stream[:-4] + checksum


def stored_block(data, final):
    return bytes([1 if final else 0]) + struct.pack("<HH", len(data), 0xFFFF ^ len(data)) + data


def lzw_literals(codes):
    """LZW data of a clear code, 9-bit literal codes and the end-of-data code."""
    bits = "".join(format(code, "09b") for code in [256] + list(codes) + [257])
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i : i + 8], 2) for i in range(0, len(bits), 8))


def lzw_holding(target, count):
    """Literal codes whose 9-bit packing spells `target` at some byte, and the
    data they make (the forced zero bit of each code must meet a zero bit)."""
    for at in range(2, 30):
        wanted = {}
        for j, byte in enumerate(target):
            for i in range(8):
                wanted[(at + j) * 8 + i] = (byte >> (7 - i)) & 1
        codes = []
        for k in range(1, count + 1):
            if wanted.get(9 * k, 0):
                break
            codes.append(sum(wanted.get(9 * k + i, 0x41 >> (8 - i) & 1) << (8 - i) for i in range(1, 9)))
        else:
            return lzw_literals(codes)
    raise AssertionError("no packing spells the target")


DECOY = b" EI (\x01\x02"
RAMP = gray_ramp(64, DECOY)
GRAY_16_BY_4 = b"/W 16 /H 4 /BPC 8 /CS /G "

# Each case: the image dictionary's filter keys and the encoded data. Each
# holds " EI (" where a reader that ends the image there opens a string that
# swallows the text after the image; the decoder reads on past it.
FILTERED_IMAGES = {
    "flate_stored_data": (b"/F /Fl", zlib_stored(RAMP)),
    "flate_full_filter_name": (b"/Filter /FlateDecode", zlib_stored(RAMP)),
    "flate_checksum": (b"/F /Fl", zlib_stored(gray_ramp(64), checksum=b" EI(")),
    "flate_bad_data_after_the_decoy": (b"/F /Fl", b"\x78\x01" + stored_block(RAMP, False) + b"\x07"),
    "ascii_hex": (b"/F /AHx", RAMP[:20].hex().encode() + b" EI (" + RAMP[20:].hex().encode() + b">"),
    "ascii85": (b"/F /A85", base64.a85encode(RAMP[:20]) + b" EI (" + base64.a85encode(RAMP[24:]) + b"~>"),
    "run_length": (b"/F /RL", bytes([63]) + RAMP + bytes([128])),
    "lzw": (b"/F /LZW", lzw_holding(DECOY[:5], 64)),
    "first_filter_of_a_chain": (b"/F [/AHx /Fl]", zlib_stored(RAMP).hex().encode()[:30] + b" EI (" +
                                zlib_stored(RAMP).hex().encode()[30:] + b">"),
    "filter_before_abbreviation": (b"/Filter /Fl /F /AHx", zlib_stored(RAMP)),
    # A value that names no filter leaves the data unfiltered, of the length
    # the dictionary gives.
    "filter_array_led_by_null": (b"/F [null /AHx]", RAMP),
}


@pytest.mark.parametrize("name", sorted(FILTERED_IMAGES))
def test_text_after_a_filtered_inline_image_is_redacted_and_the_image_kept(tmp_path, name):
    filters, encoded = FILTERED_IMAGES[name]
    if name != "filter_array_led_by_null":
        assert b" EI" in encoded
    data = text_pdf([PUBLIC + inline_image(GRAY_16_BY_4 + filters, encoded) + SECRET])
    page = pdfium_pages(tmp_path, data)[0]
    assert page["text"].split() == ["Public", "words", "Secret", "words"]
    assert zelvarn_core.Document(data).get_text_plain(0).split() == ["Public", "words", "Secret", "words"]
    rect = pdfium_word_rect(page, "Secret", shrink=-1)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public", b"words"], check_qpdf="like_input")


HIDDEN = b"\nEI BT /F1 12 Tf 72 300 Td (Secret words) Tj ET\n"


def image_at_the_origin(filters, encoded):
    """Content with an image at the page's origin, one point wide: text the
    image's data holds is drawn in the page's own space."""
    return PUBLIC + b"q BI " + GRAY_16_BY_4 + filters + b" ID " + encoded + b" Q\n"


# Where the decoder fails, renderers look for the image's end from the start
# of its data: text after an "EI" inside the data is drawn.
DECODER_REFUSED = {
    "flate_predictor_refused": (b"/F /Fl /DP << /Predictor 12 /Colors 0 >>", zlib_stored(HIDDEN) + b" EI"),
    "lzw_predictor_refused": (b"/F /LZW /DP << /Predictor 2 /Columns 0 >>", HIDDEN + b" EI"),
    "unknown_filter": (b"/F /JPX", HIDDEN + b" EI"),
}


@pytest.mark.parametrize("name", sorted(DECODER_REFUSED))
def test_text_inside_filtered_data_that_renderers_draw_is_redacted(tmp_path, name):
    data = text_pdf([image_at_the_origin(*DECODER_REFUSED[name])])
    page = pdfium_pages(tmp_path, data)[0]
    assert "Secret" in page["text"]
    assert "Secret words" in zelvarn_core.Document(data).get_text_plain(0)
    rect = pdfium_word_rect(page, "Secret", shrink=-1)
    audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public"], check_qpdf="like_input")


# Images whose decoder reads the content after their end: hex data without
# its ">" (a ">" written after the image would end it there, hiding what
# follows), Flate data with no "EI" after its end. Renderers draw the text
# after the "EI" inside the data, as we read it; content written anew after
# the image could move its end, so a page with a rectangle over text fails,
# and one without is kept as it is.
END_MOVES_WITH_WHAT_FOLLOWS = {
    "hex_without_end": (b"/F /AHx", b"41" + HIDDEN + b" EI"),
    "no_ei_after_the_flate_data": (b"/F /Fl", zlib_stored(HIDDEN)),
}


@pytest.mark.parametrize("name", sorted(END_MOVES_WITH_WHAT_FOLLOWS))
def test_an_image_whose_end_moves_with_what_follows_fails_a_covering_redaction(tmp_path, name):
    data = text_pdf([image_at_the_origin(*END_MOVES_WITH_WHAT_FOLLOWS[name])])
    page = pdfium_pages(tmp_path, data)[0]
    assert "Secret" in page["text"]
    doc = zelvarn_core.Document(data)
    assert "Secret words" in doc.get_text_plain(0)
    message = r"^redact_page_content failed: page 0 .*an inline image whose end depends on the content after it"
    with pytest.raises(RuntimeError, match=message):
        doc.redact_pages_bytes({0: [pdfium_word_rect(page, "Secret", shrink=-1)]})
    out = audit(tmp_path, data, {0: [(500, 10, 600, 60)]}, stays=[b"Public", b"Secret"], check_qpdf="like_input")
    assert [s.rstrip(b"\n") for s in update_streams(data, out)] == [image_at_the_origin(
        *END_MOVES_WITH_WHAT_FOLLOWS[name]).rstrip(b"\n")]


# ---- content that cannot be read to its end ----

UNCLOSED_DICT = b"<< /Key 1 /Nested << /A 2 >>\n"

# Each case: page content, and the forms it draws (object 4 when present).
UNREADABLE = {
    "dictionary_on_the_page": (PUBLIC + UNCLOSED_DICT + SECRET, None),
    "dictionary_in_a_shown_array": (PUBLIC + b"BT /F1 12 Tf 72 500 Td [(Sec) << (ret)] TJ ET\n" + SECRET, None),
    "dictionary_in_a_form": (PUBLIC + b"/Fm1 Do\n", SECRET + UNCLOSED_DICT),
}


def unreadable_pdf(name):
    content, form_content = UNREADABLE[name]
    if form_content is None:
        return text_pdf([content])
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                  form_content)
    return text_pdf([content], extra_objects=[form], page_extra="/XObject << /Fm1 4 0 R >>")


def update_streams(original, redacted):
    """The data of every stream the update appends, inflated where it inflates."""
    tail = redacted[len(original):]
    out = []
    for match in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", tail, re.S):
        raw = match.group(1)
        try:
            out.append(zlib.decompress(raw))
        except zlib.error:
            out.append(raw)
    return out


@pytest.mark.parametrize("name", sorted(UNREADABLE))
def test_unreadable_content_is_kept_when_no_rectangle_covers_text(tmp_path, name):
    data = unreadable_pdf(name)
    content, form_content = UNREADABLE[name]
    empty_corner = (500, 10, 600, 60)
    # qpdf finds the dictionary that never closes in the input as in the result.
    out = audit(tmp_path, data, {0: [empty_corner]}, stays=[b"Public"], check_qpdf="like_input")
    # The page draws the same content, and no form is rewritten.
    assert [s.rstrip(b"\n") for s in update_streams(data, out)] == [content.rstrip(b"\n")]
    if form_content is not None:
        assert b"4 0 obj" not in out[len(data):]


@pytest.mark.parametrize("name", sorted(UNREADABLE))
def test_unreadable_content_fails_the_call_when_a_rectangle_covers_text(tmp_path, name):
    data = unreadable_pdf(name)
    doc = zelvarn_core.Document(data)
    rect = pdfium_word_rect(pdfium_pages(tmp_path, data)[0], "Public")
    message = r"^redact_page_content failed: page 0 .*cannot be read to its end"
    with pytest.raises(RuntimeError, match=message):
        doc.redact_pages_bytes({0: [rect]})
    path = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match=message):
        doc.redact_pages(str(path), {0: [rect]})
    with pytest.raises(RuntimeError, match=message):
        doc.redact_rects(str(path), 0, [rect])
    assert not path.exists()


def test_text_renderers_draw_after_an_unclosed_dictionary_counts_as_covered(tmp_path):
    # PDFium ends the dictionary at the next operator and draws the text
    # after it: a rectangle over that text must not leave it in place.
    data = text_pdf([PUBLIC + b"/P << /MCID 0 BDC\n" + b"BT /F1 12 Tf 72 400 Td (Hidden) Tj ET\n"])
    page = pdfium_pages(tmp_path, data)[0]
    assert "Hidden" in page["text"]
    with pytest.raises(RuntimeError, match=r"^redact_page_content failed: page 0 .*cannot be read to its end"):
        zelvarn_core.Document(data).redact_pages_bytes({0: [pdfium_word_rect(page, "Hidden")]})


def test_an_unreadable_page_leaves_the_other_pages_redacted(tmp_path):
    data = text_pdf([PUBLIC + SECRET, PUBLIC + UNCLOSED_DICT + SECRET])
    rect = pdfium_word_rect(pdfium_pages(tmp_path, data)[0], "Secret", shrink=-1)
    out = audit(tmp_path, data, {0: [rect], 1: [(500, 10, 600, 60)]}, stays=[b"Public"], check_qpdf="like_input")
    after = zelvarn_core.Document(out)
    assert "Secret" not in after.get_text_plain(0)
    assert "Secret" in pdfium_pages(tmp_path, out)[1]["text"]


# Unterminated strings and arrays run to the end of the stream for PDFium as
# for us: the text before them is redacted as usual.
@pytest.mark.parametrize("tail", [b"(never closed \n", b"[1 2 (never closed array\n", b"<41 42 \n"])
def test_unterminated_strings_and_arrays_run_to_the_end(tmp_path, tail):
    data = text_pdf([PUBLIC + SECRET + tail + b"BT /F1 12 Tf 72 100 Td (Hidden) Tj ET\n"])
    page = pdfium_pages(tmp_path, data)[0]
    assert "Hidden" not in page["text"]
    audit(tmp_path, data, {0: [pdfium_word_rect(page, "Secret", shrink=-1)]}, gone=[b"Secret"], stays=[b"Public"])


# ---- rectangles with NaN, infinite and out-of-range coordinates ----

NAN = float("nan")
INF = float("inf")


def redact_with(method, doc, tmp_path, page, rects):
    if method == "redact_pages_bytes":
        return doc.redact_pages_bytes({page: rects})
    path = str(tmp_path / "out.pdf")
    if method == "redact_pages":
        doc.redact_pages(path, {page: rects})
    else:
        doc.redact_rects(path, page, rects)
    return (tmp_path / "out.pdf").read_bytes()


METHODS = ["redact_pages_bytes", "redact_pages", "redact_rects"]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("corner", range(4))
def test_a_nan_coordinate_is_refused_naming_page_and_rectangle(tmp_path, method, corner):
    data = text_pdf([PUBLIC, PUBLIC + SECRET])
    doc = zelvarn_core.Document(data)
    bad = [10.0, 20.0, 300.5, 400.0]
    bad[corner] = NAN
    shown = "(%s)" % ", ".join("nan" if math.isnan(v) else "%g" % v for v in bad)
    with pytest.raises(ValueError, match=r"page 1\b.*" + re.escape(shown)):
        redact_with(method, doc, tmp_path, 1, [(0, 0, 50, 50), tuple(bad)])
    assert not (tmp_path / "out.pdf").exists()


def test_a_nan_coordinate_is_refused_on_every_page_of_the_map():
    doc = zelvarn_core.Document(text_pdf([PUBLIC]))
    with pytest.raises(ValueError, match=r"page 7\b"):
        doc.redact_pages_bytes({0: [(0, 0, 10, 10)], 7: [(NAN, 0, 1, 1)]})


FULL_RANGE = [(-INF, -INF, INF, INF), (-1e300, -1e39, 1e39, 1e300), (INF, INF, -INF, -INF)]
GEOMETRY = ["", "/Rotate 90", "/Rotate 180", "/Rotate 270", "/Rotate 90 /CropBox [40 60 500 700]",
            "/CropBox [100 100 400 800]"]


@pytest.mark.parametrize("rect", FULL_RANGE, ids=["infinite", "beyond_float_range", "reversed_infinite"])
@pytest.mark.parametrize("geometry", GEOMETRY)
def test_a_full_range_rectangle_removes_all_text(tmp_path, rect, geometry):
    data = text_pdf([(PUBLIC + SECRET + b"BT /F1 9 Tf -40 -20 Td (Outside) Tj ET\n", geometry)])
    audit(tmp_path, data, {0: [rect]}, gone=[b"Public", b"Secret", b"words", b"Outside"])


@pytest.mark.parametrize("method", METHODS)
def test_infinite_edges_clamp_to_the_page_in_every_method(tmp_path, method):
    data = text_pdf([(PUBLIC + SECRET, "/Rotate 270")])
    doc = zelvarn_core.Document(data)
    # The left half of the display: one of the two lines.
    rect = (-INF, -INF, doc.page_rect(0)[2] / 2, INF)
    out = redact_with(method, doc, tmp_path, 0, [rect])
    after = zelvarn_core.Document(out)
    kept = [c for c in chars(after, 0) if not c[0].isspace()]
    assert 0 < len(kept) < len([c for c in chars(doc, 0) if not c[0].isspace()])
    assert_ours_stay(doc, after, 0, [rect])
    assert_same_pixels_outside(doc, after, 0, [rect])
    assert_pdfium_stays(pdfium_pages(tmp_path, data)[0], pdfium_pages(tmp_path, out)[0], [rect])
    qpdf_check(tmp_path, out)


# ---- page boxes beyond the float range ----

BEYOND = "1" + "0" * 40  # 1e40 written out, as PDF writes numbers

# The page's own box entries, its parent's, and the page_rect they give: a
# box with a number, a width or a height beyond half the float range counts
# as no box (the parent's box, else the default A4), never an infinite or
# NaN page.
HUGE_BOXES = [
    ("/MediaBox [0 0 612 1e39]", "/MediaBox [0 0 612 792]", [0, 0, 612, 792]),
    ("/MediaBox [0 0 612 1e39]", "", [0, 0, 595, 842]),
    ("/MediaBox [0 0 612 %s]" % BEYOND, "", [0, 0, 595, 842]),
    ("/MediaBox [-1e39 -1e39 1e39 1e39] /Rotate 90", "", [0, 0, 842, 595]),
    ("/MediaBox [-3e38 0 3e38 792]", "/MediaBox [0 0 500 792]", [0, 0, 500, 792]),
    ("/MediaBox [0 0 612 792] /CropBox [0 0 612 1e39]", "", [0, 0, 612, 792]),
    ("/CropBox [0 0 1e39 1e39]", "/MediaBox [0 0 612 792] /Rotate 270", [0, 0, 792, 612]),
]


# Unturned pages without a box either reader takes: our A4 against PDFium's
# Letter.
PAGES_PDFIUM_SHOWS_OTHERWISE = {"page_without_parent", "written_out"}


@pytest.mark.parametrize("page_boxes, parent_boxes, page_rect", HUGE_BOXES,
                         ids=["page", "page_without_parent", "written_out", "both_signs_turned", "wider_than_floats",
                              "crop_box", "crop_box_turned"])
def test_a_page_box_beyond_the_float_range_gives_a_finite_page(tmp_path, request, page_boxes, parent_boxes, page_rect):
    data = make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 %s >>" % parent_boxes,
        HELVETICA,
        "<< /Type /Page /Parent 2 0 R %s /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> >>" % page_boxes,
        stream("", PUBLIC + b"BT /F1 12 Tf 72 600 Td (Secret words) Tj ET\n"),
    ])
    doc = zelvarn_core.Document(data)
    assert doc.page_rect(0) == pytest.approx(page_rect, abs=1e-3)
    page = json.loads(doc.get_json(0, True), parse_constant=lambda name: pytest.fail("JSON holds " + name))
    assert [page["width"], page["height"]] == pytest.approx(page_rect[2:], abs=1e-3)
    assert all(math.isfinite(v) for _, o, b in chars(doc, 0) for v in list(o) + list(b))
    # Redaction measures the page the same way: the word under the rectangle
    # goes, for us and for PDFium, and the rest stays in place for us.
    # (PDFium sizes such a page its own way, reading no number written with
    # an exponent and taking Letter for a page without a box: its positions
    # and pixels are not in our display space. qpdf warns of the exponents
    # in the input already.)
    rect = word_rect(doc, 0, "Secret", shrink=0.0)
    if request.node.callspec.id in PAGES_PDFIUM_SHOWS_OTHERWISE:
        # PDFium shows the page as Letter where we show A4: its top edge,
        # where display space starts, lies elsewhere, so the rectangle lies
        # elsewhere on the page PDFium shows. Redaction's last check finds
        # the word PDFium reads clear of the rectangle gone and refuses.
        assert pdfium_pages(tmp_path, data)[0]["size"] == pytest.approx([612, 792])
        with pytest.raises(RuntimeError,
                           match=r'^redaction check failed: page 0: the redaction would move or remove "S" '):
            doc.redact_pages_bytes({0: [rect]})
        return
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"], stays=[b"Public"], check_positions=False,
                check_pixels=False, check_qpdf="like_input")
    assert_ours_stay(doc, zelvarn_core.Document(out), 0, [rect])
