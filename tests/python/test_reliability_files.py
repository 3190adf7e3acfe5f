"""Files a caller hands over: output paths of the redaction writers (what
is there already: FIFOs, devices, folders, sockets, links, the input itself,
permission bits), font folders holding files that are no fonts or larger
than any font, compressed streams cut short, and one Document used by
several threads at once."""
import json
import os
import pathlib
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream
from redaction_audit import pdftotext_words, text_pdf, word_rect
from test_pdfium_library import pdfium_library

ROOT = pathlib.Path(__file__).resolve().parents[2]
SMALL_FONT = ROOT / "tests" / "data" / "fonts" / "DejaVuSans-Small.ttf"
WRITE_FAILED = "save_multiple_pages_content_incremental failed"


def run_python(code, *args, timeout=300, env_changes=None):
    """Runs `code` in a fresh interpreter with this test's module path."""
    env = os.environ.copy()
    env.update(env_changes or {})
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True,
                          env=env, timeout=timeout)


# ---- Output paths of redact_pages and redact_rects ----

PUBLIC_SECRET = b"BT /F1 14 Tf 72 700 Td (Public Secret) Tj ET\n"

WRITERS = {
    "redact_pages": lambda doc, path, rect: doc.redact_pages(str(path), {0: [rect]}),
    "redact_rects": lambda doc, path, rect: doc.redact_rects(str(path), 0, [rect]),
}


@pytest.fixture
def opened(tmp_path):
    """A Document opened from tmp_path/in/input.pdf and the rectangle over
    its word "Secret"."""
    folder = tmp_path / "in"
    folder.mkdir()
    source = folder / "input.pdf"
    source.write_bytes(text_pdf([PUBLIC_SECRET]))
    doc = zelvarn_core.Document(str(source))
    return doc, source, word_rect(doc, 0, "Secret")


def assert_redacted_file(path):
    text = zelvarn_core.Document(str(path)).get_text_plain(0)
    assert "Public" in text and "Secret" not in text, text


def snapshot(folder):
    """Every entry of the folder tree with its kind and, for a link, target."""
    out = {}
    for entry in sorted(pathlib.Path(folder).rglob("*")):
        mode = entry.lstat().st_mode
        kind = stat.S_IFMT(mode)
        out[str(entry.relative_to(folder))] = (kind, os.readlink(entry) if stat.S_ISLNK(mode) else None)
    return out


def make_fifo(path):
    os.mkfifo(path)


def make_directory(path):
    path.mkdir()


def make_device(path):
    if os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # the null device


def make_link_to_fifo(path):
    os.mkfifo(path.parent / "pipe")
    path.symlink_to("pipe")


def make_link_to_device(path):
    path.symlink_to("/dev/null")


def make_link_to_directory(path):
    (path.parent / "folder").mkdir()
    path.symlink_to(path.parent / "folder")


NOT_REGULAR = {
    "fifo": (make_fifo, "a FIFO"),
    "directory": (make_directory, "a directory"),
    "device": (make_device, "a character device"),
    "link-to-fifo": (make_link_to_fifo, "a FIFO"),
    "link-to-device": (make_link_to_device, "a character device"),
    "link-to-directory": (make_link_to_directory, "a directory"),
}


@pytest.mark.parametrize("writer", sorted(WRITERS))
@pytest.mark.parametrize("kind", sorted(NOT_REGULAR))
def test_an_output_that_is_no_regular_file_is_refused(tmp_path, opened, writer, kind):
    doc, source, rect = opened
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    path = out_folder / "out.pdf"
    make, what = NOT_REGULAR[kind]
    make(path)
    before = snapshot(out_folder)
    message = "^%s: '%s' is %s, not a regular file$" % (WRITE_FAILED, re.escape(str(path)), what)
    with pytest.raises(RuntimeError, match=message):
        WRITERS[writer](doc, path, rect)
    # The node (and the link to it) is as it was, and nothing was left beside it.
    assert snapshot(out_folder) == before


@pytest.mark.parametrize("writer", sorted(WRITERS))
def test_a_socket_is_refused(tmp_path, opened, monkeypatch, writer):
    doc, source, rect = opened
    monkeypatch.chdir(tmp_path)  # a socket's path must be short
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
        listener.bind("sock")
        with pytest.raises(RuntimeError, match="^%s: 'sock' is a socket, not a regular file$" % WRITE_FAILED):
            WRITERS[writer](doc, "sock", rect)
        assert stat.S_ISSOCK(os.lstat("sock").st_mode)


@pytest.mark.parametrize("writer", sorted(WRITERS))
@pytest.mark.parametrize("mode", [0o600, 0o640, 0o644, 0o755, 0o400])
def test_a_link_keeps_pointing_at_its_target_which_keeps_its_mode(tmp_path, opened, writer, mode):
    doc, source, rect = opened
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    target = tmp_path / "b" / "real.pdf"
    target.write_bytes(b"old content")
    target.chmod(mode)
    link = tmp_path / "a" / "link.pdf"
    link.symlink_to("../b/real.pdf")  # relative to the link's own folder
    chain = tmp_path / "a" / "chain.pdf"
    chain.symlink_to("link.pdf")  # a link to the link
    WRITERS[writer](doc, chain, rect)
    assert os.readlink(chain) == "link.pdf" and os.readlink(link) == "../b/real.pdf"
    assert stat.S_IMODE(target.stat().st_mode) == mode
    assert_redacted_file(target)
    assert sorted(p.name for p in (tmp_path / "b").iterdir()) == ["real.pdf"]
    assert sorted(p.name for p in (tmp_path / "a").iterdir()) == ["chain.pdf", "link.pdf"]


@pytest.mark.parametrize("writer", sorted(WRITERS))
def test_a_regular_file_is_replaced_keeping_its_mode_and_a_new_one_follows_the_umask(tmp_path, opened, writer):
    doc, source, rect = opened
    existing = tmp_path / "existing.pdf"
    existing.write_bytes(b"old content")
    existing.chmod(0o600)
    WRITERS[writer](doc, existing, rect)
    assert stat.S_IMODE(existing.stat().st_mode) == 0o600
    assert_redacted_file(existing)
    old_umask = os.umask(0o027)
    try:
        created = tmp_path / "created.pdf"
        WRITERS[writer](doc, created, rect)
    finally:
        os.umask(old_umask)
    assert stat.S_IMODE(created.stat().st_mode) == 0o640
    assert created.read_bytes() == existing.read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["created.pdf", "existing.pdf", "in"]


AS_NOBODY_CHILD = r"""
import os, sys
os.setgroups([])
os.setgid(65534)
os.setuid(65534)
import zelvarn_core
source, out = sys.argv[1], sys.argv[2]
rect = tuple(float(v) for v in sys.argv[3:7])
zelvarn_core.Document(open(source, "rb").read()).redact_pages(out, {0: [rect]})
"""


def test_a_file_whose_group_cannot_be_kept_loses_its_group_bits(opened):
    if os.geteuid() != 0:
        pytest.skip("changing to another user needs root")
    doc, source, rect = opened
    # Outside pytest's own folders, which only root may enter.
    folder = pathlib.Path(tempfile.mkdtemp(prefix="zelvarn-group-"))
    try:
        folder.chmod(0o755)
        shutil.copy(source, folder / "input.pdf")
        (folder / "input.pdf").chmod(0o644)
        # Redaction's last check loads PDFium, which the other user must be
        # able to read.
        library = folder / "libpdfium.so"
        shutil.copy(pdfium_library(), library)
        library.chmod(0o755)
        os.chown(folder, 65534, 65534)
        kept, lost = folder / "kept.pdf", folder / "lost.pdf"
        for path, group in ((kept, 65534), (lost, 0)):  # the writer is in the first group only
            path.write_bytes(b"old")
            os.chown(path, 65534, group)
            path.chmod(0o640)
            done = run_python(AS_NOBODY_CHILD, folder / "input.pdf", path, *rect,
                              env_changes={"ZELVARN_PDFIUM_LIBRARY": str(library)})
            assert done.returncode == 0, done.stderr[-2000:]
            assert_redacted_file(path)
        assert (kept.stat().st_gid, stat.S_IMODE(kept.stat().st_mode)) == (65534, 0o640)
        # The old group's members must not become able to read it through another group.
        assert (lost.stat().st_gid, stat.S_IMODE(lost.stat().st_mode)) == (65534, 0o600)
    finally:
        shutil.rmtree(folder)


@pytest.mark.parametrize("writer", sorted(WRITERS))
@pytest.mark.parametrize("how", ["itself", "symlink", "hard-link", "relative-path"])
def test_the_input_file_is_never_written_over(tmp_path, opened, monkeypatch, writer, how):
    doc, source, rect = opened
    original = source.read_bytes()
    if how == "itself":
        path = source
    elif how == "symlink":
        path = tmp_path / "alias.pdf"
        path.symlink_to(source)
    elif how == "hard-link":
        path = tmp_path / "alias.pdf"
        os.link(source, path)
    else:
        monkeypatch.chdir(source.parent)
        path = pathlib.Path("..") / "in" / "input.pdf"
    message = "^%s: '%s' is the file the document was read from$" % (WRITE_FAILED, re.escape(str(path)))
    with pytest.raises(RuntimeError, match=message):
        WRITERS[writer](doc, path, rect)
    assert source.read_bytes() == original
    assert how != "symlink" or os.readlink(path) == str(source)
    assert sorted(p.name for p in source.parent.iterdir()) == ["input.pdf"]
    # A document opened from bytes has no file of its own to protect.
    zelvarn_core.Document(original).redact_pages(str(path), {0: [rect]})
    assert_redacted_file(path)


WRITE_TOO_LARGE_CHILD = r"""
import resource, signal, sys, zelvarn_core
source, out, writer, limit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
doc = zelvarn_core.Document(source)
rect = tuple(float(v) for v in sys.argv[5:9])
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG instead
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
try:
    if writer == "redact_pages":
        doc.redact_pages(out, {0: [rect]})
    else:
        doc.redact_rects(out, 0, [rect])
    print("written")
except RuntimeError as e:
    print("RuntimeError:", e)
"""


@pytest.mark.parametrize("writer", sorted(WRITERS))
def test_a_write_that_fails_part_way_leaves_the_old_file_and_nothing_beside_it(tmp_path, opened, writer):
    doc, source, rect = opened
    size = len(doc.redact_pages_bytes({0: [rect]}))
    folder = tmp_path / "out"
    folder.mkdir()
    existing = folder / "existing.pdf"
    existing.write_bytes(b"the old file")
    for path in (existing, folder / "new.pdf"):
        # Files may grow to half the output: the write fails part way, as on a full disk.
        done = run_python(WRITE_TOO_LARGE_CHILD, source, path, writer, size // 2, *rect)
        assert done.stdout.strip() == "RuntimeError: %s" % WRITE_FAILED, done.stdout + done.stderr
    assert existing.read_bytes() == b"the old file"
    assert sorted(p.name for p in folder.iterdir()) == ["existing.pdf"]
    done = run_python(WRITE_TOO_LARGE_CHILD, source, existing, writer, size, *rect)
    assert done.stdout.strip() == "written", done.stdout + done.stderr
    assert_redacted_file(existing)


@pytest.mark.parametrize("writer", sorted(WRITERS))
@pytest.mark.parametrize(
    "links, what",
    [
        ({"out.pdf": "missing.pdf"}, "a symbolic link to a file that does not exist"),
        ({"out.pdf": "nowhere/x.pdf"}, "a symbolic link to a file that does not exist"),
        ({"out.pdf": "loop.pdf", "loop.pdf": "out.pdf"}, "a loop of symbolic links"),
    ],
    ids=["dangling", "dangling-folder", "loop"],
)
def test_a_broken_link_is_refused(tmp_path, opened, writer, links, what):
    doc, source, rect = opened
    folder = tmp_path / "out"
    folder.mkdir()
    for name, target in links.items():
        (folder / name).symlink_to(target)
    before = snapshot(folder)
    path = folder / "out.pdf"
    with pytest.raises(RuntimeError, match="^%s: '%s' is %s$" % (WRITE_FAILED, re.escape(str(path)), what)):
        WRITERS[writer](doc, path, rect)
    assert snapshot(folder) == before


# ---- Font folders: files that are no fonts, or larger than any ----

FONT_FOLDER_CHILD = r"""
import json, resource, sys, zelvarn_core
pdf, folder, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
doc = zelvarn_core.Document(open(pdf, "rb").read())
request = {"0": [{"text": "Hello folder", "rect": [72, 72, 400, 100], "color": [0, 0, 0]}]}
out = doc.insert_text_to_pages_json(json.dumps(request), folder)
print(json.dumps(zelvarn_core.Document(out).get_text_plain(0)))
"""

SPARSE_SIZE = 3 << 30  # holes: no disk space, but 3 GiB of memory when read whole


def sparse_file(path, head):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(SPARSE_SIZE)


@pytest.mark.parametrize(
    "files, reasons",
    [
        ({"Huge.ttf": b""}, {"Huge.ttf": "not a TrueType or OpenType font"}),
        ({"Huge.otf": b"OTTO\x00\x0a"}, {"Huge.otf": "larger than 256 MiB, more than any font"}),
        ({"Huge.TTF": b"\x00\x01\x00\x00", "Text.otf": b"%!PS-AdobeFont-1.0 not a font file\n"},
         {"Huge.TTF": "larger than 256 MiB, more than any font", "Text.otf": "not a TrueType or OpenType font"}),
        # A link named like a font that leads to itself cannot be looked at.
        ({"Loop.ttf": None}, {"Loop.ttf": "a loop of symbolic links"}),
    ],
    ids=["zeros", "opentype-header", "truetype-header-and-type1-text", "looping-link"],
)
def test_font_folder_files_that_are_no_fonts_cost_nothing(tmp_path, files, reasons):
    folder = tmp_path / "fonts"
    folder.mkdir()
    shutil.copy(SMALL_FONT, folder)
    for name, head in files.items():
        if head is None:
            (folder / name).symlink_to(name)
        elif name.startswith("Huge"):
            sparse_file(folder / name, head)
        else:
            (folder / name).write_bytes(head)
    pdf = tmp_path / "page.pdf"
    pdf.write_bytes(text_pdf([PUBLIC_SECRET]))
    # Under a 1 GiB address-space limit: reading one of these files whole
    # would need 3 GiB.
    done = run_python(FONT_FOLDER_CHILD, pdf, folder, 1 << 30)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "Hello folder" in json.loads(done.stdout.splitlines()[-1])
    named = [line for line in done.stderr.splitlines() if line.startswith("Font file ")]
    expected = ["Font file '%s' left out: %s" % (folder / name, reasons[name]) for name in files]
    assert sorted(named) == sorted(expected), done.stderr


# ---- Compressed streams cut short ----

HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def numbered_lines(count, top=760):
    return b"".join(b"BT /F1 11 Tf 72 %d Td (Line %03d stands here) Tj ET\n" % (top - 14 * i, i)
                    for i in range(count))


def cut(data, fraction):
    packed = zlib.compress(data)
    return packed[: int(len(packed) * fraction)]


def page_with_cut_content(fraction):
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        HELVETICA,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R >>",
        stream("/Filter /FlateDecode", cut(numbered_lines(50), fraction)),
    ])


def form_with_cut_content(fraction):
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        HELVETICA,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm 6 0 R >> >> "
        "/Contents 5 0 R >>",
        stream("", b"q /Fm Do Q\n"),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Filter /FlateDecode", cut(numbered_lines(50), fraction)),
    ])


def cut_tounicode(fraction):
    # Codes a..z stand for the capitals; the map breaks off part way through.
    entries = b"".join(b"<%02X> <%04X>\n" % (c, c - 32) for c in range(0x61, 0x7B))
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n26 beginbfchar\n" + entries +
            b"endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")
    content = b"BT /F1 14 Tf 72 700 Td (abcdefghijklm nopqrstuvwxyz) Tj ET\n"
    return make_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R >>",
        stream("", content),
        stream("/Filter /FlateDecode", cut(cmap, fraction)),
    ])


def cut_object_stream(fraction):
    # The page's font, whose /Differences spell its codes anew, comes first
    # in an object stream; a long incompressible object follows it there.
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Z /Y /X] >> >>"
    filler = b"<< /Producer <" + b"".join(b"%02X" % ((i * 7919) % 251) for i in range(2000)) + b"> >>"
    header = b"3 0 6 %d " % (len(font) + 1)
    packed = cut(header + font + b"\n" + filler + b"\n", fraction)
    content = b"BT /F1 14 Tf 72 700 Td (ABC then more) Tj ET"
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for number, body in [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>"),
        (4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
            b"/Contents 5 0 R >>"),
        (5, stream("", content)),
        (7, stream("/Type /ObjStm /N 2 /First %d /Filter /FlateDecode" % len(header), packed)),
    ]:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    rows = b"".join(
        struct.pack(">BIH", 0, 0, 65535) if n == 0 else
        struct.pack(">BIH", 2, 7, 0) if n == 3 else
        struct.pack(">BIH", 2, 7, 1) if n == 6 else
        struct.pack(">BIH", 1, xref if n == 8 else offsets[n], 0)
        for n in range(9))
    out += b"8 0 obj\n" + stream("/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R", rows) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


CUT_STREAMS = {
    "page-content-half": lambda: page_with_cut_content(0.5),
    "page-content-most": lambda: page_with_cut_content(0.9),
    "page-content-checksum-gone": lambda: page_with_cut_content(0.995),
    "form-content": lambda: form_with_cut_content(0.6),
    "tounicode": lambda: cut_tounicode(0.7),
    "object-stream": lambda: cut_object_stream(0.4),
}


def pdftotext_text(tmp_path, data):
    return " ".join(word for word, box in pdftotext_words(tmp_path, data))


@pytest.mark.parametrize("name", sorted(CUT_STREAMS))
def test_a_stream_cut_short_gives_what_inflates_as_pdftotext_does(tmp_path, name):
    data = CUT_STREAMS[name]()
    expected = pdftotext_text(tmp_path, data)
    assert len(expected.split()) >= 2, expected  # the part before the cut has text
    doc = zelvarn_core.Document(data)
    assert " ".join(doc.get_text_plain(0).split()) == expected
    assert " ".join(doc.get_all_text().split()) == expected


# ---- One Document on several threads ----

DATA = ROOT / "tests" / "python" / "data"

CALLS = {
    "plain": lambda doc, page: doc.get_text_plain(page, sort=True),
    "dict": lambda doc, page: doc.get_dict(page),
    "rawdict": lambda doc, page: doc.get_rawdict(page),
    "json": lambda doc, page: doc.get_json(page, include_chars=True),
    "blocks": lambda doc, page: doc.get_blocks(page),
    "fonts": lambda doc, page: doc.get_page_font_basenames(page),
    "all_text": lambda doc, page: doc.get_all_text(),
    "redacted": lambda doc, page: doc.redact_pages_bytes({page: [(0, 0, 200, 300)]}),
}


@pytest.mark.parametrize("name", ["reportlab_objstm.pdf", "cairo_rotations.pdf", "ghostscript.pdf"])
def test_one_document_on_several_threads_gives_what_one_thread_gives(name):
    data = (DATA / name).read_bytes()
    reference = zelvarn_core.Document(data)
    pages = range(reference.page_count())
    work = [(call, page) for call in sorted(CALLS) for page in pages] * 3
    expected = {(call, page): CALLS[call](reference, page) for call, page in set(work)}
    shared = zelvarn_core.Document(data)  # fresh: every cache fills while the threads race
    mismatches = []
    start = threading.Barrier(8)

    def run(offset):
        start.wait()
        for call, page in work[offset:] + work[:offset]:
            if CALLS[call](shared, page) != expected[(call, page)]:
                mismatches.append((call, page))

    threads = [threading.Thread(target=run, args=(i * len(work) // 8,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert mismatches == []
