"""Importing the module and opening documents from paths and bytes."""
import os
import subprocess
import sys

import pytest

import zelvarn_core


def test_module_attributes_and_doc():
    names = {n for n in dir(zelvarn_core) if not n.startswith("__")} | {"__doc__"}
    assert "Document" in names
    assert zelvarn_core.__doc__ == "Zelvarn Python bridge (Pybind11)"
    assert not hasattr(zelvarn_core, "__version__")


def test_import_twice_in_one_interpreter_registers_once():
    code = (
        "import importlib, sys, zelvarn_core as a\n"
        "del sys.modules['zelvarn_core']\n"
        "import zelvarn_core as b\n"
        "assert b.Document is a.Document or b.Document.__name__ == 'Document'\n"
        "print(b.Document(b'').page_count())\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ.copy())
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "0"


def test_import_starts_no_thread():
    code = "import threading, zelvarn_core; print(threading.active_count())"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ.copy())
    assert out.stdout.strip() == "1"


def test_open_from_path_and_bytes(sample_path, sample_bytes):
    doc = zelvarn_core.Document(sample_path)
    assert doc.page_count() == 2
    assert doc.is_encrypted() is False
    assert doc.clear_page_cache() is None
    assert zelvarn_core.Document(sample_bytes).page_count() == 2


def test_open_non_ascii_path(tmp_path, sample_bytes):
    p = tmp_path / "über façade 文書.pdf"
    p.write_bytes(sample_bytes)
    assert zelvarn_core.Document(str(p)).page_count() == 2


@pytest.mark.parametrize(
    "arg",
    ["/no/such/file.pdf", "/", "bad\0path.pdf"],
    ids=["missing", "folder", "nul-byte"],
)
def test_path_constructor_errors(arg):
    with pytest.raises(RuntimeError, match="^Cannot open PDF file or xref not found$"):
        zelvarn_core.Document(arg)


def test_constructor_argument_kinds(tmp_path, sample_bytes):
    assert zelvarn_core.Document(b"").page_count() == 0
    assert zelvarn_core.Document(b"not a pdf").page_count() == 0
    p = tmp_path / "x.pdf"
    p.write_bytes(sample_bytes)
    # A bytearray is taken as a path.
    assert zelvarn_core.Document(bytearray(str(p).encode())).page_count() == 2
    with pytest.raises(TypeError):
        zelvarn_core.Document(p)  # a path object is neither str nor bytes
    with pytest.raises(TypeError):
        zelvarn_core.Document(None)
    with pytest.raises(TypeError):
        zelvarn_core.Document(data=sample_bytes)
    with pytest.raises(TypeError):
        zelvarn_core.Document("\ud800.pdf")  # a lone surrogate cannot be UTF-8


@pytest.mark.parametrize(
    "options",
    [
        ("--object-streams=generate",),
        ("--object-streams=disable", "--compress-streams=n"),
        ("--linearize",),
        ("--qdf",),
    ],
    ids=["object-streams", "uncompressed", "linearized", "qdf"],
)
def test_files_rewritten_by_qpdf(qpdf, options):
    out = qpdf(*options)
    assert zelvarn_core.Document(str(out)).page_count() == 2
    assert zelvarn_core.Document(out.read_bytes()).page_count() == 2


def test_damaged_files_are_rebuilt_by_scanning(sample_bytes):
    # The startxref points nowhere.
    i = sample_bytes.rindex(b"startxref")
    broken = sample_bytes[:i] + b"startxref\n999999\n%%EOF\n"
    assert zelvarn_core.Document(broken).page_count() == 2
    # The whole cross-reference table and trailer are gone.
    cut = sample_bytes[: sample_bytes.rindex(b"xref")]
    assert zelvarn_core.Document(cut).page_count() == 2
    # Junk before the header shifts every offset.
    assert zelvarn_core.Document(b"garbage\r\n" * 10 + sample_bytes).page_count() == 2


def test_encrypted_flag(qpdf):
    out = qpdf("--encrypt", "user", "owner", "256", "--")
    doc = zelvarn_core.Document(str(out))
    assert doc.is_encrypted() is True
    assert doc.page_count() == 2
