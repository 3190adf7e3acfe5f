"""What the file system and the machine can do to a caller: files changed or
replaced under an open Document, FIFOs and devices named as documents, files
past what the engine can address, memory with many threads and large
renderings. Memory is measured in a fresh interpreter per case."""
import json
import os
import pathlib
import subprocess
import sys
import zlib

import pytest

import zelvarn_core
from pdf_builder import make_pdf, stream

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEXT_FILE = ROOT / "tests" / "python" / "data" / "libreoffice.pdf"
MIB = 1 << 20


def run_python(code, *args):
    """Runs `code` in a fresh interpreter with this test's module path; the
    completed process (a signal shows as a negative return code)."""
    return subprocess.run(
        [sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True, env=os.environ.copy()
    )


# ---- A file changed under an open Document ----

CHANGED_FILE_CHILD = r"""
import json, os, sys, zelvarn_core
path, change = sys.argv[1], sys.argv[2]
doc = zelvarn_core.Document(path)
size = os.path.getsize(path)
if change == "truncate":
    os.truncate(path, 0)
elif change == "cut-in-half":
    os.truncate(path, size // 2)
elif change == "rewrite":
    with open(path, "r+b") as f:
        f.write(b"\0" * size)
elif change == "delete":
    os.unlink(path)
calls = {
    "page_count": lambda: doc.page_count(),
    "page_rect": lambda: doc.page_rect(0),
    "get_text_plain": lambda: doc.get_text_plain(0),
    "get_dict": lambda: len(doc.get_dict(0)["blocks"]),
    "get_json": lambda: doc.get_json(0, True, True),
    "get_all_text": lambda: doc.get_all_text(),
    "get_all_dicts_json": lambda: doc.get_all_dicts_json(),
    "get_page_font_basenames": lambda: doc.get_page_font_basenames(0),
    "redact_pages_bytes": lambda: len(doc.redact_pages_bytes({0: [[0, 0, 200, 200]]})),
    "insert_rects_to_pages_json": lambda: len(doc.insert_rects_to_pages_json('{"0": [{"rect": [10, 10, 50, 50], "color": [0, 0, 0]}]}')),
    "render_page": lambda: doc.render_page(0, 0.2)["width"],
    "get_drawings": lambda: len(doc.get_drawings(0)),
}
out = {}
for name, call in calls.items():
    try:
        out[name] = ["ok", call()]
    except RuntimeError as error:
        out[name] = ["RuntimeError", str(error)]
print(json.dumps(out))
"""


@pytest.mark.parametrize("change", ["truncate", "cut-in-half", "rewrite", "delete"])
def test_file_changed_under_an_open_document(tmp_path, change):
    original = TEXT_FILE.read_bytes()
    path = tmp_path / "changed.pdf"
    path.write_bytes(original)
    done = run_python(CHANGED_FILE_CHILD, path, change)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    results = json.loads(done.stdout.splitlines()[-1])  # after the insertion's timing lines

    # Every call, PDFium's included, reads the bytes read at opening, whatever
    # became of the file.
    expected = zelvarn_core.Document(original)
    engine_calls = {
        "page_count": expected.page_count(),
        "page_rect": expected.page_rect(0),
        "get_text_plain": expected.get_text_plain(0),
        "get_dict": len(expected.get_dict(0)["blocks"]),
        "get_json": expected.get_json(0, True, True),
        "get_all_text": expected.get_all_text(),
        "get_all_dicts_json": expected.get_all_dicts_json(),
        "get_page_font_basenames": expected.get_page_font_basenames(0),
        "redact_pages_bytes": len(expected.redact_pages_bytes({0: [[0, 0, 200, 200]]})),
        "insert_rects_to_pages_json": len(expected.insert_rects_to_pages_json('{"0": [{"rect": [10, 10, 50, 50], "color": [0, 0, 0]}]}')),
        "render_page": expected.render_page(0, 0.2)["width"],
        "get_drawings": len(expected.get_drawings(0)),
    }
    assert engine_calls["redact_pages_bytes"] > len(original)
    assert expected.get_text_plain(0).strip()
    for name, value in engine_calls.items():
        assert results[name] == ["ok", value], name


EDITOR_CHANGED_FILE_CHILD = r"""
import os, sys, zelvarn_core
path = sys.argv[1]
editor = zelvarn_core.PdfiumEditorDoc(path)
os.truncate(path, 0)
saved = editor.save()
print(zelvarn_core.Document(saved).get_text_plain(0) == zelvarn_core.Document(sys.argv[2]).get_text_plain(0))
"""


def test_editor_keeps_what_it_opened_when_the_file_is_cut(tmp_path):
    path = tmp_path / "edited.pdf"
    path.write_bytes(TEXT_FILE.read_bytes())
    done = run_python(EDITOR_CHANGED_FILE_CHILD, path, TEXT_FILE)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() == "True"


# ---- FIFOs and devices ----

# Runs one call on a thread and reports its outcome, or that it has not
# returned after a second. An open that blocks with the interpreter lock held
# stops this interpreter altogether, so the parent's timeout ends the child.
FIFO_CHILD = r"""
import json, os, sys, threading, zelvarn_core
path, what = sys.argv[1], sys.argv[2]
if what.endswith("after replacing"):
    doc = zelvarn_core.Document(path)
    os.unlink(path)
    os.mkfifo(path)
    call = {
        "render_page": lambda: doc.render_page(0, 0.1)["width"],
        "get_drawings": lambda: len(doc.get_drawings(0)),
        "insert_text_to_pages_json": lambda: doc.insert_text_to_pages_json("{}"),
    }[what.split()[0]]
elif what == "measure_text_width":
    os.mkfifo(path)
    call = lambda: zelvarn_core.measure_text_width("Hello", path, 12.0)
else:
    os.mkfifo(path)
    call = lambda: getattr(zelvarn_core, what)(path)
outcome = []
def run():
    try:
        value = call()
        outcome.append(["returned", "%d bytes" % len(value) if isinstance(value, bytes) else value])
    except Exception as error:
        outcome.append([type(error).__name__, str(error)])
thread = threading.Thread(target=run, daemon=True)
thread.start()
thread.join(timeout=1.0)
print(json.dumps(outcome[0] if outcome else "still waiting after a second"))
os._exit(0)
"""


@pytest.mark.parametrize(
    "what, outcome",
    [
        ("Document", ["RuntimeError", "Cannot open PDF file or xref not found"]),
        ("PdfiumEditorDoc", ["RuntimeError", "FPDF_LoadDocument failed"]),
        # The FIFO now at the path is never opened: the calls read the bytes
        # read at opening.
        ("render_page after replacing", "as opened"),
        ("get_drawings after replacing", "as opened"),
        # Nothing to insert: the document's own bytes.
        ("insert_text_to_pages_json after replacing", "as opened"),
        ("measure_text_width", ["returned", 0.0]),
    ],
)
def test_fifo_is_refused_at_once(tmp_path, what, outcome):
    path = tmp_path / "pipe.pdf"
    if "replacing" in what:
        path.write_bytes(TEXT_FILE.read_bytes())
    try:
        done = subprocess.run(
            [sys.executable, "-c", FIFO_CHILD, str(path), what],
            capture_output=True, text=True, env=os.environ.copy(), timeout=60,
        )
    except subprocess.TimeoutExpired:
        pytest.fail("opening a FIFO blocked with the interpreter lock held")
    assert done.returncode == 0, done.stderr[-2000:]
    if outcome == "as opened":
        opened = zelvarn_core.Document(TEXT_FILE.read_bytes())
        outcome = ["returned", {
            "render_page": opened.render_page(0, 0.1)["width"],
            "get_drawings": len(opened.get_drawings(0)),
            "insert_text_to_pages_json": "%d bytes" % len(TEXT_FILE.read_bytes()),
        }[what.split()[0]]]
    assert json.loads(done.stdout) == outcome


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/null"])
def test_devices_are_refused(device):
    with pytest.raises(RuntimeError, match="^Cannot open PDF file or xref not found$"):
        zelvarn_core.Document(device)
    with pytest.raises(RuntimeError, match="^FPDF_LoadDocument failed$"):
        zelvarn_core.PdfiumEditorDoc(device)


# ---- Sizes past the engine's offsets ----


@pytest.mark.parametrize("size", [(1 << 32) + 619, 3 << 30, (1 << 31)], ids=["4GiB+619", "3GiB", "2GiB"])
def test_sparse_file_past_the_int_range_is_refused(tmp_path, size):
    # A whole PDF at the start: read as its low 32 bits of size, the 4 GiB
    # file would open as a document of 619 bytes.
    path = tmp_path / "sparse.pdf"
    pdf = TEXT_FILE.read_bytes()
    with open(path, "wb") as f:
        f.write(pdf)
        f.truncate(size)
    assert os.path.getsize(path) == size
    with pytest.raises(RuntimeError, match=r"^Cannot open PDF file: larger than 2147483647 bytes$"):
        zelvarn_core.Document(str(path))


def test_bytes_past_the_int_range_are_refused_before_copying():
    # bytes(n) is zero pages the system has not handed out yet: cheap unless copied.
    with pytest.raises(RuntimeError, match=r"^Cannot open PDF from bytes: more than 2147483647 bytes$"):
        zelvarn_core.Document(bytes((1 << 31) + 619))


# ---- Memory with many threads ----


def filler_lines(total):
    """`total` bytes of comment lines that the engine's inflater takes
    (numbered, so the compression ratio stays far from its limit)."""
    line = 4096
    return b"".join(b"%" + b" " * (line - 9) + b"%07d\n" % i for i in range(total // line))


def shared_stream_pdf(pages, decoded, form):
    """`pages` pages drawing one Flate stream of about `decoded` bytes: as
    their /Contents, or as a form that every page's content draws."""
    content = zlib.compress(b"BT /F1 12 Tf 72 720 Td (shared) Tj ET\n" + filler_lines(decoded), 6)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    if form:
        objects.append(stream("", b"/Fm0 Do"))
        objects.append(
            stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /FlateDecode", content)
        )
        resources = "<< /Font << /F1 3 0 R >> /XObject << /Fm0 5 0 R >> >>"
    else:
        objects.append(stream("/Filter /FlateDecode", content))
        resources = "<< /Font << /F1 3 0 R >> >>"
    kids = []
    for _ in range(pages):
        kids.append("%d 0 R" % (len(objects) + 1))
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents 4 0 R >>" % resources
        )
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)
    return make_pdf(objects)


# The peak is VmHWM, the high-water mark of this process image: getrusage's
# maxrss would also count the parent's pages at the fork before exec.
MEMORY_CHILD_HEAD = r"""
import sys, zelvarn_core
def memory(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
"""

PEAK_CHILD = MEMORY_CHILD_HEAD + r"""
import threading
doc = zelvarn_core.Document(sys.argv[1])
how = sys.argv[2]
before = memory("VmRSS")
if how == "one page":
    text = doc.get_text_plain(0)
elif how == "get_all_text":
    text = doc.get_all_text()
elif how == "get_all_dicts_json":
    text = doc.get_all_dicts_json()
elif how == "8 threads":
    results = [None] * doc.page_count()
    def read(i):
        results[i] = doc.get_text_plain(i)
    threads = [threading.Thread(target=read, args=(i,)) for i in range(doc.page_count())]
    for t in threads: t.start()
    for t in threads: t.join()
    text = "\f".join(results)
assert "shared" in text, text[:200]
print(memory("VmHWM") - before)
"""


def peak_growth(path, how):
    done = run_python(PEAK_CHILD, path, how)
    assert done.returncode == 0, done.stderr[-2000:]
    return int(done.stdout)


@pytest.mark.parametrize("form", [False, True], ids=["page-content", "form"])
def test_threads_share_one_decoded_stream(tmp_path, form):
    # 8 pages share a stream that decodes to 48 MiB (within what a page may
    # draw through forms). Every page and worker reads the same decoded bytes:
    # whole-document calls and 8 threads at once peak near one page's peak,
    # not at a copy per thread.
    decoded = 48 * MIB
    path = tmp_path / "shared.pdf"
    path.write_bytes(shared_stream_pdf(8, decoded, form))
    one_page = peak_growth(path, "one page")
    assert one_page >= decoded  # the measurement sees the decoded stream
    for how in ("get_all_text", "get_all_dicts_json", "8 threads"):
        growth = peak_growth(path, how)
        assert growth < one_page + decoded // 2, (how, growth // MIB, one_page // MIB)


RENDER_PEAK_CHILD = MEMORY_CHILD_HEAD + r"""
doc = zelvarn_core.Document(sys.argv[1])
doc.render_page(0, 0.1)  # PDFium started and the page parsed once
before = memory("VmRSS")
result = doc.render_page(0, float(sys.argv[2]))
print(result["width"], result["height"], len(result["samples"]), memory("VmHWM") - before)
"""


def test_render_holds_one_copy_of_the_pixels():
    # An A4 page at scale 7: about 4165 x 5894 pixels, 98 MB.
    done = run_python(RENDER_PEAK_CHILD, ROOT / "examples" / "sample.pdf", 7)
    assert done.returncode == 0, done.stderr[-2000:]
    width, height, size, growth = map(int, done.stdout.split())
    assert size == width * height * 4 > 64 * MIB
    assert growth < size * 1.4, (growth // MIB, size // MIB)
