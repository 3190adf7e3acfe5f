"""Font names as the file writes them: #xx escapes are decoded wherever a
name is reported or its words are read for the style, and names that are
not UTF-8 (Shift-JIS is common in Japanese files) come out with U+FFFD in
every result, the JSON ones included, instead of failing the page."""
import json

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream

# "ＭＳ ゴシック" (MS Gothic) in Shift-JIS.
MS_GOTHIC_SJIS = b"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"


def escaped(name: bytes) -> bytes:
    """A PDF name for `name`: bytes outside the printable ASCII written #xx."""
    return b"".join(bytes([c]) if 0x21 <= c <= 0x7E and c not in b"#/()<>[]{}%" else b"#%02X" % c
                    for c in name)


def one_font_pdf(base_font: bytes, resource=b"F1") -> bytes:
    content = b"BT /%s 12 Tf 72 700 Td (Hello) Tj ET" % resource
    font = b"<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font + b" /Encoding /WinAnsiEncoding >>"
    if not base_font:
        font = b"<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding >>"
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /" + resource
        + b" 5 0 R >> >> /Contents 4 0 R >>",
        stream("", content),
        font,
    ])


def span_fonts_and_flags(doc):
    dict_spans = [s for b in doc.get_dict(0)["blocks"] for l in b["lines"] for s in l["spans"]]
    json_page = json.loads(doc.get_json(0, True, False))
    json_spans = [s for b in json_page["blocks"] for l in b["lines"] for s in l["spans"]]
    all_pages = json.loads(doc.get_all_dicts_json(False, False))
    all_spans = [s for b in all_pages[0]["blocks"] for l in b["lines"] for s in l["spans"]]
    fonts = {s["font"] for s in dict_spans}
    assert {s["font"] for s in json_spans} == fonts == {s["font"] for s in all_spans}
    assert [s["flags"] for s in json_spans] == [s["flags"] for s in dict_spans]
    (font,) = fonts
    return font, dict_spans[0]["flags"]


@pytest.mark.parametrize("written", [MS_GOTHIC_SJIS.replace(b" ", b"#20"), escaped(MS_GOTHIC_SJIS)],
                         ids=["raw bytes", "escaped"])
def test_shift_jis_font_name(written):
    doc = zelvarn_core.Document(one_font_pdf(written))
    expected = MS_GOTHIC_SJIS.decode("utf-8", "replace")
    font, _ = span_fonts_and_flags(doc)
    assert font == expected
    assert "\ufffd" in font
    assert doc.get_page_font_basenames(0) == {"F1": expected}
    # The same name in Shift-JIS reads fine once decoded as such.
    assert MS_GOTHIC_SJIS.decode("shift_jis") == "ＭＳ ゴシック"


@pytest.mark.parametrize("written, name, flags", [
    (b"Times#20New#20Roman", "Times New Roman", 4),
    (b"ABCDEF#2BArial#2DBold#49talic", "Arial-BoldItalic", 16 + 2),  # subset tag written #2B
    (b"Courier#20New#2CBold", "Courier New,Bold", 16 + 8 + 4),
    (b"Odd#2", "Odd#2", 4),   # not an escape: kept as written
    (b"Nul#00x", "Nul#00x", 4),  # a name holds no NUL byte
])
def test_escaped_font_names(written, name, flags):
    doc = zelvarn_core.Document(one_font_pdf(written))
    assert span_fonts_and_flags(doc) == (name, flags)
    assert doc.get_page_font_basenames(0) == {"F1": name}


def test_escaped_resource_name_stands_in_for_a_font_without_base_name():
    doc = zelvarn_core.Document(one_font_pdf(b"", resource=b"Plain#20Face"))
    assert doc.get_text_plain(0) == "Hello"
    assert span_fonts_and_flags(doc)[0] == "Plain Face"
    # A name the resources do not define: its decoded words still give the style.
    pdf = one_font_pdf(b"Helvetica").replace(b"/F1 12 Tf", b"/Heavy#20Face 12 Tf")
    doc = zelvarn_core.Document(pdf)
    assert doc.get_text_plain(0) == "Hello"
    font, flags = span_fonts_and_flags(doc)
    assert font == "Heavy Face"
    assert flags & 16
