"""Redaction and the form work budget, which only forms that can show text
use up."""
import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import assert_gone_from_bytes, text_pdf

# Objects of every fixture: 1 catalog, 2 pages, 3 the font F1 (Helvetica);
# the fixture's own objects from 4 on, the page and its content last.


def form(content, extra=""):
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] %s" % extra, content)


# ---- the form budget counts forms that can show text ----

def page_with_forms(content, forms):
    """The page shows "secret"; `forms` are objects 4, 5, ... named F4, F5, ..."""
    names = " ".join("/F%d %d 0 R" % (4 + i, 4 + i) for i in range(len(forms)))
    return text_pdf([b"BT /F1 12 Tf 72 700 Td (a secret line) Tj ET " + content], extra_objects=forms,
                    page_extra="/XObject << %s >>" % names)


TEXT_FREE = [
    # Drawn 20,001 times by the page.
    ("drawn 20001 times", b"/F4 Do " * 20001, [form(b"0 0 1 rg 500 500 10 10 re f")]),
    # Two levels fanning out: 150 draws of a form that draws 150 times.
    ("fanning out", b"/F4 Do " * 150,
     [form(b"/F5 Do " * 150, "/Resources << /XObject << /F5 5 0 R >> >>"), form(b"0 0 1 rg 500 500 1 1 re f")]),
    # A form that draws itself, 40 times at every level.
    ("drawing itself", b"/F4 Do",
     [form(b"q 0.9 0 0 0.9 5 5 cm 0 0 1 rg 500 500 1 1 re f /F4 Do Q " * 40,
           "/Resources << /XObject << /F4 4 0 R >> >>")]),
    # Forms past the depth forms are loaded to.
    ("nested past the loader", b"/F4 Do",
     [form(b"/F%d Do 0 0 1 rg 500 500 1 1 re f" % (5 + i), "/Resources << /XObject << /F%d %d 0 R >> >>" % (5 + i, 5 + i))
      for i in range(40)] + [form(b"0 g")]),
]


@pytest.mark.parametrize("name,content,forms", TEXT_FREE, ids=[t[0] for t in TEXT_FREE])
def test_forms_without_text_do_not_use_up_the_budget(tmp_path, name, content, forms):
    data = page_with_forms(content, forms)
    doc = zelvarn_core.Document(data)
    out = doc.redact_pages_bytes({0: [(80, 80, 116, 97)]})
    after = zelvarn_core.Document(out)
    assert after.get_text_plain(0).split() == ["a", "line"]
    assert_gone_from_bytes(out, b"secret")
    # The forms are left as they are: the update holds the page alone.
    assert out[len(data):].count(b" obj") == 2


def test_forms_with_text_still_meet_the_budget():
    # The same 20,001 draws of a form that shows text; and a text-free form
    # drawing one that does.
    for forms, content in (
        ([form(b"BT /F1 1 Tf 500 500 Td (x) Tj ET", "/Resources << /Font << /F1 3 0 R >> >>")], b"/F4 Do " * 20001),
        ([form(b"0 g /F5 Do", "/Resources << /XObject << /F5 5 0 R >> >>"),
          form(b"BT /F1 1 Tf 500 500 Td (x) Tj ET", "/Resources << /Font << /F1 3 0 R >> >>")], b"/F4 Do " * 10001),
    ):
        doc = zelvarn_core.Document(page_with_forms(content, forms))
        with pytest.raises(RuntimeError, match="redact_page_content failed: page 0 draws more form content than "
                                               "redaction allows"):
            doc.redact_pages_bytes({0: [(80, 80, 116, 97)]})
