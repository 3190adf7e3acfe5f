"""Redaction writes back what it keeps so that every reader reads it as
before: a show's empty strings and numbers stay in their order (PDFium passes
over the numbers after an array's last non-empty string when the array holds
an empty string; other readers apply them), and a malformed number stays one
run of bytes. Each case is checked by the shared audit, or refused by the
last check without a file written."""
import pathlib
import re
import zlib

import pytest

import zelvarn_core
from redaction_audit import audit, pdfium_pages, pdfium_word_rect, text_pdf, word_rect

pytest.importorskip("pypdfium2")

DATA = pathlib.Path(__file__).parent / "data"
REFUSED = r"^redaction check failed: page 0: the redaction would "


def page_streams(data):
    """Every stream of the file, inflated where it inflates: the redacted
    page's content is the last one."""
    out = []
    for raw in re.findall(rb"stream\r?\n(.*?)endstream", data, re.S):
        try:
            out.append(zlib.decompress(raw))
        except zlib.error:
            out.append(raw)
    return out


# ---- empty strings in a show ----

# As gropdf writes a line that ends before a word in another font: the
# number after "these " is followed by an empty string, so PDFium draws
# "words" 10 pt to the left of where other readers do.
GROPDF_LIKE = (b"BT /F1 12 Tf 72 700 Td [(Keep these ) -833.33 ()] TJ (words) Tj ET\n"
               b"BT /F1 12 Tf 72 650 Td [(A) -500 () (Secret) -250 () -250 (line) -833.33 ()] TJ (end) Tj ET\n"
               b"BT /F1 12 Tf 72 600 Td [(Public ) 120 () (text)] TJ ( here) Tj ET")


EMPTY_STRING_CASES = {
    # name: (rectangle or word, words gone, words that stay)
    "rectangle on empty paper": ((300, 300, 400, 400), [], [b"Keep these", b"words", b"Secret", b"Public text"]),
    "word before the passed-over number": ("these", [b"these"], [b"Keep", b"words", b"Secret"]),
    "word between empty strings": ("Secret", [b"Secret"], [b"line", b"end", b"these"]),
    "first word of a show": ("Keep", [b"Keep"], [b"these", b"words"]),
    "last word of a show with an empty string inside": ("text", [b"text"], [b"Public", b"here"]),
}


@pytest.mark.parametrize("name", sorted(EMPTY_STRING_CASES))
def test_a_show_with_empty_strings_keeps_the_rest_of_the_page_in_place(tmp_path, name):
    target, gone, stays = EMPTY_STRING_CASES[name]
    data = text_pdf([GROPDF_LIKE])
    if isinstance(target, str):
        page = pdfium_pages(tmp_path, data)[0]
        target = pdfium_word_rect(page, target, shrink=-1.0)
    out = audit(tmp_path, data, {0: [target]}, gone=gone, stays=stays)
    # The empty strings stay, and the numbers beside them as they were written.
    written = page_streams(out)[-1]
    assert written.count(b"<>") == GROPDF_LIKE.count(b"()"), written
    assert b"-833.33 <>] TJ" in written


def test_the_advance_of_a_removed_word_passes_the_numbers_pdfium_passes_over(tmp_path):
    # "these " goes: its advance, which every reader applied, is carried past
    # the show; -833.33 stays behind the kept "Keep ", with the empty string.
    data = text_pdf([GROPDF_LIKE], compress=False)
    page = pdfium_pages(tmp_path, data)[0]
    out = zelvarn_core.Document(data).redact_pages_bytes({0: [pdfium_word_rect(page, "these", shrink=-1.0)]})
    written = page_streams(out)[-1]
    assert re.search(rb"\[<4B656570(20)?> -833\.33 <>\] TJ\n\[-\d+(\.\d+)? <776F726473>\] TJ", written), written


def test_a_show_that_loses_every_glyph_before_a_passed_over_number_is_refused(tmp_path):
    # Without a kept string every reader applies -833.33, which PDFium
    # passed over before: "words" would move where PDFium draws it.
    data = text_pdf([GROPDF_LIKE])
    page = pdfium_pages(tmp_path, data)[0]
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match=REFUSED + r'move or remove "w" \(U\+0077\) at .*, clear of the '
                                            r'redaction rectangles$'):
        zelvarn_core.Document(data).redact_pages(str(target), {0: [pdfium_word_rect(page, "Keep these", shrink=-1.0)]})
    assert not target.exists()


def test_a_gropdf_manual_page_is_redacted(tmp_path):
    data = (DATA / "gropdf_man.pdf").read_bytes()
    page = pdfium_pages(tmp_path, data)[0]
    assert "[(ords of each ) -42.000 ()] TJ" in _qdf_text(tmp_path, data)
    audit(tmp_path, data, {0: [(400, 500, 590, 700)]}, stays=[b"each FILE", b"hidden"])
    audit(tmp_path, data, {0: [pdfium_word_rect(page, "each", shrink=-1.0)]}, gone=[b"each"],
          stays=[b"public words", b"FILE, keeping"])
    audit(tmp_path, data, {0: [pdfium_word_rect(page, "hidden", shrink=-1.0)]}, gone=[b"hidden"],
          stays=[b"each FILE"])


def _qdf_text(tmp_path, data):
    """The file's content streams as text, through qpdf."""
    import shutil
    import subprocess
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    src, dst = tmp_path / "in.pdf", tmp_path / "qdf.pdf"
    src.write_bytes(data)
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(src), str(dst)], check=True)
    return dst.read_bytes().decode("latin-1")


# ---- malformed numbers ----

# (token, whether the redaction goes through): a size PDFium reads as 0
# draws nothing for it, and the words go from our reading; where PDFium
# draws the words at a size of its own reading, their place differs from
# ours and the last check refuses.
MALFORMED_SIZES = {
    b"1-2": False,
    b"+-1": True,
    b".-5": True,
    b"--12": True,
    b"12-": False,
    b"-.5-": False,
}


@pytest.mark.parametrize("token", sorted(MALFORMED_SIZES), ids=lambda t: t.decode())
@pytest.mark.parametrize("method", ["redact_pages_bytes", "redact_pages"])
def test_a_malformed_font_size_is_written_as_it_was_read(tmp_path, token, method):
    content = b"BT /F1 " + token + b" Tf 1 0 0 1 72 700 Tm (Secret word here) Tj ET"
    data = text_pdf([content], compress=False)
    doc = zelvarn_core.Document(data)
    rect = word_rect(doc, 0, "Secret", shrink=0)
    if not MALFORMED_SIZES[token]:
        target = tmp_path / "out.pdf"
        with pytest.raises(RuntimeError, match=REFUSED):
            if method == "redact_pages":
                doc.redact_pages(str(target), {0: [rect]})
            else:
                doc.redact_pages_bytes({0: [rect]})
        assert not target.exists()
        return
    # PDFium reads no text at that size, before and after.
    assert pdfium_pages(tmp_path, data)[0]["text"] == ""
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"Secret"])
    assert zelvarn_core.Document(out).get_text_plain(0).strip() == "word here"
    assert b" /F1 " + token + b" Tf\n" in page_streams(out)[-1]
