"""What a redaction's update holds and what it scrubs: every earlier revision
of the streams the redacted pages drew, replacement texts in property lists
and in the structure tree, a copy of a form for each placement that lost
glyphs (the other placements keep the original), and the trailer's /Info and
/ID."""
import re
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import (HELVETICA, append_update, assert_gone_from_bytes, audit, pdfium_pages, qpdf_check,
                             text_pdf, word_rect)


# ---- files written section by section ----

def _body(body):
    return body.encode() if isinstance(body, str) else body


def _startxref(data):
    return int(data[data.rindex(b"startxref") + 9 :].split()[0])


def write_revision(objects, prefix=None, packed=(), trailer="", layout="stream"):
    """A whole file (prefix None) or an incremental update of `prefix`: the
    objects (number -> body) at file offsets, those numbered in `packed` in
    one object stream, then the cross-reference section: a stream
    (layout "stream"), a table ("table", nothing packed), or a table whose
    /XRefStm names a stream listing the packed objects ("hybrid")."""
    if prefix is None:
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        prev, size = None, 1
    else:
        out = bytearray(prefix if prefix.endswith(b"\n") else prefix + b"\n")
        prev = _startxref(prefix)
        size = max(int(x) for x in re.findall(rb"/Size (\d+)", prefix))
    table, streamed = {}, {}
    for number, body in sorted(objects.items()):
        if number in packed:
            continue
        table[number] = len(out)
        out += b"%d 0 obj\n" % number + _body(body) + b"\nendobj\n"
    top = max([size - 1] + list(objects))
    if packed:
        holder = top = top + 1
        header, data = b"", b""
        for index, number in enumerate(sorted(packed)):
            header += b"%d %d " % (number, len(data))
            data += _body(objects[number]) + b"\n"
            streamed[number] = (2, holder, index)
        packed_data = zlib.compress(header + data)
        table[holder] = len(out)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                % (holder, len(packed), len(header), len(packed_data)) + packed_data + b"\nendstream\nendobj\n")
    links = (" /Prev %d" % prev if prev is not None else "") + " " + trailer
    if layout in ("stream", "hybrid"):
        number = top = top + 1
        rows = dict(streamed)
        if layout == "stream":
            rows.update({n: (1, o, 0) for n, o in table.items()})
        rows[number] = (1, len(out), 0)
        index, data = [], b""
        for n in sorted(rows):
            if index and index[-2] + index[-1] == n:
                index[-1] += 1
            else:
                index += [n, 1]
            kind, field2, field3 = rows[n]
            data += bytes([kind]) + field2.to_bytes(4, "big") + field3.to_bytes(2, "big")
        stream_at = len(out)
        xref_links = links if layout == "stream" else ""
        out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [%s] /Root 1 0 R%s /Length %d >>\nstream\n"
                % (number, top + 1, " ".join(map(str, index)).encode(), xref_links.encode(), len(data))
                + data + b"\nendstream\nendobj\n")
        if layout == "stream":
            out += b"startxref\n%d\n%%%%EOF\n" % stream_at
            return bytes(out)
        links += " /XRefStm %d" % stream_at
    xref_at = len(out)
    out += b"xref\n"
    for n, o in sorted(table.items()):
        out += b"%d 1\n%010d 00000 n \n" % (n, o)
    if prefix is None:
        out += b"0 1\n0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (top + 1, links.encode(), xref_at)
    return bytes(out)


def page_object(contents, resources="/Font << /F1 3 0 R >>", extra=""):
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s /Resources << %s >> %s >>" % (
        contents, resources, extra)


def flate(data, dictionary=""):
    return stream(("/Filter /FlateDecode " + dictionary).strip(), zlib.compress(data))


LINE = b"BT /F1 11 Tf 72 700 Td (Public words and a secret word here.) Tj ET"
OLD_LINE = b"BT /F1 11 Tf 72 650 Td (Earlier draft: the secret plan.) Tj ET"


def one_page(content_number=5, page_extra="", resources="/Font << /F1 3 0 R >>"):
    return {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        3: HELVETICA,
        4: page_object("%d 0 R" % content_number, resources, page_extra),
    }


def secret_rect(data, page=0, word="secret", occurrence=0):
    return word_rect(zelvarn_core.Document(data), page, word, occurrence, shrink=0.0)


# ---- 1. earlier revisions of the page's streams ----

def moved_page():
    # Revision 2 gives the page a new object number (20) in a new page tree;
    # object 4 and its content stream 5 stay listed but unused.
    first = write_revision({**one_page(), 5: flate(OLD_LINE)}, layout="table")
    return append_update(first, {2: "<< /Type /Pages /Kids [20 0 R] /Count 1 >>",
                                 20: page_object("21 0 R"), 21: flate(LINE)})


def page_in_object_stream():
    # Revision 1 keeps the page object in an object stream; revision 2 points
    # a new copy of it (in a new object stream) at a new content stream.
    first = write_revision({**one_page(), 5: flate(OLD_LINE)}, packed={2, 4})
    return write_revision({4: page_object("21 0 R"), 21: flate(LINE)}, prefix=first, packed={4})


def hybrid_page_in_object_stream():
    first = write_revision({**one_page(), 5: flate(OLD_LINE)}, packed={4}, layout="hybrid")
    return write_revision({4: page_object("21 0 R"), 21: flate(LINE)}, prefix=first, packed={4}, layout="hybrid")


def content_stream_with_type(dictionary):
    def build():
        return write_revision({**one_page(), 5: flate(LINE, dictionary)}, layout="table")
    return build


def content_rewritten_in_place():
    # Revision 2 writes object 5 again; its first copy is an earlier revision.
    first = write_revision({**one_page(), 5: flate(OLD_LINE)}, layout="table")
    return append_update(first, {5: flate(LINE)})


def earlier_form():
    # Revision 1 drew the words in form 30; revision 2 names form 31 instead.
    form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>"
    resources = "/Font << /F1 3 0 R >> /XObject << /Fm 30 0 R >>"
    first = write_revision({**one_page(resources=resources), 5: flate(b"/Fm Do"), 30: flate(OLD_LINE, form)},
                           layout="table")
    return append_update(first, {4: page_object("5 0 R", resources.replace("30 0 R", "31 0 R")),
                                 31: flate(LINE, form)})


@pytest.mark.parametrize("build", [
    moved_page, page_in_object_stream, hybrid_page_in_object_stream, content_rewritten_in_place, earlier_form,
    content_stream_with_type("/Type /Stream"), content_stream_with_type("/Type /XObject /Subtype /Form /BBox [0 0 612 792]"),
], ids=["moved", "object_stream", "hybrid", "rewritten_in_place", "earlier_form", "type", "type_and_subtype"])
def test_every_earlier_revision_of_what_the_page_drew_is_scrubbed(tmp_path, build):
    data = build()
    assert "secret" in zelvarn_core.Document(data).get_text_plain(0)
    out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"], stays=[b"Public", b"here."])
    # Nothing moved: the document's bytes are only blanked, never shifted.
    assert len(out) > len(data)
    assert all(a == b or b == 0x20 for a, b in zip(data, out[: len(data)]))


COVER = b"BT /F1 11 Tf 72 700 Td (Cover page) Tj ET"


def page_inserted_before():
    # Revision 2 inserts page 20 before the page (object 4), which moves from
    # index 0 to index 1, and points the page at stream 21.
    first = write_revision({**one_page(), 5: flate(OLD_LINE)}, layout="table")
    return append_update(first, {2: "<< /Type /Pages /Kids [20 0 R 4 0 R] /Count 2 >>",
                                 20: page_object("22 0 R"), 22: flate(COVER),
                                 4: page_object("21 0 R"), 21: flate(LINE)})


def page_removed_before():
    # Revision 1 has a cover page (object 4) before the page (object 6);
    # revision 2 drops the cover, so the page moves from index 1 to index 0.
    first = write_revision({**one_page(), 2: "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
                            4: page_object("5 0 R"), 5: flate(COVER), 6: page_object("7 0 R"), 7: flate(OLD_LINE)},
                           packed={6}, layout="stream")
    return write_revision({2: "<< /Type /Pages /Kids [6 0 R] /Count 1 >>", 6: page_object("21 0 R"),
                           21: flate(LINE)}, prefix=first)


# The page's earlier revisions are found by its own object, whatever index
# it had in them.
@pytest.mark.parametrize("build, page", [(page_inserted_before, 1), (page_removed_before, 0)],
                         ids=["inserted_before", "removed_before"])
def test_earlier_revisions_of_a_page_that_moved_are_scrubbed(tmp_path, build, page):
    data = build()
    assert any(b"the secret plan" in part for part in _inflated(data))
    stays = [b"Public", b"here."] + ([b"Cover"] if page == 1 else [])
    out = audit(tmp_path, data, {page: [secret_rect(data, page)]}, gone=[b"secret"], stays=stays)
    assert all(a == b or b == 0x20 for a, b in zip(data, out[: len(data)]))


def test_streams_still_in_use_are_not_scrubbed(tmp_path):
    # Page 1, left alone, draws the stream that page 0 drew in revision 1;
    # an image and a form of page 0 stay in use too.
    image = stream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                   b"\x11\x22\x33\x44")
    form = flate(b"BT /F1 11 Tf 72 400 Td (kept form words) Tj ET",
                 "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>")
    resources = "/Font << /F1 3 0 R >> /XObject << /Im 30 0 R /Fm 31 0 R >>"
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        3: HELVETICA,
        4: page_object("5 0 R", resources),
        5: flate(b"BT /F1 11 Tf 72 650 Td (shared other words) Tj ET"),
        6: page_object("5 0 R"),
        30: image, 31: form,
    }
    first = write_revision(objects, layout="table")
    data = append_update(first, {4: page_object("[21 0 R]", resources),
                                 21: flate(LINE + b" q 10 0 0 10 300 300 cm /Im Do Q /Fm Do")})
    out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"],
                stays=[b"shared other words", b"kept form words", b"Public"])
    doc = zelvarn_core.Document(out)
    assert "shared other words" in doc.get_text_plain(1)
    assert out[: len(data)].count(b"\x11\x22\x33\x44") == 1


# ---- 7. replacement texts in property lists and in the structure tree ----
# Where a sequence's /ActualText goes, both readers report the glyphs it
# covered instead of the replacement text, with their own boxes: the
# position checks of `audit` cannot apply to those tests.

MARKED = (b"/Span /MC0 BDC BT /F1 12 Tf 72 700 Td (top s) Tj (ecret) Tj ET EMC "
          b"/Span /MC1 BDC BT /F1 12 Tf 72 600 Td (stays) Tj ET EMC")
LIST0 = "<< /ActualText (top secret) /MCID 0 >>"
LIST1 = "<< /ActualText (still here) /MCID 1 >>"


def named_lists(where):
    objects = {**one_page(), 5: stream("", MARKED)}
    if where == "inline":
        resources = "/Font << /F1 3 0 R >> /Properties << /MC0 %s /MC1 %s >>" % (LIST0, LIST1)
    elif where == "object":
        resources = "/Font << /F1 3 0 R >> /Properties << /MC0 6 0 R /MC1 %s >>" % LIST1
        objects[6] = LIST0
    elif where == "properties_object":
        resources = "/Font << /F1 3 0 R >> /Properties 7 0 R"
        objects[7] = "<< /MC0 %s /MC1 %s >>" % (LIST0, LIST1)
    else:  # the resources dictionary an object of its own
        objects[8] = "<< /Font << /F1 3 0 R >> /Properties << /MC0 %s /MC1 %s >> >>" % (LIST0, LIST1)
        objects[4] = page_object("5 0 R").replace("/Resources << /Font << /F1 3 0 R >> >>", "/Resources 8 0 R")
        return objects
    objects[4] = page_object("5 0 R", resources)
    return objects


@pytest.mark.parametrize("where", ["inline", "object", "properties_object", "resources_object"])
@pytest.mark.parametrize("layout", ["table", "packed"])
def test_named_property_lists_lose_their_replacement_text(tmp_path, where, layout):
    objects = named_lists(where)
    packed = {n for n in objects if n not in (5,)} - {1} if layout == "packed" else ()
    data = write_revision(objects, packed=packed, layout="stream" if packed else "table")
    assert "top secret" in pdfium_pages(tmp_path, data)[0]["text"]
    out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"], stays=[b"top"], check_positions=False)
    # The other sequence keeps its replacement text, and the sequence keeps
    # its property list (and so its identifier).
    assert "still here" in pdfium_pages(tmp_path, out)[0]["text"]
    assert b"/MC0 BDC" in _page_content(out)


def _page_content(data):
    """The data of the newest page's content stream (written uncompressed by the update)."""
    number = int(re.findall(rb"/Contents (\d+) 0 R", data)[-1])
    at = data.rindex(b"\n%d 0 obj" % number)
    start = data.index(b"stream\n", at) + 7
    return data[start : data.index(b"endstream", start)]


def test_earlier_copies_of_a_property_list_are_scrubbed(tmp_path):
    objects = named_lists("object")
    first = write_revision(objects, layout="table")
    data = append_update(first, {6: "<< /ActualText (top secret) /Lang (en) /MCID 0 >>"})
    out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"], stays=[b"top"], check_positions=False)
    assert "still here" in pdfium_pages(tmp_path, out)[0]["text"]


def test_property_list_of_a_form(tmp_path):
    form = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                  "/Properties << /MC0 %s /MC1 %s >> >>" % (LIST0, LIST1), MARKED)
    objects = {**one_page(resources="/Font << /F1 3 0 R >> /XObject << /Fm 30 0 R >>"), 5: stream("", b"/Fm Do"),
               30: form}
    data = write_revision(objects, layout="table")
    out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"], stays=[b"top"], check_positions=False)
    assert "still here" in pdfium_pages(tmp_path, out)[0]["text"]


STRUCTURED = (b"/Span << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (top secret) Tj ET EMC "
              b"/Span << /MCID 1 >> BDC BT /F1 12 Tf 72 600 Td (stays) Tj ET EMC")


def structure_tree(kind):
    objects = {**one_page(page_extra="/StructParents 0"), 5: stream("", STRUCTURED)}
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"
    kid0 = "0" if kind != "mcr" else "<< /Type /MCR /Pg 4 0 R /MCID 0 >>"
    parent_tree = "/ParentTree << /Nums [0 [12 0 R 13 0 R]] >>" if kind != "mcr" else ""
    objects[10] = "<< /Type /StructTreeRoot /K 11 0 R %s >>" % parent_tree
    objects[11] = "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R] /Alt (a secret document) >>"
    objects[12] = ("<< /Type /StructElem /S /Span /P 11 0 R /Pg 4 0 R /K %s /ActualText (top secret) "
                   "/E (secret expansion) >>" % kid0)
    objects[13] = "<< /Type /StructElem /S /Span /P 11 0 R /Pg 4 0 R /K 1 /Alt (stays alternate) >>"
    if kind == "number_tree":
        objects[10] = "<< /Type /StructTreeRoot /K 11 0 R /ParentTree 14 0 R >>"
        objects[14] = "<< /Kids [15 0 R 16 0 R] >>"
        objects[15] = "<< /Limits [3 9] /Nums [3 [] 9 []] >>"
        objects[16] = "<< /Limits [0 0] /Nums [0 17 0 R] >>"
        objects[17] = "[12 0 R 13 0 R]"
    return objects


@pytest.mark.parametrize("kind", ["parent_tree", "number_tree", "mcr"])
@pytest.mark.parametrize("layout", ["table", "packed"])
def test_structure_elements_lose_their_replacement_text(tmp_path, kind, layout):
    objects = structure_tree(kind)
    packed = {n for n in objects if n >= 10} if layout == "packed" else ()
    data = write_revision(objects, packed=packed, layout="stream" if packed else "table")
    doc = zelvarn_core.Document(data)
    out = audit(tmp_path, data, {0: [word_rect(doc, 0, "secret", shrink=0.0)]}, gone=[b"secret"],
                stays=[b"top", b"stays"])
    after = zelvarn_core.Document(out)
    # The element of the other sequence keeps its text; the elements stay.
    assert b"(stays alternate)" in out
    for number in (11, 12, 13):
        assert re.search(rb"/S /(Document|Span)", _object_text(out, number)), number


def _object_text(data, number):
    """The newest text of an object written at a file offset."""
    at = [m.end() for m in re.finditer(rb"(^|\n)%d 0 obj\n" % number, data)]
    if at:
        return data[at[-1] : data.index(b"endobj", at[-1])]
    for m in re.finditer(rb"/Type /ObjStm /N (\d+) /First (\d+) /Filter /FlateDecode /Length (\d+) >>\nstream\n", data):
        raw = data[m.end() : m.end() + int(m.group(3))]
        try:
            decoded = zlib.decompress(raw)
        except zlib.error:
            continue
        first = int(m.group(2))
        pairs = decoded[:first].split()
        for i in range(0, len(pairs), 2):
            if int(pairs[i]) == number:
                start = first + int(pairs[i + 1])
                ends = [first + int(pairs[j + 1]) for j in range(0, len(pairs), 2) if first + int(pairs[j + 1]) > start]
                return decoded[start : min(ends) if ends else len(decoded)]
    return b""


# ---- 10. a form drawn at several places ----

FORM_WORDS = b"BT /F1 11 Tf 72 500 Td (form alpha beta gamma) Tj ET"
FORM_DICT = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> %s >>"


def form_pages(page0, page1, resources="/Font << /F1 3 0 R >> /XObject << /Fm 30 0 R >>", extra=None):
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        3: HELVETICA,
        4: page_object("5 0 R", resources),
        5: flate(page0),
        6: page_object("7 0 R", resources),
        7: flate(page1),
        30: flate(FORM_WORDS, FORM_DICT % ""),
    }
    objects.update(extra or {})
    return write_revision(objects, layout="table")


SHARED_RESOURCES = "/Font << /F1 3 0 R >> /XObject << /Fm 30 0 R >>"


@pytest.mark.parametrize("case", ["inline", "shared_resources_object", "shared_xobject_dict"])
def test_other_placements_and_pages_keep_the_form(tmp_path, case):
    page0 = b"/Fm Do q 1 0 0 1 0 -100 cm /Fm Do Q"
    page1 = b"q 1 0 0 1 0 -200 cm /Fm Do Q"
    if case == "inline":
        data = form_pages(page0, page1)
    elif case == "shared_resources_object":
        data = form_pages(page0, page1, extra={
            4: page_object("5 0 R").replace("/Resources << /Font << /F1 3 0 R >> >>", "/Resources 8 0 R"),
            6: page_object("7 0 R").replace("/Resources << /Font << /F1 3 0 R >> >>", "/Resources 8 0 R"),
            8: "<< %s >>" % SHARED_RESOURCES})
    else:
        data = form_pages(page0, page1, resources="/Font << /F1 3 0 R >> /XObject 9 0 R",
                          extra={9: "<< /Fm 30 0 R >>"})
    doc = zelvarn_core.Document(data)
    assert doc.get_text_plain(0).count("alpha") == 2 and "alpha" in doc.get_text_plain(1)
    rect = word_rect(doc, 0, "alpha", 0, shrink=0.0)
    out = audit(tmp_path, data, {0: [rect]}, stays=[b"alpha", b"gamma"])
    after = zelvarn_core.Document(out)
    assert after.get_text_plain(0).count("alpha") == 1 and "alpha" in after.get_text_plain(1)
    # The form object itself is as it was; the placement draws a copy.
    assert zlib.decompress(re.search(rb"30 0 obj\n.*?stream\n(.*?)\nendstream", out, re.S).group(1)) == FORM_WORDS


def nested_forms(outer_resources):
    inner = flate(FORM_WORDS, FORM_DICT % "")
    # Without resources of its own, the outer form uses the page's.
    outer_dict = FORM_DICT % outer_resources if outer_resources else "/Type /XObject /Subtype /Form /BBox [0 0 612 792]"
    outer = flate(b"q 1 0 0 1 0 -50 cm /In Do Q", outer_dict)
    return form_pages(b"/Out Do", b"q 1 0 0 1 0 -200 cm /Out Do Q",
                      resources="/Font << /F1 3 0 R >> /XObject << /Out 31 0 R /In 32 0 R >>",
                      extra={31: outer, 32: inner})


@pytest.mark.parametrize("outer_resources", ["/XObject << /In 32 0 R >>", ""],
                         ids=["listed_in_the_outer_form", "inherited_from_the_page"])
def test_nested_forms_get_copies_down_to_what_lost_glyphs(tmp_path, outer_resources):
    data = nested_forms(outer_resources)
    doc = zelvarn_core.Document(data)
    assert "alpha" in doc.get_text_plain(0) and "alpha" in doc.get_text_plain(1)
    rect = word_rect(doc, 0, "alpha", shrink=0.0)
    out = audit(tmp_path, data, {0: [rect]}, stays=[b"alpha", b"beta"])
    after = zelvarn_core.Document(out)
    assert "alpha" not in after.get_text_plain(0) and "alpha" in after.get_text_plain(1)
    update = out[len(data) :]
    assert update.count(b"/Subtype /Form") == 2  # a copy of the outer form naming a copy of the inner one


def test_every_placement_redacted_leaves_the_original_drawn_nowhere(tmp_path):
    # Both placements on page 0 lose a word each; page 1 lists no form.
    data = form_pages(b"/Fm Do q 1 0 0 1 0 -100 cm /Fm Do Q", b"BT /F1 11 Tf 72 300 Td (other page) Tj ET",
                      extra={6: page_object("7 0 R")})
    doc = zelvarn_core.Document(data)
    rects = [word_rect(doc, 0, "alpha", 0, shrink=0.0), word_rect(doc, 0, "gamma", 1, shrink=0.0)]
    out = audit(tmp_path, data, {0: rects}, stays=[b"beta", b"alpha", b"gamma", b"other page"])
    after = zelvarn_core.Document(out).get_text_plain(0)
    assert after.count("alpha") == 1 and after.count("gamma") == 1 and after.count("beta") == 2
    # The original form is drawn nowhere any more: its data is blanked.
    assert FORM_WORDS not in b"".join(_inflated(out[: len(data)]))


def _inflated(data):
    for match in re.finditer(rb"stream\r?\n", data):
        end = data.find(b"endstream", match.end())
        try:
            yield zlib.decompress(data[match.end() : end].rstrip(b"\r\n"))
        except zlib.error:
            pass


def test_same_rewrite_on_several_pages_shares_one_copy(tmp_path):
    data = form_pages(b"/Fm Do", b"/Fm Do")
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "beta", shrink=0.0)
    out = audit(tmp_path, data, {0: [rect], 1: [rect]}, gone=[b"beta"], stays=[b"alpha", b"gamma"])
    assert out[len(data) :].count(b"/Subtype /Form") == 1


def test_copies_are_the_same_bytes_whatever_the_threads(tmp_path):
    pages = [b"/Fm Do q 1 0 0 1 %d -100 cm /Fm Do Q" % (i * 7) for i in range(12)]
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>", 3: HELVETICA,
               30: flate(FORM_WORDS + b" /Fm2 Do", FORM_DICT % "/XObject << /Fm2 31 0 R >>"),
               31: flate(b"BT /F1 11 Tf 72 450 Td (inner delta epsilon) Tj ET", FORM_DICT % "")}
    kids = []
    for i, content in enumerate(pages):
        objects[40 + 2 * i] = page_object("%d 0 R" % (41 + 2 * i), SHARED_RESOURCES)
        objects[41 + 2 * i] = flate(content)
        kids.append("%d 0 R" % (40 + 2 * i))
    objects[2] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    data = write_revision(objects, layout="table")
    doc = zelvarn_core.Document(data)
    words = ["alpha", "beta", "gamma", "delta", "epsilon"]
    page_rects = {i: [word_rect(doc, i, words[i % 5], i % 2, shrink=0.0)] for i in range(12)}
    out = doc.redact_pages_bytes(page_rects)
    assert all(doc.redact_pages_bytes(page_rects) == out for _ in range(3))
    path = tmp_path / "out.pdf"
    doc.redact_pages(str(path), page_rects)
    assert path.read_bytes() == out
    after = zelvarn_core.Document(out)
    for i in range(12):
        text = after.get_text_plain(i)
        assert text.count(words[i % 5]) == 1, (i, text)
    qpdf_check(tmp_path, out)


# ---- 13. /Info and /ID carried into the update's trailer ----

INFO = "<< /Title (Quarterly figures) /Producer (test) >>"
ID = "[<00112233445566778899AABBCCDDEEFF> <FFEEDDCCBBAA99887766554433221100>]"
ODD_ID = "[(first]id) (second)]"  # a literal string holding "]"

METADATA_SCRIPT = r"""
import json, sys, pypdfium2 as pdfium
pdf = pdfium.PdfDocument(sys.argv[1])
print(json.dumps(pdf.get_metadata_dict()))
"""


def pdfium_metadata(tmp_path, data):
    import subprocess
    import sys
    path = tmp_path / "metadata.pdf"
    path.write_bytes(data)
    out = subprocess.run([sys.executable, "-c", METADATA_SCRIPT, str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    import json
    return json.loads(out.stdout)


def last_trailer(data):
    at = data.rindex(b"trailer")
    return data[at : data.index(b"startxref", at)]


def info_file(layout, file_id):
    objects = {**one_page(), 5: flate(LINE), 9: INFO}
    trailer = "/Info 9 0 R /ID %s" % file_id
    if layout == "update":
        first = write_revision(objects, layout="table", trailer=trailer)
        return append_update(first, {5: flate(LINE)}, trailer_extra=trailer)
    return write_revision(objects, layout=layout, packed={2} if layout == "hybrid" else (), trailer=trailer)


@pytest.mark.parametrize("layout", ["table", "stream", "hybrid", "update"])
@pytest.mark.parametrize("file_id", [ID, ODD_ID], ids=["hex_id", "literal_id"])
@pytest.mark.parametrize("method", ["redact", "rectangles"])
def test_info_and_id_are_carried_over(tmp_path, layout, file_id, method):
    data = info_file(layout, file_id)
    assert pdfium_metadata(tmp_path, data)["Title"] == "Quarterly figures"
    doc = zelvarn_core.Document(data)
    if method == "redact":
        out = audit(tmp_path, data, {0: [secret_rect(data)]}, gone=[b"secret"], stays=[b"Public"])
    else:
        import json
        out = doc.insert_rects_to_pages_json(json.dumps({"0": [{"rect": [72, 72, 300, 90], "color": [255, 230, 0]}]}))
        qpdf_check(tmp_path, out)
    trailer = last_trailer(out)
    assert b"/Info 9 0 R" in trailer and b"/ID " + file_id.encode() in trailer, trailer
    assert pdfium_metadata(tmp_path, out)["Title"] == "Quarterly figures"
