"""PdfiumEditorDoc: a document held open by PDFium and edited in place."""
import gc
import json
import math
import os
import re
import shutil
import stat
import subprocess
import sys

import pytest

import zelvarn_core
from pdf_builder import page_pdf, pages_pdf

Editor = zelvarn_core.PdfiumEditorDoc

# Three pages told apart by their widths.
THREE = pages_pdf([(100, 50, b""), (200, 50, b""), (300, 50, b"")])


def page_widths(pdf: bytes):
    doc = zelvarn_core.Document(pdf)
    widths = []
    index = 0
    while True:
        try:
            widths.append(doc.render_page(index)["width"])
        except RuntimeError:
            return widths
        index += 1


def qpdf_check(path):
    if shutil.which("qpdf") is None:
        pytest.skip("qpdf is not installed")
    out = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr


def pdfium_objects(path):
    """Page objects of every page as pypdfium2 sees them, read in another process."""
    code = (
        "import json, sys, pypdfium2 as pdfium\n"
        "doc = pdfium.PdfDocument(sys.argv[1])\n"
        "print(json.dumps([[[o.type, list(o.get_bounds())] for o in page.get_objects()] for page in doc]))\n"
    )
    out = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def test_constructors(tmp_path, sample_path, sample_bytes):
    assert Editor().save().startswith(b"%PDF")
    assert page_widths(Editor(sample_bytes).save()) == [595, 595]
    assert page_widths(Editor(sample_path).save()) == [595, 595]
    assert page_widths(Editor(bytearray(sample_path.encode())).save()) == [595, 595]
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadMemDocument64 failed$"):
        Editor(b"not a pdf")
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadMemDocument64 failed$"):
        Editor(b"")
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadDocument failed$"):
        Editor(str(tmp_path / "missing.pdf"))
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadDocument failed$"):
        Editor(sample_path + "\0ignored")  # never opens the file named before the NUL
    with pytest.raises(TypeError):
        Editor(None)
    with pytest.raises(TypeError):
        Editor(sample_bytes, sample_bytes)


def test_bytes_stay_with_the_editor_after_the_caller_drops_them():
    data = bytes(bytearray(THREE))
    editor = Editor(data)
    del data
    gc.collect()
    editor.import_pages(Editor(THREE), "3")
    assert page_widths(editor.save()) == [300, 100, 200, 300]


def test_methods_take_no_keywords():
    editor, source = Editor(THREE), Editor(THREE)
    with pytest.raises(TypeError):
        editor.import_pages(source=source, pages="")
    with pytest.raises(TypeError):
        editor.import_pages(source, pages="")
    with pytest.raises(TypeError):
        editor.clean_contents(page_index=0)
    with pytest.raises(TypeError):
        editor.save_to_file(path="x.pdf")


def test_none_as_an_editor_is_a_runtime_error_without_message():
    editor = Editor(THREE)
    with pytest.raises(RuntimeError) as error:
        editor.import_pages(None, "")
    assert str(error.value) == ""
    with pytest.raises(RuntimeError) as error:
        editor.show_pdf_page(0, None, 0, [0, 0, 1, 1], False)
    assert str(error.value) == ""
    with pytest.raises(TypeError):
        editor.import_pages(zelvarn_core.Document(THREE), "")


def test_close_then_use_and_double_close(tmp_path):
    editor = Editor(THREE)
    assert editor.close() is None
    assert editor.close() is None
    for call in (
        lambda: editor.save(),
        lambda: editor.save_to_file(str(tmp_path / "out.pdf")),
        lambda: editor.clean_contents(0),
        lambda: editor.insert_image_rgba(0, 1, 1, b"\0" * 4, [0, 0, 1, 1]),
        lambda: editor.import_pages(Editor(THREE), ""),
        lambda: Editor(THREE).import_pages(editor, ""),
    ):
        with pytest.raises(RuntimeError, match=r"^Invalid document$"):
            call()
    assert not (tmp_path / "out.pdf").exists()


def test_import_pages_go_before_the_existing_ones():
    editor = Editor(page_pdf(400, 50))
    editor.import_pages(Editor(THREE), "2")
    assert page_widths(editor.save()) == [200, 400]

    editor = Editor(THREE)
    editor.import_pages(Editor(THREE), "2")
    assert page_widths(editor.save()) == [200, 100, 200, 300]

    empty = Editor()
    empty.import_pages(Editor(THREE), "")
    assert page_widths(empty.save()) == [100, 200, 300]


@pytest.mark.parametrize("pages", ["9", "x", "2\0" + "3"])
def test_import_pages_refused_ranges(pages):
    editor = Editor(THREE)
    with pytest.raises(RuntimeError, match=r"^FPDF_ImportPages failed$"):
        editor.import_pages(Editor(THREE), pages)
    assert page_widths(editor.save()) == [100, 200, 300]


@pytest.mark.parametrize("pages", ["", "3", "1-3"])
def test_import_pages_from_itself_is_refused(pages):
    editor = Editor(THREE)
    with pytest.raises(RuntimeError, match=r"^FPDF_ImportPages failed$"):
        editor.import_pages(editor, pages)
    assert page_widths(editor.save()) == [100, 200, 300]


# One import in a child interpreter, so a range that stopped the process
# fails its case instead of ending the test run; prints the error or the
# widths of the pages after the import.
IMPORT_CHILD = r"""
import sys, zelvarn_core
sys.path.insert(0, sys.argv[1])
from pdf_builder import pages_pdf
three = pages_pdf([(100, 50, b""), (200, 50, b""), (300, 50, b"")])
editor = zelvarn_core.PdfiumEditorDoc(pages_pdf([(400, 50, b"")]))
try:
    editor.import_pages(zelvarn_core.PdfiumEditorDoc(three), sys.argv[2])
except RuntimeError as e:
    print("RuntimeError: %s" % e)
doc = zelvarn_core.Document(editor.save())
print([int(doc.render_page(i)["width"]) for i in range(doc.page_count())])
"""


@pytest.mark.parametrize(
    "pages, widths",
    [
        # Past the int range (the process stopped), past 2^32 (page 2 was
        # imported), past 64 bits, and at the end of a range.
        ("2147483648", None),
        ("4294967298", None),
        ("4294967296", None),
        ("18446744073709551618", None),
        ("1-2147483648", None),
        ("1-4294967299", None),
        ("2147483647", None),
        ("0", None),
        ("4", None),
        ("2,4", None),
        ("3-2", None),
        ("2", [200, 400]),
        ("0002", [200, 400]),
        ("1 - 3, 2", [100, 200, 300, 200, 400]),
        ("3,1", [300, 100, 400]),
    ],
)
def test_import_pages_checks_every_page_number(pages, widths):
    done = subprocess.run([sys.executable, "-c", IMPORT_CHILD, os.path.dirname(__file__), pages],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=120)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    lines = done.stdout.splitlines()
    if widths is None:
        assert lines == ["RuntimeError: FPDF_ImportPages failed", "[400]"]
    else:
        assert lines == [str(widths)]


def test_clean_contents_removes_every_object(tmp_path):
    content = b"1 0 0 rg 0 0 50 50 re f 0 0 1 RG 0 0 m 10 10 l S"
    editor = Editor(pages_pdf([(100, 100, content), (100, 100, content)]))
    editor.clean_contents(0)
    editor.clean_contents(5)  # beyond the last page: nothing happens
    editor.clean_contents(-1)
    saved = editor.save()
    doc = zelvarn_core.Document(saved)
    assert doc.get_drawings(0) == []
    assert len(doc.get_drawings(1)) == 2
    samples = doc.render_page(0)["samples"]
    assert samples == b"\xff" * len(samples)
    path = tmp_path / "clean.pdf"
    path.write_bytes(saved)
    qpdf_check(path)


def test_rgba_buffer_too_small(tmp_path):
    editor = Editor(page_pdf(612, 792))
    with pytest.raises(RuntimeError, match=r"^RGBA buffer too small$"):
        editor.insert_image_rgba(0, 2, 2, b"\0" * 15, [0, 0, 10, 10])
    # Checked before any bitmap is made, in 64-bit arithmetic.
    with pytest.raises(RuntimeError, match=r"^RGBA buffer too small$"):
        editor.insert_image_rgba(0, 100000, 100000, b"\0" * 16, [0, 0, 10, 10])
    with pytest.raises(RuntimeError, match=r"^RGBA buffer too small$"):
        editor.insert_image_rgba(0, 2**31 - 1, 2**31 - 1, b"\0" * 16, [0, 0, 10, 10])
    editor.save_to_file(str(tmp_path / "unchanged.pdf"))
    assert pdfium_objects(tmp_path / "unchanged.pdf") == [[]]


@pytest.mark.parametrize(
    "args, message",
    [
        ((3, 2, 2, b"\0" * 16), "Failed to load page"),
        ((0, 0, 2, b"\0" * 16), "Failed to create bitmap"),
        ((0, -2, -2, b"\0" * 16), "Failed to create bitmap"),
    ],
)
def test_insert_image_failures(args, message):
    editor = Editor(page_pdf(612, 792))
    with pytest.raises(RuntimeError, match="^" + message + "$"):
        editor.insert_image_rgba(*args, [0, 0, 10, 10])


@pytest.mark.parametrize("rect, shown", [
    ([math.nan, 0, 10, 10], "(nan, 0, 10, 10)"),
    ([0, 0, math.inf, 10], "(0, 0, inf, 10)"),
    ([0, -math.inf, 10, 10], "(0, -inf, 10, 10)"),
    # Finite corners whose distance no float holds.
    ([-3e38, 0, 3e38, 10], "(-3e+38, 0, 3e+38, 10)"),
])
def test_insert_image_rect_must_be_finite(tmp_path, rect, shown):
    editor = Editor(page_pdf(612, 792))
    with pytest.raises(ValueError, match=r"^rect %s must be four finite numbers$" % re.escape(shown)):
        editor.insert_image_rgba(0, 1, 1, b"\0" * 4, rect)
    editor.save_to_file(str(tmp_path / "unchanged.pdf"))
    assert pdfium_objects(tmp_path / "unchanged.pdf") == [[]]


def test_image_placement(tmp_path):
    editor = Editor(page_pdf(612, 792, b"0 0 1 rg 0 0 20 20 re f"))
    red = bytes([255, 0, 0, 255]) * 4
    editor.insert_image_rgba(0, 2, 2, red + b"extra bytes are ignored", (100, 100, 200, 150))
    path = tmp_path / "image.pdf"
    editor.save_to_file(str(path))
    qpdf_check(path)
    (objects,) = pdfium_objects(path)
    assert [kind for kind, _ in objects] == [2, 3]  # the path, then the image on top
    assert objects[1][1] == pytest.approx([100, 100, 200, 150])
    page = zelvarn_core.Document(str(path)).render_page()
    row = lambda y: page["samples"][y * page["stride"] : (y + 1) * page["stride"]]
    assert row(792 - 125)[150 * 4 : 151 * 4] == bytes([255, 0, 0, 255])
    assert row(792 - 125)[90 * 4 : 91 * 4] == bytes([255, 255, 255, 255])
    assert row(792 - 10)[10 * 4 : 11 * 4] == bytes([0, 0, 255, 255])


def test_image_pixels_keep_their_colours_and_rows():
    # Top row red, green; bottom row blue, white, on a 2 x 2 point square.
    pixels = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255])
    editor = Editor(page_pdf(2, 2))
    editor.insert_image_rgba(0, 2, 2, pixels, [0, 0, 2, 2])
    page = zelvarn_core.Document(editor.save()).render_page(scale=10)
    at = lambda x, y: tuple(page["samples"][y * page["stride"] + x * 4 : y * page["stride"] + x * 4 + 4])
    assert at(5, 5) == (255, 0, 0, 255)
    assert at(15, 5) == (0, 255, 0, 255)
    assert at(5, 15) == (0, 0, 255, 255)
    assert at(15, 15) == (255, 255, 255, 255)


def test_save_to_file(tmp_path):
    editor = Editor(THREE)
    with pytest.raises(RuntimeError, match=r"^Cannot open file for writing: No such file or directory$"):
        editor.save_to_file(str(tmp_path / "no" / "such" / "folder" / "out.pdf"))
    with pytest.raises(RuntimeError, match=r"^Cannot open file for writing: Invalid argument$"):
        editor.save_to_file(str(tmp_path / "a.pdf") + "\0b")
    assert not (tmp_path / "a.pdf").exists()
    if os.path.exists("/dev/full"):
        # A device is refused before anything is written to it.
        message = r"^Cannot open file for writing: '/dev/full' is a character device, not a regular file$"
        with pytest.raises(RuntimeError, match=message):
            editor.save_to_file("/dev/full")
    path = tmp_path / "out.pdf"
    path.write_bytes(b"old content that is longer than nothing" * 1000)
    editor.save_to_file(str(path))
    assert page_widths(path.read_bytes()) == [100, 200, 300]
    assert page_widths(Editor(str(path)).save()) == [100, 200, 300]
    qpdf_check(path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.pdf"]


def tree(folder):
    """Every entry under the folder with its kind and, for a link, target."""
    out = {}
    for entry in sorted(folder.rglob("*")):
        mode = entry.lstat().st_mode
        out[str(entry.relative_to(folder))] = (stat.S_IFMT(mode), os.readlink(entry) if stat.S_ISLNK(mode) else None)
    return out


def link_to_new_fifo(path):
    os.mkfifo(path.parent / "pipe")
    path.symlink_to("pipe")


NOT_A_REGULAR_FILE = {
    "fifo": (os.mkfifo, "a FIFO, not a regular file"),
    "directory": (lambda path: path.mkdir(), "a directory, not a regular file"),
    "link-to-dev-null": (lambda path: path.symlink_to("/dev/null"), "a character device, not a regular file"),
    "link-to-fifo": (link_to_new_fifo, "a FIFO, not a regular file"),
    "dangling-link": (lambda path: path.symlink_to("missing.pdf"), "a symbolic link to a file that does not exist"),
    "loop": (lambda path: path.symlink_to("out.pdf"), "a loop of symbolic links"),
}


@pytest.mark.parametrize("kind", sorted(NOT_A_REGULAR_FILE))
def test_save_to_file_refuses_what_is_no_regular_file(tmp_path, kind):
    make, what = NOT_A_REGULAR_FILE[kind]
    path = tmp_path / "out.pdf"
    make(path)
    before = tree(tmp_path)
    message = "^Cannot open file for writing: '%s' is %s$" % (re.escape(str(path)), what)
    with pytest.raises(RuntimeError, match=message):
        Editor(THREE).save_to_file(str(path))
    # The node (and a link to it) is as it was, and nothing was left beside it.
    assert tree(tmp_path) == before


# One save in a child interpreter under a umask and, when given, a file
# size limit standing for a full disk.
SAVE_CHILD = r"""
import os, resource, signal, sys, zelvarn_core
source, out, limit, umask = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4], 8)
editor = zelvarn_core.PdfiumEditorDoc(open(source, "rb").read())
os.umask(umask)
if limit:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG instead
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
try:
    editor.save_to_file(out)
    print("written")
except RuntimeError as e:
    print("RuntimeError: %s" % e)
"""


def save_in_child(source, out, limit=0, umask=0o022):
    done = subprocess.run([sys.executable, "-c", SAVE_CHILD, str(source), str(out), str(limit), "%o" % umask],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout.strip()


def test_save_to_file_failing_part_way_keeps_the_old_file(tmp_path):
    source = tmp_path / "three.pdf"
    source.write_bytes(THREE)
    size = len(Editor(THREE).save())
    folder = tmp_path / "out"
    folder.mkdir()
    existing = folder / "existing.pdf"
    existing.write_bytes(b"the old file")
    for path in (existing, folder / "new.pdf"):
        # Files may grow to half the output: the write fails part way.
        assert save_in_child(source, path, size // 2) == "RuntimeError: Cannot write file: File too large"
    assert existing.read_bytes() == b"the old file"
    assert sorted(p.name for p in folder.iterdir()) == ["existing.pdf"]
    assert save_in_child(source, existing, size) == "written"
    assert page_widths(existing.read_bytes()) == [100, 200, 300]


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o644, 0o400])
def test_save_to_file_keeps_a_files_mode_and_a_links_place(tmp_path, mode):
    source = tmp_path / "three.pdf"
    source.write_bytes(THREE)
    target = tmp_path / "real.pdf"
    target.write_bytes(b"old content")
    target.chmod(mode)
    (tmp_path / "link.pdf").symlink_to("real.pdf")
    assert save_in_child(source, tmp_path / "link.pdf", umask=0o077) == "written"
    assert os.readlink(tmp_path / "link.pdf") == "real.pdf"
    assert stat.S_IMODE(target.stat().st_mode) == mode
    assert page_widths(target.read_bytes()) == [100, 200, 300]
    # A new file gets what the umask leaves of 0666.
    assert save_in_child(source, tmp_path / "created.pdf", umask=0o027) == "written"
    assert stat.S_IMODE((tmp_path / "created.pdf").stat().st_mode) == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["created.pdf", "link.pdf", "real.pdf", "three.pdf"]


def test_saved_documents_pass_qpdf(tmp_path, sample_bytes):
    editor = Editor()
    editor.import_pages(Editor(sample_bytes), "")
    editor.import_pages(Editor(THREE), "1,3")
    editor.clean_contents(2)
    editor.insert_image_rgba(1, 1, 1, b"\x10\x20\x30\xff", [0, 0, 5, 5])
    path = tmp_path / "edited.pdf"
    path.write_bytes(editor.save())
    qpdf_check(path)
    assert page_widths(path.read_bytes()) == [100, 300, 595, 595]


def test_show_pdf_page_changes_nothing():
    editor, source = Editor(THREE), Editor(page_pdf(50, 50, b"0 0 10 10 re f"))
    before = (page_widths(editor.save()), page_widths(source.save()))
    assert editor.show_pdf_page(0, source, 0, (0, 0, 10, 10), True) is None
    assert (page_widths(editor.save()), page_widths(source.save())) == before
    assert len(zelvarn_core.Document(source.save()).get_drawings()) == 1
    with pytest.raises(TypeError):
        editor.show_pdf_page("0", source, 0, (0, 0, 10, 10), True)
    with pytest.raises(TypeError):
        editor.show_pdf_page(0, source, 0, (0, 0, 10), True)
