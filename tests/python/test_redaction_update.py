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
