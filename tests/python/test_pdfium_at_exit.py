"""PDFium is one library in the process, shared with pypdfium2, which ends it
from its exit handler. A script ends with status 0 whatever PDFium documents
it leaves alive and in whichever order it imported the two modules: the
editors' documents are closed before PDFium ends, and no PDFium call is made
after that. Every case runs in a child interpreter."""
import os
import subprocess
import sys

import pytest

pytest.importorskip("pypdfium2")

# When pypdfium2 is imported: before this module, after it but before its
# first PDFium call, after the editors were made (its exit handler is then
# registered after ours), or imported and never used.
IMPORTS = {
    "pypdfium2 first": ("import pypdfium2, zelvarn_core\n", ""),
    "pypdfium2 second": ("import zelvarn_core, pypdfium2\n", ""),
    "pypdfium2 after the editors": ("import zelvarn_core\n", "import pypdfium2\n"),
}

# What the script leaves alive when it ends (`path` names a PDF).
ALIVE = {
    "an editor": "editor = zelvarn_core.PdfiumEditorDoc(path)\n",
    "editors, one showing a page of the other": (
        "source = zelvarn_core.PdfiumEditorDoc(open(path, 'rb').read())\n"
        "editor = zelvarn_core.PdfiumEditorDoc()\n"
        "editor.import_pages(source, '1')\n"
        "editor.show_pdf_page(0, source, 0, (0, 0, 100, 100), True)\n"
        "cycle = [zelvarn_core.PdfiumEditorDoc(path)]\n"
        "cycle.append(cycle)\n"
    ),
    "an editor after a rendering": (
        "zelvarn_core.Document(path).render_page(0, 0.1)\n"
        "editor = zelvarn_core.PdfiumEditorDoc(path)\n"
        "editor.clean_contents(0)\n"
    ),
}

PYPDFIUM2_DOCUMENT = (
    "import pypdfium2\n"
    "other = pypdfium2.PdfDocument(path)\n"
    "other_page = other[0]\n"
    "other_text = other_page.get_textpage()\n"
)


def run_script(code, sample_path):
    return subprocess.run(
        [sys.executable, "-c", "import sys\npath = sys.argv[1]\n" + code, sample_path],
        capture_output=True, text=True, env=os.environ.copy(), timeout=120,
    )


def assert_clean_exit(done):
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    assert done.stdout.splitlines()[-1:] == ["end"], done.stdout
    assert "Traceback" not in done.stderr, done.stderr[-2000:]


@pytest.mark.parametrize("pypdfium2_document", [False, True], ids=["pypdfium2 unused", "a pypdfium2 document alive"])
@pytest.mark.parametrize("alive", ALIVE)
@pytest.mark.parametrize("imports", IMPORTS)
def test_script_ends_cleanly_with_pdfium_documents_alive(sample_path, imports, alive, pypdfium2_document):
    before, after = IMPORTS[imports]
    code = before + ALIVE[alive] + after + (PYPDFIUM2_DOCUMENT if pypdfium2_document else "") + "print('end')\n"
    assert_clean_exit(run_script(code, sample_path))


def test_exit_handlers_after_the_end_get_an_error_not_a_crash(sample_path):
    # The script's own handler, registered first, runs after every other:
    # after the editors' documents were closed and pypdfium2 ended PDFium.
    code = (
        "import atexit, zelvarn_core\n"
        "def late():\n"
        "    for attempt in (lambda: editor.save(), lambda: zelvarn_core.PdfiumEditorDoc(path),\n"
        "                    lambda: zelvarn_core.Document(path).render_page(0),\n"
        "                    lambda: zelvarn_core.Document(path).get_drawings(0)):\n"
        "        try:\n"
        "            attempt()\n"
        "        except RuntimeError as error:\n"
        "            print(error)\n"
        "    print('end')\n"
        "atexit.register(late)\n"
        "editor = zelvarn_core.PdfiumEditorDoc(path)\n"
        "import pypdfium2\n"
    )
    done = run_script(code, sample_path)
    assert_clean_exit(done)
    assert done.stdout.splitlines() == ["Invalid document"] + ["PDFium has ended: the interpreter is exiting"] * 3 + [
        "end"
    ]


def test_editors_work_on_in_threads_that_outlive_the_main_thread(sample_path):
    # The documents are closed only once the threads still running are done
    # with them.
    code = (
        "import threading, time, zelvarn_core\n"
        "editor = zelvarn_core.PdfiumEditorDoc(path)\n"
        "def work():\n"
        "    time.sleep(0.5)\n"
        "    print(len(editor.save()) > 0)\n"
        "    print('end')\n"
        "threading.Thread(target=work).start()\n"
        "import pypdfium2\n"
    )
    done = run_script(code, sample_path)
    assert_clean_exit(done)
    assert done.stdout.splitlines() == ["True", "end"]
