"""Text insertion's fonts, names and values: resource names that never meet a
key already in the /Font dictionary they join, a font for every character
some loaded font covers, synthetic bold and italic decided per font run,
broken font files and collections in the font folder, and the colours and
sizes of requests.

Every result is read back by our extraction and by PDFium (in another
process), rendered by PDFium where the case is about what is drawn, checked
by qpdf, and every font program it embeds is opened again by FreeType."""
import importlib.util
import json
import pathlib
import re
import shutil
import struct
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, page_pdf, stream
from redaction_audit import pdfium_pages, qpdf_check

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "data" / "fonts"
FONTS = {
    "dejavu-small": FIXTURES / "DejaVuSans-Small.ttf",
    "dejavu": pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
    "dejavu-bold": pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
    "dejavu-oblique": pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf"),
    "liberation": pathlib.Path("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"),
    "nimbus-otf": pathlib.Path("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
    "droid": pathlib.Path("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"),
}
HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def font_bytes(name):
    if not FONTS[name].exists():
        pytest.skip("%s is not installed" % FONTS[name])
    return FONTS[name].read_bytes()


@pytest.fixture
def font_dir(tmp_path):
    """A folder of its own holding the named fonts; an entry may also be a
    (file name, bytes) pair for a file the test made."""
    made = []

    def make(*entries):
        folder = tmp_path / ("fonts%d" % len(made))
        folder.mkdir()
        for entry in entries:
            if isinstance(entry, tuple):
                (folder / entry[0]).write_bytes(entry[1])
            else:
                font_bytes(entry)
                shutil.copy(FONTS[entry], folder)
        made.append(folder)
        return str(folder)

    return make


def items_json(pages):
    """{page: [item, ...]} with black as the default colour."""
    return json.dumps({str(p): [dict({"color": [0, 0, 0]}, **item) for item in items] for p, items in pages.items()})


def insert(data, pages, fonts):
    return zelvarn_core.Document(data).insert_text_to_pages_json(items_json(pages), fonts)


def our_text(data, page=0):
    return zelvarn_core.Document(data).get_text_plain(page)


def pdfium_text(tmp_path, data, page=0):
    return pdfium_pages(tmp_path, data)[page]["text"]


def raw_chars(data, page=0):
    """Characters of our extraction, each with its span's font name."""
    return [
        dict(c, font=span["font"])
        for block in zelvarn_core.Document(data).get_rawdict(page)["blocks"]
        for line in block["lines"]
        for span in line["spans"]
        for c in span["chars"]
    ]


def objects_of(data):
    """Object number -> the bytes from "N G obj" to "endobj" (the last wins)."""
    found = {}
    for m in re.finditer(rb"(?<![0-9])(\d+) \d+ obj\b(.*?)endobj", data, re.S):
        found[int(m.group(1))] = m.group(2)
    return found


def stream_bytes(body):
    m = re.search(rb"stream\r?\n(.*)\r?\nendstream", body, re.S)
    data = m.group(1)
    return zlib.decompress(data) if b"/FlateDecode" in body[: body.index(b"stream")] else data


def font_programs(data):
    """Every embedded font program of the file, decoded."""
    objects = objects_of(data)
    numbers = sorted({int(n) for n in re.findall(rb"/FontFile[23]\s*(\d+)\s+\d+\s+R", data)})
    return [stream_bytes(objects[n]) for n in numbers]


def assert_programs_load(tmp_path, data):
    """FreeType opens every embedded program as a single face and HarfBuzz
    shapes in it (measure_text_width is 0.0 for a font it cannot open)."""
    programs = font_programs(data)
    assert programs
    for index, program in enumerate(programs):
        assert program[:4] in (b"\x00\x01\x00\x00", b"OTTO", b"true"), program[:4]
        path = tmp_path / ("program%d.bin" % index)
        path.write_bytes(program)
        assert zelvarn_core.measure_text_width("A", str(path), 12.0) > 0
    return programs


def inserted_content(data):
    """The decoded content streams that text insertion added, in file order."""
    found = []
    for body in objects_of(data).values():
        if b"stream" not in body:
            continue
        try:
            decoded = stream_bytes(body)
        except (zlib.error, AttributeError):
            continue
        if decoded.startswith(b"q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n"):
            found.append(decoded)
    return found


def shown_glyphs(content):
    """(font, glyph id, shear, text render mode) of every glyph the content shows."""
    glyphs, font, mode, shear = [], None, 0, 0.0
    for line in content.decode("latin-1").split("\n"):
        parts = line.split()
        if line.endswith(" Tf"):
            font = parts[0]
        elif line.endswith(" Tr"):
            mode = int(parts[0])
        elif line.endswith(" Tm"):
            shear = float(parts[2])
        elif line.endswith(" Tj"):
            glyphs.append((font, int(parts[0][1:-1], 16), shear, mode))
    return glyphs


def render(data, page=0, scale=2.0):
    return zelvarn_core.Document(data).render_page(page, scale=scale)


def ink(image, box, scale=2.0):
    """Summed darkness of the pixels of a display-space box."""
    x0, y0, x1, y1 = (int(round(v * scale)) for v in box)
    stride, samples = image["stride"], image["samples"]
    total = 0
    for y in range(max(0, y0), min(image["height"], y1)):
        row = y * stride
        for x in range(max(0, x0), min(image["width"], x1)):
            i = row + 4 * x
            total += 765 - samples[i] - samples[i + 1] - samples[i + 2]
    return total


def lean(image, box, scale=2.0):
    """How far right the upper half of the ink lies of the lower half, in pixels."""
    x0, y0, x1, y1 = (int(round(v * scale)) for v in box)
    stride, samples = image["stride"], image["samples"]
    points = [
        (x, y)
        for y in range(y0, y1)
        for x in range(x0, x1)
        if samples[y * stride + 4 * x] < 128
    ]
    ys = sorted(y for _, y in points)
    top = [x for x, y in points if y < ys[len(ys) // 3]]
    bottom = [x for x, y in points if y > ys[2 * len(ys) // 3]]
    return sum(top) / len(top) - sum(bottom) / len(bottom)


def char_box(chars, text):
    """Display-space box around the characters of `text` (our extraction)."""
    boxes = [c["bbox"] for c in chars if c["c"] in text]
    return (min(b[0] for b in boxes) - 1, min(b[1] for b in boxes) - 1,
            max(b[2] for b in boxes) + 1, max(b[3] for b in boxes) + 1)


def repeated_font_keys(data):
    """Keys given twice in one dictionary whose values are all references."""
    repeated = []
    for m in re.finditer(rb"<<([^<>]*)>>", data):
        keys = re.findall(rb"(/[^\s/<>\[\]()]+)\s*\d+\s+\d+\s+R", m.group(1))
        repeated += [k for k in set(keys) if keys.count(k) > 1]
    return repeated


# ---- A second insertion keeps the first ----


def two_pages(layout):
    """Two pages showing "Old" in Helvetica (object 5); where their fonts live
    is what `layout` names. 1 catalog, 2 Pages, 3 and 4 pages, 5 Helvetica,
    6 content, 7 shared resources or /Font dictionary."""
    page_resources = {
        "inline": "/Resources << /Font << /F1 5 0 R >> >>",
        "shared-resources-object": "/Resources 7 0 R",
        "inherited": "",
        "shared-font-object": "/Resources << /Font 7 0 R >>",
    }[layout]
    pages_resources = "/Resources << /Font << /F1 5 0 R >> >>" if layout == "inherited" else ""
    object_7 = {"shared-resources-object": "<< /Font << /F1 5 0 R >> >>",
                "shared-font-object": "<< /F1 5 0 R >>"}.get(layout, "null")
    page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R %s >>" % page_resources
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 %s >>" % pages_resources,
        page,
        page,
        HELVETICA,
        stream("", b"BT /F1 24 Tf 72 700 Td (Old) Tj ET"),
        object_7,
    ])


@pytest.mark.parametrize("font", ["nimbus-otf", "dejavu"], ids=["cff-subset", "whole-truetype"])
@pytest.mark.parametrize(
    "layout, second_page",
    [("inline", 0), ("inline", 1), ("shared-resources-object", 1), ("inherited", 1), ("shared-font-object", 1)],
    ids=["same-page", "other-page", "shared-resources-object", "inherited-resources", "shared-font-object"],
)
def test_a_second_insertion_leaves_the_first_as_it_was(tmp_path, font_dir, font, layout, second_page):
    fonts = font_dir(font)
    first = insert(two_pages(layout), {0: [{"text": "First ABC", "rect": [72, 100, 400, 130], "size": 20}]}, fonts)
    second = insert(first, {second_page: [{"text": "Second xyz", "rect": [72, 200, 400, 230], "size": 20}]}, fonts)

    expected = ["Old\nFirst ABC", "Old"]
    expected[second_page] += "\nSecond xyz"
    assert [our_text(second, p) for p in (0, 1)] == expected
    assert [p["text"] for p in pdfium_pages(tmp_path, second)] == [t.replace("\n", "\r\n") for t in expected]
    # The first text is drawn as before, pixel for pixel.
    before, after = render(first), render(second)
    band = slice(0, 160 * 2 * before["stride"])
    assert after["samples"][band] == before["samples"][band]
    # Two fonts of different names, none of them a key twice.
    names = set(re.findall(rb"/BaseFont\s*/([A-Z]{6}\+[^\s/<>\[\]]+?)(?:-Identity-H)?[\s/>]", second))
    assert len(names) == 2, names
    assert repeated_font_keys(second) == []
    qpdf_check(tmp_path, second)
    assert len(assert_programs_load(tmp_path, second)) == 2


def test_names_of_one_call_differ_from_every_earlier_call(tmp_path, font_dir):
    # Three calls on the same page with the same two fonts: six names.
    fonts = font_dir("dejavu", "droid")
    data = page_pdf(612, 792)
    for n, text in enumerate(["One 世界", "Two 世界", "Three 世界"]):
        data = insert(data, {0: [{"text": text, "rect": [72, 100 + 40 * n, 400, 130 + 40 * n]}]}, fonts)
    assert our_text(data) == "One 世界\nTwo 世界\nThree 世界"
    assert pdfium_text(tmp_path, data) == "One 世界\r\nTwo 世界\r\nThree 世界"
    keys = re.findall(rb"/([A-Z]{6}\+[^\s/<>\[\]]+)\s*\d+\s+0\s+R", data)
    assert len(keys) == 6 and len(set(keys)) == 6, keys
    qpdf_check(tmp_path, data)
    assert_programs_load(tmp_path, data)


# ---- A character that some loaded font covers is never glyph 0 ----


@pytest.mark.parametrize(
    "fonts, text, fallback_chars",
    [
        (["liberation", "droid"], "世界 123", "世界"),
        (["liberation", "droid"], "123 世界 456", "世界"),
        (["liberation", "droid"], "Price: 100 円 (税込)", "円税込"),
        (["liberation", "droid"], "合計 1000 円", "合計円"),
    ],
    ids=["cjk-then-digits", "digits-cjk-digits", "yen-in-latin", "total-in-yen"],
)
def test_every_character_a_loaded_font_covers_is_drawn_in_it(tmp_path, font_dir, fonts, text, fallback_chars):
    folder = font_dir(*fonts)
    request = {"text": text, "rect": [72, 100, 540, 140], "size": 24}
    out = insert(page_pdf(612, 792), {0: [request]}, folder)
    assert our_text(out) == text
    assert pdfium_text(tmp_path, out) == text
    [content] = inserted_content(out)
    assert all(glyph != 0 for _, glyph, _, _ in shown_glyphs(content))
    # Each character drawn in the font that covers it.
    fallback_font = "DroidSansFallback"
    for c in raw_chars(out):
        if c["c"] in fallback_chars:
            assert fallback_font in c["font"], c
    # PDFium draws each fallback character as the fallback font alone does.
    chars = raw_chars(out)
    image = render(out)
    for ch in set(fallback_chars):
        alone = insert(page_pdf(612, 792), {0: [dict(request, text=ch)]}, font_dir(fonts[1]))
        reference = ink(render(alone), char_box(raw_chars(alone), ch))
        drawn = ink(image, char_box([c for c in chars if c["c"] == ch][:1], ch))
        assert drawn == pytest.approx(reference, rel=0.1), ch
    qpdf_check(tmp_path, out)
    assert_programs_load(tmp_path, out)


def test_glyph_0_only_where_no_loaded_font_covers_the_character(tmp_path, font_dir):
    # U+E000 (private use) is in neither font; the CJK around it is in Droid.
    out = insert(page_pdf(612, 792), {0: [{"text": "Ab \ue000世\ue000界 1", "rect": [72, 100, 540, 140]}]},
                 font_dir("liberation", "droid"))
    [content] = inserted_content(out)
    glyphs = shown_glyphs(content)
    assert [g for _, g, _, _ in glyphs].count(0) == 2
    assert our_text(out) == "Ab \ue000世\ue000界 1"
    qpdf_check(tmp_path, out)
    assert_programs_load(tmp_path, out)


# ---- Synthetic bold and italic per font run ----


@pytest.mark.parametrize(
    "fonts, text, style",
    [
        (["dejavu-oblique", "droid"], "日本語 italic", "italic"),
        (["dejavu-bold", "droid"], "日本語 bold", "bold"),
        (["droid", "dejavu-oblique"], "日本語の文章 ital", "italic"),
    ],
    ids=["italic-latin-font-first-choice", "bold-latin-font-first-choice", "italic-cjk-font-first-choice"],
)
def test_synthetic_styles_are_decided_per_font_run(tmp_path, font_dir, fonts, text, style):
    folder = font_dir(*fonts)
    request = {"text": text, "rect": [72, 100, 540, 150], "size": 36}
    styled = insert(page_pdf(612, 792), {0: [dict(request, **{style: True})]}, folder)
    plain = insert(page_pdf(612, 792), {0: [request]}, folder)
    assert our_text(styled) == text and pdfium_text(tmp_path, styled) == text
    [content] = inserted_content(styled)
    for font, _, shear, mode in shown_glyphs(content):
        synthetic = "DroidSans" in font  # Droid is regular; the DejaVu face has the style itself
        if style == "italic":
            assert shear == (0.2125 if synthetic else 0.0), font
        else:
            assert mode == (2 if synthetic else 0), font
    # Drawn: the CJK leans or thickens, the Latin face stays as it is.
    cjk = char_box(raw_chars(plain), "日本語")
    latin = char_box(raw_chars(plain), style)
    styled_image, plain_image = render(styled), render(plain)
    if style == "italic":
        assert lean(styled_image, cjk) > lean(plain_image, cjk) + 3
        assert lean(styled_image, latin) == pytest.approx(lean(plain_image, latin), abs=1)
    else:
        assert ink(styled_image, cjk) > 1.15 * ink(plain_image, cjk)
        assert ink(styled_image, latin) == pytest.approx(ink(plain_image, latin), rel=0.02)
    qpdf_check(tmp_path, styled)
    assert_programs_load(tmp_path, styled)


# ---- Broken font files and collections ----

# The committed fixtures' collection builder.
_spec = importlib.util.spec_from_file_location("make_collection", FIXTURES / "make_collection.py")
make_collection = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(make_collection)


def sfnt_tables(data, offset=0):
    """(tag, bytes) of every table of the sfnt whose directory starts at `offset`."""
    count = struct.unpack(">H", data[offset + 4 : offset + 6])[0]
    tables = []
    for i in range(count):
        tag, _, start, length = struct.unpack(">4sIII", data[offset + 12 + 16 * i : offset + 28 + 16 * i])
        tables.append((tag, data[start : start + length]))
    return tables


def collection(*fonts):
    """A TrueType collection of the given single-face files (each face keeps its own tables)."""
    return make_collection.collection(list(fonts))


def with_table_field(data, tag, offset, fmt, value):
    """`data` with a field of table `tag` set to `value`."""
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        t, _, start, _ = struct.unpack(">4sIII", data[12 + 16 * i : 28 + 16 * i])
        if t == tag:
            out = bytearray(data)
            struct.pack_into(fmt, out, start + offset, value)
            return bytes(out)
    raise KeyError(tag)


BROKEN = {
    "truncated-to-a-tenth": lambda: font_bytes("dejavu")[: len(font_bytes("dejavu")) // 10],
    "truncated-by-half": lambda: font_bytes("dejavu")[: len(font_bytes("dejavu")) // 2],
    "last-bytes-missing": lambda: font_bytes("dejavu")[:-64],
    "no-glyphs": lambda: with_table_field(font_bytes("dejavu-small"), b"maxp", 4, ">H", 0),
    "not-a-font": lambda: b"\x00\x01\x00\x00 this is not a font at all" * 10,
    "collection-cut-short": lambda: collection(font_bytes("dejavu"), font_bytes("liberation"))[:300000],
}


@pytest.mark.parametrize("broken", sorted(BROKEN))
def test_a_broken_font_file_is_left_out_and_named_once(tmp_path, font_dir, capfd, broken):
    folder = font_dir(("Broken.ttf", BROKEN[broken]()), "liberation")
    capfd.readouterr()
    data = page_pdf(612, 792)
    request = {0: [{"text": "Hello Way", "rect": [72, 100, 400, 130], "size": 20}]}
    out = insert(data, request, folder)
    err = capfd.readouterr().err
    assert err.count("Broken.ttf") == 1 and err.count("\n") == 1, err
    assert pathlib.Path(folder, "Broken.ttf").as_posix() in err
    assert our_text(out) == "Hello Way"
    assert pdfium_text(tmp_path, out) == "Hello Way"
    assert all(c["font"].startswith("LiberationSans") for c in raw_chars(out))
    assert ink(render(out), (72, 100, 200, 130)) > 0
    # The folder is not scanned again, so the file is not named again.
    insert(data, request, folder)
    assert "Broken.ttf" not in capfd.readouterr().err
    qpdf_check(tmp_path, out)
    assert_programs_load(tmp_path, out)


def test_a_folder_of_only_broken_files_has_no_fonts(font_dir, capfd):
    folder = font_dir(("Broken.ttf", BROKEN["truncated-by-half"]()))
    data = page_pdf(612, 792)
    capfd.readouterr()
    with pytest.raises(RuntimeError, match='^Cannot insert: no usable font in "%s"$' % re.escape(folder)):
        insert(data, {0: [{"text": "Hello", "rect": [72, 100, 400, 130]}]}, folder)
    err = capfd.readouterr().err.splitlines()
    assert len(err) == 2 and "Broken.ttf" in err[0]
    assert err[1] == "No fonts found in user dir '%s' and no built-in fonts available." % folder


@pytest.mark.parametrize(
    "faces, text, program_start, family",
    [
        (["dejavu", "liberation"], "Hello Way", b"\x00\x01\x00\x00", "DejaVuSans"),
        (["nimbus-otf", "dejavu"], "Hello Way", b"OTTO", "NimbusSans"),
        (["droid", "dejavu"], "世界", b"\x00\x01\x00\x00", "DroidSansFallback"),
    ],
    ids=["truetype-faces", "cff-face-first", "cjk-face-first"],
)
def test_a_collection_named_ttf_embeds_its_first_face_alone(tmp_path, font_dir, capfd, faces, text, program_start,
                                                            family):
    files = [font_bytes(face) for face in faces]
    ttc = collection(*files)
    folder = font_dir(("Collection.ttf", ttc))
    out = insert(page_pdf(612, 792), {0: [{"text": text, "rect": [72, 100, 400, 140], "size": 24}]}, folder)
    assert "Collection.ttf" not in capfd.readouterr().err
    assert our_text(out) == text
    assert pdfium_text(tmp_path, out) == text
    assert all(c["font"].startswith(family) for c in raw_chars(out))
    [program] = assert_programs_load(tmp_path, out)
    assert program.startswith(program_start)
    # The face's own tables, not the collection.
    assert len(program) <= len(files[0]) + 64
    first_tags = {tag for tag, _ in sfnt_tables(files[0])}
    assert {tag for tag, _ in sfnt_tables(program)} <= first_tags
    # The same text set in the face's own file draws the same pixels.
    alone = insert(page_pdf(612, 792), {0: [{"text": text, "rect": [72, 100, 400, 140], "size": 24}]},
                   font_dir(faces[0]))
    assert render(out)["samples"] == render(alone)["samples"]
    qpdf_check(tmp_path, out)


# ---- Colours are clamped to 0..255 ----


COLOURS = [
    ([999, -5, 300], b"1.000 0.000 1.000", (255, 0, 255)),
    ([4294967296, 2147483648, -1099511627776], b"1.000 1.000 0.000", (255, 255, 0)),
    ([1e300, -1e300, 255.9], b"1.000 0.000 1.000", (255, 0, 255)),
    ([255, 0, 128], b"1.000 0.000 0.502", (255, 0, 128)),
    ([-4294967041, 18446744073709551615, True], b"0.000 1.000 0.004", (0, 255, 1)),
]


def colour_in(image, box, scale=2.0):
    """The most frequent colour in the box other than white."""
    x0, y0, x1, y1 = (int(round(v * scale)) for v in box)
    counts = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = y * image["stride"] + 4 * x
            colour = tuple(image["samples"][i : i + 3])
            if colour != (255, 255, 255):
                counts[colour] = counts.get(colour, 0) + 1
    return max(counts, key=counts.get)


@pytest.mark.parametrize("color, written, pixel", COLOURS, ids=lambda v: str(v))
def test_text_colours_are_clamped(tmp_path, font_dir, color, written, pixel):
    out = insert(page_pdf(612, 792),
                 {0: [{"text": "HHHH", "rect": [72, 100, 400, 160], "size": 48, "color": color, "bold": True}]},
                 font_dir("dejavu"))
    [content] = inserted_content(out)
    assert written + b" rg\n" in content and written + b" RG\n" in content
    assert our_text(out) == "HHHH" and pdfium_text(tmp_path, out) == "HHHH"
    assert colour_in(render(out), (72, 100, 400, 160)) == pixel
    qpdf_check(tmp_path, out)


@pytest.mark.parametrize("color, written, pixel", COLOURS, ids=lambda v: str(v))
def test_rectangle_colours_are_clamped(tmp_path, color, written, pixel):
    out = zelvarn_core.Document(page_pdf(612, 792)).insert_rects_to_pages_json(
        json.dumps({"0": [{"rect": [100, 100, 200, 150], "color": color, "pad": 0}]}))
    assert written + b" rg\n" in out
    assert colour_in(render(out), (100, 100, 200, 150)) == pixel
    qpdf_check(tmp_path, out)


# ---- A size of 0 or below draws nothing ----


@pytest.mark.parametrize("size", [0, -0.0, -12, -1e-30, -3e38])
def test_an_item_of_size_zero_or_below_is_skipped(tmp_path, font_dir, size):
    out = insert(page_pdf(612, 792), {0: [
        {"text": "Skipped", "rect": [72, 100, 400, 140], "size": size},
        {"text": "Kept", "rect": [72, 200, 400, 240], "size": 20},
    ]}, font_dir("dejavu"))
    assert our_text(out) == "Kept"
    assert pdfium_text(tmp_path, out) == "Kept"
    [content] = inserted_content(out)
    assert content.count(b"BT\n") == 1
    assert ink(render(out), (0, 60, 612, 180)) == 0
    qpdf_check(tmp_path, out)
