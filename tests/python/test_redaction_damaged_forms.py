"""A page with two forms that draw each other twice: PDFium draws them 2^40
times and runs out of memory, aborting its process. Undamaged, redaction's
own rewriting refuses the page. Damaged so that this engine reads no loop
while PDFium's lenient reading still draws one (a space inside the "<<" of
a form's font dictionary, which PDFium reads as a string before going on
with the form's /XObject; a byte range of one form duplicated into the next,
so that the cross-reference no longer holds and readers take different
copies of the form), the page is refused by the bound on what any reader
draws, before PDFium reads it. Every case runs in a child process under a
limit on its address space, pypdfium2's reading of the page beside it.
Forms a Type 3 glyph's procedure draws are drawn by renderers too, though
text extraction never follows them: they count alike."""
import json
import os
import re
import subprocess
import sys

import pytest

import address_space
from pdf_builder import make_pdf, stream

FORM = ("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
        "/Resources << /Font << /F1 3 0 R >> /XObject << /%s %d 0 R >> >>")


def mutual_forms():
    """Page 4 draws form 6 as /Fa; form 6 draws form 7 twice as /Fb, form 7
    draws form 6 twice as /Fa; both show text."""
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        "/XObject << /Fa 6 0 R >> >> /Contents 5 0 R >>",
        stream("", b"BT /F1 12 Tf 72 700 Td (a secret line) Tj ET /Fa Do"),
        stream(FORM % ("Fb", 7), b"BT /F1 12 Tf 72 600 Td (a) Tj ET /Fb Do /Fb Do"),
        stream(FORM % ("Fa", 6), b"BT /F1 12 Tf 72 500 Td (b) Tj ET /Fa Do /Fa Do"),
    ])


def space_in_font_dictionary(data):
    """One space inserted into form 6's font dictionary, the file's offsets
    left as they were."""
    written = b"/Font << /F1 3 0 R >> /XObject << /Fb"
    assert data.count(written) == 1
    return data.replace(written, b"/Font < < /F1 3 0 R >> /XObject << /Fb")


def duplicated_range(data):
    """The end of form 6 through the start of form 7's dictionary written
    twice: form 7's header stands twice, the first time before a broken
    dictionary, and the cross-reference no longer lands where it should."""
    start = data.index(b"T /Fb Do /Fb Do\nendstream")
    end = data.index(b"7 0 obj\n<< /") + len(b"7 0 obj\n<< /")
    return data[:end] + data[start:end] + data[end:]


def type3_glyphs_drawing_forms():
    """The page shows "A" in a Type 3 font whose glyph procedure draws form
    6; forms 6 to 12 each draw the next ten times, form 13 fills a square:
    10^7 form draws for one glyph, which this engine's text extraction
    never follows but a renderer draws."""
    chain = [stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X %d 0 R >> >>"
                    % (number + 1), b"/X Do " * 10) for number in range(6, 13)]
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 4 0 R >> >> "
        "/Contents 14 0 R >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 5 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> /FirstChar 65 "
        "/LastChar 65 /Widths [1000] /Resources << /XObject << /X 6 0 R >> >> >>",
        stream("", b"1000 0 d0 /X Do"),
        *chain,
        stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 5 5 re f"),
        stream("", b"BT /T3 12 Tf 72 700 Td (AAAA) Tj ET BT /T3 12 Tf 72 600 Td (AAAA) Tj ET"),
    ])


BOUND = "^redaction check failed: page 0 draws forms, as PDFium draws them, past the bounds it can be asked to read$"
# Each case: the file, and the refusal.
CASES = {
    "undamaged": (mutual_forms, "^redact_page_content failed: page 0 draws more form content than redaction "
                                "allows$"),
    "a space in a form's font dictionary": (lambda: space_in_font_dictionary(mutual_forms()), BOUND),
    "a byte range duplicated into a form": (lambda: duplicated_range(mutual_forms()), BOUND),
    "forms drawn by a Type 3 glyph's procedure": (type3_glyphs_drawing_forms, BOUND),
}

LIMIT = address_space.CHILD_CODE + r"""
import resource
def limit_address_space(headroom_mib):
    limit = address_space() + (headroom_mib << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
"""

PYPDFIUM2_CHILD = LIMIT + r"""
import sys, pypdfium2
limit_address_space(1024)
page = pypdfium2.PdfDocument(open(sys.argv[1], "rb").read())[0]
print(page.get_textpage().count_chars())
"""

REDACT_CHILD = LIMIT + r"""
import json, sys, zelvarn_core
doc = zelvarn_core.Document(open(sys.argv[1], "rb").read())
limit_address_space(1024)
try:
    outcome = ["returned", len(doc.redact_pages_bytes({0: [(72, 80, 200, 100)]}))]
except Exception as error:
    outcome = [type(error).__name__, str(error)]
print(json.dumps(outcome))
"""


def run_child(code, path):
    return subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True,
                          env=os.environ.copy(), timeout=300)


@pytest.mark.parametrize("case", CASES)
def test_forms_pdfium_draws_without_end_are_refused_before_it_reads_them(tmp_path, case):
    pytest.importorskip("pypdfium2")
    make_file, message = CASES[case]
    path = tmp_path / "forms.pdf"
    path.write_bytes(make_file())
    # PDFium itself runs out of memory on the page: its process aborts.
    pdfium = run_child(PYPDFIUM2_CHILD, path)
    assert pdfium.returncode != 0 and pdfium.stdout == "", (pdfium.returncode, pdfium.stdout)
    # The redaction is refused, and its process lives on.
    done = run_child(REDACT_CHILD, path)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    kind, text = json.loads(done.stdout)
    assert kind == "RuntimeError"
    assert re.match(message, text), text
