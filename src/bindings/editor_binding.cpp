// PdfiumEditorDoc: three constructors (no argument, bytes, path) and methods
// whose parameters have no names, so they are positional only.
#include "bindings/editor_binding.h"

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pybind11/stl.h>

#include "bindings/coordinate_checks.h"
#include "pdfium/pdfium_failures.h"
#include "pdfium/pdfium_editor.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

std::string_view bytes_view(const py::bytes& bytes) {
  char* data = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &length) != 0) throw py::error_already_set();
  return std::string_view(data, static_cast<size_t>(length));
}

// An editor argument arrives as a pointer so that None reaches the body
// (pybind11 would otherwise turn it into a TypeError); None is refused with
// a RuntimeError without a message, as a failed reference conversion is.
PyPdfiumEditorDoc& editor_argument(PyPdfiumEditorDoc* editor) {
  if (editor == nullptr) throw std::runtime_error("");
  return *editor;
}

std::unique_ptr<PyPdfiumEditorDoc> editor_init_empty() {
  auto editor = std::make_unique<PyPdfiumEditorDoc>();
  run_pdfium_call([&] { editor_create_empty(*editor); });
  return editor;
}

std::unique_ptr<PyPdfiumEditorDoc> editor_init_from_bytes(const py::bytes& bytes) {
  auto editor = std::make_unique<PyPdfiumEditorDoc>();
  const std::string_view view = bytes_view(bytes);
  run_pdfium_call([&] { editor_load_bytes(*editor, view); });
  return editor;
}

std::unique_ptr<PyPdfiumEditorDoc> editor_init_from_path(const std::string& path) {
  auto editor = std::make_unique<PyPdfiumEditorDoc>();
  run_pdfium_call([&] { editor_load_path(*editor, path); });
  return editor;
}

}  // namespace

void bind_editor_class(py::module_& m) {
  py::class_<PyPdfiumEditorDoc, std::unique_ptr<PyPdfiumEditorDoc>>(m, "PdfiumEditorDoc")
      .def(py::init(&editor_init_empty))
      .def(py::init(&editor_init_from_bytes))
      .def(py::init(&editor_init_from_path))
      .def("close", [](PyPdfiumEditorDoc& self) { run_pdfium_call([&] { destroy_editor_doc(self); }); })
      .def("import_pages",
           [](PyPdfiumEditorDoc& self, PyPdfiumEditorDoc* source, const std::string& pages) {
             PyPdfiumEditorDoc& from = editor_argument(source);
             run_pdfium_call([&] { editor_import_pages(self, from, pages); });
           })
      .def("save",
           [](PyPdfiumEditorDoc& self) {
             const std::vector<uint8_t> saved = run_pdfium_call([&] { return editor_save(self); });
             return py::bytes(reinterpret_cast<const char*>(saved.data()), saved.size());
           })
      .def("save_to_file",
           [](PyPdfiumEditorDoc& self, const std::string& path) {
             run_pdfium_call([&] { editor_save_to_file(self, path); });
           })
      .def("clean_contents",
           [](PyPdfiumEditorDoc& self, int page_index) {
             run_pdfium_call([&] { editor_clean_contents(self, page_index); });
           })
      .def("insert_image_rgba",
           [](PyPdfiumEditorDoc& self, int page_index, int width, int height,
              const py::bytes& rgba, const std::array<float, 4>& rect) {
             const std::string_view pixels = bytes_view(rgba);
             // The image is placed by a matrix made of the corners: every
             // corner and the image's width and height must be numbers.
             if (!all_finite(rect) || !std::isfinite(rect[2] - rect[0]) || !std::isfinite(rect[3] - rect[1])) {
               throw std::invalid_argument("rect " + rect_text(rect) + " must be four finite numbers");
             }
             run_pdfium_call([&] { editor_insert_image_rgba(self, page_index, width, height, pixels, rect); });
           })
      // Takes its arguments and changes neither editor.
      .def("show_pdf_page", [](PyPdfiumEditorDoc&, int, PyPdfiumEditorDoc* source, int,
                               const std::array<float, 4>&, bool) { editor_argument(source); });
}

}  // namespace Zelvarn
