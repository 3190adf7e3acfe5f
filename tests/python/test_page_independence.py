"""A page's results do not depend on which pages were read before it or on
the worker threads of the whole-document calls: a font drawn directly by one
page and through a form XObject by another has one set of values."""
import json

import zelvarn_core
from pdf_builder import make_pdf, stream

TEXT = (b"BT /F1 12 Tf 72 700 Td (Bold by its descriptor) Tj /F2 12 Tf 0 -20 Td <004100420043> Tj"
        b" /F3 12 Tf 300 0 Td <0041004200410042> Tj ET")
PAGES = 12


def shared_font_pdf():
    """Even pages draw TEXT through one form, odd pages directly, with the
    same three font objects: bold by its descriptor, a CID font read as
    composite by its /Encoding alone, a vertical font with /W2 metrics."""
    first_shared = 3 + 2 * PAGES
    f1, descriptor, f2, tounicode, f3, descendant, form = range(first_shared, first_shared + 7)
    fonts = "<< /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> >>" % (f1, f2, f3)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for i in range(PAGES):
        number = len(objects) + 1
        kids.append("%d 0 R" % number)
        resources = "<< /XObject << /Fm0 %d 0 R >> >>" % form if i % 2 == 0 else fonts
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
                       % (resources, number + 1))
        objects.append(stream("", b"/Fm0 Do" if i % 2 == 0 else TEXT))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), PAGES)
    cmap = (b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            b"3 beginbfchar <0041> <0041> <0042> <0042> <0043> <0043> endbfchar\n")
    objects += [
        "<< /Type /Font /Subtype /Type1 /BaseFont /Palatino-Roman /FontDescriptor %d 0 R >>" % descriptor,
        "<< /Type /FontDescriptor /FontName /Palatino-Roman /Flags 262178 /FontWeight 700"
        " /Ascent 733 /Descent -276 >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /Encoding /Identity-H /ToUnicode %d 0 R >>"
        % tounicode,
        stream("", cmap),
        "<< /Type /Font /Subtype /Type0 /BaseFont /Column /Encoding /Identity-V /DescendantFonts [%d 0 R]"
        " /ToUnicode %d 0 R >>" % (descendant, tounicode),
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Column /DW 1000 /W2 [65 [-800 400 700]] >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + fonts, TEXT),
    ]
    return make_pdf(objects)


def test_page_read_alone_equals_page_read_after_all_others():
    pdf = shared_font_pdf()
    alone = [zelvarn_core.Document(pdf).get_json(i, True, False) for i in range(PAGES)]
    for i in range(PAGES):
        doc = zelvarn_core.Document(pdf)
        for j in range(PAGES):
            if j != i:
                doc.get_dict(j)
        assert doc.get_json(i, True, False) == alone[i]
    # Through the form or directly, the font gives the same characters.
    first, second = json.loads(alone[0]), json.loads(alone[1])
    assert first["blocks"] == second["blocks"]
    spans = [s for b in first["blocks"] for l in b["lines"] for s in l["spans"]]
    assert [(s["text"], s["flags"]) for s in spans] == [
        ("Bold by its descriptor", 20), ("ABC", 4), ("ABAB", 4)]


def test_whole_document_json_is_the_same_on_every_run():
    pdf = shared_font_pdf()
    alone = [zelvarn_core.Document(pdf).get_json(i, True, True) for i in range(PAGES)]
    expected = "[" + ",".join(alone) + "]"
    for _ in range(60):
        assert zelvarn_core.Document(pdf).get_all_dicts_json(True, True) == expected
