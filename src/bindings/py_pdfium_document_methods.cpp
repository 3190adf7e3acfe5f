/*
 * Serves the Document methods that go through PDFium: rendering a page into a Python bytes object,
 * and listing a page's vector drawings as dictionaries. Rendering first checks scale and clip. It
 * then hands render_page_to_bytes a callback that allocates the result's bytes object. For
 * drawings, the document's bytes are loaded afresh into PDFium and one page is read. Each
 * DrawingRecord is then converted through drawing_dict, path_list and color_dict. Both methods
 * read the bytes the document was opened with.
 */
#include "bindings/py_pdfium_document_methods.h"

#include <array>
#include <optional>
#include <stdexcept>

#include <pybind11/stl.h>

#include "bindings/coordinate_checks.h"
#include "pdfium/page_drawings.h"
#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_start.h"
#include "pdfium/render_page.h"

namespace py = pybind11;

namespace Zelvarn {
namespace {

py::dict color_dict(const std::vector<float>& components, float alpha) {
  py::list values;
  for (float component : components) values.append(py::float_(component));
  py::dict color;
  color["components"] = values;
  color["alpha"] = py::float_(alpha);
  return color;
}

py::list path_list(const std::vector<PathItem>& items) {
  py::list path;
  for (const PathItem& item : items) {
    py::list points;
    // Kinds 0 and 1 carry one point and kind 3 carries three (x0..x2, y0..y2); any other kind
    // still gets an entry, with an empty point list.
    if (item.kind == 0 || item.kind == 1) {
      points.append(py::make_tuple(item.x0, item.y0));
    } else if (item.kind == 3) {
      points.append(py::make_tuple(item.x0, item.y0));
      points.append(py::make_tuple(item.x1, item.y1));
      points.append(py::make_tuple(item.x2, item.y2));
    }
    py::dict entry;
    entry["cmd"] = item.kind;
    entry["pts"] = points;
    path.append(entry);
  }
  return path;
}

py::dict drawing_dict(const DrawingRecord& record) {
  py::dict drawing;
  drawing["type"] = record.type;
  const auto& clip = record.scissor_clip;
  drawing["scissor_clip"] = py::make_tuple(clip[0], clip[1], clip[2], clip[3]);
  // A colour key is present only when the record has components; an empty component list leaves
  // fill_color or stroke_color out.
  if (!record.fill_components.empty()) {
    drawing["fill_color"] = color_dict(record.fill_components, record.fill_alpha);
  }
  if (!record.stroke_components.empty()) {
    drawing["stroke_color"] = color_dict(record.stroke_components, record.stroke_alpha);
  }
  const auto& m = record.ctm;
  drawing["ctm"] = py::make_tuple(m[0], m[1], m[2], m[3], m[4], m[5]);
  drawing["path"] = path_list(record.items);
  // The stroke sub-dictionary is added only when the type is exactly "stroke".
  if (record.type == "stroke") {
    py::list dashes;
    for (float dash : record.dashes) dashes.append(py::float_(dash));
    py::dict stroke;
    stroke["line_width"] = py::float_(record.line_width);
    stroke["start_cap"] = record.start_cap;
    stroke["dash_cap"] = record.dash_cap;
    stroke["end_cap"] = record.end_cap;
    stroke["line_join"] = record.line_join;
    stroke["miter_limit"] = py::float_(record.miter_limit);
    stroke["dash_phase"] = py::float_(record.dash_phase);
    stroke["dashes"] = dashes;
    drawing["stroke"] = stroke;
  }
  return drawing;
}

}  // namespace

py::dict document_render_page(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                              int page_index, float scale, const py::object& clip) {
  // Written as !(scale > 0) so that NaN is refused as well as zero and negatives.
  if (!(scale > 0.0f)) throw std::runtime_error("scale must be > 0");
  std::optional<std::array<float, 4>> clip_rect;
  // None means no clip; any other value must cast to four floats, or pybind11 raises.
  if (!clip.is_none()) clip_rect = clip.cast<std::array<float, 4>>();
  // A NaN edge selects no pixels anywhere; infinite edges are the page's.
  if (clip_rect && has_nan(*clip_rect)) {
    throw std::invalid_argument("clip " + rect_text(*clip_rect) + " has a NaN coordinate");
  }

  // The result's bytes object is made first and PDFium draws into it: the
  // pixels exist once, never in a bitmap and a copy of it.
  py::object samples;
  const RenderSampleBuffer buffer = [&samples](size_t bytes) -> uint8_t* {
    // A size beyond what a bytes object can hold returns null and leaves samples unset; a failed
    // allocation raises MemoryError out of the callback.
    if (bytes > static_cast<size_t>(PY_SSIZE_T_MAX)) return nullptr;
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes));
    if (object == nullptr) throw py::error_already_set();  // MemoryError
    samples = py::reinterpret_steal<py::object>(object);
    return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(object));
  };
  RenderedPage page;
  std::string error;
  // samples holds the only reference to the pixel bytes, so when rendering fails the thrown error
  // drops it.
  if (!render_page_to_bytes(doc->data, static_cast<size_t>(doc->size), page_index, scale, clip_rect, buffer, page,
                            error)) {
    throw std::runtime_error("render_page_to_bytes failed: " + error);
  }
  py::dict result;
  result["width"] = page.width;
  result["height"] = page.height;
  result["channels"] = page.channels;
  result["stride"] = page.stride;
  result["samples"] = samples;
  return result;
}

py::list document_get_drawings(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                               int page_index) {
  // Failures to start PDFium propagate, but a document or page PDFium cannot load gives an empty
  // list rather than an error.
  const PdfiumApi& api = start_pdfium_for_drawings();
  py::list drawings;
  unsigned long load_error = 0;
  ScopedPdfiumDocument document(
      load_pdfium_memory_document(api, doc->data, static_cast<size_t>(doc->size), load_error));
  if (!document) return drawings;
  // Negative and past-the-end indices also give an empty list.
  if (page_index < 0 || page_index >= api.FPDF_GetPageCount(document.get())) return drawings;
  ScopedPdfiumPage page(api.FPDF_LoadPage(document.get(), page_index));
  if (!page) return drawings;
  for (const DrawingRecord& record : extract_page_drawings(api, page.get())) {
    drawings.append(drawing_dict(record));
  }
  return drawings;
}

}  // namespace Zelvarn
