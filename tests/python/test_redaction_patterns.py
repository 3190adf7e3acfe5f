"""Redaction of text that pages draw beyond their own content and forms: in
the cells of tiling patterns and in the groups of soft masks; and the form
work budget, which only forms that can show text use up."""
import pytest

import zelvarn_core
from pdf_builder import stream
from redaction_audit import audit, qpdf_check, text_pdf

# Objects of every fixture: 1 catalog, 2 pages, 3 the font F1 (Helvetica);
# the fixture's own objects from 4 on, the page and its content last.

# A cell 200 by 40 with two words: "SECRET" near its left end, "Public"
# near its right end. Placed by the pattern matrix at (72, 700), SECRET lies
# at x 76..125, baseline 714; Public from x 222 on.
CELL = b"BT /F1 12 Tf 4 14 Td (SECRET) Tj 146 0 Td (Public) Tj ET"
PLACE = "1 0 0 1 72 700"
# SECRET of the tile at (72, 700) in display space (the page is 792 high),
# with room to spare; Public stays outside.
OVER_SECRET = (70, 60, 140, 84)


def pattern(cell=CELL, step=(200, 40), bbox="0 0 200 40", matrix=PLACE, resources="/Font << /F1 3 0 R >>"):
    return stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [%s] /XStep %g /YStep %g /Matrix [%s] "
        "/Resources << %s >>" % (bbox, step[0], step[1], matrix, resources),
        cell,
    )


def form(content, extra=""):
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] %s" % extra, content)


def page_pdf(content, objects, resources):
    """One page: the words "Keep this" low on it, then `content`."""
    return text_pdf([b"BT /F1 12 Tf 300 100 Td (Keep this) Tj ET " + content], extra_objects=objects,
                    page_extra=resources)


def kept_in_update(data, out, word):
    """The update rewrote the stream that shows `word` and kept it there (in
    hexadecimal, as rewritten strings are written)."""
    return word.hex().upper().encode() in out[len(data):]


# ---- tiling patterns: the copies drawn decide ----

# (name, page content, objects from 4 on, page resources, rectangles);
# Public stays unless the case says otherwise.
EXACT = [
    # One tile filled: its SECRET is the only copy drawn.
    ("one tile", b"/Pattern cs /P1 scn 72 700 200 40 re f", [pattern()], "/Pattern << /P1 4 0 R >>",
     [OVER_SECRET]),
    # Two tiles filled apart, a rectangle over each copy.
    ("two tiles, both covered", b"/Pattern cs /P1 scn 72 700 200 40 re f 72 500 200 40 re f", [pattern()],
     "/Pattern << /P1 4 0 R >>", [OVER_SECRET, (70, 260, 140, 284)]),
    # The top of the page filled (many tiles, cut at the page's edges), all
    # of it covered.
    ("tiled area, area covered (Public too)", b"/Pattern cs /P1 scn -50 450 700 400 re f", [pattern()],
     "/Pattern << /P1 4 0 R >>", [(0, 0, 612, 342)]),
    # Stroked: a thick round-joined line over the tile's left half.
    ("stroke", b"/Pattern CS /P1 SCN 40 w 1 j 1 J 72 720 m 150 720 l S", [pattern()],
     "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # Text painted with the pattern (tiles far apart: the text's area meets
    # one tile).
    ("text in the pattern's colour",
     b"BT /Pattern cs /P1 scn /F1 40 Tf 72 705 Td (WWW) Tj ET",
     [pattern(step=(1000, 1000))], "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # Pattern of a form's resources: placed in the form's space (its matrix
    # and the CTM at "Do"), not in the CTM where it is painted.
    ("pattern of a form",
     b"q 1 0 0 1 100 0 cm /Fm Do Q",
     [pattern(), form(b"q 2 0 0 2 0 0 cm /Pattern cs /P1 scn 36 350 100 20 re f Q",
                      "/Matrix [1 0 0 1 0 -300] /Resources << /Pattern << /P1 4 0 R >> >>")],
     "/XObject << /Fm 5 0 R >>", [(170, 360, 240, 384)]),
    # A form without text drawn while the pattern is set paints with it.
    ("text-free form inherits the pattern", b"/Pattern cs /P1 scn /Fm Do",
     [pattern(), form(b"72 700 200 40 re f")], "/Pattern << /P1 4 0 R >> /XObject << /Fm 5 0 R >>",
     [OVER_SECRET]),
    # Inline image masks paint the fill colour over the unit square.
    ("image mask", b"/Pattern cs /P1 scn q 200 40 0 0 72 700 cm BI /W 1 /H 1 /IM true ID \x00 EI Q",
     [pattern()], "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # A pattern painted inside another pattern's cell (its space is that
    # cell's), one tile of each drawn.
    ("pattern inside a pattern", b"/Pattern cs /P1 scn 72 700 200 40 re f",
     [pattern(b"/Pattern cs /P2 scn 0 0 200 40 re f", resources="/Pattern << /P2 5 0 R >>"),
      pattern(matrix="1 0 0 1 0 0")], "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # The cell draws a form whose text it shows.
    ("form inside a cell", b"/Pattern cs /P1 scn 72 700 200 40 re f",
     [pattern(b"/Fm Do", resources="/XObject << /Fm 5 0 R >>"),
      form(CELL, "/Resources << /Font << /F1 3 0 R >> >>")], "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # The cell sets a soft mask whose group shows the words in white: the
    # copy of the cell names a copy of the state and its group.
    ("soft mask inside a cell", b"/Pattern cs /P1 scn 72 700 200 40 re f",
     [pattern(b"q /GS1 gs 0 0 1 rg 0 0 200 40 re f Q", resources="/ExtGState << /GS1 << /SMask << /S /Luminosity "
              "/G 5 0 R >> >> >>"),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Group << /S /Transparency /CS /DeviceGray >> "
             "/Resources << /Font << /F1 3 0 R >> >>", b"0 g 0 0 200 40 re f 1 g " + CELL)],
     "/Pattern << /P1 4 0 R >>", [OVER_SECRET]),
    # Scaled by its matrix and rotated a quarter turn.
    ("turned pattern", b"/Pattern cs /P1 scn 0 0 612 792 re f",
     [pattern(matrix="0 2 -2 0 400 300", step=(400, 400))], "/Pattern << /P1 4 0 R >>",
     [(345, 380, 385, 492)]),
]


@pytest.mark.parametrize("name,content,objects,resources,rects", EXACT, ids=[e[0] for e in EXACT])
def test_pattern_text_under_every_copy_is_gone(tmp_path, name, content, objects, resources, rects):
    data = page_pdf(content, objects, resources)
    public_too = "Public too" in name
    out = audit(tmp_path, data, {0: rects}, gone=[b"SECRET"] + [b"Public"] * public_too, stays=[b"Keep this"])
    # The word of the cell outside the rectangles is still there.
    assert public_too or kept_in_update(data, out, b"Public")


# Where some copy of SECRET is drawn outside the rectangles, the one cell
# cannot lose it exactly; where the copies are too many to weigh, or a cell
# paints with its own pattern, they cannot be told. The page fails and
# names itself.
NOT_EXACT = "paints a tiling pattern whose text lies both under and outside the rectangles"
TOO_MANY = "tiles pattern text over more places than redaction follows"
FAILURES = [
    ("tiled page, one copy covered", b"/Pattern cs /P1 scn 0 0 612 792 re f", [pattern()], NOT_EXACT),
    ("two tiles, one covered", b"/Pattern cs /P1 scn 72 700 200 40 re f 72 500 200 40 re f", [pattern()], NOT_EXACT),
    ("inner pattern tiled through the outer cell", b"/Pattern cs /P1 scn 72 700 400 40 re f",
     [pattern(b"/Pattern cs /P2 scn 0 0 200 40 re f", resources="/Pattern << /P2 5 0 R >>"),
      pattern(matrix="1 0 0 1 0 0")], NOT_EXACT),
    ("form drawn twice with the pattern", b"/Pattern cs /P1 scn /Fm Do q 1 0 0 1 0 -200 cm /Fm Do Q",
     [pattern(), form(b"72 700 200 40 re f")], NOT_EXACT),
    ("tiny tiles over the page", b"/Pattern cs /P1 scn 0 0 612 792 re f", [pattern(step=(0.05, 0.05))], TOO_MANY),
    ("cell painting with its own pattern", b"/Pattern cs /P1 scn 72 700 200 40 re f",
     [pattern(CELL + b" /Pattern cs /P1 scn 0 0 10 10 re f",
              resources="/Font << /F1 3 0 R >> /Pattern << /P1 4 0 R >>")], TOO_MANY),
]


@pytest.mark.parametrize("name,content,objects,message", FAILURES, ids=[c[0] for c in FAILURES])
def test_pattern_text_that_cannot_go_exactly_fails_the_page(name, content, objects, message):
    data = text_pdf([b"BT /F1 12 Tf 300 600 Td (Keep) Tj ET", content], extra_objects=objects,
                    page_extra="/Pattern << /P1 4 0 R >> /XObject << /Fm 5 0 R >>")
    doc = zelvarn_core.Document(data)
    with pytest.raises(RuntimeError) as error:
        doc.redact_pages_bytes({0: [(0, 0, 1, 1)], 1: [OVER_SECRET]})
    assert str(error.value) == "redact_page_content failed: page 1 " + message


# Nothing of the cell is under a rectangle (or nothing of it is drawn):
# the pattern is left as it is and the page is redacted as usual.
LEFT_ALONE = [
    ("rectangle beside the painted area", b"/Pattern cs /P1 scn 72 700 200 40 re f", [pattern()],
     [(300, 300, 400, 400)]),
    ("tiled page, rectangle over no copy", b"/Pattern cs /P1 scn 0 0 612 792 re f", [pattern()],
     [(150, 85, 210, 95)]),
    ("glyph outside the cell's box", b"/Pattern cs /P1 scn 0 0 612 792 re f",
     [pattern(b"BT /F1 12 Tf 4 60 Td (SECRET) Tj ET")], [(0, 0, 612, 342)]),
    ("pattern set but never painted", b"/Pattern cs /P1 scn 0 g 72 700 200 40 re f", [pattern()],
     [OVER_SECRET]),
]


@pytest.mark.parametrize("name,content,objects,rects", LEFT_ALONE, ids=[c[0] for c in LEFT_ALONE])
def test_pattern_whose_copies_miss_the_rectangles_stays(tmp_path, name, content, objects, rects):
    data = page_pdf(content + b" 0 g BT /F1 12 Tf 300 500 Td (gone) Tj ET", objects, "/Pattern << /P1 4 0 R >>")
    out = audit(tmp_path, data, {0: rects + [(295, 280, 330, 296)]}, gone=[b"gone"], stays=[b"Keep this"])
    assert out[len(data):].count(b"/PatternType") == 0
    assert b"SECRET" in out


def test_pattern_painted_on_two_pages_of_one_call(tmp_path):
    # Each page paints one tile at its own place; each covers its own.
    objects = [pattern()]
    data = text_pdf([b"/Pattern cs /P1 scn 72 700 200 40 re f", b"/Pattern cs /P1 scn 72 500 200 40 re f"],
                    extra_objects=objects, page_extra="/Pattern << /P1 4 0 R >>")
    out = audit(tmp_path, data, {0: [OVER_SECRET], 1: [(70, 260, 140, 284)]}, gone=[b"SECRET"])
    # Both pages' copies of the pattern come out alike: one object serves them.
    assert out[len(data):].count(b"/PatternType 1") == 1


# ---- soft masks: the group is drawn where "gs" sets it ----

# A luminosity mask: black everywhere, SECRET and Public in white; the blue
# fill after "gs" shows through the words only.
GROUP = b"0 g 0 0 612 792 re f 1 g BT /F1 24 Tf 80 700 Td (SECRET) Tj 220 0 Td (Public) Tj ET"
MASKED_FILL = b"0 0 1 rg 0 0 612 792 re f"


def group(content=GROUP, extra="/Resources << /Font << /F1 3 0 R >> >>"):
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
                  + extra, content)


MASKS = [
    ("at the page", b"q /GS1 gs " + MASKED_FILL + b" Q", [group()], "/ExtGState << /GS1 << /SMask << /S /Luminosity "
     "/G 4 0 R >> >> >>", [(75, 60, 180, 100)]),
    # Set under a CTM: the group is drawn in the space in force at "gs".
    ("under a scale", b"q 0.5 0 0 0.5 0 396 cm /GS1 gs 2 0 0 2 0 -792 cm " + MASKED_FILL + b" Q",
     [group(), "<< /Type /ExtGState /SMask << /S /Luminosity /G 4 0 R >> >>"],
     "/ExtGState << /GS1 5 0 R >>", [(37, 30, 90, 50)]),
    # Graphics state and mask behind references; the group's text in a form.
    ("through references and a form", b"q /GS1 gs " + MASKED_FILL + b" Q",
     [group(b"0 g 0 0 612 792 re f 1 g /Fm Do", "/Resources << /XObject << /Fm 6 0 R >> >>"),
      "<< /Type /ExtGState /SMask 7 0 R >>", form(b"BT /F1 24 Tf 80 700 Td (SECRET) Tj 220 0 Td (Public) Tj ET",
                                                    "/Resources << /Font << /F1 3 0 R >> >>"),
      "<< /Type /Mask /S /Luminosity /G 4 0 R >>"],
     "/ExtGState << /GS1 5 0 R >>", [(75, 60, 180, 100)]),
    # The state is a form's resource; the form moves everything it draws.
    ("in a form", b"/Fm Do", [group(), form(b"q /GS1 gs " + MASKED_FILL + b" Q",
                                             "/Matrix [1 0 0 1 0 -100] /Resources << /ExtGState << /GS1 << /SMask << "
                                             "/S /Luminosity /G 4 0 R >> >> >> >>")],
     "/XObject << /Fm 5 0 R >>", [(75, 160, 180, 200)]),
]


@pytest.mark.parametrize("name,content,objects,resources,rects", MASKS, ids=[m[0] for m in MASKS])
def test_soft_mask_text_under_the_rectangle_is_gone(tmp_path, name, content, objects, resources, rects):
    data = page_pdf(content, objects, resources)
    out = audit(tmp_path, data, {0: rects}, gone=[b"SECRET"], stays=[b"Keep this"])
    assert kept_in_update(data, out, b"Public")


def test_soft_mask_none_and_unknown_states_change_nothing(tmp_path):
    content = b"q /Off gs /Missing gs " + MASKED_FILL + b" Q BT /F1 12 Tf 300 500 Td (gone) Tj ET"
    data = page_pdf(content, [], "/ExtGState << /Off << /SMask /None >> >>")
    audit(tmp_path, data, {0: [(295, 280, 330, 296)]}, gone=[b"gone"], stays=[b"Keep this"])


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
    # Forms past the depth forms are loaded to.
    ("nested past the loader", b"/F4 Do",
     [form(b"/F%d Do 0 0 1 rg 500 500 1 1 re f" % (5 + i), "/Resources << /XObject << /F%d %d 0 R >> >>" % (5 + i, 5 + i))
      for i in range(40)] + [form(b"0 g")]),
]


@pytest.mark.parametrize("name,content,forms", TEXT_FREE, ids=[t[0] for t in TEXT_FREE])
def test_forms_without_text_do_not_use_up_the_budget(tmp_path, name, content, forms):
    data = page_with_forms(content, forms)
    out = audit(tmp_path, data, {0: [(80, 80, 116, 97)]}, gone=[b"secret"], stays=[b"a", b"line"])
    # The forms are left as they are: the update holds the page alone.
    assert out[len(data):].count(b" obj") == 2


def test_form_without_text_that_draws_itself_is_refused_before_pdfium_reads_it(tmp_path):
    # Drawn 40 times at every level, it is too much for PDFium to read (every
    # level of it is drawn, 40 levels deep): redaction's last check cannot
    # have PDFium read the page, and refuses it rather than crash. Our own
    # reading still takes the page whole.
    data = page_with_forms(b"/F4 Do", [form(b"q 0.9 0 0 0.9 5 5 cm 0 0 1 rg 500 500 1 1 re f /F4 Do Q " * 40,
                                            "/Resources << /XObject << /F4 4 0 R >> >>")])
    doc = zelvarn_core.Document(data)
    assert doc.get_text_plain(0).split() == ["a", "secret", "line"]
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match="^redaction check failed: page 0 draws forms, as PDFium draws them, past the "
                                           "bounds it can be asked to read$"):
        doc.redact_pages(str(target), {0: [(80, 80, 116, 97)]})
    assert not target.exists()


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



# ---- copies: the page that loses a glyph draws a copy, nobody else ----

# Each fixture draws the cell (or the mask's group) under the rectangle on
# page 0, at a second place on page 0 outside it, and on page 1, which the
# call does not name. `stand_in` builds what the redacted file should look
# like: the placement under the rectangle draws object 5, the cell (or the
# group) without SECRET, and everything else as it was.
TILE = b"/Pattern cs /%s scn 72 700 200 40 re f"
PATTERNS = "/Pattern << /P1 4 0 R /P2 5 0 R >>"


def pattern_fixture(in_form, stand_in):
    """Pages 0 and 1 paint the tile of (72, 700), themselves or through the
    form Fm; the annotation of page 0 paints it too, its appearance's box
    fitted to a rectangle 300 points lower."""
    objects = [
        pattern(),
        pattern(b"BT /F1 12 Tf 150 14 Td (Public) Tj ET"),
        stream("/Type /XObject /Subtype /Form /BBox [72 700 272 740] /Resources << %s >>" % PATTERNS, TILE % b"P1"),
        "<< /Type /Annot /Subtype /Square /Rect [72 400 272 440] /F 4 /AP << /N 6 0 R >> >>",
        form(TILE % b"P1", "/Resources << %s >>" % PATTERNS),
        form(TILE % b"P2", "/Resources << %s >>" % PATTERNS),
    ]
    if in_form:
        first, second = (b"/Fm2 Do" if stand_in else b"/Fm Do"), b"/Fm Do"
    else:
        first, second = TILE % (b"P2" if stand_in else b"P1"), TILE % b"P1"
    return text_pdf([(b"BT /F1 12 Tf 300 100 Td (Keep this) Tj ET " + first, "/Annots [7 0 R]"), second],
                    extra_objects=objects, page_extra=PATTERNS + " /XObject << /Fm 8 0 R /Fm2 9 0 R >>")


STATES = ("/ExtGState << /GS1 << /SMask << /S /Luminosity /G 4 0 R >> >> "
          "/GS2 << /SMask << /S /Luminosity /G 5 0 R >> >> >>")
MASKED = b"q /%s gs " + MASKED_FILL + b" Q"


def mask_fixture(in_form, stand_in):
    """Page 0 sets the mask twice, the second time 300 points lower, itself
    or through the form Fm; page 1 once."""
    objects = [
        group(),
        group(b"0 g 0 0 612 792 re f 1 g BT /F1 24 Tf 300 700 Td (Public) Tj ET"),
        form(MASKED % b"GS1", "/Resources << %s >>" % STATES),
        form(MASKED % b"GS2", "/Resources << %s >>" % STATES),
    ]
    if in_form:
        first = b"/Fm2 Do" if stand_in else b"/Fm Do"
        lower, second = b"q 1 0 0 1 0 -300 cm /Fm Do Q", b"/Fm Do"
    else:
        first = MASKED % (b"GS2" if stand_in else b"GS1")
        lower, second = b"q 1 0 0 1 0 -300 cm " + MASKED % b"GS1" + b" Q", MASKED % b"GS1"
    return text_pdf([b"BT /F1 12 Tf 300 100 Td (Keep this) Tj ET " + first + b" " + lower, second],
                    extra_objects=objects, page_extra=STATES + " /XObject << /Fm 6 0 R /Fm2 7 0 R >>")


# Cells and groups nested in one another: object 4 holds SECRET and is
# reached through object 5, which pages 0 and 1 both use. The stand-in's
# page 0 uses object 6 instead, which reaches 7, object 4 without SECRET.
PUBLIC_CELL = b"BT /F1 12 Tf 4 14 Td 146 0 Td (Public) Tj ET"
MASK_IN_CELL = b"q /GS1 gs 0 0 1 rg 0 0 200 40 re f Q"


def cell_group(content):
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Group << /S /Transparency /CS /DeviceGray >> "
                  "/Resources << /Font << /F1 3 0 R >> >>", b"0 g 0 0 200 40 re f 1 g " + content)


def nested_fixture(kind, stand_in):
    if kind == "pattern in a cell":
        def outer(inner):
            return pattern(b"/Pattern cs /P2 scn 0 0 200 40 re f", resources="/Pattern << /P2 %d 0 R >>" % inner)
        def holder(content):
            return pattern(content, matrix="1 0 0 1 0 0")
        paint, resources = TILE % b"P%s", "/Pattern << /P1 5 0 R /P3 6 0 R >>"
    elif kind == "mask in a cell":
        def outer(inner):
            return pattern(MASK_IN_CELL, resources="/ExtGState << /GS1 << /SMask << /S /Luminosity /G %d 0 R >> >> "
                                                   ">>" % inner)
        holder = cell_group
        paint, resources = TILE % b"P%s", "/Pattern << /P1 5 0 R /P3 6 0 R >>"
    else:  # a pattern in a mask's group; the cell shows its words in white
        def outer(inner):
            return group(b"0 g 0 0 612 792 re f /Pattern cs /P1 scn 72 700 200 40 re f",
                         "/Resources << /Pattern << /P1 %d 0 R >> >>" % inner)
        def holder(content):
            return pattern(b"1 g " + content)
        paint = b"q /GS%s gs " + MASKED_FILL + b" Q"
        resources = ("/ExtGState << /GS1 << /SMask << /S /Luminosity /G 5 0 R >> >> "
                     "/GS3 << /SMask << /S /Luminosity /G 6 0 R >> >> >>")
    objects = [holder(CELL), outer(4), outer(7), holder(PUBLIC_CELL)]
    first = paint % (b"3" if stand_in else b"1")
    return text_pdf([b"BT /F1 12 Tf 300 100 Td (Keep this) Tj ET " + first, paint % b"1"],
                    extra_objects=objects, page_extra=resources)


def object_bytes(data, number):
    start = data.index(b"\n%d 0 obj" % number)
    return start, data[start : data.index(b"endobj", start)]


COPIES = [
    ("pattern, page", pattern_fixture, False, OVER_SECRET),
    ("pattern, form", pattern_fixture, True, OVER_SECRET),
    ("soft mask, page", mask_fixture, False, (75, 60, 180, 100)),
    ("soft mask, form", mask_fixture, True, (75, 60, 180, 100)),
    ("pattern in a cell", nested_fixture, "pattern in a cell", OVER_SECRET),
    ("mask in a cell", nested_fixture, "mask in a cell", OVER_SECRET),
    ("pattern in a mask", nested_fixture, "pattern in a mask", OVER_SECRET),
]


@pytest.mark.parametrize("name,build,variant,rect", COPIES, ids=[c[0] for c in COPIES])
def test_only_the_placement_under_the_rectangle_loses_the_glyph(tmp_path, name, build, variant, rect):
    data, expected = build(variant, False), build(variant, True)
    # Pixels outside the rectangle on both pages, characters, qpdf. Not
    # `gone`: the file still holds SECRET for the other users, and neither
    # reader extracts pattern or mask text; the bytes are checked below.
    out = audit(tmp_path, data, {0: [rect]}, stays=[b"Keep this"])
    # Every page looks as the stand-in does: SECRET gone under the
    # rectangle, drawn everywhere else.
    after, want, before = zelvarn_core.Document(out), zelvarn_core.Document(expected), zelvarn_core.Document(data)
    for page in (0, 1):
        assert after.render_page(page, 2.0)["samples"] == want.render_page(page, 2.0)["samples"], page
    assert before.render_page(0, 2.0)["samples"] != want.render_page(0, 2.0)["samples"]
    # The original is still there, unscrubbed, for its other users; the
    # update's copy holds Public but not SECRET.
    start, original = object_bytes(data, 4)
    assert b"(SECRET)" in original and out[start : start + len(original)] == original
    update = out[len(data):]
    assert b"SECRET".hex().upper().encode() not in update and b"(SECRET)" not in update
    assert b"Public".hex().upper().encode() in update


def test_page_kept_as_it_is_keeps_its_resources(tmp_path):
    # The content ends in a dictionary that never closes, and no text that
    # extraction reads lies under the rectangle: the page is kept as it is,
    # its resources too, although the mask's group was rewritten before the
    # rewrite stopped.
    content = b"q /GS1 gs " + MASKED_FILL + b" Q << /A 1"
    data = page_pdf(content, [group()], "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 4 0 R >> >> >>")
    doc = zelvarn_core.Document(data)
    out = doc.redact_pages_bytes({0: [(75, 60, 180, 100)]})
    after = zelvarn_core.Document(out)
    assert after.render_page(0, 1.0)["samples"] == doc.render_page(0, 1.0)["samples"]
    assert b"/GS1_r" not in out and out[len(data):].count(b" obj") == 2
    qpdf_check(tmp_path, out, like=data)


ONLY_USERS = [
    ("pattern", b"/Pattern cs /P1 scn 72 700 200 40 re f", pattern(), "/Pattern << /P1 4 0 R >>", OVER_SECRET),
    ("soft mask", b"q /GS1 gs " + MASKED_FILL + b" Q", group(),
     "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 4 0 R >> >> >>", (75, 60, 180, 100)),
]


@pytest.mark.parametrize("name,content,original,resources,rect", ONLY_USERS, ids=[c[0] for c in ONLY_USERS])
def test_original_nothing_uses_any_more_is_blanked(tmp_path, name, content, original, resources, rect):
    # The page under the rectangle was the original's only user: its new
    # resources no longer name it, and its stream is blanked in place.
    data = page_pdf(content, [original], resources)
    out = audit(tmp_path, data, {0: [rect]}, gone=[b"SECRET"], stays=[b"Keep this"])
    start, before = object_bytes(data, 4)
    after = out[start : start + len(before)]
    data_start = before.index(b"stream\n") + len(b"stream\n")
    data_end = before.index(b"\nendstream")
    assert after[:data_start] == before[:data_start] and after[data_end:] == before[data_end:]
    assert after[data_start:data_end].strip() == b""
    assert b" 4 0 R" not in out[len(data):]
