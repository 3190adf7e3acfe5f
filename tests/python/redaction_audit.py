"""What every redaction test checks of a result, in one place: the words under
the rectangles are gone for our extraction, for PDFium's text (read in
another process) and from every stream and object of every revision in the
file; every other character keeps its place in both readers; PDFium draws
every pixel outside the rectangles as before; qpdf finds the file sound.

`audit` runs all of it on one redaction; the smaller checks are here for
tests that need only part of it."""
import json
import re
import shutil
import subprocess
import sys
import unicodedata
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream

HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
COURIER = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"

IDENTITY_TOUNICODE = (
    b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    b"/CMapName /Identity-UCS def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    b"1 beginbfrange <0000> <00FF> <0000> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end"
)


def text_pdf(pages, fonts=(HELVETICA,), extra_objects=(), page_extra="", compress=True):
    """Pages as (content bytes, extra page dictionary text); fonts F1, F2, ...
    are objects 3, 4, ...; extra objects follow them; pages come last, each
    page object followed by its content stream."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    font_refs = " ".join("/F%d %d 0 R" % (i + 1, 3 + i) for i in range(len(fonts)))
    objects += list(fonts)
    objects += list(extra_objects)
    kids = []
    for page in pages:
        content, extra = (page, "") if isinstance(page, bytes) else page
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        resources = "/Resources << /Font << %s >> %s >>" % (font_refs, page_extra)
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R %s %s >>"
            % (number + 1, resources, extra)
        )
        if compress:
            objects.append(stream("/Filter /FlateDecode", zlib.compress(content)))
        else:
            objects.append(stream("", content))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    return make_pdf(objects)


def type0_font(encoding, descendant_number, tounicode_number, extra=""):
    return [
        "<< /Type /Font /Subtype /Type0 /BaseFont /TestCID /Encoding /%s /DescendantFonts [%d 0 R] "
        "/ToUnicode %d 0 R >>" % (encoding, descendant_number, tounicode_number),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestCID /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /DW 600 %s >>" % extra,
        stream("", IDENTITY_TOUNICODE),
    ]


def append_update(data, objects, trailer_extra=""):
    """`data` followed by one incremental update holding `objects` (number ->
    body, str or bytes), with a classic cross-reference section."""
    prev = int(data[data.rindex(b"startxref") + 9 :].split()[0])
    size = int(re.findall(rb"/Size (\d+)", data)[-1])
    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offsets = {}
    for number, body in sorted(objects.items()):
        if isinstance(body, str):
            body = body.encode()
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for number, offset in sorted(offsets.items()):
        out += b"%d 1\n%010d 00000 n \n" % (number, offset)
    size = max(size, max(offsets) + 1)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, prev, trailer_extra.encode(), xref)
    return bytes(out)


# ---- PDFium, in another process ----

PDFIUM_SCRIPT = r"""
import ctypes, json, math, sys, pypdfium2 as pdfium, pypdfium2.raw as raw

def paint_box(tp, k, tight):
    # Where the glyph may paint past its tight box: its stroke's reach, and
    # its loose box where its font is embedded without a program (Type 3,
    # whose tight box is the box its "d1" states).
    box = list(tight)
    obj = raw.FPDFText_GetTextObject(tp.raw, k)
    if not obj:
        return box
    font = raw.FPDFTextObj_GetFont(obj)
    size = ctypes.c_size_t(0)
    if font and raw.FPDFFont_GetIsEmbedded(font) == 1:
        raw.FPDFFont_GetFontData(font, None, 0, ctypes.byref(size))
        if size.value == 0:
            loose = tp.get_charbox(k, loose=True)
            box = [min(box[0], loose[0]), min(box[1], loose[1]), max(box[2], loose[2]), max(box[3], loose[3])]
    if raw.FPDFTextObj_GetTextRenderMode(obj) in (1, 2, 5, 6):
        width, m = ctypes.c_float(), raw.FS_MATRIX()
        if raw.FPDFPageObj_GetStrokeWidth(obj, width) and raw.FPDFPageObj_GetMatrix(obj, m):
            r = abs(width.value) / 2 * max(math.hypot(m.a, m.c), math.hypot(m.b, m.d))
            box = [box[0] - r, box[1] - r, box[2] + r, box[3] + r]
    return box

pdf = pdfium.PdfDocument(sys.argv[1])
pages = []
for i in range(len(pdf)):
    page = pdf[i]
    tp = page.get_textpage()
    chars = []
    origins = []
    paints = []
    for k in range(tp.count_chars()):
        chars.append([tp.get_text_range(k, 1), list(tp.get_charbox(k))])
        x, y = ctypes.c_double(), ctypes.c_double()
        raw.FPDFText_GetCharOrigin(tp.raw, k, x, y)
        origins.append([x.value, y.value])
        paints.append(paint_box(tp, k, chars[-1][1]))
    pages.append({"text": tp.get_text_range(), "chars": chars, "origins": origins, "paints": paints,
                  "rotation": page.get_rotation(),
                  "cropbox": list(page.get_cropbox()), "mediabox": list(page.get_mediabox()),
                  "bbox": list(page.get_bbox()),
                  "size": [page.get_width(), page.get_height()]})
print(json.dumps(pages))
"""


def pdfium_pages(tmp_path, data):
    """Text, character boxes and origins (page user space) of every page, as
    PDFium reads them in another process."""
    pytest.importorskip("pypdfium2")
    path = tmp_path / ("pdfium_%d.pdf" % len(list(tmp_path.iterdir())))
    path.write_bytes(data)
    out = subprocess.run([sys.executable, "-c", PDFIUM_SCRIPT, str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def pdfium_visible_box(page):
    """The part of the page PDFium shows: its crop box, corners in order, cut
    by its media box (corners in order too). PDFium's own bounding box where
    it was read: the boxes above fall back to Letter size where the page
    inherits them from its parents."""
    def ordered(b):
        return (min(b[0], b[2]), min(b[1], b[3]), max(b[0], b[2]), max(b[1], b[3]))
    if "bbox" in page:
        return ordered(page["bbox"])
    c, m = ordered(page["cropbox"]), ordered(page.get("mediabox", page["cropbox"]))
    return (max(c[0], m[0]), max(c[1], m[1]), min(c[2], m[2]), min(c[3], m[3]))


def pdfium_display_box(box, page):
    """A PDFium character box (left, bottom, right, top in user space) in display space."""
    left, bottom, right, top = box
    cx0, cy0, cx1, cy1 = pdfium_visible_box(page)
    rotation = page["rotation"] % 360
    if rotation == 90:
        return (bottom - cy0, left - cx0, top - cy0, right - cx0)
    if rotation == 180:
        return (cx1 - right, bottom - cy0, cx1 - left, top - cy0)
    if rotation == 270:
        return (cy1 - top, cx1 - right, cy1 - bottom, cx1 - left)
    return (left - cx0, cy1 - top, right - cx0, cy1 - bottom)


def pdfium_word_rect(page, word, occurrence=0, shrink=1.0):
    """Display-space box of `word` in PDFium's characters, shrunk by `shrink` points."""
    text = "".join(c for c, _ in page["chars"])
    at = -1
    for _ in range(occurrence + 1):
        at = text.index(word, at + 1)
    boxes = [pdfium_display_box(b, page) for _, b in page["chars"][at : at + len(word)]]
    return (min(b[0] for b in boxes) + shrink, min(b[1] for b in boxes) + shrink,
            max(b[2] for b in boxes) - shrink, max(b[3] for b in boxes) - shrink)


# ---- pdftotext ----

def pdftotext_words(tmp_path, data, page_index=0):
    """(word, (x0, y0, x1, y1)) of every word pdftotext finds on a page, in
    display space of an unrotated page (points from the top-left corner)."""
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / ("pdftotext_%d.pdf" % len(list(tmp_path.iterdir())))
    path.write_bytes(data)
    page = str(page_index + 1)
    out = subprocess.run(["pdftotext", "-bbox", "-f", page, "-l", page, str(path), "-"],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    words = []
    for m in re.finditer(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>',
                         out.stdout):
        words.append((m.group(5), tuple(float(m.group(k)) for k in range(1, 5))))
    return words


# ---- our extraction ----

def chars(doc, page_index):
    """(char, origin, bbox) of every character of our own extraction, display space."""
    out = []
    for block in doc.get_rawdict(page_index)["blocks"]:
        for line in block.get("lines", []):
            for span in line["spans"]:
                for ch in span["chars"]:
                    out.append((ch["c"], ch["origin"], ch["bbox"]))
    return out


def word_rect(doc, page_index, word, occurrence=0, shrink=0.3):
    """The display-space box of `word`'s characters in our extraction, shrunk
    by `shrink` of the first character's width and height on every side."""
    cs = chars(doc, page_index)
    text = "".join(c for c, _, _ in cs)
    at = -1
    for _ in range(occurrence + 1):
        at = text.find(word, at + 1)
    assert at >= 0, (word, text)
    boxes = [b for _, _, b in cs[at : at + len(word)]]
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[2] for b in boxes), max(b[3] for b in boxes)
    dx, dy = (boxes[0][2] - boxes[0][0]) * shrink, (boxes[0][3] - boxes[0][1]) * shrink
    return (x0 + dx, y0 + dy, x1 - dx, y1 - dy)


def ordered(r):
    """x0 y0 x1 y1 with x0 <= x1 and y0 <= y1, as redaction takes a rectangle given the other way round."""
    return (min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3]))


def intersects(a, b):
    a, b = ordered(a), ordered(b)
    return min(a[2], b[2]) >= max(a[0], b[0]) and min(a[3], b[3]) >= max(a[1], b[1])


def pdfium_inks(page):
    """(char, display origin, display box where it may paint) of every
    character PDFium reads on a page."""
    out = []
    for (c, _), (x, y), paint in zip(page["chars"], page["origins"], page["paints"]):
        origin = pdfium_display_box((x, y, x, y), page)
        out.append((c, origin[:2], pdfium_display_box(paint, page)))
    return out


def assert_ours_stay(before_doc, after_doc, page_index, rects, inks=(), tolerance=0.01):
    """Every character outside the rectangles keeps its origin; none whose
    box's centre lies inside one is left; every character left stood there
    before. (A glyph goes when its ink meets a rectangle: one whose reported
    box, from the font's descent to its ascent, meets a rectangle that its
    ink does not reach stays, and one may go whose ink reaches a rectangle
    past its reported box: where `inks`, PDFium's, says so.) A nonspacing
    mark stands at the end of the letter before it and may go with that
    letter (a letter and its accent are often one glyph)."""
    before = [c for c in chars(before_doc, page_index) if not c[0].isspace()]
    after = [c for c in chars(after_doc, page_index) if not c[0].isspace()]

    def same(a, b):
        return a[0] == b[0] and abs(a[1][0] - b[1][0]) < tolerance and abs(a[1][1] - b[1][1]) < tolerance

    def centre_inside(box):
        x, y = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        return any(r[0] <= x <= r[2] and r[1] <= y <= r[3] for r in map(ordered, rects))

    def ink_meets(ch):
        return any(c == ch[0] and abs(o[0] - ch[1][0]) < 0.05 and abs(o[1] - ch[1][1]) < 0.05 and
                   any(intersects(box, r) for r in rects) for c, o, box in inks)

    left, letter_gone = 0, False
    for ch in before:
        is_mark = unicodedata.category(ch[0]) == "Mn" and ch is not before[0]
        if left < len(after) and same(ch, after[left]):
            assert not centre_inside(ch[2]), ("left under a rectangle", ch)
            left += 1
            if not is_mark:
                letter_gone = False
        else:
            assert (is_mark and letter_gone) or any(intersects(ch[2], r) for r in rects) or ink_meets(ch), (
                "gone or moved", ch)
            if not is_mark:
                letter_gone = True
    assert left == len(after), ("not in the input there", after[left:])


def assert_pdfium_stays(before_page, after_page, rects, tolerance=0.05):
    """PDFium's characters keep their boxes unless where they may paint (their
    tight box, grown by their stroke; for a Type 3 glyph with its loose box)
    meets a rectangle; none whose tight box meets one is left."""
    def visible(page):
        return [(c, b, p) for (c, b), p in zip(page["chars"], page["paints"]) if c.strip()]
    after = visible(after_page)
    left = 0
    for c, box, paint in visible(before_page):
        inside = any(intersects(pdfium_display_box(box, before_page), r) for r in rects)
        if (left < len(after) and after[left][0] == c and
                all(abs(x - y) < tolerance for x, y in zip(box, after[left][1]))):
            assert not inside, ("left under a rectangle", c, box)
            left += 1
        else:
            assert any(intersects(pdfium_display_box(paint, before_page), r) for r in rects), ("gone or moved", c, box)
    assert left == len(after), ("not in the input there", after[left:])


# ---- the file's bytes ----

def streams_of(data):
    """Every stream's data in the file, earlier revisions included: raw, and
    inflated where it inflates (object streams included)."""
    for match in re.finditer(rb"stream\r?\n", data):
        start = match.end()
        end = data.find(b"endstream", start)
        if end < 0:
            continue
        raw = data[start:end]
        yield raw
        try:
            yield zlib.decompressobj().decompress(raw)
        except zlib.error:
            pass


def spellings(word):
    """The ways a word can stand in PDF syntax: as written, as hexadecimal
    (either case), and as UTF-16BE (a text string), raw or hexadecimal."""
    utf16 = word.decode("latin-1").encode("utf-16-be")
    forms = [word, word.hex().encode(), word.hex().upper().encode(), utf16, utf16.hex().encode(),
             utf16.hex().upper().encode()]
    return forms


def assert_gone_from_bytes(data, word):
    """`word` stands nowhere in the file: not in its raw bytes and not in any
    inflated stream, in any spelling."""
    chunks = [data] + list(streams_of(data))
    for form in spellings(word):
        for chunk in chunks:
            assert form not in chunk, (word, form)


def qpdf_findings(tmp_path, data):
    """qpdf --check of `data`: its exit code and its warnings, each without
    the object and offset it names."""
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    path = tmp_path / "checked.pdf"
    path.write_bytes(data)
    out = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    warnings = [re.sub(r"^WARNING: .*?\): ", "", line) for line in (out.stdout + out.stderr).splitlines()
                if line.startswith("WARNING")]
    return out.returncode, warnings, out.stdout + out.stderr


def qpdf_check(tmp_path, data, like=None):
    """qpdf finds the file sound. With `like` (the file before redaction), the
    warnings qpdf gives on that file too are allowed: qpdf ends an inline
    image at the first "EI" between white space even inside data of a known
    length, so content that PDFium reads whole may already warn there."""
    code, warnings, text = qpdf_findings(tmp_path, data)
    if code == 0:
        return
    assert like is not None and code == 3, text
    _, allowed, _ = qpdf_findings(tmp_path, like)
    assert set(warnings) <= set(allowed), text


# ---- pixels ----

def pdfium_gone_paints(before_page, after_page, grow=1.0):
    """Display boxes where the characters PDFium no longer reads could
    paint (grown by `grow` points, for the corners a stroke's joins reach
    past half its width): their ink goes with them, outside the rectangles
    too."""
    after = {(c, tuple(round(v, 1) for v in b)) for c, b in after_page["chars"]}
    boxes = []
    for (c, b), paint in zip(before_page["chars"], before_page["paints"]):
        if c.strip() and (c, tuple(round(v, 1) for v in b)) not in after:
            x0, y0, x1, y1 = pdfium_display_box(paint, before_page)
            boxes.append((x0 - grow, y0 - grow, x1 + grow, y1 + grow))
    return boxes


def assert_same_pixels_outside(before_doc, after_doc, page_index, rects, scale=2.0, margin=1):
    """PDFium draws every pixel outside the rectangles (display space, grown
    by `margin` pixels for anti-aliasing) exactly as before. (Pass the
    places of the glyphs that went, pdfium_gone_paints, among the
    rectangles: their ink goes whole.)"""
    a = before_doc.render_page(page_index, scale)
    b = after_doc.render_page(page_index, scale)
    assert (a["width"], a["height"]) == (b["width"], b["height"])
    width, height, stride = a["width"], a["height"], a["stride"]
    sa, sb = a["samples"], b["samples"]
    if sa == sb:
        return
    def pixel(v, limit):
        # Rectangles may reach past the page, to infinity.
        return int(min(max(v * scale, -1.0), limit + 1.0))
    boxes = [(pixel(r[0], width) - margin, pixel(r[1], height) - margin,
              pixel(r[2], width) + 1 + margin, pixel(r[3], height) + 1 + margin) for r in map(ordered, rects)]
    for y in range(height):
        row_a = sa[y * stride : y * stride + width * 4]
        row_b = sb[y * stride : y * stride + width * 4]
        if row_a == row_b:
            continue
        for x in range(width):
            if row_a[4 * x : 4 * x + 4] == row_b[4 * x : 4 * x + 4]:
                continue
            inside = any(x0 <= x <= x1 and y0 <= y <= y1 for x0, y0, x1, y1 in boxes)
            assert inside, "pixel (%d, %d) outside the rectangles changed" % (x, y)


def assert_blank_inside(after_doc, page_index, rects, scale=2.0, margin=1):
    """PDFium draws nothing inside the rectangles (display space, shrunk by
    `margin` pixels for anti-aliasing): no glyph whose ink reaches in is
    left there. For pages whose background is white."""
    image = after_doc.render_page(page_index, scale)
    width, height, stride, samples = image["width"], image["height"], image["stride"], image["samples"]
    for r in map(ordered, rects):
        x0, y0 = max(int(r[0] * scale) + margin, 0), max(int(r[1] * scale) + margin, 0)
        x1, y1 = min(int(r[2] * scale) - margin, width - 1), min(int(r[3] * scale) - margin, height - 1)
        for y in range(y0, y1 + 1):
            row = samples[y * stride + 4 * x0 : y * stride + 4 * (x1 + 1)]
            assert row == b"\xff" * len(row), "ink left at row %d inside %r" % (y, r)


def pdftotext_text(tmp_path, data):
    """pdftotext's words of every page, joined by single spaces."""
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / ("pdftotext_%d.pdf" % len(list(tmp_path.iterdir())))
    path.write_bytes(data)
    out = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return " ".join(out.stdout.split())


# ---- all of it ----

def audit(tmp_path, data, page_rects, gone=(), stays=(), check_pixels=True, check_qpdf=True, check_positions=True,
          check_blank_inside=False, check_pdftotext=False):
    """Redacts `data` with `page_rects` (page -> display rectangles) and checks
    the result: every word of `gone` (bytes) is absent from our text, from
    PDFium's and from every byte and stream of the file; every word of `stays`
    is still read by both; characters outside the rectangles keep their
    places in both readers (unless `check_positions` is false: a replacement
    text that goes changes what both readers report for the glyphs it
    covered); pixels outside them are unchanged; qpdf finds the result sound
    (with `check_qpdf="like_input"`, allowing the warnings it gives on `data`
    too). With `check_blank_inside`, PDFium draws nothing inside the
    rectangles (pages of text alone on white); with `check_pdftotext`,
    pdftotext reads the words of `gone` nowhere and those of `stays`
    somewhere. Returns the redacted bytes."""
    doc = zelvarn_core.Document(data)
    out = doc.redact_pages_bytes(page_rects)
    after = zelvarn_core.Document(out)
    before_pdfium, after_pdfium = pdfium_pages(tmp_path, data), pdfium_pages(tmp_path, out)
    for page in range(doc.page_count()):
        ours = after.get_text_plain(page)
        theirs = after_pdfium[page]["text"]
        for word in gone:
            w = word.decode("latin-1")
            assert w not in ours, (page, w, ours)
            assert w not in theirs, (page, w, theirs)
        rects = page_rects.get(page, [])
        if check_positions:
            assert_ours_stay(doc, after, page, rects, pdfium_inks(before_pdfium[page]))
            assert_pdfium_stays(before_pdfium[page], after_pdfium[page], rects)
        if check_pixels:
            gone_ink = pdfium_gone_paints(before_pdfium[page], after_pdfium[page])
            assert_same_pixels_outside(doc, after, page, list(rects) + gone_ink)
        if check_blank_inside:
            assert_blank_inside(after, page, rects)
    for word in stays:
        w = word.decode("latin-1")
        assert any(w in after.get_text_plain(p) for p in range(after.page_count())), w
        assert any(w in p["text"] for p in after_pdfium), w
    for word in gone:
        assert_gone_from_bytes(out, word)
    if check_pdftotext:
        theirs = pdftotext_text(tmp_path, out)
        for word in gone:
            assert word.decode("latin-1") not in theirs, (word, theirs)
        for word in stays:
            assert word.decode("latin-1") in theirs, (word, theirs)
    if check_qpdf == "like_input":
        qpdf_check(tmp_path, out, like=data)
    elif check_qpdf:
        qpdf_check(tmp_path, out)
    return out
