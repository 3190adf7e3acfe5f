"""PDFium's calls on a Document read the bytes the Document read when it was
opened, whatever becomes of its file since; PDFium's failures (a rendering
too large, memory that runs out inside PDFium) reach Python as clean errors;
whole-document calls on worker threads under a memory limit finish or raise
MemoryError, never abort the process. Every memory-limited case runs in a
child interpreter under RLIMIT_AS, with a timeout."""
import hashlib
import json
import os
import pathlib
import platform
import signal
import subprocess
import sys

import pytest

import address_space
import zelvarn_core
from pdf_builder import page_pdf
from redaction_audit import text_pdf

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEXT_FILE = ROOT / "tests" / "python" / "data" / "libreoffice.pdf"
FONTS = ROOT / "tests" / "data" / "fonts"
# Each of its 12 forms draws the next ten times: PDFium's page grows without
# bound when it parses or renders it.
PDFIUM_BLOWUP = ROOT / "tools" / "fuzz" / "seeds" / "blowup-in-pdfium-forms-drawn-ten-times-twelve-deep.pdf"


def run_child(code, *args, timeout=120):
    return subprocess.run(
        [sys.executable, "-c", code, *map(str, args)],
        capture_output=True, text=True, env=os.environ.copy(), timeout=timeout,
    )


def digest(data):
    return hashlib.sha256(data).hexdigest()


# ---- One Document, one set of bytes ----

# Every call that reads the document, run after its file was changed.
CALLS_CHILD = r"""
import hashlib, json, os, sys, zelvarn_core
path, change, fonts = sys.argv[1], sys.argv[2], sys.argv[3]
doc = zelvarn_core.Document(path) if change != "bytes" else zelvarn_core.Document(open(path, "rb").read())
replacement = open(sys.argv[4], "rb").read()
if change == "replace":
    with open(path + ".new", "wb") as f:
        f.write(replacement)
    os.replace(path + ".new", path)
elif change == "rewrite":
    with open(path, "r+b") as f:
        f.write(replacement)
        f.truncate()
elif change == "truncate":
    os.truncate(path, 0)
elif change == "delete":
    os.unlink(path)
elif change == "fifo":
    os.unlink(path)
    os.mkfifo(path)
sha = lambda data: hashlib.sha256(data).hexdigest()
inserted = json.dumps({"0": [{"text": "Inserted words", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]})
out_path = os.path.join(os.path.dirname(path), "redacted.pdf")
def redacted_file():
    doc.redact_pages(out_path, {0: [(0, 0, 200, 200)]})
    return sha(open(out_path, "rb").read())
def with_text():
    result = doc.insert_text_to_pages_json(inserted, fonts_dir=fonts)
    return zelvarn_core.Document(result).get_text_plain(0)
calls = {
    "render_page": lambda: sha(doc.render_page(0, 0.25)["samples"]),
    "render_page clipped": lambda: sha(doc.render_page(0, 1.0, clip=(10, 10, 90, 60))["samples"]),
    "get_drawings": lambda: json.dumps(doc.get_drawings(0)),
    "insert_text_to_pages_json nothing": lambda: sha(doc.insert_text_to_pages_json("{}")),
    "insert_text_to_pages_fit_spacing_json nothing": lambda: sha(doc.insert_text_to_pages_fit_spacing_json("{}")),
    "insert_text_to_pages_json": with_text,
    "insert_rects_to_pages_json": lambda: sha(doc.insert_rects_to_pages_json('{"0": [{"rect": [10, 10, 50, 50], "color": [0, 0, 0]}]}')),
    "redact_pages_bytes": lambda: sha(doc.redact_pages_bytes({0: [(0, 0, 200, 200)]})),
    "redact_pages": redacted_file,
    "get_text_plain": lambda: doc.get_text_plain(0),
}
print(json.dumps({name: call() for name, call in calls.items()}))
"""


@pytest.fixture(scope="module")
def as_opened(tmp_path_factory):
    """What every call gives on a Document opened from the original bytes."""
    folder = tmp_path_factory.mktemp("as-opened")
    path = folder / "doc.pdf"
    path.write_bytes(TEXT_FILE.read_bytes())
    done = run_child(CALLS_CHILD, path, "bytes", FONTS, path)
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.parametrize("change", ["unchanged", "replace", "rewrite", "truncate", "delete", "fifo"])
def test_every_call_reads_the_bytes_read_at_opening(tmp_path, as_opened, change):
    original = TEXT_FILE.read_bytes()
    path = tmp_path / "doc.pdf"
    path.write_bytes(original)
    # Another valid PDF in its place: a reader of the path would show it.
    replacement = tmp_path / "other.pdf"
    replacement.write_bytes(page_pdf(300, 200, b"0 0 1 rg 10 10 100 100 re f"))
    try:
        done = run_child(CALLS_CHILD, path, change, FONTS, replacement, timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail("a call read the FIFO now at the document's path")
    assert done.returncode == 0, done.stderr[-2000:]
    results = json.loads(done.stdout.splitlines()[-1])  # after the insertion's timing lines
    assert results == as_opened

    # What the calls give is the original document's.
    assert as_opened["insert_text_to_pages_json nothing"] == digest(original)
    assert as_opened["insert_text_to_pages_fit_spacing_json nothing"] == digest(original)
    page_text = zelvarn_core.Document(original).get_text_plain(0)
    assert page_text.strip() and as_opened["get_text_plain"] == page_text
    assert "Inserted words" in as_opened["insert_text_to_pages_json"]
    assert page_text.split()[0] in as_opened["insert_text_to_pages_json"]
    expected_pixels = zelvarn_core.Document(original).render_page(0, 0.25)["samples"]
    assert as_opened["render_page"] == digest(expected_pixels)


def test_bytes_document_renders_and_draws_its_bytes():
    doc = zelvarn_core.Document(page_pdf(300, 200, b"1 0 0 rg 10 10 100 50 re f"))
    assert doc.render_page()["width"] == 300
    drawings = doc.get_drawings(0)
    assert [d["type"] for d in drawings] == ["fill"]
    assert drawings[0]["fill_color"]["components"] == [1.0, 0.0, 0.0]
    assert zelvarn_core.Document(b"").get_drawings(0) == []


# ---- PDFium's failures ----

# For the child interpreters: the bytes of address space the process uses.
ADDRESS_SPACE = address_space.CHILD_CODE

# Runs one call with the address space limited to what the interpreter uses
# now plus sys.argv[2] MiB; prints the outcome as JSON.
LIMITED_CHILD = r"""
import json, resource, sys, zelvarn_core
sys.path.insert(0, sys.argv[3])
from pdf_builder import page_pdf
""" + ADDRESS_SPACE + r"""
what = sys.argv[1]
blowup = open(sys.argv[4], "rb").read()
calls = {
    "render_page": lambda: zelvarn_core.Document(blowup).render_page(0, 0.1)["width"],
    "get_drawings": lambda: len(zelvarn_core.Document(blowup).get_drawings(0)),
    "clean_contents": lambda: zelvarn_core.PdfiumEditorDoc(blowup).clean_contents(0),
    "A4 at scale 40": lambda: zelvarn_core.Document(page_pdf(595, 842)).render_page(0, 40)["width"],
    "A4 at scale 40, clipped": lambda: zelvarn_core.Document(page_pdf(595, 842)).render_page(0, 40, clip=(0, 0, 10, 5))["width"],
    "2 GiB": lambda: zelvarn_core.Document(page_pdf(4096, 2048)).render_page(0, 8)["width"],
    "2 GiB and a row": lambda: zelvarn_core.Document(page_pdf(4096, 2049)).render_page(0, 8)["width"],
}
zelvarn_core.Document(page_pdf(20, 10)).render_page(0)  # PDFium loaded and started
limit = address_space() + (int(sys.argv[2]) << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    outcome = ["returned", calls[what]()]
except BaseException as error:
    outcome = [type(error).__name__, str(error)]
print(json.dumps(outcome))
"""


def limited_call(what, headroom_mib=512):
    done = run_child(LIMITED_CHILD, what, headroom_mib, ROOT / "tests" / "python", PDFIUM_BLOWUP, timeout=180)
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.parametrize("what", ["render_page", "get_drawings", "clean_contents"])
def test_memory_running_out_inside_pdfium_raises_memory_error(what):
    assert len(PDFIUM_BLOWUP.read_bytes()) < 4096
    # Which of PDFium's allocations fails first depends on the process's
    # memory layout: where it is one that throws, the call raises; where it
    # is one of PDFium's strings, PDFium ends the process itself (SIGABRT,
    # as the README says). Each limit gives one or the other, never another
    # outcome, and one of a few limits gives the exception.
    for headroom_mib in (512, 384, 640, 256, 768):
        done = run_child(LIMITED_CHILD, what, headroom_mib, ROOT / "tests" / "python", PDFIUM_BLOWUP, timeout=180)
        if done.returncode == -signal.SIGABRT and "Traceback" not in done.stderr:
            continue
        assert done.returncode == 0, (headroom_mib, done.returncode, done.stderr[-2000:])
        assert json.loads(done.stdout.splitlines()[-1]) == ["MemoryError", "PDFium ran out of memory"]
        return
    pytest.fail("PDFium ended the process under every limit tried")


@pytest.mark.parametrize(
    "what, outcome",
    [
        (
            "A4 at scale 40",
            ["RuntimeError", "render_page_to_bytes failed: the bitmap of 23800 x 33680 pixels would take "
             "more than 2 GiB (3206336000 bytes)"],
        ),
        (
            "2 GiB and a row",
            ["RuntimeError", "render_page_to_bytes failed: the bitmap of 32768 x 16392 pixels would take "
             "more than 2 GiB (2148532224 bytes)"],
        ),
        # Exactly 2 GiB passes the size check; the limit then refuses the
        # result's memory, as MemoryError.
        ("2 GiB", ["MemoryError", ""]),
        ("A4 at scale 40, clipped", ["returned", 400]),
    ],
)
def test_renderings_over_2_gib_are_refused_before_allocating(what, outcome):
    assert limited_call(what, headroom_mib=256) == outcome


# ---- Worker threads under a memory limit ----


@pytest.fixture(scope="module")
def thousand_pages(tmp_path_factory):
    content = b"BT /F1 10 Tf 72 700 Td " + b" ".join(
        b"(line %d of a page with a few words) Tj 0 -12 Td" % i for i in range(50)
    ) + b" ET"
    # The font is an object of its own, which every reader reads alike, so
    # redaction's last check through PDFium finds the result sound.
    path = tmp_path_factory.mktemp("pages") / "pages.pdf"
    path.write_bytes(text_pdf([content] * 1000, compress=False))
    return path


WORKERS_CHILD = r"""
import hashlib, json, resource, sys, zelvarn_core
doc = zelvarn_core.Document(sys.argv[1])
""" + ADDRESS_SPACE + r"""
call = {
    "get_all_text": lambda: doc.get_all_text(),
    "get_all_dicts_json": lambda: doc.get_all_dicts_json(),
    "redact_pages_bytes": lambda: doc.redact_pages_bytes({i: [(72, 72, 200, 90)] for i in range(0, 1000, 3)}),
}[sys.argv[2]]
headroom = int(sys.argv[3])
# PDFium, which redaction's last check reads the result with, is loaded and
# started before the limit: loading a library is not what this measures.
sys.path.insert(0, sys.argv[4])
from pdf_builder import page_pdf
zelvarn_core.Document(page_pdf(20, 10)).render_page(0)
if headroom >= 0:
    limit = address_space() + (headroom << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    result = call()
    if isinstance(result, str):
        result = result.encode()
    outcome = ["returned", hashlib.sha256(result).hexdigest()]
except MemoryError as error:
    outcome = ["MemoryError"]
print(json.dumps(outcome))
"""


@pytest.mark.parametrize("method", ["get_all_text", "get_all_dicts_json", "redact_pages_bytes"])
def test_worker_threads_under_a_memory_limit_never_abort(thousand_pages, method):
    unlimited = run_child(WORKERS_CHILD, thousand_pages, method, -1, ROOT / "tests" / "python")
    assert unlimited.returncode == 0, unlimited.stderr[-2000:]
    expected = json.loads(unlimited.stdout)
    assert expected[0] == "returned"
    # From no room for one more thread to room for all of them: the call
    # gives the whole result or MemoryError, and the process lives on.
    for headroom in range(0, 100, 10):
        done = run_child(WORKERS_CHILD, thousand_pages, method, headroom, ROOT / "tests" / "python")
        assert done.returncode == 0 and "ABORT" not in done.stderr, (headroom, done.returncode, done.stderr[-2000:])
        assert json.loads(done.stdout) in (expected, ["MemoryError"]), headroom


# The redaction check's first use of PDFium builds what PDFium keeps from the
# first text it reads (the list of the system's fonts, scanned from their
# folders), and PDFium ends the process when memory for that runs out: with
# too little memory left the call is refused before any of its work, and
# the next call with memory to spare builds it.
FIRST_CHECK_CHILD = r"""
import json, resource, sys, zelvarn_core
sys.path.insert(0, sys.argv[1])
from pdf_builder import page_pdf
""" + ADDRESS_SPACE + r"""
data = page_pdf(200, 100)
doc = zelvarn_core.Document(data)
doc.render_page(0)  # PDFium loaded and started, not yet for the check
request = {0: [(0, 0, 50, 50)]}
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (address_space() + (8 << 20), hard))
outcome = []
try:
    outcome.append(["returned", len(doc.redact_pages_bytes(request))])
except MemoryError as error:
    outcome.append(["MemoryError", str(error)])
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
redacted = doc.redact_pages_bytes(request)
outcome.append(len(redacted) > len(data))
print(json.dumps(outcome))
"""


def test_redaction_check_short_of_memory_for_its_first_use_of_pdfium_is_refused_before_any_work():
    done = run_child(FIRST_CHECK_CHILD, ROOT / "tests" / "python")
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    assert json.loads(done.stdout) == [["MemoryError", "not enough memory left for PDFium"], True]

THREAD_BLOCKS_CHILD = r"""
import ctypes, json, threading, zelvarn_core

class PhdrInfo(ctypes.Structure):
    _fields_ = [("addr", ctypes.c_size_t), ("name", ctypes.c_char_p), ("phdr", ctypes.c_void_p),
                ("phnum", ctypes.c_uint16), ("adds", ctypes.c_ulonglong), ("subs", ctypes.c_ulonglong),
                ("tls_modid", ctypes.c_size_t), ("tls_data", ctypes.c_void_p)]

Callback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(PhdrInfo), ctypes.c_size_t, ctypes.c_void_p)

def thread_blocks():
    # For each loaded object with thread-local storage: whether the calling
    # thread's block of it exists before the thread has used it.
    blocks = {}
    def visit(info, size, data):
        if info.contents.tls_modid:
            blocks[(info.contents.name or b"").decode()] = bool(info.contents.tls_data)
        return 0
    ctypes.CDLL(None).dl_iterate_phdr(Callback(visit), None)
    return blocks

zelvarn_core.Document(b"%PDF-1.4").get_all_text()
seen = []
thread = threading.Thread(target=lambda: seen.append(thread_blocks()))
thread.start()
thread.join()
print(json.dumps(seen[0]))
"""


@pytest.mark.skipif(
    platform.system() != "Linux" or platform.machine() != "x86_64" or platform.libc_ver()[0] != "glibc",
    reason="checks where glibc on x86-64 places thread-local blocks",
)
def test_thread_local_blocks_exist_when_a_thread_starts():
    # A block the loader allocates on a thread's first use ends the process
    # when memory has run out ("cannot allocate memory for thread-local
    # data"). The module's and the C++ runtime's blocks are made with the
    # thread instead, where a failure is pthread_create's error.
    done = run_child(THREAD_BLOCKS_CHILD)
    assert done.returncode == 0, done.stderr[-2000:]
    blocks = json.loads(done.stdout)
    module = [name for name in blocks if "zelvarn_core" in name]
    runtime = [name for name in blocks if "libstdc++" in name]
    assert module and runtime, blocks
    for name in module + runtime:
        assert blocks[name], (name, blocks)


# Eight threads start PDFium at once in a fresh interpreter that switches
# threads as often as it can. Starting arranges PDFium's end at exit through
# Python calls, which may hand the interpreter lock to another thread; a
# one-time flag held across them made that thread wait for the flag while it
# held the lock (11 of 20 such interpreters hung).
FIRST_START_CHILD = r"""
import sys, threading, zelvarn_core
sys.setswitchinterval(1e-6)
doc = zelvarn_core.Document(sys.argv[1])
barrier = threading.Barrier(8)
def start():
    barrier.wait()
    doc.render_page(0, 0.05)
threads = [threading.Thread(target=start) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print("rendered")
"""


def test_threads_starting_pdfium_at_once_all_go_on(tmp_path):
    path = tmp_path / "page.pdf"
    path.write_bytes(page_pdf(200, 100))
    children = [subprocess.Popen([sys.executable, "-c", FIRST_START_CHILD, str(path)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(8)]
    for child in children:
        try:
            stdout, stderr = child.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            for other in children:
                other.kill()
            pytest.fail("an interpreter whose threads started PDFium at once hung")
        assert (child.returncode, stdout) == (0, "rendered\n"), stderr[-2000:]
