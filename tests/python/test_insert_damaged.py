"""Text and rectangle insertion on damaged files: a call that returns gives a
file in which every page keeps its text (as our extraction read it before)
and the inserted text is read back, by our extraction and by PDFium wherever
PDFium reads that page at all; otherwise the call raises a RuntimeError that
says why ("Cannot insert: ..."), never a ValueError or IndexError."""
import collections
import json
import pathlib
import random
import re
import shutil
import subprocess
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import HELVETICA, pdfium_pages, text_pdf

ROOT = pathlib.Path(__file__).resolve().parents[2]
FONT = ROOT / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"
DEJAVU = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
LINE = b"BT /F1 12 Tf 72 700 Td (Original words stay here) Tj ET"
WORD = "Inserted"


@pytest.fixture(scope="module")
def fonts_dir(tmp_path_factory):
    folder = tmp_path_factory.mktemp("damaged_fonts")
    shutil.copy(FONT, folder)
    return str(folder)


def page_dict(extra="", contents="4 0 R", resources="<< /Font << /F1 5 0 R >> >>", parent="/Parent 2 0 R"):
    return "<< %s /Type /Page %s /MediaBox [0 0 612 792] /Contents %s /Resources %s >>" % (
        extra, parent, contents, resources)


def one_page(page=None, extra_objects=None):
    """Catalog 1, pages 2, page 3, content 4, Helvetica 5, then extra objects."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               page or page_dict(), stream("", LINE), HELVETICA]
    return make_pdf(objects + list(extra_objects or []))


def object_stream_file(packed, stream_in_itself=False, own_number_as_member=False):
    """one_page()'s objects, those in `packed` held in object stream 6, with a
    cross-reference stream (7). `stream_in_itself` lists object 6 as held in
    object 6; `own_number_as_member` puts a member numbered 6 in its header."""
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: page_dict(), 4: stream("", LINE), 5: HELVETICA}
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    rows = {}
    for number, body in objects.items():
        if number not in packed:
            rows[number] = (1, len(out))
            out += b"%d 0 obj\n" % number + (body if isinstance(body, bytes) else body.encode()) + b"\nendobj\n"
    members = [(n, objects[n]) for n in sorted(packed)] + ([(6, "<< /Junk 1 >>")] if own_number_as_member else [])
    header, data = b"", b""
    for index, (number, body) in enumerate(members):
        header += b"%d %d " % (number, len(data))
        data += body.encode() + b"\n"
        if number != 6:
            rows[number] = (2, 6, index)
    packed_data = zlib.compress(header + data)
    rows[6] = (2, 6, 0) if stream_in_itself else (1, len(out))
    out += (b"6 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
            % (len(members), len(header), len(packed_data)) + packed_data + b"\nendstream\nendobj\n")
    rows[7] = (1, len(out))
    table = b"".join(bytes([kind]) + a.to_bytes(4, "big") + (rows[n][2] if kind == 2 else 0).to_bytes(2, "big")
                     for n in sorted(rows) for kind, a in [rows[n][:2]])
    out += (b"7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Index [1 7] /Root 1 0 R /Length %d >>\nstream\n"
            % len(table) + table + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % rows[7][1])
    return bytes(out)


def deep_page_tree(depth):
    """One page under `depth` nested /Pages nodes."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>"]
    for level in range(depth):
        number = level + 2
        parent = " /Parent %d 0 R" % (number - 1) if level else ""
        objects.append("<< /Type /Pages /Kids [%d 0 R] /Count 1%s >>" % (number + 1, parent))
    page = depth + 2
    objects.append(page_dict(contents="%d 0 R" % (page + 1), resources="<< /Font << /F1 %d 0 R >> >>" % (page + 2),
                             parent="/Parent %d 0 R" % (page - 1)))
    objects += [stream("", LINE), HELVETICA]
    return make_pdf(objects)


def nested(depth):
    return "/Deep " + "<< /A " * depth + "1" + " >>" * depth


# ---- what a returned result must hold ----

def our_pages(data):
    doc = zelvarn_core.Document(data)
    return [doc.get_text_plain(i) for i in range(doc.page_count())]


def insert(data, kind, fonts_dir, page=0):
    doc = zelvarn_core.Document(data)
    if kind == "text":
        return doc.insert_text_to_pages_json(
            json.dumps({str(page): [{"text": WORD, "rect": [72, 100, 400, 130], "color": [0, 0, 0]}]}), fonts_dir)
    return doc.insert_rects_to_pages_json(json.dumps({str(page): [{"rect": [72, 100, 400, 130], "color": [0, 0, 0]}]}))


def assert_nothing_lost(tmp_path, data, out, kind, page=0):
    before, after = our_pages(data), our_pages(out)
    assert len(after) == len(before)
    for i, text in enumerate(before):
        for word in text.split():
            assert word in after[i], (i, word)
    if kind != "text":
        return
    assert WORD in after[page]
    # PDFium reads the inserted word wherever it reads the page at all.
    try:
        pdfium_before = pdfium_pages(tmp_path, data)
    except AssertionError:
        return
    if page < len(pdfium_before) and "Original" in pdfium_before[page]["text"]:
        assert WORD in pdfium_pages(tmp_path, out)[page]["text"]


# A file whose pages are all read; each case returns with nothing lost.
READABLE = {
    "page_in_object_stream": lambda: object_stream_file({1, 2, 3, 5}),
    "object_stream_names_itself_as_member": lambda: object_stream_file({1, 2, 3, 5}, own_number_as_member=True),
    "page_dictionary_nested_70_deep": lambda: one_page(page_dict(extra=nested(70))),
    "page_dictionary_nested_3000_deep": lambda: one_page(page_dict(extra=nested(3000))),
    "resources_nested_3000_deep": lambda: one_page(page_dict(resources="<< %s /Font << /F1 5 0 R >> >>" % nested(3000))),
    "page_tree_3000_deep": lambda: deep_page_tree(3000),
    "contents_null": lambda: one_page(page_dict(contents="null /Extra [4 0 R]")),
    "resources_null_inherited_from_parent": lambda: make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>",
        page_dict(resources="null"), stream("", LINE), HELVETICA]),
}


@pytest.mark.parametrize("kind", ["text", "rects"])
@pytest.mark.parametrize("name", sorted(READABLE))
def test_damaged_file_keeps_every_page_and_the_insertion(tmp_path, fonts_dir, name, kind):
    data = READABLE[name]()
    # A null /Contents draws nothing: the page has no text of its own.
    assert ("Original words stay here" in our_pages(data)[0]) == (name != "contents_null")
    out = insert(data, kind, fonts_dir)
    assert_nothing_lost(tmp_path, data, out, kind)


def test_pdfium_resave_that_loses_a_page_is_not_returned(tmp_path, fonts_dir):
    # PDFium cannot parse a page dictionary nested this deep: its re-save
    # would drop the page. The engine's image (the document's bytes and one
    # update) is returned instead.
    data = one_page(page_dict(extra=nested(70)))
    out = insert(data, "text", fonts_dir)
    assert out.startswith(data)
    assert WORD in our_pages(out)[0]


def test_sound_file_still_gets_pdfium_resave(fonts_dir):
    data = one_page()
    out = insert(data, "text", fonts_dir)
    assert not out.startswith(data)  # written again by PDFium, as always
    assert our_pages(out)[0].split() == ["Original", "words", "stay", "here", WORD]


# Files on which the edit cannot be made: a clear RuntimeError, whatever the
# kind of insertion (before: a result without the inserted text or without
# the page's own text, or a raw ValueError / IndexError).
REFUSED = {
    "object_stream_held_in_itself": (lambda: object_stream_file({1, 2, 3, 5}, stream_in_itself=True),
                                     "page 0 has no page object"),
    "contents_string_before_a_reference": (lambda: one_page(page_dict(contents="(x) /Extra 4 0 R")),
                                           "/Contents value"),
    "contents_array_that_does_not_close": (lambda: one_page(page_dict(contents="[4 0 R /Extra 1")),
                                           "/Contents value"),
    "contents_number_past_the_int_range": (lambda: one_page(page_dict(contents="99999999999 0 R")),
                                           "the value of /Contents"),
    "resources_number_past_the_int_range": (lambda: one_page(page_dict(resources="99999999999 0 R")),
                                            "/Resources in object 3"),
    "parent_number_past_the_int_range": (lambda: one_page(page_dict(resources="null", parent="/Parent 2147483648 0 R")),
                                         "/Parent in object 3"),
    "resources_object_missing": (lambda: one_page(page_dict(resources="77 0 R")), "resources of object 77"),
    "font_dictionary_object_missing": (lambda: one_page(page_dict(resources="<< /Font 77 0 R >>")),
                                       "/Font object 77 cannot be read"),
    "font_value_of_the_wrong_type": (lambda: one_page(page_dict(resources="<< /Font /F1 >>")),
                                     "/Font value is no dictionary"),
    "resources_of_the_wrong_type": (lambda: one_page(page_dict(resources="/Name", parent="")),
                                    "/Resources value is no dictionary"),
}


# Edits of the page's fonts, which rectangle insertion does not make.
TEXT_ONLY = {"resources_number_past_the_int_range", "parent_number_past_the_int_range", "resources_object_missing",
             "font_dictionary_object_missing", "font_value_of_the_wrong_type", "resources_of_the_wrong_type"}


@pytest.mark.parametrize("kind", ["text", "rects"])
@pytest.mark.parametrize("name", sorted(REFUSED))
def test_edit_that_cannot_be_made_raises_runtime_error(tmp_path, fonts_dir, name, kind):
    build, message = REFUSED[name]
    data = build()
    if kind == "rects" and name in TEXT_ONLY:
        # Rectangles need no fonts: the page's resources stay as they are.
        assert_nothing_lost(tmp_path, data, insert(data, kind, fonts_dir), kind)
        return
    with pytest.raises(RuntimeError, match="^Cannot insert: .*" + re.escape(message)):
        insert(data, kind, fonts_dir)


def test_inserted_text_is_not_hidden_by_a_restore_too_many(tmp_path, fonts_dir):
    # The page's own content restores one state more than it saves, then
    # clips: that "Q" took the wrapper's saved state, so the clip outlived
    # the page's content and clipped the new text away (the call was
    # refused). The wrappers now save one state more for it.
    data = one_page(extra_objects=[stream("", b"Q 0 0 1 1 re W n " + LINE)]).replace(b"/Contents 4 0 R",
                                                                                   b"/Contents 6 0 R")
    assert "Original words stay here" not in our_pages(data)[0]  # clipped away itself
    out = insert(data, "text", fonts_dir)
    assert our_pages(out)[0].split() == WORD.split()
    # PDFium's text reading does not clip.
    pdfium_before = pdfium_pages(tmp_path, data)[0]["text"].split()
    assert pdfium_pages(tmp_path, out)[0]["text"].split() == pdfium_before + WORD.split()


def pdftotext_pages(tmp_path, data):
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext is not installed")
    path = tmp_path / ("pdftotext_%d.pdf" % len(list(tmp_path.iterdir())))
    path.write_bytes(data)
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", str(path), "-"], capture_output=True)
    return out.stdout.decode("utf-8").split("\f")


def brackets_in_resources(before_font):
    """A page whose resources hold an array of 10,000 arrays that never
    close, before or after its /Font."""
    junk = "/Junk " + "[" * 10000
    resources = "<< %s /Font << /F1 5 0 R >> >>" % junk if before_font else "<< /Font << /F1 5 0 R >> %s >>" % junk
    return one_page(page_dict(resources=resources))


def test_inserted_text_that_would_read_as_other_text_raises_runtime_error(tmp_path):
    # Where the page's /Font sits inside the arrays that never close, the
    # call's fonts land where no reader finds them: set in DejaVu Sans, the
    # new text drew "=T KRWWLOH OLQH" for "Zq7 hostile line" (glyph ids read
    # as codes) and no reader found the inserted text, yet the call returned
    # it.
    if not DEJAVU.exists():
        pytest.skip("%s is not installed" % DEJAVU)
    shutil.copy(DEJAVU, tmp_path)
    data = brackets_in_resources(before_font=True)
    assert our_pages(data)[0] == "Original words stay here"
    request = json.dumps({"0": [{"text": "Zq7 hostile line", "rect": [72, 100, 400, 130], "color": [0, 0, 0]}]})
    with pytest.raises(RuntimeError, match="^Cannot insert: the inserted text would not be read on page 0 "
                                           r"\(it would read as other text"):
        zelvarn_core.Document(data).insert_text_to_pages_json(request, str(tmp_path))


def test_damaged_resources_that_still_name_the_fonts_return_the_inserted_text(tmp_path, fonts_dir):
    # The same arrays after the /Font: every reader finds the inserted text.
    data = brackets_in_resources(before_font=False)
    out = insert(data, "text", fonts_dir)
    assert_nothing_lost(tmp_path, data, out, "text")
    assert our_pages(out)[0].split() == ["Original", "words", "stay", "here", WORD]
    assert WORD in pdfium_pages(tmp_path, out)[0]["text"]
    assert WORD in pdftotext_pages(tmp_path, out)[0]


def encoding_nested_past_pdfium_limit(depth=70):
    """Two pages; page 1's font spells codes A B C as x y z through an
    /Encoding that also holds a value nested `depth` deep, which PDFium's
    parser gives up on: its re-save drops the /Differences."""
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        page_dict(), stream("", LINE), HELVETICA,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 8 0 R >> >> >>",
        stream("", b"BT /F1 12 Tf 72 700 Td (ABC) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << %s /Differences [65 /x /y /z] >> >>"
        % nested(depth)])


def test_page_pdfium_resave_changes_is_read_though_the_call_did_not_edit_it(tmp_path, fonts_dir):
    # Page 1 is not edited. PDFium's re-save keeps its objects' numbers but
    # not its font's /Differences, so the re-save's page 1 reads "ABC": its
    # objects do not stand for the same, so it is read, and the engine's
    # image is returned instead.
    data = encoding_nested_past_pdfium_limit()
    assert our_pages(data) == ["Original words stay here", "xyz"]
    out = insert(data, "text", fonts_dir)
    assert out.startswith(data)
    assert our_pages(out) == ["Original words stay here\n" + WORD, "xyz"]


def test_sound_file_with_shared_resources_gets_pdfium_resave(tmp_path, fonts_dir):
    # Three pages inherit one resources dictionary from their parent; the
    # call adds its font there for page 1, so pages 0 and 2 show the same
    # resources plus a font they never use: still kept, shown from their
    # objects, and PDFium's re-save is returned.
    pages = [stream("", b"BT /F1 12 Tf 72 700 Td (Words of page %d) Tj ET" % i) for i in range(3)]
    data = make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /Resources << /Font << /F1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>", pages[0],
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>", pages[1],
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>", pages[2], HELVETICA])
    out = insert(data, "text", fonts_dir, page=1)
    assert not out.startswith(data)
    assert our_pages(out) == ["Words of page 0", "Words of page 1\n" + WORD, "Words of page 2"]
    assert [page["text"].split() for page in pdfium_pages(tmp_path, out)] == [
        ["Words", "of", "page", "0"], ["Words", "of", "page", "1", WORD], ["Words", "of", "page", "2"]]


def stream_end_damaged_before_the_update():
    # Page 1's content stream has a damaged "endstream": its data ends at
    # /Length only while no "endstream" follows in the file; the update
    # appended after it gives that search something to find, and page 1
    # would read differently.
    data = make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /Resources 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /Contents [4 0 R] >>", stream("", LINE), HELVETICA,
        "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font 9 0 R >> >>",
        "<< /Font << /F1 5 0 R >> >>", stream("", b"BT /F1 12 Tf 72 600 Td (Second page words) Tj ET"),
        "<< /F1 5 0 R >>"])
    at = data.rindex(b"endstream")
    return data[:at] + b"endstr\xf0am" + data[at + 9:]


def no_startxref():
    data = one_page()
    return data[:data.rindex(b"startxref")]


# Damaged in ways a later writer may learn to follow: whatever it returns
# keeps everything, or the call raises.
EITHER = {"stream_end_damaged_before_the_update": stream_end_damaged_before_the_update, "no_startxref": no_startxref}


@pytest.mark.parametrize("kind", ["text", "rects"])
@pytest.mark.parametrize("name", sorted(EITHER))
def test_damaged_file_returns_everything_or_raises(tmp_path, fonts_dir, name, kind):
    data = EITHER[name]()
    assert "Original words stay here" in our_pages(data)[0]
    page = 0
    try:
        out = insert(data, kind, fonts_dir, page)
    except RuntimeError as error:
        assert str(error).startswith("Cannot insert: "), str(error)
        return
    assert_nothing_lost(tmp_path, data, out, kind, page)


def mutations(seed, count):
    """Small damaged variants of a two-page file: bytes flipped, numbers and
    keys changed, slices cut."""
    base = text_pdf([LINE, b"BT /F1 12 Tf 72 600 Td (Second page words) Tj ET"], compress=False)
    rng = random.Random(seed)
    tokens = [b"99999999999", b"-1", b"null", b"(x)", b"[", b"]", b"<<", b">>", b"/Contents", b"/Resources",
              b"/Parent", b"/Font", b"0 R", b"2147483648"]
    for _ in range(count):
        data = bytearray(base)
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(data))
            choice = rng.random()
            if choice < 0.4:
                token = rng.choice(tokens)
                data[at:at + rng.randint(0, 6)] = token
            elif choice < 0.7:
                data[at] = rng.randrange(256)
            else:
                del data[at:at + rng.randint(1, 20)]
        yield bytes(data)


def test_mutated_files_return_everything_or_raise_runtime_error(tmp_path, fonts_dir):
    for data in mutations(7, 120):
        before = our_pages(data)
        for kind in ("text", "rects"):
            try:
                out = insert(data, kind, fonts_dir)
            except RuntimeError as error:
                assert str(error).startswith("Cannot insert"), str(error)
                continue
            if not before or not out:
                continue
            after = our_pages(out)
            assert len(after) == len(before)
            for i, text in enumerate(before):
                for word in text.split():
                    assert word in after[i], (i, word)
            if kind == "text":
                assert WORD in after[0]


# ---- edited pages shown kept from their objects ----
# A stream several pages join is lexed once, and one stamp is read once for
# the pages that give it the same fonts: neither may carry a page's verdict
# over to another page.

def pages_sharing_a_stream(second_page_extra):
    """Two pages that both draw stream 4 (LINE); page 1 draws stream 6,
    `second_page_extra`, after it."""
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        page_dict(contents="[4 0 R]"), stream("", LINE), page_dict(contents="[4 0 R 6 0 R]", resources="7 0 R"),
        stream("", second_page_extra), "<< /Font << /F1 8 0 R >> >>", HELVETICA])


def insert_on_pages(data, pages, fonts_dir, text=WORD):
    request = {str(p): [{"text": text, "rect": [72, 100, 400, 130], "color": [0, 0, 0]}] for p in pages}
    return zelvarn_core.Document(data).insert_text_to_pages_json(json.dumps(request), fonts_dir)


SECOND_PAGE_ENDINGS = {
    # Content that leaves the state the new text starts from as it found it.
    "nothing more": (b"", True),
    "an inline image between saves": (b"q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q", True),
    # One restore too many, then a clip: the wrappers save one state more,
    # so the clip ends with the page's content.
    "a restore too many, then a clip": (b"Q 0 0 1 1 re W n", True),
    # Marked content left open: closed after the page's content; extraction
    # gives the span's /ActualText where the content ends, and the new text
    # as well.
    "marked content left open": (b"/Span << /ActualText (x) >> BDC", True),
    # A token that runs on into the new text.
    "an inline image without its end": (b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02", False),
    "a string that never closes": (b"(never closes", False),
}


@pytest.mark.parametrize("name", sorted(SECOND_PAGE_ENDINGS))
def test_shared_stream_is_judged_with_each_pages_own_content(tmp_path, fonts_dir, name):
    ending, readable = SECOND_PAGE_ENDINGS[name]
    data = pages_sharing_a_stream(ending)
    assert our_pages(data)[0] == "Original words stay here"
    if not readable:
        with pytest.raises(RuntimeError, match="^Cannot insert: the inserted text would not be read on page 1 "):
            insert_on_pages(data, [0, 1], fonts_dir)
        # Page 0 alone keeps everything.
        assert_nothing_lost(tmp_path, data, insert_on_pages(data, [0], fonts_dir), "text")
        return
    out = insert_on_pages(data, [0, 1], fonts_dir)
    for before, after in zip(our_pages(data), our_pages(out)):
        assert WORD in after
        # Every letter the page showed, where the span's text may move.
        assert not collections.Counter(before.replace(" ", "")) - collections.Counter(after)
    assert [WORD in page["text"] for page in pdfium_pages(tmp_path, out)] == [True, True]


def test_one_stamp_is_read_with_each_pages_fonts(tmp_path):
    # Forty pages take the same stamp (the same new stream); the last one's
    # resources hide its /Font inside arrays that never close, so there the
    # stamp would read as other text: a reading of the stamp on another page
    # must not stand for it.
    if not DEJAVU.exists():
        pytest.skip("%s is not installed" % DEJAVU)
    shutil.copy(DEJAVU, tmp_path)
    count = 40
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + i) for i in range(count)), count),
               HELVETICA]
    for i in range(count):
        resources = "<< /Font << /F1 3 0 R >> >>"
        if i == count - 1:
            resources = "<< /Junk %s /Font << /F1 3 0 R >> >>" % ("[" * 10000)
        objects.append(page_dict(contents="%d 0 R" % (4 + count + i), resources=resources))
    objects += [stream("", LINE) for _ in range(count)]
    data = make_pdf(objects)
    good = insert_on_pages(data, range(count - 1), str(tmp_path), "Zq7 hostile line")
    assert all(page.endswith("Zq7 hostile line") for page in our_pages(good)[:-1])
    with pytest.raises(RuntimeError, match="^Cannot insert: the inserted text would not be read on page %d "
                                           r"\(it would read as other text" % (count - 1)):
        insert_on_pages(data, range(count), str(tmp_path), "Zq7 hostile line")


# ---- the document's information ----
# Where every offset of a file is wrong, readers rebuild its
# cross-reference, and PDFium's re-save then wrote the trailer's /Info
# reference without the object, which nothing had loaded: Creator "TeX" and
# Producer "pdfTeX-1.40.24" were gone from the result.

def pdftex_with(damage):
    data = (ROOT / "tests" / "python" / "data" / "pdftex.pdf").read_bytes()
    header_end = data.index(b"\n") + 1
    if damage == "bytes after the header":
        return data[:header_end] + b"%" + b"x" * 40 + b"\n" + data[header_end:]
    if damage == "a comment before every object":
        return re.sub(rb"\n(\d+ 0 obj)", rb"\n%pad\n\1", data)
    if damage == "startxref off by seven":
        at = data.rindex(b"startxref\n") + 10
        end = data.index(b"\n", at)
        return data[:at] + b"%d" % (int(data[at:end]) + 7) + data[end:]
    assert damage == "no startxref"
    return data[:data.rindex(b"startxref")]


def document_information(tmp_path, data):
    """Creator and Producer as PDFium reads them, and as poppler does where it
    opens the file (it finds no trailer in a file whose cross-reference
    stream is not where startxref says)."""
    import pypdfium2
    pdfium = pypdfium2.PdfDocument(data)
    try:
        read = [(pdfium.get_metadata_value("Creator"), pdfium.get_metadata_value("Producer"))]
    finally:
        pdfium.close()
    if shutil.which("pdfinfo"):
        path = tmp_path / ("info_%d.pdf" % len(list(tmp_path.iterdir())))
        path.write_bytes(data)
        run = subprocess.run(["pdfinfo", str(path)], capture_output=True)
        if run.returncode == 0:
            fields = dict(re.findall(r"^(Creator|Producer):\s*(.*)$", run.stdout.decode(), re.M))
            read.append((fields.get("Creator", ""), fields.get("Producer", "")))
    return read


@pytest.mark.parametrize("kind", ["text", "fit spacing", "rects"])
@pytest.mark.parametrize("damage", ["bytes after the header", "a comment before every object",
                                    "startxref off by seven", "no startxref"])
def test_document_information_is_kept_on_a_damaged_file(tmp_path, fonts_dir, damage, kind):
    data = pdftex_with(damage)
    assert set(document_information(tmp_path, data)) == {("TeX", "pdfTeX-1.40.24")}
    doc = zelvarn_core.Document(data)
    item = {"text": WORD, "rect": [72, 100, 400, 130], "color": [0, 0, 0]}
    if kind == "rects":
        out = doc.insert_rects_to_pages_json(json.dumps({"0": [item]}))
    elif kind == "text":
        out = doc.insert_text_to_pages_json(json.dumps({"0": [item]}), fonts_dir)
    else:
        out = doc.insert_text_to_pages_fit_spacing_json(json.dumps({"0": [item]}), fonts_dir)
    assert set(document_information(tmp_path, out)) == {("TeX", "pdfTeX-1.40.24")}
    # The trailer names an object the result holds.
    info = re.findall(rb"/Info\s+(\d+)\s+0\s+R", out)[-1]
    assert re.search(rb"(^|[\r\n])" + info + rb" 0 obj", out)
    if kind != "rects":
        assert WORD in our_pages(out)[0]
        # PDFium's re-save, which reads the information before it writes.
        assert not out.startswith(data)
