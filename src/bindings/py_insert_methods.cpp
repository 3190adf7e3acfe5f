#include "bindings/py_insert_methods.h"

#include <cxxabi.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bindings/interpreter_lock.h"
#include "insert_text/insert_requests_json.h"
#include "insert_text/text_insertion_read_back.h"
#include "insert_text/rect_insertion.h"
#include "insert_text/text_insertion.h"
#include "pdfium/pdfium_editor.h"

namespace py = pybind11;

namespace Zelvarn {

namespace {

py::bytes to_pybytes(const std::vector<uint8_t>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The image as PDFium writes it after loading it: a complete file without
// the incremental section. None when PDFium cannot load or save it (or
// cannot be started); the temporary document is closed on every path.
std::optional<std::vector<uint8_t>> pdfium_resave(const std::vector<uint8_t>& image) {
  try {
    PyPdfiumEditorDoc editor;
    editor_load_bytes(editor, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    editor_read_document_information(editor);
    std::vector<uint8_t> saved = editor_save(editor);
    destroy_editor_doc(editor);
    return saved;
  } catch (const std::exception&) {
    return std::nullopt;
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // An exception of PDFium's own runtime (its allocator's, out of memory).
    return std::nullopt;
  }
}

}  // namespace

py::bytes document_insert_text_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                    const std::string& json_str, const std::string& fonts_dir, bool fit_spacing) {
  const TextRequestMap requests = parse_text_requests_json(json_str);
  InsertionOutline outline;
  const std::vector<uint8_t> image = without_interpreter_lock(
      [&] { return insert_text_to_pages_impl(doc, requests, fonts_dir, InsertProgress(), 0, fit_spacing, &outline); });
  if (!image.empty()) {
    const std::optional<std::vector<uint8_t>> saved = pdfium_resave(image);
    // PDFium's re-save is returned only when it keeps what our reading of
    // the document and of the engine's image finds; else the image.
    const std::vector<uint8_t>* result = without_interpreter_lock(
        [&] { return &checked_text_insertion_result(doc, requests, outline, image, saved); });
    return to_pybytes(*result);
  }
  return py::bytes(reinterpret_cast<const char*>(doc->data), static_cast<size_t>(doc->size));
}

py::bytes document_insert_rects_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                     const std::string& json_str) {
  const RectRequestMap requests = parse_rect_requests_json(json_str);
  const std::vector<uint8_t> image =
      without_interpreter_lock([&] { return insert_rects_to_pages(doc, requests, InsertProgress()); });
  // The update always holds the wrapper objects: nothing written means the
  // writer could not build it, never a result to hand back.
  if (image.empty()) throw std::runtime_error("Cannot insert: no update could be written");
  return to_pybytes(image);
}

}  // namespace Zelvarn
