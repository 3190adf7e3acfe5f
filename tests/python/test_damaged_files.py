"""Damaged copies of the real-file fixtures read exactly as their originals:
a cross-reference table whose every offset is shifted, a file cut before its
cross-reference table and trailer, and streams whose /Length is too short or
too long. Every peer reader recovers these; so must the engine."""
import pathlib
import re

import pytest

import zelvarn_core

DATA = pathlib.Path(__file__).resolve().parent / "data"

# Fixtures with a classic cross-reference table and a single revision.
CLASSIC = ["cairo.pdf", "cairo_rotations.pdf", "ghostscript.pdf", "libreoffice.pdf", "reportlab.pdf"]


def results(data):
    """Everything a reader sees of a document: the page count, the plain
    text and the JSON page trees with characters."""
    doc = zelvarn_core.Document(data)
    return doc.page_count(), doc.get_all_text(), doc.get_all_dicts_json(True, False)


def xref_table_span(data):
    start = re.search(rb"\nxref\r?\n", data).end()
    return start, data.index(b"trailer", start)


def shift_offsets(data, delta):
    """Every in-use entry of the table points `delta` bytes away from its object."""
    start, end = xref_table_span(data)
    table = re.sub(rb"(\d{10}) (\d{5}) n",
                   lambda m: b"%010d %s n" % (int(m.group(1)) + delta, m.group(2)), data[start:end])
    return data[:start] + table + data[end:]


def cut_before_xref(data):
    return data[:re.search(rb"\nxref\r?\n", data).start() + 1]


def change_lengths(data, delta):
    """Every /Length written as a number (not a reference) changed by `delta`."""
    changed = re.sub(rb"/Length (\d+)(?![\d ]*R)", lambda m: b"/Length %d" % max(1, int(m.group(1)) + delta), data)
    assert changed != data
    return changed


@pytest.mark.parametrize("name", CLASSIC)
@pytest.mark.parametrize("delta", [7, -9, 40])
def test_shifted_table_offsets(name, delta):
    data = (DATA / name).read_bytes()
    assert results(shift_offsets(data, delta)) == results(data)


@pytest.mark.parametrize("name", CLASSIC)
def test_cut_before_cross_reference_table(name):
    data = (DATA / name).read_bytes()
    damaged = cut_before_xref(data)
    assert b"trailer" not in damaged and b"/Root" not in damaged
    assert results(damaged) == results(data)


def test_cut_file_catalog_beats_content_like_streams():
    # Without its trailer this file used to fall back to the streams that look
    # like page content: a form counted as a page of its own.
    data = (DATA / "reportlab.pdf").read_bytes()
    doc = zelvarn_core.Document(cut_before_xref(data))
    assert doc.page_count() == zelvarn_core.Document(data).page_count() == 5


@pytest.mark.parametrize("name", ["incremental.pdf", "pdftex.pdf", "reportlab.pdf", "libreoffice.pdf"])
def test_stream_length_too_short(name):
    data = (DATA / name).read_bytes()
    assert results(change_lengths(data, -5)) == results(data)


@pytest.mark.parametrize("name", ["incremental.pdf", "ghostscript.pdf", "reportlab.pdf"])
@pytest.mark.parametrize("delta", [20, 40])
def test_stream_length_too_long(name, delta):
    data = (DATA / name).read_bytes()
    assert results(change_lengths(data, delta)) == results(data)
