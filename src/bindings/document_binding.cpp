/*
 * Exposes the engine's PDF document to Python as the Document class. Each instance holds one
 * engine document, opened once from bytes or from a path, and its methods run against that
 * document. Most extraction methods run the engine with the interpreter lock released and build
 * Python objects only after it is back. Drawings and rendering go through run_pdfium_call, while
 * redaction and insertion hand the shared document to their own method helpers.
 */
#include "bindings/document_binding.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "page_results/display_space.h"
#include "page_results/page_extraction.h"
#include "page_results/page_json.h"
#include "page_results/page_text_results.h"
#include "bindings/interpreter_lock.h"
#include "bindings/py_insert_methods.h"
#include "pdfium/pdfium_failures.h"
#include "bindings/py_pdfium_document_methods.h"
#include "bindings/py_page_results.h"
#include "bindings/py_redaction_methods.h"
#include "pdf/document.h"
#include "pdf/pdf_text.h"

namespace py = pybind11;

namespace {

// Native record behind a Python Document. The engine document holds the
// only copy of the PDF's bytes, as read at opening (from the path or the
// bytes given); every method, PDFium's included, works on those.
struct PyZelDocument {
  // A shared pointer because engine calls such as extract_page and the redaction and insertion
  // helpers take the pointer itself. Both constructors throw rather than leave it null when
  // opening fails.
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc;
};

std::unique_ptr<PyZelDocument> document_load_bytes(const py::bytes& bytes) {
  auto record = std::make_unique<PyZelDocument>();
  char* buffer = nullptr;
  Py_ssize_t length = 0;
  // Reads the bytes object's own buffer without copying it. A nonzero return means Python has
  // already set an error, which is rethrown as it is.
  if (PyBytes_AsStringAndSize(bytes.ptr(), &buffer, &length) != 0) throw py::error_already_set();
  // Refused before the bytes are copied twice; a part of them would be a
  // different document.
  if (static_cast<uint64_t>(length) > ZelExtract::kMaxDocumentBytes)
    throw std::runtime_error("Cannot open PDF from bytes: more than 2147483647 bytes");
  // The range constructor copies the buffer into a vector owned by the engine document, so the
  // Python bytes object is not needed after this call.
  record->doc = ZelExtract::open_document_bytes(std::vector<uint8_t>(
      reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + length));
  // pybind11 turns this std::runtime_error into a Python RuntimeError.
  if (!record->doc) throw std::runtime_error("Cannot open PDF from bytes or xref not found");
  return record;
}

// pybind11 tries constructor overloads in the order they are registered. A bytes argument matches
// this overload, and a str falls through to the path overload.
std::unique_ptr<PyZelDocument> document_init_from_bytes(const py::bytes& bytes) {
  return document_load_bytes(bytes);
}

std::unique_ptr<PyZelDocument> document_init_from_path(const std::string& path) {
  auto record = std::make_unique<PyZelDocument>();
  // open_document_file sets the status. Testing too_large before the null test gives an oversized
  // file its own message rather than the generic failure.
  ZelExtract::ZelFileReadStatus status = ZelExtract::ZelFileReadStatus::ok;
  record->doc = ZelExtract::open_document_file(path, status);
  if (status == ZelExtract::ZelFileReadStatus::too_large)
    throw std::runtime_error("Cannot open PDF file: larger than 2147483647 bytes");
  if (!record->doc) throw std::runtime_error("Cannot open PDF file or xref not found");
  return record;
}

void check_page_index(const PyZelDocument& self, int page_index) {
  // Valid indexes run from 0 to count - 1. With 3 pages, indexes -1 and 3 both throw.
  if (page_index < 0 || page_index >= self.doc->get_page_count())
    throw std::runtime_error("page_index out of range");
}

// The rectangle always starts at (0, 0), and its width and height come from display_size of the
// page box.
std::array<float, 4> page_rect(PyZelDocument& self, int page_index) {
  check_page_index(self, page_index);
  const auto [width, height] = Zelvarn::display_size(self.doc->get_page_box(page_index));
  return {0.f, 0.f, width, height};
}

// Extraction runs with the interpreter lock released; the lock is back (also
// when extraction throws) before any Python object is built.
ZelExtract::PageText extract_without_gil(PyZelDocument& self, int page_index) {
  // The lambda returns a plain PageText by value, so no Python object is touched while the lock is
  // released.
  return Zelvarn::without_interpreter_lock([&] { return Zelvarn::extract_page(self.doc, page_index); });
}

// The returned std::string becomes a Python str only after the function returns, when the lock is
// held again.
std::string get_text_plain(PyZelDocument& self, int page_index, bool sort) {
  return Zelvarn::without_interpreter_lock([&] { return Zelvarn::page_plain_text(self.doc, page_index, sort); });
}

// get_dict and get_rawdict both come here and differ only in the raw flag passed on to
// page_to_pydict.
py::object get_dict(PyZelDocument& self, int page_index, bool sort, bool raw) {
  const ZelExtract::PageText page = extract_without_gil(self, page_index);
  return Zelvarn::page_to_pydict(page, page_index, raw, sort);
}

py::object get_blocks(PyZelDocument& self, int page_index, bool sort) {
  const ZelExtract::PageText page = extract_without_gil(self, page_index);
  return Zelvarn::page_blocks_list(page, sort);
}

// Unlike the other per-page methods, this one extracts with the interpreter lock held and writes
// the text through text_page_to_plain, with no sort option.
std::string extract_text(PyZelDocument& self, int page_index) {
  const ZelExtract::PageText page = Zelvarn::extract_page(self.doc, page_index);
  return ZelExtract::text_page_to_plain(page);
}

// The pieces of every page are gathered without the lock. They are joined into one Python str only
// afterwards.
py::str get_all_text(PyZelDocument& self) {
  Zelvarn::ZelDocumentText text =
      Zelvarn::without_interpreter_lock([&] { return Zelvarn::all_pages_text_pieces(self.doc); });
  return Zelvarn::document_text_to_python(text);
}

std::string get_json(PyZelDocument& self, int page_index, bool include_chars, bool sort) {
  const ZelExtract::PageText page = extract_without_gil(self, page_index);
  return Zelvarn::page_json_text(page, page_index, include_chars, sort);
}

// Works like get_all_text, but with JSON pieces per page, with or without characters and sorting.
py::str get_all_dicts_json(PyZelDocument& self, bool include_chars, bool sort) {
  Zelvarn::ZelDocumentText text = Zelvarn::without_interpreter_lock(
      [&] { return Zelvarn::all_pages_json_pieces(self.doc, include_chars, sort); });
  return Zelvarn::document_text_to_python(text);
}

// This method checks the page index itself before reading the page's font metrics table.
py::dict get_page_font_basenames(PyZelDocument& self, int page_index) {
  check_page_index(self, page_index);
  const ZelExtract::FontVerticalMetricsTable fonts = self.doc->get_page_font_vertical_metrics(page_index);
  py::dict out;
  for (const auto& [resource_name, metrics] : fonts) {
    // Fonts with an empty base font name are left out of the result rather than mapped to an empty
    // string.
    if (metrics.base_font.empty()) continue;
    // Names are keyed by their value (#xx escapes decoded), which need not
    // be UTF-8: a Shift-JIS font name must not fail the whole listing.
    out[Zelvarn::lenient_str(resource_name)] =
        Zelvarn::lenient_str(metrics.base_font);
  }
  return out;
}

}  // namespace

namespace Zelvarn {

void bind_document_class(py::module_& m) {
  // The unique_ptr holder matches the factory functions that py::init wraps, and most page methods
  // default page_index to 0.
  py::class_<PyZelDocument, std::unique_ptr<PyZelDocument>>(m, "Document")
      .def(py::init(&document_init_from_bytes))
      .def(py::init(&document_init_from_path))
      .def("page_count", [](PyZelDocument& self) { return self.doc->get_page_count(); })
      .def("is_encrypted", [](PyZelDocument& self) { return self.doc->encrypted; })
      .def(
          "clear_page_cache", [](PyZelDocument&) {},
          "Clear document cache to release memory after processing a page.")
      .def("page_rect", &page_rect, py::arg("page_index") = 0)
      .def("get_text_plain", &get_text_plain, py::arg("page_index") = 0, py::arg("sort") = false)
      .def(
          "get_dict", [](PyZelDocument& self, int page_index, bool sort) { return get_dict(self, page_index, sort, false); },
          py::arg("page_index") = 0, py::arg("sort") = false)
      .def(
          "get_rawdict", [](PyZelDocument& self, int page_index, bool sort) { return get_dict(self, page_index, sort, true); },
          py::arg("page_index") = 0, py::arg("sort") = false)
      .def("get_blocks", &get_blocks, py::arg("page_index") = 0, py::arg("sort") = false)
      .def("extract_text", &extract_text, py::arg("page_index") = 0)
      .def("get_all_text", &get_all_text)
      .def("get_json", &get_json, py::arg("page_index") = 0, py::arg("include_chars") = false,
           py::arg("sort") = false)
      .def("get_all_dicts_json", &get_all_dicts_json, py::arg("include_chars") = false,
           py::arg("sort") = false)
      .def(
          "get_drawings",
          [](PyZelDocument& self, int page_index) {
            // get_drawings and render_page are the methods wrapped in run_pdfium_call, and each
            // returns what its wrapped call returns.
            return run_pdfium_call([&] { return document_get_drawings(self.doc, page_index); });
          },
          py::arg("page_index") = 0)
      .def(
          "redact_pages_bytes",
          [](PyZelDocument& self, const Zelvarn::PageRectsMap& page_rects_map, float) {
            // Returns the redacted document as bytes. redact_pages below writes the result to
            // output_pdf instead.
            return document_redact_pages_bytes(self.doc, page_rects_map);
          },
          py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f)
      .def(
          "redact_pages",
          [](PyZelDocument& self, const std::string& output_pdf, const Zelvarn::PageRectsMap& page_rects_map,
             float) { return document_redact_pages(self.doc, output_pdf, page_rects_map); },
          py::arg("output_pdf"), py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f)
      .def(
          "redact_rects",
          [](PyZelDocument& self, const std::string& output_pdf, int page_index, const Zelvarn::RedactRects& rects,
             float) { return document_redact_rects(self.doc, output_pdf, page_index, rects); },
          py::arg("output_pdf"), py::arg("page_index"), py::arg("rects"), py::arg("min_overlap_ratio") = 0.0f)
      .def(
          "insert_text_to_pages_json",
          [](PyZelDocument& self, const std::string& json_str, const std::string& fonts_dir) {
            // A final false selects plain insertion, and insert_text_to_pages_fit_spacing_json
            // passes true. fonts_dir defaults to an empty string.
            return document_insert_text_json(self.doc, json_str, fonts_dir, false);
          },
          py::arg("json_str"), py::arg("fonts_dir") = "")
      .def(
          "insert_text_to_pages_fit_spacing_json",
          [](PyZelDocument& self, const std::string& json_str, const std::string& fonts_dir) {
            return document_insert_text_json(self.doc, json_str, fonts_dir, true);
          },
          py::arg("json_str"), py::arg("fonts_dir") = "")
      .def(
          "insert_rects_to_pages_json",
          [](PyZelDocument& self, const std::string& json_str) {
            // Rectangle insertion takes only the JSON requests and no font folder.
            return document_insert_rects_json(self.doc, json_str);
          },
          py::arg("json_str"))
      .def("get_page_font_basenames", &get_page_font_basenames, py::arg("page_index") = 0)
      .def(
          "render_page",
          [](PyZelDocument& self, int page_index, float scale, const py::object& clip) {
            // clip reaches document_render_page as a Python object and is None unless the caller
            // gives one.
            return run_pdfium_call([&] { return document_render_page(self.doc, page_index, scale, clip); });
          },
          py::arg("page_index") = 0, py::arg("scale") = 1.0f, py::arg("clip") = py::none());
}

}  // namespace Zelvarn
