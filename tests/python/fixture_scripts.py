"""The fixture scripts of tools/fixtures/ as modules, for the text their
producers were given, and PDFium's text of a committed fixture. Importing a
script needs none of the producers (each imports its own inside its steps).
"""
import importlib.util
import pathlib

import pypdfium2

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "python" / "data"


def fixture_script(name):
    spec = importlib.util.spec_from_file_location(name, ROOT / "tools" / "fixtures" / (name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def pdfium_text(path):
    """PDFium's text of the first page of the PDF at `path`."""
    pdf = pypdfium2.PdfDocument(str(path))
    try:
        return pdf[0].get_textpage().get_text_range()
    finally:
        pdf.close()
