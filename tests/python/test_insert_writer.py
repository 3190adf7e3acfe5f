"""What the writers of insertion and redaction append to files whose
cross-reference is damaged or whose header has bytes before it.

A file whose cross-reference section or trailer is cut off is read by
scanning for its objects: the update appended to it lists every object
the engine found in a section that reads alone (no /Prev), so qpdf,
PDFium and our own reader all read the file the engine read, without
reconstructing anything. A file with bytes before "%PDF-" keeps its own
convention for offsets (counted from the header, as qpdf and PDFium count
them, or from the file's start): every offset of the update follows it.
Every output is read back by our extraction and by PDFium's text (in
another process) and put through qpdf --check."""
import json
import pathlib
import re
import shutil
import struct

import pypdfium2
import pytest

import zelvarn_core
from redaction_audit import (assert_gone_from_bytes, assert_ours_stay, assert_pdfium_stays, assert_same_pixels_outside,
                             pdfium_pages, qpdf_check, qpdf_findings, word_rect)

DATA = pathlib.Path(__file__).resolve().parent / "data"
FONT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"

# ---- files written here: one revision, its section a classic table, a
# cross-reference stream or a hybrid table (a table whose /XRefStm names a
# stream listing the objects packed in an object stream) ----

CONTENT = b"BT /F1 14 Tf 72 700 Td (Alpha Bravo Charlie) Tj ET"


def synthetic_objects():
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           b"/Contents 5 0 R >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        5: b"<< /Length %d >>\nstream\n" % len(CONTENT) + CONTENT + b"\nendstream",
        6: b"<< /Producer (writer test) >>",
    }


def write_file(kind, junk=b"", counted=True):
    """One page of Helvetica text. `junk` goes before "%PDF-"; with `counted`
    the offsets count it (from the file's start), else they count from the
    header (junk put in front of the file afterwards)."""
    objects = synthetic_objects()
    packed = {1, 2, 4, 6} if kind in ("stream", "hybrid") else set()
    out = bytearray(junk + b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    shift = 0 if counted else len(junk)
    offsets = {}
    for number in sorted(objects):
        if number not in packed:
            offsets[number] = len(out) - shift
            out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    trailer = b"/Root 1 0 R /Info 6 0 R /ID [<0102> <0304>]"
    if not packed:
        xref = len(out) - shift
        out += b"xref\n0 7\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, 7))
        out += b"trailer\n<< /Size 7 %s >>\nstartxref\n%d\n%%%%EOF\n" % (trailer, xref)
        return bytes(out)
    header, body = b"", b""
    for number in sorted(packed):
        header += b"%d %d " % (number, len(body))
        body += objects[number] + b"\n"
    offsets[7] = len(out) - shift
    out += b"7 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n" % (
        len(packed), len(header), len(header) + len(body)) + header + body + b"\nendstream\nendobj\n"
    rows = {n: struct.pack(">BIH", 2, 7, i) for i, n in enumerate(sorted(packed))}
    if kind == "stream":
        rows.update({n: struct.pack(">BIH", 1, o, 0) for n, o in offsets.items()})
    offsets[8] = len(out) - shift
    rows[8] = struct.pack(">BIH", 1, offsets[8], 0)
    index = b" ".join(b"%d 1" % n for n in sorted(rows))
    data = b"".join(rows[n] for n in sorted(rows))
    out += b"8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Index [%s] %s /Length %d >>\nstream\n" % (
        index, trailer, len(data)) + data + b"\nendstream\nendobj\n"
    if kind == "stream":
        out += b"startxref\n%d\n%%%%EOF\n" % offsets[8]
        return bytes(out)
    xref = len(out) - shift
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for number in sorted(n for n in offsets if n != 8):
        out += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    out += b"trailer\n<< /Size 9 %s /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n" % (trailer, offsets[8], xref)
    return bytes(out)


# ---- damage ----

def last_section_start(data):
    """Where the newest section begins: its "xref" keyword, or the header of
    its cross-reference stream (for a hybrid file, that stream, which comes
    before the table)."""
    start = int(data[data.rindex(b"startxref") + 9:].split()[0])
    header = data.find(b"%PDF-")
    if data[start:start + 4] != b"xref" and data[start + header:start + header + 4] == b"xref":
        start += header
    stream = data.rfind(b"/XRefStm")
    if data[start:start + 4] == b"xref" and stream > start:
        stm = int(data[stream + 8:].split()[0])
        return min(start, stm)
    return start


def xref_cut(data):
    """The newest section is gone; its trailer (for a table) and "startxref",
    now naming nothing, stay."""
    start = last_section_start(data)
    trailer = data.find(b"trailer", start)
    rest = data[trailer:] if trailer > 0 else data[data.rindex(b"startxref"):]
    return data[:start] + rest


def trailer_cut(data):
    """Everything after the newest section's entries is gone: the trailer and
    "startxref" (a cross-reference stream stays, "startxref" goes)."""
    trailer = data.rfind(b"trailer")
    if trailer > last_section_start(data):
        return data[:trailer]
    return data[:data.rindex(b"startxref")]


def both_cut(data):
    """The file ends where its newest section began."""
    return data[:last_section_start(data)]


DAMAGES = {"xref_cut": xref_cut, "trailer_cut": trailer_cut, "both_cut": both_cut}

# A word of page 0 that redaction removes, and that reads the same in both readers.
SOURCES = {
    "table": (lambda: write_file("table"), b"Bravo"),
    "stream": (lambda: write_file("stream"), b"Bravo"),
    "hybrid": (lambda: write_file("hybrid"), b"Bravo"),
    "reportlab": (lambda: (DATA / "reportlab.pdf").read_bytes(), b"Regular"),
    "reportlab_objstm": (lambda: (DATA / "reportlab_objstm.pdf").read_bytes(), b"Regular"),
    "pdftex": (lambda: (DATA / "pdftex.pdf").read_bytes(), b"typewriter"),
    "incremental": (lambda: (DATA / "incremental.pdf").read_bytes(), b"flowers"),
}


# ---- reading back ----

def our_texts(data):
    doc = zelvarn_core.Document(data)
    return [doc.get_text_plain(i) for i in range(doc.page_count())]


def pixel(result, x, y):
    i = y * result["stride"] + x * 4
    return tuple(result["samples"][i:i + 4])


def newest_section(out, base):
    """The entries, trailer and startxref value of the section the writer
    appended, with `base` added to every offset it writes."""
    start = find_startxref(out) + base
    assert out[start:start + 5] == b"xref\n", out[start - 20:start + 20]
    trailer = out.index(b"trailer", start)
    entries = {}
    lines = out[start + 5:trailer].split(b"\n")
    i = 0
    while i < len(lines) and lines[i].strip():
        first, count = map(int, lines[i].split())
        for k in range(count):
            offset, generation, kind = lines[i + 1 + k].split()
            entries[first + k] = (int(offset), int(generation), kind)
        i += 1 + count
    return entries, out[trailer:out.index(b"startxref", trailer)]


def find_startxref(data):
    return int(data[data.rindex(b"startxref") + 9:].split()[0])


def assert_entries_point_at_their_objects(out, entries, base):
    for number, (offset, generation, kind) in entries.items():
        if kind == b"f":
            continue
        header = out[offset + base:offset + base + 40]
        assert re.match(rb"%d %d obj\b" % (number, generation), header), (number, header)


def assert_readers_agree(tmp_path, out, words=(), absent=(), pages=None):
    """Our extraction and PDFium's text read the same pages and words."""
    ours = our_texts(out)
    theirs = [page["text"] for page in pdfium_pages(tmp_path, out)]
    if pages is not None:
        assert len(ours) == len(theirs) == pages
    assert len(ours) == len(theirs)
    for word in words:
        assert any(word in text for text in ours), (word, ours)
        assert any(word in text for text in theirs), (word, theirs)
    for word in absent:
        assert not any(word in text for text in ours), (word, ours)
        assert not any(word in text for text in theirs), (word, theirs)


@pytest.fixture
def fonts(tmp_path):
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copy(FONT, folder)
    return str(folder)


def qpdf_sound(tmp_path, out, like=None):
    """qpdf --check finds `out` sound; with `like` (an input that counts its
    offsets from its start though bytes precede its header, which qpdf
    counts from, or that has warnings of its own), no worse than it finds
    `like`: no worse an outcome, and no warning it does not give there too."""
    if like is None:
        qpdf_check(tmp_path, out)
        return
    severity = {0: 0, 3: 1, 2: 2}  # sound, warnings, errors
    code_like, warnings_like, _ = qpdf_findings(tmp_path, like)
    code, warnings, text = qpdf_findings(tmp_path, out)
    assert severity[code] <= severity[code_like] and set(warnings) <= set(warnings_like), text


RECT = json.dumps({"0": [{"rect": [10, 10, 60, 40], "color": [255, 0, 0], "pad": 0}]})
TEXT = json.dumps({"0": [{"text": "Way", "rect": [72, 20, 300, 60], "size": 20, "color": [0, 0, 0]}]})


def check_rectangle_insertion(tmp_path, data, word, like=None):
    doc = zelvarn_core.Document(data)
    out = doc.insert_rects_to_pages_json(RECT)
    assert out.startswith(data) and len(out) > len(data)
    qpdf_sound(tmp_path, out, like)
    # What the engine read of the input, and nothing else, is what every
    # reader reads of the result; the rectangle is drawn.
    assert our_texts(out) == our_texts(data)
    assert_readers_agree(tmp_path, out, words=[word.decode()], pages=doc.page_count())
    assert pixel(zelvarn_core.Document(out).render_page(0, 1.0), 35, 25) == (255, 0, 0, 255)
    return out


def document_information(data):
    """The document information entries PDFium reads; None where it cannot
    load the file."""
    try:
        document = pypdfium2.PdfDocument(data)
    except pypdfium2.PdfiumError:
        return None
    try:
        return document.get_metadata_dict()
    finally:
        document.close()


def check_text_insertion(tmp_path, data, word, fonts):
    doc = zelvarn_core.Document(data)
    out = doc.insert_text_to_pages_json(TEXT, fonts)
    assert out != data
    # PDFium writes the result again whole: sound to qpdf whatever the input.
    qpdf_check(tmp_path, out)
    # It keeps the document's information where PDFium reads the document
    # (its re-save of a file it rebuilds wrote /Info without the object).
    information = document_information(data)
    if information is not None:
        assert document_information(out) == information
    assert_readers_agree(tmp_path, out, words=["Way", word.decode()], pages=doc.page_count())
    assert our_texts(out)[1:] == our_texts(data)[1:]


def check_redaction(tmp_path, data, word, like=None):
    """Redaction of `word` on page 0, checked as the redaction tests check it
    (redaction_audit), against the file as the engine read it: PDFium cannot
    open some damaged inputs at all, so the file the engine read is the
    rectangle writer's result without rectangles (an update of wrappers
    only, which every reader reads whole)."""
    doc = zelvarn_core.Document(data)
    rects = [word_rect(doc, 0, word.decode(), shrink=0.02)]
    read = doc.insert_rects_to_pages_json("{}")
    out = doc.redact_pages_bytes({0: rects})
    assert len(out) > len(data)
    qpdf_sound(tmp_path, out, like)
    before, after = zelvarn_core.Document(read), zelvarn_core.Document(out)
    before_pdfium, after_pdfium = pdfium_pages(tmp_path, read), pdfium_pages(tmp_path, out)
    for page in range(doc.page_count()):
        page_rects = rects if page == 0 else []
        assert_ours_stay(before, after, page, page_rects)
        assert_pdfium_stays(before_pdfium[page], after_pdfium[page], page_rects)
        assert_same_pixels_outside(before, after, page, page_rects)
    assert_readers_agree(tmp_path, out, absent=[word.decode()], pages=doc.page_count())
    assert_gone_from_bytes(out, word)
    return out


# ---- item: files read by scanning ----

DAMAGED = [(source, damage) for source in SOURCES for damage in DAMAGES]


def damaged_file(source, damage):
    make, word = SOURCES[source]
    data = DAMAGES[damage](make())
    assert data != make()
    return data, word


@pytest.mark.parametrize("source, damage", DAMAGED)
def test_rectangles_on_a_damaged_file(tmp_path, source, damage):
    data, word = damaged_file(source, damage)
    out = check_rectangle_insertion(tmp_path, data, word)
    update = out[len(data):]
    # Only an incremental file cut after its newest section's table, or
    # where that section began, still has a usable chain (its older
    # revision's): the update chains to it. Every other damaged file was
    # read by scanning, and its update reads alone.
    chained = source == "incremental" and damage != "xref_cut"
    assert (b"/Prev" in update) == chained
    entries, trailer = newest_section(out, 0)
    assert_entries_point_at_their_objects(out, entries, 0)
    if not chained:
        assert entries[0] == (0, 65535, b"f")
        assert b"/Root " in trailer and b"/XRefStm" not in trailer
        # Every object the engine read is listed, in the file or in the update.
        assert len([e for e in entries.values() if e[2] == b"n"]) >= len(re.findall(rb"(?m)^\d+ \d+ obj\b", data))


@pytest.mark.parametrize("source, damage", DAMAGED)
def test_text_on_a_damaged_file(tmp_path, fonts, source, damage):
    data, word = damaged_file(source, damage)
    check_text_insertion(tmp_path, data, word, fonts)


@pytest.mark.parametrize("source, damage", DAMAGED)
def test_redaction_of_a_damaged_file(tmp_path, source, damage):
    data, word = damaged_file(source, damage)
    if (source, damage) == ("incremental", "xref_cut"):
        # PDFium reads the update's line "Added by an incremental update."
        # on page 0, which our reading of the cut file does not hold: the
        # result, which PDFium reads as we do, lacks it, and redaction's
        # last check refuses it.
        doc = zelvarn_core.Document(data)
        assert "Added" in pdfium_pages(tmp_path, data)[0]["text"] and "Added" not in doc.get_text_plain(0)
        with pytest.raises(RuntimeError,
                           match=r'^redaction check failed: page 0: the redaction would move or remove "A" '):
            doc.redact_pages_bytes({0: [word_rect(doc, 0, word.decode(), shrink=0.02)]})
        return
    check_redaction(tmp_path, data, word)


@pytest.mark.parametrize("damage", list(DAMAGES))
def test_whole_section_of_a_scanned_file(tmp_path, damage):
    """The section lists every object the scan found (those the update
    replaces at their new place), the packed ones written out again; the
    trailer names /Root, /Info and /ID, and no /Prev."""
    data = DAMAGES[damage](write_file("hybrid"))
    out = zelvarn_core.Document(data).insert_rects_to_pages_json(RECT)
    entries, trailer = newest_section(out, 0)
    assert_entries_point_at_their_objects(out, entries, 0)
    # Objects 1 to 6 of the page, the object stream 7 (found standing in the
    # file), the cross-reference stream 8 when it is still there (only the
    # trailer and "startxref" cut), the two wrappers and the new content.
    listed = set(entries)
    top = 8 if damage == "trailer_cut" else 7
    assert listed == set(range(0, top + 4))
    for packed in (1, 2, 4, 6):
        assert entries[packed][0] >= len(data), packed
    assert entries[3][0] >= len(data) and entries[5][0] < len(data)
    assert b"/Prev" not in trailer and b"/XRefStm" not in trailer
    assert b"/Root 1 0 R" in trailer
    if damage != "both_cut":  # the trailer, or the stream that holds it, survived
        assert b"/ID [<0102> <0304>]" in trailer and b"/Info 6 0 R" in trailer
    code, warnings, text = qpdf_findings(tmp_path, out)
    assert code == 0 and not warnings, text


def test_a_file_without_any_catalog_is_refused_clearly(fonts):
    # Objects that no catalog names: no update can say what the file's /Root is.
    # Its bare content stream still reads as a page.
    data = b"%PDF-1.4\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n" \
           b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n" \
           b"4 0 obj\n<< /Length 20 >>\nstream\nBT (abc) Tj ET\nendstream\nendobj\n"
    doc = zelvarn_core.Document(data)
    assert doc.page_count() == 1
    # Redaction has no page object to write either: the writer's own error, with the reason.
    with pytest.raises(RuntimeError, match=r"^save_multiple_pages_content_incremental_to_bytes failed: "
                                           r"the document has no catalog \(/Root\), so no update can be written$"):
        doc.redact_pages_bytes({0: [(0, 0, 100, 100)]})
    message = r"^Cannot insert: the document has no catalog \(/Root\), so no update can be written$"
    with pytest.raises(RuntimeError, match=message):
        doc.insert_rects_to_pages_json(RECT)
    with pytest.raises(RuntimeError, match=message):
        doc.insert_text_to_pages_json(TEXT, fonts)
    with pytest.raises(RuntimeError, match=message):
        doc.insert_text_to_pages_fit_spacing_json(TEXT, fonts)
    with pytest.raises(RuntimeError, match=message):
        zelvarn_core.Document(b"").insert_rects_to_pages_json("{}")


def test_an_encrypted_file_read_by_scanning_is_refused(fonts):
    # The trailer that names /Encrypt is not part of any usable chain.
    data = xref_cut(write_file("table").replace(b"/Info 6 0 R", b"/Encrypt 6 0 R"))
    doc = zelvarn_core.Document(data)
    assert doc.is_encrypted()
    with pytest.raises(RuntimeError, match=r"^Cannot insert into an encrypted document$"):
        doc.insert_rects_to_pages_json(RECT)
    with pytest.raises(RuntimeError, match=r"^Cannot insert into an encrypted document$"):
        doc.insert_text_to_pages_json(TEXT, fonts)


# ---- item: bytes before the header ----

JUNK_LENGTHS = [1, 17, 1000]
JUNKED = (
    [(kind, length, counted) for kind in ("table", "stream", "hybrid") for length in JUNK_LENGTHS
     for counted in (False, True)]
    + [(name, length, False) for name in ("reportlab", "pdftex", "incremental") for length in (1, 500)]
)
JUNKED_IDS = ["%s-%d-%s" % (k, n, "from_start" if c else "from_header") for k, n, c in JUNKED]


def junked_file(source, length, counted):
    junk = b"J" * (length - 1) + b"\n"
    make, word = SOURCES[source]
    if source in ("table", "stream", "hybrid"):
        return write_file(source, junk, counted), word, junk
    assert not counted
    return junk + make(), word, junk


def previous_section_is_stream(data, base):
    start = find_startxref(data) + base
    return data[start:start + 4] != b"xref"


@pytest.mark.parametrize("source, length, counted", JUNKED, ids=JUNKED_IDS)
def test_rectangles_after_bytes_before_the_header(tmp_path, source, length, counted):
    data, word, junk = junked_file(source, length, counted)
    # qpdf, like PDFium, counts offsets from the header: a file that counts
    # them from its start is damaged to it (it reconstructs), and the result
    # no more than that; one that counts them from the header reads as it is.
    reconstructs = any("reconstruct" in w for w in qpdf_findings(tmp_path, data)[1])
    assert reconstructs == counted
    out = check_rectangle_insertion(tmp_path, data, word, like=data)
    base = 0 if counted else len(junk)
    entries, trailer = newest_section(out, base)
    assert_entries_point_at_their_objects(out, entries, base)
    assert min(offset for offset, _, _ in entries.values()) + base >= len(data)
    assert b"/Prev %d " % find_startxref(data) in trailer
    # /XRefStm names the previous section only when that is a stream.
    assert (b"/XRefStm" in trailer) == previous_section_is_stream(data, base)
    if b"/XRefStm" in trailer:
        assert b"/XRefStm %d " % find_startxref(data) in trailer
    # The previous section's trailer is found where the file's offsets put
    # it: its /ID and /Info are carried over.
    if source in ("table", "stream", "hybrid"):
        assert b"/ID [<0102> <0304>]" in trailer and b"/Info 6 0 R" in trailer


@pytest.mark.parametrize("source, length, counted", JUNKED, ids=JUNKED_IDS)
def test_text_after_bytes_before_the_header(tmp_path, fonts, source, length, counted):
    data, word, _ = junked_file(source, length, counted)
    check_text_insertion(tmp_path, data, word, fonts)


@pytest.mark.parametrize("source, length, counted", JUNKED, ids=JUNKED_IDS)
def test_redaction_after_bytes_before_the_header(tmp_path, source, length, counted):
    data, word, junk = junked_file(source, length, counted)
    out = check_redaction(tmp_path, data, word, like=data if counted else None)
    base = 0 if counted else len(junk)
    entries, trailer = newest_section(out, base)
    assert_entries_point_at_their_objects(out, entries, base)
    assert b"/Prev %d " % find_startxref(data) in trailer


@pytest.mark.parametrize("kind", ["table", "stream", "hybrid"])
def test_an_earlier_revision_read_after_bytes_before_the_header(tmp_path, kind):
    """A file with two revisions and bytes put before its header is read
    through its chain: the newest revision, not the first copy of each
    object a scan would find."""
    junk = b"J" * 99 + b"\n"
    data = write_file(kind)
    page = synthetic_objects()[3]
    changed = page.replace(b"/Contents 5 0 R", b"/Contents 9 0 R")
    content = b"BT /F1 14 Tf 72 650 Td (Delta Echo) Tj ET"
    update = b"3 0 obj\n" + changed + b"\nendobj\n"
    update += b"9 0 obj\n<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream\nendobj\n"
    at3 = len(data)
    at9 = at3 + update.index(b"9 0 obj")
    xref = at3 + len(update)
    update += b"xref\n3 1\n%010d 00000 n \n9 1\n%010d 00000 n \n" % (at3, at9)
    update += b"trailer\n<< /Size 10 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (find_startxref(data), xref)
    two = junk + data + update
    assert our_texts(two) == ["Delta Echo"]
    check_rectangle_insertion(tmp_path, two, b"Delta")
    out = check_redaction(tmp_path, two, b"Delta")
    assert our_texts(out)[0].split() == ["Echo"]
