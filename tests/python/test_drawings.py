"""Document.get_drawings: the painted paths of a page, read by PDFium."""
import struct

import zelvarn_core
from pdf_builder import page_pdf, pages_pdf


def f32(value):
    """The value narrowed to single precision, as the records hold it."""
    return struct.unpack("f", struct.pack("f", value))[0]


def drawings_of(content, height=792, extra=""):
    return zelvarn_core.Document(page_pdf(612, height, content, extra)).get_drawings(0)


def test_filled_red_rectangle():
    (drawing,) = drawings_of(b"1 0 0 rg 100 100 50 50 re f")
    assert list(drawing) == ["type", "scissor_clip", "fill_color", "ctm", "path"]
    assert drawing["type"] == "fill"
    assert drawing["fill_color"] == {"components": [1.0, 0.0, 0.0], "alpha": 1.0}
    assert drawing["scissor_clip"] == (100.0, 642.0, 150.0, 692.0)
    assert drawing["ctm"] == (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
    assert [item["cmd"] for item in drawing["path"]][0] == 0
    assert drawing["path"][0]["pts"] == [(100.0, 692.0)]
    assert drawing["path"][-1] == {"cmd": 4, "pts": []}


def test_filled_and_stroked_path_gives_fill_then_stroke():
    content = b"0 0 1 RG 0 0.5 0 rg 3 w 1 J 2 j [4 2] 1 d 200 200 m 300 200 l 300 300 l h B"
    fill, stroke = drawings_of(content)
    assert (fill["type"], stroke["type"]) == ("fill", "stroke")
    assert "stroke" not in fill and "stroke_color" not in fill
    assert fill["fill_color"] == {"components": [0.0, f32(128 / 255), 0.0], "alpha": 1.0}
    assert list(stroke) == ["type", "scissor_clip", "stroke_color", "ctm", "path", "stroke"]
    assert stroke["stroke_color"] == {"components": [0.0, 0.0, 1.0], "alpha": 1.0}
    assert stroke["stroke"] == {
        "line_width": 3.0,
        "start_cap": 1,
        "dash_cap": 1,
        "end_cap": 1,
        "line_join": 2,
        "miter_limit": 10.0,
        "dash_phase": 1.0,
        "dashes": [4.0, 2.0],
    }
    assert fill["path"] == stroke["path"]
    # PDFium closes the subpath with a line back to its start, then flags the close.
    assert [item["cmd"] for item in fill["path"]] == [0, 1, 1, 1, 4]


def test_stroke_defaults_without_dashes():
    (stroke,) = drawings_of(b"10 10 m 20 20 l S")
    assert stroke["stroke"]["dashes"] == [] and stroke["stroke"]["dash_phase"] == 0.0
    assert stroke["stroke"]["line_width"] == 1.0 and stroke["stroke"]["line_join"] == 0


def test_y_is_measured_down_from_the_page_height():
    (drawing,) = drawings_of(b"50 100 10 100 re f")
    assert drawing["scissor_clip"] == (50.0, 592.0, 60.0, 692.0)
    (line,) = drawings_of(b"10 700 m 20 700 l S")
    assert [item["pts"] for item in line["path"]] == [[(10.0, 92.0)], [(20.0, 92.0)]]


def test_curve_of_three_bezier_points_is_one_item():
    (drawing,) = drawings_of(b"10 700 m 20 710 30 720 40 700 c S")
    assert drawing["path"] == [
        {"cmd": 0, "pts": [(10.0, 92.0)]},
        {"cmd": 3, "pts": [(20.0, 82.0), (30.0, 72.0), (40.0, 92.0)]},
    ]


def test_points_before_the_matrix_bounds_after_it():
    (drawing,) = drawings_of(b"q 2 0 0 2 10 20 cm 0 0 1 rg 0 0 10 10 re f Q")
    assert drawing["ctm"] == (2.0, 0.0, 0.0, 2.0, 10.0, 20.0)
    assert drawing["path"][0]["pts"] == [(0.0, 792.0)]
    assert drawing["scissor_clip"] == (10.0, 752.0, 30.0, 772.0)


def test_invisible_paints_give_no_record():
    extra = "/Resources << /ExtGState << /G0 << /ca 0 /CA 0 >> >> >>"
    assert len(drawings_of(b"0 0 0 rg 10 10 50 50 re B", extra=extra)) == 2
    assert drawings_of(b"/G0 gs 0 0 0 rg 10 10 50 50 re B", extra=extra) == []
    assert drawings_of(b"10 10 50 50 re n") == []  # neither filled nor stroked


def test_records_follow_the_object_order():
    content = b"0 0 1 RG 10 10 m 20 20 l S 1 0 0 rg 30 30 5 5 re f"
    assert [d["type"] for d in drawings_of(content)] == ["stroke", "fill"]


def test_pages_without_paths_and_indexes_outside():
    doc = zelvarn_core.Document(pages_pdf([(100, 100, b""), (100, 100, b"0 0 10 10 re f")]))
    assert doc.get_drawings() == []
    assert len(doc.get_drawings(page_index=1)) == 1
    assert doc.get_drawings(-1) == [] and doc.get_drawings(2) == []
    assert zelvarn_core.Document(b"not a pdf").get_drawings() == []


def test_bytes_and_path_documents_agree(tmp_path, sample_path, sample_bytes):
    from_path = zelvarn_core.Document(sample_path).get_drawings(0)
    assert len(from_path) == 1 and from_path[0]["type"] == "fill"
    assert zelvarn_core.Document(sample_bytes).get_drawings(0) == from_path


def test_bytes_document_never_reads_a_file_named_memory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "<memory>").write_bytes(page_pdf(100, 100, b"0 0 10 10 re f"))
    assert zelvarn_core.Document(b"").get_drawings() == []


def test_removed_file_still_gives_its_drawings(tmp_path):
    path = tmp_path / "gone.pdf"
    path.write_bytes(page_pdf(100, 100, b"0 0 10 10 re f"))
    doc = zelvarn_core.Document(str(path))
    drawings = doc.get_drawings()
    assert len(drawings) == 1
    path.unlink()
    assert doc.get_drawings() == drawings
