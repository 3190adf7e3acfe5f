"""Text from Python: plain text, dictionaries, blocks, JSON, whole documents."""
import json

import pytest

import zelvarn_core
from pdf_builder import make_pdf, pages_pdf, stream

HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def text_pdf(*pages, rotate=None):
    """Pages of 612x792 sharing one Helvetica font object (the last object);
    each page is a list of (x, y, size, text bytes)."""
    font_number = 3 + 2 * len(pages)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for runs in pages:
        content = b"".join(b"BT /F1 %g Tf %g %g Td (%s) Tj ET\n" % (size, x, y, text) for x, y, size, text in runs)
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
            "/Resources << /Font << /F1 %d 0 R >> >> %s >>"
            % (number + 1, font_number, "" if rotate is None else "/Rotate %d" % rotate)
        )
        objects.append(stream("", content))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    objects.append(HELVETICA)
    return make_pdf(objects)


@pytest.fixture
def doc():
    return zelvarn_core.Document(
        text_pdf(
            [(72, 720, 12, b"Hello World"), (72, 600, 12, b"Caf\xe9 second block")],
            [],
            [(72, 720, 10, b"Third page")],
        )
    )


def test_plain_text_and_extract_text(doc):
    assert doc.get_text_plain(0) == "Hello World\nCaf\u00e9 second block"
    assert doc.get_text_plain(page_index=2) == "Third page"
    assert doc.get_text_plain(1) == ""
    assert doc.extract_text(0) == "Hello World\nCaf\u00e9 second block"


def test_all_text_joins_pages_with_form_feeds(doc):
    assert doc.get_all_text() == "Hello World\nCaf\u00e9 second block\f\fThird page"
    assert zelvarn_core.Document(b"").get_all_text() == ""
    assert zelvarn_core.Document(b"").get_all_dicts_json() == "[]"


def test_dict_tree_shape_and_geometry(doc):
    page = doc.get_dict(0)
    assert list(page) == ["page_num", "width", "height", "blocks"]
    assert (page["page_num"], page["width"], page["height"]) == (0, 612.0, 792.0)
    block = page["blocks"][0]
    assert list(block) == ["type", "bbox", "lines"] and block["type"] == 0
    line = block["lines"][0]
    assert list(line) == ["bbox", "wmode", "dir", "spans"]
    assert line["dir"] == (1.0, 0.0) and line["wmode"] == 0
    span = line["spans"][0]
    assert list(span) == ["text", "bbox", "origin", "font", "size", "ascender", "descender", "color", "flags"]
    assert span["text"] == "Hello World"
    assert span["origin"] == (72.0, 72.0)  # (72, 720) in PDF space on a 792-high page
    assert span["size"] == 12.0 and span["font"] == "Helvetica" and span["color"] == 0
    raw = doc.get_rawdict(0)
    rspan = raw["blocks"][0]["lines"][0]["spans"][0]
    assert [c["c"] for c in rspan["chars"]] == list("Hello World")
    assert list(rspan["chars"][0]) == ["c", "u", "origin", "bbox", "bidi", "wmode", "flags"]
    assert {k: v for k, v in rspan.items() if k != "chars"} == span


def test_json_matches_dict_and_is_compact(doc):
    text = doc.get_json(0)
    assert text.startswith('{"blocks":') and " " not in text.replace("Hello World", "").replace("Caf\u00e9 second block", "")
    assert "Caf\u00e9" in text and "\\u" not in text
    tree = json.loads(text)
    assert tree["width"] == 612.0 and "chars" not in tree["blocks"][0]["lines"][0]["spans"][0]
    with_chars = json.loads(doc.get_json(0, True))  # positional: include_chars, not sort
    assert len(with_chars["blocks"][0]["lines"][0]["spans"][0]["chars"]) == 11
    every = json.loads(doc.get_all_dicts_json(True, True))
    assert every == [json.loads(doc.get_json(i, True, True)) for i in range(3)]


def test_blocks_and_reading_order():
    # The lower block is drawn first: sorting puts the upper one first.
    d = zelvarn_core.Document(text_pdf([(72, 100, 12, b"Bottom"), (300, 700, 12, b"Top")]))
    blocks = d.get_blocks(0)
    assert [(b["text"], b["block_no"], b["type"]) for b in blocks] == [("Bottom\n", 0, 0), ("Top\n", 1, 0)]
    assert list(blocks[0]) == ["bbox", "text", "block_no", "type"]
    assert [(b["text"], b["block_no"]) for b in d.get_blocks(0, sort=True)] == [("Top\n", 1), ("Bottom\n", 0)]
    assert d.get_text_plain(0, True) == "Top\nBottom"
    assert d.get_text_plain(0) == "Bottom\nTop"
    assert [b["lines"][0]["spans"][0]["text"] for b in d.get_dict(0, sort=True)["blocks"]] == ["Top", "Bottom"]


def test_page_rect_and_rotation():
    d = zelvarn_core.Document(text_pdf([(72, 720, 12, b"Turned")], rotate=90))
    # Single-precision quarter turns leave entries within 1e-7 of 0 and 1.
    assert d.page_rect(0) == pytest.approx([0.0, 0.0, 792.0, 612.0], abs=1e-3)
    line = d.get_dict(0)["blocks"][0]["lines"][0]
    assert abs(line["dir"][0]) < 1e-6 and abs(line["dir"][1] - 1.0) < 1e-6


@pytest.mark.parametrize("method", ["get_text_plain", "get_dict", "get_rawdict", "get_blocks", "get_json",
                                    "extract_text", "page_rect", "get_page_font_basenames"])
def test_page_index_checks(doc, method):
    for bad in (-1, 3):
        with pytest.raises(RuntimeError, match="^page_index out of range$"):
            getattr(doc, method)(bad)
    with pytest.raises(TypeError):
        getattr(doc, method)(2**31)
    with pytest.raises(TypeError):
        getattr(doc, method)(1.0)


def test_argument_conversions(doc):
    assert doc.get_text_plain(True) == ""  # True is page 1
    assert doc.get_text_plain(0, None) == doc.get_text_plain(0, 2) == doc.get_text_plain(0)
    with pytest.raises(TypeError):
        doc.get_text_plain(0, "yes")


def test_page_font_basenames():
    fonts = (
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 5 0 R /T3 7 0 R >> >>"
    )
    pdf = make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R %s >>" % fonts,
        stream("", b""),
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>",
    ])
    d = zelvarn_core.Document(pdf)
    assert d.get_page_font_basenames(0) == {"F1": "Helvetica", "F2": "Times-Roman", "F3": "Helvetica"}


def test_sample_document(sample_path):
    d = zelvarn_core.Document(sample_path)
    assert "zelvarn_core sample document" in d.get_text_plain(0)
    assert d.get_text_plain(1) == "Second page, set in Times-Roman."
    # ReportLab shares one /Font dictionary between its pages.
    assert set(d.get_page_font_basenames(0).values()) == {"Helvetica", "Helvetica-Bold", "Times-Roman"}


def test_whole_document_on_workers_matches_single_pages():
    pages = [[(72, 700 - 10 * i, 11, b"Page %d line" % n)] for n, i in enumerate(range(40))]
    d = zelvarn_core.Document(text_pdf(*pages))
    assert d.get_all_text().split("\f") == [d.get_text_plain(i) for i in range(40)]
