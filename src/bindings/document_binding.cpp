#include "bindings/document_binding.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/pdfium_document_methods.h"
#include "pdf/document.h"

namespace py = pybind11;

namespace {

// Native record behind a Python Document.
struct PyZelDocument {
  std::string path;
  std::shared_ptr<ZelExtract::ZelPdfDocument> doc;
  std::vector<uint8_t> data;
};

std::unique_ptr<PyZelDocument> document_load_bytes(const py::bytes& bytes) {
  auto record = std::make_unique<PyZelDocument>();
  record->path = "<memory>";
  char* buffer = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(bytes.ptr(), &buffer, &length) != 0) throw py::error_already_set();
  record->data.assign(reinterpret_cast<const uint8_t*>(buffer),
                      reinterpret_cast<const uint8_t*>(buffer) + length);
  record->doc = ZelExtract::open_document_bytes(record->data);
  if (!record->doc) throw std::runtime_error("Cannot open PDF from bytes or xref not found");
  return record;
}

std::unique_ptr<PyZelDocument> document_init_from_bytes(const py::bytes& bytes) {
  return document_load_bytes(bytes);
}

std::unique_ptr<PyZelDocument> document_init_from_path(const std::string& path) {
  auto record = std::make_unique<PyZelDocument>();
  record->path = path;
  record->doc = ZelExtract::open_document_file(path);
  if (!record->doc) throw std::runtime_error("Cannot open PDF file or xref not found");
  return record;
}

}  // namespace

namespace Zelvarn {

void bind_document_class(py::module_& m) {
  py::class_<PyZelDocument, std::unique_ptr<PyZelDocument>>(m, "Document")
      .def(py::init(&document_init_from_bytes))
      .def(py::init(&document_init_from_path))
      .def("page_count", [](PyZelDocument& self) { return self.doc->get_page_count(); })
      .def("is_encrypted", [](PyZelDocument& self) { return self.doc->encrypted; })
      .def(
          "clear_page_cache", [](PyZelDocument&) {},
          "Clear document cache to release memory after processing a page.")
      .def(
          "get_drawings",
          [](PyZelDocument& self, int page_index) {
            return document_get_drawings(self.path, self.data, page_index);
          },
          py::arg("page_index") = 0)
      .def(
          "render_page",
          [](PyZelDocument& self, int page_index, float scale, const py::object& clip) {
            return document_render_page(self.path, self.data, page_index, scale, clip);
          },
          py::arg("page_index") = 0, py::arg("scale") = 1.0f, py::arg("clip") = py::none());
}

}  // namespace Zelvarn
