#include "bindings/py_insert_methods.h"

#include <cstdint>
#include <vector>

#include "bindings/insert_requests_json.h"
#include "insert_text/rect_insertion.h"

namespace py = pybind11;

namespace Zelvarn {

py::bytes document_insert_rects_json(const std::shared_ptr<ZelExtract::ZelPdfDocument>& doc,
                                     const std::string& json_str) {
  const RectRequestMap requests = parse_rect_requests_json(json_str);
  std::vector<uint8_t> image;
  {
    py::gil_scoped_release release;
    image = insert_rects_to_pages(doc, requests, InsertProgress());
  }
  return py::bytes(reinterpret_cast<const char*>(image.data()), image.size());
}

}  // namespace Zelvarn
