"""How the module finds PDFium: opened on first use, never needed at import."""
import importlib.util
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import address_space

ROOT = pathlib.Path(__file__).resolve().parents[2]
API_HEADER = ROOT / "src" / "pdfium" / "pdfium_api.h"


def pdfium_library():
    spec = importlib.util.find_spec("pypdfium2_raw")  # locates without importing
    if spec is None or not spec.submodule_search_locations:
        pytest.skip("pypdfium2 is not installed")
    path = pathlib.Path(list(spec.submodule_search_locations)[0]) / "libpdfium.so"
    if not path.is_file():
        pytest.skip("pypdfium2 ships no libpdfium.so here")
    return path


def run(code, **env_changes):
    env = os.environ.copy()
    env.pop("ZELVARN_PDFIUM_LIBRARY", None)
    env.update(env_changes)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def declared_functions():
    names = re.findall(r"^\s*X\([^,]+,\s*(\w+),", API_HEADER.read_text(), flags=re.M)
    assert len(names) == len(set(names)) == 65  # every PDFium function the module calls
    return names


def test_every_declared_function_is_exported_by_the_wheel_library():
    if shutil.which("nm") is None:
        pytest.skip("nm is not installed")
    out = subprocess.run(
        ["nm", "-D", "--defined-only", str(pdfium_library())], capture_output=True, text=True, check=True
    )
    exported = {line.split()[-1] for line in out.stdout.splitlines() if line.split()}
    missing = [name for name in declared_functions() if name not in exported]
    assert missing == []


def test_import_neither_loads_pdfium_nor_pypdfium2():
    code = (
        "import sys, zelvarn_core\n"
        "maps = lambda: open('/proc/self/maps').read()\n"
        "assert 'libpdfium' not in maps()\n"
        "doc = zelvarn_core.Document(b'%PDF-1.4')\n"
        "doc.page_count()\n"
        "assert 'libpdfium' not in maps()\n"
        "try:\n"
        "    doc.render_page()\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
        "assert 'libpdfium' in maps()\n"
        "assert not [m for m in sys.modules if m.startswith('pypdfium2')], sorted(sys.modules)\n"
    )
    out = run(code)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("render_page_to_bytes failed: FPDF_LoadDocument failed, error=")


def test_module_works_without_pdfium_and_says_what_is_missing(sample_path):
    code = (
        "import zelvarn_core\n"
        f"doc = zelvarn_core.Document({sample_path!r})\n"
        "print(doc.page_count())\n"
        "for call in (doc.render_page, doc.get_drawings, zelvarn_core.PdfiumEditorDoc):\n"
        "    try:\n"
        "        call()\n"
        "    except RuntimeError as e:\n"
        "        print(e)\n"
    )
    out = run(code, ZELVARN_PDFIUM_LIBRARY="/nonexistent/libpdfium.so")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "2"
    assert len(lines) == 4
    for line in lines[1:]:
        assert "ZELVARN_PDFIUM_LIBRARY" in line and "/nonexistent/libpdfium.so" in line


def test_variable_naming_another_library_names_the_missing_function():
    libz = next((p for p in ("/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1")
                 if os.path.exists(p)), None)
    if libz is None:
        pytest.skip("no libz to stand in")
    out = run("import zelvarn_core\nzelvarn_core.PdfiumEditorDoc()\n", ZELVARN_PDFIUM_LIBRARY=libz)
    assert out.returncode != 0
    assert f"The PDFium library {libz} lacks the function FPDF_InitLibrary" in out.stderr


def test_variable_naming_the_library_is_used():
    out = run(
        "import zelvarn_core\nprint(len(zelvarn_core.PdfiumEditorDoc().save()) > 0)\n",
        ZELVARN_PDFIUM_LIBRARY=str(pdfium_library()),
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "True"


def test_plain_library_name_is_the_last_resort():
    # Hide the package from importlib; the dynamic linker then finds the
    # library only through LD_LIBRARY_PATH.
    code = (
        "import sys\n"
        "sys.modules['pypdfium2_raw'] = None\n"
        "import zelvarn_core\n"
        "try:\n"
        "    print(len(zelvarn_core.PdfiumEditorDoc().save()) > 0)\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
    )
    found = run(code, LD_LIBRARY_PATH=str(pdfium_library().parent))
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == "True"
    missing = run(code, LD_LIBRARY_PATH="")
    assert missing.returncode == 0, missing.stderr
    assert missing.stdout.startswith("PDFium library not found: install the pypdfium2 package")


def test_process_ends_cleanly_with_editors_still_open_after_rendering(sample_bytes, tmp_path):
    # Rendering ends PDFium at process exit; editors Python still holds then
    # (a global, one inside a reference cycle) must not make the exit fail.
    pdf = tmp_path / "sample.pdf"
    pdf.write_bytes(sample_bytes)
    code = (
        "import zelvarn_core\n"
        f"data = open({str(pdf)!r}, 'rb').read()\n"
        "kept = zelvarn_core.PdfiumEditorDoc(data)\n"
        "cycle = [zelvarn_core.PdfiumEditorDoc(data)]\n"
        "cycle.append(cycle)\n"
        "print(zelvarn_core.Document(data).render_page(0, 0.1)['width'])\n"
    )
    out = run(code)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "60"


# A library that is there but does not load: the loader's own reason, as
# MemoryError when memory is why, and a later call with memory loads it.
LOAD_FAILURE_CHILD = r"""
import json, resource, sys, zelvarn_core
""" + address_space.CHILD_CODE + r"""
doc = zelvarn_core.Document(open(sys.argv[1], "rb").read())
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
headroom = int(sys.argv[2])
if headroom >= 0:
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + (headroom << 20), hard))
outcome = []
try:
    outcome.append(["returned", doc.render_page(0, 0.1)["width"]])
except Exception as error:
    outcome.append([type(error).__name__, str(error)])
resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
try:
    outcome.append(["returned", doc.render_page(0, 0.1)["width"]])
except Exception as error:
    outcome.append([type(error).__name__, str(error)])
print(json.dumps(outcome))
"""


def test_a_library_that_does_not_load_gives_the_loaders_reason(sample_path, tmp_path):
    library = pdfium_library()
    # Not an ELF file, where importlib finds pypdfium2_raw first.
    fake = tmp_path / "pypdfium2_raw"
    fake.mkdir()
    (fake / "__init__.py").write_text("")
    (fake / "libpdfium.so").write_bytes(b"not a shared object\n" * 100)
    cases = [
        # Address space for the interpreter and 2 MiB: too little to map the
        # library (about 7 MiB).
        ("short of memory", 2, {}, "MemoryError", f"Cannot load the PDFium library: {library}: "),
        ("not a library", -1, {"PYTHONPATH": os.pathsep.join([str(tmp_path), os.environ.get("PYTHONPATH", "")])},
         "RuntimeError", f"Cannot load the PDFium library: {fake / 'libpdfium.so'}: "),
    ]
    for name, headroom, env, kind, start in cases:
        out = subprocess.run([sys.executable, "-c", LOAD_FAILURE_CHILD, str(sample_path), str(headroom)],
                             capture_output=True, text=True, env={**os.environ, **env}, timeout=120)
        assert out.returncode == 0, (name, out.stderr[-2000:])
        first, second = json.loads(out.stdout)
        assert first[0] == kind and first[1].startswith(start), (name, first)
        assert "not found" not in first[1], (name, first)
        if name == "short of memory":
            assert second == ["returned", 60], name  # loaded once memory is there
        else:
            assert second == first, name
