"""A daemon thread inside an engine call when the interpreter exits: Python
3.11 ends such a thread as it asks for the interpreter lock back, and the
process still ends with status 0, whatever the call. A file that redaction
is writing when the process exits leaves no temporary file beside its
target. Every case runs in child interpreters, repeated at several moments
of the call."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

from redaction_audit import text_pdf

ROOT = pathlib.Path(__file__).resolve().parents[2]
FONTS = ROOT / "tests" / "data" / "fonts"

TEXT = b"BT /F1 10 Tf 72 700 Td " + b" ".join(b"(line %d of a page of words) Tj 0 -12 Td" % i for i in range(50)) + b" ET"

# Every call that releases the interpreter lock, looped on sys.argv[7] daemon
# threads until the main thread ends after sys.argv[3] seconds. With "pypdfium2",
# PDFium is started by a rendering first (which ends the library at exit)
# and pypdfium2 holds a document (its exit handler ends the library too):
# a call that asks for PDFium after that raises RuntimeError("... PDFium has
# ended: the interpreter is exiting"), which ends the loop.
LOOP_CHILD = r"""
import os, sys, threading, time, zelvarn_core
path, what, delay, out_dir, fonts, pdfium, threads = sys.argv[1:8]
delay = float(delay)
doc = zelvarn_core.Document(path)
if pdfium == "pypdfium2":
    import pypdfium2
    doc.render_page(0, 0.1)
    other = pypdfium2.PdfDocument(path)
rects = {i: [(72, 80, 300, 120)] for i in range(doc.page_count())}
text = '{"0": [{"text": "Hello there", "rect": [72, 300, 300, 340], "color": [0, 0, 0]}]}'
calls = {
    "get_text_plain": lambda: doc.get_text_plain(1),
    "get_dict": lambda: doc.get_dict(1),
    "get_rawdict": lambda: doc.get_rawdict(1),
    "get_blocks": lambda: doc.get_blocks(1),
    "get_json": lambda: doc.get_json(1),
    "get_all_text": lambda: doc.get_all_text(),
    "get_all_dicts_json": lambda: doc.get_all_dicts_json(),
    "redact_pages_bytes": lambda: doc.redact_pages_bytes(rects),
    "redact_pages": lambda: doc.redact_pages(os.path.join(out_dir, "redacted.pdf"), rects),
    "insert_text_to_pages_json": lambda: doc.insert_text_to_pages_json(text, fonts),
    "insert_text_to_pages_fit_spacing_json": lambda: doc.insert_text_to_pages_fit_spacing_json(text, fonts),
    "insert_rects_to_pages_json": lambda: doc.insert_rects_to_pages_json(
        '{"0": [{"rect": [72, 300, 300, 340], "color": [0, 0, 0]}]}'),
}
call = calls[what]
def loop():
    while True:
        try:
            call()
        except RuntimeError as error:
            if "PDFium has ended: the interpreter is exiting" not in str(error):
                raise
            return
for _ in range(int(threads)):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(delay)
sys.stderr.write("end\n")
"""

CALLS = [
    "get_text_plain", "get_dict", "get_rawdict", "get_blocks", "get_json", "get_all_text", "get_all_dicts_json",
    "redact_pages_bytes", "redact_pages", "insert_text_to_pages_json", "insert_text_to_pages_fit_spacing_json",
    "insert_rects_to_pages_json",
]
# The calls that use PDFium: redaction's last check, the re-save of text
# insertion.
PDFIUM_CALLS = ["redact_pages_bytes", "redact_pages", "insert_text_to_pages_json"]


@pytest.fixture(scope="module")
def text_pages(tmp_path_factory):
    path = tmp_path_factory.mktemp("pages") / "pages.pdf"
    path.write_bytes(text_pdf([TEXT] * 12))
    return path


def assert_quiet_end(done, what):
    # The main thread's last word is the only thing on standard error (text
    # insertion prints its timings on standard output).
    assert done.returncode == 0, (what, done.returncode, done.stderr[-2000:])
    assert done.stderr == "end\n", (what, done.stderr[-2000:])


@pytest.mark.parametrize(
    "what, pdfium",
    [(what, "") for what in CALLS] + [(what, "pypdfium2") for what in PDFIUM_CALLS],
)
def test_a_daemon_thread_inside_a_call_ends_quietly_at_exit(text_pages, tmp_path, what, pdfium):
    if pdfium:
        pytest.importorskip("pypdfium2")
    # Eight interpreters at once, each ending at another moment of the loop.
    run_loop_children(text_pages, tmp_path, what, pdfium, [0.05 + 0.06 * i for i in range(8)], 1)


def run_loop_children(pages, tmp_path, what, pdfium, delays, threads, at_once=8):
    """One child interpreter per delay, `at_once` of them running together."""
    running = []

    def finish(out_dir, child):
        stdout, stderr = child.communicate(timeout=120)
        assert_quiet_end(subprocess.CompletedProcess(child.args, child.returncode, stdout, stderr), what)
        assert [name for name in os.listdir(out_dir) if ".zeltmp." in name] == [], what

    for i, delay in enumerate(delays):
        out_dir = tmp_path / str(i)
        out_dir.mkdir()
        running.append((out_dir, subprocess.Popen(
            [sys.executable, "-c", LOOP_CHILD, str(pages), what, str(delay), str(out_dir), str(FONTS), pdfium,
             str(threads)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=os.environ.copy())))
        if len(running) >= at_once:
            finish(*running.pop(0))
    for out_dir, child in running:
        finish(out_dir, child)


def test_daemon_threads_inserting_text_end_quietly_at_exit(text_pages, tmp_path):
    # Four threads keep one insertion call shaping nearly all the time, so
    # the exit almost always finds one in flight (before, 3 in 80 of these
    # interpreters ended by SIGSEGV as the exit freed the fonts' FreeType
    # library under the shaping).
    run_loop_children(text_pages, tmp_path, "insert_text_to_pages_json", "",
                      [0.1 + 0.03 * (i % 10) for i in range(64)], 4)


# The main thread ends as soon as the redaction's temporary file appears
# beside the target, while the daemon thread is still writing it (a file of
# tens of megabytes, synced to disk before it is renamed).
WRITING_CHILD = r"""
import os, sys, threading, time, zelvarn_core
path, target = sys.argv[1], sys.argv[2]
folder = os.path.dirname(target)
doc = zelvarn_core.Document(path)
threading.Thread(target=lambda: doc.redact_pages(target, {0: [(72, 80, 300, 120)]}), daemon=True).start()
deadline = time.monotonic() + 60
while not any(".zeltmp." in name for name in os.listdir(folder)) and time.monotonic() < deadline:
    time.sleep(0.0005)
sys.stderr.write("end\n")
"""


def test_a_file_written_when_the_process_exits_leaves_no_temporary_file(tmp_path):
    # Forty megabytes an incremental update carries along unread.
    filler = os.urandom(20 << 20).hex().encode()
    big = tmp_path / "big.pdf"
    big.write_bytes(text_pdf([TEXT], extra_objects=[b"<< /Length %d >>\nstream\n" % len(filler) + filler + b"\nendstream"]))
    outcomes = []
    for attempt in range(3):
        out_dir = tmp_path / ("out%d" % attempt)
        out_dir.mkdir()
        target = out_dir / "redacted.pdf"
        done = subprocess.run([sys.executable, "-c", WRITING_CHILD, str(big), str(target)],
                              capture_output=True, text=True, env=os.environ.copy(), timeout=120)
        assert_quiet_end(done, "redact_pages")
        assert os.listdir(out_dir) in ([], ["redacted.pdf"])
        outcomes.append(os.listdir(out_dir))
        if target.exists():  # renamed whole before the exit
            assert target.read_bytes().startswith(big.read_bytes())
    # The exit came while the file was written at least once.
    assert [] in outcomes, outcomes
